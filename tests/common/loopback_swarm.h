// A private swarm on loopback for the play engine's tests and benchmark: a file of
// pseudo-random bytes, its torrent (v1, a chosen piece size) and a libtorrent session that
// seeds it on 127.0.0.1, optionally held to an upload rate. Nothing here looks beyond
// 127.0.0.0/8: discovery is off and the session only listens on loopback.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/ip_filter.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_info.hpp>

#include "poll_until.h"

namespace tavlo::test {

// Settings of a session that stays on loopback.
inline lt::settings_pack loopback_session_settings() {
  lt::settings_pack sp;
  sp.set_str(lt::settings_pack::listen_interfaces, "127.0.0.1:0");
  sp.set_bool(lt::settings_pack::enable_dht, false);
  sp.set_bool(lt::settings_pack::enable_lsd, false);
  sp.set_bool(lt::settings_pack::enable_upnp, false);
  sp.set_bool(lt::settings_pack::enable_natpmp, false);
  sp.set_str(lt::settings_pack::dht_bootstrap_nodes, "");
  sp.set_bool(lt::settings_pack::allow_multiple_connections_per_ip, true);
  sp.set_int(lt::settings_pack::alert_mask, 0);
  return sp;
}

inline void block_all_but_loopback(lt::session& ses) {
  lt::ip_filter f;
  f.add_rule(lt::make_address("0.0.0.0"), lt::make_address("255.255.255.255"), lt::ip_filter::blocked);
  f.add_rule(lt::make_address("127.0.0.0"), lt::make_address("127.255.255.255"), 0);
  ses.set_ip_filter(f);
}

// Bytes that differ at every offset, the same for the same seed.
inline std::string pseudo_random_bytes(std::size_t size, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; i += 8) {
    const std::uint64_t v = rng();
    for (std::size_t k = 0; k < 8 && i + k < size; ++k) out[i + k] = static_cast<char>(v >> (8 * k));
  }
  return out;
}

class LoopbackSeeder {
 public:
  // Writes `dir`/`name` with `size` pseudo-random bytes, makes its torrent (written beside it
  // as `name`.torrent) and seeds it. `upload_limit` in bytes per second, 0 = unlimited.
  LoopbackSeeder(const std::string& dir, const std::string& name, std::size_t size, int piece_size,
                 int upload_limit = 0, unsigned seed = 1)
      : dir_(dir), name_(name) {
    std::filesystem::create_directories(dir);
    data_ = pseudo_random_bytes(size, seed);
    std::ofstream(dir + "/" + name, std::ios::binary) << data_;
    lt::file_storage fs;
    lt::add_files(fs, dir + "/" + name);
    lt::create_torrent ct(fs, piece_size, lt::create_torrent::v1_only);
    lt::set_piece_hashes(ct, dir);
    std::vector<char> buf;
    lt::bencode(std::back_inserter(buf), ct.generate());
    torrent_path_ = dir + "/" + name + ".torrent";
    std::ofstream(torrent_path_, std::ios::binary).write(buf.data(), static_cast<std::streamsize>(buf.size()));
    auto ti = std::make_shared<lt::torrent_info>(lt::span<char const>(buf.data(), static_cast<std::ptrdiff_t>(buf.size())),
                                                 lt::from_span);
    static const char* hex = "0123456789abcdef";
    for (unsigned char c : ti->info_hashes().v1.to_string()) {
      info_hash_.push_back(hex[c >> 4]);
      info_hash_.push_back(hex[c & 15]);
    }
    lt::settings_pack sp = loopback_session_settings();
    // A rate-held seeder asks the rate limiter for its whole send buffer at once and sends
    // nothing until it gets it: with the default buffer it sends in bursts with pauses of
    // a second or more. A small buffer keeps the flow even.
    if (upload_limit > 0) {
      sp.set_int(lt::settings_pack::send_buffer_watermark, 32 * 1024);
      sp.set_int(lt::settings_pack::send_buffer_low_watermark, 16 * 1024);
    }
    ses_ = std::make_unique<lt::session>(lt::session_params(std::move(sp)));
    block_all_but_loopback(*ses_);
    lt::add_torrent_params atp;
    atp.ti = ti;
    atp.save_path = dir;
    atp.flags |= lt::torrent_flags::seed_mode;
    atp.flags &= ~lt::torrent_flags::auto_managed;
    atp.flags &= ~lt::torrent_flags::paused;
    atp.upload_limit = upload_limit;
    h_ = ses_->add_torrent(std::move(atp));
    poll_until([&] { return ses_->listen_port() != 0; }, 10000);
    port_ = ses_->listen_port();
  }

  const std::string& data() const { return data_; }
  const std::string& info_hash() const { return info_hash_; }  // 40 lower-case hex digits
  const std::string& torrent_path() const { return torrent_path_; }
  int port() const { return port_; }
  std::string endpoint() const { return "127.0.0.1:" + std::to_string(port_); }
  // A magnet that names nothing but the hash and this seeder.
  std::string magnet() const {
    return "magnet:?xt=urn:btih:" + info_hash_ + "&dn=" + name_ + "&x.pe=" + endpoint();
  }
  lt::session& session() { return *ses_; }
  lt::torrent_handle handle() const { return h_; }
  // The seeder goes away: its connections close.
  void stop() { ses_.reset(); }

 private:
  std::string dir_, name_, data_, info_hash_, torrent_path_;
  std::unique_ptr<lt::session> ses_;
  lt::torrent_handle h_;
  int port_ = 0;
};

}  // namespace tavlo::test
