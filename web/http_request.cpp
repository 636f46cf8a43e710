// The request engine over libcurl. One easy handle per call; the per-user cookie store is
// a CURLSH shared by every handle that does not supply its own cookie string.
#include "web/http_request.h"
#include "web/percent.h"

#include "web/debug_log.h"

#include <curl/curl.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>

namespace tavlo {
namespace {

// ---- the per-user cookie store ---------------------------------------------------

struct CookieStore {
  CURLSH* share = nullptr;
  std::mutex data_lock[CURL_LOCK_DATA_LAST];
  std::mutex admin_lock;  // the maintenance handle and the saver
  CURL* admin = nullptr;
  std::function<void(const std::string&)> saver;
};

CookieStore& store() {
  static CookieStore* s = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    auto* st = new CookieStore();  // never destroyed: detached workers may still use it
    st->share = curl_share_init();
    curl_share_setopt(st->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    curl_share_setopt(st->share, CURLSHOPT_USERDATA, st);
    curl_share_setopt(st->share, CURLSHOPT_LOCKFUNC,
                      +[](CURL*, curl_lock_data d, curl_lock_access, void* u) {
                        static_cast<CookieStore*>(u)->data_lock[d].lock();
                      });
    curl_share_setopt(st->share, CURLSHOPT_UNLOCKFUNC, +[](CURL*, curl_lock_data d, void* u) {
      static_cast<CookieStore*>(u)->data_lock[d].unlock();
    });
    st->admin = curl_easy_init();
    curl_easy_setopt(st->admin, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(st->admin, CURLOPT_SHARE, st->share);
    curl_easy_setopt(st->admin, CURLOPT_COOKIEFILE, "");
    return st;
  }();
  return *s;
}

std::string dump_locked(CookieStore& st) {
  curl_slist* cookies = nullptr;
  std::string out;
  if (curl_easy_getinfo(st.admin, CURLINFO_COOKIELIST, &cookies) == CURLE_OK) {
    for (curl_slist* c = cookies; c; c = c->next) {
      out += c->data;
      out += "\n";
    }
    curl_slist_free_all(cookies);
  }
  return out;
}

void save_store_locked(CookieStore& st) {
  if (st.saver) st.saver("# Netscape HTTP Cookie File\n" + dump_locked(st));
}

// ---- extra certificate authority -------------------------------------------------

struct CaBundle {
  std::mutex lock;
  std::shared_ptr<const std::string> pem;  // system bundle + the extra authority
};
CaBundle& ca_bundle() {
  static CaBundle* b = new CaBundle();
  return *b;
}

// ---- one request: the address -----------------------------------------------------

// Bytes that a URL may not carry raw are escaped; everything else is sent as given.
std::string escape_object(std::string_view object) {
  return percent_escape(object, [](unsigned char c) {
    return c > 0x20 && c < 0x7F && c != '"' && c != '<' && c != '>' && c != '\\' && c != '^' &&
           c != '`' && c != '{' && c != '|' && c != '}';
  });
}

bool has_utf8_mark(const std::string& body, const std::string& raw) {
  // "utf-8" beginning within the first 499 bytes of the body, or anywhere in the headers.
  const size_t window = std::min<size_t>(body.size(), 498 + 5);
  if (memmem(body.data(), window, "utf-8", 5)) return true;
  return text_contains(raw, "utf-8", true);
}

// ---- the side channel: why the last call ended as it did ----------------------------

thread_local RequestReport this_thread_report;
thread_local std::function<bool()>* this_thread_stop = nullptr;

void log_outcome(const RequestReport& r, HttpMethod method) {
  if (debug_log_enabled())
    debug_log(std::string(method == HttpMethod::kPost ? "POST " : "GET ") + r.url + " -> " + r.why());
}

int on_progress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // Non-zero aborts the transfer (CURLE_ABORTED_BY_CALLBACK).
  return this_thread_stop && *this_thread_stop && (*this_thread_stop)() ? 1 : 0;
}

void fail_report(const char* why, int curl_code) {
  this_thread_report.curl_code = curl_code;
  this_thread_report.curl_error = why;
}

// ---- one request: what goes out ---------------------------------------------------------

// The agent sent: the text of the caller's own User-Agent line (which then stays in the
// header text), else the default one.
struct Agent {
  bool own_line = false;
  std::string text;
};
Agent agent_of(const std::string& header_text) {
  Agent a;
  a.own_line = text_contains(header_text, "User-Agent:", true);
  if (!a.own_line) {
    a.text = DEFAULT_USER_AGENT;
    return a;
  }
  a.text = trim_spaces(text_between(header_text, "User-Agent:", "\r\n"));
  if (a.text.empty()) a.text = header_value(header_text);
  return a;
}

// The caller's header text with the default lines added where their fields are absent, and
// the cookie string's line.
std::string completed_header_text(std::string hdr, const std::string& url, const std::string* cookies) {
  if (!text_contains(hdr, "Referer:")) hdr += (hdr.empty() ? "Referer: " : "\r\nReferer: ") + url;
  if (!text_contains(hdr, "Accept:")) hdr += "\r\nAccept: */*";
  if (!text_contains(hdr, "Accept-Language:")) hdr += "\r\nAccept-Language: zh-cn";
  if (!text_contains(hdr, "Content-Type:")) hdr += "\r\nContent-Type: application/x-www-form-urlencoded";
  if (cookies && !cookies->empty()) hdr += "\r\nCookie: " + *cookies;
  return hdr;
}

// The address the transport is handed: scheme, host, port and the escaped object; "" when
// the text names no host and port.
std::string transport_address(const std::string& url) {
  const bool secure = to_lower_ascii(std::string_view(url).substr(0, 5)) == "https";
  const std::string host = url_host(url);
  const int port = url_port(url);
  if (host.empty() || port <= 0 || port > 65535) return {};
  return std::string(secure ? "https://" : "http://") + host + ":" + std::to_string(port) +
         escape_object(url_path(url));
}

struct Outgoing {
  std::string url;
  std::string target;       // transport_address(url)
  HttpMethod method = HttpMethod::kGet;
  std::string header_text;  // completed
  Agent agent;
  const Bytes* body = nullptr;  // nullptr: no body
  bool use_store = false;       // the per-user store sends and keeps cookies
  bool no_redirect = false;
  const std::optional<std::string>* proxy = nullptr;
  long long max_answer_bytes = MAX_ANSWER_BYTES;
  std::optional<std::chrono::steady_clock::time_point> deadline{};
};

// ---- one request: what comes back ------------------------------------------------------

struct Transfer {
  std::string body;
  std::string header_block;  // of the latest answer only
  bool headers_done = false;  // the latest answer's blank line came
  bool too_big = false;
  long long limit = MAX_ANSWER_BYTES;
};

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * n;
  if (t->body.size() + len > size_t(t->limit)) {
    t->too_big = true;
    return 0;  // aborts the transfer: the request fails
  }
  t->body.append(data, len);
  return len;
}

// The body's room taken at once when its length is announced: a page of megabytes is not
// copied again and again as it grows. Never more than an answer may hold.
void reserve_announced_body(Transfer& t, std::string_view line) {
  static constexpr std::string_view kName = "content-length:";
  if (line.size() <= kName.size()) return;
  for (std::size_t i = 0; i < kName.size(); ++i)
    if ((line[i] | 0x20) != kName[i]) return;
  unsigned long long length = 0;
  std::size_t i = kName.size();
  while (i < line.size() && line[i] == ' ') ++i;
  for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
    length = length * 10 + unsigned(line[i] - '0');
    if (length > (unsigned long long)t.limit) return;
  }
  if (length <= t.body.capacity()) return;
  t.body.reserve(std::size_t(length));
#if defined(MADV_HUGEPAGE)
  // Megabytes of room come in large pages where the system offers them: a page of a
  // thousand faults as it fills costs a handful.
  constexpr std::uintptr_t kHuge = 2u << 20;
  const auto from = (reinterpret_cast<std::uintptr_t>(t.body.data()) + kHuge - 1) & ~(kHuge - 1);
  const auto to = (reinterpret_cast<std::uintptr_t>(t.body.data()) + t.body.capacity()) & ~(kHuge - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#endif
}

size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * n;
  std::string_view line(data, len);
  // A new status line starts the block of the next answer (redirects, 100 Continue).
  if (line.rfind("HTTP/", 0) == 0) t->header_block.clear();
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  reserve_announced_body(*t, line);
  t->headers_done = line.empty();
  if (t->header_block.size() < MAX_HEADER_BYTES) {
    t->header_block.append(line);
    t->header_block.append("\r\n");
  }
  return len;
}

