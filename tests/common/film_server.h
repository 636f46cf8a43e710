// A loopback web server for the player's tests: the films of a folder with byte ranges
// (/films/NAME), the same films cut off part way (/broken/NAME: every answer ends at 40% of
// the file, the connection closed), and requests counted.
#pragma once

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "poll_until.h"

namespace tavlo::test {

class FilmServer {
 public:
  explicit FilmServer(std::string dir) : dir_(std::move(dir)) {
    server_.Get("/films/(.*)", [this](const httplib::Request& req, httplib::Response& res) {
      count(req.path);
      const std::string body = file(req.matches[1]);
      if (body.empty()) {
        res.status = 404;
        return;
      }
      res.set_content(body, "application/octet-stream");  // ranges answered by the server
    });
    server_.Get("/broken/(.*)", [this](const httplib::Request& req, httplib::Response& res) {
      count(req.path);
      auto body = std::make_shared<std::string>(file(req.matches[1]));
      if (body->empty()) {
        res.status = 404;
        return;
      }
      const std::size_t cut = body->size() * 4 / 10;
      // Ranges are the server's business: the provider is asked for absolute offsets.
      res.set_content_provider(
          body->size(), "application/octet-stream",
          [body, cut](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            if (offset >= cut) return false;  // the connection breaks here
            const std::size_t n = std::min({length, cut - offset, std::size_t(64 * 1024)});
            return sink.write(body->data() + offset, n);
          });
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    poll_until([this] { return server_.is_running(); }, 10000);
  }
  ~FilmServer() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }
  FilmServer(const FilmServer&) = delete;
  FilmServer& operator=(const FilmServer&) = delete;

  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  int hits(const std::string& path) {
    std::lock_guard<std::mutex> g(lock_);
    return hits_[path];
  }

 private:
  void count(const std::string& path) {
    std::lock_guard<std::mutex> g(lock_);
    hits_[path] += 1;
  }
  std::string file(const std::string& name) const {
    if (name.find('/') != std::string::npos || name.find("..") != std::string::npos) return {};
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string dir_;
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex lock_;
  std::map<std::string, int> hits_;
};

}  // namespace tavlo::test
