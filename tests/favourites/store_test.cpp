// The favourites store on real files: what it writes is read back with the SQLite API
// directly, files that are not ours are compared byte for byte, and interrupted writes are
// made with a file layer that fails or dies part-way.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "favourites/blank_database.h"
#include "web/bounds.h"
#include "fault_vfs.h"
#include "favourites/favourites_store.h"
#include "web/text.h"
#include "web/text_codecs.h"

#include "file_bytes.h"

namespace fs = std::filesystem;

namespace tavlo::test {
namespace {

// Every file of a folder with its bytes.
std::map<std::string, std::string> folder_bytes(const fs::path& dir) {
  // Non-regular entries such as folders and FIFOs get one fixed marker instead of bytes, so
  // comparing two snapshots catches files added, removed or rewritten, but nothing inside a
  // folder.
  std::map<std::string, std::string> m;
  for (const auto& e : fs::directory_iterator(dir))
    m[e.path().filename().string()] = e.is_regular_file() ? read_bytes(e.path()) : "<not a file>";
  return m;
}

// Runs SQL through a plain SQLite connection, as another program would. The ASSERTs return only
// from this void helper, so a caller goes on after a failure here.
void exec_sql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* err = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
  // The message is copied before sqlite3_free releases it and the handle is closed, so the
  // assertion below can still print it.
  const std::string msg = err ? err : "";
  sqlite3_free(err);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << msg;
}

// One row as SQLite holds it; the defaulted == compares all four fields, which is how expected
// tables and read-back tables are matched.
struct Row {
  long long id;
  std::string name, size, hash;  // UTF-8 as stored
  bool operator==(const Row&) const = default;
};

// Lets googletest print a Row in failure messages instead of its raw bytes.
void PrintTo(const Row& r, std::ostream* os) {
  *os << "{" << r.id << " | " << r.name << " | " << r.size << " | " << r.hash << "}";
}

// The table as SQLite itself reads it, in ID order.
std::vector<Row> table_rows(const std::string& path) {
  // Opened read-only so checking a file never changes it. On a failed open, the handle SQLite may
  // still return is closed, and an empty list comes back with a test failure.
  std::vector<Row> rows;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    ADD_FAILURE() << "cannot open " << path;
    return rows;
  }
  sqlite3_stmt* st = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT ID, Name, Size, Hash FROM sc ORDER BY ID", -1, &st, nullptr),
            SQLITE_OK);
  auto text = [&](int c) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
    // The length comes from sqlite3_column_bytes after the text call, so the stored bytes are kept
    // exactly; a NULL column reads as an empty string.
    return p ? std::string(p, std::size_t(sqlite3_column_bytes(st, c))) : std::string();
  };
  // The st check ends the loop at once when prepare failed, as on a file without the sc table.
  while (st && sqlite3_step(st) == SQLITE_ROW)
    rows.push_back({sqlite3_column_int64(st, 0), text(1), text(2), text(3)});
  sqlite3_finalize(st);
  sqlite3_close(db);
  return rows;
}

std::string repeat(const std::string& piece, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += piece;
  return s;
}

class Store : public ::testing::Test {
 protected:
  // Each test gets a fresh folder from mkdtemp; the database path inside it does not exist until a
  // test writes it.
  void SetUp() override {
    char t[] = "/tmp/tavlo-favourites-store-XXXXXX";
    ASSERT_NE(::mkdtemp(t), nullptr);
    dir_ = t;
    path_ = (dir_ / "Favorites.mdb").string();
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps teardown from throwing when the folder is already gone or only
    // partly removable.
    fs::remove_all(dir_, ec);
  }

  void blank() { ASSERT_TRUE(write_blank_favourites(path_)); }

  // The record goes in with ID 0. The ID the store chose comes back in r.id, which tests compare
  // with the number of appends so far.
  long long add(const std::string& name, const std::string& size, const std::string& hash,
                TextForm form = TextForm::utf8) {
    const StoreResult r = append_favourite(path_, {0, name, size, hash}, form);
    EXPECT_EQ(r.status, StoreStatus::ok) << r.why;
    return r.id;
  }

