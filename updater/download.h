// The updater's file transfer: libcurl on a thread of its own, into a temporary file beside
// the target that becomes the target only when the transfer is whole. No Qt here.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "web/bounds.h"

namespace tavlo {

// The events a transfer reports, numbered as the updater's window expects them.
enum TransferEvent : int {
  TRANSFER_TOTAL = 3,     // value: the announced size in bytes
  TRANSFER_COMPLETE = 4,  // the target file is in place, whole and executable
  TRANSFER_FAILED = 5,    // nothing was written; failure() says why
};

struct DownloadLimits {
  long long max_bytes = MAX_UPDATE_BYTES;
  long base_seconds = UPDATE_BASE_SECONDS;
  long long min_rate = UPDATE_MIN_RATE;  // bytes per second
};

// Seconds a transfer of `bytes` may take in all under `limits`.
double download_time_bound(long long bytes, const DownloadLimits& limits = {});

class Download {
 public:
  // Called on the transfer's thread: TRANSFER_TOTAL at most once, then exactly one of
  // TRANSFER_COMPLETE or TRANSFER_FAILED.
  using EventFn = std::function<void(int event, long long value)>;

  Download() = default;
  ~Download();  // cancels a running transfer and waits for its thread
  Download(const Download&) = delete;
  Download& operator=(const Download&) = delete;

  // Starts fetching `url` (http or https, UTF-8) into `target` (a path, UTF-8). False when
  // a transfer already ran on this object.
  bool start(const std::string& url, const std::string& target, EventFn on_event,
             DownloadLimits limits = {});
  // Ends a running transfer as a failed one (its temporary file removed).
  void cancel();
  // Waits until the transfer's thread has ended.
  void wait();

  long long bytes_received() const { return received_.load(); }
  bool finished() const { return finished_.load(); }
  bool succeeded() const { return succeeded_.load(); }
  std::string failure() const;

 private:
  void run(std::string url, std::string target, EventFn on_event, DownloadLimits limits);

  std::thread thread_;
  std::atomic<long long> received_{0};
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> finished_{false};
  std::atomic<bool> succeeded_{false};
  mutable std::mutex mu_;
  std::string failure_;
};

}  // namespace tavlo