struct Received {
  bool whole = false;  // an answer arrived whole (any status)
  int status = 0;      // the transport's reading of the final status line
  std::string final_url;  // where the transport's own redirects ended
  Transfer transfer;
};

void set_transport_options(CURL* h, const Outgoing& o, curl_slist* lines, Transfer& t,
                           char* error_text, int made) {
  curl_easy_setopt(h, CURLOPT_URL, o.target.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, lines);
  if (!o.agent.own_line) curl_easy_setopt(h, CURLOPT_USERAGENT, o.agent.text.c_str());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
  long connect_ms = CONNECT_TIMEOUT_S * 1000L, total_ms = REQUEST_TIMEOUT_S * 1000L;
  if (o.deadline) {
    // The caller's deadline, when nearer, bounds this request (the caller checked that
    // some time is left).
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        *o.deadline - std::chrono::steady_clock::now());
    const long left_ms = std::max(1L, static_cast<long>(left.count()));
    connect_ms = std::min(connect_ms, left_ms);
    total_ms = std::min(total_ms, left_ms);
  }
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, connect_ms);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, LOW_SPEED_LIMIT);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, LOW_SPEED_TIME_S);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, total_ms);
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(t.limit));
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, o.no_redirect ? 0L : 1L);
  // The transport's own redirects count against the requests one call may make. It never
  // carries a Cookie line of ours to another host or port.
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, long(std::max(0, MAX_REQUESTS_PER_CALL - made - 1)));
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
  // Only plain-HTTP requests go through the caller's proxy; never the environment's.
  const bool secure = o.target.rfind("https://", 0) == 0;
  const std::string proxy = (*o.proxy && !secure) ? "http://" + **o.proxy : std::string();
  curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());  // copied by libcurl
  if (o.use_store) {
    curl_easy_setopt(h, CURLOPT_SHARE, store().share);
    curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");
  }
  if (o.body) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(o.body->size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, o.body->data());
    if (o.method != HttpMethod::kPost) curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "GET");
  } else {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  }
}

