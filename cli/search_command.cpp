// The window's search without the window: the same site table, driver and scrapers.
// The keyword arrives as UTF-8 and is GBK inside; rows go out as UTF-8.
#include "cli/search_command.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <string>

#include "cli/cells.h"
#include "platform/hosts.h"
#include "search/search_driver.h"
#include "search/search_sites.h"
#include "web/text_codecs.h"

namespace tavlo {

namespace {

const char* const USAGE = "usage: tavlo-cli search KEYWORD [--site 1-5] [--page N]\n";

int usage(const std::string& why) {
  std::fprintf(stderr, "tavlo-cli search: %s\n%s", why.c_str(), USAGE);
  return EXIT_BAD_ARGUMENTS;
}

// The words as given; which options were given at all.
struct SearchArgs {
  std::string keyword_utf8, site, page;
  const CLI::Option *site_given = nullptr, *page_given = nullptr;
};

// A whole positive decimal number, or -1.
long long positive_number(const std::string& s) {
  if (s.empty() || s.size() > 9) return -1;
  long long n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n > 0 ? n : -1;
}

void put(const std::string& s) { std::fwrite(s.data(), 1, s.size(), stdout); }

int search(const SearchArgs& a) {
  std::string site;
  if (a.site_given->count() > 0) {
    if (!search_site_row(a.site)) return usage("--site must be 1 to 5");
    site = a.site;
  }
  long long page = 1;
  if (a.page_given->count() > 0) {
    page = positive_number(a.page);
    if (page < 1) return usage("--page must be a whole number from 1");
  }
  if (a.keyword_utf8.empty()) return usage("no keyword");
  const std::string& keyword_utf8 = a.keyword_utf8;

  load_hosts();
  if (site.empty()) {
    site = draw_search_site();
    std::fprintf(stderr, "site %s\n", site.c_str());
  }

  const SearchJob job = make_search_job(site, utf8_to_gbk(keyword_utf8), page);
  const SearchOutcome out = run_search_job(job);
  if (!out.fetched) {
    std::fprintf(stderr, "tavlo-cli search: fetching %s failed: %s\n", job.url.c_str(),
                 out.failure.c_str());
    return 1;
  }
  if (out.http_status >= 400) {
    std::fprintf(stderr, "tavlo-cli search: %s answered HTTP %d\n", job.url.c_str(), out.http_status);
    return 1;
  }
  for (const ResultRow& row : result_rows(out.scrape)) {
    put(row.id + "\t" + printable_cell(gbk_to_utf8(row.name)) + "\t" + printable_cell(gbk_to_utf8(row.size)) +
        "\t" + printable_cell(gbk_to_utf8(row.hash)) + "\n");
  }
  put(out.more ? "more: yes\n" : "more: no\n");
  std::fflush(stdout);
  return 0;
}

}  // namespace

CliCommand add_search_command(CLI::App& cli) {
  auto a = std::make_shared<SearchArgs>();
  CLI::App* app = add_command(cli, "search", "one page of a search site's results", USAGE);
  app->footer("Prints ID, name, size and info-hash of each result, then \"more: yes\" or \"more: no\".");
  app->add_option("KEYWORD", a->keyword_utf8, "what to look for (quoted when it has spaces)")->type_name("");
  a->site_given = app->add_option("--site", a->site, "the search site (else one is drawn, as the window does)")->type_name("1-5");
  a->page_given = app->add_option("--page", a->page, "the page of results, from 1")->type_name("N");
  return {app, [a] { return search(*a); }};
}

}  // namespace tavlo
