// The login page of the real window against the substitute passport.
#include <QDesktopServices>
#include <QTextBrowser>
#include <filesystem>

#include "cloud_gui_fixture.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "cloud/cloud_session.h"

namespace tavlo::test {
namespace {

class LoginPage : public CloudGui {
 protected:
  void SetUp() override {
    CloudGui::SetUp();
    the_sandbox->clear_requests();
  }
  static QLabel* hint() { return control<QLabel>("提示标签"); }
  static QLabel* button_box() { return control<QLabel>("百度按钮背景框"); }
  static QLabel* code_picture() { return control<QLabel>("画板2"); }
  static std::string settings(const char* key) {
    return profile_read(the_cloud->settings, ACCOUNT_SECTION, key);
  }
};

TEST_F(LoginPage, InputChecksGoToTheHintLabelAndAskNothing) {
  struct Case {
    const char* user;
    const char* pass;
    const char* hint;
  } cases[] = {
      {"", "", "请输入帐号和登录密码！"},
      {"", "tavlo123", "你没有填写登录帐号！"},
      {"tavlo", "", "你没有填写用户密码！"},
      // The passport's form is GBK: what it cannot carry is refused, never sent as "?".
      {"김철수", "tavlo123", "登录帐号中的字符 U+AE40 无法发送给通行证（通行证只收GBK字符）！"},
      {"tavlo", "🎬", "登录密码中有无法发送给通行证的字符（通行证只收GBK字符）！"},
  };
  for (const Case& c : cases) {
    hint()->clear();
    log_in_as(c.user, c.pass);
    EXPECT_EQ(hint()->text(), u8(c.hint)) << c.user << "/" << c.pass;
    EXPECT_FALSE(notice()->isVisible());
  }
  EXPECT_TRUE(requests_to("passport").empty());
}

TEST_F(LoginPage, PlainLoginRemembersTheAccountAndLeavesTheButtonOff) {
  control<PictureButton>("记住账号BN")->setChecked(true);
  NoticeWatch watch;
  log_in_as("tavlo", "tavlo123");
  EXPECT_TRUE(watch.showed("正在登录你的帐号！请耐心等待......")) << watch.dump();
  EXPECT_TRUE(watch.hidden_after_showing("恭喜！登录成功......！")) << watch.dump();
  EXPECT_EQ(main_pages()->currentIndex(), 1) << "on to the search page";
  EXPECT_FALSE(control<PictureButton>("登录百度BN")->isEnabled());
  EXPECT_EQ(session().login_token, "");
  EXPECT_NE(account_cookies().find("BDUSS="), std::string::npos);
  EXPECT_EQ(settings("Lock"), "1");
  EXPECT_EQ(settings("Name"), "tavlo");
  EXPECT_EQ(settings("Pass"), "tavlo123");
  // The token request, then the login: two passport requests, nothing else.
  const auto sent = requests_to("passport");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].target, "/v2/api/?getapi&class=login&tpl=mn&tangram=true");
  EXPECT_EQ(sent[1].target, "/v2/api/?login");
  EXPECT_NE(sent[1].body.find("&username=tavlo&password=tavlo123&tt="), std::string::npos) << sent[1].body;

  // The remembered account comes back when the login page is shown again.
  control<QLineEdit>("用户名")->clear();
  control<QLineEdit>("密码")->clear();
  control<PictureButton>("记住账号BN")->setChecked(false);
  main_pages()->setCurrentIndex(0);
  my_pages()->setCurrentIndex(0);
  my_pages()->setCurrentIndex(1);
  EXPECT_EQ(control<QLineEdit>("用户名")->text(), u8("tavlo"));
  EXPECT_EQ(control<QLineEdit>("密码")->text(), u8("tavlo123"));
  EXPECT_TRUE(control<PictureButton>("记住账号BN")->isChecked());

