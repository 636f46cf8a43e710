// The loopback HTTP server of the play engine (cpp-httplib): 127.0.0.1 only, a free port,
// one unguessable path per stream ending with its file's name. GET and HEAD with a single
// byte range; the body is always the file's bytes, read through a reader of the engine
// that waits for the pieces it needs and is released when the client goes away.
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "stream/internal.h"
#include "stream/range.h"

namespace tavlo::stream::detail {
namespace {

struct Server {
  std::mutex mu;
  std::unique_ptr<httplib::Server> srv;
  std::thread thread;
  // Sockets of the bodies being sent: a client that stopped reading (a paused player) would
  // hold its worker until the write time-out; stopping the server shuts them at once.
  std::mutex sockets_mu;
  std::set<int> sending;
};

Server& server() {
  static Server* s = new Server;  // never destroyed: requests may end during exit
  return *s;
}

// The socket of the connection a request came in on: the one whose local and peer ports
// are the request's (cpp-httplib does not hand the handler its socket). -1 when not found.
int connection_socket(const httplib::Request& req) {
  DIR* d = ::opendir("/proc/self/fd");
  if (!d) return -1;
  int found = -1;
  while (dirent* ent = ::readdir(d)) {
    char* end = nullptr;
    const long fd = std::strtol(ent->d_name, &end, 10);
    if (!end || *end != '\0' || fd < 0) continue;
    sockaddr_storage local{}, peer{};
    socklen_t ll = sizeof local, pl = sizeof peer;
    if (::getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&local), &ll) != 0) continue;
    if (local.ss_family != AF_INET) continue;
    if (::getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &pl) != 0) continue;
    const auto* l4 = reinterpret_cast<sockaddr_in*>(&local);
    const auto* p4 = reinterpret_cast<sockaddr_in*>(&peer);
    if (ntohs(l4->sin_port) == req.local_port && ntohs(p4->sin_port) == req.remote_port) {
      found = static_cast<int>(fd);
      break;
    }
  }
  ::closedir(d);
  return found;
}

// The client closed its end (or the connection broke).
bool client_gone(int fd) {
  if (fd < 0) return false;
  pollfd p{fd, POLLRDHUP, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL));
}

void plain(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_header("Accept-Ranges", "bytes");
  res.set_content(text + "\n", "text/plain; charset=utf-8");
}

