// Every outside host is configuration, read once at start from an INI file: the path in
// TAVLO_HOSTS if set, else hosts.ini in the data folder, else the built-in defaults (the
// loopback addresses of tavlo-sandbox). Section [Hosts]. No Qt here.
#pragma once

#include <string>
#include <vector>

namespace tavlo {

// Section [Stream]: the play engine's swarm. DHT, LSD, UPnP and NAT-PMP are on only when
// set to 1. `listen` is where the session listens; a loopback address there keeps the whole
// swarm on loopback (the engine then reaches nothing outside 127.0.0.0/8).
struct StreamHosts {
  bool dht = false;
  bool lsd = false;
  bool upnp = false;
  bool natpmp = false;
  std::string listen = "127.0.0.1:0";
  std::vector<std::string> trackers;  // announce addresses added to every torrent
  std::vector<std::string> peers;     // HOST:PORT peers tried for every torrent
};

struct Hosts {
  std::string passport = "127.0.0.1:18443";         // HTTPS
  std::string pan_web = "127.0.0.1:18080";          // HTTP
  std::string netdisk = "127.0.0.1:18081";
  std::string netdisk_captcha = "127.0.0.1:18082";
  // The play-API page; "" or "builtin": no such page, plays go to the built-in player.
  std::string playapi;
  std::string site[5] = {"127.0.0.1:18091", "127.0.0.1:18092", "127.0.0.1:18093",
                         "127.0.0.1:18094", "127.0.0.1:18095"};
  std::string maker = "127.0.0.1:18084";
  std::string live_tv = "127.0.0.1:18085";
  std::string update_page = "http://127.0.0.1:18086/update.html";  // a whole address
  std::string register_return = "http://127.0.0.1:18080/";
  std::string ca_file;  // "" = default_ca_file() when that file exists
  StreamHosts stream;   // section [Stream]
};

// The value of `playapi` that names no play-API page (an empty one does the same).
inline constexpr const char* BUILTIN_PLAYER = "builtin";
// True when `playapi` names no play-API page: plays go to the built-in player.
bool builtin_player(const std::string& playapi);

// Where tavlo-sandbox keeps its state by default, and its CA certificate there.
std::string default_sandbox_state_dir();  // $HOME/.local/share/tavlo-sandbox
std::string default_ca_file();            // <state dir>/ca.pem

// Defaults overlaid with the keys present in `path` (missing file: defaults).
Hosts read_hosts_file(const std::string& path);
// Writes every key of both sections to `path` (used by tavlo-sandbox --hosts-out).
bool write_hosts_file(const std::string& path, const Hosts& h);

// Loads once: TAVLO_HOSTS, else hosts.ini in the data folder, else defaults. Also hands the
// CA file to the request engine. Later calls return the loaded value.
const Hosts& load_hosts();
const Hosts& hosts();  // the loaded value (defaults when load_hosts was never called)

}  // namespace tavlo
