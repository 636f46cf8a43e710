// What every cloud client shares: the checks an answer passes before it is cut, and the
// plain POST with the account's cookie string.
#pragma once

#include <string>
#include <string_view>

#include "web/http_request.h"

namespace tavlo {

// The services answer with text (JSON or a page). A body holding a zero byte or a control
// byte other than tab, CR and LF, or an empty body, is none of theirs (a broken proxy,
// random bytes): the callers treat it as a failed request.
bool looks_like_service_text(std::string_view answer);

// Why a list load failed, for a person; "" when the answer is the service's own.
std::string list_load_failure(const RequestReport& report, std::string_view answer);

struct CloudRequestOutcome {
  bool answered = false;
  std::string account_cookies;   // the given cookies with the answer's merged in
  std::string returned_cookies;  // the answer's own (a window merges them into what it
                                 // holds by then)
};
// A POST with an explicit cookie string (the per-user store is bypassed); the answer is
// not read.
CloudRequestOutcome post_with_cookies(const std::string& address, const std::string& body,
                                      std::string account_cookies);

}  // namespace tavlo
