/*
 * Opens a link in the play engine and words what the user reads about it. A web .torrent is
 * fetched into a private temporary file, handed to stream_open and removed once that returns. A
 * local .torrent goes in by its path; any other link goes in as given. waiting_text and
 * failure_text turn the engine's status and failures into the Chinese lines shown on the player.
 */
#include "playback/film_source.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/files.h"
#include "playback/play_route.h"
#include "stream/bounds.h"
#include "web/http_request.h"

namespace tavlo {

namespace {

// Binary megabytes with one decimal: 1572864 bytes gives "1.5 MB".
std::string megabytes(std::int64_t bytes) {
  char out[32];
  std::snprintf(out, sizeof out, "%.1f MB", static_cast<double>(bytes) / (1024 * 1024));
  return out;
}

std::string rate(std::int64_t bytes_per_s) {
  char out[32];
  // From 1 MiB/s up, one decimal in MB/s; below it, whole KB/s rounded down, so 1536 gives "1
  // KB/s".
  if (bytes_per_s >= 1024 * 1024)
    std::snprintf(out, sizeof out, "%.1f MB/s", static_cast<double>(bytes_per_s) / (1024 * 1024));
  else
    std::snprintf(out, sizeof out, "%lld KB/s", static_cast<long long>(bytes_per_s / 1024));
  return out;
}

// An Opened with no stream id, carrying only the failure and its reason.
stream::Opened failed(stream::Failure f, std::string why) {
  stream::Opened o;
  o.failure = f;
  o.error = std::move(why);
  return o;
}

// A .torrent on the web, fetched whole into a private temporary file. "" with *why set when
// it could not be had.
std::string fetch_torrent(const std::string& url, std::string* why) {
  int status = 0;
  RequestOptions options;
  options.status = &status;
  const Bytes body = http_request_bytes(url, options);
  // An empty body counts as failed even under a 2xx status.
  if (body.empty() || status < 200 || status >= 300) {
    *why = "the .torrent could not be fetched: " + last_request_report().why();
    return {};
  }
  if (static_cast<std::int64_t>(body.size()) > stream::MAX_TORRENT_FILE_BYTES) {
    *why = "the .torrent is larger than any torrent's metadata";
    return {};
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/tavlo-fetched-XXXXXX.torrent";
  // A suffix length of 8 keeps ".torrent" and fills in only the XXXXXX.
  const int fd = ::mkstemps(path.data(), 8);
  if (fd < 0) {
    *why = "no temporary file for the .torrent";
    return {};
  }
  ::close(fd);
  if (!write_file_atomic(path, body)) {
    ::unlink(path.c_str());
    *why = "the .torrent could not be written";
    return {};
  }
  return path;
}

}  // namespace

stream::Opened open_film(const std::string& link, const stream::OpenOptions& options) {
  const std::string_view trimmed = trimmed_link(link);
  if (play_way(trimmed, PlayRoute::play_api, "") == PlayWay::torrent_url) {
    std::string why;
    const std::string path = fetch_torrent(std::string(trimmed), &why);
    if (path.empty()) return failed(stream::Failure::bad_link, why);
    // A stop asked for during the fetch ends here as "stopped", and the fetched file is removed.
    if (options.stop && options.stop()) {
      ::unlink(path.c_str());
      return failed(stream::Failure::stopped, "stopped");
    }
    // The fetched file is removed once stream_open returns, whether it opened or not.
    stream::Opened o = stream::stream_open(path, options);
    ::unlink(path.c_str());
    return o;
  }
  const std::string local = torrent_file_path(trimmed);
  // When torrent_file_path gives nothing, the trimmed link itself goes to the engine.
  return stream::stream_open(local.empty() ? std::string(trimmed) : local, options);
}

std::string waiting_text(const stream::Status& s, int waited_s) {
  const std::string peers = "已连接 " + std::to_string(s.peers) + " 个节点";
  if (!s.has_metadata)
    return "正在获取影片信息（" + std::to_string(waited_s) + " / " +
           std::to_string(stream::METADATA_TIMEOUT_MS / 1000) + " 秒），" + peers + "……";
  return "正在缓冲：" + peers + "，下载速度 " + rate(s.download_rate) + "，已缓冲开头 " +
         megabytes(s.buffered_from_start) + "……";
}

std::string failure_text(stream::Failure f) {
  using stream::Failure;
  switch (f) {
    // Endings that were asked for give "", so the caller adds no line of its own.
    case Failure::none:
    case Failure::stopped:
    case Failure::superseded:
    case Failure::closed: return {};
    case Failure::bad_link: return "无法读取这个磁力链或种子文件，无法播放。";
    case Failure::engine: return "播放引擎无法启动，无法播放。";
    case Failure::too_many_streams: return "同时打开的影片太多，请关闭一部后再播放。";
    case Failure::metadata_timeout:
      return "等待 " + std::to_string(stream::METADATA_TIMEOUT_MS / 1000) + " 秒仍未取得影片信息，已停止。";
    case Failure::cache_full: return "磁盘空间不足，无法缓存这部影片。";
    case Failure::no_peers: return "没有找到可以下载这部影片的节点，已停止。";
    case Failure::peer_gone: return "下载这部影片的节点都已离开，播放已停止。";
    case Failure::stalled: return "影片数据长时间没有到达，播放已停止。";
    case Failure::storage: return "缓存文件无法读写，播放已停止。";
  }
  // Reached only for a value outside the listed cases.
  return "无法播放这部影片。";
}

}  // namespace tavlo
