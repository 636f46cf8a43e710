// Helpers of the X11 suite: xdotool for real input, and a recorder standing in for the five
// search sites.
#pragma once

#include <httplib.h>

#include <QProcess>
#include <QStringList>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavlo::test {

// Records every address asked of it and answers with an empty result page.
class SiteRecorder {
 public:
  SiteRecorder() {
    server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard<std::mutex> g(lock_);
        targets_.push_back(req.target);
      }
      res.set_content("<html><body>nothing found</body></html>", "text/html; charset=utf-8");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~SiteRecorder() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  std::vector<std::string> targets() {
    std::lock_guard<std::mutex> g(lock_);
    return targets_;
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex lock_;
  std::vector<std::string> targets_;
};

extern SiteRecorder* site_recorder;

// Runs xdotool with `args` on the test's display; true when it succeeded.
inline bool xdotool(const QStringList& args) {
  return QProcess::execute(QStringLiteral("xdotool"), args) == 0;
}

}  // namespace tavlo::test
