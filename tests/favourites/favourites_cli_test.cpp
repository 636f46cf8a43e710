// tavlo-cli favourites, the built program in a fresh home folder: its output, its exit
// codes, and the database it leaves, read with the SQLite API.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "favourites/blank_database.h"
#include "cli_run.h"

namespace fs = std::filesystem;

namespace tavlo::test {
namespace {

// Whole-file bytes, so two databases can be compared byte for byte rather than by their rows.
std::string slurp(const fs::path& p) { return slurp_file(p); }


// One row of table sc. The defaulted == lets EXPECT_EQ compare whole vectors of rows, and PrintTo
// below lets gtest print them when they differ.
struct Row {
  long long id;
  std::string name, size, hash;
  bool operator==(const Row&) const = default;
};

void PrintTo(const Row& r, std::ostream* os) {
  *os << "{" << r.id << " | " << r.name << " | " << r.size << " | " << r.hash << "}";
}

// Builds long texts by repeating a piece; n <= 0 gives an empty string. repeat("长", 300) is 300
// characters but 900 bytes in UTF-8, which matters for the character limits checked in rows().
std::string repeat(const std::string& piece, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += piece;
  return s;
}

class FavouritesCli : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, so the template must be a writable array; a null
    // return means no folder was made and the test stops there.
    char t[] = "/tmp/tavlo-favourites-cli-XXXXXX";
    ASSERT_NE(::mkdtemp(t), nullptr);
    home_ = t;
  }
  void TearDown() override {
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    std::error_code ec;
    fs::remove_all(home_, ec);
  }

  fs::path data() const { return home_ / "Documents" / "Tavlo影音"; }
  fs::path db() const { return data() / "Favorites.mdb"; }

  // `file_size_limit` >= 0: no file of more bytes may be written (ulimit -f).
  CliRun run(std::vector<std::string> args, long long file_size_limit = -1) const {
    // Each test passes only the subcommand and its arguments; "favourites" is put in front here.
    args.insert(args.begin(), "favourites");
    // HOME points the built program at this test's fresh folder, which is also its working
    // directory, so every run of a test sees the same files.
    return run_cli(TAVLO_CLI_PATH, std::move(args),
                   {{"HOME", home_.string()}, {"XDG_CONFIG_HOME", "", true},
                    {"XDG_DOCUMENTS_DIR", "", true}, {"XDG_DATA_HOME", "", true}},
                   home_, "", file_size_limit);
  }

  std::vector<std::string> data_files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(data())) names.push_back(e.path().filename().string());
    return names;
  }

  // The table as SQLite reads it, with each text's length in characters checked.
  std::vector<Row> rows() const {
    std::vector<Row> rows;
    sqlite3* h = nullptr;
    // Read-only, so reading the table never alters the file that slurp() compares. The handle is
    // closed even when opening fails, as SQLite may hand one back with the error.
    if (sqlite3_open_v2(db().c_str(), &h, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      sqlite3_close(h);
      ADD_FAILURE() << "cannot open " << db();
      return rows;
    }
    sqlite3_stmt* st = nullptr;
    // The fifth column is 1 only when all three limits hold. SQLite's length() counts characters
    // for text, so 255 "长" (765 bytes) still passes.
    EXPECT_EQ(sqlite3_prepare_v2(h,
                                 "SELECT ID, Name, Size, Hash, length(Name) <= 255 AND length(Size) <= 50 "
                                 "AND length(Hash) <= 50 FROM sc ORDER BY ID",
                                 -1, &st, nullptr),
              SQLITE_OK);
    // A NULL column reads as an empty string rather than crashing the std::string constructor.
    auto text = [&](int c) {
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
      return p ? std::string(p) : std::string();
    };
    // If prepare failed, st stays null and the loop is skipped; the failure is already recorded
    // above.
    while (st && sqlite3_step(st) == SQLITE_ROW) {
      rows.push_back({sqlite3_column_int64(st, 0), text(1), text(2), text(3)});
      EXPECT_EQ(sqlite3_column_int(st, 4), 1) << "row " << rows.back().id << " over a column's length";
    }
    sqlite3_finalize(st);
    sqlite3_close(h);
    return rows;
  }

  fs::path home_;
};