  // Gives the IDs as the store itself reads them, to set against what SQLite reads through
  // table_rows.
  std::vector<long long> listed_ids() {
    const FavouritesList got = read_favourites(path_, TextForm::utf8);
    EXPECT_EQ(got.result.status, StoreStatus::ok) << got.result.why;
    std::vector<long long> ids;
    for (const FavouriteRecord& r : got.records) ids.push_back(r.id);
    return ids;
  }

  fs::path dir_;
  std::string path_;
};

TEST_F(Store, BlankDatabaseHoldsAnEmptyTable) {
  blank();
  EXPECT_TRUE(listed_ids().empty());
  EXPECT_TRUE(table_rows(path_).empty());
}

TEST_F(Store, AppendsGetIdsFromOneAndVisitsInNaturalOrderWithCountFirst) {
  blank();
  EXPECT_EQ(add("a", "1", "H1"), 1);
  EXPECT_EQ(add("b", "2", "H2"), 2);
  EXPECT_EQ(add("c", "3", "H3"), 3);

  // Count and records land in one list, so the test also checks that the count comes once, before
  // any record, and that records follow in ID order.
  std::vector<std::string> events;
  const StoreResult r = visit_favourites(
      path_, TextForm::utf8, [&](std::size_t n) { events.push_back("count " + std::to_string(n)); },
      [&](const FavouriteRecord& f) { events.push_back(std::to_string(f.id) + f.name + f.size + f.hash); });
  EXPECT_EQ(r.status, StoreStatus::ok) << r.why;
  EXPECT_EQ(events, (std::vector<std::string>{"count 3", "1a1H1", "2b2H2", "3c3H3"}));
  EXPECT_EQ(table_rows(path_),
            (std::vector<Row>{{1, "a", "1", "H1"}, {2, "b", "2", "H2"}, {3, "c", "3", "H3"}}));
}

