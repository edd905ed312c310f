// Stream open, tell and seek.
#include <cstring>

#include "decode/vs_en4_decode.h"
#include "interface/vsd_en4.h"

extern "C" {

VW_API int32_t VwStreamOpen(CharStream *stream, int32_t, int32_t, FileInfo *info, Proc *proc) {
  std::memset(&proc->Data, 0, sizeof proc->Data);
  proc->Data.InStream = stream;

  // Filled in before the header check, so the host can name the format even when -4 is returned.
  info->type = en4::kFileInfoType;
  info->flags = 1;
  std::memcpy(info->name, VwEn4OverlayId[0].name, sizeof info->name);

  en4::ProcSave &save = en4::Save(proc);
  en4::SeekTo(stream, en4::framing::kTextStartAt);
  save.SeekPos = GetInt(proc);

  en4::StreamSource source{stream};
  // A file that ends before offset 11 fails too, since Fetch then gives -1.
  if (!en4::framing::HeaderFits(source)) return -4;

  save.Attr = 0x10;
  save.DefAlign = 1;
  // The check left the stream at offset 11. A negative start wraps: -1 becomes 0xFFFFFFFF.
  en4::SeekTo(stream, static_cast<std::uint32_t>(save.SeekPos));
  return 0;
}

// Overwrites the text start that opening left in SeekPos, the position VwStreamSeek returns to.
VW_API int32_t VwStreamTell(CharStream *stream, Proc *proc) {
  proc->Data.InStream = stream;
  en4::Save(proc).SeekPos = static_cast<int32_t>(VwCharTell(stream));
  return 0;
}

VW_API int32_t VwStreamSeek(CharStream *stream, Proc *proc) {
  proc->Data.InStream = stream;
  en4::SeekTo(stream, static_cast<std::uint32_t>(en4::Save(proc).SeekPos));
  return 0;
}

}  // extern "C"