  // Not remembered: only Lock goes to "0"; the fields are not filled any more.
  fresh_run();
  log_in_as("影迷", "yingmi123");
  EXPECT_FALSE(control<PictureButton>("登录百度BN")->isEnabled());
  EXPECT_EQ(settings("Lock"), "0");
  EXPECT_EQ(settings("Name"), "tavlo");
  control<QLineEdit>("用户名")->clear();
  my_pages()->setCurrentIndex(0);
  my_pages()->setCurrentIndex(1);
  EXPECT_EQ(control<QLineEdit>("用户名")->text(), QString());
}

TEST_F(LoginPage, DemandedCodeUncoversTheCodeRowThenWrongThenRightCode) {
  NoticeWatch watch;
  log_in_as("captcha", "captcha123");
  EXPECT_TRUE(watch.hidden_after_showing("需要输入验证码才能登录帐户！")) << watch.dump();
  EXPECT_EQ(button_box()->y(), 215);
  EXPECT_EQ(button_box()->x(), 210);
  ASSERT_NE(code_picture()->pixmap().isNull(), true) << "the code image is drawn";
  const std::string codestring = session().captcha_codestring;
  ASSERT_FALSE(codestring.empty());
  EXPECT_EQ(session().captcha_image_url,
            "https://" + hosts().passport + "/cgi-bin/genimage?captchaservice" + codestring);
  EXPECT_EQ(session().login_token.size(), 32u);
  const QImage first_image = code_picture()->pixmap().toImage();

  // The code "6": a wrong code; the image stays.
  NoticeWatch wrong;
  log_in_as("captcha", "captcha123", "6");
  EXPECT_TRUE(wrong.showed("验证码输入错误！请重新输入！")) << wrong.dump();
  EXPECT_EQ(session().captcha_codestring, codestring);
  EXPECT_EQ(code_picture()->pixmap().toImage(), first_image);

  // The right code: logged in; the code row stays uncovered.
  const std::string code = the_sandbox->code_of(codestring);
  NoticeWatch right;
  log_in_as("captcha", "captcha123", code);
  EXPECT_TRUE(right.showed("恭喜！登录成功......！")) << right.dump();
  EXPECT_EQ(button_box()->y(), 215);
  EXPECT_EQ(session().captcha_codestring, "");
  EXPECT_EQ(session().captcha_image_url, "");

  // The repeated attempts carried the verification part, without a token request.
  const auto sent = requests_to("passport");
  int tokens = 0;
  for (const auto& r : sent) tokens += r.target.rfind("/v2/api/?getapi", 0) == 0 ? 1 : 0;
  EXPECT_EQ(tokens, 1);
  const auto last = sent.back();
  EXPECT_NE(last.body.find("&verifycode=" + code + "&codestring=captchaservice" + codestring + "&tt="),
            std::string::npos)
      << last.body;
}

TEST_F(LoginPage, ClickOnTheCodePictureFetchesANewCode) {
  log_in_as("captcha", "captcha123");
  const std::string before = session().captcha_codestring;
  ASSERT_FALSE(before.empty());
  QTest::mousePress(code_picture(), Qt::LeftButton);
  ASSERT_TRUE(wait_until_quiet());
  EXPECT_NE(session().captcha_codestring, before);
  EXPECT_FALSE(code_picture()->pixmap().isNull());
  // The new code is the one that logs in.
  NoticeWatch watch;
  log_in_as("captcha", "captcha123", the_sandbox->code_of(session().captcha_codestring));
  EXPECT_TRUE(watch.showed("恭喜！登录成功......！")) << watch.dump();
}

