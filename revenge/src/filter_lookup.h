// The filter library the importer reads documents with.
#pragma once

#include "en4/host/filter.h"

namespace en4::revenge {

// The filter, loaded on the first call and kept for the process: EN4_FILTER
// when it is set (and not empty), else libvs_en4.so.1 where the dynamic
// loader finds installed libraries, else libvs_en4.so.1 beside this
// library. Throws host::LoadError naming every place tried; a later call
// tries again.
const host::Filter &importerFilter();

}  // namespace en4::revenge
