// The Python module en4: identifying and converting documents with the
// converter's own conversions, over the host layer. The interpreter's lock
// is released while a document is read, so that threads convert in parallel.
#include <fcntl.h>
#include <pybind11/eval.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "convert.h"
#include "en4/host/detect.h"
#include "en4/host/filter.h"
#include "en4/host/pager.h"
#include "en4/host/paragraphs.h"
#include "en4_version.h"

namespace py = pybind11;

namespace {

using en4::converter::Conversion;
using en4::converter::Format;
using en4::host::HostFile;

// The exceptions and the pager's records, made in Python at import time;
// their documentation is the stub file's and help()'s.
constexpr const char *kPythonTypes = R"(
import typing


class Line(typing.NamedTuple):
    """One line of a screen, as en4.Pager lays it out.

    `text` holds a character a column (indents, tabs and alignment are
    spaces); `runs` cuts it into pieces of one style each, in order, as
    (text, styles) pairs whose texts make up `text`. The styles are a
    frozenset of "bold", "italic", "underline", "superscript" and
    "strikethrough"."""

    text: str
    runs: tuple


class Progress(typing.NamedTuple):
    """How far en4.Pager has read: the lines known so far, the bytes of the
    file read, whether every line is known, why reading stopped early (None
    when it did not) and the memory its index takes."""

    lines: int
    bytes: int
    complete: bool
    error: typing.Optional[str]
    index_bytes: int


class Error(Exception):
    """A document could not be read or converted.

    str() is en4's message for it: "<path>: <reason>" for a path, the reason
    alone for bytes. `reason` is the message without the path and `filename`
    the path (None for bytes)."""

    def __init__(self, reason, filename=None):
        super().__init__(reason if filename is None else f"{filename}: {reason}")
        self.reason = reason
        self.filename = filename


class NotADocument(Error, ValueError):
    """The input is not an Enable Word Processor 4.x document."""


class FileError(Error, OSError):
    """The input file could not be opened or read; `errno` says why."""

    def __init__(self, errno, reason, filename):
        OSError.__init__(self, errno, reason, filename)
        self.reason = reason

    def __str__(self):
        return f"{self.filename}: {self.reason}"
)";

struct PythonTypes {
  py::object error, notADocument, fileError, line, progress;
};

PythonTypes &exceptions() {
  static PythonTypes *made = nullptr;  // kept for the life of the process, as the module is
  if (made == nullptr) {
    py::dict scope;
    scope["__name__"] = "en4";
    py::exec(kPythonTypes, scope);
    made = new PythonTypes{scope["Error"], scope["NotADocument"], scope["FileError"], scope["Line"],
                           scope["Progress"]};
  }
  return *made;
}

[[noreturn]] void throwPython(const py::object &type, const py::object &value) {
  PyErr_SetObject(type.ptr(), value.ptr());
  throw py::error_already_set();
}

// What went wrong with one input, kept while the lock is released.
struct Failure {
  enum class Kind { Error, NotADocument, File } kind = Kind::Error;
  std::string reason;
  int errnum = 0;
};

[[noreturn]] void throwPython(const Failure &failure, const std::optional<std::string> &name) {
  const PythonTypes &e = exceptions();
  const py::object filename = name ? py::object(py::str(*name)) : py::object(py::none());
  switch (failure.kind) {
    case Failure::Kind::NotADocument: throwPython(e.notADocument, e.notADocument(failure.reason, filename));
    case Failure::Kind::File: throwPython(e.fileError, e.fileError(failure.errnum, failure.reason, filename));
    case Failure::Kind::Error: break;
  }
  throwPython(e.error, e.error(failure.reason, filename));
}

// The filter library, loaded once and kept for the life of the process (a
// pager's thread may still be reading when the process exits): $EN4_FILTER
// when set, else the installed libvs_en4.so.1 wherever the dynamic loader
// finds libraries, else the filter of the build tree this module was built in.
const en4::host::Filter &filter() {
  static const en4::host::Filter *loaded = nullptr;
  if (loaded != nullptr) return *loaded;
  if (const char *env = std::getenv("EN4_FILTER"); env != nullptr && *env != '\0') {
    loaded = new en4::host::Filter(env);
    return *loaded;
  }
  try {
    loaded = new en4::host::Filter(en4::host::Filter::loadInstalled(EN4_INSTALLED_SONAME));
  } catch (const en4::host::LoadError &installed) {
    struct stat st {};
    if (::stat(EN4_BUILD_TREE_FILTER, &st) != 0) throw;
    loaded = new en4::host::Filter(EN4_BUILD_TREE_FILTER);
  }
  return *loaded;
}

const en4::host::Filter &filterOrRaise() {
  try {
    return filter();
  } catch (const en4::host::LoadError &e) {
    throwPython(exceptions().error, exceptions().error(e.what()));
  }
}

