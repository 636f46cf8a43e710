// tavlo-sandbox: substitute outside services on loopback (passport over HTTPS, the cloud
// endpoints, five search sites, play-API page, fixed pages, update page), with real state.
// The executable wraps this class; tests start it in-process on free ports.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace tavlo::sandbox {

// One listening server per role. The order is the order of --ports-from N (N, N+1, ...).
enum Service {
  kPassport,
  kPanWeb,
  kNetdisk,
  kNetdiskCaptcha,
  kPlayApi,
  kMaker,
  kLiveTv,
  kUpdate,
  kSite1,
  kSite2,
  kSite3,
  kSite4,
  kSite5,
  kTracker,  // the films' BitTorrent tracker: /announce, /torrents/<HASH>.torrent
  kServiceCount
};

// Whether `mode` is one of the download modes of Options::update_download.
bool valid_update_download(const std::string& mode);

const char* service_name(Service s);  // "passport", "pan_web", ..., "update", "site1".."site5", "tracker"
int default_port(Service s);          // the program's built-in defaults (18443, 18080, ...)

// The films' seeder listens beside the services: this port by default, N+14 with
// --ports-from N.
inline constexpr int kDefaultSeederPort = 18097;

struct Options {
  std::string state_dir;          // "" = $HOME/.local/share/tavlo-sandbox
  int ports_from = -1;            // -1: built-in default ports; 0: any free ports; N: N..N+14
  // Make (first start) and seed the films, run the tracker's films and give catalogue titles
  // their info-hashes. Off in the library by default (tests that do not play need none).
  bool films = false;
  std::string bind_host = "127.0.0.1";
  double task_seconds = 20;       // how long an offline task runs before it finishes
  int vcode_every = 3;            // every Nth add_task of an account demands a code; 0 = never
  int login_failures_before_code = 3;  // failed logins of a user name before a code is demanded
  std::string fixed_code;         // every verification code equals this (digits); "" = random
  int concurrency = 5;            // unfinished tasks a VIP account may have
  int quota = 20;                 // tasks a non-VIP account may hold
  std::string update_version = "Ver 1.3.5";
  std::string update_status = "0";  // "1" announces a suspension
  std::string update_name = "Tavlo";
  std::string update_file;        // file served as the download; "" = a small built-in script
  long long update_size = 0;      // the download padded (or cut) to this many bytes; 0 = as is
  std::string update_address;     // the page's address field; "" = this sandbox's download
  // How the download is served: whole | cut (the whole size announced, half sent, the
  // connection closed) | empty (200, no bytes) | missing (404) | chunked (no size announced)
  // | chunked:BYTES:MS (no size, BYTES every MS milliseconds) | trickle:BYTES:MS (the size
  // announced, BYTES every MS milliseconds).
  std::string update_download = "whole";
  std::vector<std::string> faults;  // "[service:]path=kind[:ms][xN]", see add_fault_spec
  int latency_ms = 0;             // added before every answer (admin endpoints excepted)
  bool quiet = true;              // no request log on stderr
  // The hosts file names the play-API page (plays go there, as with the outside service);
  // without it the program plays in its built-in player. The page is served either way.
  bool playapi_page = false;
  // Each site's pages after the first begin with this many results of the page before, their
  // info-hashes in lower case: as a real site's pages shift while new torrents come in.
  int page_overlap = 0;
};

class Sandbox {
 public:
  explicit Sandbox(Options options);
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  // Creates the state folder and certificates, binds every port and starts serving.
  // False with a reason in *error when something cannot be set up (nothing keeps running).
  bool start(std::string* error);
  void stop();

  int port(Service s) const;
  std::string host(Service s) const;  // "127.0.0.1:PORT"
  std::string ca_file() const;        // <state dir>/ca.pem
  std::string state_dir() const;
  int seeder_port() const;            // 0 without films

  // The films and the catalogue titles that carry them.
  struct Film {
    std::string title;  // the catalogue title
    std::string name;   // the torrent's file name
    std::string file;   // the film in <state dir>/films
    long long size = 0;
    std::string hash;   // 40 upper-case hex digits
  };
  std::vector<Film> films() const;

  // The hosts file that points the program at this sandbox (the play-API page only with
  // Options::playapi_page, else "builtin"; [Stream]: its tracker and its
  // seeder, listening on loopback, DHT, LSD, UPnP and NAT-PMP off).
  bool write_hosts(const std::string& path) const;

  // "[service:]path=kind[:ms][xN]": kind slow|500|drop|garbage; service "" matches every
  // server; path is a prefix of the request path; N limits how many requests it hits.
  bool add_fault_spec(const std::string& spec, std::string* error);
  void clear_faults();

  // A service that is down: its port refuses connections (the listening socket is closed)
  // until it is set back, when it listens on the same port again. False (and why) when it
  // cannot listen there again.
  bool set_refusing(Service s, bool refusing, std::string* error = nullptr);

  // The next `times` add_task answers carry the error text `text` ("" or 0: none).
  void force_offline_error(const std::string& text, int times);
  // Every Nth add_task of an account demands a code from now on (0 = never).
  void set_vcode_every(int n);
  // Options::page_overlap from now on.
  void set_page_overlap(int rows);

  // The requests answered lately, oldest first (at most the last 2000; admin requests and
  // dropped connections are not kept): what a client sent, for tests of the wire.
  struct LoggedRequest {
    std::string service;  // "passport", "netdisk", ...
    std::string method;
    std::string target;   // path and query as sent
    std::string body;
    std::string cookie;   // the Cookie header ("" when none)
  };
  std::vector<LoggedRequest> requests() const;
  void clear_requests();

  // The code behind a verification id (passport code string without "captchaservice", or an
  // offline vcode), "" when unknown. For tests that cannot read the image.
  std::string code_of(const std::string& id) const;

  struct Impl;

 private:
  bool start_films(std::string* error);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavlo::sandbox
