// The favourites page on a window of its room: search results handed to it, the list, its
// menu's actions, a restart, tavlo-cli on the same file, and files that are not ours.
#include <sqlite3.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "web/percent.h"
#include "favourites/blank_database.h"
#include "platform/qt/browser.h"
#include "favourites_gui_fixture.h"
#include "file_bytes.h"
#include "gui_harness.h"
#include "platform/hosts.h"
#include "platform/qt/picture_button.h"
#include "sandbox/internal.h"
#include "web/text_codecs.h"

namespace fs = std::filesystem;

namespace tavlo::test {
namespace {

const char* ADDED = "恭喜！加入收藏成功。";
const char* ADD_FAILED = "加入收藏失败！";
const char* UNREADABLE = "收藏数据无法读取！";
const char* LOADING = "正在读取收藏数据,请稍后......";
const char* DELETED = "数据已删除完成......";
const char* GONE = "该收藏已不存在！";
const char* CLOUD_WAIT = "正在加入百度云,请耐心等待......";

QString u(const char* utf8) { return QString::fromUtf8(utf8); }

// The favourites file and whatever lies beside it under its name (journals, logs).
std::map<std::string, std::string> favourites_files(const std::string& path) {
  std::map<std::string, std::string> m;
  const std::string name = fs::path(path).filename().string();
  for (const auto& e : fs::directory_iterator(fs::path(path).parent_path()))
    if (e.path().filename().string().rfind(name, 0) == 0) m[e.path().filename().string()] = read_bytes(e.path().string());
  return m;
}

struct Cells {
  QString id, name, size, hash;
  bool operator==(const Cells&) const = default;
};

void PrintTo(const Cells& c, std::ostream* os) {
  *os << "{" << c.id.toStdString() << " | " << c.name.toStdString() << " | " << c.size.toStdString()
      << " | " << c.hash.toStdString() << "}";
}

QTreeWidget* favourites() { return control<QTreeWidget>("收藏列表框"); }
QLabel* notice() { return control<QLabel>("提示框"); }
QLabel* notice_text() { return control<QLabel>("提示框提示标签"); }

std::vector<Cells> favourite_rows() {
  std::vector<Cells> rows;
  for (int i = 0; i < favourites()->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* it = favourites()->topLevelItem(i);
    rows.push_back({it->text(0), it->text(1), it->text(2), it->text(3)});
    EXPECT_TRUE(it->text(4).isEmpty()) << "the MD5 column is never set";
  }
  return rows;
}

// The table as SQLite reads it: ID and the three texts (UTF-8).
std::vector<Cells> table_rows() {
  std::vector<Cells> rows;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(favourites_file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    ADD_FAILURE() << "cannot open the favourites";
    return rows;
  }
  sqlite3_stmt* st = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT ID, Name, Size, Hash FROM sc ORDER BY ID", -1, &st, nullptr),
            SQLITE_OK);
  auto text = [&](int c) { return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, c))); };
  while (st && sqlite3_step(st) == SQLITE_ROW)
    rows.push_back({QString::number(sqlite3_column_int64(st, 0)), text(1), text(2), text(3)});
  sqlite3_finalize(st);
  sqlite3_close(db);
  return rows;
}

QAction* menu_action(const char* menu, const char* text) {
  for (QAction* a : control<QMenu>(menu)->actions())
    if (a->text() == u(text)) return a;
  ADD_FAILURE() << "no " << text << " in " << menu;
  static QAction none;
  return &none;
}

struct Seen {
  bool visible = false;
  QString text;
};

// The notice panel as it is right after `trigger` begins: a flash keeps the window
// thread in its pumped wait for 1500 ms, so the look is taken from inside that wait.
Seen notice_during(const std::function<void()>& trigger) {
  Seen seen;
  bool looked = false;
  QTimer::singleShot(0, [&] {
    seen = {notice()->isVisible(), notice_text()->text()};
    looked = true;
  });
  trigger();
  EXPECT_TRUE(wait_until([&] { return looked; }, 10000));
  return seen;
}

// Answers the next yes/no question with `button`; its text lands in *question.
void answer_next_question(QMessageBox::StandardButton button, QString* question) {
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

// What the notice panel showed while `action` ran, looked at every few milliseconds (a
// flash keeps a text up for 1.5 s).
std::vector<Seen> notices_during(const std::function<void()>& action) {
  std::vector<Seen> seen;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, &watch, [&] {
    const Seen now{notice()->isVisible(), notice_text()->text()};
    if (seen.empty() || seen.back().visible != now.visible || seen.back().text != now.text) seen.push_back(now);
  });
  watch.start(2);
  action();
  EXPECT_TRUE(wait_until_quiet());
  return seen;
}