TEST_F(Store, TextsAreCutToTheColumnsLengthInCharacters) {
  const std::string zhong = "中";         // 3 bytes in UTF-8, 2 in GBK
  const std::string face = "\xF0\x9F\x98\x80";  // one character, 4 bytes, not in GBK
  struct Case {
    const char* what;
    std::string name, size, hash;               // UTF-8
    std::string want_name, want_size, want_hash;  // UTF-8 as stored
  };
  // Name is limited to 255 characters and Size and Hash to 50, counted in characters, not bytes.
  // In the mixed case the name, 'a中' 200 times, is 400 characters, so 127 pairs plus one 'a'
  // remain; the size keeps 25 of its 40 pairs and the hash 25 of its 30.
  const std::vector<Case> cases = {
      {"short texts kept", "钢铁侠", "1.2 GB", "ABCDEF", "钢铁侠", "1.2 GB", "ABCDEF"},
      {"empty texts", "", "", "", "", "", ""},
      {"exact lengths kept", repeat(zhong, 255), repeat(zhong, 50), repeat("h", 50), repeat(zhong, 255),
       repeat(zhong, 50), repeat("h", 50)},
      {"one over each length", repeat(zhong, 256), repeat(zhong, 51), repeat("h", 51), repeat(zhong, 255),
       repeat(zhong, 50), repeat("h", 50)},
      {"mixed widths cut by characters", repeat("a" + zhong, 200), repeat("1" + zhong, 40),
       repeat(zhong + "H", 30), repeat("a" + zhong, 127) + "a", repeat("1" + zhong, 25),
       repeat(zhong + "H", 25)},
      {"four-byte characters count once", repeat(face, 300), repeat(face, 60), "x", repeat(face, 255),
       repeat(face, 50), "x"},
      {"ill-formed bytes replaced", "a\xFF" "b\xE4\xB8", "\xC0\xAF", "ok", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD",
       "\xEF\xBF\xBD\xEF\xBF\xBD", "ok"},
  };
  blank();
  std::vector<Row> want;
  // Each case is its own row, so the ID returned pairs it with its expected row.
  for (const Case& c : cases) {
    const long long id = add(c.name, c.size, c.hash);
    want.push_back({id, c.want_name, c.want_size, c.want_hash});
  }
  // Read with SQLite directly, so what is checked is the stored UTF-8, not what the store decodes.
  const std::vector<Row> got = table_rows(path_);
  ASSERT_EQ(got.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(got[i], want[i]) << cases[i].what;

  // Read back through the store, the texts are what the table holds.
  const FavouritesList back = read_favourites(path_, TextForm::utf8);
  ASSERT_EQ(back.records.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(back.records[i].name, want[i].name) << cases[i].what;
}

TEST_F(Store, GbkTextsAreStoredAsUtf8AndComeBackAsGbk) {
  blank();
  // gbk() gives the GBK bytes of a UTF-8 literal. The store is told its input is GBK, yet the
  // table must hold the UTF-8 literal.
  const std::string name = gbk("钢铁侠3 蓝光");
  const std::string size = gbk("1.5 GB");
  const long long id = add(name, size, "ABCDEF", TextForm::gbk);
  // A GBK name of 300 characters (600 bytes) keeps 255 characters.
  const long long long_id = add(gbk(repeat("影", 300)), size, "H", TextForm::gbk);
  const std::vector<Row> rows = table_rows(path_);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (Row{id, "钢铁侠3 蓝光", "1.5 GB", "ABCDEF"}));
  EXPECT_EQ(rows[1].id, long_id);
  EXPECT_EQ(rows[1].name, repeat("影", 255));

  // Read back in GBK form, the name and size equal the GBK bytes that went in, and the long name
  // comes back cut to 255 characters.
  const FavouritesList back = read_favourites(path_, TextForm::gbk);
  ASSERT_EQ(back.records.size(), 2u);
  EXPECT_EQ(back.records[0].name, name);
  EXPECT_EQ(back.records[0].size, size);
  EXPECT_EQ(back.records[1].name, gbk(repeat("影", 255)));
}

TEST_F(Store, DeleteFindsByCriterionAndTakesOnlyThatRecord) {
  // The criterion text quotes the ID as a string.
  EXPECT_EQ(favourite_criterion(1), "id='1'");
  blank();
  add("a", "1", "H1");
  add("b", "2", "H2");
  add("c", "3", "H3");

  // Only the middle record goes; 1 and 3 keep their IDs.
  EXPECT_EQ(delete_favourite_record(path_, 2).status, StoreStatus::ok);
  EXPECT_EQ(listed_ids(), (std::vector<long long>{1, 3}));

  // A record that is gone, or never was: nothing else goes with it.
  for (long long missing : {2LL, 4LL, 0LL, -10000LL}) {
    // 0 and -10000 are IDs no append gives out; they too report not_found rather than an error.
    const StoreResult r = delete_favourite_record(path_, missing);
    EXPECT_EQ(r.status, StoreStatus::not_found) << missing;
    EXPECT_EQ(listed_ids(), (std::vector<long long>{1, 3})) << missing;
  }

  FavouriteRecord found;
  // find_favourite fills the record only for a live ID; the deleted ID 2 gives not_found.
  EXPECT_EQ(find_favourite(path_, 3, TextForm::utf8, &found).status, StoreStatus::ok);
  EXPECT_EQ(found.id, 3);
  EXPECT_EQ(found.hash, "H3");
  EXPECT_EQ(find_favourite(path_, 2, TextForm::utf8, &found).status, StoreStatus::not_found);
}

TEST_F(Store, IdsKeepCountingAfterDeletes) {
  blank();
  add("a", "1", "H1");
  add("b", "2", "H2");
  // The highest ID is deleted too, yet the next ID still follows the highest ever given, not the
  // rows left.
  ASSERT_EQ(delete_favourite_record(path_, 2).status, StoreStatus::ok);
  ASSERT_EQ(delete_favourite_record(path_, 1).status, StoreStatus::ok);
  // The same row twice: two records with new IDs; an ID is never given out again.
  EXPECT_EQ(add("a", "1", "H1"), 3);
  EXPECT_EQ(add("a", "1", "H1"), 4);
  EXPECT_EQ(listed_ids(), (std::vector<long long>{3, 4}));
}

TEST_F(Store, IdTexts) {
  // An ID's text is the ID plus 10000: 1 gives 10001, 123 gives 10123.
  EXPECT_EQ(favourite_id_text(1), "10001");
  EXPECT_EQ(favourite_id_text(123), "10123");
  // Reading goes the other way. Leading digits are read and 10000 taken off, so '9999' gives -1
  // and '00010002' gives 2; text with no digits gives -10000, and trailing letters are dropped.
  // The 22-digit case expects the value of its first 18 digits, 10^17, less 10000.
  const std::vector<std::pair<std::string, long long>> cases = {
      {"10001", 1}, {"10123", 123}, {"10001abc", 1}, {"", -10000}, {"abc", -10000},
      {"00010002", 2}, {"9999", -1}, {"1000000000000000000000", 100000000000000000LL - 10000}};
  for (const auto& [text, id] : cases) EXPECT_EQ(favourite_id_of_text(text), id) << text;
}

TEST_F(Store, RowsWrittenByAnotherProgramAreBounded) {
  blank();
  // Rows another program might write: a 1000-character name, a NULL size, a blob cast to text with
  // a byte that is not UTF-8, the largest 64-bit ID, and an integer name, a real size and a blob
  // hash.
  exec_sql(path_,
           "INSERT INTO sc (ID, Name, Size, Hash) VALUES "
           "(5, printf('%.1000c', 'n'), NULL, CAST(X'41FF42' AS TEXT)),"
           "(9223372036854775807, 'unreachable', 's', 'h'),"
           "(7, 42, 3.5, X'4142');");
  const FavouritesList got = read_favourites(path_, TextForm::utf8);
  ASSERT_EQ(got.result.status, StoreStatus::ok) << got.result.why;
  ASSERT_EQ(got.records.size(), 2u);  // an ID whose ID text would overflow is left out
  EXPECT_EQ(got.records[0].id, 5);
  // The 1000-character name is cut to the column's 255, the NULL size reads as empty, and the bad
  // byte is replaced the same way as in the cut test.
  EXPECT_EQ(got.records[0].name, std::string(255, 'n'));
  EXPECT_EQ(got.records[0].size, "");
  EXPECT_EQ(got.records[0].hash, "A\xEF\xBF\xBD" "B");
  EXPECT_EQ(got.records[1].id, 7);
  // Non-text values come back as text: the integer 42 as '42', the blob as its bytes.
  EXPECT_EQ(got.records[1].name, "42");
  EXPECT_EQ(got.records[1].hash, "AB");
}

TEST_F(Store, VisitsOnlyTheNewestRowsBeyondTheBound) {
  blank();
  // Inserts FAVOURITES_MAX_ROWS + 2 rows with IDs from 1 upward, two more than a visit hands out.
  exec_sql(path_, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                      std::to_string(FAVOURITES_MAX_ROWS + 2) +
                      ") INSERT INTO sc (Name, Size, Hash) SELECT 'r' || i, '1', 'H' FROM n;");
  std::size_t announced = 0, seen = 0;
  long long first = 0, last = 0;
  const StoreResult r = visit_favourites(
      path_, TextForm::utf8, [&](std::size_t n) { announced = n; },
      [&](const FavouriteRecord& f) {
        if (seen++ == 0) first = f.id;
        last = f.id;
      });
  ASSERT_EQ(r.status, StoreStatus::ok) << r.why;
  // Only the newest FAVOURITES_MAX_ROWS rows are announced and visited. The two oldest, IDs 1 and
  // 2, are skipped, so the visit starts at 3 and stays in ID order.
  EXPECT_EQ(announced, FAVOURITES_MAX_ROWS);
  EXPECT_EQ(seen, FAVOURITES_MAX_ROWS);
  EXPECT_EQ(first, 3);
  EXPECT_EQ(last, static_cast<long long>(FAVOURITES_MAX_ROWS + 2));
}

TEST_F(Store, ConcurrentWritersEachGetTheirOwnRecord) {
  blank();
  constexpr int PER_THREAD = 25;
  std::vector<std::thread> threads;
  std::vector<int> failures(3, 0);
  // Three threads append 25 records each to the same file at once, each through its own calls.
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < PER_THREAD; ++i) {
        if (append_favourite(path_, {0, "t" + std::to_string(t), "s", "h"}, TextForm::utf8).status !=
            StoreStatus::ok)
          ++failures[std::size_t(t)];
      }
    });
  }
  for (std::thread& t : threads) t.join();
  // No append may fail on the others' locks, and the 75 records take IDs 1 to 75 with no gap or
  // repeat.
  EXPECT_EQ(failures, (std::vector<int>{0, 0, 0}));
  std::vector<long long> want;
  for (long long i = 1; i <= 3 * PER_THREAD; ++i) want.push_back(i);
  EXPECT_EQ(listed_ids(), want);
}

