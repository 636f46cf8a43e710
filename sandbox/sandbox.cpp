/*
 * Runs a set of local HTTP servers, one per Service, with passport on HTTPS. All of them share one
 * Impl that holds accounts, code strings, faults, the request journal and a random generator,
 * guarded by Impl::mu. start resolves the state folder, loads or creates its secret and
 * certificates, and seeds the generator and accounts. It then builds and binds every server before
 * any of them listens, optionally starts the film seeder, and only then launches one listening
 * thread per server. install_common puts fault injection and /__sandbox/ admin endpoints in front
 * of each server's own routes, and stop and set_refusing tear servers down by stopping them and
 * joining their threads.
 */
#include "sandbox/sandbox.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "platform/hosts.h"
#include "sandbox/internal.h"

namespace tavlo::sandbox {

namespace {

// Indexed by Service. Its order must match kPorts and the enum, and the names also label log lines
// and validate the service part of fault specs.
const char* const kNames[kServiceCount] = {"passport", "pan_web", "netdisk", "netdisk_captcha",
                                           "playapi",  "maker",   "live_tv", "update",
                                           "site1",    "site2",   "site3",   "site4",
                                           "site5",    "tracker"};
const size_t kJournalSize = 2000;  // requests kept for Sandbox::requests
// Default ports, used when ports_from is negative.
const int kPorts[kServiceCount] = {18443, 18080, 18081, 18082, 18083, 18084, 18085,
                                   18086, 18091, 18092, 18093, 18094, 18095, 18096};

// Succeeds when the path ends up a directory, including one that already existed; the error from
// create_directories is ignored and stat decides.
bool make_dirs(const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  struct stat st;
  return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Closes the connection a request came in on, without answering: the client sees the
// connection end (curl: "Empty reply from server").
void drop_connection(const httplib::Request& req) {
  // A TLS request gives its descriptor directly. For plain HTTP, descriptors 3–4095 are scanned
  // for an IPv4 socket whose local and peer ports match the request's. If none matches, for
  // example an IPv6 connection, nothing is shut down and the caller's 500 goes out.
  int fd = -1;
  if (req.ssl) fd = SSL_get_fd(req.ssl);
  for (int cand = 3; fd < 0 && cand < 4096; ++cand) {
    sockaddr_storage local{}, peer{};
    socklen_t ll = sizeof local, pl = sizeof peer;
    if (::getsockname(cand, reinterpret_cast<sockaddr*>(&local), &ll) != 0) continue;
    if (::getpeername(cand, reinterpret_cast<sockaddr*>(&peer), &pl) != 0) continue;
    if (local.ss_family != AF_INET || peer.ss_family != AF_INET) continue;
    auto* l4 = reinterpret_cast<sockaddr_in*>(&local);
    auto* p4 = reinterpret_cast<sockaddr_in*>(&peer);
    if (ntohs(l4->sin_port) == req.local_port && ntohs(p4->sin_port) == req.remote_port) fd = cand;
  }
  // shutdown rather than close: the descriptor stays owned by the server, which closes it itself
  // once its write fails.
  if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

std::string services_index(const Sandbox::Impl& s) {
  std::string out;
  for (int i = 0; i < kServiceCount; ++i)
    out += std::string(kNames[i]) + " " + (i == kPassport ? "https://" : "http://") +
           s.host(static_cast<Service>(i)) + "\n";
  return out;
}

}  // namespace

// Out-of-range values give "" and 0 rather than reading past the tables.
const char* service_name(Service s) { return s >= 0 && s < kServiceCount ? kNames[s] : ""; }
int default_port(Service s) { return s >= 0 && s < kServiceCount ? kPorts[s] : 0; }

// ---- Impl ----

std::string Sandbox::Impl::random_hex(size_t n) {
  static const char* hex = "0123456789abcdef";
  // Not locked here; every caller in this document already holds mu, because rng is shared.
  std::string out;
  for (size_t i = 0; i < n; ++i) out += hex[rng() % 16];
  return out;
}

std::string Sandbox::Impl::random_digits(size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += static_cast<char>('0' + rng() % 10);
  return out;
}

// Four random digits unless fixed_code is set; code_png draws only digits, so any other characters
// in fixed_code leave blank cells.
std::string Sandbox::Impl::new_code() { return opt.fixed_code.empty() ? random_digits(4) : opt.fixed_code; }

std::string Sandbox::Impl::session_of(const std::string& user) const {
  // The user name in hex, then "x", then 40 hex characters of an HMAC over the name, so a session
  // can be checked without being stored.
  return hex_of(user) + "x" + hmac_hex(secret, "BDUSS:" + user).substr(0, 40);
}

std::string Sandbox::Impl::user_of_session(const std::string& bduss) const {
  size_t x = bduss.find('x');
  // The hex part must have an even length of at most 256, which limits names to 128 bytes.
  if (x == std::string::npos || x % 2 != 0 || x > 256) return "";
  std::string user;
  for (size_t i = 0; i < x; i += 2) {
    unsigned v = 0;
    if (std::sscanf(bduss.substr(i, 2).c_str(), "%2x", &v) != 1) return "";
    user += static_cast<char>(v);
  }
  // Re-deriving the whole value and comparing it rejects a changed name or MAC; a 5-byte name
  // gives 10 hex characters with the "x" at index 10.
  return session_of(user) == bduss ? user : "";
}

Account* Sandbox::Impl::account_of(const httplib::Request& req) {
  auto cookies = request_cookies(req);
  auto it = cookies.find("BDUSS");
  if (it == cookies.end()) return nullptr;
  std::string user = user_of_session(it->second);
  auto a = accounts.find(user);
  if (user.empty() || a == accounts.end()) return nullptr;
  // Tasks are advanced on each authenticated lookup, so any request with a session sees tasks
  // whose time has passed as finished.
  advance_tasks(a->second);
  return &a->second;
}

// Searching from index 1 skips the root slash. For "/a/b/c.mkv" the slashes at 2 and 4 create "/a"
// and "/a/b" if they are missing. A duplicate file path adds nothing, though missing parents are
// still created. The md5 is derived from path and size, so it is stable for the same file.
void Sandbox::Impl::add_file(Account& a, const std::string& path, long long size) {
  // Parent folders first, as a real file system has them.
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    std::string dir = path.substr(0, slash);
    bool have = false;
    for (auto& f : a.files) have = have || f.path == dir;
    if (!have) {
      CloudFile d;
      d.path = dir;
      d.isdir = true;
      d.fs_id = ++next_fs_id;
      d.mtime = static_cast<long long>(time(nullptr));
      a.files.push_back(d);
    }
  }
  for (auto& f : a.files)
    if (f.path == path) return;
  CloudFile f;
  f.path = path;
  f.size = size;
  f.md5 = md5_hex(path + "|" + std::to_string(size));
  f.fs_id = ++next_fs_id;
  f.mtime = static_cast<long long>(time(nullptr));
  a.files.push_back(f);
}

void Sandbox::Impl::advance_tasks(Account& a) {
  double now = now_seconds();
  for (Task& t : a.tasks) {
    // Only running tasks ("1") whose task_seconds have passed are touched; a task moved to "0" or
    // "3" is never revisited.
    if (t.status != "1" || now - t.created < opt.task_seconds) continue;
    if (t.fails) {
      t.status = "3";
      continue;
    }
    t.status = "0";
    std::string file = t.name;
    static const char* exts[] = {".mkv", ".mp4", ".avi", ".rmvb", ".wmv", ".flv", ".ts", ".mov"};
    bool video = false;
    for (const char* e : exts) {
      std::string le = lower_ascii(file);
      // The name must be longer than the extension, so a bare ".mkv" does not count as a video and
      // becomes ".mkv.mkv".
      video = video || (le.size() > strlen(e) && le.compare(le.size() - strlen(e), strlen(e), e) == 0);
    }
    if (!video) file += ".mkv";
    // Example: a task named "film" saved to "/Tavlo" appears as "/Tavlo/film.mkv" with the task's
    // size.
    add_file(a, t.save_path + "/" + file, t.size);
  }
}

void Sandbox::Impl::seed_accounts() {
  auto make = [&](const std::string& name, const std::string& pass, bool vip, bool flagged, int quota) -> Account& {
    Account& a = accounts[name];
    a.name = name;
    a.password = pass;
    a.vip = vip;
    a.flagged = flagged;
    a.quota = quota;
    return a;
  };
  const long long GB = 1024LL * 1024 * 1024;
  Account& t = make("tavlo", "tavlo123", true, false, -1);
  add_file(t, "/我的视频/让子弹飞 2010 BD1080P 国语中字.mkv", GB + GB / 2);  // 1.5GB
  add_file(t, "/我的视频/Inception.2010.1080p.BluRay.x264.mkv", 3 * GB);
  add_file(t, "/Tavlo/星际穿越 Interstellar 2014 720p 中英双字.mp4", 1288490189);
  add_file(t, "/我的视频/花絮 clip.mp4", 5242880);
  add_file(t, "/文档/说明.txt", 2048);
  Account& n = make("novip", "novip123", false, false, 0);
  add_file(n, "/我的视频/功夫 2004 DVDRip.avi", 734003200);
  // This account is flagged, so every login to it needs a verification code.
  Account& c = make("captcha", "captcha123", true, true, -1);
  add_file(c, "/我的视频/英雄 Hero 2002 BD720P.mkv", 2254857830LL);
  make("empty", "empty123", true, false, -1);
  Account& y = make("影迷", "yingmi123", true, false, -1);
  add_file(y, "/Tavlo/霸王别姬 1993 BD1080P 国语中字.mkv", 2 * GB);
}

// ---- Sandbox ----

Sandbox::Sandbox(Options options) : impl_(std::make_unique<Impl>()) {
  impl_->opt = std::move(options);
  // The update fields are copied out of the options because /__sandbox/update changes them at run
  // time; an empty address counts as not set.
  impl_->update_version = impl_->opt.update_version;
  impl_->update_status = impl_->opt.update_status;
  impl_->update_name = impl_->opt.update_name;
  impl_->update_download = impl_->opt.update_download;
  impl_->update_address = impl_->opt.update_address;
  impl_->update_address_set = !impl_->opt.update_address.empty();
  impl_->update_size = impl_->opt.update_size;
}

Sandbox::~Sandbox() { stop(); }

int Sandbox::port(Service s) const { return impl_->ports[s]; }
std::string Sandbox::host(Service s) const { return impl_->host(s); }
std::string Sandbox::state_dir() const { return impl_->state_dir; }
std::string Sandbox::ca_file() const { return impl_->state_dir + "/ca.pem"; }
// 0 when no seeder is running.
int Sandbox::seeder_port() const { return impl_->seeder ? impl_->seeder->port() : 0; }

std::vector<Sandbox::Film> Sandbox::films() const {
  std::vector<Film> out;
  for (const FilmTorrent& f : impl_->films) out.push_back({f.title, f.name, f.file, f.size, f.hash});
  return out;
}

// Passport code strings are checked first, then each account's vcode_id; "" means the id is
// unknown to both.
std::string Sandbox::code_of(const std::string& id) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  auto it = impl_->passport_codes.find(id);
  if (it != impl_->passport_codes.end()) return it->second;
  for (auto& [name, a] : impl_->accounts)
    if (!a.vcode_id.empty() && a.vcode_id == id) return a.vcode_code;
  return "";
}

void Sandbox::force_offline_error(const std::string& text, int times) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->forced_offline_error = text;
  // Empty text clears the forced error, and a negative count becomes 0.
  impl_->forced_offline_error_times = text.empty() ? 0 : std::max(0, times);
}

