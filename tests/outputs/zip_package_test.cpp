// The streaming zip writer: what it writes reads back through libzip (with
// its consistency checks of local headers against the central directory),
// with zip64 records or without.
#include "zip_package.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <sstream>

#include "package_reader.h"
#include "temp_dir.h"

namespace en4::converter {
namespace {

namespace fs = std::filesystem;

// Text that deflates, with bytes of every value in it.
std::string sampleBytes(std::size_t size) {
  std::mt19937 random(7);
  std::string bytes;
  while (bytes.size() < size) {
    bytes += "<text:p text:style-name=\"Para" + std::to_string(random() % 50) + "\">";
    bytes += static_cast<char>(random() % 256);
  }
  bytes.resize(size);
  return bytes;
}

TEST(ZipPackage, EntriesReadBackWithAndWithoutZip64) {
  const std::string big = sampleBytes(3 * 1024 * 1024 + 17);  // several input buffers
  for (const auto zip64 : {ZipPackage::Zip64::AsNeeded, ZipPackage::Zip64::Always}) {
    SCOPED_TRACE(zip64 == ZipPackage::Zip64::Always ? "zip64" : "classic");
    test::TempDir dir;
    const fs::path path = dir / "out.zip";
    {
      std::ofstream out(path, std::ios::binary);
      ZipPackage zip(out, Stamp{1700000000, true}, zip64);
      zip.addStored("mimetype", "application/epub+zip");
      zip.startEntry("big.xml");
      // In pieces of many sizes, through both ways in.
      for (std::size_t at = 0, step = 1; at < big.size(); at += step, step = step * 3 % 70001 + 1) {
        const std::string_view piece = std::string_view(big).substr(at, step);
        if (step % 2 == 0) {
          zip.write(piece);
        } else {
          zip.stream().write(piece.data(), static_cast<std::streamsize>(piece.size()));
        }
      }
      EXPECT_EQ(zip.entrySize(), big.size());
      zip.startEntry("empty.xml");
      zip.startEntry("dir/small.txt");
      zip.stream() << "small";
      EXPECT_THROW(zip.startEntry("big.xml"), PackageError);
      zip.finish();
      ASSERT_TRUE(out.flush());
    }
    const test::Package package = test::readPackage(path);
    ASSERT_EQ(package.entries.size(), 4u);
    EXPECT_EQ(package.entries[0].name, "mimetype");
    EXPECT_TRUE(package.entries[0].stored);
    EXPECT_EQ(package.entries[0].data, "application/epub+zip");
    EXPECT_EQ(package.entries[1].name, "big.xml");
    EXPECT_FALSE(package.entries[1].stored);
    EXPECT_TRUE(package.entries[1].data == big);
    EXPECT_EQ(package.entry("empty.xml"), "");
    EXPECT_EQ(package.entry("dir/small.txt"), "small");

    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_LT(bytes.size(), big.size() / 2);  // deflated
    // The stored entry's local header carries its CRC and sizes (a reader
    // of the mimetype needs no central directory), and no extra field.
    EXPECT_EQ(bytes.substr(18, 8), std::string("\x14\0\0\0\x14\0\0\0", 8));
    EXPECT_EQ(bytes.substr(26, 4), std::string("\x08\0\0\0", 4));
    EXPECT_EQ(bytes.substr(30, 28), "mimetypeapplication/epub+zip");
    const bool hasZip64End = bytes.find(std::string("PK\x06\x06", 4)) != std::string::npos;
    EXPECT_EQ(hasZip64End, zip64 == ZipPackage::Zip64::Always);
  }
}

// An entry past 4 GiB (uncompressed): zip64 sizes in its data descriptor
// and in the central directory; it reads back whole, its CRC checked, and
// so does the entry after it.
TEST(ZipPackage, AnEntryPast4GiBReadsBack) {
  constexpr std::uint64_t kSize = (std::uint64_t{1} << 32) + 3 * 1024 * 1024 + 5;
  std::string piece;
  while (piece.size() < 1024 * 1024) piece += "<text:p text:style-name=\"Para1\">Some text</text:p>\n";
  piece.resize(1024 * 1024);
  test::TempDir dir;
  const fs::path path = dir / "big.zip";
  {
    std::ofstream out(path, std::ios::binary);
    ZipPackage zip(out, Stamp{1700000000, true});
    zip.addStored("mimetype", "application/vnd.oasis.opendocument.text");
    zip.startEntry("content.xml");
    for (std::uint64_t at = 0; at < kSize; at += piece.size())
      zip.write(std::string_view(piece).substr(
          0, static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), kSize - at))));
    zip.startEntry("after.xml");
    zip.write("after");
    zip.finish();
    ASSERT_TRUE(out.flush());
  }
  int err = 0;
  std::unique_ptr<zip_t, int (*)(zip_t *)> zip(zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err),
                                               zip_close);
  ASSERT_TRUE(zip) << "libzip error " << err;
  zip_stat_t st;
  ASSERT_EQ(zip_stat(zip.get(), "content.xml", 0, &st), 0);
  EXPECT_EQ(st.size, kSize);
  std::unique_ptr<zip_file_t, int (*)(zip_file_t *)> file(zip_fopen(zip.get(), "content.xml", 0), zip_fclose);
  ASSERT_TRUE(file);
  std::string block(piece.size(), '\0');
  std::uint64_t read = 0;
  bool same = true;
  for (zip_int64_t n; (n = zip_fread(file.get(), block.data(), block.size())) > 0;) {
    same = same && std::string_view(block).substr(0, static_cast<std::size_t>(n)) ==
                       std::string_view(piece).substr(0, static_cast<std::size_t>(n));
    read += static_cast<std::uint64_t>(n);
  }
  EXPECT_EQ(read, kSize);  // a CRC that does not match is a read error
  EXPECT_TRUE(same);
  std::unique_ptr<zip_file_t, int (*)(zip_file_t *)> after(zip_fopen(zip.get(), "after.xml", 0), zip_fclose);
  ASSERT_TRUE(after);
  char text[8] = {};
  EXPECT_EQ(zip_fread(after.get(), text, sizeof text), 5);
  EXPECT_EQ(std::string(text), "after");
}

