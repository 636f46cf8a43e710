// What the command-line front end keeps of a cloud session between its runs, the rules by
// which an outcome changes a session (the window applies them to its state record, the
// command line to its file), and the account entries of the settings file. Window-free.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cloud/cloud_login.h"
#include "cloud/cloud_offline.h"

namespace tavlo {

// The AppState fields a window keeps for its run. Texts are GBK.
struct CloudSession {
  std::string account_cookies;
  std::string login_token;
  std::string captcha_codestring;
  std::string captcha_image_url;
  std::string offline_vcode;
  // The info-hashes of the tasks in the last offline list loaded, lower case and
  // comma-separated (tavlo-cli search --marks reads them, without a request of its own).
  std::string offline_task_hashes{};
  bool operator==(const CloudSession&) const = default;
};

// What a fresh task list leaves as the session's offline_task_hashes.
void apply_task_list(CloudSession& s, const std::vector<TaskRow>& rows);
// The tasks of these info-hashes were removed: they leave the kept list.
void forget_task_hashes(CloudSession& s, const std::vector<std::string>& hashes);
// The kept info-hashes, one per entry.
std::vector<std::string> offline_task_hashes(const CloudSession& s);

// ---- what an outcome changes ----------------------------------------------------------------

// A login attempt: an answered request replaces the account's cookies with its answer's
// (none when it set none); a fetched token is kept for the next attempt; a success clears
// the token, the code string and the code image address, and the kept offline list (it may
// be another account's). The offline code is not touched.
void apply_login_outcome(CloudSession& s, const LoginOutcome& out);
// A new login code: its code string and image address, whether the image came or not.
void apply_login_captcha(CloudSession& s, const CaptchaOutcome& c);
// An add-task submission: when answered, the answer's cookies are merged in and the answer's
// verification-code identifier replaces the kept one ("" when it names none).
void apply_offline_outcome(CloudSession& s, const OfflineOutcome& out);
// Any other request made with the account's cookies: the answer's cookies merged into what
// the session holds now (not into the copy the request went out with).
void apply_returned_cookies(CloudSession& s, std::string returned_cookies);

// ---- the session file --------------------------------------------------------------------------

// An empty session when the file is missing, unreadable or too large.
CloudSession read_cloud_session(const std::string& path);
// The file as it stands: an empty session when it is missing; nothing (and `why`) when it
// exists but cannot be read.
std::optional<CloudSession> load_cloud_session(const std::string& path, std::string* why = nullptr);
// The whole file replaced in one rename, mode 0600 (it holds the account's cookies). A
// value holding a line break is written empty; of the cookie string only such cookies go.
bool write_cloud_session(const std::string& path, const CloudSession& session);
// Read-change-write of the file under its folder's lock: `change` is applied to the session
// as the file holds it now, so what another run wrote since this one read it stays. A file
// that cannot be read is never overwritten. False (and `why`) when nothing was written.
bool update_cloud_session(const std::string& path, const std::function<void(CloudSession&)>& change,
                          std::string* why = nullptr);

// The settings file's account section and what a successful login writes there: when
// remembering, Lock = "1", Name and Pass in one rename; otherwise Lock = "0" alone. A name
// or password holding a line break would split its entry: such an account is not
// remembered (Lock = "0"). False when what was asked for is not in the file.
inline constexpr const char* ACCOUNT_SECTION = "Account";
bool write_account_entries(const std::string& settings_path, bool remember,
                           const std::string& name, const std::string& pass);

}  // namespace tavlo
