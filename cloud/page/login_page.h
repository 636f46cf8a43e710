// The login page: the account boxes, the login worker, the login code image in 画板2, the
// registration page, the account logged in and its logout.
#pragma once

#include "platform/qt/window_side.h"

#include <functional>
#include <optional>
#include <string>

#include "cloud/page/cloud_account.h"
#include "shell/latest_job.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace tavlo {

class PictureButton;
class Shell;

// Where a login that succeeded is remembered, and read back when the page shows. GBK text.
struct RememberedAccount {
  std::string name;
  std::string pass;
};
struct AccountStore {
  // After a login that succeeded: remembers (or forgets) the account.
  std::function<void(bool remember, const std::string& name, const std::string& pass)> save;
  // The remembered account, when there is one.
  std::function<std::optional<RememberedAccount>()> restore;
};

class LoginPage {
 public:
  LoginPage(Shell& shell, SharedAccount account, AccountStore store);
  LoginPage(const LoginPage&) = delete;
  LoginPage& operator=(const LoginPage&) = delete;

  // 登录百度BN (and Enter in 密码 or 验证码): checks the input, then starts the login
  // worker; nothing while a login runs.
  void log_in();
  void fetch_captcha();        // a press on 画板2; the window waits, alive
  void restore_account();      // when the page shows
  // Remembers (or forgets) the account in the boxes as the remember box says.
  void save_account();
  // 退出登录: the account's cookies, the session kept between runs and the remembered
  // login go; another account may log in.
  void log_out();

 private:
  void show_captcha(const struct CaptchaOutcome& out);
  // After a login's answer (UI thread): `user` logged in, or "" when the attempt failed.
  void login_ended(const std::string& user);
  void show_logged_in(const std::string& user);

  Shell& shell_;
  SharedAccount account_;
  AccountStore store_;
  QLabel* root_;
  QLineEdit* user_;
  QLineEdit* password_;
  QLineEdit* code_;
  QLabel* code_picture_;
  QLabel* buttons_;
  PictureButton* remember_;
  PictureButton* login_button_;
  PictureButton* register_button_;
  QLabel* hint_;
  QLabel* account_label_;     // 登录状态标签: who is logged in
  QPushButton* log_out_button_;  // 退出登录BN
  bool logging_in_ = false;
  // A code image that a newer fetch replaced is dropped, so the picture and the code string
  // sent with the next attempt always belong together.
  LatestJob captchas_;
};

}  // namespace tavlo
