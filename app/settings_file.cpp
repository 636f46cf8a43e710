#include "app/settings_file.h"

#include <QLineEdit>

#include "state/app_state.h"
#include "platform/paths.h"
#include "platform/qt/picture_button.h"
#include "platform/profile.h"
#include "platform/qt/qt_text.h"
#include "web/text_codecs.h"
#include "shell/ui.h"
#include "platform/qt/ui_call.h"

namespace tavlo {

void write_updata_entries() {
  const std::string& path = app_state().settings_path;
  profile_write_many(path, UPDATA_SECTION,
                     {{"Ver", VERSION_TEXT}, {"Exe", utf8_to_gbk(executable_name())}});
}

void save_account() {
  // The login worker calls this; the controls are read on the UI thread.
  if (!on_ui_thread()) return on_ui(save_account);
  Ui& u = ui();
  write_account_entries(app_state().settings_path, u.记住账号BN->isChecked(),
                        gbk_of(u.用户名->text()), gbk_of(u.密码->text()));
}

void restore_account() {
  Ui& u = ui();
  const std::string& path = app_state().settings_path;
  const std::string lock = profile_read(path, ACCOUNT_SECTION, "Lock");
  const std::string name = profile_read(path, ACCOUNT_SECTION, "Name");
  const std::string pass = profile_read(path, ACCOUNT_SECTION, "Pass");
  if (lock != "1") return;
  u.记住账号BN->setChecked(true);
  u.用户名->setText(qs_gbk(name));
  u.密码->setText(qs_gbk(pass));
}

}  // namespace tavlo
