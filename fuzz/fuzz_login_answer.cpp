// The login answers' cuts: the token (32 bytes after "token" and two more) and the error
// code with its table row.
#include <string>

#include "cloud/cloud_login.h"
#include "fuzz_check.h"
#include "web/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string answer(reinterpret_cast<const char*>(data), size);

  const std::string token = tavlo::cut_login_token(answer);
  FUZZ_CHECK(token.size() <= 32);
  FUZZ_CHECK(token.find('\0') == std::string::npos);
  if (!token.empty()) {
    const size_t p = answer.find("token");
    FUZZ_CHECK(p != std::string::npos && p >= 2);
    FUZZ_CHECK(answer.compare(p + 7, token.size(), token) == 0);
  }

  const std::string code = tavlo::cut_login_code(answer);
  if (!code.empty()) FUZZ_CHECK(tavlo::text_contains(answer, "error=" + code + "'", true));
  const tavlo::LoginEffect effect = tavlo::login_effect(code);
  const std::string message = tavlo::login_message(code);
  FUZZ_CHECK((effect == tavlo::LoginEffect::kUnknown) == message.empty());
  FUZZ_CHECK((effect == tavlo::LoginEffect::kNoAnswer) == code.empty());
  return 0;
}
