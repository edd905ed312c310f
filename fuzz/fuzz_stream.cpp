// The character stream and the block file entry points over a host file whose
// Read, Seek, Tell and Open fail, deliver short counts, over-report counts or
// lie about the position, on a schedule taken from the input.
//
// Input: n = byte 0 % 32 + 1, then n schedule bytes (one is taken, in turn,
// for every host operation), a 16-bit script length m, m script bytes (the
// operations below), and the rest is the file.
//
// Host behaviour for a schedule byte b (low 3 bits):
//   Read:  1 fails; 2 delivers 1 + (b >> 3) bytes at most; 3 delivers what it
//          can and reports more than it was asked for; otherwise honest.
//   Seek:  1 fails.   Tell: 1 fails; 2 reports a position far beyond the file.
//   Open:  bit 0 set fails; otherwise a new file over the same bytes.
//
// Checks (abort on violation):
//   - bytes fetched through GetInt and vxfilbuf equal the file's bytes at the
//     position VwCharTell reports (-1 past the end), and the position moves on
//     by the bytes fetched, whenever no host operation failed and the buffer
//     does not hold bytes a Read only claimed to deliver;
//   - a Read that reports more than it was asked for never lets the stream
//     hand out bytes beyond its buffer (AddressSanitizer, and the content
//     check above once the claimed bytes were real);
//   - VwCharSeek fails only when a host operation failed, and lands where asked
//     or, after a failed end-relative seek, stays put;
//   - VwBlockRead, VwBlockSeek and VwBlockTell pass the host's results through;
//   - VwCharBlockOpen tries the name, then its base name beside the same file,
//     only as the rules for names allow, and fails exactly when both fail;
//   - every file the filter opens is closed by VwCharBlockClose, the
//     document's own file never (LeakSanitizer and the check at the end).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_common.h"
#include "vs_en4.h"

namespace {

struct Host;

// One host file over the shared bytes.
struct HostileFile {
  BlockFile ops;  // first: the filter sees a BlockFile
  Host *host;
  std::uint32_t pos = 0;
  bool primary = false;
  bool closed = false;
  // The stream buffer filled by the last Read may hold bytes the host only
  // claimed to deliver, or bytes from a position it failed to seek to.
  bool bufferTainted = false;
  bool positionUncertain = false;
  BlockFile *file() { return &ops; }
};

struct OpenCall {
  std::int32_t kind;
  std::string name;
  BlockFile *specFile;
  std::int32_t one;
  bool ok = false;
};

struct Host {
  const std::uint8_t *data = nullptr;
  std::uint32_t size = 0;
  const std::uint8_t *schedule = nullptr;
  std::size_t scheduleSize = 0;
  std::size_t next = 0;
  bool failed = false;      // a host operation failed since the flag was cleared
  bool lied = false;        // a Tell reported a false position since the flag was cleared
  bool directRead = false;  // the Read comes from VwBlockRead, not a refill
  std::uint32_t lastReported = 0;
  std::uint32_t lastTold = 0;
  std::vector<OpenCall> opens;
  std::vector<std::unique_ptr<HostileFile>> files;  // every file, open or closed