bool showed(const std::vector<Seen>& seen, const char* text) {
  for (const Seen& s : seen)
    if (s.visible && s.text == u(text)) return true;
  return false;
}

void click_row(QTreeWidget* list, int row) {
  QTreeWidgetItem* item = list->topLevelItem(row);
  ASSERT_NE(item, nullptr);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
  ASSERT_EQ(list->selectedItems().value(0), item);
}

// The favourites page through its button, as the user gets there; the notice as it was
// while the list loaded.
Seen open_favourites_page() {
  control<QStackedWidget>("A高级选择夹")->setCurrentIndex(0);
  control<QStackedWidget>("B我的影片选择夹")->setCurrentIndex(0);
  // As its side button does.
  const Seen seen = notice_during([] { the_room->cloud.shell.show_page(Page::favourites); });
  EXPECT_EQ(control<QStackedWidget>("B我的影片选择夹")->currentIndex(), 4);
  EXPECT_TRUE(wait_until_quiet());
  return seen;
}

// Hands result `row` of the search for "钢铁侠" to the page, as the result menu's
// "加入收藏" does; the cells it had, the notice it gave.
Cells add_result(int row, Seen* seen) {
  control<QStackedWidget>("A高级选择夹")->setCurrentIndex(1);
  const std::vector<const sandbox::Title*> titles = sandbox::search_catalogue("钢铁侠");
  EXPECT_GT(titles.size(), std::size_t(row));
  const sandbox::Title& t = *titles.at(std::size_t(row));
  const Cells cells{QString(), QString::fromStdString(t.name), QString::fromStdString(t.size_text),
                    QString::fromStdString(t.hash)};
  *seen = notice_during([&] {
    the_room->favourites.add({0, t.name, t.size_text, t.hash});
  });
  return cells;
}

Cells with_id(Cells c, long long id) {
  c.id = QString::number(id);
  return c;
}

struct CliRun {
  int status = -1;
  QString out;
};

// tavlo-cli in this program's home folder: the window's data folder.
CliRun run_cli(const QStringList& args) {
  QProcess p;
  p.start(QString::fromUtf8(TAVLO_CLI_PATH), QStringList{QStringLiteral("favourites")} + args);
  CliRun r;
  if (!p.waitForFinished(30000)) {
    p.kill();
    p.waitForFinished();
    ADD_FAILURE() << "tavlo-cli did not finish";
    return r;
  }
  r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = QString::fromUtf8(p.readAllStandardOutput());
  return r;
}

class Favourites : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(test_window(), nullptr);
    ASSERT_TRUE(wait_until_quiet());
    the_room->cloud.shell.notice().end_question();
    // Each test starts from the blank database, as a first start leaves it.
    const std::string& path = favourites_file;
    ASSERT_FALSE(path.empty());
    fs::remove(path);
    ASSERT_TRUE(write_blank_favourites(path));
  }
};

TEST_F(Favourites, AResultKeptFromTheSearchPageIsAtTheTopOfTheList) {
  Seen seen;
  const Cells first = add_result(1, &seen);
  EXPECT_TRUE(seen.visible);
  EXPECT_EQ(seen.text, u(ADDED));
  EXPECT_FALSE(notice()->isVisible());  // flashed, then hidden
  ASSERT_EQ(first.hash.size(), 40);
  // The first favourite ever stored has ID 1.
  EXPECT_EQ(table_rows(), (std::vector<Cells>{with_id(first, 1)}));

  // Adding does not refresh the list; the next visit shows the newest at the top.
  const Cells second = add_result(2, &seen);
  EXPECT_EQ(seen.text, u(ADDED));
  const Seen loading = open_favourites_page();
  EXPECT_TRUE(loading.visible);
  EXPECT_EQ(loading.text, u(LOADING));
  EXPECT_FALSE(notice()->isVisible());
  EXPECT_EQ(notice()->height(), 40);
  EXPECT_EQ(favourite_rows(), (std::vector<Cells>{with_id(second, 10002), with_id(first, 10001)}));
}

