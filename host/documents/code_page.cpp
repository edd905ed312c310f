#include "code_page.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "en4/host/documents.h"
#include "text_out.h"

namespace en4::host::documents {

namespace {

// Shown in place of a code point that must not reach the output as it is.
char32_t Visible(char32_t cp) {
  if (cp < 0x20) return 0x2400 + cp;  // control pictures
  if (cp == 0x7F) return 0x2421;
  if (cp >= 0x80 && cp <= 0x9F) return kReplacement;
  return cp;
}

class Converter {
 public:
  explicit Converter(const std::string &encoding) {
    if (encoding.empty()) throw std::invalid_argument("no encoding given");
    cd_ = iconv_open("UTF-8", encoding.c_str());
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
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
    char in[1] = {static_cast<char>(code)};
    char out[32];
    char *inPtr = in;
    char *outPtr = out;
    std::size_t inLeft = 1;
    std::size_t outLeft = sizeof out;
    if (iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0)
      return {};
    // Flush a stateful converter's pending output.
    if (iconv(cd_, nullptr, nullptr, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) return {};
    return std::string(out, static_cast<std::size_t>(outPtr - out));
  }

 private:
  iconv_t cd_;
};

}  // namespace

void AppendUtf8(std::string &out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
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
  out.reserve(text.size());
  ForEachCodePoint(text, [&](char32_t cp) { AppendUtf8(out, cp); });
  return out;
}

int CountCodePoints(std::string_view text) {
  // An ASCII byte is a code point of its own: only what follows the first
  // other byte needs decoding.
  constexpr ByteSet kNotAscii = ByteSet::NotAsciiOr(0);
  const std::size_t ascii = kNotAscii.spanWithout(text);
  int n = static_cast<int>(ascii);
  ForEachCodePoint(text.substr(ascii), [&](char32_t) { ++n; });
  return n;
}

CodePage::CodePage(const std::string &encoding) {
  Converter converter(encoding);
  for (int code = 0; code < 256; ++code) {
    const auto index = static_cast<std::size_t>(code);
    const std::string raw = converter.convert(static_cast<std::uint8_t>(code));
    std::string shown;
    int n = 0;
    if (raw.empty()) {
      AppendUtf8(shown, kReplacement);
      n = 1;
    } else {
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
