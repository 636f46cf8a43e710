// What the engine reads from an answer's header block: the Location only from a line named
// Location, cookies only from lines named Set-Cookie, none with a control byte or over its
// bound; and the cookies merge into an account's string within its bounds.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "fuzz_check.h"
#include "web/bounds.h"
#include "web/http_request.h"
#include "web/text.h"

namespace {

std::string name_of(const std::string& line) {
  const size_t colon = line.find(':');
  return colon == std::string::npos ? std::string() : tavlo::to_lower_ascii(tavlo::trim_spaces(line.substr(0, colon)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const long long now = in.ConsumeIntegralInRange<long long>(0, 4102444800LL);  // to 2100
  const std::string block = in.ConsumeRemainingBytesAsString();

  const tavlo::AnswerHeaders h = tavlo::read_answer_headers(block, static_cast<std::time_t>(now));
  size_t locations = 0, cookie_lines = 0;
  std::string last_location;
  for (const std::string& line : tavlo::split_text(block, "\r\n")) {
    const std::string name = name_of(line);
    if (name == "location") {
      ++locations;
      last_location = tavlo::header_value(line);
    }
    if (name == "set-cookie") ++cookie_lines;
  }
  FUZZ_CHECK(h.has_location == (locations > 0));
  FUZZ_CHECK(h.location == last_location);
  if (cookie_lines == 0) FUZZ_CHECK(h.returned_cookies.empty());
  for (unsigned char c : h.returned_cookies) FUZZ_CHECK(c >= 0x20 && c != 0x7F);
  // Items are separated by the program's text rule: a ";" that is the second byte of a
  // two-byte character separates nothing.
  FUZZ_CHECK(tavlo::split_text(h.returned_cookies, "; ").size() <= cookie_lines);

  std::string kept = "BDUSS=U; STOKEN=S", fresh = h.returned_cookies;
  const std::string merged = tavlo::merge_cookies(kept, fresh);
  FUZZ_CHECK(merged.size() <= tavlo::MAX_ACCOUNT_COOKIE_BYTES);
  for (unsigned char c : merged) FUZZ_CHECK(c >= 0x20 && c != 0x7F);
  return 0;
}