// Sends one request and reads its answer; the report says what happened. The per-user store
// is saved when the answer set cookies in it.
Received exchange(const Outgoing& o, int made) {
  Received r;
  RequestReport& report = this_thread_report;
  CURL* h = curl_easy_init();
  if (!h) {
    fail_report("the transport could not be set up", CURLE_FAILED_INIT);
    return r;
  }
  std::unique_ptr<CURL, void (*)(CURL*)> guard(h, curl_easy_cleanup);
  curl_slist* lines = nullptr;
  for (const std::string& line : split_text(o.header_text, "\r\n"))
    if (!line.empty()) lines = curl_slist_append(lines, line.c_str());
  lines = curl_slist_append(lines, "Expect:");  // no 100-continue round trip
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> lines_guard(lines, curl_slist_free_all);
  std::shared_ptr<const std::string> pem;
  {
    std::lock_guard<std::mutex> g(ca_bundle().lock);
    pem = ca_bundle().pem;
  }
  if (pem) {
    curl_blob blob{const_cast<char*>(pem->data()), pem->size(), CURL_BLOB_NOCOPY};
    curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob);
  }
  char error_text[CURL_ERROR_SIZE] = {};
  r.transfer.limit = o.max_answer_bytes;
  set_transport_options(h, o, lines, r.transfer, error_text, made);

  const CURLcode rc = curl_easy_perform(h);
  long redirects = 0, status = 0;
  curl_off_t connect_us = 0;
  curl_easy_getinfo(h, CURLINFO_REDIRECT_COUNT, &redirects);
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &connect_us);
  report.requests = made + 1 + int(redirects);
  report.http_status = int(status);
  report.connected = report.connected || connect_us > 0 || status != 0;
  if (o.use_store && text_contains(r.transfer.header_block, "Set-Cookie", true)) {
    std::lock_guard<std::mutex> g(store().admin_lock);
    save_store_locked(store());
  }
  if (rc == CURLE_OK && !r.transfer.headers_done) {
    // The transport takes a connection that closes inside the headers as an answer.
    report.curl_code = CURLE_RECV_ERROR;
    std::snprintf(error_text, CURL_ERROR_SIZE, "the answer ended inside its headers");
  }
  if (rc != CURLE_OK || !r.transfer.headers_done) {
    // No answer came whole (no connection, a reset, a cut body, a time-out, the size cap,
    // too many redirects, a cancel).
    if (rc != CURLE_OK) report.curl_code = int(rc);
    report.curl_error = error_text[0] ? error_text : curl_easy_strerror(rc);
    if (r.transfer.too_big || rc == CURLE_FILESIZE_EXCEEDED) report.curl_error = "answer larger than the limit";
    return r;
  }
  r.whole = true;
  r.status = int(status);
  char* final_url = nullptr;
  curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &final_url);
  r.final_url = final_url ? final_url : o.target;
  return r;
}

