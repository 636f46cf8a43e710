#include "search/scrapers.h"

#include <cstring>

#include "search/search_sites.h"
#include "web/bounds.h"
#include "web/percent.h"
#include "web/utf8.h"

namespace tavlo {

static_assert(MAX_ANSWER_BYTES < (1LL << 32), "cells hold 32-bit offsets into the page");

namespace {

constexpr std::size_t npos = std::string_view::npos;

// `text` with every occurrence of `marker` removed, letter case ignored, in one pass.
std::string removed_any_case(std::string_view text, std::string_view marker) {
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  for (std::size_t at; (at = find_marker(text, marker, from, true)) != npos; from = at + marker.size())
    out.append(text.substr(from, at - from));
  out.append(text.substr(from));
  return out;
}

// The spaces of the program: the ASCII space and the ideographic space U+3000.
std::string without_spaces(std::string_view text) {
  static constexpr std::string_view kIdeographic = "\xE3\x80\x80";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == ' ') {
      ++i;
    } else if (text.substr(i, 3) == kIdeographic) {
      i += 3;
    } else {
      out.push_back(text[i++]);
    }
  }
  return out;
}

// A piece as its column's rule makes it; `read` is the piece as the quote rule reads it.
std::string ruled(PieceRule rule, std::string_view read) {
  switch (rule) {
    case PieceRule::percent_decoded:
      return percent_decode(read, true);
    case PieceRule::em_tags_removed:
      return removed_any_case(removed_any_case(read, "<em>"), "</em>");
    case PieceRule::spaces_removed_b_restored:
      return without_spaces(read) + "B";
    case PieceRule::as_cut:
      break;
  }
  return std::string(read);
}

CellPiece made_cell(std::string& made, std::string_view text) {
  CellPiece c{{std::uint32_t(made.size()), std::uint32_t(text.size())}, true};
  made.append(text);
  return c;
}

void scrape_column(SearchScrape& s, const SiteColumn& col, std::vector<CellPiece>& cells) {
  cells.clear();
  const std::string_view page = s.page_text();
  std::vector<TextSpan> spans;
  cut_pieces(page, site_marker(col.cut.start, s.host), site_marker(col.cut.end, s.host), spans);

  if (!col.then.start.empty()) {
    // The pieces joined, as the quote rule reads them; the column is cut from that text.
    std::string joined;
    for (const TextSpan& sp : spans) append_read(joined, page.substr(sp.at, sp.len));
    cut_pieces(joined, site_marker(col.then.start, s.host), site_marker(col.then.end, s.host), spans);
    cells.reserve(spans.size());
    for (const TextSpan& sp : spans)
      cells.push_back(made_cell(s.made, ruled(col.rule, std::string_view(joined).substr(sp.at, sp.len))));
    return;
  }

  cells.reserve(spans.size());
  if (col.rule == PieceRule::as_cut) {
    for (const TextSpan& sp : spans) cells.push_back({{sp.at + s.page.at, sp.len}, false});
    return;
  }
  std::string read;
  for (const TextSpan& sp : spans) {
    read.clear();
    append_read(read, page.substr(sp.at, sp.len));
    cells.push_back(made_cell(s.made, ruled(col.rule, read)));
  }
}

}  // namespace

void take_search_answer(SearchScrape& s, std::string answer) {
  const void* zero = std::memchr(answer.data(), 0, answer.size());
  if (zero) answer.resize(std::size_t(static_cast<const char*>(zero) - answer.data()));
  utf8_make_clean(answer);
  s.text = std::move(answer);
  s.page = {0, std::uint32_t(s.text.size())};
  s.made.clear();
  s.names.clear();
  s.sizes.clear();
  s.hashes.clear();
}

void scrape_all(SearchScrape& s) {
  s.made.clear();
  const SearchSite* site = search_site_row(s.site);
  if (!site) {
    s.names.clear();
    s.sizes.clear();
    s.hashes.clear();
    return;
  }
  if (!site->narrow.start.empty()) {
    TextSpan inner;
    if (span_between(s.page_text(), site->narrow.start, site->narrow.end, inner))
      s.page = {s.page.at + inner.at, inner.len};
    else
      s.page = {s.page.at, 0};
  }
  scrape_column(s, site->names, s.names);
  scrape_column(s, site->sizes, s.sizes);
  scrape_column(s, site->hashes, s.hashes);
}

bool search_page_has_more(const SearchScrape& s) {
  const SearchSite* site = search_site_row(s.site);
  return site && find_marker(s.page_text(), site->more_marker, 0) != npos;
}

void append_cell(std::string& out, const SearchScrape& s, const CellPiece& c) {
  if (c.made)
    out.append(s.made, c.span.at, c.span.len);
  else
    append_read(out, std::string_view(s.text).substr(c.span.at, c.span.len));
}

std::string cell_text(const SearchScrape& s, const CellPiece& c) {
  std::string out;
  append_cell(out, s, c);
  return out;
}

std::vector<ResultRow> result_rows(const SearchScrape& s) {
  std::vector<ResultRow> rows;
  rows.reserve(s.names.size());
  visit_result_rows(s, [&](std::size_t i, const CellPiece& name, const CellPiece& size, const CellPiece& hash) {
    rows.push_back({row_id_text(static_cast<long long>(i) + 1), cell_text(s, name), cell_text(s, size),
                    cell_text(s, hash)});
  });
  return rows;
}

}  // namespace tavlo
