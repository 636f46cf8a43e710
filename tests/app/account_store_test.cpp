// The remembered account: the login page's store over the settings file and a secret store.
// At the store's edge a secret store of the test's own shows what goes where; run on a
// private session bus with gnome-keyring's secret service (with_secret_service.sh sets
// TAVLO_SECRET_SERVICE), the desktop's own store is used for real.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "app/settings_file.h"
#include "file_bytes.h"
#include "platform/profile.h"
#include "platform/qt/secret_store.h"
#include "platform/qt/ui_call.h"
#include "web/text_codecs.h"

namespace tavlo {
namespace {

namespace fs = std::filesystem;

// A secret store kept in memory, answering as `answer` says.
struct FakeSecrets {
  SecretResult answer = SecretResult::kDone;
  std::map<std::string, std::string> kept;
  SecretStore store() {
    SecretStore s;
    s.write = [this](const std::string& key, const std::string& secret) {
      if (answer == SecretResult::kDone) kept[key] = secret;
      return answer;
    };
    s.read = [this](const std::string& key, std::string* secret) {
      if (answer != SecretResult::kDone) return answer;
      const auto it = kept.find(key);
      if (it == kept.end()) return SecretResult::kMissing;
      *secret = it->second;
      return SecretResult::kDone;
    };
    s.remove = [this](const std::string& key) {
      if (answer == SecretResult::kDone) kept.erase(key);
      return answer;
    };
    return s;
  }
};

class AccountStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char t[] = "/tmp/tavlo-account-store-XXXXXX";
    ASSERT_NE(::mkdtemp(t), nullptr);
    folder_ = t;
    path_ = (folder_ / "my.kzv").string();
  }
  void TearDown() override { fs::remove_all(folder_); }
  std::string entry(const char* key) const { return profile_read(path_, ACCOUNT_SECTION, key); }
  bool file_holds(const std::string& text) const {
    return test::read_bytes(path_).find(text) != std::string::npos;
  }
  fs::path folder_;
  std::string path_;
};

TEST_F(AccountStoreTest, WithAStoreThePasswordGoesThereAndTheFileKeepsTheName) {
  FakeSecrets secrets;
  const AccountStore store = account_store(path_, secrets.store());
  // GBK texts, as the login page hands them over; the store keeps UTF-8.
  store.save(true, gbk("影迷"), gbk("密码 yingmi123"));
  EXPECT_EQ(secrets.kept, (std::map<std::string, std::string>{{"影迷", "密码 yingmi123"}}));
  EXPECT_EQ(entry("Lock"), "1");
  EXPECT_EQ(entry("Name"), gbk("影迷"));
  EXPECT_FALSE(file_holds("Pass")) << test::read_bytes(path_);
  EXPECT_FALSE(file_holds(gbk("密码")));
  const std::optional<RememberedAccount> back = store.restore();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->name, gbk("影迷"));
  EXPECT_EQ(back->pass, gbk("密码 yingmi123"));

  // Another account remembered: one secret, the new one's.
  store.save(true, "tavlo", "tavlo123");
  EXPECT_EQ(secrets.kept, (std::map<std::string, std::string>{{"tavlo", "tavlo123"}}));
  // Not remembered: Lock alone goes to "0"; nothing is filled from it any more.
  store.save(false, "other", "x");
  EXPECT_EQ(entry("Lock"), "0");
  EXPECT_EQ(entry("Name"), "tavlo");
  EXPECT_FALSE(store.restore());
}

TEST_F(AccountStoreTest, APasswordAnEarlierStartLeftInTheFileMovesIntoTheStore) {
  ASSERT_TRUE(write_account_entries(path_, true, "tavlo", "tavlo123"));
  ASSERT_TRUE(file_holds("Pass=tavlo123"));
  FakeSecrets secrets;
  const AccountStore store = account_store(path_, secrets.store());
  const std::optional<RememberedAccount> back = store.restore();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->name, "tavlo");
  EXPECT_EQ(back->pass, "tavlo123");
  EXPECT_EQ(secrets.kept, (std::map<std::string, std::string>{{"tavlo", "tavlo123"}}));
  EXPECT_FALSE(file_holds("Pass")) << test::read_bytes(path_);
  EXPECT_EQ(entry("Lock"), "1");
  EXPECT_EQ(entry("Name"), "tavlo");
  // Read back from the store from then on.
  EXPECT_EQ(store.restore()->pass, "tavlo123");
}

