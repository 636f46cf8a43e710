// A loopback HTTP/1.1 server for engine tests: records every raw request and answers
// with whatever the test's handler returns (raw bytes, status line included).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavlo::test {

// The accessors split head on single spaces and CR LF, so they assume a well-formed request line.
struct RawRequest {
  std::string head;  // request line and headers, up to and including the blank line
  std::string body;
  std::string method() const { return head.substr(0, head.find(' ')); }
  std::string target() const {
    // If the request line has no space, find gives npos and adding 1 wraps to 0, so the target
    // then starts at the beginning of head.
    auto a = head.find(' ') + 1;
    return head.substr(a, head.find(' ', a) - a);
  }
  // Values of every header line with this name (case-insensitive), in order.
  std::vector<std::string> header(const std::string& name) const {
    std::vector<std::string> out;
    // Starts after the request line, and the loop ends at the first empty line, which is the blank
    // line closing the head.
    size_t pos = head.find("\r\n") + 2;
    while (pos < head.size()) {
      size_t e = head.find("\r\n", pos);
      if (e == std::string::npos || e == pos) break;
      std::string line = head.substr(pos, e - pos);
      size_t c = line.find(':');
      // Only the text before the first colon is compared, so "Content-Length :" with a space
      // before the colon does not match "Content-Length".
      if (c != std::string::npos && strcasecmp(line.substr(0, c).c_str(), name.c_str()) == 0) {
        size_t v = c + 1;
        while (v < line.size() && line[v] == ' ') ++v;
        out.push_back(line.substr(v));
      }
      pos = e + 2;
    }
    return out;
  }
};

// One thread accepts connections and starts a worker thread for each. Workers record requests in
// requests_ under lock_, while workers_ is also changed under that lock.
class RawServer {
 public:
  using Handler = std::function<std::string(const RawRequest&)>;

  // `bytes_per_second` > 0 trickles every answer at that pace (a hostile server).
  explicit RawServer(Handler h, int bytes_per_second = 0)
      : handler_(std::move(h)), pace_(bytes_per_second) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port. getsockname reads it back, so port() and url() are
    // valid as soon as the constructor returns.
    a.sin_port = 0;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    ::listen(fd_, 64);
    thread_ = std::thread([this] { loop(); });
  }
  // Shutting down and closing the listener makes the blocked accept fail, which ends loop().
  // Joining thread_ before the workers means no worker is added while workers_ is walked.
  ~RawServer() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
    for (auto& t : workers_) t.join();
  }
  int port() const { return port_; }
  std::string url(const std::string& path = "/") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  std::vector<RawRequest> requests() {
    std::lock_guard<std::mutex> g(lock_);
    return requests_;
  }

 private:
  void loop() {
    while (!stop_) {
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      std::lock_guard<std::mutex> g(lock_);
      workers_.emplace_back([this, c] { serve(c); });
    }
  }
  void serve(int c) {
    std::string buf;
    char tmp[4096];
    for (;;) {  // one request per connection is all the engine ever sends
      // Reads until the whole head has arrived; a connection closed earlier is dropped without
      // recording anything.
      size_t end = buf.find("\r\n\r\n");
      if (end != std::string::npos) {
        RawRequest r;
        r.head = buf.substr(0, end + 4);
        size_t want = 0;
        // If Content-Length appears more than once, the last value wins; std::stoul throws on a
        // value that is not a number.
        for (auto& v : r.header("Content-Length")) want = std::stoul(v);
        // A peer that closes early leaves a short body, which substr then truncates without error.
        while (buf.size() < end + 4 + want) {
          ssize_t n = ::recv(c, tmp, sizeof tmp, 0);
          if (n <= 0) break;
          buf.append(tmp, size_t(n));
        }
        r.body = buf.substr(end + 4, want);
        {
          std::lock_guard<std::mutex> g(lock_);
          // The request is recorded before the handler runs, so it shows in requests() even while
          // a slow answer is still being sent.
          requests_.push_back(r);
        }
        std::string answer = handler_(r);
        size_t off = 0;
        // Checking stop_ lets the destructor cut off a trickled answer instead of waiting for it
        // to finish.
        while (off < answer.size() && !stop_) {
          // With pacing, each send carries one byte and is followed by a sleep of 1000 / pace_ ms.
          // For example, 10 bytes per second means 100 ms per byte.
          const size_t chunk = pace_ > 0 ? 1 : answer.size() - off;
          // MSG_NOSIGNAL makes a client that hung up produce a send error instead of a SIGPIPE
          // that would kill the test process.
          ssize_t n = ::send(c, answer.data() + off, chunk, MSG_NOSIGNAL);
          if (n <= 0) break;
          off += size_t(n);
          if (pace_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1000 / pace_));
        }
        break;
      }
      ssize_t n = ::recv(c, tmp, sizeof tmp, 0);
      if (n <= 0) break;
      buf.append(tmp, size_t(n));
    }
    ::shutdown(c, SHUT_WR);
    ::close(c);
  }

  Handler handler_;
  int pace_ = 0;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex lock_;
  std::vector<std::thread> workers_;
  std::vector<RawRequest> requests_;
};

// A complete answer with Content-Length and Connection: close.
inline std::string answer(const std::string& status, const std::string& extra_headers,
                          const std::string& body) {
  // extra_headers must end each of its lines with CR LF, since the generated headers follow it
  // directly.
  return "HTTP/1.1 " + status + "\r\n" + extra_headers + "Content-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace tavlo::test
