// The window under a window manager, with the pointer and the keyboard of the X server.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <algorithm>

#include "app_harness.h"
#include "platform/qt/picture_button.h"
#include "platform/qt/placeholder_box.h"
#include "playback/page/cloud_play_page.h"
#include "search/page/search_page.h"
#include "test_server.h"
#include "x11_fixture.h"

namespace tavlo::test {

extern PageServer* page_server;

namespace {

QWidget* window() { return test_window(); }

QPoint on_screen(QWidget* w, QPoint local) { return w->mapToGlobal(local); }
QPoint centre_of(QWidget* w) { return on_screen(w, w->rect().center()); }

bool pointer_to(QPoint p) {
  return xdotool({"mousemove", "--sync", QString::number(p.x()), QString::number(p.y())});
}

// A real click (press and release) of `button` at the centre of `w`.
bool click(QWidget* w, int button = 1) {
  return pointer_to(centre_of(w)) && xdotool({"click", QString::number(button)});
}

class X11Window : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(window(), nullptr);
    ASSERT_TRUE(wait_until([] { return window()->isActiveWindow(); }, 15000))
        << "the window manager gave the window no focus";
    ASSERT_TRUE(wait_until_quiet());
  }
  static QStackedWidget* pages() { return control<QStackedWidget>("A高级选择夹"); }
};

// Runs first: the focus is still where the start put it.
TEST_F(X11Window, TypingReplacesThePlaceholdersAndSearchesForWhatWasTyped) {
  auto* address = control<QLineEdit>("云播地址框");
  ASSERT_EQ(pages()->currentIndex(), 0);
  // The address box has the focus at start, showing its placeholder.
  ASSERT_TRUE(wait_until([&] { return QApplication::focusWidget() == address; }));
  ASSERT_EQ(address->text(), QString::fromUtf8(CLOUD_PLAY_PLACEHOLDER));
  ASSERT_TRUE(xdotool({"type", "--delay", "15", "magnet:?xt=urn:btih:ABC"}));
  EXPECT_TRUE(wait_until([&] { return address->text() == QStringLiteral("magnet:?xt=urn:btih:ABC"); }, 10000))
      << address->text().toStdString();
  EXPECT_EQ(address->palette().color(QPalette::Text), QColor(0, 0, 0));

  // The first visit of the search page: the keyword box takes the keyboard.
  auto* keyword = control<QLineEdit>("搜索内容框");
  ASSERT_TRUE(click(control<PictureButton>("影片搜索BN")));
  ASSERT_TRUE(wait_until([] { return pages()->currentIndex() == 1; }));
  ASSERT_TRUE(wait_until([&] { return QApplication::focusWidget() == keyword; }))
      << "focus on " << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "nothing");
  ASSERT_EQ(keyword->text(), QString::fromUtf8("请输入搜索内容"));
  ASSERT_TRUE(xdotool({"type", "--delay", "15", "Inception"}));
  ASSERT_TRUE(xdotool({"key", "Return"}));
  auto asked = [] {
    for (const std::string& t : site_recorder->targets())
      if (t.find("Inception") != std::string::npos) return t;
    return std::string();
  };
  ASSERT_TRUE(wait_until([&] { return !asked().empty(); }, 15000));
  EXPECT_EQ(keyword->text(), QStringLiteral("Inception"));
  // The placeholder's first character, percent-encoded, is in no address asked for.
  for (const std::string& t : site_recorder->targets()) EXPECT_EQ(t.find("%E8%AF%B7"), std::string::npos) << t;
  EXPECT_TRUE(wait_until_quiet());
}

