/*
 * Turns the text a user gives into a Link. A magnet query is split on '&' into key=value fields
 * with percent-decoded values, and its btih info-hash is normalised to 40 lower-case hex digits,
 * converting from 32 base32 digits when needed. Any other text must name an existing regular file.
 * The host helpers check HOST:PORT text, loopback addresses and the host of an announce URL, and
 * each x.pe peer of a magnet is validated with split_host_port.
 */
#include "stream/link.h"

#include <arpa/inet.h>
#include <sys/stat.h>

#include <cctype>

#include "stream/bounds.h"
#include "web/percent.h"

namespace tavlo::stream {
namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// 32 base32 digits (RFC 4648 alphabet, either case) -> 40 hex digits; "" when malformed.
std::string base32_to_hex(const std::string& b32) {
  // 32 digits of 5 bits each make 160 bits, which is 20 bytes or 40 hex digits; any other length
  // is rejected.
  if (b32.size() != 32) return "";
  std::string bytes;
  unsigned buffer = 0;
  int bits = 0;
  for (char c : b32) {
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a';
    else if (c >= '2' && c <= '7') v = c - '2' + 26;
    else return "";
    // Each digit adds 5 bits, and once 8 or more are buffered the top 8 pending bits form a byte.
    // Fewer than 8 bits remain between digits, so the bits that shift out of buffer have already
    // been used.
    buffer = (buffer << 5) | static_cast<unsigned>(v);
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out.push_back(hex[b >> 4]);
    out.push_back(hex[b & 15]);
  }
  return out;
}

bool is_hex40(const std::string& s) {
  if (s.size() != 40) return false;
  for (char c : s)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

}  // namespace

bool split_host_port(const std::string& text, std::string* host, int* port) {
  std::string h, p;
  if (!text.empty() && text[0] == '[') {
    const auto close = text.find(']');
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') return false;
    h = text.substr(1, close - 1);
    p = text.substr(close + 2);
  } else {
    const auto colon = text.rfind(':');
    // A single colon is required, so an unbracketed IPv6 address is refused instead of being split
    // at its last colon.
    if (colon == std::string::npos || text.find(':') != colon) return false;
    h = text.substr(0, colon);
    p = text.substr(colon + 1);
  }
  // Allowing at most 5 digits keeps n within int before the 1..65535 check.
  if (h.empty() || p.empty() || p.size() > 5) return false;
  int n = 0;
  for (char c : p) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  if (n < 1 || n > 65535) return false;
  *host = h;
  *port = n;
  return true;
}

bool is_loopback_host(const std::string& host) {
  if (lower(host) == "localhost") return true;
  in_addr a4{};
  // inet_pton gives network byte order. After ntohl the top byte is the first octet, so any
  // 127.x.y.z matches.
  if (::inet_pton(AF_INET, host.c_str(), &a4) == 1) return (ntohl(a4.s_addr) >> 24) == 127;
  in6_addr a6{};
  if (::inet_pton(AF_INET6, host.c_str(), &a6) == 1) return IN6_IS_ADDR_LOOPBACK(&a6);
  return false;
}

std::string url_host(const std::string& url) {
  const auto scheme = url.find("://");
  if (scheme == std::string::npos) return "";
  std::string rest = url.substr(scheme + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  // rfind drops a user:password@ prefix, even one that itself contains '@'.
  const auto at = rest.rfind('@');
  if (at != std::string::npos) rest = rest.substr(at + 1);
  if (!rest.empty() && rest[0] == '[') {
    const auto close = rest.find(']');
    return close == std::string::npos ? "" : rest.substr(1, close - 1);
  }
  return rest.substr(0, rest.find(':'));
}

bool parse_link(const std::string& text, Link* out, std::string* why) {
  *out = Link{};
  if (text.size() > MAX_LINK_BYTES) {
    *why = "the link is longer than any magnet link";
    return false;
  }
  // The scheme is compared without regard to case; any other text is treated as the path of a
  // .torrent file.
  if (lower(text.substr(0, 8)) != "magnet:?") {
    struct stat st {};
    if (text.empty() || ::stat(text.c_str(), &st) != 0) {
      *why = "not a magnet link and no such file: " + text;
      return false;
    }
    if (!S_ISREG(st.st_mode)) {
      *why = "not a magnet link and not a regular file: " + text;
      return false;
    }
    out->torrent_path = text;
    return true;
  }
  out->magnet = true;
  std::size_t pos = 8;
  // Using <= lets a trailing '&', or a bare "magnet:?", produce one last empty field, which is
  // then skipped because it has no '='.
  while (pos <= text.size()) {
    std::size_t amp = text.find('&', pos);
    if (amp == std::string::npos) amp = text.size();
    const std::string field = text.substr(pos, amp - pos);
    pos = amp + 1;
    const auto eq = field.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = lower(field.substr(0, eq));
    const std::string value = percent_decode(field.substr(eq + 1), false);
    if (key == "xt" || key.rfind("xt.", 0) == 0) {
      // Only the first btih exact topic counts; later ones and other urn types are ignored.
      if (!out->info_hash.empty() || lower(value.substr(0, 9)) != "urn:btih:") continue;
      const std::string h = value.substr(9);
      if (is_hex40(h)) out->info_hash = lower(h);
      else if (h.size() == 32) out->info_hash = base32_to_hex(h);
      // A btih of the wrong length, or 32 digits with a character outside the base32 alphabet,
      // leaves info_hash empty and fails the whole link.
      if (out->info_hash.empty()) {
        *why = "the magnet's btih is neither 40 hex nor 32 base32 digits: " + h;
        return false;
      }
    } else if (key == "dn") {
      out->name = value;
    } else if (key == "tr" || key.rfind("tr.", 0) == 0) {
      // Trackers past the cap are dropped silently, whereas a malformed x.pe below fails the link.
      if (!value.empty() && static_cast<int>(out->trackers.size()) < MAX_LINK_TRACKERS)
        out->trackers.push_back(value);
    } else if (key == "x.pe") {
      std::string host;
      int port = 0;
      if (!split_host_port(value, &host, &port)) {
        *why = "the magnet's x.pe is not HOST:PORT: " + value;
        return false;
      }
      if (static_cast<int>(out->peers.size()) < MAX_LINK_PEERS) out->peers.push_back(value);
    }
  }
  if (out->info_hash.empty()) {
    *why = "the magnet link has no urn:btih info-hash";
    return false;
  }
  return true;
}

}  // namespace tavlo::stream
