#include "platform/hosts.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/paths.h"
#include "platform/engine_files.h"
#include "platform/profile.h"

namespace tavlo {
namespace {

bool file_exists(const std::string& p) {
  struct stat st;
  return !p.empty() && ::stat(p.c_str(), &st) == 0;
}

std::string home() {
  const char* h = std::getenv("HOME");
  return h ? h : "";
}

Hosts& loaded() {
  static Hosts h;
  return h;
}

// Pairs of key name and field, in the order the file is written.
template <typename H, typename F>
void each_key(H& h, F&& f) {
  f("passport", h.passport);
  f("pan_web", h.pan_web);
  f("netdisk", h.netdisk);
  f("netdisk_captcha", h.netdisk_captcha);
  f("playapi", h.playapi);
  for (int i = 0; i < 5; ++i) f("site" + std::to_string(i + 1), h.site[i]);
  f("maker", h.maker);
  f("live_tv", h.live_tv);
  f("update_page", h.update_page);
  f("register_return", h.register_return);
  f("ca_file", h.ca_file);
}

}  // namespace

bool builtin_player(const std::string& playapi) {
  if (playapi.empty()) return true;
  if (playapi.size() != std::char_traits<char>::length(BUILTIN_PLAYER)) return false;
  for (std::size_t i = 0; i < playapi.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(playapi[i])) != BUILTIN_PLAYER[i]) return false;
  return true;
}

std::string default_sandbox_state_dir() { return home() + "/.local/share/tavlo-sandbox"; }
std::string default_ca_file() { return default_sandbox_state_dir() + "/ca.pem"; }

Hosts read_hosts_file(const std::string& path) {
  Hosts h;
  if (!file_exists(path)) return h;
  each_key(h, [&](const std::string& key, std::string& field) {
    std::string v = profile_read(path, "Hosts", key);
    if (!v.empty()) field = v;
  });
  return h;
}

bool write_hosts_file(const std::string& path, const Hosts& h) {
  std::vector<std::pair<std::string, std::string>> entries;
  Hosts copy = h;
  each_key(copy, [&](const std::string& key, std::string& field) { entries.emplace_back(key, field); });
  return profile_write_many(path, "Hosts", entries);
}

const Hosts& load_hosts() {
  static std::once_flag once;
  std::call_once(once, [&] {
    const char* env = std::getenv("TAVLO_HOSTS");
    std::string path;
    const std::string in_data_folder = data_file(HOSTS_FILE_NAME);
    if (env && *env)
      path = env;
    else if (!in_data_folder.empty() && file_exists(in_data_folder))
      path = in_data_folder;
    Hosts h = path.empty() ? Hosts{} : read_hosts_file(path);
    if (h.ca_file.empty() && file_exists(default_ca_file())) h.ca_file = default_ca_file();
    loaded() = h;
    trust_extra_ca_file(h.ca_file);
  });
  return loaded();
}

const Hosts& hosts() { return loaded(); }

}  // namespace tavlo
