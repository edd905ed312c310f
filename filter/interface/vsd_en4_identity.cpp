// Constant identity data: the identity record and the build texts.
#include "interface/vsd_en4.h"

extern "C" VW_API const VwOverlayId VwEn4OverlayId[1] = {
    {1074, 120, "Enable Word Processor 4.x"},
};
