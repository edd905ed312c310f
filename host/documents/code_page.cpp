/*
 * Turns 8-bit character codes into UTF-8 and supplies the encoding helpers behind it. The CodePage
 * constructor does the conversion work once: it gets the raw UTF-8 of each code, from the built-in
 * CP437 table or from a Converter over iconv, then decodes it, replaces controls through Visible
 * and stores the text with its count of code points. Later lookups only read those tables. The
 * free functions decode with ForEachCodePoint, so malformed input turns into replacement
 * characters and is never copied through.
 */
#include "code_page.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "en4/host/documents.h"
#include "byte_set.h"

namespace en4::host::documents {

namespace {

// Shown in place of a code point that must not reach the output as it is.
char32_t Visible(char32_t cp) {
  // A tab, 0x09, is shown as U+2409. DEL has a picture too, but outside this run, so it needs a
  // line of its own.
  if (cp < 0x20) return 0x2400 + cp;  // control pictures
  if (cp == 0x7F) return 0x2421;
  if (cp >= 0x80 && cp <= 0x9F) return kReplacement;
  return cp;
}

// CP437, the documents' usual code page, is known without iconv: its codes
// below 0x80 are ASCII, and these are the code points of the others.
constexpr std::array<char16_t, 128> kCp437Upper = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Whether `name` is "CP437", in any case.
bool IsCp437(std::string_view name) {
  // Lower case, since only the letters of `name` are folded before the comparison. Folding by hand
  // keeps the result independent of the locale. Other names for the same code page do not match
  // and go through iconv.
  constexpr std::string_view kName = "cp437";
  if (name.size() != kName.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i] >= 'A' && name[i] <= 'Z' ? static_cast<char>(name[i] - 'A' + 'a') : name[i];
    if (c != kName[i]) return false;
  }
  return true;
}

// Owns one iconv descriptor for its lifetime; copying is disabled because two owners would close
// it twice.
class Converter {
 public:
  explicit Converter(const std::string &encoding) {
    if (encoding.empty()) throw std::invalid_argument("no encoding given");
    cd_ = iconv_open("UTF-8", encoding.c_str());
    // iconv_open reports failure as -1 cast to the descriptor type, not as null. Throwing from the
    // constructor means the destructor does not run, so the invalid descriptor is never passed to
    // iconv_close.
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      if (errno == EINVAL) throw std::invalid_argument("unknown encoding: \"" + encoding + "\"");
      throw std::invalid_argument("cannot convert from encoding \"" + encoding +
                                  "\": " + std::strerror(errno));
    }
  }
  ~Converter() { iconv_close(cd_); }
  Converter(const Converter &) = delete;
  Converter &operator=(const Converter &) = delete;

  // The UTF-8 form of the single byte `code`, or an empty string when the
  // code page does not define it.
  std::string convert(std::uint8_t code) {
    // Without this reset, a shift state or a partial sequence left by an earlier code could change
    // the result for this one.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
    char in[1] = {static_cast<char>(code)};
    char out[32];
    char *inPtr = in;
    char *outPtr = out;
    std::size_t inLeft = 1;
    std::size_t outLeft = sizeof out;
    // A byte that is only the start of a multibyte character fails here as well, and so counts as
    // undefined.
    if (iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0)
      return {};
    // Flush a stateful converter's pending output.
    if (iconv(cd_, nullptr, nullptr, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) return {};
    // Built from the length, not as a C string: code 0 may convert to a single zero byte, which
    // must not look like an empty, undefined result.
    return std::string(out, static_cast<std::size_t>(outPtr - out));
  }

 private:
  iconv_t cd_;
};

}  // namespace

void AppendUtf8(std::string &out, char32_t cp) {
  // Surrogates and values past U+10FFFF have no valid UTF-8 form, so the output stays valid
  // whatever the caller passes.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    // The lead byte takes the high bits and each following byte six more: for U+00E9, 0xE9 >> 6 is
    // 3, giving C3, and the low six bits 0x29 give A9.
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string ValidUtf8(std::string_view text) {
  std::string out;
  // Only a first estimate: each malformed byte grows to the three bytes of U+FFFD, so the 3 bytes
  // 'a', FF, 'b' become 5.
  out.reserve(text.size());
  ForEachCodePoint(text, [&](char32_t cp) { AppendUtf8(out, cp); });
  return out;
}

int CountCodePoints(std::string_view text) {
  // An ASCII byte is a code point of its own: only what follows the first
  // other byte needs decoding.
  constexpr ByteSet kNotAscii = ByteSet::NotAsciiOr(0);
  // The cut falls on the first byte of 0x80 or above, so it cannot split a valid sequence. For
  // "abé" the scan gives 2 and decoding the rest adds 1.
  const std::size_t ascii = kNotAscii.spanWithout(text);
  int n = static_cast<int>(ascii);
  ForEachCodePoint(text.substr(ascii), [&](char32_t) { ++n; });
  return n;
}

CodePage::CodePage(const std::string &encoding) {
  const bool cp437 = IsCp437(encoding);
  // Stays null for CP437, and the loop below uses it only on the other branch. An unknown encoding
  // throws here, before any code is converted.
  std::unique_ptr<Converter> converter = cp437 ? nullptr : std::make_unique<Converter>(encoding);
  for (int code = 0; code < 256; ++code) {
    const auto index = static_cast<std::size_t>(code);
    std::string raw;
    if (!cp437) {
      raw = converter->convert(static_cast<std::uint8_t>(code));
    } else if (code < 0x80) {
      raw.push_back(static_cast<char>(code));
    } else {
      // The table starts at code 0x80: code 0x81 reads entry 1, U+00FC, stored as C3 BC.
      AppendUtf8(raw, kCp437Upper[index - 0x80]);
    }
    std::string shown;
    int n = 0;
    if (raw.empty()) {
      AppendUtf8(shown, kReplacement);
      n = 1;
    } else {
      // One code may map to several code points, so each is made visible and counted separately.
      ForEachCodePoint(raw, [&](char32_t cp) {
        AppendUtf8(shown, Visible(cp));
        ++n;
      });
    }
    utf8_[index] = std::move(shown);
    columns_[index] = n;
  }
}

}  // namespace en4::host::documents

namespace en4::host {

std::string validUtf8(std::string_view text) { return documents::ValidUtf8(text); }

}  // namespace en4::host