TEST_F(Favourites, TheSameRowTwiceGivesTwoRowsAndDeletingOneLeavesTheOther) {
  Seen seen;
  const Cells row = add_result(0, &seen);
  add_result(0, &seen);
  open_favourites_page();
  ASSERT_EQ(favourite_rows(), (std::vector<Cells>{with_id(row, 10002), with_id(row, 10001)}));

  click_row(favourites(), 0);
  // One click never deletes: the question names the favourite, and No (the default)
  // keeps it.
  QString question;
  answer_next_question(QMessageBox::No, &question);
  const std::vector<Seen> kept = notices_during([] { menu_action("收藏右键", "删除文件")->trigger(); });
  EXPECT_EQ(question, u("确定要删除收藏“%1”吗?").arg(row.name));
  EXPECT_FALSE(showed(kept, DELETED));
  EXPECT_EQ(table_rows(), (std::vector<Cells>{with_id(row, 1), with_id(row, 2)}));

  answer_next_question(QMessageBox::Yes, &question);
  const std::vector<Seen> deleting = notices_during([] { menu_action("收藏右键", "删除文件")->trigger(); });
  EXPECT_TRUE(showed(deleting, DELETED));
  EXPECT_FALSE(notice()->isVisible());
  EXPECT_EQ(favourite_rows(), (std::vector<Cells>{with_id(row, 10001)}));
  EXPECT_EQ(table_rows(), (std::vector<Cells>{with_id(row, 1)}));
}

TEST_F(Favourites, DeletingARecordAlreadyGoneSaysSoAndKeepsTheOthers) {
  Seen seen;
  const Cells a = add_result(0, &seen);
  const Cells b = add_result(1, &seen);
  const Cells c = add_result(2, &seen);
  open_favourites_page();
  click_row(favourites(), 1);  // 10002
  // Another program deletes it meanwhile: tavlo-cli on the window's file.
  ASSERT_EQ(run_cli({"rm", "10002"}).status, 0);
  QString question;
  answer_next_question(QMessageBox::Yes, &question);
  const std::vector<Seen> deleting = notices_during([] { menu_action("收藏右键", "删除文件")->trigger(); });
  EXPECT_TRUE(showed(deleting, GONE));
  EXPECT_EQ(favourite_rows(), (std::vector<Cells>{with_id(c, 10003), with_id(a, 10001)}));
  EXPECT_EQ(table_rows(), (std::vector<Cells>{with_id(a, 1), with_id(c, 3)}));
  (void)b;
}

TEST_F(Favourites, PlayCopyAndCloudUseTheFavouritesMagnetLink) {
  Seen seen;
  add_result(0, &seen);
  const Cells kept = add_result(1, &seen);
  open_favourites_page();
  click_row(favourites(), 0);
  const std::string hash = kept.hash.toStdString();

  const std::vector<Seen> copying = notices_during([] { menu_action("收藏右键", "复制地址")->trigger(); });
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "magnet:?xt=urn:btih:" + kept.hash);
  EXPECT_TRUE(showed(copying, "已复制"));
  EXPECT_FALSE(notice()->isVisible());

  // The cloud submission gets the link unencoded; the submission itself belongs to the
  // offline-download page.
  the_sandbox->clear_requests();
  const Seen cloud = notice_during([] { menu_action("收藏右键", "加入百度云")->trigger(); });
  EXPECT_TRUE(cloud.visible);
  EXPECT_EQ(cloud.text, u(CLOUD_WAIT));
  ASSERT_TRUE(wait_until_quiet());
  int sent = 0;
  for (const auto& r : the_sandbox->requests())
    if (r.body.rfind("method=add_task", 0) == 0) {
      ++sent;
      EXPECT_NE(r.body.find("&source_url=" + percent_encode("magnet:?xt=urn:btih:" + hash, false)),
                std::string::npos) << r.body;
    }
  EXPECT_EQ(sent, 1);

  control<QStackedWidget>("A高级选择夹")->setCurrentIndex(0);
  menu_action("收藏右键", "破解迅雷")->trigger();
  EXPECT_EQ(the_room->cloud.now_playing.address(), "magnet%3A%3Fxt%3Durn%3Abtih%3A" + hash);
  EXPECT_EQ(the_room->cloud.now_playing.route(), PlayRoute::play_api);
  EXPECT_EQ(control<QStackedWidget>("A高级选择夹")->currentIndex(), 3);
  EXPECT_EQ(control<Browser>("正在播放浏览器")->current_address(),
            QString::fromStdString("http://" + hosts().playapi + "/playapi.php?method=high&u=magnet%3A%3Fxt%3Durn%3Abtih%3A" +
                                   hash));
}