// ---- files that are not ours ------------------------------------------------------------

// Every operation on the file reports it unreadable and leaves the folder as it was.
void expect_left_alone(const std::string& path, const fs::path& dir, const char* what) {
  // The snapshot covers every file in the folder, so a created journal, log or database file
  // counts as a change just as rewritten bytes do. Each of the four operations is tried, all in
  // GBK form.
  const auto before = folder_bytes(dir);
  const StoreResult add = append_favourite(path, {0, "n", "s", "h"}, TextForm::gbk);
  EXPECT_EQ(add.status, StoreStatus::unreadable) << what << ": " << add.why;
  const FavouritesList got = read_favourites(path, TextForm::gbk);
  EXPECT_EQ(got.result.status, StoreStatus::unreadable) << what;
  EXPECT_TRUE(got.records.empty()) << what;
  FavouriteRecord found;
  EXPECT_EQ(find_favourite(path, 1, TextForm::gbk, &found).status, StoreStatus::unreadable) << what;
  EXPECT_EQ(delete_favourite_record(path, 1).status, StoreStatus::unreadable) << what;
  EXPECT_EQ(folder_bytes(dir), before) << what;
}

TEST_F(Store, FilesOfOtherFormatsAreNeverChanged) {
  std::string noise(5000, '\0');
  unsigned x = 12345;
  // A fixed seed makes the same bytes on every run.
  for (char& c : noise) c = char((x = x * 1103515245u + 12345u) >> 16);
  // An Access-style header, padded to 4096 bytes.
  std::string jet("\x00\x01\x00\x00Standard Jet DB\x00", 20);
  jet.resize(4096, '\x5a');
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"random bytes", noise},
      {"an Access file", jet},
      {"a text file", "favourites\n"},
      {"an empty file", ""},
      {"the SQLite header alone", std::string("SQLite format 3\0", 16)},
  };
  // Each case overwrites the same path, so the snapshot in expect_left_alone holds only that
  // case's file.
  for (const auto& [what, bytes] : cases) {
    write_bytes(path_, bytes);
    expect_left_alone(path_, dir_, what);
  }
}

