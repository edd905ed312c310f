/*
 * Boils the recorded output calls of a document down to the part a test cares about, as a list or
 * as text with one call a line.
 */
#include "decode_support.h"

namespace en4::test {

Calls Body(const Bytes &doc, std::function<std::int32_t(int)> breakAnswer) {
  const Calls all = Convert(doc, std::move(breakAnswer));
  Calls out;
  bool inAnnouncement = false;
  bool started = false;
  for (const std::string &c : all) {
    if (c == "-- read") {
      started = true;
      inAnnouncement = true;
      out.push_back(c);
      continue;
    }
    if (!started) continue;
    if (inAnnouncement) {
      // This call closes the announcement and is dropped with it. The same call later in the body
      // is kept, because the flag is off until the next "-- read".
      if (c == "SoParaSpacing 2 240 0 0") inAnnouncement = false;
      continue;
    }
    out.push_back(c);
  }
  return out;
}

Calls RunCalls(const Payload &run, LineEnd end) {
  Calls calls = Body(Document().text(run, end).finish());
  // Drop the leading "-- read" and the closing "SoBreak 2 0".
  if (!calls.empty() && calls.front() == "-- read") calls.erase(calls.begin());
  if (!calls.empty() && calls.back() == "SoBreak 2 0") calls.pop_back();
  return calls;
}

std::string Lines(const Calls &calls) {
  std::string s;
  for (const std::string &c : calls) s += c + "\n";
  return s;
}

}  // namespace en4::test
