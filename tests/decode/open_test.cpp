/*
 * Opens a document built with the number 128 and checks the file info it fills in and that the
 * stream is left at offset 128.
 */
#include <gtest/gtest.h>

#include "en4/builder.h"
#include "test_host.h"

namespace en4::test {
namespace {

using builder::Document;

TEST(StreamOpen, AcceptsAHeaderAndFillsFileInfo) {
  Session s(Document(128).finish());
  ASSERT_EQ(s.open(), 0);
  EXPECT_EQ(s.info.type, 120);
  EXPECT_EQ(s.info.flags, 1);
  EXPECT_STREQ(s.info.name, "Enable Word Processor 4.x");
  EXPECT_EQ(VwCharTell(s.stream), 128u);
}

}  // namespace
}  // namespace en4::test
