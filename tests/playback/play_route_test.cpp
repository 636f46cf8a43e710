// The route table: which link goes where, with and without a play-API page.
#include <gtest/gtest.h>

#include "playback/play_route.h"

namespace tavlo {
namespace {

// Turns a PlayWay into text, so a failing EXPECT_STREQ prints a readable route rather than an enum
// number. The return after the switch covers a value outside the listed enumerators.
const char* way_name(PlayWay w) {
  switch (w) {
    case PlayWay::play_api_page: return "play-API page";
    case PlayWay::web_page: return "web page";
    case PlayWay::engine: return "engine";
    case PlayWay::torrent_url: return "torrent from the web";
    case PlayWay::player: return "player";
    case PlayWay::refused: return "refused";
  }
  return "?";
}

// The cases show that with playapi empty or "builtin" in any letter case, play_api links go by
// kind. A magnet with a hash goes to the engine, even with blanks around it. So does a local or
// file: .torrent path, with the suffix in any case. An http(s) address goes to the player, unless
// its path ends in .torrent; a .torrent only in the query still plays. Other schemes, a bare
// "magnet:" and words are refused. Any other playapi value sends every play_api link to that page,
// while a direct link always opens as a web page.
TEST(PlayRoute, EachKindOfLinkGoesItsWay) {
  const std::string page = "127.0.0.1:18083";
  const struct {
    const char* link;
    PlayRoute route;
    const char* playapi;
    PlayWay way;
  } cases[] = {
      // No play-API page (unset or "builtin"): the built-in player by the kind of link.
      {"magnet:?xt=urn:btih:0123456789ABCDEF0123456789ABCDEF01234567", PlayRoute::play_api, "", PlayWay::engine},
      {"MAGNET:?xt=urn:btih:ABC", PlayRoute::play_api, "builtin", PlayWay::engine},
      {"  magnet:?xt=urn:btih:ABC\r\n", PlayRoute::play_api, "", PlayWay::engine},
      {"/home/u/电影.torrent", PlayRoute::play_api, "", PlayWay::engine},
      {"film.TORRENT", PlayRoute::play_api, "", PlayWay::engine},
      {"file:///tmp/a%20b.torrent", PlayRoute::play_api, "", PlayWay::engine},
      {"http://127.0.0.1:8/film.mp4", PlayRoute::play_api, "", PlayWay::player},
      {"HTTPS://example.invalid/a.mkv?x=1", PlayRoute::play_api, "Builtin", PlayWay::player},
      {"http://127.0.0.1:8/get.torrent?id=3", PlayRoute::play_api, "", PlayWay::torrent_url},
      {"http://127.0.0.1:8/get?name=a.torrent", PlayRoute::play_api, "", PlayWay::player},
      {"ed2k://|file|a.mkv|1|ABC|/", PlayRoute::play_api, "", PlayWay::refused},
      {"thunder://QUFodHRwOi8vYS9iLm1wNFpa", PlayRoute::play_api, "", PlayWay::refused},
      {"mms://127.0.0.1/live", PlayRoute::play_api, "", PlayWay::refused},
      {"rtsp://127.0.0.1/live", PlayRoute::play_api, "", PlayWay::refused},
      {"flashget://abc", PlayRoute::play_api, "", PlayWay::refused},
      {"qqdl://abc", PlayRoute::play_api, "", PlayWay::refused},
      {"ftp://127.0.0.1/a.torrent", PlayRoute::play_api, "", PlayWay::refused},
      {"magnet:", PlayRoute::play_api, "", PlayWay::refused},
      {"just some words", PlayRoute::play_api, "", PlayWay::refused},
      {"", PlayRoute::play_api, "", PlayWay::refused},
      // A configured page takes every link the user chose, whatever its kind.
      {"magnet:?xt=urn:btih:ABC", PlayRoute::play_api, page.c_str(), PlayWay::play_api_page},
      {"ed2k://|file|a.mkv|1|ABC|/", PlayRoute::play_api, page.c_str(), PlayWay::play_api_page},
      {"http://127.0.0.1:8/film.mp4", PlayRoute::play_api, page.c_str(), PlayWay::play_api_page},
      // The cloud's web player opens in the browser either way.
      {"http://127.0.0.1:8/play.html?path=%2Fa", PlayRoute::direct, "", PlayWay::web_page},
      {"http://127.0.0.1:8/play.html?path=%2Fa", PlayRoute::direct, page.c_str(), PlayWay::web_page},
  };
  // Ways are compared by name, so both sides print as text and the link and playapi value show
  // under a failure.
  for (const auto& c : cases)
    EXPECT_STREQ(way_name(play_way(c.link, c.route, c.playapi)), way_name(c.way))
        << "\"" << c.link << "\" with playapi \"" << c.playapi << "\"";
}

// torrent_file_path trims the blanks around a link and decodes percent escapes in a file: address.
// It accepts "localhost" as the host. It gives an empty string for another host, a web address, or
// a path that does not end in .torrent.
TEST(PlayRoute, LocalTorrentPaths) {
  EXPECT_EQ(torrent_file_path(" /tmp/a.torrent\n"), "/tmp/a.torrent");
  EXPECT_EQ(torrent_file_path("file:///tmp/%E7%94%B5%E5%BD%B1.torrent"), "/tmp/电影.torrent");
  EXPECT_EQ(torrent_file_path("file://localhost/tmp/a.torrent"), "/tmp/a.torrent");
  EXPECT_EQ(torrent_file_path("file://host/tmp/a.torrent"), "");
  EXPECT_EQ(torrent_file_path("http://h/a.torrent"), "");
  EXPECT_EQ(torrent_file_path("/tmp/a.mkv"), "");
}

}  // namespace
}  // namespace tavlo
