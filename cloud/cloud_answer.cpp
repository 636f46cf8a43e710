#include "cloud_answer.h"

#include "http_request.h"

namespace tavlo {

int http_status_of(std::string_view raw_headers) {
  // "HTTP/1.1 200 OK" -> 200
  const auto space = raw_headers.find(' ');
  if (raw_headers.rfind("HTTP/", 0) != 0 || space == std::string_view::npos) return 0;
  int code = 0;
  for (std::size_t i = space + 1; i < raw_headers.size() && i < space + 4; ++i) {
    const char c = raw_headers[i];
    if (c < '0' || c > '9') return 0;
    code = code * 10 + (c - '0');
  }
  return code;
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
  http_request(address, 1, body, &account_cookies, &out.returned_cookies);
  out.answered = last_request_report().ok;
  out.account_cookies = std::move(account_cookies);
  return out;
}

}  // namespace tavlo
