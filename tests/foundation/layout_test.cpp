// A host in C and one in C++ see the public records alike.
#include <gtest/gtest.h>

#include <cstddef>

#include "abi_layout.h"
#include "vs_en4.h"

namespace {

TEST(PublicRecords, CAndCxxAgreeOnTheLayout) {
  En4CLayout c{};
  en4_c_layout(&c);
  EXPECT_EQ(c.tabStopOut, sizeof(TabStopOut));
  EXPECT_EQ(c.tabStopPosition, offsetof(TabStopOut, position));
  EXPECT_EQ(c.fileInfo, sizeof(FileInfo));
  EXPECT_EQ(c.fileInfoName, offsetof(FileInfo, name));
  EXPECT_EQ(c.overlayId, sizeof(VwOverlayId));
  EXPECT_EQ(c.keywordTable, sizeof(VwKeywordTable));
  EXPECT_EQ(c.baseNameSpec, sizeof(BaseNameSpec));
  EXPECT_EQ(c.blockFile, sizeof(BlockFile));
  EXPECT_EQ(c.overlayIdValue, VwEn4OverlayId[0].id);
  EXPECT_EQ(c.overlayIdValue, 1074u);
}

}  // namespace
