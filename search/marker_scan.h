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

// Where `marker` first occurs in `text` at or after the 0-based offset `from`;
// std::string_view::npos when it does not. With `any_case` ASCII letters match without
// regard to case. An empty marker is never found.
std::size_t find_marker(std::string_view text, std::string_view marker, std::size_t from,
                        bool any_case = false);

// A piece of a text: its 0-based offset and length.
struct TextSpan {
  std::uint32_t at = 0;
  std::uint32_t len = 0;
};

// Every piece after `start` and before the next `end`, in text order (case-sensitive).
// When a second `start` comes before that `end`, the piece begins after the second one;
// only that one step is made. `pieces` is cleared first.
void cut_pieces(std::string_view text, std::string_view start, std::string_view end,
                std::vector<TextSpan>& pieces);

// The text between the first `start` and the next `end`, letter case ignored; nothing
// when either is missing.
bool span_between(std::string_view text, std::string_view start, std::string_view end,
                  TextSpan& out);

// `text` as the quote rule reads it, appended to `out`: every double quote an apostrophe.
void append_read(std::string& out, std::string_view text);

}  // namespace tavlo
