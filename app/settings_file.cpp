#include "app/settings_file.h"

#include "app/version.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "web/text_codecs.h"

namespace tavlo {

void write_updata_entries(const std::string& settings_path) {
  profile_write_many(settings_path, UPDATA_SECTION,
                     {{"Ver", VERSION_TEXT}, {"Exe", utf8_to_gbk(executable_name())}});
}

AccountStore account_store(const std::string& settings_path) {
  AccountStore store;
  store.save = [settings_path](bool remember, const std::string& name, const std::string& pass) {
    write_account_entries(settings_path, remember, name, pass);
  };
  store.restore = [settings_path]() -> std::optional<RememberedAccount> {
    if (profile_read(settings_path, ACCOUNT_SECTION, "Lock") != "1") return std::nullopt;
    return RememberedAccount{profile_read(settings_path, ACCOUNT_SECTION, "Name"),
                             profile_read(settings_path, ACCOUNT_SECTION, "Pass")};
  };
  return store;
}

}  // namespace tavlo