  std::uint8_t take() { return schedule[next++ % scheduleSize]; }
  HostileFile *make(bool primary);
};

HostileFile *Self(BlockFile *f) { return reinterpret_cast<HostileFile *>(f); }

std::int32_t OpClose(BlockFile *f) {
  HostileFile *h = Self(f);
  EN4_FUZZ_CHECK(!h->primary);
  EN4_FUZZ_CHECK(!h->closed);
  h->closed = true;
  return 0;
}

std::int32_t OpRead(BlockFile *f, void *dst, std::uint32_t max, std::uint32_t *count) {
  HostileFile *h = Self(f);
  Host *host = h->host;
  EN4_FUZZ_CHECK(!h->closed);
  const std::uint8_t b = host->take();
  if ((b & 7) == 1) {
    host->failed = true;
    if (!host->directRead) h->bufferTainted = true;
    return -1;
  }
  std::uint32_t n = h->pos < host->size ? host->size - h->pos : 0;
  if (n > max) n = max;
  if ((b & 7) == 2 && n > 1u + (b >> 3)) n = 1u + (b >> 3);
  if (n != 0) std::memcpy(dst, host->data + h->pos, n);
  std::uint32_t reported = n;
  bool claimed = false;
  if ((b & 7) == 3) {
    reported = max + 1u + (static_cast<std::uint32_t>(b >> 3) << 11);
    claimed = n < max;
  }
  h->pos += n;
  *count = reported;
  host->lastReported = reported;
  if (!host->directRead) h->bufferTainted = claimed || h->positionUncertain;
  return 0;
}

std::int32_t OpSeek(BlockFile *f, std::int32_t mode, std::int32_t offset) {
  HostileFile *h = Self(f);
  Host *host = h->host;
  EN4_FUZZ_CHECK(!h->closed);
  if ((host->take() & 7) == 1) {
    host->failed = true;
    h->positionUncertain = true;
    return -1;
  }
  if (mode == 2) {
    const std::int64_t target = static_cast<std::int64_t>(host->size) + offset;
    if (target < 0) {
      host->failed = true;
      return -1;
    }
    h->pos = static_cast<std::uint32_t>(target);
  } else {
    h->pos = static_cast<std::uint32_t>(offset);
  }
  h->positionUncertain = false;
  return 0;
}

std::int32_t OpTell(BlockFile *f, std::uint32_t *out) {
  HostileFile *h = Self(f);
  Host *host = h->host;
  EN4_FUZZ_CHECK(!h->closed);
  const std::uint8_t b = host->take();
  if ((b & 7) == 1) {
    host->failed = true;
    return -1;
  }
  // A position no file here reaches: the refill must seek rather than trust it.
  if ((b & 7) == 2) host->lied = true;
  *out = (b & 7) == 2 ? 0xFFFFFF00u | b : h->pos;
  host->lastTold = *out;
  return 0;
}

Host *g = nullptr;

std::int32_t OpOpen(BlockFile **out, std::int32_t kind, const void *name, std::int32_t one) {
  EN4_FUZZ_CHECK(g != nullptr && out != nullptr);
  OpenCall call{kind, "", nullptr, one};
  if (kind == 9) {
    const auto *spec = static_cast<const BaseNameSpec *>(name);
    EN4_FUZZ_CHECK(std::memchr(spec->name, 0, sizeof spec->name) != nullptr);
    call.name = spec->name;
    call.specFile = spec->file;
  } else {
    call.name = static_cast<const char *>(name);
  }
  call.ok = (g->take() & 1) == 0;
  g->opens.push_back(call);
  if (!call.ok) return -1;
  *out = g->make(false)->file();
  return 0;
}

HostileFile *Host::make(bool primary) {
  auto file = std::make_unique<HostileFile>();
  std::memset(&file->ops, 0, sizeof file->ops);
  file->ops.Close = OpClose;
  file->ops.Read = OpRead;
  file->ops.Seek = OpSeek;
  file->ops.Tell = OpTell;
  file->ops.Open = OpOpen;
  file->host = this;
  file->primary = primary;
  files.push_back(std::move(file));
  return files.back().get();
}

// Names handed to VwCharBlockOpen, with the base name tried second ("-" for
// none: the name is empty, or the base name is too long for the record).
struct NameCase {
  std::string name, base;
};
const std::vector<NameCase> &Names() {
  static const std::vector<NameCase> names = {
      {"doc.en4", "doc.en4"},
      {"dir/sub/file", "file"},
      {"disk:file", "file"},
      {"dir\\file", "file"},
      {"/file", "/file"},
      {"dir/", ""},
      {"", "-"},
      {std::string(255, 'a'), std::string(255, 'a')},
      {std::string(256, 'b'), "-"},
      {"d/" + std::string(300, 'c'), "-"},
      {std::string(300, 'e') + "/f", "f"},
  };
  return names;
}

struct Stream {
  CharStream *cs;
  HostileFile *file;
  // Moved to a position from which fetching past the end wraps the 32-bit
  // position round to the start of the file: no bytes are compared there.
  bool farOut = false;
  // After a seek: one that succeeded sets the buffer where it reports; one
  // that failed may have left the stream where it was.
  void placed(bool moved) {
    const bool far = VwCharTell(cs) >= 0x80000000u;
    farOut = moved ? far : farOut || far;
  }
};

class Script {
 public:
  Script(const std::uint8_t *p, std::size_t n) : p_(p), n_(n) {}
  bool more() const { return i_ < n_; }
  std::uint8_t u8() { return i_ < n_ ? p_[i_++] : 0; }
  std::uint16_t u16() {
    const std::uint16_t lo = u8();
    return static_cast<std::uint16_t>(lo | (u8() << 8));
  }

