// What the command-line front end keeps of a cloud session between its runs, and the
// account entries of the settings file. Window-free.
#pragma once

#include <string>

namespace tavlo {

// The AppState fields a window keeps for its run. Texts are GBK.
struct CloudSession {
  std::string account_cookies;
  std::string login_token;
  std::string captcha_codestring;
  std::string captcha_image_url;
  std::string offline_vcode;
  bool operator==(const CloudSession&) const = default;
};

// An empty session when the file is missing, unreadable or too large.
CloudSession read_cloud_session(const std::string& path);
// The whole file replaced in one rename, mode 0600 (it holds the account's cookies).
bool write_cloud_session(const std::string& path, const CloudSession& session);

// The settings file's account section and what a successful login writes there: when
// remembering, Lock = "1", Name and Pass in one rename; otherwise Lock = "0" alone. A name
// or password holding a line break would split its entry: such an account is not
// remembered.
inline constexpr const char* ACCOUNT_SECTION = "Account";
bool write_account_entries(const std::string& settings_path, bool remember,
                           const std::string& name, const std::string& pass);

}  // namespace tavlo
