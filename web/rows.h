// The rules every data list of the window follows, kept where the window-free cores and
// the command-line front end reach them: the hidden ID column and the magnet link of a row.
#pragma once

#include <string>
#include <string_view>

namespace tavlo {

// A row's hidden ID column holds its number + ROW_ID_OFFSET as decimal text; rows go in
// at the top, so the list shows the last inserted row first.
inline constexpr int ROW_ID_OFFSET = 10000;

// The ID text of the row numbered `n` (1-based).
inline std::string row_id_text(long long n) { return std::to_string(ROW_ID_OFFSET + n); }

// "magnet:?xt=urn:btih:" followed by the hash unchanged.
inline std::string magnet_of_hash(std::string_view hash) {
  std::string link = "magnet:?xt=urn:btih:";
  link.append(hash);
  return link;
}

}  // namespace tavlo
