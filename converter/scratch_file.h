// Bytes set aside while a package is written, to be read back once at its
// end: a file without a name in $TMPDIR, written through a buffer, so that
// what is set aside never grows the memory.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

namespace en4::converter {

class ScratchFile {
 public:
  // Throws PackageError when no such file can be made.
  ScratchFile();
  ~ScratchFile();
  ScratchFile(const ScratchFile &) = delete;
  ScratchFile &operator=(const ScratchFile &) = delete;

  void write(std::string_view bytes);
  // The file as a stream, for writers that take one; writing to it throws
  // what write() throws.
  std::ostream &stream() { return stream_; }
  // Hands what was written, from byte `from` on, at most `length` bytes of
  // it, to `sink`, in blocks, in order. Throws PackageError on a read or
  // write error.
  void readBack(const std::function<void(std::string_view)> &sink, std::uint64_t from = 0,
                std::uint64_t length = UINT64_MAX);

 private:
  class Buffer final : public std::streambuf {
   public:
    explicit Buffer(ScratchFile &file) : file_(file) {}

   protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char *s, std::streamsize n) override;

   private:
    ScratchFile &file_;
  };

  void flush();

  int fd_;
  std::string buffer_;
  Buffer streamBuffer_{*this};
  std::ostream stream_{&streamBuffer_};
};

}  // namespace en4::converter
