// The percent-command keyword table.
#include "decode/vsd_en4_keywords.h"

extern "C" VW_API const VwKeywordTable VwStreamStaticName = en4::kKeywordTable;
