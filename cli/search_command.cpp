// The window's search without the window: the same site table, driver and scrapers.
// The keyword arrives as UTF-8 and rows go out as UTF-8, as the program holds them.
#include "cli/search_command.h"

#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "cloud/cloud_session.h"
#include "favourites/favourites_store.h"
#include "platform/hosts.h"
#include "platform/paths.h"
#include "search/bounds.h"
#include "search/result_marks.h"
#include "search/search_driver.h"
#include "search/search_sites.h"
#include "web/utf8.h"

namespace tavlo {

namespace {

const char* const USAGE = "usage: tavlo-cli search KEYWORD [--site 1-5] [--page N | --pages K] [--marks]\n";

int usage(const std::string& why) {
  std::fprintf(stderr, "tavlo-cli search: %s\n%s", why.c_str(), USAGE);
  return EXIT_BAD_ARGUMENTS;
}

// The words as given; which options were given at all.
struct SearchArgs {
  std::string keyword_utf8, site, page, pages;
  bool marks = false;
  const CLI::Option *site_given = nullptr, *page_given = nullptr, *pages_given = nullptr;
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

// Fetches one page; false (said on standard error) when no result page came.
bool fetch_page(const SearchJob& job, SearchOutcome& out) {
  out = run_search_job(job);
  if (!out.fetched) {
    std::fprintf(stderr, "tavlo-cli search: fetching %s failed: %s\n", job.url.c_str(), out.failure.c_str());
    return false;
  }
  if (out.http_status >= 400) {
    std::fprintf(stderr, "tavlo-cli search: %s answered HTTP %d\n", job.url.c_str(), out.http_status);
    return false;
  }
  return true;
}

// What the user has, without a request: the favourites database, and the offline list the
// last `tavlo-cli cloud` task list left in the session.
OwnedFilms owned_films() {
  OwnedFilms owned;
  const std::string favourites = data_file(FAVOURITES_FILE_NAME);
  struct stat st {};
  if (!favourites.empty() && ::stat(favourites.c_str(), &st) == 0) {
    FavouritesList got = read_favourites(favourites, TextForm::utf8);
    if (got.result.status != StoreStatus::ok)
      std::fprintf(stderr, "tavlo-cli search: the favourites in %s cannot be read (%s): no favourite marks\n",
                   favourites.c_str(), got.result.why.c_str());
    std::vector<std::string> hashes;
    for (const FavouriteRecord& r : got.records) hashes.push_back(r.hash);
    owned.favourites = owned_hash_keys(hashes);
  }
  const std::string session = data_file(CLOUD_SESSION_FILE_NAME);
  if (!session.empty()) owned.offline = owned_hash_keys(offline_task_hashes(read_cloud_session(session)));
  return owned;
}

void put_row(const ResultRow& r, const OwnedFilms* owned) {
  std::string line = r.id + "\t" + r.name + "\t" + r.size + "\t" + r.hash;
  if (owned) line += "\t" + result_marks_text(result_marks(r.hash, *owned));
  put(line + "\n");
}

int search(const SearchArgs& a) {
  std::string site;
  if (a.site_given->count() > 0) {
    if (!search_site_row(a.site)) return usage("--site must be 1 to 5");
    site = a.site;
  }
  long long page = 1, pages = 1;
  if (a.page_given->count() > 0) {
    page = positive_number(a.page);
    if (page < 1) return usage("--page must be a whole number from 1");
  }
  if (a.pages_given->count() > 0) {
    pages = positive_number(a.pages);
    if (pages < 1 || pages > SEARCH_MAX_PAGES)
      return usage("--pages must be a whole number from 1 to " + std::to_string(SEARCH_MAX_PAGES));
  }
  const std::string& keyword_utf8 = a.keyword_utf8;
  if (keyword_utf8.empty()) return usage("no keyword");
  if (!is_utf8(keyword_utf8)) return usage("the keyword is not UTF-8 text");
  if (pages > 1 && page > 1) return usage("--pages starts at the first page; not with --page");

  load_hosts();
  std::optional<OwnedFilms> owned;
  if (a.marks) owned = owned_films();
  const OwnedFilms* marked = owned ? &*owned : nullptr;
  // Without --site the (first) page comes from the drawn site or, when that fails, from the
  // others in turn; each one asked is said.
  std::optional<SearchOutcome> first;
  if (site.empty()) {
    FirstAnswerHooks hooks;
    hooks.asking = [](const SearchJob& job) { std::fprintf(stderr, "site %s\n", job.site.c_str()); };
    hooks.failed = [](const SearchAttempt& a) { std::fprintf(stderr, "tavlo-cli search: %s\n", a.why.c_str()); };
    FirstAnswer got = run_first_answer_search(draw_search_site(), keyword_utf8, page, hooks);
    if (!got.answered) {
      std::fprintf(stderr, "tavlo-cli search: no site answered\n");
      return 1;
    }
    site = got.job.site;
    first = std::move(got.outcome);
  }


  if (pages > 1) {
    // The list after the first page and each 加载更多: a later page adds only rows whose
    // info-hash the list does not hold yet, at the top.
    SeenHashes seen;
    std::vector<std::vector<ResultRow>> added;
    bool more = false;
    for (long long p = 1; p <= pages; ++p) {
      SearchOutcome out;
      if (p == 1 && first) out = std::move(*first);
      else if (!fetch_page(make_search_job(site, keyword_utf8, p), out)) return 1;
      std::vector<ResultRow> rows = result_rows(out.scrape);
      if (p == 1)
        note_hashes(rows, seen);
      else
        rows = rows_not_seen(std::move(rows), seen);
      added.push_back(std::move(rows));
      more = out.more;
    }
    for (auto page_rows = added.rbegin(); page_rows != added.rend(); ++page_rows)
      for (const ResultRow& r : *page_rows) put_row(r, marked);
    put(more ? "more: yes\n" : "more: no\n");
    std::fflush(stdout);
    return std::ferror(stdout) ? 1 : 0;
  }

  SearchOutcome out;
  if (first) out = std::move(*first);
  else if (!fetch_page(make_search_job(site, keyword_utf8, page), out)) return 1;
  // The rows straight from the page's pieces to the output, a block at a time.
  const SearchScrape& s = out.scrape;
  constexpr std::size_t kBlock = 64 * 1024;
  std::string text;
  text.reserve(kBlock + 1024);
  visit_result_rows(s, [&](std::size_t i, const CellPiece& name, const CellPiece& size, const CellPiece& hash) {
    text += row_id_text(static_cast<long long>(i) + 1);
    text += '\t';
    append_cell(text, s, name);
    text += '\t';
    append_cell(text, s, size);
    text += '\t';
    const std::size_t hash_at = text.size();
    append_cell(text, s, hash);
    if (marked) {
      const ResultMarks m = result_marks(std::string_view(text).substr(hash_at), *marked);
      text += '\t';
      text += result_marks_text(m);
    }
    text += '\n';
    if (text.size() >= kBlock) {
      put(text);
      text.clear();
    }
  });
  text += out.more ? "more: yes\n" : "more: no\n";
  put(text);
  std::fflush(stdout);
  return std::ferror(stdout) ? 1 : 0;
}

}  // namespace

CliCommand add_search_command(CLI::App& cli) {
  auto a = std::make_shared<SearchArgs>();
  CLI::App* app = add_command(cli, "search", "one page of a search site's results", USAGE);
  app->footer("Prints ID, name, size and info-hash of each result, then \"more: yes\" or \"more: no\".");
  app->add_option("KEYWORD", a->keyword_utf8, "what to look for (quoted when it has spaces)")->type_name("");
  a->site_given =
      app->add_option("--site", a->site, "the search site (else one is drawn, as the window does)")->type_name("1-5");
  a->page_given = app->add_option("--page", a->page, "the page of results, from 1")->type_name("N");
  a->pages_given = app->add_option("--pages", a->pages, "the first page and K-1 presses of 加载更多, as one list")
                       ->type_name("K");
  app->add_flag("--marks", a->marks, "a fifth column: favourite, offline, both (comma-separated) or nothing");
  return {app, [a] { return search(*a); }};
}

}  // namespace tavlo