// ---- one call ---------------------------------------------------------------------------

// The scheme, host and port a request goes to: cookies of the caller's never leave them.
std::string origin_of(const std::string& url) {
  const bool secure = to_lower_ascii(std::string_view(url).substr(0, 5)) == "https";
  return (secure ? "https://" : "http://") + url_host(url) + ":" + std::to_string(url_port(url));
}

// The header text without its Cookie lines.
std::string without_cookie_lines(const std::string& hdr) {
  std::string out;
  for (const std::string& line : split_text(hdr, "\r\n")) {
    if (line.size() >= 7 && to_lower_ascii(std::string_view(line).substr(0, 7)) == "cookie:") continue;
    if (!out.empty()) out += "\r\n";
    out += line;
  }
  return out;
}

struct Call {
  std::string url;
  RequestOptions o;  // its pointers are the caller's variables (or the call's own)
  bool as_text = false;
};

Bytes perform(Call c, int followups, int made);

// A "301" the transport did not follow is followed here: the Location value with the path
// and query of the address asked, everything else as it now stands, a bounded number of
// times. Cookies go only where the address asked for went: to another scheme, host or port
// the request goes without any, and the cookies that answer sets are not taken.
Bytes follow_moved(const Call& c, const std::string& location, const std::string& header_text,
                   int followups) {
  RequestReport& report = this_thread_report;
  if (followups >= MAX_301_FOLLOWUPS || report.requests >= MAX_REQUESTS_PER_CALL) {
    fail_report("too many redirects", CURLE_TOO_MANY_REDIRECTS);
    return {};
  }
  Call next = c;
  next.url = location + url_path(c.url);
  std::string carried_headers = header_text;
  Bytes carried_body;
  std::string carried_location;
  std::string no_cookies, foreign_cookies;
  if (!next.o.headers) next.o.headers = &carried_headers;
  if (!next.o.body_bytes) next.o.body_bytes = &carried_body;
  if (!next.o.location) next.o.location = &carried_location;
  *next.o.location = std::string();
  if (origin_of(next.url) != origin_of(c.url)) {
    *next.o.headers = without_cookie_lines(*next.o.headers);
    next.o.cookies = &no_cookies;
    next.o.returned_cookies = &foreign_cookies;
  }
  return perform(std::move(next), followups + 1, report.requests);
}

Bytes perform(Call c, int followups, int made) {
  RequestReport& report = this_thread_report;
  Outgoing o;
  o.url = c.url;
  o.target = transport_address(c.url);
  if (o.target.empty()) {
    report.curl_code = CURLE_URL_MALFORMAT;
    report.curl_error = "not an address: " + c.url;
    return {};
  }
  o.method = c.o.method;
  o.agent = agent_of(c.o.headers ? *c.o.headers : std::string());
  o.header_text = completed_header_text(c.o.headers ? *c.o.headers : std::string(), c.url, c.o.cookies);
  o.use_store = c.o.cookies == nullptr;
  o.no_redirect = c.o.no_redirect;
  o.proxy = &c.o.proxy;
  o.max_answer_bytes = c.o.max_answer_bytes > 0 ? std::min(c.o.max_answer_bytes, MAX_ANSWER_BYTES) : MAX_ANSWER_BYTES;
  o.deadline = c.o.deadline;
  if (o.deadline && std::chrono::steady_clock::now() >= *o.deadline) {
    fail_report("the call's time was up before this request", CURLE_OPERATION_TIMEDOUT);
    return {};
  }
  // The body: `body_bytes`, filled from `body` when empty.
  Bytes own_body_bytes;
  Bytes& body_bytes = c.o.body_bytes ? *c.o.body_bytes : own_body_bytes;
  const bool fill_body_bytes = c.o.method != HttpMethod::kGet && body_bytes.empty();
  const Bytes sent_body = fill_body_bytes ? text_of(c.o.body) : body_bytes;
  if (c.o.method != HttpMethod::kGet) o.body = &sent_body;

  Received r = exchange(o, made);
  if (!r.whole) return {};  // the caller's variables stay as they were

  if (fill_body_bytes) body_bytes = sent_body;
  if (c.o.headers) *c.o.headers = o.header_text;
  // The header block as the platform hands it out: one that does not fit its buffer is not
  // handed out, and nothing is taken from it.
  const std::string raw = r.transfer.header_block.size() + 1 <= size_t(RAW_HEADER_BUFFER)
                              ? r.transfer.header_block
                              : std::string();
  if (c.o.raw_headers) *c.o.raw_headers = raw;
  if (c.o.status) *c.o.status = r.status;
  AnswerHeaders seen = read_answer_headers(raw, std::time(nullptr));
  // An answer from another server (the transport followed a redirect there) sets no
  // cookie of the caller's.
  if (c.o.cookies && origin_of(r.final_url) != origin_of(o.target)) seen.returned_cookies.clear();
  if (c.o.cookies) merge_cookies(*c.o.cookies, seen.returned_cookies);
  if (c.o.returned_cookies) *c.o.returned_cookies = seen.returned_cookies;
  std::string own_location;
  std::string& location = c.o.location ? *c.o.location : own_location;
  if (seen.has_location) location = seen.location;
  if (location.empty()) location = raw;

  if (r.status == 301) {
    if (!seen.has_location) {
      fail_report("a 301 answer without a Location header", CURLE_WEIRD_SERVER_REPLY);
      return {};
    }
    return follow_moved(c, seen.location, o.header_text, followups);
  }
  report.ok = true;
  if (!c.as_text) return std::move(r.transfer.body);
  return answer_text(r.transfer.body, raw);
}

}  // namespace

