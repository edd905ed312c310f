/* The public records as a C compiler lays them out. The sizes and offsets a
 * host in any language relies on are checked at compile time; the C view is
 * also handed to the C++ test, which compares it with its own. */
#include "abi_layout.h"

#include <stddef.h>

#include "vs_en4.h"

/* Pins the record layouts while compiling: a changed size or offset stops the build before a test
   can run. The one function then reports the same kind of numbers at run time, so that a second
   compiler's view can be compared with them. It takes no input and relies on the caller for the
   memory it fills. */
_Static_assert(sizeof(TabStopOut) == 12, "TabStopOut is 12 bytes");
_Static_assert(offsetof(TabStopOut, character) == 2, "TabStopOut.character at 2");
_Static_assert(offsetof(TabStopOut, reserved) == 4, "TabStopOut.reserved at 4");
_Static_assert(offsetof(TabStopOut, position) == 8, "TabStopOut.position at 8");

_Static_assert(offsetof(FileInfo, flags) == 2, "FileInfo.flags at 2");
_Static_assert(offsetof(FileInfo, name) == 4, "FileInfo.name at 4");
_Static_assert(sizeof(((FileInfo *)0)->name) == 41, "FileInfo.name holds 41 bytes");

_Static_assert(sizeof(VwOverlayId) == 44, "the identity record is 44 bytes");
_Static_assert(offsetof(VwOverlayId, code) == 2, "VwOverlayId.code at 2");
_Static_assert(offsetof(VwOverlayId, name) == 3, "VwOverlayId.name at 3");
_Static_assert(sizeof(VwEn4OverlayId) == 44, "one identity record");

_Static_assert(sizeof(VwKeywordTable) == 388, "the keyword table is 388 bytes");
/* Twelve counts before offset 24 make two bytes for each count, which leaves 388 - 24 = 364 bytes
   for the keywords. */
_Static_assert(offsetof(VwKeywordTable, keywords) == 24, "the keywords follow 12 counts");

/* Written with the pointer size, so the check holds for 32-bit and 64-bit builds alike. */
_Static_assert(offsetof(BaseNameSpec, name) == sizeof(BlockFile *), "BaseNameSpec.name follows the file");
_Static_assert(sizeof(((BaseNameSpec *)0)->name) == 256, "BaseNameSpec.name holds 256 bytes");

_Static_assert(offsetof(BlockFile, Close) == 0 * sizeof(VwRtn), "Close is slot 0");
_Static_assert(offsetof(BlockFile, Read) == 1 * sizeof(VwRtn), "Read is slot 1");
_Static_assert(offsetof(BlockFile, Seek) == 3 * sizeof(VwRtn), "Seek is slot 3");
_Static_assert(offsetof(BlockFile, Tell) == 4 * sizeof(VwRtn), "Tell is slot 4");
_Static_assert(offsetof(BlockFile, Open) == 6 * sizeof(VwRtn), "Open is slot 6");
/* Slots 2 and 5 have no check of their own; the total of seven keeps a slot from being added or
   dropped. */
_Static_assert(sizeof(BlockFile) == 7 * sizeof(VwRtn), "seven operations");

void en4_c_layout(struct En4CLayout *out) {
  out->tabStopOut = sizeof(TabStopOut);
  out->tabStopPosition = offsetof(TabStopOut, position);
  out->fileInfo = sizeof(FileInfo);
  out->fileInfoName = offsetof(FileInfo, name);
  out->overlayId = sizeof(VwOverlayId);
  out->keywordTable = sizeof(VwKeywordTable);
  out->baseNameSpec = sizeof(BaseNameSpec);
  out->blockFile = sizeof(BlockFile);
  out->overlayIdValue = VwEn4OverlayId[0].id;
}
