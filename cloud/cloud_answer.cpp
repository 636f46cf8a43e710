#include "cloud/cloud_answer.h"

#include "web/http_request.h"

namespace tavlo {

std::string list_load_failure(const RequestReport& report, std::string_view answer) {
  const int status = report.http_status;
  if (!report.ok) return report.why();
  if (status >= 400) return "the service answered HTTP " + std::to_string(status);
  if (!looks_like_service_text(answer))
    return answer.empty() ? "the service answered nothing" : "the answer is not the service's text";
  return {};
}

bool looks_like_service_text(std::string_view answer) {
  if (answer.empty()) return false;
  for (const char ch : answer) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7F) return false;
  }
  return true;
}

CloudRequestOutcome post_with_cookies(const std::string& address, const std::string& body,
                                      std::string account_cookies) {
  CloudRequestOutcome out;
  RequestOptions o;
  o.method = HttpMethod::kPost;
  o.body = body;
  o.cookies = &account_cookies;
  o.returned_cookies = &out.returned_cookies;
  http_request(address, o);
  out.answered = last_request_report().ok;
  out.account_cookies = std::move(account_cookies);
  return out;
}

}  // namespace tavlo