void Sandbox::set_vcode_every(int n) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->opt.vcode_every = std::max(0, n);
}

void Sandbox::set_page_overlap(int rows) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->opt.page_overlap = std::max(0, rows);
}

std::vector<Sandbox::LoggedRequest> Sandbox::requests() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return {impl_->journal.begin(), impl_->journal.end()};
}

void Sandbox::clear_requests() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->journal.clear();
}

// Example: "netdisk:/api/list=slow:200x3" splits at the last '=', takes netdisk as the service
// because the left side does not start with '/', then reads 3 uses after 'x' and 200 ms after ':'.
// The kind and service are validated before anything is stored.
bool Sandbox::add_fault_spec(const std::string& spec, std::string* error) {
  std::string dummy;
  if (!error) error = &dummy;
  // [service:]path=kind[:ms][xN]
  size_t eq = spec.rfind('=');
  if (eq == std::string::npos) {
    *error = "fault must read [service:]path=kind[:ms][xN]: " + spec;
    return false;
  }
  Fault f;
  std::string where = spec.substr(0, eq), what = spec.substr(eq + 1);
  size_t colon = where.find(':');
  // A colon separates a service only when the left side does not start with '/', so "/a:b" stays a
  // path.
  if (colon != std::string::npos && where[0] != '/') {
    f.service = where.substr(0, colon);
    where = where.substr(colon + 1);
  }
  f.path = where.empty() ? "/" : where;
  size_t x = what.find('x');
  if (x != std::string::npos) {
    // Read with atoi, so a non-number gives 0, and remaining 0 means the fault never runs out.
    f.remaining = std::atoi(what.c_str() + x + 1);
    what = what.substr(0, x);
  }
  size_t c = what.find(':');
  if (c != std::string::npos) {
    f.ms = std::atoi(what.c_str() + c + 1);
    what = what.substr(0, c);
  }
  f.kind = what;
  if (f.kind != "slow" && f.kind != "500" && f.kind != "drop" && f.kind != "garbage") {
    *error = "fault kind must be slow, 500, drop or garbage: " + spec;
    return false;
  }
  bool known = f.service.empty();
  for (const char* n : kNames) known = known || f.service == n;
  if (!known) {
    *error = "unknown service in fault: " + f.service;
    return false;
  }
  // A slow fault without a positive delay waits 5 s, and any delay is capped at 600,000 ms (10
  // minutes).
  if (f.kind == "slow" && f.ms <= 0) f.ms = 5000;
  if (f.ms > 600000) f.ms = 600000;
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->faults.push_back(f);
  return true;
}

