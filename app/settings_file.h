// The settings file my.kzv: the updater's entries and the remembered account.
#pragma once

#include <string>

#include "cloud/cloud_session.h"  // ACCOUNT_SECTION and the entries a login writes
#include "cloud/page/login_page.h"
#include "platform/qt/secret_store.h"

namespace tavlo {

inline constexpr const char* UPDATA_SECTION = "Updata";
// The desktop secret store's service under which the remembered password is kept.
inline constexpr const char* SECRET_SERVICE_NAME = "Tavlo云播放影音盒";

// Ver = version text, then Exe = the running executable's file name.
void write_updata_entries(const std::string& settings_path);
// The login page's account store in the file: a login writes Lock (and Name when
// remembering); the page reads them back when Lock is "1". The password goes to `secrets`
// when the session has a secret store: the file then holds no "Pass", and one an earlier
// start left there is moved into the store when it is next read. Without a store (a machine
// with no desktop) it stays in the file (mode 0600) as "Pass". A store that refuses keeps
// the password nowhere; the name is remembered all the same.
AccountStore account_store(const std::string& settings_path, SecretStore secrets);
// The same over the desktop's own secret store.
AccountStore account_store(const std::string& settings_path);

}  // namespace tavlo
