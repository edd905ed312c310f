// The buffered character stream over a host BlockFile.
#include "io/vs_en4_stream.h"

#include <cstdlib>

#include "interface/vs_en4_proc.h"

namespace {

// Reads the low 16 bits of a fetch result: a byte is unchanged, -1 is 0xFFFF.
constexpr std::uint16_t Low16(std::int32_t v) noexcept { return static_cast<std::uint16_t>(v); }

// Drops the buffer and moves the host file to `target`; the next fetch refills there.
int32_t SeekOutside(CharStream *s, std::uint32_t target) noexcept {
  s->BufCount = 0;
  s->Remaining = 0;
  const int32_t rc = s->File->Seek(s->File, 0, static_cast<int32_t>(target));
  s->BufStart = target;
  return rc == 0 ? 0 : -1;
}

}  // namespace

extern "C" {

VW_API CharStream *VwBlockToChar(BlockFile *file) {
  auto *s = static_cast<CharStream *>(std::malloc(sizeof(CharStream)));
  if (!s) return nullptr;
  s->Remaining = 0;
  s->BufCount = 0;
  s->BufStart = 0;
  s->NextByte = s->Buffer;
  s->File = file;
  return s;
}

VW_API BlockFile *VwCharToBlock(CharStream *stream) {
  BlockFile *file = stream->File;
  std::free(stream);
  return file;
}

VW_API int32_t vxfilbuf(CharStream *s) {
  BlockFile *f = s->File;
  s->BufStart += s->BufCount;
  std::uint32_t pos = 0;
  if (f->Tell(f, &pos) != 0 || pos != s->BufStart) f->Seek(f, 0, static_cast<int32_t>(s->BufStart));
  std::uint32_t count = 0;
  if (f->Read(f, s->Buffer, kStreamBufferSize, &count) != 0) count = 0;
  // A host that reports more than it was asked for still fills only the buffer.
  s->BufCount = count > kStreamBufferSize ? kStreamBufferSize : count;
  if (s->BufCount == 0) return en4::kEof;
  s->Remaining = static_cast<std::int16_t>(s->BufCount - 1);
  s->NextByte = s->Buffer + 1;
  return s->Buffer[0];
}

VW_API uint32_t VwCharTell(CharStream *s) {
  return s->BufStart + s->BufCount - static_cast<std::uint32_t>(static_cast<std::int32_t>(s->Remaining));
}

VW_API int32_t VwCharSeek(CharStream *s, int32_t offset, int32_t mode) {
  std::uint32_t target = static_cast<std::uint32_t>(offset);
  switch (static_cast<std::int16_t>(mode & 0xFFFF)) {
    case 1:
      target = VwCharTell(s) + static_cast<std::uint32_t>(offset);
      break;
    case 2: {
      BlockFile *f = s->File;
      if (f->Seek(f, 2, offset) != 0 || f->Tell(f, &target) != 0) return -1;
      break;
    }
    default:
      break;
  }
  if (target >= s->BufStart && target - s->BufStart < s->BufCount) {
    const std::uint32_t at = target - s->BufStart;
    s->Remaining = static_cast<std::int16_t>(s->BufCount - at);
    s->NextByte = s->Buffer + at;
    return 0;
  }
  return SeekOutside(s, target);
}

VW_API int32_t GetInt(Proc *proc) {
  CharStream *s = proc->Data.InStream;
  const std::uint16_t first = Low16(en4::Fetch(s));
  const std::uint16_t second = Low16(en4::Fetch(s));
  const auto sum = static_cast<std::uint16_t>(static_cast<std::int16_t>(first) + (second << 8));
  return static_cast<std::int16_t>(sum);
}

}  // extern "C"
