// Helpers for reading documents in the decoder tests.
#pragma once

#include <string>
#include <vector>

#include "en4/builder.h"
#include "test_host.h"

namespace en4::test {

using builder::Document;
using builder::LineEnd;
using Payload = builder::Run;  // gtest fixtures have a member named Run
using Calls = std::vector<std::string>;

// The output calls of a whole document, with the start-of-call announcements
// of every read call (margins through single line spacing) folded into one
// line "-- read". The section scan's calls are left out.
Calls Body(const Bytes &doc, std::function<std::int32_t(int)> breakAnswer = nullptr);

// The body calls of a document holding only `run` as one text record.
Calls RunCalls(const Payload &run, LineEnd end = LineEnd::Paragraph);

std::string Lines(const Calls &calls);

}  // namespace en4::test
