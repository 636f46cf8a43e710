#pragma once

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <functional>

#include "app/main_window.h"
#include "app_harness.h"
#include "platform/qt/browser.h"
#include "platform/qt/picture_button.h"
#include "playback/page/now_playing_page.h"
#include "test_server.h"

namespace tavlo::test {

extern PageServer* page_server;
extern QString home_folder;

inline NowPlayingPage& now_playing_page() { return main_window()->now_playing(); }

// Puts the now-playing page on `route` with its browser settled on a blank page, so that no
// load of an earlier test keeps reporting status texts; the page shown stays as it was.
// The blank page must have finished loading (a blank page that commits late cancels the
// navigation a test starts next), and its own completion texts must be in: the document's
// three, which come after the load has finished.
inline void settle_now_playing(PlayRoute route = PlayRoute::direct) {
  auto* pages = control<QStackedWidget>("A高级选择夹");
  auto* tab = control<PictureButton>("正在播放BN");
  const int shown = pages->currentIndex();
  const bool tab_shown = tab->isVisible();
  if (now_playing_page().route() != route) now_playing_page().play("about:blank", route);
  auto* b = control<Browser>("正在播放浏览器");
  QSignalSpy finished(b, &QWebEngineView::loadFinished);
  int completions = 0;
  const auto kept = b->on_status_text;
  b->on_status_text = [&](const QString& text) {
    if (finished.count() > 0 && text == Browser::done_text()) ++completions;
    if (kept) kept(text);
  };
  b->navigate(QStringLiteral("about:blank"));
  const bool settled = wait_until([&] { return finished.count() > 0 && completions >= 3; });
  b->on_status_text = kept;
  pages->setCurrentIndex(shown);
  tab->setVisible(tab_shown);
  ASSERT_TRUE(settled) << "the blank page loads and completes";
}

class GuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(test_window(), nullptr);
    // The list loads an earlier test started (page changes) end before this one looks.
    ASSERT_TRUE(wait_until_quiet());
    control<QStackedWidget>("A高级选择夹")->setCurrentIndex(0);
    control<QStackedWidget>("B我的影片选择夹")->setCurrentIndex(0);
    control<QLabel>("提示框")->hide();
  }
};

}  // namespace tavlo::test
