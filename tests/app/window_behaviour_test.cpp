#include <QApplication>
#include <QClipboard>
#include <QWindow>
#include <functional>
#include <QDir>
#include <QDirIterator>
#include <QLineEdit>
#include <QSignalSpy>
#include <QFile>
#include <QMenu>
#include <QMovie>
#include <QMouseEvent>
#include <QTimer>
#include <QTreeWidget>
#include <QWebEngineProfile>

#include "platform/qt/browser.h"
#include "gui_fixture.h"
#include "shell/notice_panel.h"
#include "platform/qt/picture_button.h"
#include "platform/qt/placeholder_box.h"
#include "playback/page/cloud_play_page.h"
#include "search/page/search_page.h"

namespace tavlo::test {
namespace {

// An animation wakes the window thread at every frame: each runs only while its picture
// is shown, paused when its page or panel hides it, and moves again when shown.
TEST_F(GuiTest, AnimationsRunOnlyWhileTheirPictureIsShown) {
  const int page = control<QStackedWidget>("A高级选择夹")->currentIndex();
  struct Case {
    QLabel* box;
    std::function<void()> show, hide;
  };
  const Case cases[] = {
      {control<QLabel>("载入图片框"),
       [&] {
         control<QStackedWidget>("A高级选择夹")->setCurrentIndex(3);
         control<QLabel>("载入图片框")->show();
       },
       [&] { control<QStackedWidget>("A高级选择夹")->setCurrentIndex(0); }},
      {control<QLabel>("图片框2"), [] { main_window()->shell().notice().show(); }, [&] { control<QLabel>("提示框")->hide(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box->objectName().toStdString());
    QMovie* m = c.box->movie();
    ASSERT_NE(m, nullptr);
    ASSERT_GT(m->frameCount(), 1);
    c.hide();
    ASSERT_TRUE(wait_until([&] { return !c.box->isVisible(); }));
    EXPECT_NE(m->state(), QMovie::Running);
    c.show();
    ASSERT_TRUE(wait_until([&] { return c.box->isVisible(); }));
    EXPECT_EQ(m->state(), QMovie::Running);
    const int frame = m->currentFrameNumber();
    EXPECT_TRUE(wait_until([&] { return m->currentFrameNumber() != frame; }));
    c.hide();
    ASSERT_TRUE(wait_until([&] { return !c.box->isVisible(); }));
    EXPECT_EQ(m->state(), QMovie::Paused);
  }
  control<QStackedWidget>("A高级选择夹")->setCurrentIndex(page);
}

// A page's pictures are decoded as it first shows: whichever page is shown, its background
// and every picture button on screen have their picture.
TEST_F(GuiTest, EveryPageShownHasItsPictures) {
  const int main_page = control<QStackedWidget>("A高级选择夹")->currentIndex(), my_page = control<QStackedWidget>("B我的影片选择夹")->currentIndex();
  struct Case {
    QWidget* page;
    std::function<void()> show;
  };
  auto inner = [&](int i) {
    return [&, i] {
      control<QStackedWidget>("A高级选择夹")->setCurrentIndex(0);
      control<QStackedWidget>("B我的影片选择夹")->setCurrentIndex(i);
    };
  };
  const Case cases[] = {
      {control<QLabel>("云播放背景框"), inner(0)},       {control<QLabel>("登录百度背景框"), inner(1)},
      {control<QLabel>("百度云播记录背景框"), inner(2)}, {control<QLabel>("正在下载背景框"), inner(3)},
      {control<QLabel>("我的收藏背景框"), inner(4)},     {control<QLabel>("影片搜索背景框"), [&] { control<QStackedWidget>("A高级选择夹")->setCurrentIndex(1); }},
      {control<QLabel>("提示框"), [] { main_window()->shell().notice().show(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page->objectName().toStdString());
    c.show();
    ASSERT_TRUE(wait_until([&] { return c.page->isVisible(); }));
    if (auto* background = qobject_cast<QLabel*>(c.page); background && c.page != control<QLabel>("提示框")) {
      EXPECT_FALSE(background->pixmap().isNull());
    }
    for (PictureButton* b : test_window()->findChildren<PictureButton*>()) {
      if (!b->isVisible()) continue;
      EXPECT_FALSE(b->current_picture().isNull()) << b->objectName().toStdString();
    }
  }
  control<QLabel>("提示框")->hide();
  control<QStackedWidget>("A高级选择夹")->setCurrentIndex(main_page);
  control<QStackedWidget>("B我的影片选择夹")->setCurrentIndex(my_page);
}

// A blinking caret wakes the window thread twice a second: after a spell without input it
// rests, and the next key makes it blink again.
TEST_F(GuiTest, CaretRestsAfterAnIdleSpellAndBlinksAgainOnAKey) {
  QLineEdit* box = control<QLineEdit>("搜索内容框");
  QTest::keyClick(box, Qt::Key_End);
  const int flash = QApplication::cursorFlashTime();
  EXPECT_GT(flash, 0);
  ASSERT_TRUE(wait_until([] { return QApplication::cursorFlashTime() == 0; }, 15000));
  QTest::keyClick(box, Qt::Key_End);
  EXPECT_EQ(QApplication::cursorFlashTime(), flash);
  QTest::mouseClick(box, Qt::LeftButton);
  EXPECT_EQ(QApplication::cursorFlashTime(), flash);
}

// Through the window system's path, as a real pointer would (the application then knows
// which buttons are down).
TEST_F(GuiTest, DraggingTheBackgroundMovesTheWindow) {
  QWidget* w = test_window();
  QWindow* win = w->windowHandle();
  ASSERT_NE(win, nullptr);
  const QPoint start = w->pos();
  // The footer strip is bare background.
  // Window coordinates of one point of the screen, wherever the window is by then.
  const QPoint to = start + QPoint(350, 460);
  QTest::mousePress(win, Qt::LeftButton, {}, QPoint(300, 440));
  QTest::mouseMove(win, to - w->pos());
  QTest::mouseRelease(win, Qt::LeftButton, {}, to - w->pos());
  EXPECT_EQ(w->pos(), start + QPoint(50, 20));
  w->move(start);
}

// The keyboard reaches a box showing its placeholder as the mouse does: the first key that
// types, deletes or pastes empties it first.
TEST_F(GuiTest, FirstKeyIntoAPlaceholderReplacesIt) {
  QGuiApplication::clipboard()->setText(QStringLiteral("magnet:?xt=urn:btih:PASTED"));
  struct Case {
    const char* name;
    std::function<void(QLineEdit*)> keys;
    QString after;
  };
  const Case cases[] = {
      {"typed", [](QLineEdit* b) { QTest::keyClicks(b, QStringLiteral("Inception")); }, QStringLiteral("Inception")},
      {"pasted", [](QLineEdit* b) { QTest::keyClick(b, Qt::Key_V, Qt::ControlModifier); },
       QStringLiteral("magnet:?xt=urn:btih:PASTED")},
      {"pasted then typed", [](QLineEdit* b) {
         QTest::keyClick(b, Qt::Key_Insert, Qt::ShiftModifier);
         QTest::keyClicks(b, QStringLiteral("X"));
       }, QStringLiteral("magnet:?xt=urn:btih:PASTEDX")},
      {"backspace", [](QLineEdit* b) { QTest::keyClick(b, Qt::Key_Backspace); }, QString()},
      // Moving the caret or leaving changes nothing.
      {"arrows", [](QLineEdit* b) { QTest::keyClick(b, Qt::Key_Left); QTest::keyClick(b, Qt::Key_End); }, {}},
  };
  for (const auto& [name, placeholder] : {std::pair{"云播地址框", QString::fromUtf8(CLOUD_PLAY_PLACEHOLDER)},
                                          std::pair{"搜索内容框", QString::fromUtf8("请输入搜索内容")}}) {
    QLineEdit* box = control<QLineEdit>(name);
    for (const Case& c : cases) {
      // As after a focus loss: grey placeholder, caret at its end.
      box->setText(QString());
      placeholder_box_focus_lost(box, placeholder);
      box->end(false);
      c.keys(box);
      const QString want = std::string_view(c.name) == "arrows" ? placeholder : c.after;
      EXPECT_EQ(box->text(), want) << name << " " << c.name;
      if (want != placeholder) {
        EXPECT_EQ(box->palette().color(QPalette::Text), QColor(0, 0, 0)) << name << " " << c.name;
      }
    }
    // A box with the user's own text keeps it under the keyboard.
    box->setText(QStringLiteral("abc"));
    QTest::keyClicks(box, QStringLiteral("d"));
    EXPECT_EQ(box->text(), QStringLiteral("abcd")) << name;
    box->setText(QString());
    placeholder_box_focus_lost(box, placeholder);
  }
}

// Which pop-up menu a right-click on `list` opens ("" for none).
QString menu_for_right_click(QTreeWidget* list) {
  return popup_opened_by([list] { emit list->customContextMenuRequested(QPoint(10, 10)); });
}

TEST_F(GuiTest, RightClickMenusFollowTheSelectedRowRule) {
  auto* results = control<QTreeWidget>("超级列表框1");
  auto* favourites = control<QTreeWidget>("收藏列表框");
  results->clear();
  favourites->clear();
  EXPECT_EQ(menu_for_right_click(results), QString());
  EXPECT_EQ(menu_for_right_click(favourites), QString());
  EXPECT_EQ(menu_for_right_click(control<QTreeWidget>("视频列表框")), QString::fromUtf8("视频列表菜单"));
  EXPECT_EQ(menu_for_right_click(control<QTreeWidget>("离线列表框")), QString::fromUtf8("离线列表菜单"));
  auto* r = new QTreeWidgetItem(results, QStringList{"10001", "film", "1 GB", "ABC"});
  r->setSelected(true);
  auto* f = new QTreeWidgetItem(favourites, QStringList{"10001", "film", "1 GB", "", "ABC"});
  f->setSelected(true);
  EXPECT_EQ(menu_for_right_click(results), QString::fromUtf8("右键菜单"));
  EXPECT_EQ(menu_for_right_click(favourites), QString::fromUtf8("收藏右键"));
  results->clear();
  favourites->clear();
}

TEST_F(GuiTest, DirectPlayClearsTheCacheFilesButKeepsTheFolders) {
  const QString cache = web_profile()->cachePath();
  ASSERT_FALSE(cache.isEmpty());
  const QString sub = cache + "/tavlo-test-sub";
  QDir().mkpath(sub);
  for (const QString& file : {cache + "/tavlo-test-a", sub + "/tavlo-test-b"}) {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
  }
  now_playing_page().play("about:blank", PlayRoute::direct);
  EXPECT_FALSE(QFile::exists(cache + "/tavlo-test-a"));
  EXPECT_FALSE(QFile::exists(sub + "/tavlo-test-b"));
  EXPECT_TRUE(QDir(sub).exists());
  // The play-API route clears nothing.
  QFile keep(sub + "/tavlo-test-c");
  ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
  keep.close();
  now_playing_page().play("x", PlayRoute::play_api);
  EXPECT_TRUE(QFile::exists(sub + "/tavlo-test-c"));
  QDir(sub).removeRecursively();
  // Leave the browser idle: a blank page committing late would cancel the next test's load.
  QSignalSpy finished(control<Browser>("正在播放浏览器"), &QWebEngineView::loadFinished);
  control<Browser>("正在播放浏览器")->navigate(QStringLiteral("about:blank"));
  wait_until([&] { return finished.count() > 0; });
}

TEST_F(GuiTest, PressInTheAddressBoxErasesATypedLink) {
  auto* box = control<QLineEdit>("云播地址框");
  QTest::mouseClick(box, Qt::LeftButton);
  QTest::keyClicks(box, QStringLiteral("http://example/film.mp4"));
  QTest::mouseClick(box, Qt::LeftButton);
  EXPECT_TRUE(box->text().isEmpty());
}

}  // namespace
}  // namespace tavlo::test