// What one request gets. The body of a GET is read through a reader that lives as long as
// the answer; its first bytes are read before the status is sent, so a read that fails at
// once is answered with an error status instead of a broken body.
void answer(const httplib::Request& req, httplib::Response& res) {
  // cpp-httplib's own range handling would cut the body again; the ranges are ours.
  const_cast<httplib::Request&>(req).ranges.clear();
  Served served;
  if (!find_served(req.path, &served)) {
    plain(res, 404, "not found");
    return;
  }
  const ByteRange range = parse_byte_range(req.get_header_value("Range"), served.size);
  res.set_header("Accept-Ranges", "bytes");
  if (range.kind == ByteRange::unsatisfiable) {
    res.status = 416;
    res.set_header("Content-Range", "bytes */" + std::to_string(served.size));
    res.set_content("", "text/plain");
    return;
  }
  const std::int64_t first = range.kind == ByteRange::part ? range.first : 0;
  const std::int64_t last = range.kind == ByteRange::part ? range.last : served.size - 1;
  const std::int64_t length = last - first + 1;
  const std::string type = content_type_for(served.file_name);
  res.status = range.kind == ByteRange::part ? 206 : 200;
  if (range.kind == ByteRange::part)
    res.set_header("Content-Range",
                   "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(served.size));
  if (req.method == "HEAD") {
    res.set_content_provider(static_cast<std::size_t>(length), type,
                             [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
    return;
  }

  struct Body {
    StreamId id;
    std::uint64_t reader;
    std::int64_t first;
    int socket;
    std::string pending;  // read, not yet handed over
    std::int64_t pending_at = 0;
  };
  auto body = std::make_shared<Body>(Body{served.id, reader_open(served.id), first, connection_socket(req), {}, 0});
  if (body->reader == 0) {
    plain(res, 404, "not found");
    return;
  }
  const int sock = body->socket;
  auto gone = [sock] { return client_gone(sock); };
  const std::size_t head = static_cast<std::size_t>(std::min<std::int64_t>(length, HTTP_CHUNK_BYTES));
  const ReadResult r = reader_read(body->id, body->reader, first, head, &body->pending, gone);
  if (!r.ok) {
    reader_close(body->id, body->reader);
    res.headers.erase("Content-Range");
    plain(res, r.failure == Failure::closed ? 404 : 503, std::string(failure_name(r.failure)) + ": " + r.error);
    return;
  }
  if (sock >= 0) {
    std::lock_guard<std::mutex> lock(server().sockets_mu);
    server().sending.insert(sock);
  }
  res.set_content_provider(
      static_cast<std::size_t>(length), type,
      [body, gone](std::size_t offset, std::size_t remaining, httplib::DataSink& sink) {
        const std::int64_t at = static_cast<std::int64_t>(offset);
        if (!body->pending.empty() && at == body->pending_at) {
          std::string chunk;
          chunk.swap(body->pending);
          return sink.write(chunk.data(), chunk.size());
        }
        std::string chunk;
        const std::size_t want = std::min<std::size_t>(remaining, static_cast<std::size_t>(HTTP_CHUNK_BYTES));
        const ReadResult rr = reader_read(body->id, body->reader, body->first + at, want, &chunk, gone);
        // A failed read ends the connection before the announced length: the client sees a
        // short body as the error it is, never a body of zeros.
        if (!rr.ok || chunk.empty()) return false;
        return sink.write(chunk.data(), chunk.size());
      },
      [body](bool) {
        reader_close(body->id, body->reader);
        std::lock_guard<std::mutex> lock(server().sockets_mu);
        server().sending.erase(body->socket);
      });
}

}  // namespace

bool server_start(int threads, int* port, std::string* why) {
  Server& s = server();
  std::lock_guard<std::mutex> lock(s.mu);
  auto srv = std::make_unique<httplib::Server>();
  srv->new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
  srv->set_keep_alive_timeout(5);
  srv->set_read_timeout(10);
  srv->set_write_timeout(HTTP_WRITE_TIMEOUT_S);
  srv->set_payload_max_length(64 * 1024);
  srv->Get(".*", answer);
  // What cpp-httplib refuses before routing (a Range it cannot parse) is answered by the
  // same rules: such a Range is ignored, and an unknown path stays 404.
  srv->set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request& req, httplib::Response& res) {
    if (res.has_header("Accept-Ranges")) return httplib::Server::HandlerResponse::Unhandled;  // ours
    if (req.method != "GET" && req.method != "HEAD") return httplib::Server::HandlerResponse::Unhandled;
    res = httplib::Response();
    res.version = "HTTP/1.1";
    answer(req, res);
    return httplib::Server::HandlerResponse::Handled;
  }));
  const int p = srv->bind_to_any_port("127.0.0.1");
  if (p <= 0) {
    *why = "the loopback HTTP server cannot listen on 127.0.0.1";
    return false;
  }
  httplib::Server* raw = srv.get();
  s.thread = std::thread([raw] { raw->listen_after_bind(); });
  // A server stopped before its loop has begun would never end: wait until it runs.
  for (int i = 0; i < 5000 && !raw->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  s.srv = std::move(srv);
  *port = p;
  return true;
}

void server_stop() {
  Server& s = server();
  std::lock_guard<std::mutex> lock(s.mu);
  if (!s.srv) return;
  {
    std::lock_guard<std::mutex> sockets(s.sockets_mu);
    for (int fd : s.sending) ::shutdown(fd, SHUT_RDWR);
  }
  s.srv->stop();
  if (s.thread.joinable()) s.thread.join();
  s.srv.reset();
}

}  // namespace tavlo::stream::detail
