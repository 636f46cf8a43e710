// Finding the site table's markers in a result page as it came, with the page's quote rule
// applied while scanning: every double quote of a page reads as an apostrophe, so an
// apostrophe of a marker matches either quote and a double quote of a marker matches
// nothing. The page is never rewritten for it. Pages are well-formed UTF-8, so a marker is
// only ever found where a character begins. No Qt here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavlo {

// A marker made ready once for many searches: which of its bytes are looked for first.
// With `any_case` ASCII letters match without regard to case. An empty marker is never
// found. The marker's text must outlive it.
struct MarkerFinder {
  MarkerFinder(std::string_view marker, bool any_case = false);
  // Where the marker first occurs in `text` at or after the 0-based offset `from`;
  // std::string_view::npos when it does not.
  std::size_t find(std::string_view text, std::size_t from) const;
  // Whether it occurs anywhere. Sought from the end, where pagers stand.
  bool occurs_in(std::string_view text) const;

  std::string_view marker;
  bool any_case;
  bool never;               // the marker cannot occur (empty, or holds a double quote)
  std::size_t a = 0, b = 0;  // the offsets of its two rarest bytes
};

inline std::size_t find_marker(std::string_view text, std::string_view marker, std::size_t from,
                               bool any_case = false) {
  return MarkerFinder(marker, any_case).find(text, from);
}

// A piece of a text: its 0-based offset and length.
struct TextSpan {
  std::uint32_t at = 0;
  std::uint32_t len = 0;
};

// Every piece after `start` and before the next `end`, in text order (case-sensitive).
// When a second `start` comes before that `end`, the piece begins after the second one;
// only that one step is made. The pieces come one at a time, so that several cuts of one
// page can go through it side by side while its bytes are at hand. The markers' texts must
// outlive the cutter.
class PieceCutter {
 public:
  PieceCutter(std::string_view text, std::string_view start, std::string_view end);
  // The next piece; false when there is none.
  bool next(TextSpan& piece);
  // Where the next piece's start marker stands (npos when there is none): how far into
  // the page the cut has come.
  std::size_t position() const { return s_; }

 private:
  std::string_view text_;
  MarkerFinder starts_, ends_;
  std::size_t s_;          // the next start marker
  std::size_t e_ = 0;      // the last end marker
  bool ended_ = false;     // an end marker was found: the next start must lie past it
};

// Every piece of a cut at once. `pieces` is cleared first.
void cut_pieces(std::string_view text, std::string_view start, std::string_view end,
                std::vector<TextSpan>& pieces);

// The text between the first `start` and the next `end`, letter case ignored; nothing
// when either is missing.
bool span_between(std::string_view text, std::string_view start, std::string_view end,
                  TextSpan& out);

// `text` as the quote rule reads it, appended to `out`: every double quote an apostrophe.
void append_read(std::string& out, std::string_view text);

}  // namespace tavlo
