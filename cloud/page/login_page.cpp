// The login page: the login worker, the login code image in 画板2, the registration page.
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <atomic>
#include <memory>

#include "state/app_state.h"
#include "cloud/cloud_login.h"
#include "cloud/page/cloud_page.h"
#include "shell/handlers.h"
#include "shell/notice_panel.h"
#include "platform/qt/picture_button.h"
#include "shell/program.h"
#include "platform/qt/qt_text.h"
#include "shell/ui.h"
#include "platform/qt/ui_call.h"

namespace tavlo {

namespace {

// The top of 百度按钮背景框 once a code was asked for: the code box and image show.
constexpr int CODE_ROW_UNCOVERED_TOP = 215;
constexpr int SEARCH_PAGE = 1;

// Bumped by every code image fetch; an image that a newer fetch replaced is dropped, so the
// picture and the code string sent with the next attempt always belong together.
std::atomic<unsigned> captcha_generation{0};

// UI thread: the new code string and address, and the picture (none when it did not come).
void show_login_captcha(const CaptchaOutcome& out, unsigned generation) {
  if (generation != captcha_generation.load() || !ui().画板2) return;
  AppState& s = app_state();
  s.captcha_codestring = out.codestring;
  s.captcha_image_url = out.image_url;
  const QPixmap picture = out.image_fetched ? code_picture(out.image) : QPixmap();
  if (picture.isNull()) ui().画板2->clear();
  else ui().画板2->setPixmap(picture);
}

void login_worker(const LoginJob& job) {
  const LoginOutcome out = run_login(job);
  // The account's cookies are those of this answer from now on.
  if (out.answered) replace_account_cookies(out.account_cookies);
  if (out.token_requested) {
    ui_call([token = out.login_token] { app_state().login_token = token; });
  }
  switch (out.effect) {
    case LoginEffect::kSuccess:
      set_notice_text(out.message);
      ui_call([] {
        Ui& u = ui();
        if (!u.主窗口) return;
        AppState& s = app_state();
        s.captcha_image_url.clear();
        s.captcha_codestring.clear();
        s.login_token.clear();
        u.A高级选择夹->setCurrentIndex(SEARCH_PAGE);
        save_account();
        // There is no logout: the button stays off for the rest of the run.
        u.登录百度BN->setEnabled(false);
      });
      break;
    case LoginEffect::kCodeNeeded: {
      ui_call([] {
        if (QLabel* box = ui().百度按钮背景框) box->move(box->x(), CODE_ROW_UNCOVERED_TOP);
      });
      set_notice_text(out.message);
      const unsigned generation = ++captcha_generation;
      const CaptchaOutcome captcha = run_login_captcha(out.login_token);
      ui_call([captcha, generation] { show_login_captcha(captcha, generation); });
      break;
    }
    case LoginEffect::kMessage:
    case LoginEffect::kNoAnswer:
      set_notice_text(out.message);
      break;
    case LoginEffect::kUnknown:
      break;  // a code outside the table: the progress text stays
  }
  flash_notice();
}

}  // namespace

void log_in() {
  Ui& u = ui();
  AppState& s = app_state();
  const std::string user = gbk_of(u.用户名->text());
  const std::string password = gbk_of(u.密码->text());
  const std::string problem = login_input_problem(user, password);
  if (!problem.empty()) {
    u.提示标签->setText(qs_gbk(problem));
    return;
  }
  show_notice();
  set_notice_text(gbk(LOGIN_PROGRESS_TEXT));
  // The worker gets copies: what it sends cannot change under it.
  LoginJob job = make_login_job(user, password, gbk_of(u.验证码->text()), s.login_token,
                                s.captcha_codestring);
  start_worker([job = std::move(job)] { login_worker(job); });
}

void fetch_login_captcha() {
  const std::string token = app_state().login_token;
  const unsigned generation = ++captcha_generation;
  auto out = std::make_shared<CaptchaOutcome>();
  if (!run_pumped([token, out] { *out = run_login_captcha(token); })) return;
  show_login_captcha(*out, generation);
}

void open_registration_page() { open_in_browser(registration_address()); }

}  // namespace tavlo
