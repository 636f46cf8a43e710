// The search page of the real window against the sandbox's five search sites.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QMenu>
#include <QTimer>
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "cli_run.h"
#include "platform/qt/browser.h"
#include "platform/hosts.h"
#include "platform/qt/picture_button.h"
#include "platform/qt/qt_text.h"
#include "favourites/favourites_store.h"
#include "search/bounds.h"
#include "search/search_driver.h"
#include "search_gui_fixture.h"
#include "search/search_sites.h"
#include "web/text_codecs.h"

namespace tavlo::test {
namespace {

const char* kDone = "数据搜索完毕！如果搜索结果不满意，请重新搜索......";

struct Cells {
  std::string id, name, size, hash;  // UTF-8
  bool operator==(const Cells&) const = default;
};

void PrintTo(const Cells& c, std::ostream* os) {
  *os << "{" << c.id << " | " << c.name << " | " << c.size << " | " << c.hash << "}";
}

std::vector<Cells> list_rows() {
  std::vector<Cells> rows;
  QTreeWidget* list = control<QTreeWidget>("超级列表框1");
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* it = list->topLevelItem(i);
    rows.push_back({utf8_of(it->text(0)), utf8_of(it->text(1)), utf8_of(it->text(2)), utf8_of(it->text(3))});
  }
  return rows;
}

struct Page {
  std::vector<Cells> rows;  // in list order
  bool more = false;
};

// What the site serves for this page, read by the window-free driver.
Page site_page(const std::string& site, const char* keyword_utf8, long long page) {
  const SearchOutcome out = run_search_job(make_search_job(site, keyword_utf8, page));
  Page p;
  for (const ResultRow& r : result_rows(out.scrape)) p.rows.push_back({r.id, r.name, r.size, r.hash});
  p.more = out.more;
  return p;
}

class SearchPage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(test_window(), nullptr);
    control<QStackedWidget>("A高级选择夹")->setCurrentIndex(1);
    the_sandbox->clear_faults();
    // Whatever an earlier test started ends first.
    ASSERT_TRUE(wait_until_quiet());
  }

  static QLineEdit* box() { return control<QLineEdit>("搜索内容框"); }
  static PictureButton* search_button() { return control<PictureButton>("搜索BN"); }
  static PictureButton* more_button() { return control<PictureButton>("加载更多BN"); }
  static QLabel* status() { return control<QLabel>("搜索状态提示"); }
  static QLabel* notice() { return control<QLabel>("提示框"); }
  static QLabel* notice_text() { return control<QLabel>("提示框提示标签"); }
  static QLineEdit* page_box() { return control<QLineEdit>("页数"); }
  static QTreeWidget* list() { return control<QTreeWidget>("超级列表框1"); }

  // Clicks 搜索BN with `keyword` typed and waits for the whole search to end.
  static void search_for(const char* keyword) {
    box()->setText(QString::fromUtf8(keyword));
    status()->clear();
    QTest::mouseClick(search_button(), Qt::LeftButton);
    wait_for_worker();
  }

  static void wait_for_worker() {
    ASSERT_TRUE(wait_until([] {
      return status()->text() == QString::fromUtf8(kDone) && search_button()->isEnabled();
    }));
  }

  static QAction* menu_action(const char* text) {
    for (QAction* a : control<QMenu>("右键菜单")->actions())
      if (a->text() == QString::fromUtf8(text)) return a;
    return nullptr;
  }
};

