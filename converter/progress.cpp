/*
 * Keeps one terminal line up to date from a background thread, and formats the sizes and durations
 * in it. Callers only add to atomic counters through done(); the thread reads them in draw(), has
 * render() build the text and writes it over the previous line. The destructor ends that thread
 * before it clears the line.
 */
#include "progress.h"

#include <fmt/format.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "output.h"

namespace en4::converter {

// Divides by 1024 until the value is below it or the units run out: 1536 gives "1.5 KiB", and
// anything past TiB stays in TiB.
std::string humanBytes(double bytes) {
  static const char *const units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  std::size_t u = 0;
  while (bytes >= 1024 && u + 1 < std::size(units)) {
    bytes /= 1024;
    ++u;
  }
  return u == 0 ? fmt::format("{:.0f} B", bytes) : fmt::format("{:.1f} {}", bytes, units[u]);
}

// Rounds to whole seconds before splitting, so 59.6 gives "1:00" and not "0:60"; a negative time
// counts as 0.
std::string humanDuration(double seconds) {
  const auto total = static_cast<long long>(std::llround(std::max(0.0, seconds)));
  const long long h = total / 3600, m = total / 60 % 60, s = total % 60;
  return h > 0 ? fmt::format("{}:{:02}:{:02}", h, m, s) : fmt::format("{}:{:02}", m, s);
}

ProgressBar::ProgressBar(int fd, std::size_t files, std::uint64_t bytes)
    : fd_(fd), files_(files), bytes_(bytes) {
  thread_ = std::jthread([this](std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
      lock.unlock();
      draw();
      lock.lock();
      // The predicate is always false, so this ends after 100 ms or at once on a stop request.
      wake_.wait_for(lock, stop, std::chrono::milliseconds(100), [] { return false; });
    }
  });
}

ProgressBar::~ProgressBar() {
  // Joining first keeps a last draw() from writing after the line is cleared.
  thread_.request_stop();
  thread_.join();
  writeAll(fd_, "\r\033[K");
}

void ProgressBar::done(std::uint64_t bytes, bool failed) {
  bytesDone_ += bytes;
  if (failed) ++failed_;
  ++filesDone_;
}

std::string ProgressBar::render(std::size_t filesDone, std::size_t files, std::uint64_t bytesDone,
                                std::uint64_t bytes, std::size_t failed, double seconds, std::size_t width) {
  const double fraction = files == 0  ? 1.0
                          : bytes > 0 ? static_cast<double>(bytesDone) / static_cast<double>(bytes)
                                      : static_cast<double>(filesDone) / static_cast<double>(files);
  std::string text = fmt::format(" {}/{} files", filesDone, files);
  if (failed > 0) text += fmt::format(" ({} failed)", failed);
  text += fmt::format(", {} of {}", humanBytes(static_cast<double>(bytesDone)),
                      humanBytes(static_cast<double>(bytes)));
  if (seconds > 0.2 && bytesDone > 0) {
    const double rate = static_cast<double>(bytesDone) / seconds;
    // The min keeps the unsigned subtraction from wrapping when more bytes are done than were
    // announced.
    text += fmt::format(", {}/s, {} left", humanBytes(rate),
                        humanDuration(static_cast<double>(bytes - std::min(bytes, bytesDone)) / rate));
  }
  // The bar takes what the text leaves, between 10 and 30 columns.
  const std::size_t room = width > text.size() + 2 ? width - text.size() - 2 : 0;
  // With width 79, a 40-column text leaves 37 and the bar takes 30; a 70-column text leaves 7, so
  // no bar is drawn.
  const std::size_t barWidth = std::min<std::size_t>(room, 30);
  std::string line;
  if (barWidth >= 10) {
    const auto filled =
        static_cast<std::size_t>(std::clamp(fraction, 0.0, 1.0) * static_cast<double>(barWidth));
    line = "[" + std::string(filled, '#') + std::string(barWidth - filled, '.') + "]";
  }
  line += text;
  if (line.size() > width) line.resize(width);
  return line;
}

void ProgressBar::draw() {
  std::size_t width = 80;
  winsize ws{};
  if (::ioctl(fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) width = ws.ws_col;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  // One column is left free so that the terminal never wraps the line.
  const std::string line = render(filesDone_, files_, bytesDone_, bytes_, failed_, seconds, width - 1);
  writeAll(fd_, "\r" + line + "\033[K");
}

}  // namespace en4::converter