std::string answer_text(const Bytes& body, const std::string& raw_headers) {
  if (has_utf8_mark(body, raw_headers)) return text_of(utf8_bytes_to_gbk_bytes(body));
  return text_of(body);
}

namespace {
Bytes call(const std::string& url, const RequestOptions& options, bool as_text) {
  this_thread_report = RequestReport{};
  this_thread_report.url = url;
  Bytes out = perform(Call{url, options, as_text}, 0, 0);
  log_outcome(this_thread_report, options.method);
  return out;
}
}  // namespace

std::string http_request(const std::string& url, const RequestOptions& options) {
  return call(url, options, true);
}

Bytes http_request_bytes(const std::string& url, const RequestOptions& options) {
  return call(url, options, false);
}

const RequestReport& last_request_report() { return this_thread_report; }

std::string RequestReport::why() const {
  if (ok) {
    std::string s = "HTTP " + std::to_string(http_status);
    if (requests > 1) s += " after " + std::to_string(requests) + " requests";
    return s;
  }
  std::string s = curl_error.empty() ? std::string("failed") : curl_error;
  if (curl_code) s += " (curl " + std::to_string(curl_code) + ")";
  s += connected ? "; the server was reached" : "; no connection was made";
  if (http_status) s += ", last answer HTTP " + std::to_string(http_status);
  return s;
}

RequestCancel::RequestCancel(std::function<bool()> stop) : stop_(std::move(stop)), outer_(this_thread_stop) {
  this_thread_stop = &stop_;
}

RequestCancel::~RequestCancel() { this_thread_stop = outer_; }

void http_global_init() { (void)store(); }

void http_set_ca_bundle(std::string pem) {
  std::shared_ptr<const std::string> p;
  if (!pem.empty()) p = std::make_shared<const std::string>(std::move(pem));
  std::lock_guard<std::mutex> g(ca_bundle().lock);
  ca_bundle().pem = p;
}

std::shared_ptr<const std::string> http_ca_bundle() {
  std::lock_guard<std::mutex> g(ca_bundle().lock);
  return ca_bundle().pem;
}

void cookie_store_set_saver(std::function<void(const std::string&)> saver) {
  CookieStore& st = store();
  std::lock_guard<std::mutex> g(st.admin_lock);
  st.saver = std::move(saver);
}

std::string cookie_store_dump() {
  CookieStore& st = store();
  std::lock_guard<std::mutex> g(st.admin_lock);
  return dump_locked(st);
}

void cookie_store_load(const std::string& netscape_text) {
  CookieStore& st = store();
  std::lock_guard<std::mutex> g(st.admin_lock);
  for (std::string line : split_text(netscape_text, "\n")) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || (line[0] == '#' && line.rfind("#HttpOnly_", 0) != 0)) continue;
    curl_easy_setopt(st.admin, CURLOPT_COOKIELIST, line.c_str());
  }
}

void cookie_store_add(const std::string& line) {
  CookieStore& st = store();
  std::lock_guard<std::mutex> g(st.admin_lock);
  curl_easy_setopt(st.admin, CURLOPT_COOKIELIST, line.c_str());
  save_store_locked(st);
}

void cookie_store_clear() {
  CookieStore& st = store();
  std::lock_guard<std::mutex> g(st.admin_lock);
  curl_easy_setopt(st.admin, CURLOPT_COOKIELIST, "ALL");
  save_store_locked(st);
}

}  // namespace tavlo
