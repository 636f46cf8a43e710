/*
 * Checks the settings file written by start-up and the login page through the GUI fixture.
 * save_account stores Lock, Name and Pass under ACCOUNT_SECTION after the start-up [Updata]
 * entries, and a later visit to the login page fills the fields back only when Lock was set.
 * Values are read back both with profile_read and as raw bytes, so the parsed view and the exact
 * text on disk are both checked.
 */
#include <QFile>
#include <QLineEdit>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <vector>
#include <sstream>

#include "platform/files.h"
#include "file_bytes.h"
#include "gui_fixture.h"
#include "platform/profile.h"
#include "app/settings_file.h"
#include "web/text.h"

namespace tavlo::test {
namespace {


QLineEdit* name_box() { return control<QLineEdit>("用户名"); }
QLineEdit* pass_box() { return control<QLineEdit>("密码"); }
PictureButton* remember() { return control<PictureButton>("记住账号BN"); }

// The login page is reached through the player page button, and this visit is what loads the
// stored account into the fields.
void visit_login_page() {
  QTest::mouseClick(control<PictureButton>("云在线播放器BN"), Qt::LeftButton);
  QTest::mouseClick(control<PictureButton>("登录百度账号BN"), Qt::LeftButton);
}

// The boxes are set directly, and the remember button is clicked only when its state differs,
// because a click toggles it. The assert stops the test if the click did not land.
void type_account(const QString& name, const QString& pass, bool tick) {
  name_box()->setText(name);
  pass_box()->setText(pass);
  if (remember()->isChecked() != tick) QTest::mouseClick(remember(), Qt::LeftButton);
  ASSERT_EQ(remember()->isChecked(), tick);
}

// Exe holds the running executable's name. rfind with position 0 matches only at the start, so the
// file must begin with the [Updata] header.
TEST_F(GuiTest, FirstStartWroteTheUpdaterEntries) {
  const std::string path = main_window()->files().settings;
  EXPECT_EQ(profile_read(path, "Updata", "Ver"), "Ver 1.3.5");
  EXPECT_EQ(profile_read(path, "Updata", "Exe"), "app_gui_tests");
  EXPECT_EQ(read_bytes(path).rfind("[Updata]", 0), 0u);
}

TEST_F(GuiTest, RememberedAccountComesBackOnTheLoginPage) {
  struct Case {
    const char* name;
    const char* pass;
    const char* name_back;
    const char* pass_back;
  };
  const Case cases[] = {
      {"alice", "secret", "alice", "secret"},
      {"张三", "密码123", "张三", "密码123"},
      {"  bob  ", " pw ", "bob", "pw"},  // blanks at the ends do not survive the file
      {"\"carol\"", "'x'", "carol", "x"},  // nor quotes around the whole value
      {"dave", "", "dave", ""},
  };
  for (const Case& c : cases) {
    type_account(QString::fromUtf8(c.name), QString::fromUtf8(c.pass), true);
    main_window()->login().save_account();
    // The fields are overwritten and unticked, so whatever shows after the visit can only come
    // from the file.
    type_account("typed meanwhile", "typed meanwhile", false);
    visit_login_page();
    EXPECT_TRUE(remember()->isChecked()) << c.name;
    EXPECT_EQ(name_box()->text(), QString::fromUtf8(c.name_back)) << c.name;
    EXPECT_EQ(pass_box()->text(), QString::fromUtf8(c.pass_back)) << c.name;
  }
  // Stored as GBK on disk.
  type_account(QString::fromUtf8("张三"), "x", true);
  main_window()->login().save_account();
  // The raw bytes are compared against the GBK form of the name, not UTF-8.
  EXPECT_NE(read_bytes(main_window()->files().settings).find("Name=" + gbk("张三")), std::string::npos);
}

// An unticked save writes Lock=0 but keeps Name and Pass from the last ticked save. With Lock at 0
// the visit leaves the typed text and the unticked box alone.
TEST_F(GuiTest, UntickedLoginKeepsTheOldAccountInTheFileButDoesNotFillTheFields) {
  type_account("erin", "one", true);
  main_window()->login().save_account();
  type_account("frank", "two", false);
  main_window()->login().save_account();
  const std::string path = main_window()->files().settings;
  EXPECT_EQ(profile_read(path, ACCOUNT_SECTION, "Lock"), "0");
  EXPECT_EQ(profile_read(path, ACCOUNT_SECTION, "Name"), "erin");
  EXPECT_EQ(profile_read(path, ACCOUNT_SECTION, "Pass"), "one");
  type_account("typed", "typed", false);
  visit_login_page();
  EXPECT_EQ(name_box()->text(), QStringLiteral("typed"));
  EXPECT_FALSE(remember()->isChecked());
}

// A value holding CR LF, LF alone or CR alone is refused as a whole. Lock becomes 0, Name keeps
// the earlier grace and Exe keeps its value, so no line or section is ever added to the file. A
// name with a line break is handled the same way.
TEST_F(GuiTest, AnAccountWithALineBreakIsNotRememberedAndTheFileStaysWhole) {
  type_account("grace", "good", true);
  main_window()->login().save_account();
  const std::string path = main_window()->files().settings;
  for (const char* pass : {"bad\r\n[Updata]\r\nExe=evil.exe", "two\nlines", "cr\ronly"}) {
    type_account("mallory", QString::fromUtf8(pass), true);
    main_window()->login().save_account();
    EXPECT_EQ(profile_read(path, ACCOUNT_SECTION, "Lock"), "0") << pass;
    EXPECT_EQ(profile_read(path, ACCOUNT_SECTION, "Name"), "grace") << pass;
    EXPECT_EQ(profile_read(path, "Updata", "Exe"), "app_gui_tests") << pass;
  }
  type_account("line\nname", "pw", true);
  main_window()->login().save_account();
  EXPECT_EQ(profile_read(path, ACCOUNT_SECTION, "Lock"), "0");
  EXPECT_EQ(read_bytes(path).find("evil"), std::string::npos);
}

// Expected order: the [Updata] section before the account section, Ver before Exe, then Lock, Name
// and Pass.
TEST_F(GuiTest, FileAfterStartAndOneRememberedLoginHoldsBothSectionsInOrder) {
  type_account("heidi", "pw", true);
  main_window()->login().save_account();
  const std::string text = read_bytes(main_window()->files().settings);
  const auto updata = text.find("[Updata]");
  const auto account = text.find(std::string("[") + ACCOUNT_SECTION + "]");
  ASSERT_NE(updata, std::string::npos);
  ASSERT_NE(account, std::string::npos);
  EXPECT_LT(updata, account);
  EXPECT_LT(text.find("Ver="), text.find("Exe="));
  EXPECT_LT(text.find("Lock="), text.find("Name="));
  EXPECT_LT(text.find("Name="), text.find("Pass="));
}

// A settings file the user made read-only (no write bit; root is not stopped by the mode,
// the program still leaves it) keeps its mode and its bytes through every write.
TEST_F(GuiTest, ReadOnlySettingsFileIsLeftAsItIs) {
  const std::string path = main_window()->files().settings;
  type_account("ivan", "pw", true);
  main_window()->login().save_account();
  const std::string before = read_bytes(path);
  ASSERT_FALSE(before.empty());
  // Mode 0444 leaves only read bits. Each of the three writers below must leave both the mode and
  // the bytes exactly as they were.
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  const std::vector<std::pair<const char*, std::function<void()>>> writes = {
      {"remembered login", [] { type_account("judy", "other", true); main_window()->login().save_account(); }},
      {"unticked login", [] { type_account("judy", "other", false); main_window()->login().save_account(); }},
      {"start entries", [] { write_updata_entries(main_window()->files().settings); }},
  };
  for (const auto& [what, write] : writes) {
    write();
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0) << what;
    // Masking with 07777 drops the file-type bits from st_mode, leaving the permission, set-id and
    // sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0444u) << what;
    EXPECT_EQ(read_bytes(path), before) << what;
  }
  ::chmod(path.c_str(), 0644);
}

}  // namespace
}  // namespace tavlo::test
