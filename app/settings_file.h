// The settings file my.kzv: the updater's entries and the remembered account.
#pragma once

#include <string>

#include "cloud/cloud_session.h"  // ACCOUNT_SECTION and the entries a login writes
#include "cloud/page/login_page.h"

namespace tavlo {

inline constexpr const char* UPDATA_SECTION = "Updata";

// Ver = version text, then Exe = the running executable's file name.
void write_updata_entries(const std::string& settings_path);
// The login page's account store in the file: a login writes Lock (and Name, Pass when
// remembering); the page reads them back when Lock is "1".
AccountStore account_store(const std::string& settings_path);

}  // namespace tavlo
