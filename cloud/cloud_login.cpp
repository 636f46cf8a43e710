/*
 * Builds and runs the passport login exchange. When the job carries no login token, run_login
 * fetches one. It then posts a percent-encoded form from login_form_body with a random logintime
 * and a millisecond timestamp. It merges the returned cookies into the outcome and maps the
 * answer's error code through login_code_table to an effect and a GBK message. run_login_captcha
 * uses the token to fetch a code string and then downloads its image. login_texts_of checks that
 * the typed texts convert to GBK, and builds no request itself.
 */
#include "cloud/cloud_login.h"

#include <chrono>
#include <cstring>
#include <ctime>
#include <random>

#include "web/gbk_edge.h"
#include "web/http_request.h"
#include "web/percent.h"

namespace tavlo {

namespace {

// Each thread draws from its own generator, seeded from the clock and the system's source.
std::mt19937_64& generator() {
  // Seeded once per thread on first use, from two random_device draws mixed with both halves of
  // the steady clock count.
  thread_local std::mt19937_64 g([] {
    std::random_device rd;
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    std::seed_seq seq{static_cast<unsigned>(rd()), static_cast<unsigned>(rd()),
                      static_cast<unsigned>(now), static_cast<unsigned>(now >> 32)};
    return std::mt19937_64(seq);
  }());
  return g;
}

int draw(int low, int high) { return std::uniform_int_distribution<int>(low, high)(generator()); }

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar.
long long days_from_civil(long long y, unsigned m, unsigned d) {
  // January and February count as months of the previous year, so leap days fall at a year's end.
  // For 1970-01-01: y becomes 1969, era 4, yoe 369, doy 306, doe 135080, and 4 × 146097 + 135080 −
  // 719468 = 0.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

const char* const PASSPORT_CODE_PREFIX = "captchaservice";

}  // namespace

std::string make_timestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // Seconds of the local wall clock since 1970-01-01 00:00, less the eight hours to 08:00.
  const long long wall = days_from_civil(local.tm_year + 1900LL, unsigned(local.tm_mon + 1),
                                         unsigned(local.tm_mday)) * 86400LL +
                         local.tm_hour * 3600LL + local.tm_min * 60LL + local.tm_sec;
  // With a local clock of 1970-01-01 08:00:00, wall is 28800 and s is 0, so the result is a random
  // number from 0 to 999. Any later time gives s × 1000 plus a millisecond part that is drawn at
  // random, not read from the clock.
  const long long s = wall - 8 * 3600LL;
  return std::to_string(s * 1000 + draw(0, 999));
}

std::string random_digits(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out.push_back(static_cast<char>('0' + draw(0, 9)));
  return out;
}

std::string cut_login_token(std::string_view answer) {
  const void* hit = memmem(answer.data(), answer.size(), "token", 5);
  if (!hit) return {};
  const std::size_t p0 = static_cast<std::size_t>(static_cast<const char*>(hit) - answer.data());
  if (p0 < 2) return {};  // 1-based position 1 or 2
  const std::size_t start = p0 + 7;  // after "token" and the two bytes that follow it
  if (start >= answer.size()) return {};
  // Takes at most 32 bytes, starting seven past the hit. A hit at offset 10 reads from offset 17,
  // and fewer bytes are taken when the answer ends sooner.
  return text_of(answer.substr(start, 32));
}

std::string cut_login_code(std::string_view answer) { return text_between(answer, "error=", "'"); }

std::string login_input_problem(std::string_view user, std::string_view password) {
  if (user.empty() && password.empty()) return gbk("请输入帐号和登录密码！");
  if (user.empty()) return gbk("你没有填写登录帐号！");
  if (password.empty()) return gbk("你没有填写用户密码！");
  return {};
}

LoginTexts login_texts_of(std::string_view user_utf8, std::string_view password_utf8,
                          std::string_view code_utf8) {
  LoginTexts t;
  const std::optional<std::string> user = gbk_bytes_of(user_utf8);
  const std::optional<std::string> password = gbk_bytes_of(password_utf8);
  const std::optional<std::string> code = gbk_bytes_of(code_utf8);
  // The checks run in the order user, password, code, and the first that fails sets the only
  // problem. The three fields stay empty unless all three convert.
  if (!user) {
    // The character is named by its code point: GBK cannot show it in the message either.
    t.problem = gbk("登录帐号中的字符 ") + code_points_text(first_character_gbk_lacks(user_utf8)) +
                gbk(" 无法发送给通行证（通行证只收GBK字符）！");
  } else if (!password) {
    // The password's characters are not shown.
    t.problem = gbk("登录密码中有无法发送给通行证的字符（通行证只收GBK字符）！");
  } else if (!code) {
    t.problem = gbk("验证码中有无法发送给通行证的字符！");
  } else {
    t.user = *user;
    t.password = *password;
    t.code = *code;
  }
  return t;
}

const std::vector<LoginCodeRow>& login_code_table() {
  static const std::vector<LoginCodeRow> table = {
      {"0", "恭喜！登录成功......！", LoginEffect::kSuccess},
      {"1", "帐号错误！请检查你的帐号是否正确？", LoginEffect::kMessage},
      {"2", "帐号错误！请检查你的帐号是否正确？", LoginEffect::kMessage},
      {"4", "密码错误！请确认你的密码是否正确？", LoginEffect::kMessage},
      {"6", "验证码输入错误！请重新输入！", LoginEffect::kMessage},
      {"257", "需要输入验证码才能登录帐户！", LoginEffect::kCodeNeeded},
  };
  return table;
}

// An empty code means no code was cut from the answer. A code missing from the table, such as "3",
// is kUnknown, and login_message gives "" for it.
LoginEffect login_effect(std::string_view code) {
  if (code.empty()) return LoginEffect::kNoAnswer;
  for (const LoginCodeRow& row : login_code_table())
    if (code == row.code) return row.effect;
  return LoginEffect::kUnknown;
}

std::string login_message(std::string_view code) {
  if (code.empty()) return gbk(LOGIN_NO_ANSWER_TEXT);
  for (const LoginCodeRow& row : login_code_table())
    if (code == row.code) return gbk(row.message_utf8);
  return {};
}

LoginJob make_login_job(std::string user, std::string password, std::string typed_code,
                        std::string login_token, std::string captcha_codestring,
                        const Hosts& h) {
  LoginJob job;
  job.user = std::move(user);
  job.password = std::move(password);
  job.typed_code = std::move(typed_code);
  job.login_token = std::move(login_token);
  job.captcha_codestring = std::move(captcha_codestring);
  job.passport = h.passport;
  job.pan_web = h.pan_web;
  return job;
}

std::string login_token_address(std::string_view passport) {
  return "https://" + std::string(passport) + "/v2/api/?getapi&class=login&tpl=mn&tangram=true";
}

std::string login_address(const LoginJob& job) {
  return "https://" + job.passport + "/v2/api/?login";
}

std::string login_form_body(const LoginJob& job, std::string_view token,
                            std::string_view logintime, std::string_view timestamp) {
  // A repeated attempt (a token kept from an earlier one) carries the verification part.
  std::string verification;
  if (!job.login_token.empty()) {
    verification = "&verifycode=" + percent_encode(job.typed_code, false) + "&codestring=" +
                   PASSPORT_CODE_PREFIX + percent_encode(job.captcha_codestring, false);
  }
  std::string body = "ppui_logintime=";
  body.append(logintime);
  // The token and the code string come from the passport's answers: encoded like the rest,
  // they cannot add fields to the form.
  body += "&charset=utf-8&token=" + percent_encode(token, false);
  body += "&isPhone=false&index=0&u=&safeflg=0&staticpage=http%3A%2F%2F" + job.pan_web +
          "%2Fcache%2Fuser%2Fhtml%2Fjump.html";
  body += "&loginType=1&tpl=mn&callback=parent.bdPass.api.login._postCallback&username=" +
          percent_encode(job.user, false);
  body += "&password=" + percent_encode(job.password, false);
  // The verification part sits between the password and tt, and it is empty on a first attempt.
  body += verification;
  body += "&tt=";
  body.append(timestamp);
  return body;
}

LoginOutcome run_login(const LoginJob& job) {
  LoginOutcome out;
  // token_requested tells the caller that a fresh token was fetched here. out.login_token can be
  // put into a later job, and a non-empty token there makes login_form_body add the verification
  // part.
  if (job.login_token.empty()) {
    out.token_requested = true;
    out.login_token = cut_login_token(http_request_bytes(login_token_address(job.passport)));
  } else {
    out.login_token = job.login_token;
  }
  out.body = login_form_body(job, out.login_token, random_digits(5), make_timestamp());
  std::string returned;
  RequestOptions o;
  o.method = HttpMethod::kPost;
  o.body = out.body;
  o.returned_cookies = &returned;
  const std::string answer = http_request(login_address(job), o);
  // Cookies are merged only when the request completed. The code, effect and message are read in
  // either case, from whatever text came back.
  out.answered = last_request_report().ok;
  // The answer's cookies as the account keeps them: one per name, none deleted or broken.
  if (out.answered) merge_cookies(out.account_cookies, returned);
  out.code = cut_login_code(answer);
  out.effect = login_effect(out.code);
  out.message = login_message(out.code);
  return out;
}

std::string login_codestring_address(std::string_view passport, std::string_view login_token,
                                     std::string_view timestamp) {
  std::string url = "https://" + std::string(passport) + "/v2/?reggetcodestr&token=" +
                    percent_encode(login_token, false);
  url += "&tpl=netdisk&apiver=v3&tt=";
  url.append(timestamp);
  return url;
}

CaptchaOutcome run_login_captcha(std::string_view login_token, const Hosts& h) {
  CaptchaOutcome out;
  const std::string answer =
      http_request(login_codestring_address(h.passport, login_token, make_timestamp()));
  out.codestring = text_between(answer, PASSPORT_CODE_PREFIX, "\"");
  // The image address puts the prefix back in front of the percent-encoded code string that was
  // read after it.
  out.image_url = "https://" + h.passport + "/cgi-bin/genimage?" + PASSPORT_CODE_PREFIX +
                  percent_encode(out.codestring, false);
  Bytes image = http_request_bytes(out.image_url);
  // The image counts as fetched only if the request succeeded and gave between 1 and
  // MAX_CODE_IMAGE_BYTES bytes. Otherwise out.image stays empty.
  out.image_fetched = last_request_report().ok && !image.empty() &&
                      image.size() <= MAX_CODE_IMAGE_BYTES;
  if (out.image_fetched) out.image = std::move(image);
  return out;
}

std::string registration_address(const Hosts& h) {
  // Encoded twice because it sits as u= inside an address that is itself carried, encoded, as
  // url=. After one decoding it is still encoded.
  const std::string twice = percent_encode(percent_encode(h.register_return, false), false);
  return "http://" + h.pan_web + "/ulink?url=https%3A%2F%2F" + h.passport +
         "%2Fv2%2F%3Freg%26regType%3D1%26tpl%3Dmn%26u%3D" + twice + "&";
}

}  // namespace tavlo
