// Marks what the host library exports: the classes and functions of its
// public headers. Everything else in the library is hidden. A class is
// marked as a whole when it has virtual functions or is thrown, so that its
// type information and virtual table are shared with the programs using it.
#pragma once

#define EN4_HOST_API __attribute__((visibility("default")))