// A Python buffer held for as long as the bytes are read.
class BufferView {
 public:
  explicit BufferView(py::handle object) {
    if (PyObject_GetBuffer(object.ptr(), &view_, PyBUF_SIMPLE) != 0) throw py::error_already_set();
  }
  ~BufferView() { PyBuffer_Release(&view_); }
  BufferView(const BufferView &) = delete;
  BufferView &operator=(const BufferView &) = delete;

  const std::uint8_t *data() const { return static_cast<const std::uint8_t *>(view_.buf); }
  std::size_t size() const { return static_cast<std::size_t>(view_.len); }

 private:
  Py_buffer view_{};
};

// What a call was handed: bytes in memory (anything with the buffer
// protocol) or a path (str or os.PathLike). Made and destroyed with the lock
// held; read without it.
class Input {
 public:
  explicit Input(py::handle object) {
    if (PyObject_CheckBuffer(object.ptr())) {
      view_ = std::make_unique<BufferView>(object);
      return;
    }
    if (!py::isinstance<py::str>(object) && !py::hasattr(object, "__fspath__")) {
      throw py::type_error("expected bytes, bytearray, memoryview or a path, not " +
                           std::string(py::str(py::type::handle_of(object).attr("__name__"))));
    }
    const py::module_ os = py::module_::import("os");
    path_ = py::str(os.attr("fsdecode")(os.attr("fspath")(object)));
  }

  bool isPath() const { return !view_; }
  std::optional<std::string> name() const { return isPath() ? std::optional(path_) : std::nullopt; }
  const std::string &path() const { return path_; }
  const BufferView &bytes() const { return *view_; }

  // A file over the input for the filter; the bytes of a buffer are
  // borrowed. Throws std::system_error for a path that cannot be opened.
  std::unique_ptr<HostFile> open() const {
    if (view_) return std::make_unique<en4::host::MemoryFile>(view_->data(), view_->size());
    return HostFile::openPath(path_);
  }

 private:
  std::unique_ptr<BufferView> view_;
  std::string path_;
};

// Runs `body`; what it throws becomes a Failure.
template <typename Body>
std::optional<Failure> guarded(Body &&body) {
  try {
    body();
    return std::nullopt;
  } catch (const std::system_error &e) {
    return Failure{Failure::Kind::File, e.code().message(), e.code().value()};
  } catch (const std::bad_alloc &) {
    return Failure{Failure::Kind::Error, "out of memory", 0};
  } catch (const std::exception &e) {
    return Failure{Failure::Kind::Error, e.what(), 0};
  }
}

// The same without the interpreter's lock.
template <typename Body>
std::optional<Failure> unlocked(Body &&body) {
  py::gil_scoped_release release;
  return guarded(body);
}

en4::host::Verdict verdictOf(py::handle object) {
  const Input input(object);
  en4::host::Verdict verdict;
  const std::optional<Failure> failure = unlocked([&] {
    if (input.isPath()) {
      const std::unique_ptr<HostFile> file = input.open();
      verdict = en4::host::detect(*file);
      if (const int err = file->readError(); err != 0) throw std::system_error(err, std::generic_category());
    } else {
      verdict = en4::host::detect({input.bytes().data(), input.bytes().size()});
    }
  });
  if (failure) throwPython(*failure, input.name());
  return verdict;
}

bool identify(py::handle object) { return verdictOf(object).kind != en4::host::Verdict::Kind::NotADocument; }

// The verdict in the words of en4's manifest, with its reason.
py::tuple detect(py::handle object) {
  const en4::host::Verdict verdict = verdictOf(object);
  switch (verdict.kind) {
    case en4::host::Verdict::Kind::NotADocument: return py::make_tuple("not-a-document", verdict.reason);
    case en4::host::Verdict::Kind::Damaged: return py::make_tuple("damaged", verdict.reason);
    case en4::host::Verdict::Kind::Document: break;
  }
  return py::make_tuple("document", "");
}

// The converter's format named `to`.
Format formatNamed(const std::string &to) {
  std::string names;
  for (const en4::converter::FormatSpec &spec : en4::converter::formats()) {
    if (spec.command == to) return spec.format;
    names += (names.empty() ? "" : ", ") + std::string(spec.command);
  }
  throw py::value_error("unknown output format \"" + to + "\" (one of " + names + ")");
}

// Throws std::system_error when `path` cannot be opened for reading or is a
// folder, so that such paths raise en4.FileError with their errno; the
// converter's messages for them are the system's own too.
void checkReadable(const std::string &path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), path);
  struct stat st {};
  const bool folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  ::close(fd);
  if (folder) throw std::system_error(EISDIR, std::generic_category(), path);
}

en4::host::DocumentOptions::Fields fieldsNamed(const std::string &fields) {
  if (fields == "now") return en4::host::DocumentOptions::Fields::Now;
  if (fields == "placeholder") return en4::host::DocumentOptions::Fields::Placeholder;
  throw py::value_error("fields must be \"now\" or \"placeholder\", not \"" + fields + "\"");
}