// The DOS time and date of the entries' headers: the moment in UTC, or in
// local time, within the years zip's fields can hold.
// An entry deflated in one package ends an entry of another: the entry
// reads back as the bytes written into it followed by the other's, however
// few were written first.
TEST(ZipPackage, AnEntryEndsWithTheDeflatedBytesOfAnother) {
  const std::string tail = sampleBytes(1024 * 1024 + 3);
  std::ostringstream first;
  ZipPackage::Deflated deflated;
  {
    ZipPackage zip(first, Stamp{});
    zip.startEntry("tail");
    zip.write(tail);
    zip.finish();
    EXPECT_THROW(zip.deflated("none"), PackageError);
    deflated = zip.deflated("tail");
  }
  const std::string archive = first.str();
  EXPECT_EQ(deflated.size, tail.size());
  for (const std::size_t headSize : {std::size_t{0}, std::size_t{300 * 1000}}) {
    for (const auto zip64 : {ZipPackage::Zip64::AsNeeded, ZipPackage::Zip64::Always}) {
      SCOPED_TRACE(std::to_string(headSize) + (zip64 == ZipPackage::Zip64::Always ? " zip64" : " classic"));
      const std::string head = sampleBytes(headSize);
      test::TempDir dir;
      const fs::path path = dir / "out.zip";
      {
        std::ofstream out(path, std::ios::binary);
        ZipPackage zip(out, Stamp{}, zip64);
        zip.startEntry("joined");
        zip.write(head);
        zip.endEntryWith(deflated, [&](const std::function<void(std::string_view)> &sink) {
          const std::string_view bytes =
              std::string_view(archive).substr(deflated.offset, deflated.compressed);
          for (std::size_t at = 0; at < bytes.size(); at += 50000) sink(bytes.substr(at, 50000));
        });
        zip.startEntry("after");
        zip.write("after");
        zip.finish();
        ASSERT_TRUE(out.flush());
      }
      const test::Package package = test::readPackage(path);
      EXPECT_TRUE(package.entry("joined") == head + tail);
      EXPECT_EQ(package.entry("after"), "after");
    }
  }
}

TEST(ZipPackage, TimesAreTheGivenMoment) {
  struct Case {
    Stamp stamp;
    std::string timeAndDate;  // little-endian, as at offset 10 of a local header
  };
  const Case cases[] = {
      {{1700000000, true}, std::string("\xAA\xB1\x6E\x57", 4)},  // 2023-11-14 22:13:20
      {{0, false}, std::string("\0\0\x21\0", 4)},                // before 1980: 1980-01-01 00:00:00
      {{4400000000, true}, std::string("\x7D\xBF\x9F\xFF", 4)},  // after 2107: 2107-12-31 23:59:58
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.stamp.when);
    test::TempDir dir;
    const fs::path path = dir / "out.zip";
    {
      std::ofstream out(path, std::ios::binary);
      ZipPackage zip(out, c.stamp);
      zip.addStored("mimetype", "x");
      zip.finish();
    }
    std::ifstream in(path, std::ios::binary);
    std::string header(14, '\0');
    in.read(header.data(), 14);
    EXPECT_EQ(header.substr(10, 4), c.timeAndDate);
  }
}

}  // namespace
}  // namespace en4::converter
