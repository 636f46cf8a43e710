// The search fetch without a window: address building, the fetch and the scrapers. The
// window's search worker and the command-line front end both run this.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "web/http_request.h"
#include "search/scrapers.h"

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
// Hosts come from the loaded hosts configuration.
SearchJob make_search_job(std::string_view site, std::string_view keyword, long long page);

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
// A failed fetch gives an empty page: no rows and no more marker.
SearchOutcome run_search_job(const SearchJob& job);

// Scrapes an already fetched answer (used by the above, and by tests and benchmarks).
// `host` is the site's host.
SearchOutcome scrape_search_answer(std::string_view site, std::string_view host, std::string answer);

}  // namespace tavlo
