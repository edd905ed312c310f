// Marks what the importer library exports: the functions and types of its
// public header. Everything else in the library is hidden.
#pragma once

#if defined(__GNUC__)
#define EN4_REVENGE_API __attribute__((visibility("default")))
#else
#define EN4_REVENGE_API
#endif
