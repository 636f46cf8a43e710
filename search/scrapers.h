// Cutting names, sizes and info-hashes out of a search result page by the markers and
// rules of the site table (search_sites.h). The answer is decoded once; the quote rule is
// applied while the markers are sought; the rows are pieces of the page until they are
// given out. No parser, no Qt.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "search/marker_scan.h"
#include "web/rows.h"

namespace tavlo {

// A cell of a row as it is held until it is given out: a piece of the page (read with the
// quote rule when given out), or a piece of the texts the column rules made.
struct CellPiece {
  TextSpan span;
  bool made = false;
};

// The working record of one fetched page. Each worker has its own, so nothing here is
// shared between threads. Cells refer to `text` and `made` by offset, so the record may be
// copied and moved.
struct SearchScrape {
  std::string site;  // "1" .. "5"
  std::string host;  // the site's host, for markers that name it
  std::string text;  // the answer, well-formed UTF-8, zero bytes read as spaces
  TextSpan page;     // the part of `text` the markers are sought in (site 3 narrows it)
  std::string made;  // texts the column rules made
  std::vector<CellPiece> names, sizes, hashes;

  std::string_view page_text() const { return std::string_view(text).substr(page.at, page.len); }
};

// Takes the answer's bytes as the page: read as UTF-8, every ill-formed piece U+FFFD; a
// zero byte does not end the page, it becomes a space. A well-formed answer is kept
// without a copy.
void take_search_answer(SearchScrape& s, std::string answer);

// Narrows the page as the site's row says, then cuts the names, sizes and hashes.
void scrape_all(SearchScrape& s);

// Whether the page (as narrowed) shows its site's more marker.
bool search_page_has_more(const SearchScrape& s);

// A cell as the row gives it out: UTF-8, a page's double quotes read as apostrophes, each
// control character (C0, DEL, C1) a space: a cell is one line of text.
std::string cell_text(const SearchScrape& s, const CellPiece& c);
// The same, appended to `out`.
void append_cell(std::string& out, const SearchScrape& s, const CellPiece& c);

// One row of the result list. Texts are UTF-8.
struct ResultRow {
  std::string id;  // ROW_ID_OFFSET + position in page order, from 10001
  std::string name;
  std::string size;
  std::string hash;
};

// The rows a page gives, in list order: every row goes in at the top, so the first
// name of the page is the last row. One row per name; a size or hash that the page
// does not have leaves its cell empty. Cells as `cell_text` gives them.
std::vector<ResultRow> result_rows(const SearchScrape& s);

// An info-hash as compared with others: ASCII letters in lower case (hashes are compared
// without regard to case).
std::string info_hash_key(std::string_view hash);

// The info-hashes already in a result list, compared without regard to case.
struct SeenHashes {
  std::unordered_set<std::string> keys;  // lower-case
};
// Of `rows` (in list order, as result_rows gives them), those a later page adds to a list
// holding `seen`: a row whose info-hash is there already, or came earlier in the page, is
// left out; every kept hash joins `seen`. A row without a hash is always kept (nothing
// says which film it is). The rows keep their IDs.
std::vector<ResultRow> rows_not_seen(std::vector<ResultRow> rows, SeenHashes& seen);
// Every hash of `rows` joins `seen`; the rows themselves are all shown (a first page).
void note_hashes(const std::vector<ResultRow>& rows, SeenHashes& seen);

// The same rows, each handed to `each` with its page position (0 = the page's first name,
// the list's last row) and its cells, without making a ResultRow: for output that writes
// them out at once.
template <typename Each>
void visit_result_rows(const SearchScrape& s, Each&& each) {
  static const CellPiece none{};
  const std::size_t n = s.names.size();
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t i = n - 1 - k;
    each(i, s.names[i], i < s.sizes.size() ? s.sizes[i] : none, i < s.hashes.size() ? s.hashes[i] : none);
  }
}

}  // namespace tavlo
