// A loopback web server standing in for the maker, live-TV and play-API hosts, recording
// what the browsers ask for.
#pragma once

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace tavlo::test {

// Every route handler runs on the listen thread and writes the per-path records under lock_, while
// tests read them from their own thread through the accessors below.
class PageServer {
 public:
  PageServer() {
    auto page = [](const std::string& body) {
      return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>" + body +
             "</body></html>";
    };
    // Records are keyed by path without the query, so "/playapi.php?u=noframes" counts as a hit on
    // "/playapi.php". The target keeps the full query. Target and cookie keep only the latest
    // request, while hits accumulate.
    auto record = [this](const httplib::Request& req) {
      std::lock_guard<std::mutex> g(lock_);
      hits_[req.path] += 1;
      targets_[req.path] = req.target;
      cookies_[req.path] = req.get_header_value("Cookie");
    };
    // Registers a fixed page that honours set_failing. The body is captured by value, so each
    // route keeps its own copy. Only routes registered through serve consult failing_; the
    // hand-written routes below always answer.
    auto serve = [this, record, page](const char* path, std::string body) {
      server_.Get(path, [this, record, page, body](const httplib::Request& req, httplib::Response& res) {
        record(req);
        // The request is recorded before the failure check, so a load that is made to fail still
        // counts as a hit and its cookie is still seen.
        if (failing(req.path)) {
          // Sent on to a port where nothing listens: the browser's load fails.
          res.set_redirect("http://127.0.0.1:" + std::to_string(dead_port()) + "/", 302);
          return;
        }
        res.set_content(page(body), "text/html; charset=utf-8");
      });
    };
    serve("/SOFT/Main.html", "<h3>公告</h3><p>announcement</p>");
    serve("/SOFT/pop.html", "<p>advert</p>");
    serve("/images/img/100/", "<p>live tv</p>");
    serve("/frame.html", "<p>frame</p>");
    // Two frames, or none for u=noframes.
    server_.Get("/playapi.php", [record, page](const httplib::Request& req, httplib::Response& res) {
      record(req);
      const std::string body =
          req.get_param_value("u") == "noframes"
              ? std::string("<p>no frames</p>")
              : std::string("<iframe src=\"/frame.html\" width=\"100\" height=\"50\"></iframe>"
                            "<iframe src=\"/frame.html\" width=\"100\" height=\"50\"></iframe>");
      res.set_content(page(body), "text/html; charset=utf-8");
    });
    // A page whose script and picture may be cached for an hour; it sets a cookie of its own.
    server_.Get("/cached.html", [record, page](const httplib::Request& req, httplib::Response& res) {
      record(req);
      // The cookie is set on the page response itself, so a later request's Cookie header shows
      // whether the browser kept it across loads.
      res.set_header("Set-Cookie", "pagecookie=kept; Path=/; Max-Age=3600");
      res.set_content(page("<script src=\"/cached.js\"></script><img src=\"/cached.png\">"),
                      "text/html; charset=utf-8");
    });
    server_.Get("/cached.js", [record](const httplib::Request& req, httplib::Response& res) {
      record(req);
      res.set_header("Cache-Control", "max-age=3600");
      res.set_content("window.cachedScriptRan = true;", "application/javascript");
    });
    server_.Get("/cached.png", [record](const httplib::Request& req, httplib::Response& res) {
      record(req);
      res.set_header("Cache-Control", "max-age=3600");
      static const unsigned char png[] = {
          0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
          0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
          0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78,
          0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0x00, 0x05, 0x00, 0x01, 0xff, 0x89, 0x99,
          0x3d, 0x1d, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
      res.set_content(reinterpret_cast<const char*>(png), sizeof png, "image/png");
    });
    serve("/direct.html", "<p>direct</p>");
    serve("/opens-popup.html",
          "<p>popup</p><script>setTimeout(function(){window.open('/frame.html' + location.search,"
          "'_blank');},50);"
          "</script>");
    // Binding before the thread starts means port() and host() are valid as soon as the
    // constructor returns, even before listening begins.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  // stop() makes listen_after_bind return, so the join cannot block; joinable guards a thread that
  // never started.
  ~PageServer() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }
  int port() const { return port_; }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  // operator[] inserts a default for an unknown path, so a path never requested reads as 0 hits,
  // an empty target or an empty cookie.
  int hits(const std::string& path) {
    std::lock_guard<std::mutex> g(lock_);
    return hits_[path];
  }
  std::string target(const std::string& path) {
    std::lock_guard<std::mutex> g(lock_);
    return targets_[path];
  }
  std::string cookie(const std::string& path) {
    std::lock_guard<std::mutex> g(lock_);
    return cookies_[path];
  }
  // While set, every load of `path` fails.
  void set_failing(const std::string& path, bool on) {
    std::lock_guard<std::mutex> g(lock_);
    failing_[path] = on;
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex lock_;
  std::map<std::string, int> hits_;
  std::map<std::string, std::string> targets_, cookies_;
  std::map<std::string, bool> failing_;

  // Unknown paths insert false, so every path loads normally until set_failing turns it on.
  bool failing(const std::string& path) {
    std::lock_guard<std::mutex> g(lock_);
    return failing_[path];
  }
  // A loopback port that was free a moment ago and is closed again: connections to it are
  // refused.
  static int dead_port() {
    // The lambda runs once per process, so every failing redirect points at the same port. Binding
    // to port 0 lets the kernel choose one, and getsockname reads it back. Closing the socket
    // leaves nothing listening, though another process could later take that port.
    static const int port = [] {
      const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t len = sizeof a;
      int p = 1;  // port 1 as a fallback: nothing of ours listens there
      if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
          ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        p = ntohs(a.sin_port);
      if (fd >= 0) ::close(fd);
      return p;
    }();
    return port;
  }
};

}  // namespace tavlo::test
