/*
 * Reads the cloud services' answers. It checks that a body looks like the service's text, picks
 * key values out of quote-stripped text, prepares service text for display, and sends a POST with
 * a cookie string the caller gives. The two removal readers combine these: they strip the quotes,
 * read one key with answer_value, and weigh the service's own words against the transport checks
 * in answer_failure.
 */
#include "cloud/cloud_answer.h"

#include <algorithm>

#include "web/bounds.h"
#include "web/http_request.h"
#include "web/text.h"

namespace tavlo {

namespace {

bool success_status(int status) { return status >= 200 && status < 300; }

// Why an answer is none the service gave for a request it carried out; "" when it is.
std::string answer_failure(const CloudRequestOutcome& out) {
  if (!out.answered) return "no answer";
  // Unlike list_load_failure, this fails any status outside 200 to 299, not only 400 and above.
  if (!success_status(out.status)) return "the service answered HTTP " + std::to_string(out.status);
  if (!looks_like_service_text(out.answer))
    return out.answer.empty() ? "the service answered nothing" : "the answer is not the service's text";
  return {};
}

}  // namespace

std::string list_load_failure(const RequestReport& report, std::string_view answer) {
  if (!report.ok) return report.why();
  if (report.http_status >= 400) return "the service answered HTTP " + std::to_string(report.http_status);
  if (!looks_like_service_text(answer))
    return answer.empty() ? "the service answered nothing" : "the answer is not the service's text";
  return {};
}

bool looks_like_service_text(std::string_view answer) {
  return !answer.empty() && !holds_control_byte(answer, "\t\r\n");
}

// text_find's result is taken as 1-based, hence the at - 1 and end - 1. For "{errno:0,info:[]}"
// with key "errno:", at is 2 and rest starts at "0,info". The comma sits at 1-based 2, so the
// value is "0". Whichever of comma or brace comes first ends the value.
std::string answer_value(std::string_view text, std::string_view key) {
  const int at = text_find(text, key, 1, true);
  if (at < 0) return {};
  const std::size_t from = std::size_t(at - 1) + key.size();
  const std::string_view rest = text.substr(from);
  const int comma = text_find(rest, ",");
  const int brace = text_find(rest, "}");
  int end = comma < 0 ? brace : (brace < 0 ? comma : std::min(comma, brace));
  return std::string(end < 0 ? rest : rest.substr(0, std::size_t(end - 1)));
}

std::string service_text_for_display(std::string_view text) {
  std::string decoded = unescape_unicode(text);
  if (decoded.empty()) decoded = std::string(text);  // a text a script would not parse
  // Runs after decoding, so an escape that decodes to a control byte is blanked too.
  for (char& ch : decoded) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) ch = ' ';
  }
  if (decoded.size() <= MAX_SERVICE_TEXT_BYTES) return decoded;
  // Cut on a character boundary: a lead byte is never left without its trail byte.
  std::size_t end = 0;
  while (end < decoded.size()) {
    // Any byte of 0x80 or above is taken as a two-byte lead. Were the limit 5, "ab" followed by
    // two such characters stops at 4 bytes, and the second pair is dropped whole.
    const std::size_t n = static_cast<unsigned char>(decoded[end]) >= 0x80 ? 2 : 1;
    if (end + n > MAX_SERVICE_TEXT_BYTES) break;
    end += n;
  }
  return decoded.substr(0, end);
}

CloudRequestOutcome post_with_cookies(const std::string& address, const std::string& body,
                                      std::string account_cookies) {
  CloudRequestOutcome out;
  RequestOptions o;
  o.method = HttpMethod::kPost;
  o.body = body;
  // account_cookies is this function's own copy. The request gets its address, and afterwards the
  // copy is moved into the outcome, so the caller's string is never touched.
  o.cookies = &account_cookies;
  o.returned_cookies = &out.returned_cookies;
  o.status = &out.status;
  out.answer = http_request(address, o);
  out.answered = last_request_report().ok;
  out.account_cookies = std::move(account_cookies);
  return out;
}

RemovalAnswer read_task_removal(const CloudRequestOutcome& out) {
  RemovalAnswer r;
  const std::string text = remove_quotes(out.answer);
  const std::string error = answer_value(text, "error_msg:");
  // An answer with an error status may still be the service's own words.
  if (error == "no permission") {
    r.effect = RemovalEffect::kNoPermission;
  } else if (error == "task not found") {
    r.effect = RemovalEffect::kNotFound;
  } else if (r.why = answer_failure(out); !r.why.empty()) {
    r.effect = RemovalEffect::kFailed;
  } else if (!error.empty() || text_contains(text, "error_msg:", true)) {
    r.effect = RemovalEffect::kFailed;
    r.why = "the service answered: " + service_text_for_display(error);
  } else {
    r.effect = RemovalEffect::kDone;
  }
  return r;
}

RemovalAnswer read_file_removal(const CloudRequestOutcome& out) {
  RemovalAnswer r;
  const std::string text = remove_quotes(out.answer);
  // The answer's own errno comes first; the items' follow in its "info".
  const std::string code = answer_value(text, "errno:");
  if (code == "-6") {
    r.effect = RemovalEffect::kNoPermission;
  } else if (r.why = answer_failure(out); !r.why.empty()) {
    r.effect = RemovalEffect::kFailed;
  } else if (code == "0") {
    r.effect = RemovalEffect::kDone;
  } else if (code == "-9" || (code == "12" && text_contains(text, "errno:-9,", true))) {
    r.effect = RemovalEffect::kNotFound;
  } else {
    r.effect = RemovalEffect::kFailed;
    r.why = code.empty() ? "the answer says nothing of the deletion"
                         : "the service answered errno " + service_text_for_display(code);
  }
  return r;
}

}  // namespace tavlo