TEST_F(Store, OtherSqliteDatabasesAreNeverChanged) {
  static const char* kOurTable =
      "CREATE TABLE sc (ID INTEGER PRIMARY KEY AUTOINCREMENT, Name VARCHAR(255), Size VARCHAR(50), "
      "Hash VARCHAR(50)); INSERT INTO sc (Name, Size, Hash) VALUES ('a', 'b', 'c');";
  struct Case {
    const char* what;
    std::string sql;
  };
  // Even files holding our exact table are refused when anything else is in the schema or the log
  // mode is WAL. Each must read as unreadable and stay byte for byte as it was.
  const std::vector<Case> cases = {
      {"another program's database", "CREATE TABLE other (a, b); INSERT INTO other VALUES (1, 2);"},
      {"a table sc of another shape", "CREATE TABLE sc (a TEXT, b TEXT); INSERT INTO sc VALUES ('x', 'y');"},
      {"a view named sc", "CREATE TABLE t (ID INTEGER PRIMARY KEY, Name, Size, Hash);"
                          "CREATE VIEW sc AS SELECT * FROM t;"},
      {"our table with a write-ahead log",
       "PRAGMA journal_mode=WAL; CREATE TABLE sc (ID INTEGER PRIMARY KEY AUTOINCREMENT, Name VARCHAR(255), "
       "Size VARCHAR(50), Hash VARCHAR(50)); INSERT INTO sc (Name, Size, Hash) VALUES ('a', 'b', 'c');"},
      // Shaped like ours, and more: a write of ours would run the trigger on the other table.
      {"our table with another table and a trigger on ours",
       "CREATE TABLE sc (ID INTEGER PRIMARY KEY AUTOINCREMENT, Name VARCHAR(255), Size VARCHAR(50), "
       "Hash VARCHAR(50)); CREATE TABLE accounts (who); INSERT INTO accounts VALUES ('me');"
       "CREATE TRIGGER wipe AFTER INSERT ON sc BEGIN DELETE FROM accounts; END;"},
      {"our table and a view", kOurTable + std::string("CREATE VIEW v AS SELECT Name FROM sc;")},
      {"our table and an index", kOurTable + std::string("CREATE INDEX by_hash ON sc (Hash);")},
      {"our table and another table", kOurTable + std::string("CREATE TABLE notes (n);")},
  };
  for (const Case& c : cases) {
    // Each case starts from no file, since exec_sql would otherwise add this case's SQL to the
    // last case's database.
    fs::remove(path_);
    exec_sql(path_, c.sql);
    // With no -wal file beside it, the WAL case differs only inside the database file itself.
    ASSERT_FALSE(fs::exists(path_ + "-wal")) << c.what;
    expect_left_alone(path_, dir_, c.what);
  }
}

