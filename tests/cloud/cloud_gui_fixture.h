// What the cloud page tests share: the state of a fresh run, logging in through the window,
// watching the notice panel, rows, menus, the yes/no question, the page a browser shows.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cloud/cloud_answer.h"
#include "cloud/cloud_session.h"
#include "cloud_room.h"
#include "gui_harness.h"
#include "platform/hosts.h"
#include "platform/qt/browser.h"
#include "platform/qt/picture_button.h"
#include "platform/qt/qt_text.h"
#include "sandbox/sandbox.h"
#include "web/http_request.h"
#include "web/percent.h"
#include "web/rows.h"
#include "web/text.h"
#include "web/text_codecs.h"

namespace tavlo::test {

extern sandbox::Sandbox* the_sandbox;
extern std::string home_folder;

extern CloudRoom* the_cloud;

inline QString u8(const char* s) { return QString::fromUtf8(s); }

// What the notice panel showed while it was watched, in order (a change of text,
// visibility or height makes a new entry).
class NoticeWatch {
 public:
  struct Seen {
    QString text;
    bool visible;
    int height;
    bool operator==(const Seen&) const = default;
  };
  NoticeWatch() {
    timer_.setInterval(2);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { look(); });
    look();
    timer_.start();
  }
  // Also called by every question: a wait that found its condition at once ran no timer,
  // and the panel as it is now must still count.
  void look() const {
    QLabel* panel = control<QLabel>("提示框");
    Seen now{control<QLabel>("提示框提示标签")->text(), panel->isVisible(), panel->height()};
    if (seen_.empty() || !(seen_.back() == now)) seen_.push_back(now);
  }
  const std::vector<Seen>& seen() const {
    look();
    return seen_;
  }
  // Whether `text` was on the visible panel at some moment.
  bool showed(const char* text) const {
    look();
    for (const Seen& s : seen_)
      if (s.visible && s.text == u8(text)) return true;
    return false;
  }
  // Whether a text holding `part` was on the visible panel at some moment.
  bool showed_containing(const char* part) const {
    look();
    for (const Seen& s : seen_)
      if (s.visible && s.text.contains(u8(part))) return true;
    return false;
  }
  bool hidden_after_showing(const char* text) const {
    look();
    bool shown = false;
    for (const Seen& s : seen_) {
      if (s.visible && s.text == u8(text)) shown = true;
      if (shown && !s.visible) return true;
    }
    return false;
  }
  std::string dump() const {
    look();
    std::string out;
    for (const Seen& s : seen_)
      out += (s.visible ? "[shown " : "[hidden ") + std::to_string(s.height) + "] " + s.text.toStdString() + "\n";
    return out;
  }

 private:
  QTimer timer_;
  mutable std::vector<Seen> seen_;
};

