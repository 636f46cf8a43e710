/*
 * Runs one HTTP(S) download with libcurl on the Download object's own thread. It writes into a
 * hidden temporary file beside the target and renames that file onto the target only after the
 * status, size, flush and mode checks pass. run builds a Job that the write and progress callbacks
 * share with it. Through it they reach received_ and cancelled_ in the Download object, and they
 * record in Job::why the reason they stopped the transfer. run prefers that reason over libcurl's
 * own error text. A transfer reports TRANSFER_TOTAL when a positive size is announced, and then
 * one final event.
 */
#include "updater/download.h"

#include <curl/curl.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>

#include "web/http_request.h"

namespace tavlo {

namespace {

using Clock = std::chrono::steady_clock;

// Lives on run's stack, so the callbacks' pointer to it is valid only while curl_easy_perform
// runs.
struct Job {
  CURL* h = nullptr;
  int fd = -1;
  std::atomic<long long>* received = nullptr;
  std::atomic<bool>* cancelled = nullptr;
  const Download::EventFn* on_event = nullptr;
  DownloadLimits limits;
  Clock::time_point started;
  bool total_reported = false;
  long long total = -1;  // the announced size, -1 when none was announced
  std::string why;       // set by a callback that ends the transfer
};

// Partial writes are resumed and EINTR is retried. A return of 0 or an error gives false, and for
// an error errno keeps the reason.
bool write_all(int fd, const char* data, std::size_t len) {
  while (len > 0) {
    ssize_t n = ::write(fd, data, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    len -= static_cast<std::size_t>(n);
  }
  return true;
}

// Any return other than len makes libcurl end the transfer with a write error, so each 0 return
// first sets j.why. The announced length is read on the first call, because by then the headers of
// the final answer, after redirects, have arrived. received_ grows only after a successful write,
// so it counts bytes that are on disk.
size_t on_write(char* data, size_t size, size_t n, void* user) {
  Job& j = *static_cast<Job*>(user);
  const size_t len = size * n;
  if (!j.total_reported) {
    // The first bytes of the final answer: its headers are all in.
    j.total_reported = true;
    curl_off_t announced = -1;
    curl_easy_getinfo(j.h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    // An unknown length reads as -1 and passes this check. Only a positive length is used as
    // total, so an announced 0 leaves total at -1 instead of rejecting every byte as more than
    // announced.
    if (announced > j.limits.max_bytes) {
      j.why = "the announced size " + std::to_string(announced) + " is beyond the bound";
      return 0;
    }
    if (announced > 0) {
      j.total = announced;
      (*j.on_event)(TRANSFER_TOTAL, announced);
    }
  }
  // This is the size after this chunk, checked before writing. For example, 900 received plus a
  // 200-byte chunk under a 1000-byte bound gives 1100, and the chunk is refused.
  const long long now = j.received->load() + static_cast<long long>(len);
  if (now > j.limits.max_bytes) {
    j.why = "the file grows beyond " + std::to_string(j.limits.max_bytes) + " bytes";
    return 0;
  }
  if (j.total >= 0 && now > j.total) {
    j.why = "more bytes than announced";
    return 0;
  }
  if (!write_all(j.fd, data, len)) {
    j.why = std::string("cannot write the file: ") + std::strerror(errno);
    return 0;
  }
  j.received->store(now);
  return len;
}

// A nonzero return aborts the transfer, so cancel() takes effect at libcurl's next progress call.
// The time bound's size is the announced total, else libcurl's dltotal, else the bytes received so
// far, so for an answer of unknown size the bound grows as data arrives.
int on_progress(void* user, curl_off_t dltotal, curl_off_t, curl_off_t, curl_off_t) {
  Job& j = *static_cast<Job*>(user);
  if (j.cancelled->load()) {
    j.why = "cancelled";
    return 1;
  }
  long long basis = j.total > 0 ? j.total : static_cast<long long>(dltotal);
  if (basis <= 0) basis = j.received->load();
  const double elapsed = std::chrono::duration<double>(Clock::now() - j.started).count();
  if (elapsed > download_time_bound(basis, j.limits)) {
    j.why = "the transfer took longer than its time bound";
    return 1;
  }
  return 0;
}

// "a" gives ".", "/a" gives "/", and "x/y/a" gives "x/y".
std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string file_name_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// fsync on the directory makes a rename in it durable. Failures are ignored.
void sync_folder(const std::string& folder) {
  int d = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d >= 0) {
    ::fsync(d);
    ::close(d);
  }
}

}  // namespace

// A min_rate of zero or less counts as 1 byte per second, and a negative size as 0. For example,
// base_seconds 30, min_rate 10000 and 2000000 bytes give 30 + 200 = 230 seconds.
double download_time_bound(long long bytes, const DownloadLimits& limits) {
  const double rate = limits.min_rate > 0 ? static_cast<double>(limits.min_rate) : 1.0;
  return static_cast<double>(limits.base_seconds) + static_cast<double>(bytes > 0 ? bytes : 0) / rate;
}

// The thread reads this object's members, so it must end before they go.
Download::~Download() {
  cancel();
  wait();
}

bool Download::start(const std::string& url, const std::string& target, EventFn on_event,
                     DownloadLimits limits) {
  // finished_ also refuses a second start after the first thread was joined, when joinable() is
  // false again.
  if (thread_.joinable() || finished_.load()) return false;
  thread_ = std::thread(&Download::run, this, url, target, std::move(on_event), limits);
  return true;
}

void Download::cancel() { cancelled_ = true; }

// The join is skipped on the transfer's own thread, for example from inside on_event, because a
// thread joining itself throws.
void Download::wait() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

// The lock is needed because run writes failure_ on the transfer thread.
std::string Download::failure() const {
  std::lock_guard<std::mutex> g(mu_);
  return failure_;
}

void Download::run(std::string url, std::string target, EventFn on_event, DownloadLimits limits) {
  // An empty callback is replaced so that on_write and the final events can call it without a
  // check.
  if (!on_event) on_event = [](int, long long) {};
  // The temporary file sits in the target's folder, so the final rename stays within one file
  // system and replaces the target in one step.
  std::string temp = folder_of(target) + "/." + file_name_of(target) + ".part-XXXXXX";
  std::string why;
  Job j;
  j.received = &received_;
  j.cancelled = &cancelled_;
  j.on_event = &on_event;
  j.limits = limits;
  // mkostemp fills in the XXXXXX in temp itself. O_CLOEXEC keeps the descriptor from programs this
  // process starts.
  j.fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (j.fd < 0) why = std::string("cannot create a file beside the target: ") + std::strerror(errno);

  // Each later step runs only while why is empty, so the first failure's reason is the one kept.
  CURL* h = why.empty() ? curl_easy_init() : nullptr;
  if (why.empty() && !h) why = "cannot start a transfer";
  if (h) {
    j.h = h;
    char error_text[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    // Without this, libcurl may use signals for its timeouts, which a process with several threads
    // cannot rely on.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    // The first request plus the redirects make at most MAX_REQUESTS_PER_CALL requests.
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, long(MAX_REQUESTS_PER_CALL - 1));
    // With FAILONERROR, statuses of 400 and above end perform with an error. The check after
    // perform catches any other status outside 2xx.
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, DEFAULT_USER_AGENT);
    // Never the environment's proxy: the engine does not use one either.
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, CONNECT_TIMEOUT_S);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, LOW_SPEED_LIMIT);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, LOW_SPEED_TIME_S);
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(limits.max_bytes));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_write);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &j);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &j);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
    // CURL_BLOB_NOCOPY makes libcurl read pem's buffer in place, so pem must stay alive until
    // perform returns, which its scope ensures.
    std::shared_ptr<const std::string> pem = http_ca_bundle();
    if (pem) {
      curl_blob blob{const_cast<char*>(pem->data()), pem->size(), CURL_BLOB_NOCOPY};
      curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob);
    }
    // The time bound counts from here, after setup, not from when the thread started.
    j.started = Clock::now();
    const CURLcode rc = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // The callback's own reason wins, then libcurl's error buffer, then the generic text for the
    // code.
    if (rc != CURLE_OK) {
      why = !j.why.empty() ? j.why
            : error_text[0] ? std::string(error_text)
                            : std::string(curl_easy_strerror(rc));
    } else if (status < 200 || status >= 300) {
      why = "the server answered " + std::to_string(status);
    } else if (received_.load() == 0) {
      why = "the server sent an empty file";
    } else if (j.total >= 0 && received_.load() != j.total) {
      why = "received " + std::to_string(received_.load()) + " of " + std::to_string(j.total) +
            " announced bytes";
    }
    curl_easy_cleanup(h);
  }

  // Data is flushed before the rename, so the target never names a file whose bytes may not be on
  // disk yet.
  if (why.empty() && ::fsync(j.fd) != 0)
    why = std::string("cannot flush the file: ") + std::strerror(errno);
  if (why.empty() && ::fchmod(j.fd, 0755) != 0)
    why = std::string("cannot make the file executable: ") + std::strerror(errno);
  // The file is closed after any failure too. A close error is reported only when nothing failed
  // before it.
  if (j.fd >= 0 && ::close(j.fd) != 0 && why.empty())
    why = std::string("cannot close the file: ") + std::strerror(errno);
  if (why.empty() && ::rename(temp.c_str(), target.c_str()) != 0)
    why = std::string("cannot put the file in place: ") + std::strerror(errno);
  if (why.empty()) {
    // succeeded_ is set before finished_, so a caller that sees finished() true also reads the
    // right succeeded().
    sync_folder(folder_of(target));
    succeeded_ = true;
    finished_ = true;
    on_event(TRANSFER_COMPLETE, received_.load());
    return;
  }
  // j.fd still holds the old number after close, which shows that the temporary file was created
  // and must be removed.
  if (j.fd >= 0) ::unlink(temp.c_str());
  {
    // failure_ is written before finished_ is set, so failure() is ready once finished() turns
    // true.
    std::lock_guard<std::mutex> g(mu_);
    failure_ = why;
  }
  finished_ = true;
  on_event(TRANSFER_FAILED, received_.load());
}

}  // namespace tavlo
