/*
 * Keeps a CloudSession as "[Session]" followed by key=value lines in a file with mode 0600, read
 * and rewritten under a file lock. The apply_* functions fold the outcomes of a login, a code
 * image, an offline submission and a task list into a session, and callers then store it. Task
 * hashes are kept as one comma-separated, lowercased list. Remembered account entries go to the
 * settings profile in a single write.
 */
#include "cloud/cloud_session.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/profile.h"
#include "web/bounds.h"
#include "web/http_request.h"
#include "web/text.h"

namespace tavlo {

namespace {

// Only written. When read, this line holds no "=" and is skipped.
constexpr const char* SESSION_SECTION = "[Session]";

bool has_line_break(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

// Reading and writing share this table, so they use the same keys, and writing keeps this order.
std::vector<std::pair<const char*, std::string CloudSession::*>> session_keys() {
  return {{"account_cookies", &CloudSession::account_cookies},
          {"login_token", &CloudSession::login_token},
          {"captcha_codestring", &CloudSession::captcha_codestring},
          {"captcha_image_url", &CloudSession::captcha_image_url},
          {"offline_vcode", &CloudSession::offline_vcode},
          {"offline_task_hashes", &CloudSession::offline_task_hashes}};
}

CloudSession session_of_text(const std::string& text) {
  CloudSession session;
  // key=value lines taken exactly as written: cookie strings keep their blanks and quotes.
  for (std::string line : split_text(text, "\n")) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The split is at the first "=", so a value may itself contain "=". Unknown keys are ignored,
    // and for a repeated key the last line wins.
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    for (const auto& [name, field] : session_keys())
      if (key == name) session.*field = line.substr(eq + 1);
  }
  return session;
}

std::string text_of_session(const CloudSession& session) {
  std::string text = std::string(SESSION_SECTION) + "\n";
  for (const auto& [name, field] : session_keys()) {
    std::string value = session.*field;
    if (field == &CloudSession::account_cookies && has_line_break(value)) {
      // One bad cookie costs that cookie, not the login.
      std::string none;
      merge_cookies(value, none);
    }
    // Values come from the network; one holding a line break would forge other keys.
    text += std::string(name) + "=" + (has_line_break(value) ? std::string() : value) + "\n";
  }
  return text;
}

}  // namespace

void apply_login_outcome(CloudSession& s, const LoginOutcome& out) {
  // Without an answer, the stored cookies stay as they were.
  if (out.answered) s.account_cookies = out.account_cookies;
  // The token used is kept so that a repeated attempt can carry it. A success clears it right
  // after.
  if (out.token_requested) s.login_token = out.login_token;
  if (out.effect == LoginEffect::kSuccess) {
    s.captcha_image_url.clear();
    s.captcha_codestring.clear();
    s.login_token.clear();
    s.offline_task_hashes.clear();
  }
}

void apply_login_captcha(CloudSession& s, const CaptchaOutcome& c) {
  // Both values are overwritten, with empty ones when the code fetch failed.
  s.captcha_codestring = c.codestring;
  s.captcha_image_url = c.image_url;
}

void apply_offline_outcome(CloudSession& s, const OfflineOutcome& out) {
  if (!out.answered) return;  // a request that got no answer leaves the last code
  apply_returned_cookies(s, out.returned_cookies);
  // The vcode is replaced even with an empty one, so the next code form sends this answer's value.
  s.offline_vcode = out.answer.offline_vcode;
}

namespace {

// Only ASCII letters are lowered.
std::string lower_hash(std::string h) {
  for (char& c : h)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return h;
}

}  // namespace

// The whole list is replaced. For example, rows with hashes "AB12", "" and "cd34" give
// "ab12,cd34".
void apply_task_list(CloudSession& s, const std::vector<TaskRow>& rows) {
  std::string kept;
  for (const TaskRow& r : rows) {
    if (r.hash.empty()) continue;
    if (!kept.empty()) kept += ',';
    kept += lower_hash(r.hash);
  }
  s.offline_task_hashes = kept;
}

std::vector<std::string> offline_task_hashes(const CloudSession& s) {
  std::vector<std::string> out;
  // Empty entries are dropped: "a,,b" gives "a" and "b".
  for (const std::string& h : split_text(s.offline_task_hashes, ","))
    if (!h.empty()) out.push_back(h);
  return out;
}

void forget_task_hashes(CloudSession& s, const std::vector<std::string>& hashes) {
  // One entry per removed task: another task of the same link stays.
  std::vector<std::string> left = offline_task_hashes(s);
  for (const std::string& g : hashes) {
    // The given hash is lowered to match the stored form, and only its first match is removed.
    const auto it = std::find(left.begin(), left.end(), lower_hash(g));
    if (it != left.end()) left.erase(it);
  }
  std::string kept;
  for (const std::string& h : left) kept += (kept.empty() ? "" : ",") + h;
  s.offline_task_hashes = kept;
}

void apply_returned_cookies(CloudSession& s, std::string returned_cookies) {
  merge_cookies(s.account_cookies, returned_cookies);
}

CloudSession read_cloud_session(const std::string& path) {
  // A file that cannot be read gives an empty session, which looks the same as having no session.
  return load_cloud_session(path).value_or(CloudSession{});
}

std::optional<CloudSession> load_cloud_session(const std::string& path, std::string* why) {
  // An empty path gives an empty session and counts as success, unlike update_cloud_session, which
  // fails on it.
  if (path.empty()) return CloudSession{};
  // Read under the lock as well: a session half written by another run is never seen (the
  // write is one rename, but the read must not pair two of them).
  std::optional<CloudSession> out;
  const FileUpdate u = update_file_locked(path, SESSION_FILE_MAX, 0600, false,
                                          [&](const std::optional<std::string>& text) {
                                            // A missing file reads as an empty session. This
                                            // callback returns no text, while the one in
                                            // update_cloud_session returns the new text.
                                            out = text ? session_of_text(*text) : CloudSession{};
                                            return std::optional<std::string>();
                                          });
  if (!u.ok) {
    if (why) *why = u.why;
    return std::nullopt;
  }
  return out;
}

bool write_cloud_session(const std::string& path, const CloudSession& session) {
  if (path.empty()) return false;
  return write_file_atomic(path, text_of_session(session), 0600, false);
}

bool update_cloud_session(const std::string& path, const std::function<void(CloudSession&)>& change,
                          std::string* why) {
  if (path.empty()) {
    if (why) *why = "no session file";
    return false;
  }
  const FileUpdate u = update_file_locked(path, SESSION_FILE_MAX, 0600, false,
                                          [&](const std::optional<std::string>& text) {
                                            // The session is read, changed and written back within
                                            // one locked call, so `change` works on the current
                                            // file.
                                            CloudSession s = text ? session_of_text(*text) : CloudSession{};
                                            change(s);
                                            return std::optional<std::string>(text_of_session(s));
                                          });
  if (!u.ok && why) *why = u.why;
  return u.ok;
}

bool write_account_entries(const std::string& settings_path, bool remember,
                           const std::string& name, const std::string& pass) {
  // A name or password holding a line break cannot be remembered.
  if (remember && !has_line_break(name) && !has_line_break(pass)) {
    // One rename: "Lock" = "1" never stands beside a half-written pair.
    return profile_write_many(settings_path, ACCOUNT_SECTION,
                              {{"Lock", "1"}, {"Name", name}, {"Pass", pass}});
  }
  // Only "Lock" is set to "0"; any stored Name and Pass stay.
  const bool off = profile_write_many(settings_path, ACCOUNT_SECTION, {{"Lock", "0"}});
  // Remembering was asked for and cannot be done: that is no success.
  return off && !remember;
}

}  // namespace tavlo
