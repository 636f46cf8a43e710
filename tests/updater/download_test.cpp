// The updater's transfer against the substitute services' download: a whole file becomes
// NAME.exe, executable; a cut, empty, refused or too slow one leaves nothing behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <mutex>
#include <utility>

#include "updater/download.h"
#include "web/http_request.h"
#include "sandbox/sandbox.h"
#include "support.h"

namespace tavlo {
namespace {

using test::TempDir;

// One sandbox serves every test in the suite, and set() switches how its download answers. SetUp
// puts it back to a whole download before each test, so a mode left by an earlier test does not
// carry over.
class DownloadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // http_global_init is called before any request, here or inside Download.
    http_global_init();
    state_ = new TempDir("tavlo-download-test");
    // A file no padding or script could produce by chance.
    std::string content;
    // The content is 100000 bytes, each computed from its index. A truncation, a shift or a
    // padding in the received file changes the bytes compared below.
    for (int i = 0; i < 100000; ++i) content += static_cast<char>((i * 7919 + i / 13) & 0xFF);
    file_content_ = new std::string(content);
    test::write_bytes(state_->path() / "new-program", content);
    sandbox::Options opt;
    opt.ports_from = 0;
    opt.state_dir = (state_->path() / "sandbox").string();
    // The sandbox serves this file at its download path.
    opt.update_file = (state_->path() / "new-program").string();
    box_ = new sandbox::Sandbox(opt);
    std::string error;
    ASSERT_TRUE(box_->start(&error)) << error;
  }
  static void TearDownTestSuite() {
    // The sandbox is deleted before the temporary folder that holds its state and its file.
    delete box_;
    delete state_;
    delete file_content_;
  }
  void SetUp() override { ASSERT_TRUE(set("download=whole&size=0")); }

  // The query goes to the sandbox's control path. The call counts as success only if the response
  // is not empty.
  static bool set(const std::string& query) {
    return !http_request("http://" + box_->host(sandbox::kUpdate) + "/__sandbox/update?" + query).empty();
  }
  static std::string url() { return "http://" + box_->host(sandbox::kUpdate) + "/download/Tavlo.exe"; }

  // `events` holds the callback's (event, value) pairs in order. `seconds` is the wall time from
  // start until wait returned.
  struct Run {
    std::vector<std::pair<int, long long>> events;
    std::string failure;
    bool succeeded = false;
    double seconds = 0;
  };
  // Downloads `from` into `target` and waits for the end.
  static Run fetch(const std::string& from, const std::string& target, DownloadLimits limits = {}) {
    Run r;
    // The progress callback is called while the transfer runs and the test thread polls. Each
    // append is made under the lock.
    std::mutex mu;
    Download d;
    const auto started = std::chrono::steady_clock::now();
    d.start(from, target,
            [&](int e, long long v) {
              std::lock_guard<std::mutex> g(mu);
              r.events.emplace_back(e, v);
            },
            limits);
    // The test polls finished() for up to 60 s, then waits before reading failure() and
    // succeeded().
    EXPECT_TRUE(test::poll_until([&] { return d.finished(); }, 60000));
    d.wait();
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    r.failure = d.failure();
    r.succeeded = d.succeeded();
    return r;
  }

  // The static members are raw pointers so that they can be created in SetUpTestSuite and deleted
  // in TearDownTestSuite.
  static sandbox::Sandbox* box_;
  static TempDir* state_;
  static std::string* file_content_;
};
sandbox::Sandbox* DownloadTest::box_ = nullptr;
TempDir* DownloadTest::state_ = nullptr;
std::string* DownloadTest::file_content_ = nullptr;

TEST_F(DownloadTest, AWholeFileBecomesTheTargetExecutableAfterItsSizeWasReported) {
  TempDir folder;
  const std::string target = (folder.path() / "Tavlo.exe").string();
  const Run r = fetch(url(), target);
  ASSERT_TRUE(r.succeeded) << r.failure;
  // The full size is reported first as the total, then again at completion. The test expects no
  // other events.
  const std::vector<std::pair<int, long long>> want = {{TRANSFER_TOTAL, 100000}, {TRANSFER_COMPLETE, 100000}};
  EXPECT_EQ(r.events, want);
  EXPECT_EQ(test::read_bytes(target), *file_content_);
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // Only the permission bits are compared, and they must be 0755.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_EQ(folder.entries(), std::vector<std::string>{"Tavlo.exe"});
}