// Throws ValueError when the code page `options` name is unknown.
void checkEncoding(const en4::host::DocumentOptions &options) {
  en4::converter::Job job;
  job.options = options;
  try {
    en4::converter::validate(job);
  } catch (const std::invalid_argument &e) {
    throw py::value_error(e.what());
  }
}

// An option the format does not take is refused, as en4 refuses it: the
// call-by-call JSON shows the calls as the filter makes them, without code
// page or field texts, and neither trace nor info shows text.
void checkApplies(const char *option, const en4::converter::Job &job, const std::string &to) {
  if (showsText(job.format) || job.paragraphs) return;
  if (job.format == Format::Json) {
    throw py::value_error(std::string(option) + " applies to json with paragraphs=True only");
  }
  throw py::value_error(std::string(option) + " does not apply to " + to);
}

en4::converter::Job jobFor(const std::string &to, const std::optional<std::string> &encoding,
                           const std::optional<std::string> &fields, bool paragraphs) {
  en4::converter::Job job;
  job.format = formatNamed(to);
  if (paragraphs && job.format != Format::Json) throw py::value_error("paragraphs=True applies to json only");
  job.paragraphs = paragraphs;
  if (encoding) {
    checkApplies("encoding", job, to);
    job.options.encoding = *encoding;
  }
  if (fields) {
    checkApplies("fields", job, to);
    job.options.fields = fieldsNamed(*fields);
  }
  checkEncoding(job.options);
  // SOURCE_DATE_EPOCH gives the moment the fields show and packages are
  // stamped with, as for en4.
  if (en4::converter::showsTime(job)) {
    try {
      if (const std::optional<std::time_t> when = en4::converter::sourceDateEpoch()) {
        en4::converter::stampAt(job, *when);
      }
    } catch (const std::invalid_argument &e) {
      throw py::value_error(e.what());
    }
  }
  if (job.format != Format::Info) job.filter = &filterOrRaise();
  return job;
}

// Converts `input` as `job` says into `out`; call it without the lock.
Conversion convertInto(const en4::converter::Job &job, const Input &input, std::ostream &out) {
  if (!input.isPath()) {
    const BufferView &bytes = input.bytes();
    return en4::converter::convertBorrowed(job, {bytes.data(), bytes.size()}, out);
  }
  checkReadable(input.path());
  return en4::converter::convertPath(job, input.path(), input.path(), out);
}

void throwIfFailed(const std::optional<Failure> &failure, const Conversion &result, const Input &input) {
  if (failure) throwPython(*failure, input.name());
  if (!result.ok && result.readErrno != 0) {
    throwPython(Failure{Failure::Kind::File, result.error, result.readErrno}, input.name());
  }
  if (!result.ok) {
    throwPython(
        Failure{result.notADocument ? Failure::Kind::NotADocument : Failure::Kind::Error, result.error, 0},
        input.name());
  }
}

// A result becomes a Python object in three steps, so that threads do not
// wait for one another's copies: what the object needs is learnt without the
// interpreter's lock, the empty object is made with it, and it is filled
// without it again (no other thread can reach the object yet).

// The number of code points of UTF-8 text and the largest of them, which
// decide the size and the kind of a Python str.
struct TextShape {
  std::size_t length = 0;
  char32_t largest = 0;
};

constexpr char32_t kNotUtf8 = 0xFFFFFFFF;

// The code point the well-formed UTF-8 sequence at `p` encodes (moving `p`
// past it), or kNotUtf8 (`p` then stands anywhere in the sequence).
char32_t nextCodePoint(const unsigned char *&p, const unsigned char *end) {
  const unsigned char lead = *p++;
  if (lead < 0x80) return lead;
  int more = 0;
  char32_t c = 0, least = 0;
  if ((lead & 0xE0) == 0xC0) {
    more = 1, c = lead & 0x1Fu, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    more = 2, c = lead & 0x0Fu, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    more = 3, c = lead & 0x07u, least = 0x10000;
  } else {
    return kNotUtf8;
  }
  if (end - p < more) return kNotUtf8;
  for (int i = 0; i < more; ++i, ++p) {
    if ((*p & 0xC0) != 0x80) return kNotUtf8;
    c = (c << 6) | (*p & 0x3Fu);
  }
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return kNotUtf8;
  return c;
}

// Text is read a block of bytes at a time while it is ASCII.
constexpr std::ptrdiff_t kBlock = 32;

// Whether the kBlock bytes at `p` are all ASCII.
bool asciiBlock(const unsigned char *p) {
  std::uint64_t words[kBlock / 8];
  std::memcpy(words, p, sizeof words);
  std::uint64_t any = 0;
  for (const std::uint64_t word : words) any |= word;
  return (any & 0x8080808080808080ull) == 0;
}

