// What the cloud tests share: an in-process sandbox on free ports, and a TLS server with
// the sandbox's certificate that records every request (for the passport's wire).
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "poll_until.h"
#include "platform/engine_files.h"
#include "platform/hosts.h"
#include "web/http_request.h"
#include "sandbox/sandbox.h"

namespace tavlo::test {

// Builds the path from the tag, the process id and a per-process counter, so two calls in one
// process, or two test processes at once, get different folders. For example, the third call with
// tag "sandbox" in process 4242 gives tavlo-cloud-sandbox-4242-3 under the system temp folder. A
// leftover folder of that name is wiped before it is created again.
inline std::string fresh_temp_dir(const std::string& tag) {
  namespace fs = std::filesystem;
  static int serial = 0;
  const fs::path d = fs::temp_directory_path() /
                     ("tavlo-cloud-" + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
  fs::remove_all(d);
  fs::create_directories(d);
  return d.string();
}

// The sandbox's hosts, as the program reads them from its hosts file.
inline Hosts hosts_of(const sandbox::Sandbox& box) {
  using namespace tavlo::sandbox;
  Hosts h;
  h.passport = box.host(kPassport);
  h.pan_web = box.host(kPanWeb);
  h.netdisk = box.host(kNetdisk);
  h.netdisk_captcha = box.host(kNetdiskCaptcha);
  h.playapi = box.host(kPlayApi);
  // The return address is built from the pan_web host as an http URL with a trailing slash; it is
  // not a separate sandbox host.
  h.register_return = "http://" + box.host(kPanWeb) + "/";
  h.ca_file = box.ca_file();
  return h;
}

class CloudSandbox {
 public:
  // Any state_dir and ports_from in the given options are overridden. A failed start is a
  // non-fatal expectation, so the object still exists and tests must check `started`. The
  // certificate authority is trusted only after a successful start.
  explicit CloudSandbox(sandbox::Options o = {}) : dir(fresh_temp_dir("sandbox")) {
    o.state_dir = dir + "/state";
    o.ports_from = 0;
    box_ = std::make_unique<sandbox::Sandbox>(o);
    std::string err;
    started = box_->start(&err);
    EXPECT_TRUE(started) << err;
    if (started) trust_extra_ca_file(box_->ca_file());
  }
  // Stops the sandbox before deleting its folder, because the sandbox's state lives inside it.
  ~CloudSandbox() {
    box_->stop();
    std::filesystem::remove_all(dir);
  }
  sandbox::Sandbox& box() { return *box_; }
  Hosts hosts() const { return hosts_of(*box_); }
  // A plain-HTTP GET to the sandbox's netdisk host with the path appended as given; returns the
  // answer body.
  std::string admin(const std::string& path) const {
    return http_request("http://" + box_->host(sandbox::kNetdisk) + path);
  }

  std::string dir;
  bool started = false;

 private:
  std::unique_ptr<sandbox::Sandbox> box_;
};

struct Recorded {
  std::string method, target, body, cookie;
};

// HTTPS on loopback with the sandbox's server certificate (so the engine trusts it); every
// request is recorded and answered by `answer`.
class TlsRecorder {
 public:
  using Answer = std::function<void(const httplib::Request&, httplib::Response&)>;
  // Reads server.pem and server.key from the sandbox's state folder, so the sandbox must already
  // have started and written them.
  TlsRecorder(const std::string& sandbox_state_dir, Answer answer)
      : server_((sandbox_state_dir + "/server.pem").c_str(),
                (sandbox_state_dir + "/server.key").c_str()),
        answer_(std::move(answer)) {
    // The request is recorded under the lock, and the lock is released before `answer` runs. A
    // slow answer then never blocks requests().
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard<std::mutex> g(mu_);
        requests_.push_back({req.method, req.target, req.body, req.get_header_value("Cookie")});
      }
      answer_(req, res);
    };
    // Only GET and POST on any path are routed, so only those methods are recorded.
    server_.Get(".*", handler);
    server_.Post(".*", handler);
    // Binding before listening fixes the port now, so host() is valid as soon as the constructor
    // returns.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // A server that does not come up is only a non-fatal failure; the destructor still stops it
    // and joins.
    if (!test::poll_until([this] { return server_.is_running(); }, 10000))
      ADD_FAILURE() << "the recording server did not start";
  }
  // stop() must come first: listen_after_bind keeps the thread running until the server is
  // stopped, so join() alone would wait forever.
  ~TlsRecorder() {
    server_.stop();
    thread_.join();
  }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  // Returns a copy taken under the lock, so the caller can read it while the server thread keeps
  // appending.
  std::vector<Recorded> requests() {
    std::lock_guard<std::mutex> g(mu_);
    return requests_;
  }

 private:
  httplib::SSLServer server_;
  Answer answer_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  std::vector<Recorded> requests_;
};

}  // namespace tavlo::test