// Chunked transfer has no Content-Length, so no TRANSFER_TOTAL event is expected, only the
// completion.
TEST_F(DownloadTest, WithoutAnAnnouncedSizeTheFileIsTakenWholeWhenTheTransferEnds) {
  ASSERT_TRUE(set("download=chunked"));
  TempDir folder;
  const std::string target = (folder.path() / "Tavlo.exe").string();
  const Run r = fetch(url(), target);
  ASSERT_TRUE(r.succeeded) << r.failure;
  const std::vector<std::pair<int, long long>> want = {{TRANSFER_COMPLETE, 100000}};
  EXPECT_EQ(r.events, want);
  EXPECT_EQ(test::read_bytes(target), *file_content_);
}

// Every failure: one TRANSFER_FAILED, no target, no temporary file, an older file untouched.
TEST_F(DownloadTest, AFailedTransferLeavesNothingBehindAndTheOldFileAsItWas) {
  struct Case {
    const char* what;
    std::string mode;  // sandbox query
    std::string address;
  };
  const std::vector<Case> cases = {
      {"cut in the middle", "download=cut", ""},
      {"empty", "download=empty", ""},
      {"not found", "download=missing", ""},
      {"no server", "download=whole", "http://127.0.0.1:1/Tavlo.exe"},
  };
  // Each case first writes an old program at the target. After the failure, that file must be
  // unchanged and must be the only entry in the folder. The "no server" case uses port 1 on
  // loopback.
  for (const Case& c : cases) {
    ASSERT_TRUE(set(c.mode));
    TempDir folder;
    const auto target = folder.path() / "Tavlo.exe";
    test::write_bytes(target, "old program\n", std::filesystem::perms::owner_all);
    const Run r = fetch(c.address.empty() ? url() : c.address, target.string());
    EXPECT_FALSE(r.succeeded) << c.what;
    EXPECT_FALSE(r.failure.empty()) << c.what;
    ASSERT_FALSE(r.events.empty()) << c.what;
    EXPECT_EQ(r.events.back().first, TRANSFER_FAILED) << c.what;
    EXPECT_EQ(test::read_bytes(target), "old program\n") << c.what;
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"Tavlo.exe"}) << c.what;
  }
}

// The cut mode announces 100000 bytes and sends at most 50000, so the failure value stays at or
// below half.
TEST_F(DownloadTest, ACutTransferHadAnnouncedTheWholeSizeAndSentHalf) {
  ASSERT_TRUE(set("download=cut"));
  TempDir folder;
  const Run r = fetch(url(), (folder.path() / "Tavlo.exe").string());
  ASSERT_EQ(r.events.size(), 2u);
  EXPECT_EQ(r.events[0], std::make_pair(int(TRANSFER_TOTAL), 100000LL));
  EXPECT_EQ(r.events[1].first, TRANSFER_FAILED);
  EXPECT_LE(r.events[1].second, 50000);
  EXPECT_TRUE(folder.entries().empty());
}

TEST_F(DownloadTest, AFileAnnouncedBeyondTheBoundIsRefusedBeforeAnythingIsWritten) {
  TempDir folder;
  DownloadLimits limits;
  // The bound of 99999 is one byte below the announced 100000.
  limits.max_bytes = 99999;
  const Run r = fetch(url(), (folder.path() / "Tavlo.exe").string(), limits);
  EXPECT_FALSE(r.succeeded);
  EXPECT_NE(r.failure.find("size"), std::string::npos) << r.failure;
  ASSERT_EQ(r.events.size(), 1u);
  EXPECT_EQ(r.events[0].first, TRANSFER_FAILED);
  // The value 0 shows no byte was accepted before the size was refused.
  EXPECT_EQ(r.events[0].second, 0);
  EXPECT_TRUE(folder.entries().empty());
}

TEST_F(DownloadTest, AnUnannouncedFileGrowingBeyondTheBoundIsCut) {
  ASSERT_TRUE(set("download=chunked"));
  TempDir folder;
  DownloadLimits limits;
  // With no size announced, the file can only be stopped once 30000 bytes have arrived. Nothing
  // may remain afterwards.
  limits.max_bytes = 30000;
  const Run r = fetch(url(), (folder.path() / "Tavlo.exe").string(), limits);
  EXPECT_FALSE(r.succeeded);
  EXPECT_TRUE(folder.entries().empty());
}