// The shape of `utf8`, or none when it is not well-formed UTF-8.
std::optional<TextShape> shapeOf(std::string_view utf8) {
  TextShape shape;
  auto *p = reinterpret_cast<const unsigned char *>(utf8.data());
  const auto *end = p + utf8.size();
  while (p != end) {
    if (end - p >= kBlock && asciiBlock(p)) {
      p += kBlock, shape.length += kBlock;
      continue;
    }
    if (*p < 0x80) {
      ++p, ++shape.length;
      continue;
    }
    const char32_t c = nextCodePoint(p, end);
    if (c == kNotUtf8) return std::nullopt;
    shape.largest = std::max(shape.largest, c);
    ++shape.length;
  }
  return shape;
}

// Writes the code points of well-formed `utf8` as units of one width.
template <typename Unit>
void decodeInto(std::string_view utf8, Unit *out) {
  auto *p = reinterpret_cast<const unsigned char *>(utf8.data());
  const auto *end = p + utf8.size();
  while (p != end) {
    if (end - p >= kBlock && asciiBlock(p)) {
      if constexpr (sizeof(Unit) == 1) {
        std::memcpy(out, p, kBlock);
      } else {
        for (std::ptrdiff_t i = 0; i < kBlock; ++i) out[i] = p[i];
      }
      p += kBlock, out += kBlock;
    } else if (*p < 0x80) {
      *out++ = *p++;
    } else {
      *out++ = static_cast<Unit>(nextCodePoint(p, end));
    }
  }
}

py::object pythonBytes(std::string_view data) {
  auto made =
      py::reinterpret_steal<py::object>(PyBytes_FromStringAndSize(nullptr, py::ssize_t_cast(data.size())));
  if (!made) throw py::error_already_set();
  py::gil_scoped_release release;
  std::memcpy(PyBytes_AS_STRING(made.ptr()), data.data(), data.size());
  return made;
}

// The str of `utf8`, whose shape is known when it is well-formed (Python
// raises UnicodeDecodeError for it otherwise).
py::object pythonText(std::string_view utf8, const std::optional<TextShape> &shape) {
  if (!shape) return py::str(utf8.data(), utf8.size());
  auto made =
      py::reinterpret_steal<py::object>(PyUnicode_New(py::ssize_t_cast(shape->length), shape->largest));
  if (!made) throw py::error_already_set();
  PyObject *text = made.ptr();
  py::gil_scoped_release release;
  if (shape->largest < 0x80) {
    std::memcpy(PyUnicode_DATA(text), utf8.data(), utf8.size());
  } else if (PyUnicode_KIND(text) == PyUnicode_1BYTE_KIND) {
    decodeInto(utf8, PyUnicode_1BYTE_DATA(text));
  } else if (PyUnicode_KIND(text) == PyUnicode_2BYTE_KIND) {
    decodeInto(utf8, PyUnicode_2BYTE_DATA(text));
  } else {
    decodeInto(utf8, PyUnicode_4BYTE_DATA(text));
  }
  return made;
}

bool isPackage(Format format) { return format == Format::Odt || format == Format::Epub; }

// The memory a thread's results are written into, kept from one conversion
// to the next so that each does not fault in fresh pages (and take the
// process's memory map lock to do so) while threads convert at once. A
// buffer grown beyond kKeptResultBytes is given back.
constexpr std::size_t kKeptResultBytes = 4u << 20;

std::string &resultBuffer() {
  thread_local std::string kept;
  return kept;
}

py::object convert(py::handle object, const std::string &to, const std::optional<std::string> &encoding,
                   const std::optional<std::string> &fields, bool paragraphs) {
  const en4::converter::Job job = jobFor(to, encoding, fields, paragraphs);
  const Input input(object);
  std::string bytes;
  std::optional<TextShape> shape;
  Conversion result;
  const std::optional<Failure> failure = unlocked([&] {
    std::string &kept = resultBuffer();
    kept.clear();
    std::ostringstream out(std::move(kept));
    result = convertInto(job, input, out);
    bytes = std::move(out).str();
    if (result.ok && !isPackage(job.format)) shape = shapeOf(bytes);
  });
  const struct Keep {
    std::string &bytes;
    ~Keep() {
      if (bytes.capacity() <= kKeptResultBytes) resultBuffer() = std::move(bytes);
    }
  } keep{bytes};
  throwIfFailed(failure, result, input);
  if (isPackage(job.format)) return pythonBytes(bytes);
  return pythonText(bytes, shape);
}