void Sandbox::clear_faults() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->faults.clear();
}

bool Sandbox::write_hosts(const std::string& path) const {
  tavlo::Hosts h;
  h.passport = host(kPassport);
  h.pan_web = host(kPanWeb);
  h.netdisk = host(kNetdisk);
  h.netdisk_captcha = host(kNetdiskCaptcha);
  // Written either way: the file may hold an earlier run's choice.
  h.playapi = impl_->opt.playapi_page ? host(kPlayApi) : tavlo::BUILTIN_PLAYER;
  for (int i = 0; i < 5; ++i) h.site[i] = host(static_cast<Service>(kSite1 + i));
  h.maker = host(kMaker);
  h.live_tv = host(kLiveTv);
  h.update_page = "http://" + host(kUpdate) + "/update.html";
  h.register_return = "http://" + host(kPanWeb) + "/";
  h.ca_file = ca_file();
  // The swarm of the films, and nothing beyond loopback.
  h.stream = tavlo::StreamHosts{};
  // The stream client listens on loopback only, announces to the sandbox tracker and gets the
  // seeder as its one peer when a seeder runs.
  h.stream.listen = "127.0.0.1:0";
  h.stream.trackers = {"http://" + host(kTracker) + "/announce"};
  if (seeder_port() > 0) h.stream.peers = {impl_->opt.bind_host + ":" + std::to_string(seeder_port())};
  return tavlo::write_hosts_file(path, h);
}