TEST_F(SearchPage, SearchFillsTheListAndReportsInOrder) {
  list()->clear();
  box()->setText(QStringLiteral("2014"));
  status()->clear();
  QTest::mouseClick(search_button(), Qt::LeftButton);

  // At once: button off, panel up with the waiting text, list emptied, a site drawn.
  EXPECT_FALSE(search_button()->isEnabled());
  EXPECT_TRUE(notice()->isVisible());
  EXPECT_EQ(notice_text()->text(), QString::fromUtf8("正在搜索数据..."));
  EXPECT_EQ(list()->topLevelItemCount(), 0);
  const std::string site = the_room->search.site();
  ASSERT_NE(search_site_row(site), nullptr);

  // The completion text is seen on the panel, then the panel goes and the status follows.
  ASSERT_TRUE(wait_until([] {
    return notice()->isVisible() && notice_text()->text() == QString::fromUtf8("数据加载完毕！");
  }));
  EXPECT_GT(list()->topLevelItemCount(), 0);
  EXPECT_TRUE(status()->text().isEmpty());
  ASSERT_TRUE(wait_until([] { return status()->text() == QString::fromUtf8(kDone); }));
  EXPECT_FALSE(notice()->isVisible());
  EXPECT_EQ(notice()->height(), 40);
  EXPECT_TRUE(search_button()->isEnabled());

  const Page want = site_page(site, "2014", 1);
  ASSERT_FALSE(want.rows.empty());
  EXPECT_EQ(list_rows(), want.rows) << "site " << site;
  EXPECT_EQ(list_rows().back().id, "10001");
  EXPECT_EQ(list_rows().front().id, std::to_string(10000 + want.rows.size()));
  EXPECT_EQ(more_button()->isVisible(), want.more);
  EXPECT_TRUE(want.more);  // the sandbox has more than a page of 2014 films on every site
  EXPECT_EQ(page_box()->text(), QStringLiteral("1"));
}

TEST_F(SearchPage, ResultsWithoutMoreHideTheLoadMoreButton) {
  more_button()->show();
  search_for("钢铁侠");
  const Page want = site_page(the_room->search.site(), "钢铁侠", 1);
  EXPECT_EQ(list_rows(), want.rows);
  EXPECT_FALSE(want.more);
  EXPECT_FALSE(more_button()->isVisible());
}

// A site that cannot be reached (connection dropped) or answers with an HTTP error: no
// rows, no load-more, and the window says the site could not be reached.
TEST_F(SearchPage, FailedFetchSaysTheSiteCouldNotBeReached) {
  const QString failed = QString::fromUtf8("搜索失败：网站无法访问，请重新搜索。");
  for (const char* kind : {"drop", "500"}) {
    std::string error;
    for (int s = 1; s <= 5; ++s)
      ASSERT_TRUE(the_sandbox->add_fault_spec("site" + std::to_string(s) + ":/=" + kind, &error)) << error;
    more_button()->show();
    list()->clear();
    box()->setText(QStringLiteral("2014"));
    status()->clear();
    QTest::mouseClick(search_button(), Qt::LeftButton);
    EXPECT_TRUE(wait_until([&] { return notice()->isVisible() && notice_text()->text() == failed; })) << kind;
    ASSERT_TRUE(wait_until([&] { return status()->text() == failed && search_button()->isEnabled(); })) << kind;
    ASSERT_TRUE(wait_until_quiet());
    the_sandbox->clear_faults();
    EXPECT_EQ(list()->topLevelItemCount(), 0) << kind;
    EXPECT_FALSE(more_button()->isVisible()) << kind;
    EXPECT_FALSE(notice()->isVisible()) << kind;
  }
  // Through load-more: the rows there are stay.
  search_for("2014");
  const int rows = list()->topLevelItemCount();
  ASSERT_GT(rows, 0);
  std::string error;
  for (int s = 1; s <= 5; ++s)
    ASSERT_TRUE(the_sandbox->add_fault_spec("site" + std::to_string(s) + ":/=drop", &error)) << error;
  status()->clear();
  QTest::mouseClick(more_button(), Qt::LeftButton);
  ASSERT_TRUE(wait_until([&] { return status()->text() == failed; }));
  ASSERT_TRUE(wait_until_quiet());
  the_sandbox->clear_faults();
  EXPECT_EQ(list()->topLevelItemCount(), rows);
  EXPECT_FALSE(more_button()->isVisible());
}

// A site whose answer is no results page (random bytes with a success status) is not an
// empty result: the user is told what the site answered, and nothing is listed.
TEST_F(SearchPage, AnAnswerThatIsNoResultsPageSaysSo) {
  const QString said = QString::fromUtf8(SEARCH_NOT_A_PAGE_TEXT);
  std::string error;
  for (int s = 1; s <= 5; ++s)
    ASSERT_TRUE(the_sandbox->add_fault_spec("site" + std::to_string(s) + ":/=garbage", &error)) << error;
  more_button()->show();
  list()->clear();
  box()->setText(QStringLiteral("2014"));
  status()->clear();
  QTest::mouseClick(search_button(), Qt::LeftButton);
  EXPECT_TRUE(wait_until([&] { return notice()->isVisible() && notice_text()->text() == said; }));
  ASSERT_TRUE(wait_until([&] { return status()->text() == said && search_button()->isEnabled(); }));
  ASSERT_TRUE(wait_until_quiet());
  the_sandbox->clear_faults();
  EXPECT_EQ(list()->topLevelItemCount(), 0);
  EXPECT_FALSE(more_button()->isVisible());
  EXPECT_FALSE(notice()->isVisible());
}

