// One window per user and data folder. The first start holds a lock for as long as it runs
// and listens on a local socket in the user's private runtime folder; a later start finds
// the lock taken and hands its request to that window over the socket, then ends. The
// kernel drops the lock of a run that crashed, so the socket file it leaves behind never
// stops the next start.
#pragma once

#include "platform/qt/window_side.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QLocalServer;

namespace tavlo {

// What a later start asks of the running window.
struct InstanceRequest {
  std::optional<QString> link;  // play this link as if pasted; none: only come to the front
};

class SingleInstance {
 public:
  // `key` tells which starts are one program (the data folder); `folder` holds the lock and
  // the socket ("" = runtime_folder()).
  explicit SingleInstance(const std::string& key, const std::string& folder = {});
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // True when this process is the first: it holds the lock from now on. Also true when there
  // is no private folder for the lock (every start is then a window of its own).
  bool claim();
  // Hands `request` to the running instance; true once it has said it took it, within `ms`.
  bool hand_over(const InstanceRequest& request, int ms);
  // Listens for later starts (the application object exists); `on_request` runs on this
  // thread for each one. False, and every later start makes its own window, when the
  // socket cannot be made.
  bool listen(std::function<void(const InstanceRequest&)> on_request);

  const std::string& socket_path() const { return socket_; }
  // Why the last step failed, for the log.
  const std::string& why() const { return why_; }

 private:
  std::string socket_, lock_;
  int lock_fd_ = -1;
  std::string why_;
  std::unique_ptr<QLocalServer> server_;
};

}  // namespace tavlo
