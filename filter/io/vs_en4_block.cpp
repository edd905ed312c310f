// Block file access for the host: read, seek, tell, close and open by name.
#include <cstring>

#include "io/vs_en4_stream.h"

namespace {

// All bits set, which differs from null. VwCharBlockOpen returns the same value as a stream
// pointer, so callers of either must compare with it and not with null.
BlockFile *const kOpenFailed = reinterpret_cast<BlockFile *>(~std::uintptr_t{0});

constexpr bool IsSeparator(char c) noexcept { return c == '\\' || c == '/' || c == ':'; }

// The part of `name` after its last separator. A name whose only separator is
// its first character is its own base name.
const char *BaseName(const char *name) noexcept {
  const char *last = nullptr;
  for (const char *p = name; *p; ++p)
    if (IsSeparator(*p)) last = p;
  // "a/b" gives "b" and "a/" gives an empty name, while "/b" is returned whole.
  return (last == nullptr || last == name) ? name : last + 1;
}

}  // namespace

extern "C" {

VW_API int32_t VwBlockRead(BlockFile *file, void *dst, uint32_t count, uint16_t *countOut) {
  std::uint32_t got = 0;
  // The request is cut to 16 bits to match the 16-bit count handed back: 0x10000 asks for 0 bytes.
  // The count is stored even when the read fails.
  const int32_t rc = file->Read(file, dst, count & 0xFFFFu, &got);
  *countOut = static_cast<std::uint16_t>(got);
  return rc == 0 ? 0 : -1;
}

VW_API int32_t VwBlockSeek(BlockFile *file, int32_t offset, uint32_t mode) {
  // The host's Seek takes the mode before the offset, the reverse of this function's order.
  return file->Seek(file, static_cast<int32_t>(mode & 0xFFFFu), offset) == 0 ? 0 : -1;
}

VW_API int32_t VwBlockTell(BlockFile *file) {
  std::uint32_t pos = 0;
  // Failure is -1, but a position of 2^31 or more also comes back negative.
  if (file->Tell(file, &pos) != 0) return -1;
  return static_cast<int32_t>(pos);
}

VW_API int32_t VwBlockClose(BlockFile *file) {
  file->Close(file);
  return 0;
}

// Tries the name as given first, then only its base name through a BaseNameSpec that also carries
// the file it is opened from.
VW_API BlockFile *VwBlockOpen(BlockFile *file, const char *name, uint32_t /*extra*/) {
  if (name[0] == '\0') return kOpenFailed;
  BlockFile *opened = nullptr;
  if (file->Open(&opened, 1, name, 1) == 0) return opened;

  const char *base = BaseName(name);
  const std::size_t len = std::strlen(base);
  BaseNameSpec spec;
  // The length must stay below the array size, since the copy takes len + 1 bytes to include the
  // terminating zero.
  if (len >= sizeof spec.name) return kOpenFailed;
  spec.file = file;
  std::memcpy(spec.name, base, len + 1);
  opened = nullptr;
  if (file->Open(&opened, 9, &spec, 1) == 0) return opened;
  return kOpenFailed;
}

VW_API CharStream *VwCharBlockOpen(CharStream *stream, const char *name, uint32_t extra) {
  BlockFile *file = VwBlockOpen(stream->File, name, extra & 0xFFFFu);
  if (file == kOpenFailed) return reinterpret_cast<CharStream *>(kOpenFailed);
  CharStream *opened = VwBlockToChar(file);
  if (opened) return opened;
  // Without a stream record nothing else would own the newly opened file, so it is closed here.
  VwBlockClose(file);
  return reinterpret_cast<CharStream *>(kOpenFailed);
}

VW_API int32_t VwCharBlockClose(CharStream *stream) {
  // VwCharToBlock frees the stream and returns its file, so the stream must not be used after
  // this.
  VwBlockClose(VwCharToBlock(stream));
  return 0;
}

}  // extern "C"