// A search started while the previous one flashes its notice fetches at once: the turn ends
// when the rows are in, not after the notice.
TEST_F(SearchPage, SecondSearchDoesNotWaitForTheFirstOnesNotice) {
  box()->setText(QString::fromUtf8("钢铁侠"));
  status()->clear();
  QTest::mouseClick(search_button(), Qt::LeftButton);
  // The first search is flashing "数据加载完毕！" (1.5 s) in its worker.
  ASSERT_TRUE(wait_until([] {
    return notice()->isVisible() && notice_text()->text() == QString::fromUtf8("数据加载完毕！");
  }));
  ASSERT_EQ(workers_in_flight(), 1);
  box()->setText(QStringLiteral("Inception"));
  QTest::keyClick(box(), Qt::Key_Return);
  const std::string site = the_room->search.site();
  const Page want = site_page(site, "Inception", 1);
  ASSERT_FALSE(want.rows.empty());
  // The second search's rows come while the first one's worker is still in its flash.
  bool first_still_flashing = false;
  ASSERT_TRUE(wait_until([&] {
    if (list_rows() != want.rows) return false;
    first_still_flashing = workers_in_flight() == 2;
    return true;
  }));
  EXPECT_TRUE(first_still_flashing);
  wait_for_worker();
}

// On a fresh search page the placeholder gives way to what is typed: typing a keyword and
// pressing Enter searches for that keyword.
TEST_F(SearchPage, TypingIntoThePlaceholderSearchesForWhatWasTyped) {
  QFocusEvent out(QEvent::FocusOut);
  box()->setText(QString());
  QApplication::sendEvent(box(), &out);
  ASSERT_EQ(box()->text(), QString::fromUtf8("请输入搜索内容"));
  box()->setFocus();
  box()->end(false);
  status()->clear();
  QTest::keyClicks(box(), QStringLiteral("Inception"));
  QTest::keyClick(box(), Qt::Key_Return);
  EXPECT_EQ(box()->text(), QStringLiteral("Inception"));
  wait_for_worker();
  EXPECT_EQ(list_rows(), site_page(the_room->search.site(), "Inception", 1).rows);
}

TEST_F(SearchPage, LoadMoreBringsTheFollowingPagesAbove) {
  search_for("2014");
  const std::string site = the_room->search.site();
  std::vector<Cells> below = list_rows();
  ASSERT_EQ(below, site_page(site, "2014", 1).rows);
  ASSERT_TRUE(more_button()->isVisible());

  for (long long page = 2; page <= 3 && more_button()->isVisible(); ++page) {
    status()->clear();
    QTest::mouseClick(more_button(), Qt::LeftButton);
    // Load-more shows no panel and leaves the list alone until its page arrives.
    EXPECT_FALSE(notice()->isVisible());
    EXPECT_EQ(list_rows(), below);
    wait_for_worker();
    EXPECT_FALSE(notice()->isVisible());

    const Page want = site_page(site, "2014", page);
    std::vector<Cells> all = want.rows;
    all.insert(all.end(), below.begin(), below.end());
    EXPECT_EQ(list_rows(), all) << "site " << site << " page " << page;
    EXPECT_EQ(page_box()->text(), QString::number(page));
    EXPECT_EQ(more_button()->isVisible(), want.more);
    EXPECT_EQ(the_room->search.site(), site);
    below = list_rows();
  }

  // A new search starts counting again.
  search_for("2014");
  EXPECT_EQ(page_box()->text(), QStringLiteral("1"));
  EXPECT_EQ(list_rows(), site_page(the_room->search.site(), "2014", 1).rows);
}

