// What every cloud client shares: the checks an answer passes before it is cut, the plain
// POST with the account's cookie string, and the reading of the answers that say whether
// a removal happened.
#pragma once

#include <string>
#include <string_view>

#include "web/http_request.h"

namespace tavlo {

// The services answer with text (JSON or a page). A body holding a zero byte or a control
// byte other than tab, CR and LF, or an empty body, is none of theirs (a broken proxy,
// random bytes): the callers treat it as a failed request.
bool looks_like_service_text(std::string_view answer);

// Why a list load failed, for a person; "" when the answer is the service's own. The
// status is the transport's reading of the answer (the report's), never the header text.
std::string list_load_failure(const RequestReport& report, std::string_view answer);

// The value of `key` (as "error_msg:") in an answer whose double quotes are gone: the text
// after the first `key` (any case) up to the next "," or "}", or to the end. "" when the
// key is missing. A value that is the last of its object ends at the "}".
std::string answer_value(std::string_view quote_free_answer, std::string_view key);

// A service's own text put before the user: control bytes become spaces, escapes are
// decoded, and it is cut to MAX_SERVICE_TEXT_BYTES at a character boundary. GBK.
std::string service_text_for_display(std::string_view text);

struct CloudRequestOutcome {
  bool answered = false;         // an answer came whole
  int status = 0;                // its HTTP status
  std::string answer;            // its text (GBK)
  std::string account_cookies;   // the given cookies with the answer's merged in
  std::string returned_cookies;  // the answer's own (a window merges them into what it
                                 // holds by then)
};
// A POST with an explicit cookie string (the per-user store is bypassed).
CloudRequestOutcome post_with_cookies(const std::string& address, const std::string& body,
                                      std::string account_cookies);

// Whether a removal (a task's cancel or delete, a file-manager deletion) happened, as its
// answer says.
enum class RemovalEffect {
  kDone,
  kNotFound,      // the service has no such task or file
  kNoPermission,  // the account is not logged in
  kFailed,        // no answer, an error status, not the service's text, another error
};
struct RemovalAnswer {
  RemovalEffect effect = RemovalEffect::kFailed;
  std::string why;  // for a person, when not done (English, or the service's own text)
};
// The offline endpoint: done when the answer names no error.
RemovalAnswer read_task_removal(const CloudRequestOutcome& out);
// The file manager: done when its "errno" is 0.
RemovalAnswer read_file_removal(const CloudRequestOutcome& out);

}  // namespace tavlo
