#include "favourites/blank_database.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "favourites/blank_favourites.h"

namespace tavlo {

namespace {

std::string folder_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool write_all(int fd, const unsigned char* p, std::size_t left) {
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    p += n;
    left -= std::size_t(n);
  }
  return true;
}

// Puts `from` at `to` unless something is there already (nothing is ever replaced).
int put_in_place(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the no-replace rename: a link fails just as well on an existing name.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  return 0;
}

}  // namespace

bool write_blank_favourites(const std::string& path, std::string* why) {
  std::string own_why;
  std::string& failure = why ? *why : own_why;
  failure.clear();
  if (path.empty()) {
    failure = "no favourites path";
    return false;
  }
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) return false;  // anything there, a link too, stays
  static std::atomic<unsigned> serial{0};
  const std::string tmp = path + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(serial.fetch_add(1));
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    failure = folder_of(path) + ": " + std::strerror(errno);
    return false;
  }
  int error = 0;
  if (!write_all(fd, BLANK_FAVOURITES_DB, BLANK_FAVOURITES_DB_SIZE) || ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0) error = put_in_place(tmp, path);
  ::unlink(tmp.c_str());  // after a link the name stays; after a rename it is gone already
  if (error == EEXIST) return false;  // made meanwhile by another process: that one stays
  if (error != 0) {
    failure = path + ": " + std::strerror(error);
    return false;
  }
  const int dir = ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
  return true;
}

}  // namespace tavlo
