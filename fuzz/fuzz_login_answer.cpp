// The login answers' cuts: the token (32 bytes after "token" and two more) and the error
// code with its table row.
#include <string>

#include "cloud/cloud_login.h"
#include "platform/hosts.h"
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

  // Whatever the passport answered, the form it goes into keeps its fields: the answer as
  // a token and as a code string adds none.
  tavlo::Hosts h;
  h.passport = "pp.example";
  h.pan_web = "pan.example";
  const tavlo::LoginJob job = tavlo::make_login_job("me", "pw", answer, answer, answer, h);
  const std::string body = tavlo::login_form_body(job, answer, "12345", "1");
  for (const char* field : {"&username=", "&password=", "&token=", "&verifycode=", "&codestring=", "&tt="}) {
    // A job without a token is a first attempt: no verification part.
    const bool verification = std::string_view(field) == "&verifycode=" || std::string_view(field) == "&codestring=";
    if (verification && answer.empty()) {
      FUZZ_CHECK(body.find(field) == std::string::npos);
      continue;
    }
    FUZZ_CHECK(body.find(field) != std::string::npos && body.find(field) == body.rfind(field));
  }
  return 0;
}
