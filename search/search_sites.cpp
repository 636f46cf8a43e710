#include "search/search_sites.h"

#include <array>
#include <chrono>
#include <random>

#include "platform/hosts.h"

namespace tavlo {

namespace {

// Names, sizes, hashes: each a cut of the page, some with a second cut or a rule.
constexpr std::array<SearchSite, SEARCH_SITE_COUNT> kSites = {{
    {"1", "/search/", "/", "/search/", "/", "current", {},
     {{"<td class='name'>", "</td>"}},
     {{"<td class='size'>", "</td>"}},
     {{"/information/", "'"}}},
    {"2", "/search/", "", "/search/", "/currentPage/", "Next", {},
     {{"btn' title='", "' target='_blank'>Detail"}},
     {{"<td class='files-size'>", "</td>"}},
     // Hash links are absolute addresses of the site's own hash pages.
     {{"<td><a href='http://{host}/magnet/detail/hash/", "' title="}}},
    // Only the result table: the recommendation block below it carries links of the same
    // form.
    {"3", "/?keyword=", "", "/?keyword=", "&page=", "<span>1</span>", {"<thead>", "id='recommend"},
     {{"&dn=", "'"}, {}, PieceRule::percent_decoded},
     {{"</em></span>", "magnet:?"}, {"<td>", "B</td>"}, PieceRule::spaces_removed_b_restored},
     {{"magnet:?xt=urn:btih:", "&dn="}}},
    {"4", "/s/?q=", "&f=_all&m=yes", "/s/index.php?q=", "&m=&f=_all&s=&p=", "disabled", {},
     {{"><h4>", "</h4>"}, {}, PieceRule::em_tags_removed},
     {{"帐号]</strong></a>", "</str"}, {"<strong>[", "]"}},
     {{"hash:</strong>", "</p>"}}},
    {"5", "/search/", "", "/search/", "/", "下一页", {},
     {{"alt='下载 ", "'"}},
     {{"大小: ", "&"}},
     {{"btih:", "&d"}}},
}};

// Gives the 1-based site number, or 0 for anything else: "3" gives 3, while "03", "0", "6" and ""
// all give 0.
int site_number(std::string_view index) {
  if (index.size() != 1 || index[0] < '1' || index[0] > '0' + SEARCH_SITE_COUNT) return 0;
  return index[0] - '0';
}

}  // namespace

const SearchSite* search_site_row(std::string_view index) {
  const int n = site_number(index);
  // The table is 0-based and site numbers start at 1, hence n - 1.
  return n == 0 ? nullptr : &kSites[n - 1];
}

std::string draw_search_site() {
  // Reseeded from the clock on every draw, like the tick-count reseed it stands for.
  const auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
  // Folds the upper half of the count into the lower, so that the high bits still affect the seed
  // if it is narrowed to 32 bits.
  std::mt19937 gen(static_cast<std::mt19937::result_type>(tick ^ (tick >> 32)));
  std::uniform_int_distribution<int> pick(1, SEARCH_SITE_COUNT);
  // A digit from '1' to '5', the same form that search_site_row accepts.
  return std::string(1, static_cast<char>('0' + pick(gen)));
}

std::string search_site_host(std::string_view index) {
  const int n = site_number(index);
  // For an unknown index, hosts() is never read.
  return n == 0 ? std::string() : hosts().site[n - 1];
}

std::string search_first_page_address(std::string_view index, std::string_view host,
                                      std::string_view encoded_keyword) {
  const SearchSite* s = search_site_row(index);
  if (!s) return {};
  std::string url = "http://";
  url.append(host).append(s->first_before).append(encoded_keyword).append(s->first_after);
  return url;
}

std::string search_next_page_address(std::string_view index, std::string_view host,
                                     std::string_view encoded_keyword, long long page) {
  const SearchSite* s = search_site_row(index);
  if (!s) return {};
  std::string url = "http://";
  url.append(host).append(s->next_before).append(encoded_keyword).append(s->next_between);
  url += std::to_string(page);
  return url;
}

std::string site_marker(std::string_view marker, std::string_view host) {
  static constexpr std::string_view kHost = "{host}";
  std::string out;
  std::size_t from = 0;
  // Each search resumes after the placeholder just replaced, and it searches the marker, not the
  // output, so a host that contains "{host}" is not expanded again. For example, "a{host}b" with
  // "x:8" gives "ax:8b".
  for (std::size_t at; (at = marker.find(kHost, from)) != std::string_view::npos; from = at + kHost.size())
    out.append(marker.substr(from, at - from)).append(host);
  out.append(marker.substr(from));
  return out;
}

}  // namespace tavlo