// Two clicks on load-more before the first page has come: two different pages, in order.
TEST_F(SearchPage, QuickLoadMoreClicksAskForSuccessivePages) {
  search_for("2014");
  const std::string site = the_room->search.site();
  const std::vector<Cells> first = list_rows();
  ASSERT_TRUE(more_button()->isVisible());

  std::string error;
  for (int s = 1; s <= 5; ++s)
    ASSERT_TRUE(the_sandbox->add_fault_spec("site" + std::to_string(s) + ":/=slow:1500x1", &error)) << error;
  status()->clear();
  QTest::mouseClick(more_button(), Qt::LeftButton);
  ASSERT_GE(workers_in_flight(), 1);
  QTest::mouseClick(more_button(), Qt::LeftButton);
  ASSERT_TRUE(wait_until([] { return page_box()->text() == QStringLiteral("3"); }));
  ASSERT_TRUE(wait_until_quiet());
  the_sandbox->clear_faults();

  const Page p2 = site_page(site, "2014", 2), p3 = site_page(site, "2014", 3);
  std::vector<Cells> all = p3.rows;
  all.insert(all.end(), p2.rows.begin(), p2.rows.end());
  all.insert(all.end(), first.begin(), first.end());
  EXPECT_EQ(list_rows(), all) << "site " << site;
  EXPECT_EQ(page_box()->text(), QStringLiteral("3"));
  EXPECT_EQ(more_button()->isVisible(), p3.more);
}

// Sets search sites down (their ports refuse connections) for one test, and back up after.
class SitesDown {
 public:
  explicit SitesDown(const std::vector<int>& down) {
    for (int s = 1; s <= 5; ++s) set(s, std::find(down.begin(), down.end(), s) != down.end());
  }
  ~SitesDown() {
    for (int s = 1; s <= 5; ++s) set(s, false);
  }

 private:
  static void set(int site, bool down) {
    std::string error;
    EXPECT_TRUE(the_sandbox->set_refusing(static_cast<sandbox::Service>(sandbox::kSite1 + site - 1), down, &error))
        << error;
  }
};

// A drawn site that refuses connections gives way to the others in turn: with four of the
// five down the fifth one's results are listed, whichever was drawn, and load-more goes on
// there. With all five down the failure is told within the search's time bound.
TEST_F(SearchPage, FailingSitesGiveWayToTheNextInTurn) {
  for (int up = 1; up <= 5; ++up) {
    SCOPED_TRACE(up);
    std::vector<int> down;
    for (int s = 1; s <= 5; ++s)
      if (s != up) down.push_back(s);
    SitesDown sites(down);
    search_for("2014");
    const std::string site = std::to_string(up);
    EXPECT_EQ(the_room->search.site(), site);
    const Page first = site_page(site, "2014", 1);
    ASSERT_FALSE(first.rows.empty());
    EXPECT_EQ(list_rows(), first.rows);
    EXPECT_EQ(more_button()->isVisible(), first.more);
    if (up == 5 && first.more) {
      status()->clear();
      QTest::mouseClick(more_button(), Qt::LeftButton);
      wait_for_worker();
      std::vector<Cells> all = site_page(site, "2014", 2).rows;
      all.insert(all.end(), first.rows.begin(), first.rows.end());
      EXPECT_EQ(list_rows(), all);
    }
  }

  SitesDown all({1, 2, 3, 4, 5});
  const QString failed = QString::fromUtf8(SEARCH_FAILED_TEXT);
  more_button()->show();
  box()->setText(QStringLiteral("2014"));
  status()->clear();
  QElapsedTimer took;
  took.start();
  QTest::mouseClick(search_button(), Qt::LeftButton);
  ASSERT_TRUE(wait_until([&] { return status()->text() == failed && search_button()->isEnabled(); },
                         SEARCH_TOTAL_MS + 5000));
  // The notice's flash (1.5 s) comes before the status line.
  EXPECT_LT(took.elapsed(), SEARCH_TOTAL_MS);
  EXPECT_EQ(list()->topLevelItemCount(), 0);
  EXPECT_FALSE(more_button()->isVisible());
}

