/*
 * Shows a document a screen at a time, or prints its lines when there is no usable terminal.
 * view() first turns away a file whose header is wrong, then starts a full check in a second
 * thread and opens a Pager, which supplies the lines and tells how far the reading has come. On a
 * terminal, Viewer::run() repeats three steps: settle the position, draw, take a key. Signals only
 * set a flag that the key loops look at, and the exit status is worked out from that flag, the
 * pager's error and the check.
 */
#include "view.h"

#include <curses.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "en4/host/detect.h"
#include "en4/host/files.h"
#include "en4/host/pager.h"
#include "en4/host/paragraphs.h"
#include "en4_version.h"
#include "modules.h"

namespace en4::converter {

namespace {

// The handler does nothing but set this flag. The loops in run(), readPrompt() and help() look at
// it after each getch(), which waits 50 ms at most.
volatile std::sig_atomic_t interrupted = 0;
extern "C" void onInterrupt(int) { interrupted = 1; }

void fail(const std::string &file, const std::string &message) {
  std::fprintf(stderr, "en4: %s: %s\n", file.c_str(), message.c_str());
}

// Standard input read to its end.
std::vector<std::uint8_t> readInput() {
  // The extra parentheses around the first argument keep this from being parsed as a function
  // declaration.
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(std::cin)),
                                  std::istreambuf_iterator<char>());
  if (std::cin.bad()) throw std::system_error(errno, std::generic_category());
  return bytes;
}

// Takes the position after seeking to the end as the size and rewinds. A failed seek or tell gives
// 0, which statusLine() must not divide by.
std::uint64_t sizeOf(host::HostFile &file) {
  std::uint32_t end = 0;
  if (file.seek(2, 0) != 0 || file.tell(&end) != 0) return 0;
  file.seek(0, 0);
  return end;
}

// What the whole check of the file found.
struct FullCheck {
  host::Verdict verdict;
  int readError = 0;  // the errno of a read of the file that failed, 0 when none did

  // What it found wrong, "" for a document.
  std::string problem() const {
    // A failed read comes before the verdict, which was reached without the bytes that could not
    // be read.
    if (readError != 0) return host::cannotReadMessage(readError);
    if (verdict.kind == host::Verdict::Kind::Damaged) return "damaged: " + verdict.reason;
    return "";
  }
};

// Not a terminal: every line, as the screen would show it, or those known
// when the reading stopped early.
void printLines(host::Pager &pager) {
  for (std::size_t n = 0;; n += 256) {
    pager.waitFor(n + 256);
    const auto lines = pager.lines(n, 256);
    for (const host::ScreenLine &line : lines) std::cout << host::toUtf8(line.text) << '\n';
    const host::Pager::Progress p = pager.progress();
    // A full block never ends the loop, so a document of exactly 256 lines takes one more round. A
    // short block ends it only once the pager has finished or stopped with an error.
    if (lines.size() < 256 && p.lines <= n + lines.size() && (p.complete || !p.error.empty())) return;
  }
}

// Each Attribute value is a bit number in `a`. BoldItalic has a bit of its own and sets both the
// bold and the italic attribute.
attr_t attributesOf(std::uint32_t a) {
  using host::Attribute;
  const auto on = [a](Attribute x) { return (a >> static_cast<unsigned>(x)) & 1u; };
  attr_t t = A_NORMAL;
  if (on(Attribute::Bold) || on(Attribute::BoldItalic)) t |= A_BOLD;
  if (on(Attribute::Underline)) t |= A_UNDERLINE;
  if (on(Attribute::Italic) || on(Attribute::BoldItalic)) t |= A_ITALIC;
  if (on(Attribute::Superscript)) t |= A_DIM;
  if (on(Attribute::StrikeThrough)) t |= A_REVERSE;
  return t;
}

