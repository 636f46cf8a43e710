#include "platform/engine_files.h"

#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/files.h"
#include "web/bounds.h"
#include "web/http_request.h"
#include "web/text.h"

namespace tavlo {

namespace {
// Debian's bundle of the system's authorities.
constexpr const char* SYSTEM_CA_BUNDLE = "/etc/ssl/certs/ca-certificates.crt";
constexpr const char* COOKIE_FILE_HEADER = "# Netscape HTTP Cookie File\n";

// Netscape cookie lines by cookie: domain (without the HttpOnly mark, any case), path and
// name. Lines that are no cookie, and expired cookies, are left out.
using CookieLines = std::map<std::string, std::string>;

// Whether the line's expiry time (0: the session's end) has passed.
bool expired(const TextList& fields, std::time_t now) {
  const std::string& e = fields[4];
  if (e.empty() || e.size() > 18 || e.find_first_not_of("0123456789") != std::string::npos) return false;
  const long long at = std::stoll(e);
  return at != 0 && at < now;
}

// "" for a line that is no cookie, or an expired one.
std::string cookie_key(const std::string& line) {
  const TextList f = split_text(line, "\t");
  if (f.size() < 7 || expired(f, std::time(nullptr))) return {};
  std::string domain = f[0];
  if (domain.rfind("#HttpOnly_", 0) == 0) domain.erase(0, 10);
  else if (!domain.empty() && domain[0] == '#') return {};
  return to_lower_ascii(domain) + "\t" + f[2] + "\t" + f[5];
}

// The cookie lines of Netscape cookie file text, in order, with their keys.
std::vector<std::pair<std::string, std::string>> cookie_lines(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> out;
  for (std::string line : split_text(text, "\n")) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string key = cookie_key(line);
    if (!key.empty()) out.emplace_back(std::move(key), std::move(line));
  }
  return out;
}

CookieLines by_key(const std::string& text) {
  CookieLines m;
  for (auto& [key, line] : cookie_lines(text)) m.emplace(std::move(key), std::move(line));
  return m;
}

// What this process changed in its store since it last wrote the file (or read it),
// applied to the file as another process may have left it meanwhile: cookies we set or
// changed replace theirs, cookies we dropped go, every other cookie of the file stays.
std::string apply_changes(const CookieLines& before, const CookieLines& now, const std::string& file) {
  CookieLines set;
  for (const auto& [key, line] : now) {
    const auto it = before.find(key);
    if (it == before.end() || it->second != line) set.emplace(key, line);
  }
  std::string out = COOKIE_FILE_HEADER;
  for (const auto& [key, line] : cookie_lines(file)) {
    const auto mine = set.find(key);
    if (mine != set.end()) {
      out += mine->second + "\n";
      set.erase(mine);
    } else if (before.count(key) == 0 || now.count(key) != 0) {
      out += line + "\n";  // theirs, or ours unchanged
    }
  }
  for (const auto& [key, line] : now)
    if (set.count(key)) out += line + "\n";
  return out;
}

}  // namespace

void trust_extra_ca_file(const std::string& ca_file) {
  std::string extra = ca_file.empty() ? std::string() : read_file(ca_file).value_or("");
  if (extra.empty()) {
    http_set_ca_bundle({});
    return;
  }
  http_set_ca_bundle(read_file(SYSTEM_CA_BUNDLE).value_or("") + "\n" + extra);
}

namespace {
struct CookieFileState {
  std::mutex lock;
  std::string problem;  // of the last save, "" when it went well
};
CookieFileState& cookie_file_state() {
  static CookieFileState* s = new CookieFileState();  // savers of detached workers outlive main
  return *s;
}
}  // namespace

void cookie_store_use_file(const std::string& path) {
  if (path.empty()) {
    cookie_store_set_saver(nullptr);
    return;
  }
  if (std::optional<std::string> text = read_file(path, COOKIE_FILE_MAX)) cookie_store_load(*text);
  // The store as last written to (or read from) the file: what the next save compares with.
  auto written = std::make_shared<CookieLines>(by_key(cookie_store_dump()));
  cookie_store_set_saver([path, written](const std::string& text) {
    CookieLines now = by_key(text);
    const FileUpdate u = update_file_locked(path, COOKIE_FILE_MAX, 0600, true,
                                            [&](const std::optional<std::string>& file) {
                                              return apply_changes(*written, now, file.value_or(""));
                                            });
    // A save that failed leaves the comparison as it was: the next one carries its changes.
    if (u.ok) *written = std::move(now);
    std::lock_guard<std::mutex> g(cookie_file_state().lock);
    cookie_file_state().problem = u.ok ? std::string() : "the cookie file was not saved: " + u.why;
  });
}

std::string cookie_file_problem() {
  std::lock_guard<std::mutex> g(cookie_file_state().lock);
  return cookie_file_state().problem;
}

}  // namespace tavlo
