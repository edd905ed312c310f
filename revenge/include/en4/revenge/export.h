// Marks what the importer library exports: the functions and types of its
// public header. Everything else in the library is hidden.
#pragma once

#define EN4_REVENGE_API __attribute__((visibility("default")))
