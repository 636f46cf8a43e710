#include "search/search_driver.h"

#include "search/search_sites.h"
#include "web/http_request.h"
#include "web/percent.h"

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

SearchOutcome run_search_job(const SearchJob& job) {
  Bytes answer;
  int status = 0;
  if (!job.url.empty()) {
    RequestOptions o;
    o.status = &status;
    answer = http_request_bytes(job.url, o);
  }
  const RequestReport report = job.url.empty() ? RequestReport{} : last_request_report();
  SearchOutcome out = scrape_search_answer(job.site, job.host, std::move(answer));
  out.http_status = status;
  out.fetched = report.ok;
  if (!out.fetched) out.failure = job.url.empty() ? "no address" : report.why();
  return out;
}

}  // namespace tavlo