// Logged in, "加入百度云" of a favourite reaches the offline service with the favourite's
// magnet link, and the cloud video page follows the success.
TEST_F(Favourites, CloudSubmissionOfAFavouriteReachesTheOfflineService) {
  control<QStackedWidget>("A高级选择夹")->setCurrentIndex(0);
  control<QStackedWidget>("B我的影片选择夹")->setCurrentIndex(1);
  control<QLineEdit>("用户名")->setText(QStringLiteral("tavlo"));
  control<QLineEdit>("密码")->setText(QStringLiteral("tavlo123"));
  QTest::mouseClick(control<PictureButton>("登录百度BN"), Qt::LeftButton);
  ASSERT_TRUE(wait_until([] { return !control<PictureButton>("登录百度BN")->isEnabled(); }));
  ASSERT_TRUE(wait_until_quiet());

  Seen seen;
  const Cells kept = add_result(2, &seen);
  open_favourites_page();
  click_row(favourites(), 0);
  the_sandbox->clear_requests();
  menu_action("收藏右键", "加入百度云")->trigger();
  ASSERT_TRUE(wait_until([] {
    return control<QStackedWidget>("A高级选择夹")->currentIndex() == 0 &&
           control<QStackedWidget>("B我的影片选择夹")->currentIndex() == 2;
  }));
  ASSERT_TRUE(wait_until_quiet());
  const std::string sent = "source_url=" + percent_encode("magnet:?xt=urn:btih:" + kept.hash.toStdString(), false);
  int adds = 0;
  for (const auto& r : the_sandbox->requests())
    if (r.target.rfind("/rest/2.0/services/cloud_dl", 0) == 0 && r.body.find("method=add_task") != std::string::npos) {
      ++adds;
      EXPECT_NE(r.body.find(sent), std::string::npos) << r.body;
      EXPECT_NE(r.cookie.find("BDUSS="), std::string::npos) << r.cookie;
    }
  EXPECT_EQ(adds, 1);
}

// The panel is shared: a code the offline service asks for while the favourites list loads
// (its notice being flashed) is not swallowed by the end of that flash. The question stays,
// two rows high, until the code is sent, and the add goes through.
TEST_F(Favourites, ACodeAskedForWhileTheListLoadsIsNotSwallowed) {
  const std::string user = "fav" + std::to_string(::getpid() % 100000);
  const std::string page = http_request("https://" + hosts().passport + "/v2/?regsubmit",
                                        {.method = HttpMethod::kPost,
                                         .body = "username=" + user + "&password=secret123&u="});
  ASSERT_NE(page.find(gbk("注册成功")), std::string::npos) << gbk_to_utf8(page);
  control<QStackedWidget>("A高级选择夹")->setCurrentIndex(0);
  control<QStackedWidget>("B我的影片选择夹")->setCurrentIndex(1);
  control<QLineEdit>("用户名")->setText(QString::fromStdString(user));
  control<QLineEdit>("密码")->setText(QStringLiteral("secret123"));
  QTest::mouseClick(control<PictureButton>("登录百度BN"), Qt::LeftButton);
  ASSERT_TRUE(wait_until([] { return !control<PictureButton>("登录百度BN")->isEnabled(); }));
  ASSERT_TRUE(wait_until_quiet());
  Seen seen;
  const Cells kept = add_result(3, &seen);
  the_sandbox->set_vcode_every(1);  // this add needs a code

  // Within the second the favourites page is opened, 加入百度云 on its row.
  control<QStackedWidget>("A高级选择夹")->setCurrentIndex(0);
  control<QStackedWidget>("B我的影片选择夹")->setCurrentIndex(0);
  bool added = false;
  QTimer::singleShot(0, [&] {
    click_row(favourites(), 0);
    menu_action("收藏右键", "加入百度云")->trigger();
    added = true;
  });
  the_room->cloud.shell.show_page(Page::favourites);  // loads the list, then flashes its notice
  ASSERT_TRUE(added) << "the add was not made while the list's notice was up";
  ASSERT_TRUE(wait_until_quiet());
  EXPECT_TRUE(notice()->isVisible()) << "the question was swallowed";
  EXPECT_EQ(notice()->height(), 79);
  EXPECT_EQ(notice_text()->text(), u("请输入验证码！"));
  EXPECT_FALSE(control<QLabel>("画板1")->pixmap().isNull());

  // Another flow's notice meanwhile leaves the question alone.
  the_room->favourites.load();
  EXPECT_TRUE(notice()->isVisible());
  EXPECT_EQ(notice()->height(), 79);
  EXPECT_EQ(notice_text()->text(), u("请输入验证码！"));

  // The code sent, the add goes through and the panel closes.
  const std::string code = the_sandbox->code_of(the_room->cloud.account->session().offline_vcode);
  control<QLineEdit>("提交验证码")->setText(QString::fromStdString(code));
  the_sandbox->clear_requests();
  QTest::mouseClick(control<PictureButton>("提交BN"), Qt::LeftButton);
  ASSERT_TRUE(wait_until_quiet());
  EXPECT_FALSE(notice()->isVisible());
  EXPECT_EQ(notice()->height(), 40);
  EXPECT_EQ(control<QStackedWidget>("B我的影片选择夹")->currentIndex(), 2);
  int adds = 0;
  for (const auto& r : the_sandbox->requests())
    if (r.body.rfind("method=add_task", 0) == 0) {
      ++adds;
      EXPECT_NE(r.body.find(percent_encode("magnet:?xt=urn:btih:" + kept.hash.toStdString(), false)),
                std::string::npos) << r.body;
      EXPECT_NE(r.body.find("&input=" + code), std::string::npos) << r.body;
    }
  EXPECT_EQ(adds, 1);
  the_sandbox->set_vcode_every(3);
  control<QLineEdit>("提交验证码")->clear();
}