 private:
  const std::uint8_t *p_;
  std::size_t n_, i_ = 0;
};

std::int32_t ByteAt(const Host &host, std::uint32_t pos) { return pos < host.size ? host.data[pos] : -1; }

std::int32_t ExpectedInt(std::int32_t first, std::int32_t second) {
  const std::uint16_t a = static_cast<std::uint16_t>(first);  // -1 becomes 0xFFFF
  const std::uint16_t b = static_cast<std::uint16_t>(second);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::int16_t>(a) + (b << 8)));
}

void CheckGetInt(Host &host, Proc *proc, const Stream &s) {
  const bool taintedBefore = s.file->bufferTainted;
  host.failed = false;
  const std::uint32_t p = VwCharTell(s.cs);
  const std::int32_t v = GetInt(proc);
  const std::uint32_t after = VwCharTell(s.cs);
  if (taintedBefore || s.file->bufferTainted || host.failed || s.farOut) return;
  if (v != ExpectedInt(ByteAt(host, p), ByteAt(host, p + 1)))
    std::fprintf(stderr, "GetInt at %u of %u gave %d, after it %u\n", p, host.size, v, after);
  EN4_FUZZ_CHECK(v == ExpectedInt(ByteAt(host, p), ByteAt(host, p + 1)));
  if (p <= host.size) EN4_FUZZ_CHECK(after == p + 2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 4) return 0;
  Host host;
  host.scheduleSize = data[0] % 32u + 1;
  std::size_t at = 1;
  if (size < at + host.scheduleSize + 2) return 0;
  host.schedule = data + at;
  at += host.scheduleSize;
  std::size_t scriptSize = data[at] | (data[at + 1] << 8);
  at += 2;
  if (scriptSize > size - at) scriptSize = size - at;
  Script script(data + at, scriptSize);
  at += scriptSize;
  host.data = data + at;
  host.size = static_cast<std::uint32_t>(size - at);
  g = &host;

  HostileFile *primary = host.make(true);
  Proc *proc = VwAllocProc();
  EN4_FUZZ_CHECK(proc != nullptr);
  CharStream *first = nullptr;
  VwLocalUp(primary->file(), &first, proc);
  EN4_FUZZ_CHECK(first != nullptr);
  std::vector<Stream> streams{{first, primary}};
  std::size_t current = 0;
  VwStreamTell(first, proc);  // GetInt reads the stream named in the Proc

  while (script.more()) {
    Stream &s = streams[current];
    const std::uint8_t op = script.u8();
    switch (op % 10) {
      case 0: CheckGetInt(host, proc, s); break;
      case 1: {  // a run of GetInt calls, across buffer ends
        const unsigned n = script.u8();
        for (unsigned i = 0; i < n; ++i) CheckGetInt(host, proc, s);
        break;
      }
      case 2: {  // drop the buffer at a position, then refill directly
        const std::uint32_t target = script.u16();
        host.failed = false;
        const std::size_t opsBefore = host.next;
        const std::int32_t r = VwCharSeek(s.cs, static_cast<std::int32_t>(target), 0);
        s.placed(r == 0);
        if (host.failed) {
          EN4_FUZZ_CHECK(r == -1 || r == 0);
          break;
        }
        EN4_FUZZ_CHECK(r == 0);
        EN4_FUZZ_CHECK(VwCharTell(s.cs) == target);
        if (host.next == opsBefore) break;  // inside the buffer: no refill due
        const std::int32_t c = vxfilbuf(s.cs);
        if (host.failed || s.file->bufferTainted) break;
        EN4_FUZZ_CHECK(c == ByteAt(host, target));
        if (c != -1) EN4_FUZZ_CHECK(VwCharTell(s.cs) == target + 1);
        break;
      }
      case 3: {  // VwCharSeek in any mode
        static const std::int32_t modes[] = {0, 1, 2, 3, -1, 0x10001, 0x20002, 0x7FFF0000};
        const std::int32_t mode = modes[script.u8() % 8];
        const std::int32_t offset = static_cast<std::int16_t>(script.u16());
        const std::uint32_t p = VwCharTell(s.cs);
        host.failed = host.lied = false;
        const std::int32_t r = VwCharSeek(s.cs, offset, mode);
        s.placed(r == 0);
        const std::int16_t m = static_cast<std::int16_t>(mode & 0xFFFF);
        if (r == -1) {
          EN4_FUZZ_CHECK(host.failed);
          // A failed Seek or Tell of the end leaves the stream; a failed Seek
          // to the position told leaves it empty there.
          if (m == 2) EN4_FUZZ_CHECK(VwCharTell(s.cs) == p || VwCharTell(s.cs) == host.lastTold);
          break;
        }
        EN4_FUZZ_CHECK(r == 0);
        if (host.failed || (m == 2 && host.lied)) break;  // an end-relative seek trusts the Tell
        std::uint32_t target = static_cast<std::uint32_t>(offset);
        if (m == 1) target = p + static_cast<std::uint32_t>(offset);
        if (m == 2) target = host.size + static_cast<std::uint32_t>(offset);
        EN4_FUZZ_CHECK(VwCharTell(s.cs) == target);
        break;
      }
      case 4: {  // VwBlockRead straight from the host file, behind the stream
        const std::uint32_t count = script.u16() | (static_cast<std::uint32_t>(script.u8()) << 16);
        const std::uint32_t asked = count & 0xFFFF;
        std::vector<std::uint8_t> dst(asked ? asked : 1);
        std::uint16_t got = 0xABCD;
        const std::uint32_t from = s.file->pos;
        host.failed = false;
        host.directRead = true;
        const std::int32_t r = VwBlockRead(s.file->file(), dst.data(), count, &got);
        host.directRead = false;
        if (host.failed) {
          EN4_FUZZ_CHECK(r == -1);
          break;
        }
        EN4_FUZZ_CHECK(r == 0);
        EN4_FUZZ_CHECK(got == (host.lastReported & 0xFFFF));
        const std::uint32_t real = s.file->pos - from;
        EN4_FUZZ_CHECK(real <= asked);
        if (real != 0) EN4_FUZZ_CHECK(std::memcmp(dst.data(), host.data + from, real) == 0);
        break;
      }
      case 5: {  // VwBlockSeek and VwBlockTell
        const std::uint32_t mode = script.u8() % 3 == 2 ? 0x10002u : 0u;
        const std::int32_t offset = static_cast<std::int16_t>(script.u16());
        host.failed = false;
        const std::int32_t r = VwBlockSeek(s.file->file(), offset, mode);
        EN4_FUZZ_CHECK(r == (host.failed ? -1 : 0));
        host.failed = false;
        const std::uint8_t lie = host.schedule[host.next % host.scheduleSize];
        const std::int32_t t = VwBlockTell(s.file->file());
        if (host.failed)
          EN4_FUZZ_CHECK(t == -1);
        else if ((lie & 7) != 2)
          EN4_FUZZ_CHECK(t == static_cast<std::int32_t>(s.file->pos));
        break;
      }
      case 6: {  // VwCharBlockOpen
        if (streams.size() >= 4) break;
        const NameCase &nc = Names()[script.u8() % Names().size()];
        host.opens.clear();
        const std::size_t filesBefore = host.files.size();
        CharStream *opened = VwCharBlockOpen(s.cs, nc.name.c_str(), script.u8());
        const std::size_t made = host.files.size() - filesBefore;
        EN4_FUZZ_CHECK(made <= 1);
        if (nc.name.empty()) {
          EN4_FUZZ_CHECK(host.opens.empty());
        } else {
          EN4_FUZZ_CHECK(!host.opens.empty() && host.opens.size() <= 2);
          EN4_FUZZ_CHECK(host.opens[0].kind == 1 && host.opens[0].name == nc.name && host.opens[0].one == 1);
          if (host.opens[0].ok) EN4_FUZZ_CHECK(host.opens.size() == 1);
          if (host.opens.size() == 2) {
            EN4_FUZZ_CHECK(nc.base != "-");
            EN4_FUZZ_CHECK(host.opens[1].kind == 9 && host.opens[1].name == nc.base &&
                           host.opens[1].one == 1);
            EN4_FUZZ_CHECK(host.opens[1].specFile == s.file->file());
          } else if (made == 0) {
            EN4_FUZZ_CHECK(nc.base == "-");
          }
        }
        if (made == 0) {
          EN4_FUZZ_CHECK(opened == reinterpret_cast<CharStream *>(-1));
          break;
        }
        EN4_FUZZ_CHECK(opened != nullptr && opened != reinterpret_cast<CharStream *>(-1));
        streams.push_back({opened, host.files.back().get()});
        current = streams.size() - 1;
        VwStreamTell(opened, proc);
        break;
      }
      case 7: {  // VwCharBlockClose of the last stream opened
        if (streams.size() < 2) break;
        HostileFile *f = streams.back().file;
        EN4_FUZZ_CHECK(VwCharBlockClose(streams.back().cs) == 0);
        EN4_FUZZ_CHECK(f->closed);
        streams.pop_back();
        current = streams.size() - 1;
        VwStreamTell(streams[current].cs, proc);
        break;
      }
      case 8:  // read from another open stream
        current = (current + 1) % streams.size();
        VwStreamTell(streams[current].cs, proc);
        break;
      default: {  // a stream position saved and restored through the Proc
        host.failed = false;
        VwStreamTell(s.cs, proc);
        const std::uint32_t saved = VwCharTell(s.cs);
        CheckGetInt(host, proc, s);
        host.failed = false;
        VwStreamSeek(s.cs, proc);
        s.placed(!host.failed);
        if (!host.failed) EN4_FUZZ_CHECK(VwCharTell(s.cs) == saved);
        break;
      }
    }
  }

  while (streams.size() > 1) {
    HostileFile *f = streams.back().file;
    EN4_FUZZ_CHECK(VwCharBlockClose(streams.back().cs) == 0);
    EN4_FUZZ_CHECK(f->closed);
    streams.pop_back();
  }
  BlockFile *back = nullptr;
  VwLocalDown(first, &back, 0);
  EN4_FUZZ_CHECK(back == primary->file());
  EN4_FUZZ_CHECK(!primary->closed);
  VwFreeProc(proc);
  for (const auto &f : host.files) EN4_FUZZ_CHECK(f->primary || f->closed);
  g = nullptr;
  return 0;
}