namespace {

// Faults and the admin endpoints, in front of every server.
void install_common(Sandbox& box, Sandbox::Impl& s, httplib::Server& srv, Service which,
                    std::atomic<bool>* stopping) {
  const std::string me = kNames[which];
  srv.set_pre_routing_handler([&s, me, stopping](const httplib::Request& req, httplib::Response& res) {
    // Admin paths bypass latency and faults, so a test can still reach them while a fault covers
    // "/".
    if (req.path.rfind("/__sandbox/", 0) == 0) return httplib::Server::HandlerResponse::Unhandled;
    // latency_ms is slept in 20 ms slices that check stopping, so stop waits at most one slice.
    for (int waited = 0; waited < s.opt.latency_ms && !stopping->load(); waited += 20)
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(20, s.opt.latency_ms - waited)));
    Fault hit;
    bool found = false;
    {
      std::lock_guard<std::mutex> lock(s.mu);
      for (auto it = s.faults.begin(); it != s.faults.end(); ++it) {
        // The first fault whose service is empty or matches this server, and whose path is a
        // prefix of the request path, wins; a path of "/" matches every request.
        if ((!it->service.empty() && it->service != me) || req.path.rfind(it->path, 0) != 0) continue;
        hit = *it;
        found = true;
        // A count that reaches 0 after this use removes the fault; breaking right after erase
        // keeps the loop off the erased iterator.
        if (it->remaining > 0 && --it->remaining == 0) s.faults.erase(it);
        break;
      }
    }
    if (!found) return httplib::Server::HandlerResponse::Unhandled;
    if (hit.kind == "slow") {
      for (int waited = 0; waited < hit.ms && !stopping->load(); waited += 50)
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(50, hit.ms - waited)));
      // A slow fault only delays; the request then goes on to its normal route.
      return httplib::Server::HandlerResponse::Unhandled;
    }
    if (hit.kind == "500") {
      res.status = 500;
      res.set_content("<html><body><h1>500 Internal Server Error</h1></body></html>", "text/html");
    } else if (hit.kind == "garbage") {
      std::string junk;
      {
        std::lock_guard<std::mutex> lock(s.mu);
        // rng is shared, so the 1500 random bytes are drawn under the lock.
        for (int i = 0; i < 1500; ++i) junk += static_cast<char>(s.rng() & 0xFF);
      }
      res.status = 200;
      res.set_content(junk, "text/html; charset=utf-8");
    } else {  // drop
      drop_connection(req);
      res.status = 500;
    }
    return httplib::Server::HandlerResponse::Handled;
  });

  // Each admin path answers GET and POST with the same handler.
  auto admin = [&srv](const std::string& path, httplib::Server::Handler h) {
    srv.Get(path, h);
    srv.Post(path, h);
  };
  admin("/__sandbox/health", [me](const httplib::Request&, httplib::Response& res) {
    res.set_content("ok " + me + "\n", "text/plain");
  });
  admin("/__sandbox/services", [&s](const httplib::Request&, httplib::Response& res) {
    res.set_content(services_index(s), "text/plain");
  });
  admin("/__sandbox/fault", [&box](const httplib::Request& req, httplib::Response& res) {
    std::string spec = req.get_param_value("service");
    if (!spec.empty()) spec += ":";
    // Builds the text form add_fault_spec parses: service=netdisk, path=/x, kind=slow, ms=200,
    // times=3 become "netdisk:/x=slow:200x3", and a missing path becomes "/".
    spec += req.get_param_value("path").empty() ? "/" : req.get_param_value("path");
    spec += "=" + req.get_param_value("kind");
    if (req.has_param("ms")) spec += ":" + req.get_param_value("ms");
    if (req.has_param("times")) spec += "x" + req.get_param_value("times");
    std::string err;
    if (box.add_fault_spec(spec, &err)) {
      res.set_content("ok " + spec + "\n", "text/plain");
    } else {
      res.status = 400;
      res.set_content(err + "\n", "text/plain");
    }
  });
  admin("/__sandbox/fault/clear", [&box](const httplib::Request&, httplib::Response& res) {
    box.clear_faults();
    res.set_content("ok\n", "text/plain");
  });
  admin("/__sandbox/faults", [&s](const httplib::Request&, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(s.mu);
    std::string out;
    for (auto& f : s.faults)
      out += (f.service.empty() ? "*" : f.service) + " " + f.path + " " + f.kind + " " +
             std::to_string(f.ms) + "ms " + std::to_string(f.remaining) + "\n";
    res.set_content(out, "text/plain");
  });
  admin("/__sandbox/code", [&box](const httplib::Request& req, httplib::Response& res) {
    std::string id = req.get_param_value("id");
    if (id.rfind("captchaservice", 0) == 0) id = id.substr(14);
    std::string code = box.code_of(id);
    if (code.empty()) res.status = 404;
    res.set_content(code, "text/plain");
  });
  admin("/__sandbox/offline-error", [&box](const httplib::Request& req, httplib::Response& res) {
    const std::string text = req.get_param_value("text");
    // times defaults to 1 when the parameter is absent.
    const int times = req.has_param("times") ? std::atoi(req.get_param_value("times").c_str()) : 1;
    box.force_offline_error(text, times);
    res.set_content("ok\n", "text/plain");
  });
  // version, status, name, address ("auto" = our own download; "" = an empty field),
  // download (a mode of Options::update_download), size (the built-in download's length).
  admin("/__sandbox/update", [&s](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(s.mu);
    // download is validated before any field changes, so a rejected request leaves every setting
    // as it was.
    if (req.has_param("download") && !valid_update_download(req.get_param_value("download"))) {
      res.status = 400;
      res.set_content("download must be whole, cut, empty, missing, chunked[:BYTES:MS] or trickle:BYTES:MS\n", "text/plain");
      return;
    }
    if (req.has_param("version")) s.update_version = req.get_param_value("version");
    if (req.has_param("status")) s.update_status = req.get_param_value("status");
    if (req.has_param("name")) s.update_name = req.get_param_value("name");
    if (req.has_param("address")) {
      s.update_address = req.get_param_value("address");
      // update_address_set is false only for "auto"; any other text, empty included, counts as
      // set.
      s.update_address_set = s.update_address != "auto";
    }
    if (req.has_param("download")) s.update_download = req.get_param_value("download");
    if (req.has_param("size")) s.update_size = std::max(0LL, std::atoll(req.get_param_value("size").c_str()));
    res.set_content(s.update_version + " " + s.update_status + " " + s.update_name + " " + s.update_download +
                        "\n",
                    "text/plain; charset=utf-8");
  });
  admin("/__sandbox/accounts", [&s](const httplib::Request&, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(s.mu);
    std::string out;
    for (auto& [name, a] : s.accounts) {
      // Tasks are advanced first so the counts include any that have run their time.
      s.advance_tasks(a);
      int files = 0, running = 0;
      for (auto& f : a.files) files += f.isdir ? 0 : 1;
      for (auto& t : a.tasks) running += t.status == "1" ? 1 : 0;
      out += name + " vip=" + (a.vip ? "1" : "0") + " flagged=" + (a.flagged ? "1" : "0") + " files=" +
             std::to_string(files) + " tasks=" + std::to_string(a.tasks.size()) + " running=" + std::to_string(running) +
             (a.vcode_id.empty() ? "" : " vcode=" + a.vcode_id) + "\n";
    }
    res.set_content(out, "text/plain; charset=utf-8");
  });
  admin("/__sandbox/finish-tasks", [&s](const httplib::Request&, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(s.mu);
    int n = 0;
    for (auto& [name, a] : s.accounts) {
      for (auto& t : a.tasks)
        if (t.status == "1") t.created = -1e12, ++n;
      s.advance_tasks(a);
    }
    res.set_content("finished " + std::to_string(n) + "\n", "text/plain");
  });
}

