// The marks of the result list: a star for a favourite, a cloud for a task of the offline
// list, each following additions and removals without a new search; the names stay as they
// are.
#include <set>

#include "cli_run.h"
#include "favourites/favourites_store.h"
#include "search_gui_fixture.h"

namespace tavlo::test {
namespace {

class SearchMarks : public CloudGui {
 protected:
  static QTreeWidget* results() { return control<QTreeWidget>("超级列表框1"); }

  // A search from the search page; returns when it is done.
  static void search(const char* keyword) {
    main_pages()->setCurrentIndex(1);
    control<QLineEdit>("搜索内容框")->setText(u8(keyword));
    control<QLabel>("搜索状态提示")->clear();
    QTest::mouseClick(control<PictureButton>("搜索BN"), Qt::LeftButton);
    ASSERT_TRUE(wait_until([] {
      return control<QLabel>("搜索状态提示")->text() == u8("数据搜索完毕！如果搜索结果不满意，请重新搜索......");
    }));
    ASSERT_TRUE(wait_until_quiet());
  }

  // The first row that shows no mark.
  static QTreeWidgetItem* unmarked_row() {
    for (int i = 0; i < results()->topLevelItemCount(); ++i) {
      QTreeWidgetItem* it = results()->topLevelItem(i);
      if (it->toolTip(1).isEmpty() && it->text(3).size() == 40) return it;
    }
    ADD_FAILURE() << "every row is marked";
    return nullptr;
  }

  static void select(QTreeWidgetItem* row) {
    results()->clearSelection();
    results()->setCurrentItem(row);
    row->setSelected(true);
  }

  // What the row shows beside its name: the tooltip (of the name and the size) and whether
  // there is a mark at all.
  static QString marks_of(const QTreeWidgetItem* row) {
    EXPECT_EQ(row->toolTip(2), row->toolTip(1));
    EXPECT_EQ(row->icon(1).isNull(), row->toolTip(1).isEmpty()) << row->toolTip(1).toStdString();
    return row->toolTip(1);
  }

  // The fifth column tavlo-cli search --marks prints for `hash` on `site`'s first page.
  static std::string cli_marks(const std::string& keyword, const std::string& site, const QString& hash) {
    const CliRun r = run_cli(TAVLO_CLI_PATH, {"search", keyword, "--site", site, "--marks"}, {}, home_folder);
    EXPECT_EQ(r.status, 0) << r.err;
    for (const std::string& line : r.lines()) {
      std::vector<std::string> cells;
      std::size_t from = 0;
      for (std::size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1)
        cells.push_back(line.substr(from, tab - from));
      cells.push_back(line.substr(from));
      if (cells.size() == 5 && cells[3] == hash.toStdString()) return cells[4];
    }
    ADD_FAILURE() << "no row with " << hash.toStdString() << " in\n" << r.out;
    return "?";
  }
};

TEST_F(SearchMarks, FollowFavouritesAddedAndDeleted) {
  search("钢铁侠");
  const std::string site = the_room->search.site();
  QTreeWidgetItem* row = unmarked_row();
  ASSERT_NE(row, nullptr);
  const std::vector<QString> cells = {row->text(0), row->text(1), row->text(2), row->text(3)};
  const QString hash = row->text(3);
  EXPECT_EQ(cli_marks("钢铁侠", site, hash), "");

  select(row);
  menu_action("右键菜单", "加入收藏")->trigger();
  ASSERT_TRUE(wait_until_quiet());
  EXPECT_EQ(marks_of(row), u8(FAVOURITE_MARK_TEXT));
  EXPECT_EQ((std::vector<QString>{row->text(0), row->text(1), row->text(2), row->text(3)}), cells);
  // Every row is marked exactly when the favourites hold its hash, in any case.
  std::set<QString> kept;
  for (const std::string& h : favourite_hashes(favourites_file())) kept.insert(QString::fromStdString(h).toLower());
  for (int i = 0; i < results()->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* it = results()->topLevelItem(i);
    EXPECT_EQ(marks_of(it).contains(u8(FAVOURITE_MARK_TEXT)), kept.count(it->text(3).toLower()) > 0) << i;
  }
  EXPECT_EQ(cli_marks("钢铁侠", site, hash), "favourite");

  // Deleted on the favourites page: the star goes.
  open_my_page(Page::favourites);
  QTreeWidget* favourites = control<QTreeWidget>("收藏列表框");
  int at = -1;
  for (int i = 0; i < favourites->topLevelItemCount(); ++i)
    if (favourites->topLevelItem(i)->text(3) == hash) at = i;
  ASSERT_GE(at, 0);
  select_row(favourites, at);
  QString question;
  answer_next_question(QMessageBox::Yes, &question);
  menu_action("收藏右键", "删除文件")->trigger();
  ASSERT_TRUE(wait_until_quiet());
  EXPECT_EQ(marks_of(row), QString());
  EXPECT_EQ(row->text(1), cells[1]);
  EXPECT_EQ(cli_marks("钢铁侠", site, hash), "");
}

TEST_F(SearchMarks, FollowTheOfflineListAsItIsLoaded) {
  logged_in(new_account(), "secret123");
  search("Inception");
  QTreeWidgetItem* row = unmarked_row();
  ASSERT_NE(row, nullptr);
  const QString name = row->text(1);

  // Submitted: the mark waits for the next load of the offline list (no request of its own).
  select(row);
  const std::size_t before = requests_so_far();
  menu_action("右键菜单", "加入百度云")->trigger();
  ASSERT_TRUE(wait_until_quiet());
  EXPECT_EQ(marks_of(row), QString());
  open_my_page(Page::tasks);
  ASSERT_EQ(tasks()->topLevelItemCount(), 1);
  EXPECT_EQ(marks_of(row), u8(OFFLINE_MARK_TEXT));
  std::size_t lists = 0;
  for (const auto& r : requests_to("netdisk", before)) lists += r.body.rfind("method=list_task", 0) == 0;
  EXPECT_EQ(lists, 1u);

  // A favourite too: both marks.
  select(row);
  menu_action("右键菜单", "加入收藏")->trigger();
  ASSERT_TRUE(wait_until_quiet());
  EXPECT_EQ(marks_of(row), u8(FAVOURITE_MARK_TEXT) + "\n" + u8(OFFLINE_MARK_TEXT));

  // The task removed (the list reloads): the cloud goes, the star stays.
  open_my_page(Page::tasks);
  select_row(tasks(), 0);
  menu_action("离线列表菜单", "删除此文件")->trigger();
  ASSERT_TRUE(wait_until_quiet());
  EXPECT_EQ(tasks()->topLevelItemCount(), 0);
  EXPECT_EQ(marks_of(row), u8(FAVOURITE_MARK_TEXT));
  EXPECT_EQ(row->text(1), name);
}

}  // namespace
}  // namespace tavlo::test