TEST_F(LoginPage, EachErrorCodeShowsItsMessage) {
  struct Case {
    const char* user;
    const char* pass;
    const char* message;
  } cases[] = {
      {"tavlo", "wrong", "密码错误！请确认你的密码是否正确？"},   // 4
      {"nobody", "x", "帐号错误！请检查你的帐号是否正确？"},      // 2
      {"<bad>", "x", "帐号错误！请检查你的帐号是否正确？"},       // 1
  };
  for (const Case& c : cases) {
    fresh_run();
    NoticeWatch watch;
    log_in_as(c.user, c.pass);
    EXPECT_TRUE(watch.hidden_after_showing(c.message)) << c.user << "\n" << watch.dump();
    EXPECT_TRUE(control<PictureButton>("登录百度BN")->isEnabled());
    EXPECT_EQ(button_box()->y(), 167) << "no code was asked for";
  }
  // A password holding the form's own characters logs in (it goes percent-encoded).
  const std::string pass = "a&b=c%d+e f";
  const std::string name = new_account(pass);
  fresh_run();
  NoticeWatch watch;
  log_in_as(name, pass);
  EXPECT_TRUE(watch.showed("恭喜！登录成功......！")) << watch.dump();
  // A code outside the table (a token the passport never issued): no message of ours. The
  // login went out with that token, and its answer came with the code (no panel text alone
  // proves that a login ran).
  fresh_run();
  the_cloud->account->change([](CloudSession& s) { s.login_token = std::string(32, '0'); });
  const std::size_t before = requests_so_far();
  NoticeWatch unknown;
  log_in_as("empty", "empty123");
  const auto sent = requests_to("passport", before);
  ASSERT_EQ(sent.size(), 1u) << "no token request: the token was there";
  EXPECT_EQ(sent[0].target, "/v2/api/?login");
  EXPECT_NE(sent[0].body.find("&token=" + std::string(32, '0') + "&"), std::string::npos) << sent[0].body;
  EXPECT_TRUE(unknown.showed("正在登录你的帐号！请耐心等待......")) << unknown.dump();
  for (const auto& s : unknown.seen())
    EXPECT_TRUE(s.text == u8("正在登录你的帐号！请耐心等待......") || !s.visible) << unknown.dump();
  EXPECT_FALSE(notice()->isVisible());
  EXPECT_TRUE(control<PictureButton>("登录百度BN")->isEnabled());
}

// While a login waits for its answer, the button is off and another click or Enter starts
// nothing; the button comes back when the answer is in.
TEST_F(LoginPage, ASecondLoginWhileOneRunsStartsNothing) {
  std::string error;
  ASSERT_TRUE(the_sandbox->add_fault_spec("passport:/v2/api/=slow:1500x1", &error)) << error;
  main_pages()->setCurrentIndex(0);
  my_pages()->setCurrentIndex(1);
  control<QLineEdit>("用户名")->setText(QStringLiteral("tavlo"));
  control<QLineEdit>("密码")->setText(QStringLiteral("wrong"));
  auto* button = control<PictureButton>("登录百度BN");
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_FALSE(button->isEnabled());
  QTest::mouseClick(button, Qt::LeftButton);
  QTest::keyClick(control<QLineEdit>("密码"), Qt::Key_Return);
  the_cloud->login.log_in();
  ASSERT_TRUE(wait_until([&] { return button->isEnabled(); }));
  ASSERT_TRUE(wait_until_quiet());
  int logins = 0;
  for (const auto& r : requests_to("passport")) logins += r.target == "/v2/api/?login" ? 1 : 0;
  EXPECT_EQ(logins, 1);
}

// Enter in the password box logs in, as the button does; after a demanded code the code box
// has the keyboard, and Enter there logs in with the code.
TEST_F(LoginPage, EnterInThePasswordOrTheCodeBoxLogsIn) {
  main_pages()->setCurrentIndex(0);
  my_pages()->setCurrentIndex(1);
  control<QLineEdit>("用户名")->setText(QStringLiteral("captcha"));
  auto* password = control<QLineEdit>("密码");
  password->setText(QStringLiteral("captcha123"));
  NoticeWatch watch;
  QTest::keyClick(password, Qt::Key_Return);
  ASSERT_TRUE(wait_until_quiet());
  EXPECT_TRUE(watch.showed("需要输入验证码才能登录帐户！")) << watch.dump();
  auto* code = control<QLineEdit>("验证码");
  EXPECT_EQ(test_window()->focusWidget(), code);
  code->setText(QString::fromStdString(the_sandbox->code_of(session().captcha_codestring)));
  NoticeWatch right;
  QTest::keyClick(code, Qt::Key_Return);
  ASSERT_TRUE(wait_until_quiet());
  EXPECT_TRUE(right.showed("恭喜！登录成功......！")) << right.dump();
  // Logged in: Enter starts nothing more, as the button, which is off.
  const std::size_t before = requests_so_far();
  my_pages()->setCurrentIndex(0);
  my_pages()->setCurrentIndex(1);
  QTest::keyClick(password, Qt::Key_Return);
  ASSERT_TRUE(wait_until_quiet());
  EXPECT_TRUE(requests_to("passport", before).empty());
}

