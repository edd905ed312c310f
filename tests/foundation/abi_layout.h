/* Sizes and offsets of the public records as the C compiler sees them. */
#ifndef EN4_ABI_LAYOUT_H
#define EN4_ABI_LAYOUT_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

struct En4CLayout {
  size_t tabStopOut, tabStopPosition;
  size_t fileInfo, fileInfoName;
  size_t overlayId, keywordTable, baseNameSpec, blockFile;
  unsigned overlayIdValue; /* read through the C declaration of the exported record */
};

void en4_c_layout(struct En4CLayout *out);

#ifdef __cplusplus
}
#endif

#endif