// A press handled by a control never moves the window: afterwards the pointer moves
// freely and the next click lands where it is aimed.
TEST_F(X11Window, PressesOnLabelButtonsLeaveTheWindowWhereItIs) {
  struct Case {
    const char* control;
    int inner_page;  // of B我的影片选择夹
  };
  for (const Case& c : {Case{"云播BN", 0}, Case{"画板2", 1}}) {
    pages()->setCurrentIndex(0);
    control<QStackedWidget>("B我的影片选择夹")->setCurrentIndex(c.inner_page);
    auto* address = control<QLineEdit>("云播地址框");
    address->setText(QString());
    placeholder_box_focus_lost(address, QString::fromUtf8(CLOUD_PLAY_PLACEHOLDER));
    ASSERT_TRUE(wait_until_quiet());
    const QPoint before = window()->pos();

    ASSERT_TRUE(click(control<QLabel>(c.control))) << c.control;
    if (std::string_view(c.control) == "云播BN") {
      // The notice comes and goes (a pumped wait of 1.5 s inside the press).
      EXPECT_TRUE(wait_until([] {
        return control<QLabel>("提示框提示标签")->text() == QString::fromUtf8("请输入有效的视频地址！");
      }));
      EXPECT_EQ(pages()->currentIndex(), 0) << "nothing was played";
    }
    ASSERT_TRUE(wait_until_quiet());
    ASSERT_TRUE(wait_until([] { return !control<QLabel>("提示框")->isVisible(); }));

    // The pointer moves with no button held.
    ASSERT_TRUE(xdotool({"mousemove_relative", "--sync", "120", "90"}));
    ASSERT_TRUE(xdotool({"mousemove_relative", "--sync", "40", "30"}));
    // A click on the search tab lands there (a move under way would take it).
    ASSERT_TRUE(click(control<PictureButton>("影片搜索BN")));
    EXPECT_TRUE(wait_until([] { return pages()->currentIndex() == 1; }, 5000)) << c.control;
    EXPECT_EQ(window()->pos(), before) << c.control;
    window()->move(before);
  }
  control<QStackedWidget>("B我的影片选择夹")->setCurrentIndex(0);
}

// A tap on the bare background (the title strip above the tabs, the status strip below the
// pages), as a touchpad gives it, is a press and a release at once: the window never follows
// the pointer afterwards. A press held while the pointer moves drags the window.
TEST_F(X11Window, ATapOnTheTitleOrStatusBarNeverLeavesTheWindowStuck) {
  for (const QPoint local : {QPoint(300, 6), QPoint(300, 442)}) {
    pages()->setCurrentIndex(0);
    ASSERT_TRUE(wait_until_quiet());
    const QPoint before = window()->pos();
    ASSERT_TRUE(pointer_to(on_screen(window(), local)));
    ASSERT_TRUE(xdotool({"click", "1"}));
    // The pointer wanders with no button held.
    ASSERT_TRUE(xdotool({"mousemove_relative", "--sync", "120", "90"}));
    ASSERT_TRUE(xdotool({"mousemove_relative", "--sync", "40", "30"}));
    // A click on the search tab lands there (a move under way would take it).
    ASSERT_TRUE(click(control<PictureButton>("影片搜索BN")));
    EXPECT_TRUE(wait_until([] { return pages()->currentIndex() == 1; }, 5000)) << local.y();
    EXPECT_EQ(window()->pos(), before) << local.y();
    window()->move(before);
  }

  // Held and moved: the window goes with the pointer, and stays where it was let go.
  pages()->setCurrentIndex(0);
  ASSERT_TRUE(wait_until_quiet());
  const QPoint before = window()->pos();
  ASSERT_TRUE(pointer_to(on_screen(window(), QPoint(300, 6))));
  ASSERT_TRUE(xdotool({"mousedown", "1"}));
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(xdotool({"mousemove_relative", "--sync", "10", "6"}));
  ASSERT_TRUE(xdotool({"mouseup", "1"}));
  const QPoint want = before + QPoint(60, 36);
  EXPECT_TRUE(wait_until([&] { return (window()->pos() - want).manhattanLength() <= 4; }, 5000))
      << window()->pos().x() << "," << window()->pos().y() << " want " << want.x() << "," << want.y();
  ASSERT_TRUE(xdotool({"mousemove_relative", "--sync", "50", "50"}));
  ASSERT_TRUE(click(control<PictureButton>("影片搜索BN")));
  EXPECT_TRUE(wait_until([] { return pages()->currentIndex() == 1; }, 5000));
  EXPECT_TRUE((window()->pos() - want).manhattanLength() <= 4);
  window()->move(before);
}

}  // namespace
}  // namespace tavlo::test
