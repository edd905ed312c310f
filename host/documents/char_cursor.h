// Where a sink whose characters are bytes from a table writes them, open to
// the driver: for such a sink the driver's bound character routine stores
// each character itself, with no call into the sink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "en4/host/sink.h"

namespace en4::host::documents {

// A code's UTF-8 form packed in one word: up to three bytes in the low
// bytes, their number in the high byte. A longer form packs as 0.
inline constexpr std::size_t kPackedBytes = 3;

constexpr std::uint32_t PackedForm(std::string_view utf8) noexcept {
  if (utf8.size() > kPackedBytes) return 0;
  std::uint32_t packed = static_cast<std::uint32_t>(utf8.size()) << 24;
  for (std::size_t i = 0; i < utf8.size(); ++i)
    packed |= std::uint32_t{static_cast<unsigned char>(utf8[i])} << (8 * i);
  return packed;
}

// The write position of a sink's characters, its end, and each code's
// packed form. Every form must pack (none packs as 0). A character that
// finds no room, or lies outside the 8-bit range, is the sink's own
// character function's to take; so is every character once `end_` is
// brought back to `pos_` (after the end of the document, after a failure).
struct CharCursor {
  char *pos_ = nullptr;
  char *end_ = nullptr;  // 4 writable bytes follow it
  std::uint32_t packed_[256] = {};
};

// Stores `ch` at the cursor when it is a code with room for it: its packed
// form with one 4-byte store (the byte past a shorter form is overwritten
// by what follows), the position moved on by its length. False, and
// nothing stored, otherwise.
inline bool PutPacked(CharCursor &cursor, std::int32_t ch) noexcept {
  const auto code = static_cast<std::uint32_t>(ch);
  char *const at = cursor.pos_;
  if (code >= 256 || at >= cursor.end_) [[unlikely]]
    return false;
  const std::uint32_t packed = cursor.packed_[code];
  std::memcpy(at, &packed, sizeof packed);
  cursor.pos_ = at + (packed >> 24);
  return true;
}

// Where a sink keeps its cursor: in itself, or, while the driver reads a
// document into it, in the driver's entry for that document, which the
// driver's character routine reaches at a fixed address with no pointer
// loaded first. The sink reaches it through cursor() on every path.
class CursorHome {
 public:
  CursorHome() = default;
  CursorHome(const CursorHome &) = delete;
  CursorHome &operator=(const CursorHome &) = delete;

  CharCursor &cursor() noexcept { return *at_; }
  const CharCursor &cursor() const noexcept { return *at_; }

  // Moves the cursor, forms and all, to `place`, where it stays until
  // takeBack(). False, and nothing moved, while it is lent already (to the
  // entry of another document read into the same sink at once).
  bool lendTo(CharCursor &place) noexcept {
    if (at_ != &own_) return false;
    place = *at_;
    at_ = &place;
    return true;
  }
  // The cursor back from where it was lent, its position and end as they are
  // there.
  void takeBack() noexcept {
    own_.pos_ = at_->pos_;
    own_.end_ = at_->end_;
    at_ = &own_;
  }

 private:
  CharCursor own_;
  CharCursor *at_ = &own_;
};

// The cursor's home of `sink` when the driver may store its characters there
// (a paragraph assembler whose code page's forms all pack); null otherwise.
// The sink's character function takes what PutPacked refuses.
CursorHome *CursorHomeOf(Sink &sink) noexcept;

}  // namespace en4::host::documents
