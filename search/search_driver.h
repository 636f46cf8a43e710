// The search fetch without a window: address building, the fetch and the scrapers. The
// window's search worker and the command-line front end both run this.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hosts.h"
#include "search/bounds.h"
#include "search/scrapers.h"
#include "web/http_request.h"

namespace tavlo {

// Everything one fetch needs, copied when the job is made, so that a worker never reads
// a field another action may overwrite meanwhile.
struct SearchJob {
  std::string site;   // "1" .. "5"
  std::string url;    // the address to fetch
  std::string host;   // the site's host, which some of its markers name
  long long page = 1; // the page this address asks for
};

// page < 2: the site's first-page form; otherwise its next-page form for `page`.
// `keyword` is UTF-8 text as typed; its bytes are percent-encoded here.
// The site's host comes from `h`, the loaded hosts configuration unless given.
SearchJob make_search_job(std::string_view site, std::string_view keyword, long long page,
                          const Hosts& h = hosts());

// Why a fetch brought no results page, so that the user is told which it was.
enum class SearchFailure {
  kNone,         // a results page (maybe one without results)
  kTimedOut,     // the site gave no whole answer in time
  kNotAPage,     // the site answered, but not with a page of text (random bytes, nothing)
  kUnreachable,  // no connection, a connection that ended without an answer, an HTTP error
};
// `answer` is the body as it came (bytes), `http_status` its status.
SearchFailure search_failure_of(const RequestReport& report, int http_status, std::string_view answer);

struct SearchOutcome {
  bool fetched = false;   // an answer came whole (any status)
  int http_status = 0;    // the transport's reading of the answer's status, 0 when none
  std::string failure;    // why the fetch failed, "" when it did not
  SearchScrape scrape;    // the page and the pieces cut from it
  bool more = false;      // the site's more marker was found
  SearchFailure failure_kind = SearchFailure::kNone;
};

// Fetches job.url (GET, no body, no cookies, redirects followed) and scrapes the answer.
// A failed fetch gives an empty page: no rows and no more marker. With a deadline the fetch
// ends by then (a time-out).
SearchOutcome run_search_job(const SearchJob& job,
                             std::optional<std::chrono::steady_clock::time_point> deadline = {});

// Scrapes an already fetched answer (used by the above, and by tests and benchmarks).
// `host` is the site's host.
SearchOutcome scrape_search_answer(std::string_view site, std::string_view host, std::string answer);

// ---- a search that does not give up on the drawn site ---------------------------------

// The order a search asks the sites in: the drawn one, then the ones after it in turn
// ("1" follows "5"). Empty for an unknown index.
std::vector<std::string> search_site_order(std::string_view drawn);

// A site failed a search when no results page came: no whole answer, an HTTP error, or an
// answer that is no page of text. The next site is then asked.
inline bool search_site_failed(const SearchOutcome& out) {
  return out.failure_kind != SearchFailure::kNone;
}

struct SearchTimeBounds {
  std::chrono::milliseconds total{SEARCH_TOTAL_MS};
  std::chrono::milliseconds per_site{SEARCH_SITE_MS};
};

struct SearchAttempt {
  SearchJob job;
  SearchFailure failure = SearchFailure::kNone;
  // What went wrong, for a person ("fetching ADDRESS failed: ...", "ADDRESS answered HTTP
  // 500"); "" when the site answered.
  std::string why;
};

struct FirstAnswer {
  bool answered = false;              // a site gave a results page
  SearchJob job;                      // the site that answered, else the last one asked
  SearchOutcome outcome;              // its outcome
  std::vector<SearchAttempt> tried;   // every site asked, in order
  // Why the search failed (kNone when it did not): kTimedOut when its time ran out, else
  // how the last site asked failed.
  SearchFailure failure = SearchFailure::kNone;
};

struct FirstAnswerHooks {
  std::function<void(const SearchJob&)> asking;      // before a site is asked
  std::function<void(const SearchAttempt&)> failed;  // after a site failed
  std::function<bool()> stopped;                     // a newer search replaced this one
};

// What went wrong with a site's answer, as SearchAttempt::why says it ("" when nothing did).
std::string search_failure_why(const SearchJob& job, const SearchOutcome& out);

// Page `page` of `keyword` (a search's first page: 1), from the drawn site or, when that
// fails, from the others in turn: each asked at most once, the whole search within
// bounds.total and each site within bounds.per_site. Once hooks.stopped says so, no further
// site is asked.
FirstAnswer run_first_answer_search(std::string_view drawn, std::string_view keyword, long long page,
                                    const FirstAnswerHooks& hooks = {},
                                    const SearchTimeBounds& bounds = {}, const Hosts& h = hosts());

}  // namespace tavlo