// The terminal, taken over for as long as this lives and given back on every
// way out: drawn on standard output, the keys read from `keys`.
class Screen {
 public:
  // newterm returns null on failure, where initscr would end the process, and it takes the key
  // file as an argument.
  explicit Screen(std::FILE *keys) : screen_(newterm(nullptr, stdout, keys)) {
    if (screen_ == nullptr) throw std::runtime_error("the terminal cannot be used");
    cbreak();
    noecho();
    keypad(stdscr, TRUE);
    curs_set(0);
    // getch() gives ERR after 50 ms without a key, which lets the loops redraw and notice a
    // signal.
    timeout(50);
  }
  ~Screen() {
    endwin();
    delscreen(screen_);
  }
  Screen(const Screen &) = delete;
  Screen &operator=(const Screen &) = delete;

 private:
  SCREEN *screen_;
};

const char *const kHelp[] = {
    "en4 view: keys",
    "",
    "  Space, PgDn, f    next screen",
    "  b, PgUp           previous screen",
    "  Down, j, Enter    next line         Up, k   previous line",
    "  g, Home           start             G, End  end",
    "  NN%  or  NNg      to NN percent, or to line NN",
    "  :NN Enter         to line NN",
    "  /TEXT Enter       search forward    ?TEXT Enter  search back",
    "  n                 next match        N            previous match",
    "  h                 this help         q            quit",
    "",
    "Bold, underline and italic show as such; superscript dim, struck-through text reversed.",
    "",
    "Press a key to go back.",
};

// Holds the position in the document and turns keys into changes of it. Key handlers may leave
// top_ out of range or ask for a jump that cannot be made yet; settle() puts both right before the
// next draw in run().
class Viewer {
 public:
  Viewer(host::Pager &pager, std::string name, std::uint64_t size, std::shared_future<FullCheck> check)
      : pager_(pager), name_(std::move(name)), size_(size), check_(std::move(check)) {}

  void run(std::FILE *keys) {
    Screen screen(keys);
    // COLS has its value only once Screen has started curses, so the width cannot be set earlier.
    pager_.setWidth(COLS);
    while (!interrupted) {
      settle();
      draw();
      const int key = getch();
      // No key came in time: going round again shows lines and progress that have arrived since.
      if (key == ERR) continue;
      if (!handle(key)) break;
    }
  }

 private:
  // The bottom row belongs to the status line; the result is at least 1 even on a one-row
  // terminal.
  int rows() const { return std::max(1, LINES - 1); }

  // Jumps waiting for lines not yet read, and the top kept in range.
  void settle() {
    const host::Pager::Progress p = pager_.progress();
    const bool ended = p.complete || !p.error.empty();
    if (toEnd_ && ended) {
      // The last screenful is shown in full: with 100 lines and 23 rows, top_ becomes 77. A
      // shorter document starts at 0.
      top_ = p.lines > static_cast<std::size_t>(rows()) ? p.lines - static_cast<std::size_t>(rows()) : 0;
      toEnd_ = false;
    }
    if (toOffset_) {
      // The jump stays pending until the pager can name a line for this offset, and is tried again
      // on each round.
      if (std::optional<std::size_t> line = pager_.lineAtOffset(*toOffset_)) {
        top_ = *line;
        toOffset_.reset();
      }
    }
    if (ended) {
      const std::size_t last =
          p.lines > static_cast<std::size_t>(rows()) ? p.lines - static_cast<std::size_t>(rows()) : 0;
      top_ = std::min(top_, last);
    } else if (p.lines > 0) {
      // While the reading goes on, top_ is held only to the last line known so far, not to a full
      // last screen.
      top_ = std::min(top_, p.lines - 1);
    }
  }

  void draw() {
    erase();
    const std::vector<host::ScreenLine> lines = pager_.lines(top_, static_cast<std::size_t>(rows()));
    for (std::size_t r = 0; r < lines.size(); ++r) {
      const host::ScreenLine &line = lines[r];
      move(static_cast<int>(r), 0);
      for (std::size_t i = 0; i < line.text.size() && static_cast<int>(i) < COLS; ++i) {
        // setcchar takes a string that ends in a null, hence the second element.
        wchar_t ch[2] = {static_cast<wchar_t>(line.text[i]), 0};
        cchar_t cell;
        setcchar(&cell, ch, attributesOf(line.attributes[i]), 0, nullptr);
        add_wch(&cell);
      }
    }
    move(LINES - 1, 0);
    attron(A_REVERSE);
    const std::string status = statusLine(lines.size());
    addnstr(status.c_str(), COLS);
    attroff(A_REVERSE);
    refresh();
  }