TEST_F(AccountStoreTest, WithoutAStoreThePasswordStaysInTheFileOnlyItsOwnerReads) {
  FakeSecrets secrets;
  secrets.answer = SecretResult::kNoStore;
  const AccountStore store = account_store(path_, secrets.store());
  store.save(true, "tavlo", "tavlo123");
  EXPECT_EQ(entry("Pass"), "tavlo123");
  struct stat st {};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(store.restore()->pass, "tavlo123");
  EXPECT_EQ(entry("Pass"), "tavlo123") << "left in the file: there is no store to move it to";
}

TEST_F(AccountStoreTest, AStoreThatRefusesKeepsThePasswordNowhere) {
  FakeSecrets secrets;
  secrets.answer = SecretResult::kRefused;
  const AccountStore store = account_store(path_, secrets.store());
  store.save(true, "tavlo", "tavlo123");
  EXPECT_FALSE(file_holds("tavlo123")) << test::read_bytes(path_);
  EXPECT_EQ(entry("Name"), "tavlo");
  const std::optional<RememberedAccount> back = store.restore();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->name, "tavlo");
  EXPECT_EQ(back->pass, "");
}

// The desktop's own store, on the private session bus with_secret_service.sh gives.
TEST_F(AccountStoreTest, TheDesktopsSecretServiceKeepsThePassword) {
  if (!std::getenv("TAVLO_SECRET_SERVICE")) GTEST_SKIP() << "no secret service of the test's own (with_secret_service.sh)";
  ASSERT_TRUE(desktop_secret_store_present());
  ASSERT_TRUE(write_account_entries(path_, true, gbk("影迷"), "old-pass"));
  const AccountStore store = account_store(path_);
  // An older start's password moves into the store.
  EXPECT_EQ(store.restore()->pass, "old-pass");
  EXPECT_FALSE(file_holds("Pass")) << test::read_bytes(path_);
  const SecretStore desktop = desktop_secret_store(QString::fromUtf8(SECRET_SERVICE_NAME));
  std::string secret;
  ASSERT_EQ(desktop.read("影迷", &secret), SecretResult::kDone);
  EXPECT_EQ(secret, "old-pass");

  // A login remembered anew: the secret service has it, the file only the name.
  store.save(true, gbk("影迷"), gbk("新密码"));
  EXPECT_FALSE(file_holds("Pass"));
  ASSERT_EQ(desktop.read("影迷", &secret), SecretResult::kDone);
  EXPECT_EQ(secret, "新密码");
  EXPECT_EQ(store.restore()->pass, gbk("新密码"));
  // Another account: the first one's secret goes.
  store.save(true, "tavlo", "tavlo123");
  EXPECT_EQ(desktop.read("影迷", &secret), SecretResult::kMissing);
  EXPECT_EQ(store.restore()->pass, "tavlo123");
  EXPECT_EQ(desktop.remove("tavlo"), SecretResult::kDone);
}

// Without a session bus (a machine with no desktop) there is no store.
TEST_F(AccountStoreTest, WithoutASessionBusThereIsNoStore) {
  if (std::getenv("TAVLO_SECRET_SERVICE")) GTEST_SKIP() << "a session bus is given";
  EXPECT_FALSE(desktop_secret_store_present());
  const AccountStore store = account_store(path_);
  store.save(true, "tavlo", "tavlo123");
  EXPECT_EQ(entry("Pass"), "tavlo123");
}

}  // namespace
}  // namespace tavlo

int main(int argc, char** argv) {
  // Only the bus a test run gives itself: never the desktop's of whoever runs the tests.
  if (!std::getenv("TAVLO_SECRET_SERVICE")) {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::unsetenv("XDG_RUNTIME_DIR");
  }
  QCoreApplication app(argc, argv);
  tavlo::ui_call_init();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
