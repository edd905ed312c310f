// The module en4-revenge.so: the outputs of librevenge's generators, for
// --via revenge (see modules.h).
#include "en4_version.h"
#include "modules.h"
#include "revenge_outputs.h"

EN4_MODULE_ENTRY(RevengeModule, en4::converter::kVersion, &en4::converter::makeRevengeSink)