  std::string statusLine(std::size_t shown) {
    // During a prompt the bottom row shows what is being typed in place of the status.
    if (!prompt_.empty()) return prompt_ + input_;
    const host::Pager::Progress p = pager_.progress();
    // What went wrong first, so that it shows however narrow the screen.
    std::string s = message_.empty() ? "" : message_ + "  ";
    // Waiting for zero seconds only asks whether the check is done, so drawing never blocks on it.
    // A deferred check is never reported ready, so its get() is not reached here. An error equal
    // to the pager's own is left to the next line, so that it shows once.
    if (check_.wait_for(std::chrono::seconds(0)) == std::future_status::ready &&
        !check_.get().problem().empty() && check_.get().problem() != p.error)
      s += "reading stopped: " + check_.get().problem() + "  ";
    if (!p.error.empty()) s += "reading stopped: " + p.error + "  ";
    if (shown > 0) s += "lines " + std::to_string(top_ + 1) + "-" + std::to_string(top_ + shown);
    if (p.complete || !p.error.empty()) {
      s += " of " + std::to_string(p.lines);
      if (top_ + shown >= p.lines) s += " (END)";
    } else {
      // With 5000 of 20000 bytes read this gives 25; a size of 0 counts as 100 and avoids a
      // division by zero.
      const int percent = size_ == 0 ? 100 : static_cast<int>(p.bytes * 100 / size_);
      s += "  reading: " + std::to_string(p.lines) + " lines, " + std::to_string(percent) + "%";
    }
    s += "  " + name_;
    return s;
  }

  void search(bool forward) {
    if (needle_.empty()) return;
    // Starts one line past the top so that a repeated search leaves the current match: from top_
    // 40, forward begins at 41 and backward at 39.
    const std::size_t from = forward ? top_ + 1 : (top_ == 0 ? 0 : top_ - 1);
    if (!forward && top_ == 0) {
      message_ = "pattern not found";
      return;
    }
    if (std::optional<std::size_t> at = pager_.find(needle_, from, forward)) {
      top_ = *at;
      message_.clear();
    } else {
      message_ = pager_.progress().complete ? "pattern not found" : "pattern not found (so far)";
    }
  }

  // Reads the text of a prompt; false when it was given up (Escape).
  bool readPrompt(const std::string &prompt) {
    // The typed text stays in input_ for the caller, while prompt_ is emptied on Enter and Escape
    // so that the status line returns.
    prompt_ = prompt;
    input_.clear();
    for (;;) {
      draw();
      const int key = getch();
      if (interrupted) return false;
      if (key == ERR) continue;
      if (key == 27) break;
      if (key == '\n' || key == KEY_ENTER) {
        prompt_.clear();
        return true;
      }
      if (key == KEY_BACKSPACE || key == 127 || key == 8) {
        // Backspace on an empty input gives the prompt up, as Escape does.
        if (input_.empty()) break;
        input_.pop_back();
      } else if (key >= 32 && key < 256) {
        input_.push_back(static_cast<char>(key));
      }
    }
    prompt_.clear();
    return false;
  }

  void help() {
    erase();
    int r = 0;
    for (const char *line : kHelp) mvaddnstr(r++, 0, line, COLS);
    refresh();
    // ERR is only the time-out; the first real key ends the help and is not carried out as a
    // command.
    while (!interrupted && getch() == ERR) {
    }
  }

  void toLine(std::size_t n) { top_ = n == 0 ? 0 : n - 1; }