class CloudGui : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(test_window(), nullptr);
    ASSERT_TRUE(wait_until_quiet());
    the_sandbox->clear_faults();
    the_sandbox->set_vcode_every(0);
    the_sandbox->force_offline_error("", 0);
    fresh_run();
  }

  // The cloud state of a program just started: nobody logged in, no codes, the button on.
  static void fresh_run() {
    the_cloud->account->change([](CloudSession& s) { s = CloudSession{}; });
    cookie_store_clear();
    control<PictureButton>("登录百度BN")->setEnabled(true);
    control<PictureButton>("记住账号BN")->setChecked(false);
    control<QLabel>("百度按钮背景框")->move(210, 167);
    control<QLabel>("画板2")->clear();
    control<QLabel>("画板1")->clear();
    control<QLineEdit>("验证码")->clear();
    control<QLineEdit>("提交验证码")->clear();
    control<QLabel>("登录状态标签")->hide();
    control<QPushButton>("退出登录BN")->hide();
    the_cloud->shell.notice().end_question();
    control<QLabel>("提示框")->hide();
    control<QLabel>("提示框")->resize(280, 40);
    for (const char* list : {"视频列表框", "离线列表框"}) control<QTreeWidget>(list)->clear();
  }

  static QStackedWidget* main_pages() { return control<QStackedWidget>("A高级选择夹"); }
  static QStackedWidget* my_pages() { return control<QStackedWidget>("B我的影片选择夹"); }
  static QLabel* notice() { return control<QLabel>("提示框"); }
  static QString notice_text() { return control<QLabel>("提示框提示标签")->text(); }
  static QTreeWidget* videos() { return control<QTreeWidget>("视频列表框"); }
  static QTreeWidget* tasks() { return control<QTreeWidget>("离线列表框"); }
  static CloudSession session() { return the_cloud->account->session(); }

  // Shows the login page, types the three boxes and clicks 登录百度BN; returns when the
  // worker and its notice are done.
  static void log_in_as(const std::string& user, const std::string& pass, const std::string& code = "") {
    main_pages()->setCurrentIndex(0);
    my_pages()->setCurrentIndex(1);
    control<QLineEdit>("用户名")->setText(QString::fromStdString(user));
    control<QLineEdit>("密码")->setText(QString::fromStdString(pass));
    control<QLineEdit>("验证码")->setText(QString::fromStdString(code));
    QTest::mouseClick(control<PictureButton>("登录百度BN"), Qt::LeftButton);
    ASSERT_TRUE(wait_until_quiet());
  }
  // A logged-in window (the state of the run is fresh again first).
  static void logged_in(const std::string& user, const std::string& pass) {
    fresh_run();
    NoticeWatch watch;
    log_in_as(user, pass);
    ASSERT_TRUE(watch.showed("恭喜！登录成功......！")) << user << "\n" << watch.dump();
  }

  // A new account of the sandbox (registered through its registration page).
  static std::string new_account(const std::string& pass = "secret123") {
    static int serial = 0;
    const std::string name = "gui" + std::to_string(::getpid() % 100000) + "x" + std::to_string(++serial);
    const std::string page =
        http_request("https://" + hosts().passport + "/v2/?regsubmit",
                     {.method = HttpMethod::kPost,
                      .body = "username=" + name + "&password=" + percent_encode(pass, false) + "&u="});
    EXPECT_NE(page.find(gbk("注册成功")), std::string::npos) << gbk_to_utf8(page);
    return name;
  }

  static std::string account_cookies() { return the_cloud->account->cookies(); }

  // Shows a list page, as its side button does, and waits for its load to end.
  static void open_my_page(Page page) {
    main_pages()->setCurrentIndex(0);
    my_pages()->setCurrentIndex(0);
    the_cloud->shell.show_page(page);
    ASSERT_TRUE(wait_until_quiet());
  }


  static std::vector<std::vector<QString>> rows_of(QTreeWidget* list) {
    std::vector<std::vector<QString>> rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
      std::vector<QString> cells;
      for (int c = 0; c < list->columnCount(); ++c) cells.push_back(list->topLevelItem(i)->text(c));
      rows.push_back(cells);
    }
    return rows;
  }

  static void select_row(QTreeWidget* list, int row) {
    list->clearSelection();
    if (row >= 0) list->topLevelItem(row)->setSelected(true);
  }

  static void double_click_row(QTreeWidget* list, int row) {
    const QRect r = list->visualItemRect(list->topLevelItem(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, r.center());
  }

  // Hands the magnet link of `hash` to the offline submission (a result's "加入百度云"),
  // with the search page shown as when a result is added; returns when the worker is done.
  static void submit_hash(const std::string& hash) {
    main_pages()->setCurrentIndex(1);
    my_pages()->setCurrentIndex(0);
    the_cloud->offline.submit(magnet_of_hash(hash));
    ASSERT_TRUE(wait_until_quiet());
  }

  static QAction* menu_action(const char* menu, const char* text) {
    for (QAction* a : control<QMenu>(menu)->actions())
      if (a->text() == u8(text)) return a;
    ADD_FAILURE() << "no item " << text << " in " << menu;
    return nullptr;
  }

  // Answers the next yes/no question with `button`; its text lands in *question.
  static void answer_next_question(QMessageBox::StandardButton button, QString* question) {
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, button, question] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      *question = box->text();
      poll->stop();
      poll->deleteLater();
      QTest::mouseClick(box->button(button), Qt::LeftButton);
    });
    poll->start();
  }

  // The text of the page a browser shows once it has finished loading it.
  static QString page_text(Browser* b) {
    QString text;
    bool got = false;
    b->page()->toPlainText([&](const QString& t) {
      text = t;
      got = true;
    });
    wait_until([&] { return got; }, 10000);
    return text;
  }

  // The sandbox's requests to `service` since `from` (an index into requests()).
  static std::vector<sandbox::Sandbox::LoggedRequest> requests_to(const char* service, std::size_t from = 0) {
    std::vector<sandbox::Sandbox::LoggedRequest> out;
    const auto all = the_sandbox->requests();
    for (std::size_t i = from; i < all.size(); ++i)
      if (all[i].service == service) out.push_back(all[i]);
    return out;
  }
  static std::size_t requests_so_far() { return the_sandbox->requests().size(); }
};

}  // namespace tavlo::test