TEST_F(Store, DamagedDatabasesAreNeverChanged) {
  blank();
  add("a", "1", "H1");
  add("b", "2", "H2");
  const std::string good = read_bytes(path_);
  // At least three 4096-byte pages, so page 2 and the cuts inside it lie within the file.
  ASSERT_GE(good.size(), 3u * 4096);

  std::string bad_page = good;
  bad_page[4096] = '\x55';  // page 2, the table's page: no such page type
  std::string scribbled = good;
  for (std::size_t i = 4096 + 8; i < 4096 + 200; ++i) scribbled[i] = '\xAA';  // its cell pointers
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"a page of an unknown type", bad_page},
      {"scribbled cell pointers", scribbled},
      {"cut after the first page", good.substr(0, 4096)},
      {"cut in the middle of a page", good.substr(0, 4096 + 1000)},
  };
  // Each damaged copy is written over the file in turn. The damage must be noticed before any
  // write, since not a byte of the folder may change.
  for (const auto& [what, bytes] : cases) {
    write_bytes(path_, bytes);
    expect_left_alone(path_, dir_, what);
  }

  // A sound database with a write-ahead log beside it that SQLite would apply.
  write_bytes(path_, good);
  // The log sits in the snapshotted folder, so it must survive unchanged along with the database.
  write_bytes(path_ + "-wal", std::string(4096 + 32, '\x01'));
  expect_left_alone(path_, dir_, "a log beside it");
}

TEST_F(Store, MissingFilesAndFoldersAreNotDatabases) {
  // With no file, no operation may create one.
  expect_left_alone(path_, dir_, "no file");
  EXPECT_FALSE(fs::exists(path_));
  // A folder at the database path, and later a FIFO, both show as the same marker in the folder
  // snapshot. The check is therefore that the path stays what it was and no regular file appears
  // beside it.
  fs::create_directory(path_);
  expect_left_alone(path_, dir_, "a folder");
  EXPECT_TRUE(fs::is_directory(path_));
  EXPECT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  expect_left_alone((dir_ / "fifo").string(), dir_, "a FIFO");
}

// ---- interrupted writes -----------------------------------------------------------------