// The converter's JSON output on its way to en4.events(): the blocks the
// output is written in, handed from the converting thread to the iterator
// through a short queue, so that a long document is never held whole. Once
// the iterator has gone, writing fails and the conversion stops.
class BlockQueue : public std::streambuf {
 public:
  // Writing side. Waits while the queue is full.
  std::streamsize xsputn(const char *data, std::streamsize size) override {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return blocks_.size() < kDepth || closed_; });
    if (closed_) return 0;
    blocks_.emplace_back(data, static_cast<std::size_t>(size));
    ready_.notify_one();
    return size;
  }
  int overflow(int ch) override {
    if (ch == traits_type::eof()) return traits_type::not_eof(ch);
    const char c = traits_type::to_char_type(ch);
    return xsputn(&c, 1) == 1 ? ch : traits_type::eof();
  }
  // Nothing more will be written.
  void finish() {
    const std::lock_guard lock(mutex_);
    finished_ = true;
    ready_.notify_all();
  }

  // Reading side: the next block, or none once everything written is taken.
  std::optional<std::string> take() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !blocks_.empty() || finished_; });
    if (blocks_.empty()) return std::nullopt;
    std::string block = std::move(blocks_.front());
    blocks_.pop_front();
    room_.notify_one();
    return block;
  }
  // No more will be taken.
  void close() {
    const std::lock_guard lock(mutex_);
    closed_ = true;
    room_.notify_all();
  }

 private:
  static constexpr std::size_t kDepth = 4;
  std::mutex mutex_;
  std::condition_variable ready_, room_;
  std::deque<std::string> blocks_;
  bool finished_ = false;
  bool closed_ = false;
};

// en4.events(): the document is converted to the JSON output on a thread of
// its own, and each line becomes a dict as the iterator reaches it.
class Events {
 public:
  explicit Events(py::handle object)
      : input_(object),
        job_(jobFor("json", std::nullopt, std::nullopt, false)),
        loads_(py::module_::import("json").attr("loads")) {
    thread_ = std::thread([this] {
      std::ostream out(&queue_);
      out.exceptions(std::ios::badbit);
      failure_ = guarded([&] { result_ = convertInto(job_, input_, out); });
      queue_.finish();
    });
    // The first block, or the end: an input that cannot be converted raises
    // here.
    try {
      fill();
    } catch (...) {
      stop();
      throw;
    }
  }
  ~Events() { stop(); }
  Events(const Events &) = delete;
  Events &operator=(const Events &) = delete;

  py::object next() {
    if (busy_) throw py::value_error("en4.events: the iterator is already running in another thread");
    busy_ = true;
    const struct Done {
      bool &busy;
      ~Done() { busy = false; }
    } done{busy_};
    for (;;) {
      const std::size_t end = text_.find('\n', position_);
      if (end == std::string::npos) {
        if (ended_) throw py::stop_iteration();
        text_.erase(0, position_);
        position_ = 0;
        fill();
        continue;
      }
      const py::str line(text_.data() + position_, end - position_);
      position_ = end + 1;
      // The first line names the format and version, not a call.
      if (std::exchange(first_, false)) continue;
      return loads_(line);
    }
  }

 private:
  // Ends the conversion where it is and waits for its thread.
  void stop() {
    queue_.close();
    py::gil_scoped_release release;
    thread_.join();
  }

  // Waits, without the lock, for the next block and appends it; at the end,
  // raises what the conversion met.
  void fill() {
    std::optional<std::string> block;
    {
      py::gil_scoped_release release;
      block = queue_.take();
    }
    if (block) {
      text_ += *block;
      return;
    }
    ended_ = true;
    // take() saw finish(), which came after the conversion's result.
    throwIfFailed(failure_, result_, input_);
  }

  Input input_;
  en4::converter::Job job_;
  py::object loads_;
  BlockQueue queue_;
  Conversion result_;
  std::optional<Failure> failure_;
  std::thread thread_;
  std::string text_;
  std::size_t position_ = 0;
  bool first_ = true;
  bool ended_ = false;
  bool busy_ = false;
};

// en4.Pager: the host's pager over one input. Every call into the pager is
// made without the interpreter's lock, under `using_`: shared for the
// questions that only look (progress, waits), alone for the others and for
// close(), so that the pager is never destroyed under a call. The pager's
// thread reads the input's bytes, which are held until the pager has gone.
class PythonPager {
 public:
  PythonPager(py::handle object, int width, const std::string &encoding, const std::string &fields)
      : input_(std::make_unique<Input>(object)) {
    en4::host::PagerOptions options;
    options.width = checkedWidth(width);
    options.document.encoding = encoding;
    options.document.fields = fieldsNamed(fields);
    checkEncoding(options.document);
    const en4::host::Filter &loaded = filterOrRaise();
    en4::host::DriveResult opened;
    const std::optional<Failure> failure = unlocked([&] {
      file_ = input_->open();
      pager_ = std::make_unique<en4::host::Pager>(loaded, *file_, options);
      opened = pager_->open();
    });
    if (!failure && opened.status == en4::host::DriveResult::Status::Converted) return;
    const std::optional<std::string> name = input_->name();
    const int readError = file_ != nullptr ? file_->readError() : 0;
    close();
    if (failure) throwPython(*failure, name);
    if (readError != 0) throwPython(Failure{Failure::Kind::File, opened.message, readError}, name);
    const bool notADocument = opened.status == en4::host::DriveResult::Status::NotADocument;
    throwPython(Failure{notADocument ? Failure::Kind::NotADocument : Failure::Kind::Error,
                        opened.message.empty() ? "cannot be read" : opened.message, 0},
                name);
  }
  ~PythonPager() { close(); }
  PythonPager(const PythonPager &) = delete;
  PythonPager &operator=(const PythonPager &) = delete;

