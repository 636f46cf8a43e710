/*
 * Finds per-user folders from the environment. xdg_user_dir reads user-dirs.dirs; documents_folder
 * and desktop_folder use it, data_folder and data_file build on documents_folder, and each gives
 * "" when no folder can be found. runtime_folder takes XDG_RUNTIME_DIR, else a per-user folder it
 * makes under TMPDIR or /tmp, and accepts either only when private_folder approves it. The
 * executable's path comes from /proc/self/exe.
 */
#include "platform/paths.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/files.h"
#include "web/text.h"

namespace tavlo {
namespace {

// user-dirs.dirs is a handful of lines.
constexpr std::size_t USER_DIRS_MAX = 64 * 1024;

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// A lone "/" survives: "/a//" gives "/a", "/" stays "/".
std::string without_trailing_slashes(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// The XDG user folder `key` ("DOCUMENTS", "DESKTOP"), else $HOME/`fallback`.
std::string xdg_user_dir(const std::string& key, const char* fallback) {
  const std::string home = without_trailing_slashes(env("HOME"));
  std::string config = env("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored in favour of $HOME/.config.
  if (config.empty() || config[0] != '/') config = home.empty() ? "" : home + "/.config";
  std::string dir;
  if (!config.empty()) {
    const std::string text = read_file(config + "/user-dirs.dirs", USER_DIRS_MAX).value_or("");
    const std::string prefix = "XDG_" + key + "_DIR=";
    for (std::string line : split_text(text, "\n")) {  // a later line wins
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.rfind(prefix, 0) != 0) continue;
      std::string v = line.substr(prefix.size());
      // Quotes are stripped only from a value longer than two characters; `""` keeps its quotes
      // and is then ignored as not absolute.
      if (v.size() > 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
      // "$HOME/Videos" becomes the home folder followed by "/Videos".
      if (v.rfind("$HOME", 0) == 0) v = home + v.substr(5);
      // Only absolute values are taken, and a later matching line replaces an earlier one.
      if (!v.empty() && v[0] == '/') dir = v;
    }
  }
  if (dir.empty() && !home.empty()) dir = home + "/" + fallback;
  return without_trailing_slashes(dir);
}

// A real folder (no link) owned by this user, closed to group and others.
bool private_folder(const std::string& path) {
  struct stat st {};
  // lstat refuses a link even when it points to a fitting folder.
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 077) == 0;
}

}  // namespace

std::string runtime_folder() {
  const std::string xdg = without_trailing_slashes(env("XDG_RUNTIME_DIR"));
  if (!xdg.empty() && xdg[0] == '/' && private_folder(xdg)) return xdg;
  std::string tmp = without_trailing_slashes(env("TMPDIR"));
  if (tmp.empty() || tmp[0] != '/') tmp = "/tmp";
  const std::string own = tmp + "/tavlo-" + std::to_string(::geteuid());
  ::mkdir(own.c_str(), 0700);  // an existing one is checked like a new one
  // "" when the folder belongs to another user, is open to group or others, or is no real folder.
  return private_folder(own) ? own : std::string();
}

std::string documents_folder() { return xdg_user_dir("DOCUMENTS", "Documents"); }

std::string desktop_folder() {
  const std::string d = xdg_user_dir("DESKTOP", "Desktop");
  if (d.empty()) return d;
  // Unlike the other folders, returned with a trailing slash; "/" stays "/".
  return d.back() == '/' ? d : d + "/";
}

std::string data_folder() {
  const std::string docs = documents_folder();
  return docs.empty() ? std::string() : docs + "/" + DATA_FOLDER_NAME;
}

std::string data_file(const char* name) {
  const std::string folder = data_folder();
  return folder.empty() ? std::string() : folder + "/" + name;
}

std::string executable_path() {
  char buf[PATH_MAX];
  // readlink adds no terminating zero, so only its n bytes are used; a failure gives "".
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, std::size_t(n)) : std::string();
}

std::string program_folder() {
  const std::string p = executable_path();
  const auto slash = p.rfind('/');
  // A path with no slash, including the empty one, gives ".".
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : p.substr(0, slash);
}

std::string executable_name() {
  const std::string p = executable_path();
  // With no slash, rfind's npos plus one wraps to 0, so the whole path is returned.
  return p.substr(p.rfind('/') + 1);
}

}  // namespace tavlo
