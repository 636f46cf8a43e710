// The links the play engine opens: a magnet (btih as 40 hex or 32 base32 digits, with its
// tr= trackers and x.pe= peers) or the path of a .torrent file. No Qt here.
#pragma once

#include <string>
#include <vector>

namespace tavlo::stream {

struct Link {
  bool magnet = false;
  std::string info_hash;               // 40 lower-case hex digits (magnets)
  std::string name;                    // dn= (magnets), "" when absent
  std::vector<std::string> trackers;   // tr=, percent-decoded
  std::vector<std::string> peers;      // x.pe=, HOST:PORT
  std::string torrent_path;            // the .torrent file (not magnets)
};

// False with the reason in *why when `text` is neither a magnet we can read nor the path of
// an existing regular file.
bool parse_link(const std::string& text, Link* out, std::string* why);

// "HOST:PORT" or "[V6]:PORT": the host and the port (1..65535); false when malformed.
bool split_host_port(const std::string& text, std::string* host, int* port);
// A literal address in 127.0.0.0/8 or ::1, or "localhost".
bool is_loopback_host(const std::string& host);
// The host of an announce address ("udp://127.0.0.1:6969/announce" -> "127.0.0.1").
std::string url_host(const std::string& url);

}  // namespace tavlo::stream
