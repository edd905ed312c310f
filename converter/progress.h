// A progress line on a terminal for a person watching a batch, and the
// human-readable sizes and durations it shows.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace en4::converter {

// A progress line on a terminal: files done of total, bytes, rate and the
// time left, redrawn a few times a second from its own thread.
class ProgressBar {
 public:
  ProgressBar(int fd, std::size_t files, std::uint64_t bytes);
  ~ProgressBar();  // clears the line
  ProgressBar(const ProgressBar &) = delete;
  ProgressBar &operator=(const ProgressBar &) = delete;

  void done(std::uint64_t bytes, bool failed);

  // The line for the given state, fitted to `width` columns.
  static std::string render(std::size_t filesDone, std::size_t files, std::uint64_t bytesDone,
                            std::uint64_t bytes, std::size_t failed, double seconds, std::size_t width);

 private:
  void draw();

  int fd_;
  std::size_t files_;
  std::uint64_t bytes_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::atomic<std::size_t> filesDone_{0}, failed_{0};
  std::atomic<std::uint64_t> bytesDone_{0};
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::jthread thread_;
};

// "1.5 MiB", "300 B": sizes for people.
std::string humanBytes(double bytes);
// "1:05", "1:02:03": durations for people.
std::string humanDuration(double seconds);

}  // namespace en4::converter