// The time bound grows with the announced size: 1 s plus one second per 8 KiB here.
TEST_F(DownloadTest, TheTimeBoundIsProportionalToTheAnnouncedSize) {
  DownloadLimits limits;
  limits.base_seconds = 1;
  limits.min_rate = 8192;
  // The bound is base_seconds plus size divided by min_rate. So 1 + 8192/8192 = 2 s, and 1 +
  // 81920/8192 = 11 s.
  EXPECT_DOUBLE_EQ(download_time_bound(8192, limits), 2.0);
  EXPECT_DOUBLE_EQ(download_time_bound(81920, limits), 11.0);

  // 8 KiB in two pieces 50 ms apart: well within its 2 s.
  ASSERT_TRUE(set("size=8192&download=trickle:4096:50"));
  TempDir fast;
  const Run ok = fetch(url(), (fast.path() / "Tavlo.exe").string(), limits);
  EXPECT_TRUE(ok.succeeded) << ok.failure;

  // The same 8 KiB at 512 bytes every 300 ms needs 4.5 s: ended at its bound.
  ASSERT_TRUE(set("size=8192&download=trickle:512:300"));
  TempDir slow;
  const Run cut = fetch(url(), (slow.path() / "Tavlo.exe").string(), limits);
  EXPECT_FALSE(cut.succeeded);
  EXPECT_NE(cut.failure.find("time bound"), std::string::npos) << cut.failure;
  // The failure must come close to the 2 s bound and well before the 4.5 s the trickle would need.
  EXPECT_GE(cut.seconds, 1.9);
  EXPECT_LT(cut.seconds, 4.0);
  EXPECT_TRUE(slow.entries().empty());

  // 80 KiB at 8 KiB every 300 ms needs 2.7 s, beyond the 8 KiB file's bound but well within
  // its own 11 s.
  ASSERT_TRUE(set("size=81920&download=trickle:8192:300"));
  TempDir larger;
  const Run large = fetch(url(), (larger.path() / "Tavlo.exe").string(), limits);
  EXPECT_TRUE(large.succeeded) << large.failure;
  // The 80 KiB file takes more than 2.5 s, showing it was judged by its own 11 s bound and not the
  // 8 KiB file's 2 s.
  EXPECT_GT(large.seconds, 2.5);
}

TEST_F(DownloadTest, CancellingEndsTheTransferAndRemovesItsFile) {
  // After the first 1024 bytes, the next piece is due only a minute later, so the transfer stays
  // in progress until it is cancelled.
  ASSERT_TRUE(set("size=8192&download=trickle:1024:60000"));
  TempDir folder;
  std::vector<int> events;
  std::mutex mu;
  {
    Download d;
    d.start(url(), (folder.path() / "Tavlo.exe").string(), [&](int e, long long) {
      std::lock_guard<std::mutex> g(mu);
      events.push_back(e);
    });
    // At 1024 bytes received, the temporary file exists and nothing else is on its way.
    ASSERT_TRUE(test::poll_until([&] { return d.bytes_received() == 1024; }));
    EXPECT_EQ(folder.entries().size(), 1u);  // the temporary file
    d.cancel();
    d.wait();
    EXPECT_FALSE(d.succeeded());
    EXPECT_EQ(d.failure(), "cancelled");
  }
  // The events are checked after the block ends, which destroys the Download. Both the temporary
  // file and the event list must be final by then.
  EXPECT_EQ(events, (std::vector<int>{TRANSFER_TOTAL, TRANSFER_FAILED}));
  EXPECT_TRUE(folder.entries().empty());
}

TEST_F(DownloadTest, ATargetFolderThatCannotBeWrittenFailsWithoutATransfer) {
  // A target in a folder that does not exist must fail with a "cannot create" reason.
  const Run r = fetch(url(), "/nonexistent-folder-of-tavlo/Tavlo.exe");
  EXPECT_FALSE(r.succeeded);
  EXPECT_NE(r.failure.find("cannot create"), std::string::npos) << r.failure;
}

}  // namespace
}  // namespace tavlo