  // Returns false only to quit. Digits build up a number that the next other key uses or drops.
  bool handle(int key) {
    message_.clear();
    if (key >= '0' && key <= '9') {
      // Typing 2 then 5 gives 0 * 10 + 2 = 2, then 2 * 10 + 5 = 25.
      number_ = number_.value_or(0) * 10 + static_cast<std::size_t>(key - '0');
      return true;
    }
    const std::optional<std::size_t> number = number_;
    number_.reset();
    const std::size_t page = static_cast<std::size_t>(rows());
    switch (key) {
      case 'q':
      case 'Q': return false;
      case ' ':
      case 'f':
      // May go past the end; settle() brings top_ back before anything is drawn.
      case KEY_NPAGE: top_ += page; break;
      case 'b':
      case KEY_PPAGE: top_ = top_ > page ? top_ - page : 0; break;
      case KEY_DOWN:
      case 'j':
      case '\n':
      case KEY_ENTER: ++top_; break;
      case KEY_UP:
      case 'k':
        if (top_ > 0) --top_;
        break;
      case 'g':
      case '<':
      case KEY_HOME:
        toEnd_ = false;
        toLine(number.value_or(1));
        break;
      case 'G':
      case '>':
      case KEY_END:
        if (number) {
          toLine(*number);
        } else {
          // The last line may not be read yet, so settle() makes the jump once the reading has
          // ended.
          toEnd_ = true;
        }
        break;
      case '%':
        if (number) {
          const std::size_t percent = std::min<std::size_t>(*number, 100);
          const host::Pager::Progress p = pager_.progress();
          if (p.complete) {
            toLine(p.lines * percent / 100 + 1);
          } else {
            toOffset_ = size_ * percent / 100;
          }
        }
        break;
      case ':':
        // Text without a leading number converts to 0, which toLine() takes as the start.
        if (readPrompt(":")) toLine(std::strtoull(input_.c_str(), nullptr, 10));
        break;
      case '/':
      case '?': {
        const bool forward = key == '/';
        if (readPrompt(forward ? "/" : "?") && !input_.empty()) {
          needle_ = input_;
          forward_ = forward;
          search(forward_);
        }
        break;
      }
      case 'n': search(forward_); break;
      // Searches the other way without changing forward_, so a following n keeps the direction of
      // the last prompt.
      case 'N': search(!forward_); break;
      case 'h':
      case 'H': help(); break;
      case KEY_RESIZE: pager_.setWidth(COLS); break;
      default: break;
    }
    return true;
  }

  host::Pager &pager_;
  std::string name_;
  std::uint64_t size_;
  std::shared_future<FullCheck> check_;
  // Index, from 0, of the first line on the screen.
  std::size_t top_ = 0;
  bool toEnd_ = false;
  std::optional<std::uint64_t> toOffset_;
  std::optional<std::size_t> number_;
  std::string needle_;
  bool forward_ = true;
  std::string prompt_, input_, message_;
};

// The keys come from the terminal itself, as less takes them, so that the
// document may come through standard input; none without a terminal.
struct Keys {
  std::FILE *file = std::fopen("/dev/tty", "r");
  Keys() = default;
  ~Keys() {
    if (file != nullptr) std::fclose(file);
  }
  Keys(const Keys &) = delete;
  Keys &operator=(const Keys &) = delete;
};

// Screen leaves the terminal type to newterm, which takes it from TERM, so an unset or empty TERM
// means printing plain lines.
bool onTerminal(const Keys &keys) {
  const char *term = std::getenv("TERM");
  return ::isatty(STDOUT_FILENO) && keys.file != nullptr && term != nullptr && *term != '\0' &&
         std::strcmp(term, "dumb") != 0;
}

}  // namespace

