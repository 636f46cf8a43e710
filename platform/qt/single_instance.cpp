#include "platform/qt/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/un.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "platform/paths.h"

namespace tavlo {
namespace {

// A request is one line: "raise" or "play " and the link percent-encoded (UTF-8); the
// running window answers "ok" once it has it.
constexpr int LINE_MAX_BYTES = 64 * 1024;
const QByteArray RAISE = "raise";
const QByteArray PLAY = "play ";
const QByteArray OK = "ok\n";
// A later start that connects and says nothing is let go after this long.
constexpr int IDLE_PEER_MS = 10000;
// The running window may not listen yet when a later start comes: it looks again after this.
constexpr int CONNECT_AGAIN_MS = 20;

// A name of the key fit for a file name, the same in every build.
std::string key_name(const std::string& key) {
  std::uint64_t h = 14695981039346656037ull;  // FNV-1a
  for (unsigned char c : key) h = (h ^ c) * 1099511628211ull;
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
  return out;
}

QByteArray request_line(const InstanceRequest& r) {
  if (!r.link) return RAISE + '\n';
  return PLAY + r.link->toUtf8().toPercentEncoding() + '\n';
}

std::optional<InstanceRequest> read_request(const QByteArray& line) {
  if (line == RAISE) return InstanceRequest{};
  if (!line.startsWith(PLAY)) return std::nullopt;
  return InstanceRequest{QString::fromUtf8(QByteArray::fromPercentEncoding(line.mid(PLAY.size())))};
}

}  // namespace

SingleInstance::SingleInstance(const std::string& key, const std::string& folder) {
  const std::string where = folder.empty() ? runtime_folder() : folder;
  if (where.empty() || key.empty()) {
    why_ = "no folder private to this user for the lock";
    return;
  }
  const std::string base = where + "/tavlo-" + key_name(key);
  // A socket's path has to fit its address; a longer one means no hand-over at all.
  if (base.size() + 8 > sizeof(sockaddr_un::sun_path) - 1) {
    why_ = "the private folder's path is too long for a socket: " + where;
    return;
  }
  socket_ = base + ".socket";
  lock_ = base + ".lock";
}

SingleInstance::~SingleInstance() {
  if (server_) server_->close();
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

bool SingleInstance::claim() {
  if (lock_.empty()) return true;
  // Not handed on to programs we start (the updater).
  const int fd = ::open(lock_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    why_ = "cannot open " + lock_;
    socket_.clear();
    return true;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  lock_fd_ = fd;
  return true;
}

bool SingleInstance::hand_over(const InstanceRequest& request, int ms) {
  if (socket_.empty()) return false;
  QElapsedTimer clock;
  clock.start();
  auto left = [&] { return std::max<qint64>(0, ms - clock.elapsed()); };
  QLocalSocket peer;
  for (;;) {
    peer.connectToServer(QString::fromStdString(socket_));
    if (peer.waitForConnected(static_cast<int>(left()))) break;
    if (left() <= CONNECT_AGAIN_MS) {
      why_ = "the running window does not listen on " + socket_ + ": " + peer.errorString().toStdString();
      return false;
    }
    peer.abort();
    QThread::msleep(CONNECT_AGAIN_MS);
  }
  peer.write(request_line(request));
  QByteArray answer;
  while (!answer.contains('\n')) {
    if (!peer.waitForReadyRead(static_cast<int>(left()))) {
      why_ = "the running window did not answer: " + peer.errorString().toStdString();
      return false;
    }
    answer += peer.readAll();
    if (answer.size() > OK.size()) break;
  }
  if (answer != OK) {
    why_ = "the running window refused the request";
    return false;
  }
  return true;
}

bool SingleInstance::listen(std::function<void(const InstanceRequest&)> on_request) {
  if (lock_fd_ < 0) return false;
  const QString name = QString::fromStdString(socket_);
  // The lock is ours, so a socket file there is a crashed run's.
  QLocalServer::removeServer(name);
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(name)) {
    why_ = "cannot listen on " + socket_ + ": " + server_->errorString().toStdString();
    server_.reset();
    return false;
  }
  QLocalServer* server = server_.get();
  auto handler = std::make_shared<std::function<void(const InstanceRequest&)>>(std::move(on_request));
  QObject::connect(server, &QLocalServer::newConnection, server, [server, handler] {
    while (QLocalSocket* peer = server->nextPendingConnection()) {
      QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
      QTimer::singleShot(IDLE_PEER_MS, peer, [peer] { peer->abort(); });
      auto line = std::make_shared<std::optional<QByteArray>>(QByteArray());
      QObject::connect(peer, &QLocalSocket::readyRead, peer, [peer, line, handler, server] {
        if (!*line) {  // answered already: the rest is not read
          peer->readAll();
          return;
        }
        **line += peer->readAll();
        const qsizetype end = (*line)->indexOf('\n');
        if (end < 0) {
          if ((*line)->size() > LINE_MAX_BYTES) peer->abort();
          return;
        }
        const std::optional<InstanceRequest> request = read_request((*line)->left(end));
        line->reset();
        if (!request) {
          peer->abort();
          return;
        }
        peer->write(OK);
        peer->flush();
        peer->disconnectFromServer();
        // After the answer: what the request does may wait for its own events.
        QTimer::singleShot(0, server, [handler, r = *request] { (*handler)(r); });
      });
    }
  });
  return true;
}

}  // namespace tavlo