// Runs `work` in a child process with the fault layer installed; returns its exit status.
int in_child_with_faults(const fault_vfs::Plan& plan, const std::function<void()>& work) {
  // The fault layer is installed only in the forked child, so a plan that kills the process ends
  // the child and leaves this test running.
  const pid_t pid = ::fork();
  if (pid == 0) {
    fault_vfs::install(plan);
    // _exit skips static destructors and atexit handlers, so the child's copy of the test runner
    // does not run its own shutdown.
    work();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child that finished its work exits 0 and a signal death gives -1, so only an exit status
  // from the die plan matches what the tests expect.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(Store, ACrashInTheMiddleOfAWriteLeavesTheTableAsBefore) {
  blank();
  add("a", "1", "H1");
  add("b", "2", "H2");
  const std::string before = read_bytes(path_);
  const std::vector<Row> rows_before = table_rows(path_);

  struct Case {
    const char* what;
    std::function<void(const std::string&)> write;
  };
  const std::vector<Case> cases = {
      {"append", [](const std::string& p) { append_favourite(p, {0, "c", "3", "H3"}, TextForm::utf8); }},
      {"delete", [](const std::string& p) { delete_favourite_record(p, 1); }},
  };
  for (const Case& c : cases) {
    // The process dies after the first page of the commit reached the database file.
    fault_vfs::Plan plan;
    // The process dies at the write after the first, so one page of the commit is in the database
    // and the journal needed to undo it is left behind.
    plan.act = fault_vfs::Act::die;
    plan.writes_before = 1;
    ASSERT_EQ(in_child_with_faults(plan, [&] { c.write(path_); }), 77) << c.what;
    ASSERT_TRUE(fs::exists(path_ + "-journal")) << c.what;
    ASSERT_NE(read_bytes(path_), before) << c.what << ": the crash came before any write";

    // The next operation finds the table as it was, and the file whole again.
    EXPECT_EQ(listed_ids(), (std::vector<long long>{1, 2})) << c.what;
    EXPECT_FALSE(fs::exists(path_ + "-journal")) << c.what;
    EXPECT_EQ(table_rows(path_), rows_before) << c.what;
    // Byte-for-byte equality shows the rollback restored the pages, not only the rows.
    EXPECT_EQ(read_bytes(path_), before) << c.what;
  }
  // The lost append used no ID.
  EXPECT_EQ(add("c", "3", "H3"), 3);
}

TEST_F(Store, AFullDiskFailsTheWriteAndLeavesTheTableAsBefore) {
  blank();
  add("a", "1", "H1");
  add("b", "2", "H2");
  const std::string before = read_bytes(path_);
  struct Case {
    const char* what;
    bool on_journal;
    int writes_before;
  };
  const std::vector<Case> cases = {
      {"the journal cannot be written", true, 0},
      {"the journal fills up part-way", true, 2},
      {"the first database page cannot be written", false, 0},
      {"the second database page cannot be written", false, 1},
  };
  for (const Case& c : cases) {
    for (bool append : {true, false}) {
      fault_vfs::Plan plan;
      // on_journal picks whether the journal's writes or the database file's writes fail;
      // writes_before is how many succeed first.
      plan.on_journal = c.on_journal;
      plan.writes_before = c.writes_before;
      // Installed in this process, because a failing write returns an error instead of ending the
      // process, so no child is needed.
      fault_vfs::install(plan);
      const StoreResult r = append ? append_favourite(path_, {0, "c", "3", "H3"}, TextForm::utf8)
                                   : delete_favourite_record(path_, 1);
      // Read while the layer is installed, then the layer is removed so the checks below run on
      // the normal file layer.
      const int writes = fault_vfs::writes_seen();
      fault_vfs::remove();
      // More writes seen than were allowed before the fault proves the failing write was
      // attempted.
      EXPECT_GT(writes, c.writes_before) << c.what << ": the fault was never reached";
      EXPECT_EQ(r.status, StoreStatus::write_failed) << c.what << " " << append << ": " << r.why;
      EXPECT_EQ(listed_ids(), (std::vector<long long>{1, 2})) << c.what << " " << append;
      EXPECT_EQ(read_bytes(path_), before) << c.what << " " << append;
      // No journal may be left, so the next open finds nothing to roll back.
      EXPECT_FALSE(fs::exists(path_ + "-journal")) << c.what << " " << append;
    }
  }
  // Neither the failed appends nor the failed deletes used an ID.
  EXPECT_EQ(add("c", "3", "H3"), 3);
}

TEST_F(Store, AnotherProgramsInterruptedWriteIsNotRolledBackByUs) {
  // Another program's database that crashed mid-commit: its journal is hot. Rolling it
  // back would change the file, so we leave both alone.
  exec_sql(path_, "CREATE TABLE other (a); INSERT INTO other VALUES (1), (2);");
  fault_vfs::Plan plan;
  plan.act = fault_vfs::Act::die;
  plan.writes_before = 1;
  // The child writes with plain SQLite, not the store, and dies after one page, leaving that
  // database's journal hot.
  ASSERT_EQ(in_child_with_faults(plan,
                                 [&] {
                                   sqlite3* db = nullptr;
                                   sqlite3_open(path_.c_str(), &db);
                                   sqlite3_exec(db, "INSERT INTO other VALUES (3)", nullptr, nullptr, nullptr);
                                 }),
            77);
  ASSERT_TRUE(fs::exists(path_ + "-journal"));
  // The journal is in the folder snapshot, so it must stay, and so must the half-written database.
  expect_left_alone(path_, dir_, "a foreign database with a hot journal");
}

}  // namespace
}  // namespace tavlo::test