  // Stops the reading and lets the input go; calls after it raise.
  void close() {
    {
      py::gil_scoped_release release;
      const std::unique_lock alone(using_);
      pager_.reset();
      file_.reset();
    }
    input_.reset();  // with the lock: it releases a Python buffer
  }
  bool closed() const { return input_ == nullptr; }

  py::object progress() const {
    en4::host::Pager::Progress p;
    looking([&](const en4::host::Pager &pager) { p = pager.progress(); });
    return exceptions().progress(p.lines, p.bytes, p.complete,
                                 p.error.empty() ? py::object(py::none()) : py::object(py::str(p.error)),
                                 p.indexBytes);
  }

  // Waits, in short steps between which Python's signal handlers run (so
  // that Ctrl-C interrupts it), until `lines` lines are known, or all of them
  // when none is given, or reading has stopped: true; false when `timeout`
  // seconds passed first.
  bool wait(std::optional<std::int64_t> lines, std::optional<double> timeout) const {
    const std::size_t wanted = lines ? countOf(*lines, "lines") : SIZE_MAX;
    if (timeout && !(*timeout >= 0))
      throw py::value_error("timeout must be a number of seconds, not negative");
    using Clock = std::chrono::steady_clock;
    // A timeout of more than a few years waits as long as none.
    const Clock::time_point deadline = timeout && *timeout < 1e8
                                           ? Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                                std::chrono::duration<double>(*timeout))
                                           : Clock::time_point::max();
    for (;;) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(
          std::max(Clock::duration::zero(), deadline - Clock::now()));
      const auto step = std::min(left, std::chrono::milliseconds(100));
      bool reached = false;
      looking([&](const en4::host::Pager &pager) { reached = pager.waitFor(wanted, step); });
      if (reached) return true;
      if (Clock::now() >= deadline) return false;
      if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    }
  }

  py::list lines(std::int64_t first, std::optional<std::int64_t> count) {
    const std::size_t from = countOf(first, "first");
    const std::size_t most = count ? countOf(*count, "count") : SIZE_MAX;
    std::vector<en4::host::ScreenLine> got;
    changing([&](en4::host::Pager &pager) { got = pager.lines(from, most); });
    py::list out;
    for (const en4::host::ScreenLine &line : got) out.append(pythonLine(line));
    return out;
  }

  std::optional<std::size_t> lineAtOffset(std::int64_t offset) const {
    const std::size_t at = countOf(offset, "offset");
    std::optional<std::size_t> line;
    looking([&](const en4::host::Pager &pager) { line = pager.lineAtOffset(at); });
    return line;
  }

  std::optional<std::size_t> find(const std::string &text, std::int64_t start, bool backward) {
    if (text.empty()) throw py::value_error("find: the text is empty");
    const std::size_t from = countOf(start, "start");
    std::optional<std::size_t> line;
    changing([&](en4::host::Pager &pager) { line = pager.find(text, from, !backward); });
    return line;
  }

  int width() const {
    int w = 0;
    looking([&](const en4::host::Pager &pager) { w = pager.width(); });
    return w;
  }
  void setWidth(int width) {
    const int w = checkedWidth(width);
    changing([&](en4::host::Pager &pager) { pager.setWidth(w); });
  }

 private:
  static int checkedWidth(int width) {
    if (width < 1) throw py::value_error("width must be at least 1, not " + std::to_string(width));
    return width;
  }
  static std::size_t countOf(std::int64_t n, const char *what) {
    if (n < 0) throw py::value_error(std::string(what) + " must not be negative");
    return static_cast<std::size_t>(n);
  }

  // Runs `body` on the pager without the interpreter's lock, sharing it with
  // other questions that only look.
  template <typename Body>
  void looking(Body &&body) const {
    if (closed()) throw py::value_error("the pager is closed");
    const std::optional<Failure> failure = unlocked([&] {
      const std::shared_lock shared(using_);
      if (pager_) body(std::as_const(*pager_));
    });
    if (failure) throwPython(*failure, input_ ? input_->name() : std::nullopt);
    if (closed()) throw py::value_error("the pager is closed");
  }
  // The same for a call that reads or lays out lines, alone.
  template <typename Body>
  void changing(Body &&body) {
    if (closed()) throw py::value_error("the pager is closed");
    const std::optional<Failure> failure = unlocked([&] {
      const std::unique_lock alone(using_);
      if (pager_) body(*pager_);
    });
    if (failure) throwPython(*failure, input_ ? input_->name() : std::nullopt);
    if (closed()) throw py::value_error("the pager is closed");
  }

  static py::object pythonLine(const en4::host::ScreenLine &line);

  std::unique_ptr<Input> input_;
  std::unique_ptr<HostFile> file_;
  std::unique_ptr<en4::host::Pager> pager_;
  mutable std::shared_mutex using_;
};

