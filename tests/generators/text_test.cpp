#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <stdexcept>

#include "calls.h"

namespace en4::test {
namespace {

using host::DocumentOptions;

struct TextCase {
  const char *name;
  std::function<void(Calls &)> script;
  std::string expected;
};

class TextOutput : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextOutput, Renders) {
  UseUtc();
  DocumentOptions options;
  options.now = kNow;
  EXPECT_EQ(Render(host::makeTextSink, GetParam().script, options), GetParam().expected);
}

const TextCase kTextCases[] = {
    {"OneLinePerParagraph", [](Calls &c) { c.text("Hello").para().text("World").para().end(); },
     "Hello\nWorld\n"},
    {"EmptyParagraphIsABlankLine", [](Calls &c) { c.text("A").para().para().text("B").para().end(); },
     "A\n\nB\n"},
    {"SoftLineEndsJoinWithTheirSpace", [](Calls &c) { c.text("one").ch(0x20).text("two").para(); },
     "one two\n"},
    {"Tabs",
     [](Calls &c) {
       c.ruler(0, 65, 1, {{1, 10}}).text("a").tab().text("b").para();
     },
     "a\tb\n"},
    {"DateAndTimeFields", [](Calls &c) { c.special(9).text(" ").special(10).para(); }, "2026-12-22 16:51\n"},
    {"Bullet", [](Calls &c) { c.special(6).text(" item").para(); }, "\u2022 item\n"},
    {"Special7IsTheLineCharacter", [](Calls &c) { c.special(7).special(7).para(); }, "\u2500\u2500\n"},
    {"PageBreakIsAFormFeed", [](Calls &c) { c.text("a").special(4).text("b").para(); }, "a\fb\n"},
    {"UnknownSpecialsAreDropped", [](Calls &c) { c.text("a").special(2).special(99).text("b").para(); },
     "ab\n"},
    {"FormatAndAttributesShowNoText",
     [](Calls &c) {
       c.ruler(5, 60, 3).spacing(480).attr(2, true).font(3, 14).text("x").attr(2, false).para();
     },
     "x\n"},
    {"LastLineWithoutParagraphEndGetsItsNewline", [](Calls &c) { c.text("a").para().text("tail").end(); },
     "a\ntail\n"},
    {"DocumentCutShort", [](Calls &c) { c.text("cut"); }, "cut\n"},
    {"NothingAtAll", [](Calls &) {}, ""},
    {"CallsAfterFinishAreIgnored",
     [](Calls &c) {
       c.text("a").para();
       c.finish();
       c.text("late").para();
     },
     "a\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, TextOutput, ::testing::ValuesIn(kTextCases),
                         [](const auto &param) { return std::string(param.param.name); });

// The text is gathered in blocks: an output of several blocks, with
// characters of one, two and three bytes falling across their ends, keeps
// every byte, and a sink that goes before finish() hands on what it holds.
TEST(TextBlocks, LongOutputsKeepEveryByte) {
  const int codes[] = {0x41, 0x82, 0xC4, 0x20};  // A é ─ space
  const char *utf8[] = {"A", "\u00e9", "\u2500", " "};
  std::string expected;
  const std::string text = Render(host::makeTextSink, [&](Calls &c) {
    for (int line = 0; line < 5000; ++line) {
      for (int i = 0; i < 97 + line % 13; ++i) {
        c.ch(codes[(line + i) % 4]);
        expected += utf8[(line + i) % 4];
      }
      if (line % 7 == 0) {
        c.tab();
        expected += '\t';
      }
      c.para();
      expected += '\n';
    }
    c.text("tail");
    expected += "tail\n";
  });
  ASSERT_GT(expected.size(), 2u * 256 * 1024);
  EXPECT_EQ(text, expected);

  std::ostringstream out;
  {
    auto sink = host::makeTextSink(out, DocumentOptions{});
    Calls calls(*sink);
    calls.text("kept").para().text("also");
  }
  EXPECT_EQ(out.str(), "kept\nalso");
}

// HTML and RTF are gathered in blocks too: an output of several blocks
// keeps every paragraph in order, and a sink that goes before finish() hands
// on the paragraphs it completed but not the one still open.
TEST(PageBlocks, EveryParagraphInOrderAndNoneHalfWritten) {
  struct Case {
    const char *name;
    Factory make;
    std::string paragraphEnd;
    std::string documentEnd;
  };
  const Case cases[] = {{"HTML", host::makeHtmlSink, "</p>\n", "</html>\n"},
                        {"RTF", host::makeRtfSink, "\\par\n", "}\n"}};
  for (const Case &tc : cases) {
    SCOPED_TRACE(tc.name);
    constexpr int kParagraphs = 6000;
    auto line = [](int n) {
      return "line " + std::to_string(n) + ": " + std::string(90, static_cast<char>('a' + n % 26));
    };
    const std::string page = Render(tc.make, [&](Calls &c) {
      for (int n = 0; n < kParagraphs; ++n) c.text(line(n)).para();
    });
    ASSERT_GT(page.size(), 2u * 256 * 1024);
    std::size_t at = 0;
    for (int n = 0; n < kParagraphs; ++n) {
      at = page.find(line(n) + tc.paragraphEnd, at);
      ASSERT_NE(at, std::string::npos) << line(n);
    }
    EXPECT_TRUE(page.ends_with(tc.documentEnd));

    std::ostringstream out;
    {
      auto sink = tc.make(out, DocumentOptions{});
      Calls calls(*sink);
      calls.text("kept").para().text("open");
    }
    const std::string cut = out.str();
    EXPECT_NE(cut.find("kept" + tc.paragraphEnd), std::string::npos) << cut;
    EXPECT_TRUE(cut.ends_with(tc.paragraphEnd)) << cut;
    EXPECT_EQ(cut.find("open"), std::string::npos) << cut;
  }
}

TEST(TextFields, PlaceholdersInsteadOfTheClock) {
  DocumentOptions options;
  options.fields = DocumentOptions::Fields::Placeholder;
  EXPECT_EQ(Render(
                host::makeTextSink, [](Calls &c) { c.special(9).text(" ").special(10).para(); }, options),
            "[date] [time]\n");
}

TEST(TextFields, NowZeroTakesTheTimeOfTheConversion) {
  UseUtc();
  const std::time_t before = std::time(nullptr);
  const std::string text = Render(host::makeTextSink, [](Calls &c) { c.special(9).para(); });
  const std::time_t after = std::time(nullptr);
  auto day = [](std::time_t t) {
    char buf[16];
    std::tm tm{};
    gmtime_r(&t, &tm);
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
    return std::string(buf) + "\n";
  };
  EXPECT_TRUE(text == day(before) || text == day(after)) << text;
}

struct CodePageCase {
  const char *encoding;
  int code;
  const char *expected;
};

class CodePages : public ::testing::TestWithParam<CodePageCase> {};

TEST_P(CodePages, CharacterAsUtf8) {
  DocumentOptions options;
  options.encoding = GetParam().encoding;
  const int code = GetParam().code;
  EXPECT_EQ(Render(
                host::makeTextSink, [&](Calls &c) { c.ch(code).para(); }, options),
            std::string(GetParam().expected) + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Table, CodePages,
    ::testing::Values(CodePageCase{"CP437", 0x82, "\u00e9"},                                    // é
                      CodePageCase{"CP437", 0xC4, "\u2500"},                                    // ─
                      CodePageCase{"CP437", 0xE1, "\u00df"},                                    // ß
                      CodePageCase{"CP437", 0x41, "A"}, CodePageCase{"CP850", 0xD5, "\u0131"},  // ı
                      CodePageCase{"CP1252", 0x80, "\u20ac"},                                   // €
                      CodePageCase{"CP1252", 0x81, "\ufffd"},                                   // not defined
                      CodePageCase{"ISO-8859-1", 0x85, "\ufffd"},  // a C1 control
                      // Control codes never reach the output raw.
                      CodePageCase{"CP437", 0x01, "\u2401"}, CodePageCase{"CP437", 0x0A, "\u240a"},
                      CodePageCase{"CP437", 0x0D, "\u240d"}, CodePageCase{"CP437", 0x1B, "\u241b"},
                      CodePageCase{"CP437", 0x00, "\u2400"}, CodePageCase{"CP437", 0x7F, "\u2421"},
                      // A code page with forms of several code points: one of
                      // four (12 bytes), and one of three bytes beside it.
                      CodePageCase{"TSCII", 0x82, "\u0bb8\u0bcd\u0bb0\u0bc0"},
                      CodePageCase{"TSCII", 0xAB, "\u0b85"},
                      // Outside the 8-bit range.
                      CodePageCase{"CP437", 256, "\ufffd"}, CodePageCase{"CP437", -1, "\ufffd"}),
    [](const auto &param) {
      std::string name = param.param.encoding;
      name += "_" + std::to_string(param.param.code);
      for (char &c : name) {
        if (c == '-') c = '_';
      }
      return name;
    });

// CP437 is known without iconv; what iconv makes of it under its other name
// is the same, code for code.
TEST(CodePages, Cp437IsIconvsIbm437) {
  for (int code = 0; code < 256; ++code) {
    std::string shown[2];
    for (int i = 0; i < 2; ++i) {
      DocumentOptions options;
      options.encoding = i == 0 ? "cp437" : "IBM437";
      shown[i] = Render(
          host::makeTextSink, [&](Calls &c) { c.ch(code).para(); }, options);
    }
    EXPECT_EQ(shown[0], shown[1]) << "code " << code;
  }
}

TEST(CodePages, EveryCodeOfCp437IsOneVisibleCharacter) {
  const std::string text = Render(host::makeTextSink, [](Calls &c) {
    for (int code = 0; code < 256; ++code) c.ch(code);
    c.para();
  });
  // One newline, the paragraph's own, and no other byte below 0x20.
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    EXPECT_GE(static_cast<unsigned char>(text[i]), 0x20) << "at byte " << i;
  }
  EXPECT_EQ(text.find("\ufffd"), std::string::npos);
}

// Sinks of different code pages made one after another on one thread, and
// alive at once, each keep their own: a sink made for another code page
// changes nothing for one that is already writing, and an unknown code page
// in between leaves the next sink's right.
TEST(CodePages, SinksOfDifferentCodePagesOnOneThreadKeepTheirOwn) {
  auto options = [](const char *encoding) {
    DocumentOptions o;
    o.encoding = encoding;
    return o;
  };
  std::ostringstream first, second;
  const auto cp437 = host::makeTextSink(first, options("CP437"));
  Calls(*cp437).ch(0xD5);
  const auto cp850 = host::makeTextSink(second, options("CP850"));
  Calls(*cp850).ch(0xD5).special(SO_SPECIAL_BYTE_C4).para();
  Calls(*cp437).special(SO_SPECIAL_BYTE_C4).para().finish();
  cp850->finish();
  EXPECT_EQ(first.str(), "\u2552\u2500\n");   // ╒─
  EXPECT_EQ(second.str(), "\u0131\u2500\n");  // ı─
  std::ostringstream discard;
  EXPECT_THROW(host::makeTextSink(discard, options("NO-SUCH-CODEPAGE-42")), std::invalid_argument);
  EXPECT_EQ(Render(
                host::makeTextSink, [](Calls &c) { c.ch(0xD5).para(); }, options("CP437")),
            "\u2552\n");
}

TEST(CodePages, UnknownEncodingIsAnErrorNamingIt) {
  for (const Factory make : {host::makeTextSink, host::makeHtmlSink, host::makeRtfSink}) {
    std::ostringstream out;
    DocumentOptions options;
    options.encoding = "NO-SUCH-CODEPAGE-42";
    try {
      make(out, options);
      ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument &e) {
      EXPECT_NE(std::string(e.what()).find("NO-SUCH-CODEPAGE-42"), std::string::npos) << e.what();
    }
    EXPECT_EQ(out.str(), "");  // nothing half written
  }
  DocumentOptions empty;
  empty.encoding = "";
  std::ostringstream out;
  EXPECT_THROW(host::makeTextSink(out, empty), std::invalid_argument);
}

}  // namespace
}  // namespace en4::test
