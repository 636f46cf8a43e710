// The passport login without a window: the token, the form, the error-code table, the
// login verification code. The window's login page and the command-line front end both
// run this. Texts are GBK.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/hosts.h"
#include "web/text_codecs.h"

namespace tavlo {

// The "tt" value: milliseconds counted from 1970-01-01 08:00:00 of the local clock, the
// last three digits drawn at random.
std::string make_timestamp();
// `count` random decimal digits (none for count < 1).
std::string random_digits(int count);
// The 32 bytes after "token" and the two bytes that follow it; "" when "token" is missing
// or starts at position 1 or 2.
std::string cut_login_token(std::string_view answer);

// The error code of a login answer: between "error=" and the next "'" ("" when none).
std::string cut_login_code(std::string_view answer);

// The input check of a login: the message for 提示标签, "" when both are there.
std::string login_input_problem(std::string_view user, std::string_view password);

// The user name, password and typed code as the passport's form takes them (GBK), from
// the UTF-8 the user typed. A text holding a character GBK lacks is refused: `problem`
// (GBK) says which, for 提示标签; the form would carry "?" in its place and the passport
// would check another name.
struct LoginTexts {
  std::string user, password, code;  // GBK
  std::string problem;               // "" when all three can go
};
LoginTexts login_texts_of(std::string_view user_utf8, std::string_view password_utf8,
                          std::string_view code_utf8);

// What a login's code does to the window.
enum class LoginEffect {
  kSuccess,        // "0"
  kMessage,        // "1", "2", "4", "6": the message, nothing else
  kCodeNeeded,     // "257": the code row is uncovered and a code image fetched
  kNoAnswer,       // no answer, or one without a code: our own failure message
  kUnknown,        // a code outside the table: no message
};

// One row of the login error-code table.
struct LoginCodeRow {
  const char* code;
  const char* message_utf8;
  LoginEffect effect;
};
const std::vector<LoginCodeRow>& login_code_table();
// The effect and (GBK) notice message of a cut code. A code that is empty (the answer did
// not come or carried none) is kNoAnswer with LOGIN_NO_ANSWER_TEXT.
LoginEffect login_effect(std::string_view code);
std::string login_message(std::string_view code);

inline constexpr const char* LOGIN_PROGRESS_TEXT = "正在登录你的帐号！请耐心等待......";
inline constexpr const char* LOGIN_NO_ANSWER_TEXT = "登录失败，请检查网络后重试。";

// Copies of everything one login attempt reads, taken when it starts.
struct LoginJob {
  std::string user;                // 用户名 as typed
  std::string password;            // 密码 as typed
  std::string typed_code;          // 验证码 as typed
  std::string login_token;         // "" = a first attempt: a token is fetched
  std::string captcha_codestring;  // of the last code image
  std::string passport;            // host[:port], HTTPS
  std::string pan_web;             // host[:port] of the jump page
};
LoginJob make_login_job(std::string user, std::string password, std::string typed_code,
                        std::string login_token, std::string captcha_codestring,
                        const Hosts& h = hosts());

// The form body in its order, with `token` (the job's, or the one just fetched). A job that
// began with a token is a repeated attempt and carries the verification part. The user
// name, the password and the typed code go in percent-encoded (GBK bytes), so "&", "=",
// "%", "+" and blanks in them arrive intact.
std::string login_form_body(const LoginJob& job, std::string_view token,
                            std::string_view logintime, std::string_view timestamp);
std::string login_address(const LoginJob& job);
std::string login_token_address(std::string_view passport);

struct LoginOutcome {
  bool token_requested = false;
  std::string login_token;      // the token the attempt used (the fetched one, maybe "")
  std::string body;             // the form sent
  bool answered = false;        // the login request got an answer
  std::string account_cookies;  // the answer's cookies ("" when none came)
  std::string code;             // cut from the answer, "" when none
  LoginEffect effect = LoginEffect::kNoAnswer;
  std::string message;          // the notice message, "" for none
};
LoginOutcome run_login(const LoginJob& job);

// A new login code: the code string and the image.
struct CaptchaOutcome {
  std::string codestring;  // without the "captchaservice" prefix
  std::string image_url;
  bool image_fetched = false;
  Bytes image;             // the picture file, "" when it did not come
};
std::string login_codestring_address(std::string_view passport, std::string_view login_token,
                                     std::string_view timestamp);
CaptchaOutcome run_login_captcha(std::string_view login_token, const Hosts& h = hosts());

// The plain-HTTP link-redirect page that leads to the passport's registration page.
std::string registration_address(const Hosts& h = hosts());

}  // namespace tavlo
