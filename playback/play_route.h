// Where a play goes. A caller asks for a route (a link the user chose, or an address the
// now-playing browser opens itself); the hosts file's play-API setting and the kind of link
// then decide the way. No Qt here.
#pragma once

#include <string>
#include <string_view>

namespace tavlo {

enum class PlayRoute {
  play_api,  // a link the user chose: the play-API page when one is configured, else the built-in player
  direct,    // an address the now-playing browser opens itself (the cloud's web player)
};

enum class PlayWay {
  play_api_page,  // the play-API page in the now-playing browser, the link percent-encoded
  web_page,       // the now-playing browser opens the address itself
  engine,         // the play engine fetches the torrent; the built-in player plays its address
  torrent_url,    // a .torrent on the web: fetched first, then as `engine`
  player,         // the built-in player opens the address itself (http, https)
  refused,        // the built-in player cannot open this kind of link: a notice, nothing else
};

// The way `link` goes when asked for by `route`, with `playapi` the hosts file's setting.
PlayWay play_way(std::string_view link, PlayRoute route, const std::string& playapi);

// `link` without the blanks and line ends a paste brings around it.
std::string_view trimmed_link(std::string_view link);

// The path of a local .torrent link: a path as it stands, a file:// address decoded; "" for
// any other link.
std::string torrent_file_path(std::string_view link);

// The notice for a refused link.
inline constexpr const char* PLAYER_CANNOT_OPEN_TEXT =
    "内置播放器无法打开这类链接，请使用磁力链、种子文件或 http 视频地址。";

}  // namespace tavlo
