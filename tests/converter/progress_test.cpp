// The progress line and the sizes and durations it shows.
#include "progress.h"

#include <gtest/gtest.h>

namespace en4::converter {
namespace {

TEST(ProgressBar, ShowsFilesBytesRateAndTimeLeftWithinTheWidth) {
  const std::string line = ProgressBar::render(50, 200, 1 << 20, 4 << 20, 2, 2.0, 100);
  EXPECT_LE(line.size(), 100u);
  EXPECT_EQ(
      line,
      "[#######.......................] 50/200 files (2 failed), 1.0 MiB of 4.0 MiB, 512.0 KiB/s, 0:06 left");
  // A narrow terminal drops the bar first, then cuts the text.
  EXPECT_EQ(ProgressBar::render(50, 200, 1 << 20, 4 << 20, 0, 2.0, 40),
            " 50/200 files, 1.0 MiB of 4.0 MiB, 512.0");
  // No rate before any byte is done.
  EXPECT_EQ(ProgressBar::render(0, 3, 0, 300, 0, 1.0, 60),
            "[..............................] 0/3 files, 0 B of 300 B");
}

TEST(HumanUnits, Read) {
  EXPECT_EQ(humanBytes(300), "300 B");
  EXPECT_EQ(humanBytes(1536), "1.5 KiB");
  EXPECT_EQ(humanBytes(3.0 * 1024 * 1024 * 1024), "3.0 GiB");
  EXPECT_EQ(humanDuration(65), "1:05");
  EXPECT_EQ(humanDuration(3723), "1:02:03");
}

}  // namespace
}  // namespace en4::converter