TEST_F(Favourites, TheMenuOpensOnlyWithASelectedRow) {
  QTreeWidget* l = favourites();
  auto right_click_empty_part = [&] {
    return popup_opened_by([&] {
      const QPoint at(20, 300);  // below every row
      QContextMenuEvent ev(QContextMenuEvent::Mouse, at, l->viewport()->mapToGlobal(at));
      QApplication::sendEvent(l->viewport(), &ev);
    });
  };
  open_favourites_page();
  ASSERT_EQ(l->topLevelItemCount(), 0);
  EXPECT_EQ(right_click_empty_part(), QString());

  Seen seen;
  add_result(0, &seen);
  open_favourites_page();
  ASSERT_EQ(l->topLevelItemCount(), 1);
  l->clearSelection();
  EXPECT_EQ(right_click_empty_part(), QString());

  click_row(l, 0);
  EXPECT_EQ(right_click_empty_part(), u("收藏右键"));
  QStringList items;
  for (QAction* a : control<QMenu>("收藏右键")->actions()) {
    items << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_TRUE(a->isEnabled());
  }
  EXPECT_EQ(items, u("加入百度云|破解迅雷|-|删除文件|复制地址").split('|'));
}

TEST_F(Favourites, TavloCliWorksOnTheWindowsFile) {
  Seen seen;
  const Cells kept = add_result(0, &seen);
  CliRun r = run_cli({"list"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "10001\t" + kept.name + "\t" + kept.size + "\t" + kept.hash + "\n");

  r = run_cli({"add", u("命令行 添加"), "2 GB", "0123456789ABCDEF0123456789ABCDEF01234567"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "10002\n");
  open_favourites_page();
  EXPECT_EQ(favourite_rows(),
            (std::vector<Cells>{{"10002", u("命令行 添加"), "2 GB", "0123456789ABCDEF0123456789ABCDEF01234567"}, with_id(kept, 10001)}));
}

// Every character of a kept result survives, those GBK lacks included: the file, the list,
// tavlo-cli's listing of the window's file, and the link the clipboard gets.
TEST_F(Favourites, EveryCharacterOfAKeptResultSurvives) {
  const Cells kept[] = {
      {"10001", u("电影 国语中字"), "1 GB", "H1"},
      {"10002", u("\xE9\xBF\x8F 2014"), "2 GB", "H2"},  // U+9FCF, newer than GBK
      {"10003", u("기생충 Parasite 🎬"), "3 GB", "H3"},
      {"10004", u("千と千尋の神隠し ｽﾋﾟﾘｯﾄ"), "4 GB", "H4"},
      {"10005", u("Ame\xCC\x81lie"), u("5 GB"), "H5"},    // a combining mark
      {"10006", u("🎬🍿"), "6 GB", u("해시🎬")},
  };
  std::vector<Cells> want, table;
  std::string listed;
  for (const Cells& c : kept) {
    the_room->favourites.add({0, c.name.toStdString(), c.size.toStdString(), c.hash.toStdString()});
    want.insert(want.begin(), c);
    table.push_back(with_id(c, c.id.toLongLong() - 10000));
    listed.insert(0, (c.id + "\t" + c.name + "\t" + c.size + "\t" + c.hash + "\n").toStdString());
  }
  EXPECT_EQ(table_rows(), table);
  open_favourites_page();
  EXPECT_EQ(favourite_rows(), want);
  const CliRun r = run_cli({"list"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.toStdString(), listed);

  click_row(favourites(), 0);
  menu_action("收藏右键", "复制地址")->trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), u("magnet:?xt=urn:btih:해시🎬"));
}

TEST_F(Favourites, FilesThatAreNotOurDatabaseAreKeptAndTheUserIsTold) {
  Seen seen;
  add_result(0, &seen);
  add_result(1, &seen);
  const std::string path = favourites_file;
  std::string damaged = read_bytes(path);
  ASSERT_GT(damaged.size(), 4096u);
  damaged[4096] = '\x55';  // the table's page
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"a damaged database", damaged},
      {"a file of another format", std::string("\x00\x01\x00\x00Standard Jet DB\x00", 20) + std::string(3000, 'j')},
  };
  for (const auto& [what, bytes] : cases) {
    write_bytes(path, bytes);
    const auto before = favourites_files(path);

    const Seen loading = open_favourites_page();
    EXPECT_TRUE(loading.visible) << what;
    EXPECT_EQ(loading.text, u(UNREADABLE)) << what;
    EXPECT_EQ(favourites()->topLevelItemCount(), 0) << what;

    add_result(0, &seen);
    EXPECT_TRUE(seen.visible) << what;
    EXPECT_EQ(seen.text, u(ADD_FAILED)) << what;

    EXPECT_EQ(run_cli({"list"}).status, 1) << what;
    EXPECT_EQ(read_bytes(path), bytes) << what;
    EXPECT_EQ(favourites_files(path), before) << what;
  }
}