// Pages that repeat films of the pages before (their hashes in the other letter case): after
// two presses of 加载更多 the list holds each film once, in first-seen order, and exactly the
// rows tavlo-cli search --pages 3 prints for the same site.
TEST_F(SearchPage, TwoLoadMorePressesListEachFilmOnceAsTheCommandLineDoes) {
  struct Overlap {
    Overlap() { the_sandbox->set_page_overlap(3); }
    ~Overlap() { the_sandbox->set_page_overlap(0); }
  } overlap;
  search_for("2014");
  const std::string site = the_room->search.site();
  const std::vector<Cells> first = list_rows();
  auto lower = [](const std::string& hash) { return QString::fromStdString(hash).toLower().toStdString(); };
  // The second page does repeat films of the first, their hashes in the other case.
  std::set<std::string> on_first;
  for (const Cells& c : first) on_first.insert(lower(c.hash));
  int repeated = 0;
  for (const Cells& c : site_page(site, "2014", 2).rows) {
    if (on_first.count(lower(c.hash)) == 0) continue;
    ++repeated;
    EXPECT_EQ(c.hash, lower(c.hash));
  }
  ASSERT_EQ(repeated, 3);
  for (int press = 0; press < 2; ++press) {
    ASSERT_TRUE(more_button()->isVisible());
    status()->clear();
    QTest::mouseClick(more_button(), Qt::LeftButton);
    wait_for_worker();
  }
  const std::vector<Cells> rows = list_rows();
  std::set<std::string> seen;
  for (const Cells& c : rows) EXPECT_TRUE(seen.insert(lower(c.hash)).second) << c.hash;

  const CliRun cli = run_cli(TAVLO_CLI_PATH, {"search", "2014", "--site", site, "--pages", "3"}, {}, home_folder);
  ASSERT_EQ(cli.status, 0) << cli.err;
  std::vector<std::string> lines = cli.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), more_button()->isVisible() ? "more: yes" : "more: no");
  lines.pop_back();
  std::vector<std::string> shown;
  for (const Cells& c : rows) shown.push_back(c.id + "\t" + c.name + "\t" + c.size + "\t" + c.hash);
  EXPECT_EQ(shown, lines) << "site " << site;
  // Page 1 stays at the bottom as it came.
  ASSERT_GE(rows.size(), first.size());
  EXPECT_EQ(std::vector<Cells>(rows.end() - static_cast<std::ptrdiff_t>(first.size()), rows.end()), first);
}

TEST_F(SearchPage, NoKeywordMeansNoRequest) {
  search_for("钢铁侠");
  const std::vector<Cells> rows = list_rows();
  ASSERT_FALSE(rows.empty());
  the_sandbox->clear_requests();
  const QString hint = QString::fromUtf8("温馨提示：请输入搜索内容！！");

  for (const char* keyword : {"", "请输入搜索内容"}) {
    box()->setText(QString::fromUtf8(keyword));
    status()->clear();
    QTest::mouseClick(search_button(), Qt::LeftButton);
    EXPECT_EQ(status()->text(), hint) << keyword;

    status()->clear();
    QTest::keyClick(box(), Qt::Key_Return);
    EXPECT_EQ(status()->text(), hint) << keyword;

    status()->clear();
    more_button()->show();
    QTest::mouseClick(more_button(), Qt::LeftButton);
    EXPECT_EQ(status()->text(), hint) << keyword;

    EXPECT_TRUE(search_button()->isEnabled());
    EXPECT_FALSE(notice()->isVisible());
  }
  EXPECT_EQ(workers_in_flight(), 0);
  for (const auto& r : the_sandbox->requests()) EXPECT_NE(r.service.rfind("site", 0), 0u) << r.target;
  EXPECT_EQ(list_rows(), rows);
}

TEST_F(SearchPage, SearchBoxPlaceholder) {
  QLineEdit* b = box();
  const QString placeholder = QString::fromUtf8("请输入搜索内容");
  b->setText(QStringLiteral("something typed"));
  QTest::mouseClick(b, Qt::LeftButton);
  EXPECT_EQ(b->text(), QString());
  EXPECT_EQ(b->palette().color(QPalette::Text), QColor(0, 0, 0));

  QFocusEvent out(QEvent::FocusOut);
  QApplication::sendEvent(b, &out);
  EXPECT_EQ(b->text(), placeholder);
  EXPECT_EQ(b->palette().color(QPalette::Text), QColor(192, 192, 192));

  // A typed keyword survives the focus loss.
  QTest::mouseClick(b, Qt::LeftButton);
  b->setText(QStringLiteral("kept"));
  QApplication::sendEvent(b, &out);
  EXPECT_EQ(b->text(), QStringLiteral("kept"));
  EXPECT_EQ(b->palette().color(QPalette::Text), QColor(0, 0, 0));
}

