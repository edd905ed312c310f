// Entry table, host queries, the Proc record and the output routine table.
#include <cstdlib>
#include <cstring>

#include "interface/vs_en4_proc.h"
#include "interface/vsd_en4.h"

using en4::Save;

namespace {

// Copies with memcpy, so the host's buffer may have any alignment. The explicit type at the call
// sets how many bytes are written: Store<uint16_t> narrows a sizeof result to two.
template <typename T>
void Store(void *buffer, T value) noexcept {
  std::memcpy(buffer, &value, sizeof value);
}

// Gives routines of differing signatures one table type; a caller must cast an entry back to its
// real signature before calling it.
template <typename F>
VwRtn Entry(F *f) noexcept {
  return reinterpret_cast<VwRtn>(f);
}

}  // namespace

extern "C" {

VW_API void VwGetRtns(VwRtn table[19], uint32_t level) {
  table[0] = Entry(VwStreamOpen);
  table[1] = Entry(VwStreamSection);
  table[2] = Entry(VwStreamRead);
  table[3] = Entry(VwStreamTell);
  table[4] = Entry(VwStreamSeek);
  table[5] = Entry(VwGetInfo);
  table[6] = Entry(VwGetData);
  table[7] = Entry(VwSetData);
  table[8] = Entry(VwLocalUp);
  table[9] = Entry(VwLocalDown);
  table[10] = Entry(VwAllocProc);
  table[11] = Entry(VwFreeProc);
  table[12] = Entry(VwSetUser);
  table[13] = Entry(VwSetSoRtn);
  table[14] = Entry(VwStreamClose);
  table[15] = nullptr;
  table[16] = nullptr;
  table[17] = Entry(VwStreamReadRecord);
  // The last slot is written only when the low 16 bits of level are 19 or more, so a caller with
  // an 18-entry table must pass less.
  if ((level & 0xFFFFu) >= 19) table[18] = Entry(VwDoSpecial);
}

// Only the low 16 bits of id select the item. An unknown id gives 0 and leaves the buffer
// untouched.
VW_API int32_t VwGetInfo(void *buffer, uint32_t id, uint32_t /*extra*/) {
  switch (id & 0xFFFFu) {
    // The 428 bytes that VwGetData and VwSetData copy, so a host can size its save buffer from
    // this.
    case 1: Store<uint16_t>(buffer, sizeof(en4::ProcSave)); break;
    case 2: Store<uint16_t>(buffer, sizeof(en4::StreamData)); break;
    case 3: Store<uint16_t>(buffer, sizeof(VwKeywordTable)); break;
    case 4: Store<uint16_t>(buffer, 400); break;
    case 5: Store<uint16_t>(buffer, 440); break;
    case 6: Store<uint16_t>(buffer, 1); break;
    case 7: Store<uint16_t>(buffer, VwEn4OverlayId[0].id); break;
    case 8: std::memcpy(buffer, en4::kBuildDate, sizeof en4::kBuildDate); break;
    case 9: std::memcpy(buffer, en4::kBuildTime, sizeof en4::kBuildTime); break;
    case 10: Store<uint16_t>(buffer, 0); break;
    case 11: Store<uint16_t>(buffer, 0); break;
    case 12: Store<uint32_t>(buffer, 0x12345678u); break;
    default: return 0;
  }
  return 1;
}

// The record comes back uninitialised: VwLocalUp fills the output slots and VwSetUser the user
// words, and both must run before any output call.
VW_API Proc *VwAllocProc(void) { return static_cast<Proc *>(std::malloc(sizeof(Proc))); }

VW_API void VwFreeProc(Proc *proc) { std::free(proc); }

// A zero size becomes one byte, so a null result means that the allocation failed.
VW_API void *SUAlloc(uint32_t size, uint32_t /*extra*/) { return std::calloc(size ? size : 1, 1); }

VW_API void VwSetUser(uint32_t user1, uint32_t user2, Proc *proc) {
  proc->User1 = user1;
  proc->User2 = user2;
}

// Copies the save area alone; the stream pointer, tab stops, output slots and user words stay out
// of it.
VW_API void VwGetData(void *buffer, Proc *proc) { std::memcpy(buffer, &Save(proc), sizeof(en4::ProcSave)); }

VW_API void VwSetData(void *buffer, Proc *proc) { std::memcpy(&Save(proc), buffer, sizeof(en4::ProcSave)); }

VW_API void VwLocalUp(BlockFile *file, CharStream **streamOut, Proc *proc) {
  *streamOut = VwBlockToChar(file);
  // Every slot gets a callable routine because Out() calls through it without a null check. This
  // overwrites earlier registrations, so VwSetSoRtn must come afterwards.
  for (SoRtn &slot : proc->SoRtnTable) slot = reinterpret_cast<SoRtn>(SODummy);
}

// Frees the stream record and hands back its block file, which stays open.
VW_API void VwLocalDown(CharStream *stream, BlockFile **fileOut, uint32_t /*extra*/) {
  *fileOut = stream ? VwCharToBlock(stream) : nullptr;
}

VW_API void VwSetSoRtn(int32_t id, SoRtn routine, Proc *proc) {
  // Taken as signed 16 bits, so 0xFFFF becomes -1 and is rejected below.
  const int n = static_cast<int16_t>(id & 0xFFFF);
  if (n < 1 || n > en4::kOutputSlots) return;
  // Id 14 lands in slot 15, for example, and id 1 in slot 0. A null routine puts the dummy back.
  proc->SoRtnTable[en4::SlotForId(n)] = routine ? routine : reinterpret_cast<SoRtn>(SODummy);
}

VW_API int32_t SODummy(void) { return 0; }

VW_API void VwStreamClose(void *, void *) {}
VW_API void VwGetSectionData(void *, void *) {}
VW_API void VwSetSectionData(void *, void *) {}
VW_API void VwStreamReadRecord(void *, void *, void *) {}
VW_API void VwDoSpecial(void) {}

}  // extern "C"
