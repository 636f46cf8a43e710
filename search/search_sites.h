// The five torrent-search sites as data: their address forms, the markers their result
// pages are cut by, and each site's quirks. The scrapers read nothing but this table.
// No Qt here: the command-line front end uses this as it is.
#pragma once

#include <string>
#include <string_view>

namespace tavlo {

inline constexpr int SEARCH_SITE_COUNT = 5;

// A cut: every piece of a page that lies after `start` and before the next `end`
// (case-sensitive; a second `start` before that `end` moves the piece's start once).
// Markers are written as the page is read: every double quote of a page counts as an
// apostrophe, so an apostrophe in a marker matches either. "{host}" in a marker stands for
// the site's own host ("host" or "host:port").
struct SiteCut {
  std::string_view start;
  std::string_view end;
};

// What is done to each piece of a column once it is cut.
enum class PieceRule {
  as_cut,
  percent_decoded,            // %XX escapes of UTF-8 bytes decoded
  em_tags_removed,            // every "<em>", then every "</em>", removed in any letter case
  spaces_removed_b_restored,  // spaces removed and a "B" appended (the end marker took the unit's)
};

// One column of the result rows. With `then`, the pieces of `cut` are joined without a
// separator and the column's pieces are cut from that text.
struct SiteColumn {
  SiteCut cut;
  SiteCut then{};
  PieceRule rule = PieceRule::as_cut;
};

// One row of the site table. K is the percent-encoded keyword, N the page number.
// First page:  first_before K first_after
// Next page:   next_before K next_between N
struct SearchSite {
  std::string_view index;  // "1" .. "5"
  std::string_view first_before;
  std::string_view first_after;
  std::string_view next_before;
  std::string_view next_between;
  // Sought case-sensitively in the page (as narrowed): the load-more button shows when found.
  std::string_view more_marker;
  // When given, the page is first narrowed to the text between the first `narrow.start`
  // and the next `narrow.end` (letter case ignored); the columns and the more marker are
  // then sought there only, and a page without both markers gives nothing.
  SiteCut narrow{};
  SiteColumn names, sizes, hashes;
};

// The row for "1" .. "5"; nullptr for anything else.
const SearchSite* search_site_row(std::string_view index);

// A site index drawn at random, each of the five equally likely, as one-digit text.
std::string draw_search_site();

// The configured host ("host" or "host:port") of a site; "" for an unknown index.
std::string search_site_host(std::string_view index);

// "http://" + host + path and query. "" for an unknown index.
std::string search_first_page_address(std::string_view index, std::string_view host,
                                      std::string_view encoded_keyword);
std::string search_next_page_address(std::string_view index, std::string_view host,
                                     std::string_view encoded_keyword, long long page);

// A marker of the table with "{host}" replaced by `host`.
std::string site_marker(std::string_view marker, std::string_view host);

}  // namespace tavlo
