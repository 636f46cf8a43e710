#include "cloud/page/login_page.h"

#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <cstdio>
#include <memory>

#include "cloud/cloud_login.h"
#include "platform/paths.h"
#include "platform/qt/browser.h"
#include "platform/qt/picture_button.h"
#include "platform/qt/qt_text.h"
#include "platform/qt/ui_call.h"
#include "shell/artwork.h"
#include "shell/shell.h"
#include "shell/window_parts.h"
#include "shell/workers.h"
#include "web/http_request.h"

namespace tavlo {

namespace {
// The top of 百度按钮背景框 once a code was asked for: the code box and image show.
constexpr int CODE_ROW_UNCOVERED_TOP = 215;
constexpr const char* LOGGED_IN_AS = "当前帐号：%1";
constexpr const char* LOGGED_OUT_TEXT = "已退出登录。";
}  // namespace

LoginPage::LoginPage(Shell& shell, SharedAccount account, AccountStore store)
    : shell_(shell), account_(std::move(account)), store_(std::move(store)) {
  root_ = picture_box(nullptr, "登录百度背景框", 0, 0, 698, 374);
  user_ = edit_box(root_, "用户名", 249, 74, 200, 40);
  password_ = edit_box(root_, "密码", 249, 121, 200, 40);
  password_->setEchoMode(QLineEdit::Password);
  code_ = edit_box(root_, "验证码", 249, 168, 95, 40);
  code_->setFrame(true);
  code_picture_ = picture_box(root_, "画板2", 350, 167, 100, 42);
  buttons_ = picture_box(root_, "百度按钮背景框", 210, 167, 245, 90);
  remember_ = picture_button(buttons_, "记住账号BN", 0, 10, 67, 16);
  remember_->setCheckable(true);
  login_button_ = picture_button(buttons_, "登录百度BN", 0, 42, 98, 40);
  register_button_ = picture_button(buttons_, "注册百度BN", 150, 42, 98, 40);
  hint_ = transparent_label(root_, "提示标签", 186, 337, 500, 35,
                            "软件需要百度云的支持，请先使用百度账号登录！如果没有，请先注册一个账号。");
  hint_->setWordWrap(true);
  // Below the buttons (also once the code row has pushed them down); shown while logged in.
  account_label_ = transparent_label(root_, "登录状态标签", 212, 307, 160, 26);
  account_label_->setTextFormat(Qt::PlainText);
  account_label_->hide();
  log_out_button_ = place(new QPushButton(u8("退出登录"), root_), "退出登录BN", 375, 307, 80, 26);
  log_out_button_->setCursor(Qt::PointingHandCursor);
  log_out_button_->hide();
  {
    const QPixmap off = art(QStringLiteral("check_remember_off"), QSize(67, 16));
    const QPixmap on = art(QStringLiteral("check_remember_on"), QSize(67, 16));
    remember_->set_pictures(off, off);
    remember_->set_checked_pictures(on, on);
  }
  on_first_show(root_, [this] {
    set_box_art(root_, "bg_login");
    set_button_art(login_button_, "btn_login", false);
    set_button_art(register_button_, "btn_register", false);
  });
  shell.place(Page::login, root_);

  on_click(login_button_, [this] { log_in(); });
  // Enter in the password or the code box does what the button does.
  for (QLineEdit* box : {password_, code_})
    on_enter_key(box, [this] {
      if (login_button_->isEnabled()) log_in();
    });
  QObject::connect(log_out_button_, &QPushButton::clicked, root_, [this] { log_out(); });
  on_click(register_button_, [] {
    QDesktopServices::openUrl(QUrl(qs_gbk(registration_address())));
  });
  on_left_press(code_picture_, [this] { fetch_captcha(); }, true);
  shell.on_shown(Page::login, [this] { restore_account(); });
}

void LoginPage::log_in() {
  if (logging_in_) return;  // one login at a time: a second would race the first
  const std::string typed_user = user_->text().toStdString();
  const std::string typed_password = password_->text().toStdString();
  // Emptiness first, then what GBK cannot carry to the passport.
  std::string problem = login_input_problem(typed_user, typed_password);
  const LoginTexts texts = login_texts_of(typed_user, typed_password, code_->text().toStdString());
  if (problem.empty()) problem = texts.problem;
  if (!problem.empty()) {
    hint_->setText(qs_gbk(problem));
    return;
  }
  const std::string& user = texts.user;
  const std::string& password = texts.password;
  logging_in_ = true;
  login_button_->setEnabled(false);
  const NoticePanel& notice = shell_.notice();
  notice.show();
  notice.set_text(u8(LOGIN_PROGRESS_TEXT));
  // The worker gets copies: what it sends cannot change under it.
  const CloudSession s = account_->session();
  LoginJob job = make_login_job(user, password, texts.code, s.login_token,
                                s.captcha_codestring);
  start_worker([this, job = std::move(job), account = account_, notice, captchas = captchas_]() mutable {
    const LoginOutcome out = run_login(job);
    // The same rule as the command line's: cookies, token and code as the answer leaves them.
    account->change([&](CloudSession& s) { apply_login_outcome(s, out); });
    switch (out.effect) {
      case LoginEffect::kSuccess:
        notice.set_text(out.message);
        ui_call([this, user = job.user] {
          shell_.show_page(Page::search);
          save_account();
          // The button stays off until a logout.
          login_ended(user);
        });
        break;
      case LoginEffect::kCodeNeeded: {
        ui_call([this] {
          buttons_->move(buttons_->x(), CODE_ROW_UNCOVERED_TOP);
          code_->setFocus(Qt::OtherFocusReason);  // the code is typed next
          login_ended({});
        });
        notice.set_text(out.message);
        const LatestJob::Ticket ticket = captchas.renew();
        const CaptchaOutcome captcha = run_login_captcha(out.login_token);
        ticket.deliver([this, captcha] { show_captcha(captcha); });
        break;
      }
      case LoginEffect::kMessage:
      case LoginEffect::kNoAnswer:
        notice.set_text(out.message);
        ui_call([this, wrong_code = out.code == "6"] {
          if (wrong_code) {
            code_->setFocus(Qt::OtherFocusReason);
            code_->selectAll();
          }
          login_ended({});
        });
        break;
      case LoginEffect::kUnknown:
        ui_call([this] { login_ended({}); });
        break;  // a code outside the table: the progress text stays
    }
    notice.flash();
  });
}

void LoginPage::login_ended(const std::string& user) {
  logging_in_ = false;
  if (user.empty()) {
    login_button_->setEnabled(account_label_->isHidden());
    return;
  }
  login_button_->setEnabled(false);
  show_logged_in(user);
}

void LoginPage::show_logged_in(const std::string& user) {
  account_label_->setText(u8(LOGGED_IN_AS).arg(qs_gbk(user)));
  account_label_->setVisible(!user.empty());
  log_out_button_->setVisible(!user.empty());
  account_label_->raise();
  log_out_button_->raise();
}

void LoginPage::log_out() {
  account_->change([](CloudSession& s) { s = CloudSession{}; });
  // The passport's and the service's cookies, in the engine's store (and its file) and in
  // the pages' profile; the session the command line keeps between runs.
  cookie_store_clear();
  clear_profile_cookies();
  std::remove(data_file(CLOUD_SESSION_FILE_NAME).c_str());
  // The remembered login: the page is no longer filled from it.
  store_.save(false, {}, {});
  remember_->setChecked(false);
  password_->clear();
  code_->clear();
  show_logged_in({});
  login_button_->setEnabled(!logging_in_);
  const NoticePanel& notice = shell_.notice();
  notice.show();
  notice.set_text(u8(LOGGED_OUT_TEXT));
  notice.flash();
}

void LoginPage::fetch_captcha() {
  const std::string token = account_->session().login_token;
  const LatestJob::Ticket ticket = captchas_.renew();
  auto out = std::make_shared<CaptchaOutcome>();
  if (!run_pumped([token, out] { *out = run_login_captcha(token); })) return;
  if (ticket.current()) show_captcha(*out);
}

// The new code string and address, and the picture (none when it did not come).
void LoginPage::show_captcha(const CaptchaOutcome& out) {
  account_->change([&](CloudSession& s) { apply_login_captcha(s, out); });
  const QPixmap picture = out.image_fetched ? code_picture(out.image) : QPixmap();
  if (picture.isNull()) code_picture_->clear();
  else code_picture_->setPixmap(picture);
}

void LoginPage::save_account() {
  store_.save(remember_->isChecked(), gbk_of(user_->text()), gbk_of(password_->text()));
}

void LoginPage::restore_account() {
  const std::optional<RememberedAccount> kept = store_.restore();
  if (!kept) return;
  remember_->setChecked(true);
  user_->setText(qs_gbk(kept->name));
  password_->setText(qs_gbk(kept->pass));
}

}  // namespace tavlo
