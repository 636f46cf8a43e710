/*
 * Reads whole regular files within a size bound, and replaces files by writing a uniquely named
 * temporary file beside the target, flushing it and renaming it over the target. Both writers
 * first pass the path through resolve_links, so a link's target is replaced and the link itself
 * stays. update_file_locked takes an exclusive flock on the target's folder, reads the current
 * content, hands it to the caller's change and writes the result through write_file_atomic before
 * the lock is released, so processes taking the same folder lock run their read-change-write
 * cycles one at a time.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/file.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <thread>

#include "web/bounds.h"

namespace tavlo {
namespace {

// Links followed before giving up (a loop, or a chain no user makes by hand).
constexpr int MAX_LINK_HOPS = 16;

// "dir/f" gives "dir", "/f" gives "/" and a bare "f" gives ".", so the result names a folder that
// open can take.
std::string folder_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// write may take fewer bytes than asked, so the loop repeats until all is written; EINTR retries,
// and any other failure or a zero return gives false.
bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(std::size_t(n));
  }
  return true;
}

// The Windows read-only attribute, as near as this platform has it: a file nobody may
// write. For an ordinary user, whatever the system refuses us.
bool read_only(const std::string& path, const struct stat& st) {
  // Root passes access() checks whatever the mode, so for root only the mode bits decide: a file
  // with no write bit for anyone counts as read-only.
  if (::geteuid() == 0) return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  return ::access(path.c_str(), W_OK) != 0;
}

}  // namespace

// Each hop replaces the path with the link's target; a relative target is joined to the link's
// folder, so "/a/l" pointing to "../f" becomes "/a/../f". After MAX_LINK_HOPS the path last
// reached is returned even when it is still a link.
std::string resolve_links(const std::string& path) {
  std::string p = path;
  for (int hop = 0; hop < MAX_LINK_HOPS; ++hop) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    char buf[PATH_MAX];
    // readlink adds no terminating zero, so only the n bytes it reports are used.
    const ssize_t n = ::readlink(p.c_str(), buf, sizeof buf - 1);
    if (n <= 0) return p;
    std::string target(buf, std::size_t(n));
    p = target[0] == '/' ? target : folder_of(p) + "/" + target;
  }
  return p;
}

std::optional<std::string> read_file(const std::string& path, std::size_t max_bytes) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer; the check below then refuses it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> out;
  // The size is checked before reading, so a file already over the bound is refused without
  // reading it.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && std::size_t(st.st_size) <= max_bytes) {
    std::string data;
    data.resize(std::size_t(st.st_size));
    std::size_t got = 0;
    bool ok = true;
    // The size may change while we read: read to the end, within the bound.
    for (;;) {
      // A full buffer grows, but never past max_bytes + 1. Example with max_bytes 10 and a 10-byte
      // file: after 10 bytes the buffer grows to 11, the next read returns 0 and the content is
      // kept; had the file grown, byte 11 fills the buffer and the loop ends.
      if (got == data.size()) {
        if (data.size() >= max_bytes + 1) break;
        data.resize(std::min(max_bytes + 1, std::max<std::size_t>(data.size() * 2, 4096)));
      }
      const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        ok = false;
        break;
      }
      if (n == 0) break;
      got += std::size_t(n);
    }
    // A read error, or a file that grew past the bound while being read, gives nothing rather than
    // a cut-off content.
    if (ok && got <= max_bytes) {
      data.resize(got);
      out = std::move(data);
    }
  }
  ::close(fd);
  return out;
}

bool write_file_atomic(const std::string& path, std::string_view data, mode_t new_mode,
                       bool keep_mode, std::string* why) {
  // The failure text goes to the caller's `why` when one is given, else to a local string that is
  // dropped.
  std::string own_why;
  std::string& failure = why ? *why : own_why;
  auto fail = [&](const std::string& what) {
    failure = what;
    return false;
  };
  if (path.empty()) return fail("no path");
  const std::string target = resolve_links(path);
  struct stat st {};
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) return fail(target + " is not a regular file");
  if (exists && read_only(target, st)) return fail(target + " is read-only");

  // The process id and a per-process counter make the temporary name differ between processes and
  // between concurrent calls; O_EXCL below refuses an existing file rather than writing into it,
  // and 0600 keeps the content closed to others until fchmod.
  static std::atomic<unsigned> serial{0};
  const std::string tmp = target + ".tmp" + std::to_string(::getpid()) + "-" +
                          std::to_string(serial.fetch_add(1));
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return fail(tmp + ": " + std::strerror(errno));
  int error = 0;
  bool ok = write_all(fd, data);
  if (!ok) error = errno;
  if (ok) {
    // Keeping the mode copies all permission bits, 07777, of the old file: an existing 0644 file
    // stays 0644, while write_launcher passes keep_mode false and so gets 0755.
    const mode_t mode = exists && keep_mode ? (st.st_mode & 07777) : new_mode;
    ok = ::fchmod(fd, mode) == 0;
    if (!ok) error = errno;
    // Only root may give a file away; for anyone else the owner is ours already.
    if (ok && exists && ::geteuid() == 0) (void)!::fchown(fd, st.st_uid, st.st_gid);
  }
  // The data reaches the disk before the rename makes the target name point to it.
  if (ok && ::fsync(fd) != 0) {
    ok = false;
    error = errno;
  }
  // close can report a deferred write error; only the first error is kept, since `error` is set
  // only while ok is still true.
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && ::rename(tmp.c_str(), target.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  // On any failure the temporary file is removed and the target is untouched; EIO stands in when
  // no errno was recorded.
  if (!ok) {
    ::unlink(tmp.c_str());
    return fail(target + ": " + std::strerror(error ? error : EIO));
  }
  // The rename itself reaches the disk with the folder.
  const int dir = ::open(folder_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A failing folder flush does not change the result: the rename has already taken place.
  if (dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
  return true;
}

namespace {

// The exclusive lock of a folder: our processes take it around a read-change-write of a
// file in it. flock on the folder itself leaves no lock file behind.
class FolderLock {
 public:
  // Polling with LOCK_NB every 2 ms, instead of a blocking flock, bounds the wait by
  // SHARED_FILE_LOCK_WAIT_MS; held_ becomes true only on success, and why_ is set on each failure.
  explicit FolderLock(const std::string& folder) {
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
      why_ = folder + ": " + std::strerror(errno);
      return;
    }
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(SHARED_FILE_LOCK_WAIT_MS);
    for (;;) {
      if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
        held_ = true;
        return;
      }
      // EWOULDBLOCK means another holder and EINTR an interrupted call, so both retry; any other
      // error ends the wait at once.
      if (errno != EWOULDBLOCK && errno != EINTR) {
        why_ = folder + ": " + std::strerror(errno);
        return;
      }
      if (Clock::now() >= deadline) {
        why_ = folder + " is locked by another process for too long";
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  // A copy would close the same descriptor a second time in its destructor.
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  bool held() const { return held_; }
  const std::string& why() const { return why_; }

 private:
  int fd_ = -1;
  bool held_ = false;
  std::string why_;
};

}  // namespace

FileUpdate update_file_locked(const std::string& path, std::size_t max_bytes, mode_t new_mode,
                              bool keep_mode, const FileChange& change) {
  FileUpdate out;
  if (path.empty()) {
    out.why = "no path";
    return out;
  }
  // The link is resolved before locking, so the lock is taken on the folder the rename later
  // writes into.
  const std::string target = resolve_links(path);
  FolderLock lock(folder_of(target));
  if (!lock.held()) {
    out.why = lock.why();
    return out;
  }
  std::optional<std::string> current;
  struct stat st {};
  // A missing file (ENOENT) gives `change` nothing; any other stat error fails the update without
  // calling `change`, and for a file that exists but cannot be read the reason is picked from the
  // stat result.
  if (::stat(target.c_str(), &st) == 0) {
    current = read_file(target, max_bytes);
    if (!current) {
      out.why = target + (!S_ISREG(st.st_mode)              ? " is not a regular file"
                          : std::size_t(st.st_size) > max_bytes ? " is larger than such a file can be"
                                                                : " cannot be read");
      return out;
    }
  } else if (errno != ENOENT) {
    out.why = target + ": " + std::strerror(errno);
    return out;
  }
  // `change` runs while the folder lock is held.
  const std::optional<std::string> next = change(current);
  if (!next) {
    out.ok = true;
    return out;
  }
  out.ok = write_file_atomic(target, *next, new_mode, keep_mode, &out.why);
  return out;
}

// An ignored signal is process-wide and is kept by programs this process later execs.
void fail_oversized_writes() { std::signal(SIGXFSZ, SIG_IGN); }

}  // namespace tavlo
