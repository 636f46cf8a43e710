#include "favourites/blank_database.h"

#include <fcntl.h>
#include <unistd.h>

#include "favourites/blank_favourites.h"

namespace tavlo {

bool write_blank_favourites(const std::string& path) {
  if (path.empty()) return false;
  // O_EXCL: an existing file, whatever it holds, or a link is never touched.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const unsigned char* p = BLANK_FAVOURITES_DB;
  std::size_t left = BLANK_FAVOURITES_DB_SIZE;
  bool ok = true;
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n <= 0) {
      ok = false;
      break;
    }
    p += n;
    left -= std::size_t(n);
  }
  ok = ::fsync(fd) == 0 && ok;
  ::close(fd);
  if (!ok) ::unlink(path.c_str());  // a half-written database would be kept for ever
  return ok;
}

}  // namespace tavlo
