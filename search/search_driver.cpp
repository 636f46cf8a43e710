#include "search/search_driver.h"

#include "search/search_sites.h"
#include "web/http_request.h"
#include "web/percent.h"
#include "web/text.h"

namespace tavlo {

SearchJob make_search_job(std::string_view site, std::string_view keyword, long long page) {
  SearchJob job;
  job.site = std::string(site);
  job.host = search_site_host(site);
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
  if (!report.ok) return report.curl_code == CURL_TIMED_OUT ? SearchFailure::kTimedOut : SearchFailure::kUnreachable;
  if (http_status >= 400) return SearchFailure::kUnreachable;
  // A results page is HTML text: a control byte (a zero byte among them) or no markup at
  // all means the answer is something else.
  if (answer.find('<') == std::string_view::npos) return SearchFailure::kNotAPage;
  if (holds_control_byte(answer, "\t\r\n\f")) return SearchFailure::kNotAPage;
  return SearchFailure::kNone;
}

SearchOutcome run_search_job(const SearchJob& job) {
  Bytes answer;
  int status = 0;
  if (!job.url.empty()) {
    RequestOptions o;
    o.status = &status;
    answer = http_request_bytes(job.url, o);
  }
  const RequestReport report = job.url.empty() ? RequestReport{} : last_request_report();
  // Judged before the scrape takes the bytes.
  const SearchFailure failure_kind = search_failure_of(report, status, answer);
  SearchOutcome out = scrape_search_answer(job.site, job.host, std::move(answer));
  out.http_status = status;
  out.fetched = report.ok;
  if (!out.fetched) out.failure = job.url.empty() ? "no address" : report.why();
  out.failure_kind = failure_kind;
  return out;
}

}  // namespace tavlo
