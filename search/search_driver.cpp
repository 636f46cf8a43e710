/*
 * Builds a site's search address, fetches it within an optional deadline, classifies any failure
 * and scrapes the answer. run_first_answer_search walks the sites in turn from the drawn one. It
 * gives each site a deadline cut from one overall budget and records every attempt. It stops at
 * the first results page, a stop request or too little time left.
 */
#include "search/search_driver.h"

#include <algorithm>

#include "search/search_sites.h"
#include "web/http_request.h"
#include "web/percent.h"
#include "web/text.h"

namespace tavlo {

SearchJob make_search_job(std::string_view site, std::string_view keyword, long long page,
                          const Hosts& h) {
  SearchJob job;
  job.site = std::string(site);
  // The row's index character picks the host: site "3" reads h.site[2]. An unknown site leaves the
  // host empty.
  if (const SearchSite* row = search_site_row(site)) job.host = h.site[row->index[0] - '1'];
  const std::string k = percent_encode_utf8(keyword);
  job.page = page < 2 ? 1 : page;
  job.url = page < 2 ? search_first_page_address(site, job.host, k)
                     : search_next_page_address(site, job.host, k, page);
  return job;
}

SearchOutcome scrape_search_answer(std::string_view site, std::string_view host, std::string answer) {
  SearchOutcome out;
  out.scrape.site = std::string(site);
  out.scrape.host = std::string(host);
  take_search_answer(out.scrape, std::move(answer));
  scrape_all(out.scrape);
  out.more = search_page_has_more(out.scrape);
  return out;
}

SearchFailure search_failure_of(const RequestReport& report, int http_status, std::string_view answer) {
  constexpr int CURL_TIMED_OUT = 28;  // CURLE_OPERATION_TIMEDOUT: the engine's time bounds
  // Only curl's time-out code counts as a time-out; every other failed transfer is reported as
  // unreachable.
  if (!report.ok) return report.curl_code == CURL_TIMED_OUT ? SearchFailure::kTimedOut : SearchFailure::kUnreachable;
  if (http_status >= 400) return SearchFailure::kUnreachable;
  // A results page is HTML text: a control byte (a zero byte among them) or no markup at
  // all means the answer is something else.
  if (answer.find('<') == std::string_view::npos) return SearchFailure::kNotAPage;
  if (holds_control_byte(answer, "\t\r\n\f")) return SearchFailure::kNotAPage;
  return SearchFailure::kNone;
}

SearchOutcome run_search_job(const SearchJob& job,
                             std::optional<std::chrono::steady_clock::time_point> deadline) {
  Bytes answer;
  int status = 0;
  if (!job.url.empty()) {
    RequestOptions o;
    o.status = &status;
    o.deadline = deadline;
    answer = http_request_bytes(job.url, o);
  }
  // With no address no request was made, so the last request's report, which would belong to some
  // other fetch, is not read.
  const RequestReport report = job.url.empty() ? RequestReport{} : last_request_report();
  // Judged before the scrape takes the bytes.
  const SearchFailure failure_kind = search_failure_of(report, status, answer);
  SearchOutcome out = scrape_search_answer(job.site, job.host, std::move(answer));
  out.http_status = status;
  out.fetched = report.ok;
  // Only a failed transfer gets a reason; an HTTP error or a non-page still counts as fetched and
  // keeps failure empty.
  if (!out.fetched) out.failure = job.url.empty() ? "no address" : report.why();
  out.failure_kind = failure_kind;
  return out;
}

std::vector<std::string> search_site_order(std::string_view drawn) {
  std::vector<std::string> order;
  const SearchSite* first = search_site_row(drawn);
  if (!first) return order;
  // Rotates from the drawn site: with five sites, drawn "4" gives 4, 5, 1, 2, 3.
  const int from = first->index[0] - '1';
  for (int k = 0; k < SEARCH_SITE_COUNT; ++k)
    order.emplace_back(1, static_cast<char>('1' + (from + k) % SEARCH_SITE_COUNT));
  return order;
}

std::string search_failure_why(const SearchJob& job, const SearchOutcome& out) {
  if (!search_site_failed(out)) return {};
  if (!out.fetched) return "fetching " + job.url + " failed: " + out.failure;
  if (out.http_status >= 400) return job.url + " answered HTTP " + std::to_string(out.http_status);
  return job.url + " answered with no page of text";
}

FirstAnswer run_first_answer_search(std::string_view drawn, std::string_view keyword, long long page,
                                    const FirstAnswerHooks& hooks, const SearchTimeBounds& bounds,
                                    const Hosts& h) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end = Clock::now() + bounds.total;
  FirstAnswer result;
  bool out_of_time = false;
  for (const std::string& site : search_site_order(drawn)) {
    if (hooks.stopped && hooks.stopped()) break;
    const Clock::time_point now = Clock::now();
    // Too little time left for another site ends the loop, and the search fails as timed out
    // whatever earlier sites did.
    if (end - now < std::chrono::milliseconds(SEARCH_SITE_LEAST_MS)) {
      out_of_time = true;
      break;
    }
    SearchJob job = make_search_job(site, keyword, page, h);
    if (hooks.asking) hooks.asking(job);
    SearchOutcome out = run_search_job(job, std::min(end, now + bounds.per_site));
    const bool failed = search_site_failed(out);
    result.tried.push_back({job, out.failure_kind, search_failure_why(job, out)});
    if (failed && hooks.failed) hooks.failed(result.tried.back());
    // Kept even when the site failed, so a failed search still reports the last site asked and its
    // outcome.
    result.job = std::move(job);
    result.outcome = std::move(out);
    if (!failed) {
      result.answered = true;
      return result;
    }
  }
  // An unknown drawn site, or a stop before any site was asked, leaves tried empty, which is
  // reported as unreachable.
  result.failure = out_of_time ? SearchFailure::kTimedOut
                   : result.tried.empty() ? SearchFailure::kUnreachable
                                          : result.tried.back().failure;
  return result;
}

}  // namespace tavlo
