// The output checkers of the sink fuzz target accept well-formed outputs and
// name what is wrong with broken ones.
#include "well_formed.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using en4::fuzz::CheckHtml;
using en4::fuzz::CheckJsonLines;
using en4::fuzz::CheckRtf;
using en4::fuzz::CheckUtf8;

struct Case {
  std::string text;
  std::string problem;  // a part of the message; empty when well formed
};

// An empty `problem` demands an empty message back, so a checker that complains about well-formed
// text fails. Otherwise the message only has to contain the fragment, which leaves its wording and
// any position in it free to change.
template <typename Check>
void Expect(Check check, const std::vector<Case> &cases) {
  for (const auto &c : cases) {
    const std::string got = check(c.text);
    if (c.problem.empty())
      EXPECT_EQ(got, "") << c.text;
    else
      EXPECT_NE(got.find(c.problem), std::string::npos) << c.text << " gave '" << got << "'";
  }
}

// The refused sequences each break one rule: C0 AF spells '/' (0x2F) in two bytes, ED A0 80 would
// be U+D800, and F4 90 80 80 would be U+110000. "Cut off" covers both the end of the text and an
// ordinary character where a continuation byte belongs.
TEST(WellFormed, Utf8) {
  Expect(CheckUtf8, {{"plain", ""},
                     {"\xC3\xA9t\xC3\xA9 \xE2\x98\x83 \xF0\x9F\x98\x80", ""},
                     {"\x80", "lead byte"},
                     {"a\xC3", "cut off"},
                     {"\xE2\x98x", "cut off"},
                     {"\xC0\xAF", "overlong"},
                     {"\xED\xA0\x80", "surrogate"},
                     {"\xF4\x90\x80\x80", "beyond U+10FFFF"},
                     {"\xFF", "lead byte"}});
}

// The accepted page holds what a simple tag matcher would trip over: elements without an end tag,
// a '>' inside <style>, and a <p> inside a comment that must not count as open. The same '>' in
// paragraph text is refused.
TEST(WellFormed, Html) {
  Expect(CheckHtml, {{"<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>a &amp; b</title>"
                      "<style>p > span { x: 1 }</style></head><body><p class='x'>1 &lt; 2&#160;&#xA0;<br></p>"
                      "<!-- <p> --><img src=\"a\"/></body></html>",
                      ""},
                     {"<p><span></p></span>", "closes <span>"},
                     {"<p>", "not closed at the end"},
                     {"</p>", "no element open"},
                     {"<p>1 < 2</p>", "starts no tag"},
                     {"<p>a > b</p>", "outside markup"},
                     {"<p>a & b</p>", "bare '&'"},
                     {"<p>&amp</p>", "without ';'"},
                     {"<p title=\"x>y</p>", "not closed"},
                     {"<style>p{}", "<style> not closed"}});
}

// Escaped braces must not count as groups, and a line end may follow the closing brace while other
// text may not. A raw line end inside the group passes, a raw tab does not.
TEST(WellFormed, Rtf) {
  Expect(CheckRtf, {{"{\\rtf1\\ansi{\\fonttbl{\\f0 Courier;}}\\pard \\'e9\\u8364? \\{x\\}\\par\n}\n", ""},
                    {"{\\rtf1 {x}", "not closed"},
                    {"{\\rtf1 x}}", "after the document's group"},
                    {"{\\rtf1 x} y", "after the document's group"},
                    {"{\\rtf1 a\tb}", "raw control byte"},
                    {"{\\rtf1 \xC3\xA9}", "beyond ASCII"},
                    {"hello", "does not start"}});
}

TEST(WellFormed, JsonLines) {
  // The lambda fixes the call to one argument. CheckJsonLines is also called with a format name
  // below, so its bare name would not do as a checker here.
  Expect([](std::string_view text) { return CheckJsonLines(text); },
         {{"{\"type\":\"format\",\"format\":\"en4-events\",\"version\":\"1\"}\n{\"type\":\"SoChar\",\"ch\":"
           "65}\n",
           ""},
          {"{\"type\":\"SoChar\",\"ch\":65}\n", "not the format line"},
          {"{\"type\":\"format\",\"format\":\"en4-events\"}\n{\"ch\":65}\n", "no string \"type\""},
          {"{\"type\":\"format\",\"format\":\"en4-events\"}\n[1]\n", "not an object"},
          {"{\"type\":\"format\",\"format\":\"en4-events\"}\n{\"type\":\"a\"\n", "not JSON"},
          {"{\"type\":\"format\",\"format\":\"en4-events\"}", "not ended"},
          {"", "no lines"}});
  // The paragraph JSON names its own format on its first line.
  const auto paragraphs = [](std::string_view text) { return CheckJsonLines(text, "en4-paragraphs"); };
  // The events format line, accepted above, must be refused once another format is asked for.
  Expect(paragraphs, {{"{\"type\":\"format\",\"format\":\"en4-paragraphs\"}\n{\"type\":\"paragraph\"}\n", ""},
                      {"{\"type\":\"format\",\"format\":\"en4-events\"}\n", "not the format line"}});
}

}  // namespace