int view(const ViewRequest &request, const host::Filter &filter) {
  // Takes the character set from the environment, which curses needs to draw wide characters; it
  // must come before Screen starts.
  std::setlocale(LC_ALL, "");
  // Standard input is held in memory, read by the pager and the check alike.
  const bool fromInput = request.file == "-";
  std::vector<std::uint8_t> input;
  std::unique_ptr<host::HostFile> file;
  try {
    if (fromInput) {
      input = readInput();
      file = std::make_unique<host::MemoryFile>(input.data(), input.size());
    } else {
      file = host::HostFile::openPath(request.file);
    }
  } catch (const std::system_error &e) {
    fail(request.file, e.code().message());
    return 1;
  }
  const std::uint64_t size = sizeOf(*file);
  {
    std::uint8_t header[11] = {};
    std::uint32_t got = 0;
    file->seek(0, 0);
    file->read(header, sizeof header, &got);
    // Tells a failed read from a file that is merely short; a short one goes on to detectHeader()
    // with the `got` bytes it has.
    if (const int err = file->readError(); err != 0) {
      fail(request.file, host::cannotReadMessage(err));
      return 1;
    }
    const host::Verdict early = host::detectHeader({header, got}, size);
    if (early.kind == host::Verdict::Kind::NotADocument) {
      fail(request.file, "not an Enable Word Processor 4.x document");
      return 1;
    }
    if (early.kind == host::Verdict::Kind::Damaged) {
      fail(request.file, "damaged: " + early.reason);
      return 1;
    }
  }
  // The whole check walks every record: on a file of its own, beside the
  // reading, so that the first screen does not wait for it.
  std::unique_ptr<host::HostFile> checked;
  try {
    if (fromInput) {
      checked = std::make_unique<host::MemoryFile>(input.data(), input.size());
    } else {
      checked = host::HostFile::openPath(request.file);
    }
  } catch (const std::system_error &) {
  }
  host::HostFile &checkFile = checked ? *checked : *file;
  // Declared after `input` and `checked`, so it is destroyed before them. Letting go of the last
  // future from an async launch waits for its thread, which therefore never outlives the file it
  // reads.
  std::shared_future<FullCheck> check;
  if (checked) {
    check = std::async(std::launch::async, [&checkFile] {
              const host::Verdict verdict = host::detect(checkFile);
              return FullCheck{verdict, checkFile.readError()};
            }).share();
  } else {
    // The check must not run on `file`, whose position the pager is using, so this stands in with
    // a result that has no read error.
    check = std::async(std::launch::deferred, [] { return FullCheck{}; }).share();
  }

  const Keys keys;
  const bool terminal = onTerminal(keys);
  const char *columns = std::getenv("COLUMNS");
  // Serves the printed output; on a terminal, run() replaces it with the real width.
  const int width = columns != nullptr && std::atoi(columns) > 0 ? std::atoi(columns) : 80;
  host::Pager pager(filter, *file, host::PagerOptions{width, {}, request.document});
  const host::DriveResult opened = pager.open();
  if (opened.status != host::DriveResult::Status::Converted) {
    fail(request.file, opened.message);
    return 1;
  }
  // A reading that stopped early, or a file the check could not read, fails
  // the viewing; a damaged document is shown as it reads, and told.
  const auto finished = [&]() -> int {
    // Waits for the check to finish, however early the reading ended.
    const FullCheck found = check.get();
    if (const std::string error = pager.progress().error; !error.empty()) {
      fail(request.file, error);
      return 1;
    }
    if (!found.problem().empty()) fail(request.file, found.problem());
    return found.readError != 0 ? 1 : 0;
  };
  if (!terminal) {
    printLines(pager);
    // Flushing first brings a failed write, such as on a full disk, into the stream's state, which
    // then makes the status 1.
    std::cout.flush();
    const int status = finished();
    return std::cout ? status : 1;
  }

  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  try {
    // Screen lives inside run(), so the terminal is given back before a caught error is printed.
    Viewer(pager, request.file, size, check).run(keys.file);
  } catch (const std::exception &e) {
    fail(request.file, e.what());
    return 1;
  }
  // All three signals give the status that shells use for an interrupt, 128 + 2, and the check's
  // findings are not reported.
  if (interrupted) return 130;
  const FullCheck found = check.get();
  // Damage alone gives 0 here and prints nothing more; only a read error or a reading that stopped
  // early goes through finished().
  return found.readError != 0 || !pager.progress().error.empty() ? finished() : 0;
}

}  // namespace en4::converter

// The module en4-view.so (see modules.h).
EN4_MODULE_ENTRY(ViewModule, en4::converter::kVersion, &en4::converter::view)
