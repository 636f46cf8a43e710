#include "search/scrapers.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Where the first byte that may start a control character stands (below 0x20, 0x7F, or
// 0xC2, the lead byte of C1); `n` when there is none. Most cells hold none.
std::size_t first_control_or_c2(const char* p, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i low = _mm_set1_epi8(0x1F), del = _mm_set1_epi8(0x7F), c2 = _mm_set1_epi8(char(0xC2));
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(v, low), v),
                                     _mm_or_si128(_mm_cmpeq_epi8(v, del), _mm_cmpeq_epi8(v, c2)));
    if (const int m = _mm_movemask_epi8(hit)) return i + unsigned(__builtin_ctz(unsigned(m)));
  }
#endif
  for (; i < n; ++i) {
    const auto b = static_cast<unsigned char>(p[i]);
    if (b < 0x20 || b == 0x7F || b == 0xC2) return i;
  }
  return n;
}

// A result row takes a few hundred bytes of a page; this is far below that.
constexpr std::size_t kBytesPerRowGuess = 64;

// One column's cut over the page, going through it piece by piece.
struct ColumnCut {
  const SiteColumn& column;
  std::vector<CellPiece>& cells;
  std::string start, end;  // the markers, the site's host put in
  PieceCutter cutter;
  std::string joined;  // a two-stage column's pieces, read by the quote rule
  std::string read;

  ColumnCut(const SearchScrape& s, const SiteColumn& col, std::vector<CellPiece>& out)
      : column(col),
        cells(out),
        start(site_marker(col.cut.start, s.host)),
        end(site_marker(col.cut.end, s.host)),
        cutter(s.page_text(), start, end) {
    cells.clear();
    // Room for as many cells as a page of this size is likely to hold, taken at once
    // (room never used costs nothing): the list is not copied again and again as it grows.
    cells.reserve(s.page.len / kBytesPerRowGuess);
  }
  ColumnCut(const ColumnCut&) = delete;
  ColumnCut& operator=(const ColumnCut&) = delete;

  // Takes the next piece; false when the column has no more.
  bool step(SearchScrape& s) {
    TextSpan sp;
    if (!cutter.next(sp)) return false;
    const std::string_view piece = s.page_text().substr(sp.at, sp.len);
    if (!column.then.start.empty()) {
      append_read(joined, piece);
    } else if (column.rule == PieceRule::as_cut) {
      cells.push_back({{sp.at + s.page.at, sp.len}, false});
    } else {
      read.clear();
      append_read(read, piece);
      cells.push_back(made_cell(s.made, ruled(column.rule, read)));
    }
    return true;
  }

  // A two-stage column's pieces, cut from its joined text once the page is through.
  void finish(SearchScrape& s) {
    if (column.then.start.empty()) return;
    std::vector<TextSpan> spans;
    cut_pieces(joined, site_marker(column.then.start, s.host), site_marker(column.then.end, s.host), spans);
    cells.reserve(spans.size());
    for (const TextSpan& sp : spans)
      cells.push_back(made_cell(s.made, ruled(column.rule, std::string_view(joined).substr(sp.at, sp.len))));
  }
};

}  // namespace

void take_search_answer(SearchScrape& s, std::string answer) {
  // A zero byte does not end the page: it is read as a space.
  for (char* z = static_cast<char*>(std::memchr(answer.data(), 0, answer.size())); z;
       z = static_cast<char*>(std::memchr(z, 0, answer.size() - std::size_t(z - answer.data()))))
    *z = ' ';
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
  // The three columns go through the page side by side, the one furthest behind taking
  // its next piece: each stretch of the page is read from memory once.
  ColumnCut names(s, site->names, s.names), sizes(s, site->sizes, s.sizes), hashes(s, site->hashes, s.hashes);
  ColumnCut* cuts[] = {&names, &sizes, &hashes};
  bool going[] = {true, true, true};
  for (;;) {
    int behind = -1;
    for (int c = 0; c < 3; ++c)
      if (going[c] && (behind < 0 || cuts[c]->cutter.position() < cuts[behind]->cutter.position())) behind = c;
    if (behind < 0) break;
    going[behind] = cuts[behind]->step(s);
  }
  for (ColumnCut* c : cuts) c->finish(s);
}

bool search_page_has_more(const SearchScrape& s) {
  const SearchSite* site = search_site_row(s.site);
  return site && MarkerFinder(site->more_marker).occurs_in(s.page_text());
}

void append_cell(std::string& out, const SearchScrape& s, const CellPiece& c) {
  const std::size_t base = out.size();
  if (c.made)
    out.append(s.made, c.span.at, c.span.len);
  else
    append_read(out, std::string_view(s.text).substr(c.span.at, c.span.len));
  // A cell is one line: each control character becomes a space (C0 with tabs and line
  // breaks, so a cell cannot add rows or columns; DEL; and C1, which terminals also read as
  // escapes).
  std::size_t i = base + first_control_or_c2(out.data() + base, out.size() - base);
  std::size_t w = i;
  for (; i < out.size(); ++i, ++w) {
    const auto b = static_cast<unsigned char>(out[i]);
    if (b < 0x20 || b == 0x7F) {
      out[w] = ' ';
    } else if (b == 0xC2 && i + 1 < out.size() && (static_cast<unsigned char>(out[i + 1]) & 0xE0) == 0x80) {
      out[w] = ' ';
      ++i;
    } else {
      out[w] = out[i];
    }
  }
  out.resize(w);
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

std::string info_hash_key(std::string_view hash) {
  std::string k(hash);
  for (char& c : k)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return k;
}

void note_hashes(const std::vector<ResultRow>& rows, SeenHashes& seen) {
  for (const ResultRow& r : rows)
    if (!r.hash.empty()) seen.keys.insert(info_hash_key(r.hash));
}

std::vector<ResultRow> rows_not_seen(std::vector<ResultRow> rows, SeenHashes& seen) {
  // The page's first row (the list's last) is met first.
  std::vector<bool> keep(rows.size(), true);
  for (std::size_t k = rows.size(); k-- > 0;)
    if (!rows[k].hash.empty()) keep[k] = seen.keys.insert(info_hash_key(rows[k].hash)).second;
  std::vector<ResultRow> out;
  for (std::size_t k = 0; k < rows.size(); ++k)
    if (keep[k]) out.push_back(std::move(rows[k]));
  return out;
}

}  // namespace tavlo