// A search started (by Enter) while another is still being fetched: only the newer one's
// rows may ever reach the list.
TEST_F(SearchPage, NewSearchDuringFetchNeverMixesResults) {
  std::string error;
  for (int s = 1; s <= 5; ++s)
    ASSERT_TRUE(the_sandbox->add_fault_spec("site" + std::to_string(s) + ":/=slow:2500x1", &error)) << error;
  box()->setText(QString::fromUtf8("钢铁侠"));
  status()->clear();
  QTest::mouseClick(search_button(), Qt::LeftButton);
  ASSERT_GE(workers_in_flight(), 1);  // the first fetch is under way
  ASSERT_FALSE(search_button()->isEnabled());

  box()->setText(QStringLiteral("Inception"));
  QTest::keyClick(box(), Qt::Key_Return);
  const std::string second_site = the_room->search.site();

  // Watch the list until both workers are done: never a row of the first keyword.
  bool mixed = false;
  ASSERT_TRUE(wait_until([&] {
    for (const Cells& c : list_rows()) mixed = mixed || c.name.find("钢铁侠") != std::string::npos;
    return workers_in_flight() == 0 && ui_calls_pending() == 0 && pumped_waits_in_flight() == 0;
  }));
  for (const Cells& c : list_rows()) mixed = mixed || c.name.find("钢铁侠") != std::string::npos;
  EXPECT_FALSE(mixed);
  the_sandbox->clear_faults();
  const Page want = site_page(second_site, "Inception", 1);
  ASSERT_FALSE(want.rows.empty());
  EXPECT_EQ(list_rows(), want.rows);
  EXPECT_EQ(more_button()->isVisible(), want.more);
}

TEST_F(SearchPage, ResultMenuOnlyWithASelectedRow) {
  search_for("钢铁侠");
  QTreeWidget* l = list();
  ASSERT_GT(l->topLevelItemCount(), 0);

  auto right_click = [&] {
    return popup_opened_by([&] {
      QContextMenuEvent ev(QContextMenuEvent::Mouse, QPoint(20, 200), l->viewport()->mapToGlobal(QPoint(20, 200)));
      QApplication::sendEvent(l->viewport(), &ev);
    });
  };

  l->clearSelection();
  EXPECT_EQ(right_click(), QString());

  l->setCurrentItem(l->topLevelItem(0));
  EXPECT_EQ(right_click(), QString::fromUtf8("右键菜单"));
  QStringList items;
  for (QAction* a : control<QMenu>("右键菜单")->actions()) items << (a->isSeparator() ? "-" : a->text());
  EXPECT_EQ(items, QString::fromUtf8("加入百度云|破解迅雷|-|加入收藏|复制地址|-|退出软件").split('|'));
}

TEST_F(SearchPage, CopyAndPlayUseTheRowsMagnetLink) {
  search_for("钢铁侠");
  QTreeWidget* l = list();
  ASSERT_GT(l->topLevelItemCount(), 1);
  QTreeWidgetItem* row = l->topLevelItem(1);
  const QString hash = row->text(3);
  ASSERT_EQ(hash.size(), 40);
  QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, l->visualItemRect(row).center());
  ASSERT_EQ(l->selectedItems().value(0), row);

  notice_text()->clear();
  menu_action("复制地址")->trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "magnet:?xt=urn:btih:" + hash);
  // Said in the panel, which the flash has closed again.
  EXPECT_EQ(notice_text()->text(), QString::fromUtf8("已复制"));
  EXPECT_FALSE(notice()->isVisible());

  menu_action("破解迅雷")->trigger();
  EXPECT_EQ(the_room->cloud.now_playing.address(), "magnet%3A%3Fxt%3Durn%3Abtih%3A" + hash.toStdString());
  EXPECT_EQ(the_room->cloud.now_playing.route(), PlayRoute::play_api);
  EXPECT_EQ(control<QStackedWidget>("A高级选择夹")->currentIndex(), 3);
  const QString opened = control<Browser>("正在播放浏览器")->current_address();
  EXPECT_EQ(opened, QString::fromStdString("http://" + hosts().playapi +
                                           "/playapi.php?method=high&u=magnet%3A%3Fxt%3Durn%3Abtih%3A") + hash);

  // Without a selection the link is the bare prefix.
  control<QStackedWidget>("A高级选择夹")->setCurrentIndex(1);
  l->clearSelection();
  menu_action("复制地址")->trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("magnet:?xt=urn:btih:"));
}