// The page names the account logged in; 退出登录 forgets it (the account's cookies, the
// session kept for the next run, the remembered login) and another account logs in.
TEST_F(LoginPage, LogOutLetsAnotherAccountLogIn) {
  auto* account = control<QLabel>("登录状态标签");
  auto* log_out = control<QPushButton>("退出登录BN");
  EXPECT_FALSE(account->isVisible());
  EXPECT_FALSE(log_out->isVisible());
  control<PictureButton>("记住账号BN")->setChecked(true);
  log_in_as("tavlo", "tavlo123");
  main_pages()->setCurrentIndex(0);
  my_pages()->setCurrentIndex(1);
  EXPECT_TRUE(account->isVisible());
  EXPECT_EQ(account->text(), u8("当前帐号：tavlo"));
  EXPECT_TRUE(log_out->isVisible());
  EXPECT_FALSE(control<PictureButton>("登录百度BN")->isEnabled());
  EXPECT_EQ(settings("Lock"), "1");
  // The session the command line keeps between runs.
  std::filesystem::create_directories(data_folder());
  const std::string session_file = data_file(CLOUD_SESSION_FILE_NAME);
  ASSERT_TRUE(write_cloud_session(session_file, session()));

  NoticeWatch watch;
  QTest::mouseClick(log_out, Qt::LeftButton);
  ASSERT_TRUE(wait_until_quiet());
  EXPECT_TRUE(watch.showed("已退出登录。")) << watch.dump();
  EXPECT_FALSE(account->isVisible());
  EXPECT_FALSE(log_out->isVisible());
  EXPECT_TRUE(control<PictureButton>("登录百度BN")->isEnabled());
  EXPECT_EQ(account_cookies(), "");
  EXPECT_EQ(session(), CloudSession{});
  EXPECT_EQ(cookie_store_dump().find("BDUSS"), std::string::npos) << cookie_store_dump();
  EXPECT_FALSE(std::filesystem::exists(session_file));
  EXPECT_EQ(settings("Lock"), "0");
  EXPECT_EQ(control<QLineEdit>("密码")->text(), QString());
  // Logged out, the cloud's lists say so.
  the_cloud->shell.show_page(Page::cloud_videos);
  ASSERT_TRUE(wait_until_quiet());
  EXPECT_EQ(my_pages()->currentIndex(), 1) << "the video list sends the user to log in";

  // Another account logs in.
  NoticeWatch second;
  log_in_as("影迷", "yingmi123");
  EXPECT_TRUE(second.showed("恭喜！登录成功......！")) << second.dump();
  EXPECT_EQ(account->text(), u8("当前帐号：影迷"));
  EXPECT_NE(account_cookies().find("BDUSS="), std::string::npos);
}

TEST_F(LoginPage, RegistrationOpensTheLinkRedirectPageInTheDesktopBrowser) {
  // The desktop's "open" is caught for the test by a text browser's setSource slot.
  QTextBrowser catcher;
  QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "setSource");
  QTest::mouseClick(control<PictureButton>("注册百度BN"), Qt::LeftButton);
  QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
  const Hosts& h = hosts();
  EXPECT_EQ(catcher.source().toString(QUrl::FullyEncoded),
            QString::fromStdString("http://" + h.pan_web + "/ulink?url=https%3A%2F%2F" + h.passport +
                                   "%2Fv2%2F%3Freg%26regType%3D1%26tpl%3Dmn%26u%3D" +
                                   percent_encode(percent_encode(h.register_return, false), false) + "&"));
}

}  // namespace
}  // namespace tavlo::test