// One service's server with its faults, admin endpoints and routes; not yet bound.
std::unique_ptr<httplib::Server> make_server(Sandbox& box, Sandbox::Impl& s, Service which,
                                             std::string* error) {
  std::unique_ptr<httplib::Server> made;
  if (which == kPassport) {
    // Only passport is HTTPS; start runs ensure_certificates on the state folder before any server
    // is made.
    auto ssl = std::make_unique<httplib::SSLServer>((s.state_dir + "/server.pem").c_str(),
                                                    (s.state_dir + "/server.key").c_str());
    if (!ssl->is_valid()) {
      *error = "cannot load the server certificate from " + s.state_dir;
      return nullptr;
    }
    made = std::move(ssl);
  } else {
    made = std::make_unique<httplib::Server>();
  }
  httplib::Server& srv = *made;
  srv.new_task_queue = [] { return new httplib::ThreadPool(6); };
  // No SO_REUSEPORT (the library's default): a second sandbox on the same ports must
  // fail to start rather than share the traffic.
  srv.set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // Short timeouts keep idle or stalled clients from holding one of the six workers; bodies over 4
  // MiB are refused.
  srv.set_keep_alive_timeout(5);
  srv.set_read_timeout(10);
  srv.set_write_timeout(10);
  srv.set_payload_max_length(4 * 1024 * 1024);
  srv.set_logger([which, &s](const httplib::Request& req, const httplib::Response& res) {
    if (!s.opt.quiet)
      std::fprintf(stderr, "[%s] %s %s -> %d\n", kNames[which], req.method.c_str(), req.target.c_str(),
                   res.status);
    // Admin calls are printed but never journalled, and the journal keeps only the newest
    // kJournalSize entries.
    if (req.path.rfind("/__sandbox/", 0) == 0) return;
    std::lock_guard<std::mutex> lock(s.mu);
    s.journal.push_back({kNames[which], req.method, req.target, req.body, req.get_header_value("Cookie")});
    while (s.journal.size() > kJournalSize) s.journal.pop_front();
  });
  install_common(box, s, srv, which, &s.stopping);
  switch (which) {
    case kPassport: setup_passport(s, srv); break;
    case kPanWeb: setup_pan_web(s, srv); break;
    case kNetdisk: setup_netdisk(s, srv); break;
    case kNetdiskCaptcha: setup_netdisk_captcha(s, srv); break;
    case kPlayApi: setup_playapi(s, srv); break;
    case kMaker: setup_maker(s, srv); break;
    case kLiveTv: setup_live_tv(s, srv); break;
    case kUpdate: setup_update(s, srv); break;
    case kTracker: setup_tracker(s, srv); break;
    // The services left over are the five sites, and the offset turns kSite1..kSite5 into 1..5.
    default: setup_site(s, srv, which - kSite1 + 1); break;
  }
  return made;
}

}  // namespace

