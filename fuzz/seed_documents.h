// Documents of every record kind, made with the document builder: the fuzz
// seeds and the documents of the reliability tests.
#pragma once

#include <vector>

#include "en4/builder.h"

namespace en4::fuzz {

std::vector<en4::builder::Bytes> SeedDocuments();

}  // namespace en4::fuzz