TEST_F(Favourites, FavouritesSurviveARestart) {
  Seen seen;
  add_result(0, &seen);
  add_result(2, &seen);
  open_favourites_page();
  const std::vector<Cells> shown = favourite_rows();
  ASSERT_EQ(shown.size(), 2u);

  // A second start of the window in the same home folder must show the same list.
  const std::string expect = (fs::temp_directory_path() / ("tavlo-favourites-expect-" + std::to_string(::getpid()))).string();
  {
    std::ofstream f(expect, std::ios::binary | std::ios::trunc);
    for (const Cells& c : shown)
      f << (c.id + "\t" + c.name + "\t" + c.size + "\t" + c.hash + "\n").toStdString();
  }
  fs::remove(expect + ".seen");
  QProcess second;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QString::fromUtf8(EXPECT_VARIABLE), QString::fromStdString(expect));
  second.setProcessEnvironment(env);
  second.setProcessChannelMode(QProcess::ForwardedChannels);
  second.start(QString::fromStdString(the_program), {});
  ASSERT_TRUE(wait_until([&] { return second.state() == QProcess::NotRunning; }, 180000))
      << "the second start did not end";
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_TRUE(fs::exists(expect + ".seen")) << "the second start compared nothing";
  fs::remove(expect);
  fs::remove(expect + ".seen");
}

// Runs only in the second start (see main).
TEST(Restart, TheFavouritesListIsAsBefore) {
  const char* expect = std::getenv(EXPECT_VARIABLE);
  ASSERT_NE(expect, nullptr);
  std::vector<Cells> want;
  std::istringstream lines(read_bytes(expect));
  for (std::string line; std::getline(lines, line);) {
    const QStringList cells = QString::fromStdString(line).split('\t');
    ASSERT_EQ(cells.size(), 4) << line;
    want.push_back({cells[0], cells[1], cells[2], cells[3]});
  }
  ASSERT_FALSE(want.empty());
  open_favourites_page();
  EXPECT_EQ(favourite_rows(), want);
  if (favourite_rows() == want) write_bytes(std::string(expect) + ".seen", "seen");
}

}  // namespace
}  // namespace tavlo::test