bool Sandbox::start(std::string* error) {
  std::string dummy;
  if (!error) error = &dummy;
  Impl& s = *impl_;
  // A second start while running does nothing.
  if (s.running) return true;
  s.state_dir = s.opt.state_dir.empty() ? tavlo::default_sandbox_state_dir() : s.opt.state_dir;
  {
    // ca_file in the hosts file must work from any working directory.
    std::error_code ec;
    // Made absolute and stripped of trailing slashes, so "state//" run from /work becomes
    // "/work/state"; a bare "/" is kept.
    std::string abs = std::filesystem::absolute(s.state_dir, ec).lexically_normal().string();
    if (!ec && !abs.empty()) s.state_dir = abs;
    while (s.state_dir.size() > 1 && s.state_dir.back() == '/') s.state_dir.pop_back();
  }
  if (!make_dirs(s.state_dir)) {
    *error = "cannot create the state folder " + s.state_dir;
    return false;
  }
  // A stored secret of 32 characters or more is reused, which keeps issued tokens and BDUSS
  // sessions valid across restarts. Otherwise 24 random bytes become a 48-character hex secret,
  // written with mode 0600.
  s.secret = read_file(s.state_dir + "/secret").value_or("");
  if (s.secret.size() < 32) {
    unsigned char b[24];
    RAND_bytes(b, sizeof b);
    s.secret = hex_of(std::string_view(reinterpret_cast<char*>(b), sizeof b));
    if (!write_file_atomic(s.state_dir + "/secret", s.secret, 0600)) {
      *error = "cannot write " + s.state_dir + "/secret";
      return false;
    }
  }
  if (!ensure_certificates(s.state_dir, error)) return false;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    std::random_device rd;
    // Task ids start at 2,700,000,000 and file ids at 100,000,000,000, each plus a random amount
    // below 10^8 or 10^9.
    s.rng.seed((static_cast<uint64_t>(rd()) << 32) ^ rd());
    s.next_task_id = 2700000000LL + static_cast<long long>(s.rng() % 100000000);
    s.next_fs_id = 100000000000LL + static_cast<long long>(s.rng() % 1000000000);
    // Accounts are seeded only once, so a start after stop keeps accounts, files and tasks from
    // the earlier run.
    if (s.accounts.empty()) s.seed_accounts();
  }
  s.titles = catalogue();
  // The first fault spec from the options that fails to parse aborts start with its message.
  for (const std::string& f : s.opt.faults)
    if (!add_fault_spec(f, error)) return false;

  s.stopping = false;
  for (int i = 0; i < kServiceCount; ++i) {
    Service which = static_cast<Service>(i);
    s.servers[i] = make_server(*this, s, which, error);
    if (!s.servers[i]) {
      stop();
      return false;
    }
    httplib::Server& srv = *s.servers[i];
    int port = -1;
    // ports_from 0 lets the system pick each port and a negative value uses kPorts. A positive
    // value gives consecutive ports, e.g. 20000 puts passport on 20000 and tracker on 20013.
    if (s.opt.ports_from == 0) {
      port = srv.bind_to_any_port(s.opt.bind_host);
    } else {
      int want = s.opt.ports_from < 0 ? kPorts[i] : s.opt.ports_from + i;
      if (srv.bind_to_port(s.opt.bind_host, want)) port = want;
    }
    if (port <= 0) {
      int want = s.opt.ports_from < 0 ? kPorts[i] : s.opt.ports_from + i;
      *error = std::string("cannot listen on ") + s.opt.bind_host + ":" +
               (s.opt.ports_from == 0 ? std::string("any port") : std::to_string(want)) + " for " + kNames[i] +
               " (is another sandbox running? try --ports-from)";
      s.servers[i].reset();
      // stop releases the servers bound so far, so a failed start leaves no ports held.
      stop();
      return false;
    }
    s.ports[i] = port;
  }
  // Films are prepared after every server is bound, because the torrents need the tracker's port,
  // and before any thread answers.
  if (s.opt.films && !start_films(error)) {
    stop();
    return false;
  }
  for (int i = 0; i < kServiceCount; ++i) {
    httplib::Server* srv = s.servers[i].get();
    // threads[i] serves servers[i], and set_refusing relies on that index match.
    s.threads.emplace_back([srv] { srv->listen_after_bind(); });
  }
  // A server stopped before its loop has begun would never end: wait until all run.
  for (int waited = 0; waited < 5000; ++waited) {
    bool all = true;
    for (auto& srv : s.servers) all = all && srv->is_running();
    if (all) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  s.running = true;
  return true;
}

