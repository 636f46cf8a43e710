#include "cloud/cloud_session.h"

#include <utility>
#include <vector>

#include "web/bounds.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "web/text.h"

namespace tavlo {

namespace {

constexpr const char* SESSION_SECTION = "[Session]";

bool has_line_break(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

std::vector<std::pair<const char*, std::string CloudSession::*>> session_keys() {
  return {{"account_cookies", &CloudSession::account_cookies},
          {"login_token", &CloudSession::login_token},
          {"captcha_codestring", &CloudSession::captcha_codestring},
          {"captcha_image_url", &CloudSession::captcha_image_url},
          {"offline_vcode", &CloudSession::offline_vcode}};
}

}  // namespace

CloudSession read_cloud_session(const std::string& path) {
  CloudSession session;
  if (path.empty()) return session;
  const std::optional<std::string> text = read_file(path, SESSION_FILE_MAX);
  if (!text) return session;
  // key=value lines taken exactly as written: cookie strings keep their blanks and quotes.
  for (std::string line : split_text(*text, "\n")) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    for (const auto& [name, field] : session_keys())
      if (key == name) session.*field = line.substr(eq + 1);
  }
  return session;
}

bool write_cloud_session(const std::string& path, const CloudSession& session) {
  if (path.empty()) return false;
  std::string text = std::string(SESSION_SECTION) + "\n";
  for (const auto& [name, field] : session_keys()) {
    const std::string& value = session.*field;
    // Values come from the network; one holding a line break would forge other keys.
    text += std::string(name) + "=" + (has_line_break(value) ? std::string() : value) + "\n";
  }
  return write_file_atomic(path, text, 0600, false);
}

bool write_account_entries(const std::string& settings_path, bool remember,
                           const std::string& name, const std::string& pass) {
  if (remember && !has_line_break(name) && !has_line_break(pass)) {
    // One rename: "Lock" = "1" never stands beside a half-written pair.
    return profile_write_many(settings_path, ACCOUNT_SECTION,
                              {{"Lock", "1"}, {"Name", name}, {"Pass", pass}});
  }
  return profile_write(settings_path, ACCOUNT_SECTION, "Lock", "0");
}

}  // namespace tavlo