// The styles a line's attribute bits show, by name.
py::frozenset stylesOf(std::uint32_t attributes) {
  const en4::host::SpanProperties span{attributes};
  py::set styles;
  if (span.bold()) styles.add("bold");
  if (span.italic()) styles.add("italic");
  if (span.underline()) styles.add("underline");
  if (span.superscript()) styles.add("superscript");
  if (span.strikeThrough()) styles.add("strikethrough");
  return py::frozenset(styles);
}

py::str strOf(std::u32string_view text) {
  auto made = py::reinterpret_steal<py::str>(
      PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, text.data(), py::ssize_t_cast(text.size())));
  if (!made) throw py::error_already_set();
  return made;
}

py::object PythonPager::pythonLine(const en4::host::ScreenLine &line) {
  py::list runs;
  const std::u32string_view text = line.text;
  for (std::size_t start = 0; start < text.size();) {
    const std::uint32_t attributes = start < line.attributes.size() ? line.attributes[start] : 0;
    std::size_t end = start + 1;
    while (end < text.size() && (end < line.attributes.size() ? line.attributes[end] : 0) == attributes)
      ++end;
    runs.append(py::make_tuple(strOf(text.substr(start, end - start)), stylesOf(attributes)));
    start = end;
  }
  return exceptions().line(strOf(text), py::tuple(runs));
}

constexpr const char *kPagerDoc = R"(Pager(data_or_path, width=80, *, encoding="cp437", fields="now")

A document as screen lines of `width` columns, for a viewer, as `en4 view`
shows it: any line can be had at once, without the lines before it being
read again. Opening reads the start of the document; from then on a thread
of the pager's own reads it straight through, keeping checkpoints and
counting lines, and every question is answered from the part read so far
(wait() waits for more). The input stays in use, bytes unchanged, until the
pager is closed; use it as a context manager or call close().

encoding   the code page of the document's 8-bit characters
fields     "now": date and time fields show the time of showing;
           "placeholder": they show [date] and [time]

Raises en4.NotADocument, en4.FileError or en4.Error as convert() does,
ValueError for a width below 1, an unknown encoding or fields value. The
methods release the interpreter's lock while they wait or read; after
close() they raise ValueError.)";

constexpr const char *kProgressDoc = R"(progress() -> en4.Progress

How far the reading has come: (lines, bytes, complete, error, index_bytes).)";

constexpr const char *kWaitDoc = R"(wait(lines=None, timeout=None) -> bool

Waits until at least `lines` lines are known (None: all of them) or reading
has stopped, and returns True; False when `timeout` seconds passed first.
Ctrl-C interrupts it.)";

constexpr const char *kLinesDoc = R"(lines(first=0, count=None) -> list[en4.Line]

The known lines from line `first` (from 0) on, at most `count` of them (None:
all known). Lines not known yet are not waited for: wait(first + count)
first.)";

constexpr const char *kLineAtOffsetDoc = R"(line_at_offset(offset) -> int | None

The line at which the part of the document from byte `offset` of the file
starts: the first line of the first stretch between checkpoints that starts
at or after it; the last line when the document is read and none does; None
while that part is still being read.)";

constexpr const char *kFindDoc = R"(find(text, start=0, *, backward=False) -> int | None

The first line at or after line `start` (backward: the last at or before
it) whose text holds `text`, among the known lines; None when there is none.)";

constexpr const char *kModuleDoc = R"(Enable Word Processor 4.x documents: identify, convert and page through
them.

A document is given as bytes in memory (bytes, bytearray, memoryview, or any
object with the buffer protocol) or as a path (str or os.PathLike). The
conversions are those of the en4 command, with its messages; documents are
read without holding the interpreter's lock, so a thread pool converts them
in parallel.

The filter library is the one $EN4_FILTER names, else the installed
libvs_en4.so.1 (where the dynamic loader looks), else that of the build tree
the module was built in.)";

constexpr const char *kIdentifyDoc = R"(identify(data_or_path) -> bool

True when the input is an Enable Word Processor 4.x document, also a damaged
one whose records do not run cleanly to their end marker (the filter still
reads it; en4.detect tells the two apart); False for anything else. Raises en4.FileError when a path cannot
be read.)";

constexpr const char *kDetectDoc = R"doc(detect(data_or_path) -> tuple[str, str]

What the input is, with the reason: ("document", ""), ("damaged", what is
wrong and where, e.g. "the record at offset 26 runs past the end of the
file (length 7, 5 bytes left)"), or ("not-a-document", why). A damaged
document converts: the filter reads what its records give. Raises
en4.FileError when a path cannot be read.)doc";