bool Sandbox::set_refusing(Service which, bool refusing, std::string* error) {
  std::string dummy;
  if (!error) error = &dummy;
  Impl& s = *impl_;
  if (!s.running || which < 0 || which >= kServiceCount) {
    *error = "the sandbox is not running";
    return false;
  }
  std::unique_ptr<httplib::Server>& srv = s.servers[which];
  // The thread slot shares the service's index, because start created the threads in service
  // order.
  std::thread& thread = s.threads[static_cast<std::size_t>(which)];
  if (refusing) {
    // Stopping, joining and resetting frees the port, so connections to it are refused until the
    // service is turned back on.
    if (srv) srv->stop();
    if (thread.joinable()) thread.join();
    srv.reset();
    return true;
  }
  if (srv) return true;  // already listening
  std::unique_ptr<httplib::Server> again = make_server(*this, s, which, error);
  if (!again) return false;
  // The service comes back on the port it had before, so hosts files written earlier still point
  // at it.
  if (!again->bind_to_port(s.opt.bind_host, s.ports[which])) {
    *error = "cannot listen on " + s.host(which) + " again";
    return false;
  }
  httplib::Server* raw = again.get();
  srv = std::move(again);
  thread = std::thread([raw] { raw->listen_after_bind(); });
  for (int waited = 0; waited < 5000 && !raw->is_running(); ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

bool Sandbox::start_films(std::string* error) {
  Impl& s = *impl_;
  // The tracker's port is known now (bound, not yet answering): the torrents announce there.
  if (!prepare_films(s.state_dir + "/films", "http://" + s.host(kTracker) + "/announce", &s.films, error))
    return false;
  // With consecutive ports the seeder takes the next one after the services, e.g. base 20000 gives
  // 20014. Zero lets the system choose, and a negative value uses kDefaultSeederPort.
  const int port = s.opt.ports_from < 0 ? kDefaultSeederPort : s.opt.ports_from == 0 ? 0 : s.opt.ports_from + kServiceCount;
  s.seeder = std::make_unique<FilmSeeder>();
  if (!s.seeder->start(s.state_dir + "/films", s.films, s.opt.bind_host, port, error)) {
    s.seeder.reset();
    return false;
  }
  // Each title whose name equals a film's title takes that film's hash, byte size and size text.
  for (const FilmTorrent& f : s.films)
    for (Title& t : s.titles)
      if (t.name == f.title) {
        t.hash = f.hash;
        t.bytes = f.size;
        t.size_text = size_text(f.size);
      }
  return true;
}

void Sandbox::stop() {
  Impl& s = *impl_;
  // stopping is set first so that latency and slow-fault sleeps in running handlers break out and
  // the joins below do not wait on them.
  s.stopping = true;
  for (auto& srv : s.servers)
    if (srv) srv->stop();
  for (auto& t : s.threads)
    if (t.joinable()) t.join();
  // Emptied so a later start can emplace its threads at the same indexes as servers.
  s.threads.clear();
  for (auto& srv : s.servers) srv.reset();
  if (s.seeder) s.seeder->stop();
  s.seeder.reset();
  s.running = false;
}

}  // namespace tavlo::sandbox
