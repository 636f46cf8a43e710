/*
 * Decides the way a link is played and picks out local .torrent links. Every link is first cut to
 * its non-blank part, and prefix and suffix tests ignore ASCII letter case. play_way checks in
 * order: the direct route, then builtin_player(playapi) being false, then magnet links, local
 * torrents and http(s) addresses, and refuses the rest.
 */
#include "playback/play_route.h"

#include <cctype>

#include "platform/hosts.h"
#include "web/percent.h"

namespace tavlo {

namespace {

bool same_letters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}
bool starts_with(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && same_letters(s.substr(0, prefix.size()), prefix);
}
bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && same_letters(s.substr(s.size() - suffix.size()), suffix);
}

// "name:" at the start, as URLs begin (RFC 3986 scheme letters).
bool has_scheme(std::string_view link) {
  // For "a/b.torrent", 'a' is a letter but '/' is not a scheme character, so there is no scheme.
  if (link.empty() || !std::isalpha(static_cast<unsigned char>(link[0]))) return false;
  for (char c : link) {
    if (c == ':') return true;
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

// The address without its query and fragment.
std::string_view before_query(std::string_view url) { return url.substr(0, url.find_first_of("?#")); }

constexpr std::string_view TORRENT_SUFFIX = ".torrent";

}  // namespace

std::string_view trimmed_link(std::string_view link) {
  constexpr std::string_view blanks = " \t\r\n\v\f";
  const std::size_t first = link.find_first_not_of(blanks);
  // An empty or all-blank link gives an empty view.
  if (first == std::string_view::npos) return {};
  // For "  ab \n", first is 2 and the last non-blank is 3, giving a length of 2: "ab".
  return link.substr(first, link.find_last_not_of(blanks) - first + 1);
}

std::string torrent_file_path(std::string_view link) {
  link = trimmed_link(link);
  if (starts_with(link, "file://")) {
    std::string_view rest = link.substr(7);
    if (starts_with(rest, "localhost/")) rest.remove_prefix(9);
    if (rest.empty() || rest[0] != '/') return {};
    // The query and fragment are cut before decoding, so an encoded "%3F" stays in the path.
    const std::string path = percent_decode(before_query(rest), false);
    return ends_with(path, TORRENT_SUFFIX) ? path : std::string();
  }
  if (has_scheme(link)) return {};
  // A link without a scheme is returned as it stands, not decoded.
  return ends_with(link, TORRENT_SUFFIX) ? std::string(link) : std::string();
}

PlayWay play_way(std::string_view link, PlayRoute route, const std::string& playapi) {
  if (route == PlayRoute::direct) return PlayWay::web_page;
  if (!builtin_player(playapi)) return PlayWay::play_api_page;
  link = trimmed_link(link);
  if (starts_with(link, "magnet:?")) return PlayWay::engine;
  if (!torrent_file_path(link).empty()) return PlayWay::engine;
  if (starts_with(link, "http://") || starts_with(link, "https://"))
    return ends_with(before_query(link), TORRENT_SUFFIX) ? PlayWay::torrent_url : PlayWay::player;
  return PlayWay::refused;
}

}  // namespace tavlo