constexpr const char *kConvertDoc =
    R"(convert(data_or_path, to="text", *, encoding=None, fields=None, paragraphs=False) -> str | bytes

Converts a document as `en4 <to>` does and returns the result: str for
"text", "html", "rtf", "trace", "json" and "info", bytes for the packages
"odt" and "epub".

encoding   the code page of the document's 8-bit characters, any name iconv
           knows (default "cp437"), for the formats that show the text and
           json with paragraphs=True; the others refuse it, as en4 does
fields     "now" (the default): date and time fields show the time of the
           conversion, or SOURCE_DATE_EPOCH when it is set, as en4 shows
           it; "placeholder": they show [date] and [time]; taken where
           encoding is
paragraphs for "json": one object per paragraph instead of one per call

SOURCE_DATE_EPOCH also stamps the odt and epub packages, so that they
repeat byte for byte. Raises en4.NotADocument (also a ValueError) for an
input that is not a document, en4.FileError (also an OSError) for a path
that cannot be read, en4.Error for a document that cannot be converted,
ValueError for an unknown format, encoding or fields value, an option the
format does not take, or a SOURCE_DATE_EPOCH that is not a number of
seconds.)";

constexpr const char *kEventsDoc = R"(events(data_or_path) -> Iterator[dict]

The filter's output calls, one dict per call, as the lines of `en4 json`
give them (without the first line, which names the format): "type" names
the routine ("SoChar", "SoBreak", ...) and the other keys are its
arguments. The document is read on a thread of its own as the iterator
is advanced, a block of calls ahead, so that a long document is never held
whole; events() raises as convert() does for an input it cannot read.)";

}  // namespace

PYBIND11_MODULE(en4, m) {
  // Each docstring starts with its signature in Python's words.
  py::options options;
  options.disable_function_signatures();
  m.doc() = kModuleDoc;
  m.attr("__version__") = en4::converter::kVersion;
  const PythonTypes &e = exceptions();
  m.attr("Error") = e.error;
  m.attr("NotADocument") = e.notADocument;
  m.attr("FileError") = e.fileError;

  m.def("identify", &identify, py::arg("data_or_path"), kIdentifyDoc);
  m.def("detect", &detect, py::arg("data_or_path"), kDetectDoc);
  m.def("convert", &convert, py::arg("data_or_path"), py::arg("to") = "text", py::kw_only(),
        py::arg("encoding") = py::none(), py::arg("fields") = py::none(), py::arg("paragraphs") = false,
        kConvertDoc);
  py::class_<Events>(m, "_Events", "An iterator over a document's output calls; made by en4.events().")
      .def("__iter__", [](py::object self) { return self; })
      .def("__next__", &Events::next);
  m.def(
      "events", [](py::handle object) { return std::make_unique<Events>(object); }, py::arg("data_or_path"),
      kEventsDoc);
  py::class_<PythonPager>(m, "Pager", kPagerDoc)
      .def(py::init<py::handle, int, const std::string &, const std::string &>(), py::arg("data_or_path"),
           py::arg("width") = 80, py::kw_only(), py::arg("encoding") = "cp437", py::arg("fields") = "now")
      .def("close", &PythonPager::close, "close() -> None\n\nStops the reading and lets the input go.")
      .def_property_readonly("closed", &PythonPager::closed, "True once close() was called.")
      .def("__enter__", [](py::object self) { return self; })
      .def("__exit__", [](PythonPager &pager, py::args) { pager.close(); })
      .def_property("width", &PythonPager::width, &PythonPager::setWidth,
                    "The screen's columns. Setting it lays the lines out again: they are counted anew "
                    "from the checkpoints kept, without the document being read again to find them.")
      .def_property_readonly(
          "line_count", [](const PythonPager &pager) { return py::object(pager.progress().attr("lines")); },
          "The number of lines known so far.")
      .def_property_readonly(
          "complete", [](const PythonPager &pager) { return py::object(pager.progress().attr("complete")); },
          "True once every line is known.")
      .def("progress", &PythonPager::progress, kProgressDoc)
      .def("wait", &PythonPager::wait, py::arg("lines") = py::none(), py::arg("timeout") = py::none(),
           kWaitDoc)
      .def("lines", &PythonPager::lines, py::arg("first") = 0, py::arg("count") = py::none(), kLinesDoc)
      .def("line_at_offset", &PythonPager::lineAtOffset, py::arg("offset"), kLineAtOffsetDoc)
      .def("find", &PythonPager::find, py::arg("text"), py::arg("start") = 0, py::kw_only(),
           py::arg("backward") = false, kFindDoc);
  m.attr("Line") = e.line;
  m.attr("Progress") = e.progress;
  m.def(
      "filter_path", [] { return filterOrRaise().path(); },
      "filter_path() -> str\n\nThe path of the filter library the module loaded (loading it if need be).");
}
