// A shared library that is not a filter: it exports no entry table.
extern "C" __attribute__((visibility("default"))) int NotAFilter() { return 0; }
