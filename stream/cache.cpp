#include "stream/cache.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>

namespace tavlo::stream {
namespace {

namespace fs = std::filesystem;

constexpr const char* PREFIX = "tavlo-stream-";
constexpr const char* LOCK_SUFFIX = ".lock";

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// A lock file nobody holds: its folder is stale. Taking the lock first means a process that
// is still running (it holds its lock from before its folder exists) is never touched.
void clear_stale(const std::string& root) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(root, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(PREFIX, 0) != 0) continue;
    const std::string path = entry.path().string();
    if (ends_with(name, LOCK_SUFFIX) || ends_with(name, ".lock.tmp")) {
      const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
      if (fd < 0) continue;
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        if (ends_with(name, LOCK_SUFFIX)) remove_tree(path.substr(0, path.size() - 5));
        ::unlink(path.c_str());
      }
      ::close(fd);
    } else if (!fs::exists(path + LOCK_SUFFIX, ec)) {
      // A folder whose lock is gone: its process was ended while removing it.
      remove_tree(path);
    }
  }
}

}  // namespace

std::string default_cache_root() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  std::string base;
  if (xdg && *xdg == '/') base = xdg;
  else if (const char* home = std::getenv("HOME"); home && *home) base = std::string(home) + "/.cache";
  else return "";
  return base + "/tavlo/stream";
}

bool remove_tree(const std::string& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  return !fs::exists(fs::symlink_status(path, ec));
}

long long free_bytes(const std::string& path) {
  struct statvfs st {};
  if (::statvfs(path.c_str(), &st) != 0) return -1;
  return static_cast<long long>(st.f_bavail) * static_cast<long long>(st.f_frsize);
}

bool claim_process_cache(const std::string& root, ProcessCache* out, std::string* why) {
  std::error_code ec;
  fs::create_directories(root, ec);
  if (!fs::is_directory(root, ec)) {
    *why = "cannot make the cache folder " + root;
    return false;
  }
  clear_stale(root);
  std::random_device rd;
  for (int attempt = 0; attempt < 8; ++attempt) {
    char tag[32];
    std::snprintf(tag, sizeof tag, "%d-%08x", static_cast<int>(::getpid()), static_cast<unsigned>(rd()));
    const std::string base = root + "/" + PREFIX + tag;
    // The lock is taken under a temporary name and renamed into place held, so a cleaner in
    // another process never sees an unheld lock of ours.
    const std::string tmp = base + ".lock.tmp";
    const int fd = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::rename(tmp.c_str(), (base + LOCK_SUFFIX).c_str()) != 0) {
      ::close(fd);
      ::unlink(tmp.c_str());
      continue;
    }
    if (::mkdir(base.c_str(), 0700) != 0) {
      ::unlink((base + LOCK_SUFFIX).c_str());
      ::close(fd);
      continue;
    }
    out->root = root;
    out->dir = base;
    out->lock = base + LOCK_SUFFIX;
    out->lock_fd = fd;
    return true;
  }
  *why = "cannot make a folder of this process in " + root;
  return false;
}

void release_process_cache(ProcessCache* cache) {
  if (cache->lock_fd < 0) return;
  remove_tree(cache->dir);
  ::unlink(cache->lock.c_str());
  ::close(cache->lock_fd);
  *cache = ProcessCache{};
}

}  // namespace tavlo::stream
