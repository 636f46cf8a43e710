/*
 * Drives the cloud-play flow through the GUI fixture. The address box and its button hand a
 * percent-encoded link to the now-playing page, which opens either the play-API page of the test
 * page server or the address itself. In play-API mode a loading picture covers the browser until
 * the status texts, appended in the state box, hold three completion texts back to back. Direct
 * mode shows the browser at once and fetches its page and resources again while keeping cookies.
 * Pop-ups of a play page go into a hidden capture window with numbered slots. Most tests call
 * settle_now_playing first so that an earlier load does not spill into their checks.
 */
#include <QApplication>
#include <QDesktopServices>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTextBrowser>
#include <QWebEnginePage>
#include <functional>

#include "platform/qt/browser.h"
#include "gui_fixture.h"
#include "web/http_request.h"
#include "web/percent.h"
#include "playback/page/cloud_play_page.h"
#include "playback/page/now_playing_page.h"
#include "web/text.h"

namespace tavlo::test {
namespace {

// Short lookups for the controls these tests touch most: the address box, the loading picture laid
// over the browser, the now-playing browser and the box that collects status texts.
QLineEdit* address_box() { return control<QLineEdit>("云播地址框"); }
QLabel* loading() { return control<QLabel>("载入图片框"); }
Browser* now_playing() { return control<Browser>("正在播放浏览器"); }
QLineEdit* status_box() { return control<QLineEdit>("判断状态"); }

// A click empties the box, so the typed link is its whole text. The press records the link with
// reserved characters escaped, for example ':' to %3A, '?' to %3F and '=' to %3D, which gives
// magnet%3A%3Fxt%3Durn%3Abtih%3AABC.
TEST_F(GuiTest, CloudPlayButtonOpensThePlayApiPageWithTheEncodedLink) {
  const int before = page_server->hits("/playapi.php");
  QTest::mouseClick(address_box(), Qt::LeftButton);
  EXPECT_TRUE(address_box()->text().isEmpty()) << "a press empties the box";
  QTest::keyClicks(address_box(), QStringLiteral("magnet:?xt=urn:btih:ABC"));
  QTest::mousePress(control<QLabel>("云播BN"), Qt::LeftButton);

  EXPECT_EQ(control<QStackedWidget>("A高级选择夹")->currentIndex(), 3);
  EXPECT_TRUE(control<PictureButton>("正在播放BN")->isVisible());
  EXPECT_EQ(now_playing_page().route(), PlayRoute::play_api);
  EXPECT_EQ(now_playing_page().address(), "magnet%3A%3Fxt%3Durn%3Abtih%3AABC");
  // Right after the press the cover is up and the browser is hidden; only the completion run lifts
  // it.
  EXPECT_TRUE(loading()->isVisible());
  EXPECT_FALSE(now_playing()->isVisible());

  // hits counts requests per path across the whole run, so comparing with the count taken before
  // the press tells this load apart from earlier ones.
  ASSERT_TRUE(wait_until([&] { return page_server->hits("/playapi.php") > before; }));
  // The link reaches the server still encoded, as the u parameter after method=high.
  EXPECT_EQ(page_server->target("/playapi.php"),
            "/playapi.php?method=high&u=magnet%3A%3Fxt%3Durn%3Abtih%3AABC");
  // The page and its two frames complete: three in a row uncover the browser.
  ASSERT_TRUE(wait_until([] { return !loading()->isVisible(); }));
  EXPECT_TRUE(now_playing()->isVisible());
  // The state box holds the status texts joined as they came, so three completion texts stand in
  // it side by side.
  EXPECT_TRUE(status_box()->text().contains(QString::fromUtf8("完成完成完成")));
}

// Both the grey placeholder and an empty box count as no address. The press shows the hint and
// flashes it away before it returns, and the page index, the now-playing button and the browser's
// address all stay as they were.
TEST_F(GuiTest, PlaceholderOrEmptyBoxOnlyTellsTheUserToEnterAnAddress) {
  settle_now_playing();
  const QString shown = now_playing()->current_address();
  control<PictureButton>("正在播放BN")->hide();
  for (const QString& text : {QString::fromUtf8(CLOUD_PLAY_PLACEHOLDER), QString()}) {
    address_box()->setText(text);
    QTest::mousePress(control<QLabel>("云播BN"), Qt::LeftButton);  // returns after the flash
    EXPECT_EQ(control<QLabel>("提示框提示标签")->text(), QString::fromUtf8("请输入有效的视频地址！"));
    EXPECT_FALSE(control<QLabel>("提示框")->isVisible());
    EXPECT_EQ(control<QStackedWidget>("A高级选择夹")->currentIndex(), 0);
    EXPECT_FALSE(control<PictureButton>("正在播放BN")->isVisible());
    EXPECT_EQ(now_playing()->current_address(), shown);
  }
}

// A link pasted with blanks around it plays as the link itself; a box of blanks only (the
// ASCII and the ideographic space) is no address. Enter in the box plays, as the button.
TEST_F(GuiTest, BlanksAroundALinkAreDroppedAndEnterPlays) {
  settle_now_playing();
  control<PictureButton>("正在播放BN")->hide();
  const QString shown = now_playing()->current_address();
  for (const QString& blanks : {QStringLiteral("   "), QString::fromUtf8(" \u3000 ")}) {
    address_box()->setText(blanks);
    QTest::mousePress(control<QLabel>("云播BN"), Qt::LeftButton);  // returns after the flash
    EXPECT_EQ(control<QLabel>("提示框提示标签")->text(), QString::fromUtf8("请输入有效的视频地址！"));
    EXPECT_EQ(control<QStackedWidget>("A高级选择夹")->currentIndex(), 0);
    EXPECT_EQ(now_playing()->current_address(), shown);
  }

  const int before = page_server->hits("/playapi.php");
  // Blanks of both kinds on each side are dropped before encoding, so the request equals the one
  // the bare link makes.
  address_box()->setText(QString::fromUtf8("  magnet:?xt=urn:btih:ABC\u3000 "));
  QTest::mousePress(control<QLabel>("云播BN"), Qt::LeftButton);
  EXPECT_EQ(control<QStackedWidget>("A高级选择夹")->currentIndex(), 3);
  EXPECT_EQ(now_playing_page().address(), "magnet%3A%3Fxt%3Durn%3Abtih%3AABC");
  ASSERT_TRUE(wait_until([&] { return page_server->hits("/playapi.php") > before; }));
  EXPECT_EQ(page_server->target("/playapi.php"), "/playapi.php?method=high&u=magnet%3A%3Fxt%3Durn%3Abtih%3AABC");

  // Return in the box takes the same path as the button. The expected address comes from
  // percent_encode with its flag set, so '|' and '/' are compared in that encoding.
  settle_now_playing();
  control<QStackedWidget>("A高级选择夹")->setCurrentIndex(0);
  address_box()->setText(QStringLiteral("ed2k://|file|x|1|ABCD|/"));
  QTest::keyClick(address_box(), Qt::Key_Return);
  EXPECT_EQ(control<QStackedWidget>("A高级选择夹")->currentIndex(), 3);
  EXPECT_EQ(now_playing_page().address(), percent_encode("ed2k://|file|x|1|ABCD|/", true));
  settle_now_playing();
}

// A click turns the text black. Losing focus while the box is empty puts the placeholder back in
// grey 192,192,192, and the earlier test treats that text as no address.
TEST_F(GuiTest, AddressBoxFallsBackToTheGreyPlaceholderWhenLeftEmpty) {
  QTest::mouseClick(address_box(), Qt::LeftButton);
  EXPECT_EQ(address_box()->palette().color(QPalette::Text), QColor(0, 0, 0));
  main_window()->cloud_play().address_focus_lost();
  EXPECT_EQ(address_box()->text(), QString::fromUtf8(CLOUD_PLAY_PLACEHOLDER));
  EXPECT_EQ(address_box()->palette().color(QPalette::Text), QColor(192, 192, 192));
  // A box with text keeps it.
  QTest::mouseClick(address_box(), Qt::LeftButton);
  QTest::keyClicks(address_box(), QStringLiteral("ed2k://x"));
  main_window()->cloud_play().address_focus_lost();
  EXPECT_EQ(address_box()->text(), QStringLiteral("ed2k://x"));
}

TEST_F(GuiTest, ThreeCompletionsInARowAndNothingElseUncoverTheBrowser) {
  settle_now_playing();
  const QString done = QString::fromUtf8("完成");
  struct Case {
    std::vector<QString> texts;
    std::vector<bool> covered_after;  // after each text
  };
  // Any other text between completion texts restarts the count. In the second case the "x" leaves
  // two in a row, so the browser stays covered; the third case adds a third and uncovers it. The
  // space in the last case splits the run.
  const Case cases[] = {
      {{done, done, done}, {true, true, false}},
      {{done, "x", done, done}, {true, true, true, true}},
      {{done, "x", done, done, done}, {true, true, true, true, false}},
      {{QString::fromUtf8("正在打开网页 http://a/..."), done, done, done}, {true, true, true, false}},
      // The texts are joined as they come: the pieces need not be whole words.
      {{QString::fromUtf8("完成完"), QString::fromUtf8("成完成")}, {true, false}},
      {{QString::fromUtf8("完成完"), QString::fromUtf8("成 完成")}, {true, true}},
  };
  // Only the play_api route has the watcher running; each case resets the box and the cover
  // itself.
  settle_now_playing(PlayRoute::play_api);
  for (const Case& c : cases) {
    status_box()->clear();
    loading()->show();
    now_playing()->hide();
    for (std::size_t i = 0; i < c.texts.size(); ++i) {
      now_playing_page().status_changed(c.texts[i]);
      // isHidden reflects only explicit show and hide calls, so these checks hold even when the
      // page holding the widgets is not on screen.
      EXPECT_EQ(!loading()->isHidden(), c.covered_after[i]) << i;
      EXPECT_EQ(!now_playing()->isHidden(), !c.covered_after[i]) << i;
    }
  }
  // In direct mode the watcher stays idle.
  settle_now_playing(PlayRoute::direct);
  status_box()->clear();
  loading()->show();
  // In direct mode the texts are not even appended: the box stays empty and the cover stays up.
  for (int i = 0; i < 3; ++i) now_playing_page().status_changed(done);
  EXPECT_TRUE(status_box()->text().isEmpty());
  EXPECT_TRUE(!loading()->isHidden());
}

// Three completion texts uncover the browser, then 50 texts of 3000 characters (150000 in all)
// follow. The box stays at 9000 characters or fewer, and the finished load stays uncovered
// whatever is dropped.
TEST_F(GuiTest, AccumulatorStaysBoundedAndKeepsACompletedLoad) {
  settle_now_playing(PlayRoute::play_api);
  status_box()->clear();
  const QString done = QString::fromUtf8("完成");
  for (int i = 0; i < 3; ++i) now_playing_page().status_changed(done);
  const QString link = QString(3000, QLatin1Char('a'));
  for (int i = 0; i < 50; ++i) now_playing_page().status_changed(link);
  EXPECT_LE(status_box()->text().size(), 9000);
  EXPECT_FALSE(!loading()->isHidden());
}

// A new play must clear the box, or at least its leading completion texts, so stale ones cannot
// count toward the next run; the cover goes back up.
TEST_F(GuiTest, EveryPlayStartsTheDetectorAfresh) {
  settle_now_playing();
  status_box()->setText(QString::fromUtf8("完成完成"));
  now_playing_page().play("x", PlayRoute::play_api);
  EXPECT_TRUE(status_box()->text().isEmpty() ||
              !status_box()->text().startsWith(QString::fromUtf8("完成完成")));
  EXPECT_TRUE(loading()->isVisible());
}

TEST_F(GuiTest, DirectPlayOpensTheAddressItselfWithTheAccountCookies) {
  settle_now_playing();
  // A tab-separated cookie-file line: domain, subdomain flag, path, secure flag, expiry, name and
  // value. The server's record of the request must carry it, and the store is cleared afterwards
  // so later tests see no account.
  cookie_store_add("127.0.0.1\tFALSE\t/\tFALSE\t0\tBDUSS\tacc0unt");
  const int before = page_server->hits("/direct.html");
  now_playing_page().play("http://" + page_server->host() + "/direct.html", PlayRoute::direct);
  EXPECT_EQ(control<QStackedWidget>("A高级选择夹")->currentIndex(), 3);
  // Direct play has no cover: the browser is shown at once.
  EXPECT_FALSE(loading()->isVisible());
  EXPECT_TRUE(now_playing()->isVisible());
  ASSERT_TRUE(wait_until([&] { return page_server->hits("/direct.html") > before; }));
  EXPECT_NE(page_server->cookie("/direct.html").find("BDUSS=acc0unt"), std::string::npos)
      << page_server->cookie("/direct.html");
  cookie_store_clear();
}

// A page that opens a pop-up fills the next capture slot. The count rises by one, the capture
// window exists as a hidden 100x100 top-level window, and that slot's browser is set.
TEST_F(GuiTest, PopUpsOfThePlayPageAreSwallowedByTheCaptureWindow) {
  settle_now_playing(PlayRoute::play_api);
  NowPlayingPage::Capture& capture = now_playing_page().capture();
  const int count = capture.count;
  now_playing()->navigate(QString::fromStdString("http://" + page_server->host() + "/opens-popup.html"));
  ASSERT_TRUE(wait_until([&] { return capture.count == count + 1; }));
  EXPECT_NE(capture.window.data(), nullptr);
  EXPECT_NE(capture.browsers[std::size_t(count)].data(), nullptr);
  EXPECT_FALSE(capture.window.data()->isVisible());
  EXPECT_EQ(capture.window.data()->size(), QSize(100, 100));
  EXPECT_EQ(capture.window.data()->parent(), nullptr);
  for (auto* copy : capture.window.data()->findChildren<Browser*>(QString::fromUtf8("互联网浏览器2")))
    EXPECT_EQ(copy->geometry(), QRect(272, 64, 32, 32));
  // The capture window and its browsers go 800 ms after it was loaded.
  EXPECT_TRUE(wait_until([&] { return capture.window.isNull(); }, 5000));
  // The slot's guarded pointer is null once the capture window is gone.
  EXPECT_EQ(capture.browsers[std::size_t(count)].data(), nullptr);
  settle_now_playing();
}

TEST_F(GuiTest, PopUpsBeyondTheTwentySlotsAreCancelled) {
  settle_now_playing(PlayRoute::play_api);
  NowPlayingPage::Capture& capture = now_playing_page().capture();
  const int saved = capture.count;
  capture.count = POPUP_SLOTS;
  QWebEngineView* into = now_playing();
  // new_window returns true when it takes the request. With the count already at POPUP_SLOTS it
  // cancels the pop-up by nulling the target, and the count still rises by one per request.
  EXPECT_TRUE(now_playing_page().new_window(into));
  EXPECT_EQ(into, nullptr);
  EXPECT_EQ(capture.count, POPUP_SLOTS + 1);
  EXPECT_TRUE(now_playing_page().new_window(into));
  EXPECT_EQ(into, nullptr);
  // Restored so that later tests see the real number of filled slots.
  capture.count = saved;
  // Direct play captures nothing: the pop-up goes the default way.
  settle_now_playing(PlayRoute::direct);
  // Direct play returns false and counts nothing. The wait lets any capture window left from
  // earlier go before the next test.
  EXPECT_FALSE(now_playing_page().new_window(into));
  EXPECT_EQ(capture.count, saved);
  EXPECT_TRUE(wait_until([&] { return capture.window.isNull(); }, 5000));
}

// A play-API page without frames reports its completion too.
TEST_F(GuiTest, PlayPageWithoutFramesIsUncovered) {
  settle_now_playing();

  const int before = page_server->hits("/playapi.php");
  now_playing_page().play("noframes", PlayRoute::play_api);
  EXPECT_TRUE(loading()->isVisible());
  ASSERT_TRUE(wait_until([&] { return page_server->hits("/playapi.php") > before; }));
  ASSERT_TRUE(wait_until([] { return !loading()->isVisible(); }));
  EXPECT_TRUE(now_playing()->isVisible());
  // A link with no reserved characters passes through unchanged as u=noframes.
  EXPECT_EQ(page_server->target("/playapi.php"), "/playapi.php?method=high&u=noframes");
}

// Resources cached before a direct play are fetched again by it; cookies stay.
TEST_F(GuiTest, DirectPlayServesNothingCachedBeforeIt) {
  settle_now_playing();
  const QString page = QString::fromStdString("http://" + page_server->host() + "/cached.html");
  // The spy is made before start() runs, so a load that finishes quickly is still counted.
  auto load = [&](const std::function<void()>& start) {
    QSignalSpy finished(now_playing(), &QWebEngineView::loadFinished);
    start();
    ASSERT_TRUE(wait_until([&] { return finished.count() > 0; }));
  };
  load([&] { now_playing()->navigate(page); });
  // The picture may be requested after loadFinished, so its first hit is awaited before the counts
  // are taken.
  ASSERT_TRUE(wait_until([] { return page_server->hits("/cached.png") > 0; }));
  const int script = page_server->hits("/cached.js"), picture = page_server->hits("/cached.png");
  // An ordinary visit takes both from the cache.
  settle_now_playing();
  load([&] { now_playing()->navigate(page); });
  // The second ordinary visit must leave both counts unchanged; otherwise the +1 checks below
  // would prove nothing.
  EXPECT_EQ(page_server->hits("/cached.js"), script) << "the cache is not in use";
  EXPECT_EQ(page_server->hits("/cached.png"), picture);

  settle_now_playing();
  const int pages = page_server->hits("/cached.html");
  // The direct play fetches the page and both resources exactly once more.
  load([&] { now_playing_page().play(page.toStdString(), PlayRoute::direct); });
  EXPECT_EQ(page_server->hits("/cached.html"), pages + 1);
  EXPECT_EQ(page_server->hits("/cached.js"), script + 1);
  EXPECT_EQ(page_server->hits("/cached.png"), picture + 1);
  // The page's own cookie survived the clearing.
  EXPECT_NE(page_server->cookie("/cached.html").find("pagecookie=kept"), std::string::npos)
      << page_server->cookie("/cached.html");
  // What the direct play fetched may be cached again.
  settle_now_playing();
  // The resources fetched by the direct play are served from the cache again on the next ordinary
  // visit.
  load([&] { now_playing()->navigate(page); });
  EXPECT_EQ(page_server->hits("/cached.js"), script + 1);
  settle_now_playing();
}

// The now-playing browser keeps its own context menu, in the program's language; its pages
// are told the same.
TEST_F(GuiTest, NowPlayingBrowserSpeaksChinese) {
  settle_now_playing();
  QSignalSpy finished(now_playing(), &QWebEngineView::loadFinished);
  now_playing()->navigate(QString::fromStdString("http://" + page_server->host() + "/direct.html"));
  ASSERT_TRUE(wait_until([&] { return finished.count() > 0; }));
  QString language;
  // runJavaScript delivers its result later through the callback, hence the wait for a non-empty
  // value.
  now_playing()->page()->runJavaScript(QStringLiteral("navigator.language"),
                                       [&](const QVariant& v) { language = v.toString(); });
  ASSERT_TRUE(wait_until([&] { return !language.isEmpty(); }));
  EXPECT_EQ(language, QStringLiteral("zh-CN"));

  // The entries the browser's own menu is made of (the menu itself is opened by a real
  // right click in the X11 suite).
  QStringList items;
  for (QWebEnginePage::WebAction a : {QWebEnginePage::Back, QWebEnginePage::Forward, QWebEnginePage::Reload,
                                      QWebEnginePage::Copy, QWebEnginePage::SelectAll,
                                      QWebEnginePage::CopyLinkToClipboard, QWebEnginePage::SavePage,
                                      QWebEnginePage::ViewSource})
    items << now_playing()->page()->action(a)->text();
  ASSERT_FALSE(items.isEmpty());
  for (const QString& text : items) {
    bool chinese = false;
    // Each entry must hold at least one character in the CJK Unified Ideographs block, U+4E00 to
    // U+9FFF.
    for (QChar ch : text) chinese = chinese || (ch.unicode() >= 0x4e00 && ch.unicode() <= 0x9fff);
    EXPECT_TRUE(chinese) << text.toStdString();
  }
  settle_now_playing();
}

}  // namespace
}  // namespace tavlo::test
