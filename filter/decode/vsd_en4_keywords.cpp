// The percent-command keyword table.
#include "vs_en4.h"

extern "C" VW_API const VwKeywordTable VwStreamStaticName = {
    {0, 0, 3, 6, 5, 0, 6, 2, 1, 0, 1, 1},
    {
        "alt", "bin", "uni",                                                 //
        "date", "fnum", "link", "lnum", "time", "vtab",                      //
        "lines", "pages", "pagee", "pause", "reset",                         //
        "control", "density", "include", "linkend", "numdate", "vcenter",   //
        "gr color", "portrait",                                              //
        "landscape",                                                         //
        "gr portrait",                                                       //
        "gr landscape",                                                      //
        "",                                                                  //
    },
};