// The first run must leave a file identical to what write_blank_favourites writes, not merely an
// empty table.
TEST_F(FavouritesCli, FirstUseWritesTheBlankDatabase) {
  ASSERT_FALSE(fs::exists(home_ / "Documents"));
  const CliRun r = run({"list"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  ASSERT_TRUE(fs::exists(db()));
  const fs::path blank = home_ / "blank.mdb";
  ASSERT_TRUE(write_blank_favourites(blank.string()));
  EXPECT_EQ(slurp(db()), slurp(blank));
  EXPECT_TRUE(rows().empty());
}

// Info-hashes as magnet links name them: 40 hexadecimal digits or 32 base32 characters.
const std::string H1 = "ABCDEF0123456789ABCDEF0123456789ABCDEF01";
const std::string H2 = std::string(40, 'a');
const std::string H3 = "MFRGGZDFMZTWQ2LKNNWG23TPOBYXE43U";

TEST_F(FavouritesCli, AddListRemoveAndMagnet) {
  const std::string long_name = repeat("长", 300);
  const std::vector<std::vector<std::string>> adds = {
      {"钢铁侠3 Iron Man", "1.2 GB", H1},
      {long_name, repeat("大", 60), H2},
      {"third", "700 MB", H3},
  };
  for (std::size_t i = 0; i < adds.size(); ++i) {
    const CliRun r = run({"add", adds[i][0], adds[i][1], adds[i][2]});
    EXPECT_EQ(r.status, 0) << r.err;
    // The CLI shows the table ID plus 10000. The second add (i = 1) prints 10002 and is stored
    // with ID 2, as the expected rows below show.
    EXPECT_EQ(r.out, std::to_string(10001 + i) + "\n");
    // A text longer than its column goes in cut, and the user is told.
    const bool cut = i == 1;
    EXPECT_EQ(r.err.find("Name was longer than its column and was cut to 255 characters") != std::string::npos, cut)
        << r.err;
    EXPECT_EQ(r.err.find("Size was longer than its column and was cut to 50 characters") != std::string::npos, cut)
        << r.err;
  }
  const std::vector<Row> stored = {{1, "钢铁侠3 Iron Man", "1.2 GB", H1},
                                   {2, repeat("长", 255), repeat("大", 50), H2},
                                   {3, "third", "700 MB", H3}};
  EXPECT_EQ(rows(), stored);

  CliRun r = run({"list"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The list is newest first, so IDs descend from 10003.
  EXPECT_EQ(r.out, "10003\tthird\t700 MB\t" + H3 + "\n10002\t" + repeat("长", 255) + "\t" + repeat("大", 50) + "\t" +
                       H2 + "\n10001\t钢铁侠3 Iron Man\t1.2 GB\t" + H1 + "\n");

  r = run({"magnet", "10001"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "magnet:?xt=urn:btih:" + H1 + "\n");

  r = run({"rm", "10002"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(rows(), (std::vector<Row>{stored[0], stored[2]}));
  r = run({"list"});
  EXPECT_EQ(r.out, "10003\tthird\t700 MB\t" + H3 + "\n10001\t钢铁侠3 Iron Man\t1.2 GB\t" + H1 + "\n");

  // What is gone stays gone, and nothing else goes with it.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"rm", "10002"}, {"magnet", "10002"}, {"rm", "9999"}, {"rm", "0"}}) {
    r = run(args);
    // Exit status 3 marks an ID that matches no row: the deleted 10002, as well as 9999 and 0.
    EXPECT_EQ(r.status, 3) << args[0] << " " << args[1];
    EXPECT_NE(r.err.find("no favourite has the ID text " + args[1]), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(rows(), (std::vector<Row>{stored[0], stored[2]}));

  // A new record never takes a deleted record's ID.
  r = run({"add", "fourth", "1 KB", H2});
  // 10004 is given even though 10002 is free again, so IDs keep counting up past deletions.
  EXPECT_EQ(r.out, "10004\n");
}

TEST_F(FavouritesCli, EachRowStaysOneLineWithoutTerminalControls) {
  // In the listing, tab, CR and LF each become a space, so "1\r\n2" shows as "1  2" with two
  // spaces.
  ASSERT_EQ(run({"add", "two\tparts\nand lines", "1\r\n2", H1}).status, 0);
  // The literal is split before "2J" so that the \x9b escape cannot take the following hex digit.
  // ESC, BEL, DEL and the two-byte C1 CSI each become one space, for example "bell\a del" becomes
  // "bell  del".
  ASSERT_EQ(run({"add", "red\x1b[31m bell\a del\x7f csi\xc2\x9b" "2J", "9 GB", H2}).status, 0);
  EXPECT_EQ(run({"list"}).out, "10002\tred [31m bell  del  csi 2J\t9 GB\t" + H2 + "\n10001\ttwo parts and lines\t1  2\t" + H1 + "\n");
  // The table keeps the texts as given.
  EXPECT_EQ(rows()[0], (Row{1, "two\tparts\nand lines", "1\r\n2", H1}));
}

// A file size limit (or a full disk) fails our writes as errors, said as they are; nothing
// half written stays behind to be taken for a broken database later.
TEST_F(FavouritesCli, AFileSizeLimitFailsWritesAndLeavesNothingBroken) {
  // 4096 bytes is too small for the blank database. The run must end with status 1 and not be
  // killed by the limit's signal. The message must report EFBIG's text, not a missing file.
  CliRun r = run({"list"}, 4096);
  EXPECT_EQ(r.signal, 0) << "ended by a signal";
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("No such file"), std::string::npos) << r.err;
  EXPECT_TRUE(data_files().empty());
  // Without the limit the first start writes the blank database as always.
  r = run({"list"});
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(run({"add", "a", "1", H1}).status, 0);
  const std::string before = slurp(db());
  // 1024 bytes is below even the existing file, so any write for this add fails. The database must
  // then keep its earlier bytes exactly.
  r = run({"add", "b", "2", H2}, 1024);
  EXPECT_EQ(r.signal, 0) << "ended by a signal";
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("was not changed"), std::string::npos) << r.err;
  EXPECT_EQ(slurp(db()), before);
  // Only the database may be left in the folder: no journal or temporary file remains.
  EXPECT_EQ(data_files(), std::vector<std::string>{"Favorites.mdb"});
  EXPECT_EQ(run({"list"}).out, "10001\ta\t1\t" + H1 + "\n");
}

TEST_F(FavouritesCli, BadUsageChangesNothing) {
  const std::vector<std::vector<std::string>> cases = {
      {},           {"bogus"},         {"add", "a", "b"},       {"add", "a", "b", "c", "d"},
      {"rm"},       {"rm", "abc"},     {"rm", "-1"},            {"rm", "10001", "10002"},
      {"magnet"},   {"magnet", "1x"},  {"rm", std::string(19, '1')}, {"list", "extra"},
      // Not an info-hash.
      {"add", "n", "s", "ABC"}, {"add", "n", "s", std::string(39, 'a') + "g"}, {"add", "n", "s", std::string(41, 'a')},
      {"add", "n", "s", std::string(31, 'A') + "1"}, {"add", "n", "s", ""}, {"add", "n", "s", H1 + "\n"},
  };
  for (const auto& args : cases) {
    std::string shown;
    for (const auto& a : args) shown += a + " ";
    const CliRun r = run(args);
    // Every usage error exits 2 with the usage text and no output. The last checks below confirm
    // that no run created the Documents folder.
    EXPECT_EQ(r.status, 2) << shown;
    EXPECT_NE(r.err.find("usage: tavlo-cli favourites"), std::string::npos) << shown << r.err;
    EXPECT_EQ(r.out, "") << shown;
  }
  EXPECT_FALSE(fs::exists(home_ / "Documents"));
}

TEST_F(FavouritesCli, AFileThatIsNotOurDatabaseIsKeptAndReported) {
  fs::create_directories(data());
  std::string damaged;
  {
    // Our database with the table's page broken.
    ASSERT_TRUE(write_blank_favourites(db().string()));
    ASSERT_EQ(run({"add", "a", "b", H1}).status, 0);
    damaged = slurp(db());
    damaged[4096] = '\x55';
  }
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"a text file", "these are my favourites\n"},
      {"an Access file", std::string("\x00\x01\x00\x00Standard Jet DB\x00", 20) + std::string(2000, 'j')},
      {"a damaged database", damaged},
  };
  // Each case overwrites the database with foreign bytes. All four commands must report it
  // unreadable with status 1.
  for (const auto& [what, bytes] : cases) {
    {
      std::ofstream f(db(), std::ios::binary | std::ios::trunc);
      f << bytes;
    }
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"list"}, {"add", "n", "s", H2}, {"rm", "10001"}, {"magnet", "10001"}}) {
      const CliRun r = run(args);
      EXPECT_EQ(r.status, 1) << what << " " << args[0];
      EXPECT_NE(r.err.find("cannot be read"), std::string::npos) << what << " " << args[0] << ": " << r.err;
      EXPECT_EQ(r.out, "") << what << " " << args[0];
    }
    // The foreign file must be left byte for byte, and nothing else may be created beside it.
    EXPECT_EQ(slurp(db()), bytes) << what;
    EXPECT_EQ(std::distance(fs::directory_iterator(data()), fs::directory_iterator()), 1) << what;
  }
}

}  // namespace
}  // namespace tavlo::test
