// en4 view: a document on the terminal, page by page, read as it is shown.
#pragma once

#include <string>

#include "en4/host/documents.h"
#include "en4/host/filter.h"

namespace en4::converter {

struct ViewRequest {
  std::string file;  // a path, or "-" for standard input
  host::DocumentOptions document;
};

// Shows the document until the user quits; exit status 0, or 1 (with a
// one-line message naming the file) when it is not a document or cannot be
// read at all. Not on a terminal, or with TERM=dumb, prints the lines.
int view(const ViewRequest &request, const host::Filter &filter);

}  // namespace en4::converter