// 加入收藏 hands the selected row, as the list shows it, to the favourites.
TEST_F(SearchPage, KeepingAResultStoresItsCellsAsAFavourite) {
  search_for("钢铁侠");
  QTreeWidget* l = list();
  ASSERT_GT(l->topLevelItemCount(), 2);
  QTreeWidgetItem* row = l->topLevelItem(2);
  QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, l->visualItemRect(row).center());
  const std::string store = favourites_file();
  const std::size_t before = read_favourites(store, TextForm::utf8).records.size();
  menu_action("加入收藏")->trigger();
  ASSERT_TRUE(wait_until_quiet());
  const FavouritesList got = read_favourites(store, TextForm::utf8);
  ASSERT_EQ(got.records.size(), before + 1);
  const FavouriteRecord& kept = got.records.back();
  EXPECT_EQ(kept.name, utf8_of(row->text(1)));
  EXPECT_EQ(kept.size, utf8_of(row->text(2)));
  EXPECT_EQ(kept.hash, utf8_of(row->text(3)));
  EXPECT_EQ(notice_text()->text(), QString::fromUtf8("恭喜！加入收藏成功。"));
}

// Every character of a keyword and of a name survives the window, those GBK lacks
// included: the address the site is asked, the result list, 加入收藏 (the store) and 复制地址.
TEST_F(SearchPage, EveryCharacterOfKeywordsAndNamesSurvives) {
  const struct {
    const char* keyword;
    const char* encoded;  // as the address carries it
    bool outside_gbk;     // the keyword holds a character GBK lacks
  } cases[] = {
      {"星际穿越", "%E6%98%9F%E9%99%85%E7%A9%BF%E8%B6%8A", false},
      {"기생충 Parasite", "%EA%B8%B0%EC%83%9D%EC%B6%A9%20Parasite", true},
      {"ｽﾋﾟﾘｯﾄ", "%EF%BD%BD%EF%BE%8B%EF%BE%9F%EF%BE%98%EF%BD%AF%EF%BE%84", true},
      {"🎬", "%F0%9F%8E%AC", true},
      {"\xE9\xBF\x8F", "%E9%BF%8F", true},                          // U+9FCF
      {"Ame\xCC\x81lie", "Ame%CC%81lie", true},                       // a combining mark
  };
  const std::string store = favourites_file();
  QTreeWidget* l = list();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keyword);
    EXPECT_EQ(gbk_to_utf8(utf8_to_gbk(c.keyword)) != c.keyword, c.outside_gbk);
    the_sandbox->clear_requests();
    search_for(c.keyword);
    const std::string site = the_room->search.site();
    std::vector<std::string> asked;
    for (const auto& r : the_sandbox->requests())
      if (r.service == "site" + site) asked.push_back(r.target);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].find(c.encoded), std::string::npos) << asked[0];

    const std::vector<Cells> rows = list_rows();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows, site_page(site, c.keyword, 1).rows);
    for (const Cells& row : rows) EXPECT_NE(row.name.find(c.keyword), std::string::npos) << row.name;

    QTreeWidgetItem* item = l->topLevelItem(0);
    QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, l->visualItemRect(item).center());
    menu_action("加入收藏")->trigger();
    ASSERT_TRUE(wait_until_quiet());
    const FavouritesList kept = read_favourites(store, TextForm::utf8);
    ASSERT_FALSE(kept.records.empty());
    EXPECT_EQ(kept.records.back().name, rows[0].name);
    EXPECT_EQ(kept.records.back().size, rows[0].size);
    EXPECT_EQ(kept.records.back().hash, rows[0].hash);
  }

  // A hash cell holding such characters goes to the clipboard whole.
  const std::string hash = "기생충🎬\xE9\xBF\x8F" "Ame\xCC\x81lie";
  l->clear();
  fill_result_rows(l, {{"10001", "기생충 Parasite 🎬", "1 GB", hash}});
  QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, l->visualItemRect(l->topLevelItem(0)).center());
  menu_action("复制地址")->trigger();
  EXPECT_EQ(utf8_of(QGuiApplication::clipboard()->text()), "magnet:?xt=urn:btih:" + hash);
}

}  // namespace
}  // namespace tavlo::test
