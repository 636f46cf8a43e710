/*
 * Builds the Hosts configuration from an INI file through profile_read and profile_write_many.
 * each_key lists the [Hosts] keys in one place, so reading and writing visit the same keys in the
 * same order, while the [Stream] section is read and written field by field. load_hosts picks the
 * file once per process, from TAVLO_HOSTS or the data folder's hosts file, fills in the sandbox's
 * CA file when none is set and that file exists, keeps the result in a function-local static and
 * hands the CA file to the request engine. hosts() returns the same static, which holds defaults
 * until load_hosts has run.
 */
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

// stat follows links and accepts any kind of entry, not only regular files.
bool file_exists(const std::string& p) {
  struct stat st;
  return !p.empty() && ::stat(p.c_str(), &st) == 0;
}

// An unset HOME gives "", so the sandbox folder becomes "/.local/share/tavlo-sandbox".
std::string home() {
  const char* h = std::getenv("HOME");
  return h ? h : "";
}

// The one Hosts value shared by load_hosts and hosts(), built on first use.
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
  // Keys site1 to site5 map to site[0] to site[4].
  for (int i = 0; i < 5; ++i) f("site" + std::to_string(i + 1), h.site[i]);
  f("maker", h.maker);
  f("live_tv", h.live_tv);
  f("update_page", h.update_page);
  f("register_return", h.register_return);
  f("ca_file", h.ca_file);
}

// "a, b,,c" -> {"a", "b", "c"}
std::vector<std::string> comma_list(const std::string& v) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos <= v.size()) {
    std::size_t comma = v.find(',', pos);
    if (comma == std::string::npos) comma = v.size();
    std::string item = v.substr(pos, comma - pos);
    const auto first = item.find_first_not_of(" \t");
    const auto last = item.find_last_not_of(" \t");
    if (first != std::string::npos) out.push_back(item.substr(first, last - first + 1));
    pos = comma + 1;
  }
  return out;
}

// The separator depends on out.empty(), so leading empty items add no comma: {"", "a"} gives "a".
std::string comma_join(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& i : items) out += (out.empty() ? "" : ",") + i;
  return out;
}

StreamHosts read_stream_section(const std::string& path) {
  StreamHosts s;
  // Only the exact text "1" turns a flag on; "true", "yes" or a missing key leave it off.
  auto flag = [&](const char* key) { return profile_read(path, "Stream", key) == "1"; };
  s.dht = flag("dht");
  s.lsd = flag("lsd");
  s.upnp = flag("upnp");
  s.natpmp = flag("natpmp");
  const std::string listen = profile_read(path, "Stream", "listen");
  if (!listen.empty()) s.listen = listen;
  s.trackers = comma_list(profile_read(path, "Stream", "trackers"));
  s.peers = comma_list(profile_read(path, "Stream", "peers"));
  return s;
}

}  // namespace

bool builtin_player(const std::string& playapi) {
  if (playapi.empty()) return true;
  // The length check comes first, then a character-wise comparison ignoring ASCII case: "BuiltIn"
  // matches, "builtins" fails on length.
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
    // A key that is absent or empty keeps its default, so the file cannot set a field to "".
    if (!v.empty()) field = v;
  });
  h.stream = read_stream_section(path);
  return h;
}

bool write_hosts_file(const std::string& path, const Hosts& h) {
  std::vector<std::pair<std::string, std::string>> entries;
  // A copy, because each_key's callback takes each field by non-const reference.
  Hosts copy = h;
  each_key(copy, [&](const std::string& key, std::string& field) { entries.emplace_back(key, field); });
  // [Hosts] is written first; when that fails [Stream] is not written at all.
  if (!profile_write_many(path, "Hosts", entries)) return false;
  const StreamHosts& s = h.stream;
  return profile_write_many(path, "Stream",
                            {{"dht", s.dht ? "1" : "0"},
                             {"lsd", s.lsd ? "1" : "0"},
                             {"upnp", s.upnp ? "1" : "0"},
                             {"natpmp", s.natpmp ? "1" : "0"},
                             {"listen", s.listen},
                             {"trackers", comma_join(s.trackers)},
                             {"peers", comma_join(s.peers)}});
}

const Hosts& load_hosts() {
  static std::once_flag once;
  // Concurrent first callers wait until the lambda has finished; a set TAVLO_HOSTS wins even when
  // its file is missing, which then yields defaults.
  std::call_once(once, [&] {
    const char* env = std::getenv("TAVLO_HOSTS");
    std::string path;
    const std::string in_data_folder = data_file(HOSTS_FILE_NAME);
    if (env && *env)
      path = env;
    else if (!in_data_folder.empty() && file_exists(in_data_folder))
      path = in_data_folder;
    Hosts h = path.empty() ? Hosts{} : read_hosts_file(path);
    // The sandbox's CA file fills in only an empty ca_file, and only when it exists.
    if (h.ca_file.empty() && file_exists(default_ca_file())) h.ca_file = default_ca_file();
    loaded() = h;
    trust_extra_ca_file(h.ca_file);
  });
  return loaded();
}

const Hosts& hosts() { return loaded(); }

}  // namespace tavlo
