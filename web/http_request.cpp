// The request engine over libcurl. One easy handle per call; the per-user cookie store is
// a CURLSH shared by every handle that does not supply its own cookie string.
#include "web/http_request.h"
#include "web/percent.h"

#include "web/debug_log.h"

#include <curl/curl.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// ---- one transfer ----------------------------------------------------------------

struct Transfer {
  std::string body;
  std::string header_block;  // of the latest answer only
  bool headers_done = false;  // the latest answer's blank line came
  bool too_big = false;
};

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * n;
  if (t->body.size() + len > size_t(MAX_ANSWER_BYTES)) {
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
    if (length > (unsigned long long)MAX_ANSWER_BYTES) return;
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

// Bytes that a URL may not carry raw are escaped; everything else is sent as given.
std::string escape_object(std::string_view object) {
  return percent_escape(object, [](unsigned char c) {
    return c > 0x20 && c < 0x7F && c != '"' && c != '<' && c != '>' && c != '\\' && c != '^' &&
           c != '`' && c != '{' && c != '|' && c != '}';
  });
}

struct Args {
  std::string url;
  int method;
  std::string body;
  std::string* cookies;
  std::string* returned_cookies;
  std::string* headers;
  std::string* location;
  bool no_redirect;
  Bytes* body_bytes;
  const std::string* proxy;
  std::string* raw_headers;
};

bool has_utf8_mark(const std::string& body, const std::string& raw) {
  // "utf-8" beginning within the first 499 bytes of the body, or anywhere in the headers.
  const size_t window = std::min<size_t>(body.size(), 498 + 5);
  if (memmem(body.data(), window, "utf-8", 5)) return true;
  return text_contains(raw, "utf-8", true);
}

// ---- the side channel: why the last call ended as it did ----------------------------

thread_local RequestReport this_thread_report;
thread_local std::function<bool()>* this_thread_stop = nullptr;

void log_outcome(const RequestReport& r, bool post) {
  if (debug_log_enabled()) debug_log(std::string(post ? "POST " : "GET ") + r.url + " -> " + r.why());
}

int on_progress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // Non-zero aborts the transfer (CURLE_ABORTED_BY_CALLBACK).
  return this_thread_stop && *this_thread_stop && (*this_thread_stop)() ? 1 : 0;
}

// One call, possibly several requests. `made` counts the requests of the call so far.
Bytes perform(Args a, int followups, int made, bool as_text) {
  RequestReport& report = this_thread_report;
  // 1. Verb.
  const bool post = a.method == 1;
  std::string hdr = a.headers ? *a.headers : std::string();
  // 2. User agent.
  std::string agent;
  const bool ua_line = text_contains(hdr, "User-Agent:", true);
  if (ua_line) {
    agent = trim_spaces(text_between(hdr, "User-Agent:", "\r\n"));
    if (agent.empty()) agent = header_value(hdr);
  } else {
    agent = DEFAULT_USER_AGENT;
  }
  // 3. Open.
  CURL* h = curl_easy_init();
  if (!h) return {};
  std::unique_ptr<CURL, void (*)(CURL*)> guard(h, curl_easy_cleanup);
  const bool secure = to_lower_ascii(std::string_view(a.url).substr(0, 5)) == "https";
  const std::string host = url_host(a.url);
  const int port = url_port(a.url);
  const std::string target = std::string(secure ? "https://" : "http://") + host + ":" +
                             std::to_string(port) + escape_object(url_path(a.url));
  if (host.empty() || port <= 0 || port > 65535 ||
      curl_easy_setopt(h, CURLOPT_URL, target.c_str()) != CURLE_OK) {
    report.curl_code = CURLE_URL_MALFORMAT;
    report.curl_error = "not an address: " + a.url;
    return {};
  }

  // 4. Complete the header text.
  if (!text_contains(hdr, "Referer:"))
    hdr += (hdr.empty() ? "Referer: " : "\r\nReferer: ") + a.url;
  if (!text_contains(hdr, "Accept:")) hdr += "\r\nAccept: */*";
  if (!text_contains(hdr, "Accept-Language:")) hdr += "\r\nAccept-Language: zh-cn";
  if (!text_contains(hdr, "Content-Type:"))
    hdr += "\r\nContent-Type: application/x-www-form-urlencoded";
  if (a.cookies && !a.cookies->empty()) hdr += "\r\nCookie: " + *a.cookies;

  curl_slist* list = nullptr;
  for (const std::string& line : split_text(hdr, "\r\n"))
    if (!line.empty()) list = curl_slist_append(list, line.c_str());
  list = curl_slist_append(list, "Expect:");  // no 100-continue round trip
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> list_guard(list, curl_slist_free_all);

  Transfer t;
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, list);
  if (!ua_line) curl_easy_setopt(h, CURLOPT_USERAGENT, agent.c_str());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  char error_text[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, CONNECT_TIMEOUT_S);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, LOW_SPEED_LIMIT);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, LOW_SPEED_TIME_S);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, REQUEST_TIMEOUT_S);
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(MAX_ANSWER_BYTES));
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, a.no_redirect ? 0L : 1L);
  // The transport's own redirects count against the requests one call may make.
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, long(std::max(0, MAX_REQUESTS_PER_CALL - made - 1)));
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
  // Only plain-HTTP requests go through the caller's proxy; never the environment's.
  std::string proxy_url = (a.proxy && !secure) ? "http://" + *a.proxy : std::string();
  curl_easy_setopt(h, CURLOPT_PROXY, proxy_url.c_str());
  std::shared_ptr<const std::string> pem;
  {
    std::lock_guard<std::mutex> g(ca_bundle().lock);
    pem = ca_bundle().pem;
  }
  if (pem) {
    curl_blob blob{const_cast<char*>(pem->data()), pem->size(), CURL_BLOB_NOCOPY};
    curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob);
  }
  // Without a cookie string of the caller's, the per-user store sends and keeps cookies.
  const bool use_store = a.cookies == nullptr;
  if (use_store) {
    curl_easy_setopt(h, CURLOPT_SHARE, store().share);
    curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");
  }

  // 5. Send.
  Bytes local_body_bytes;
  Bytes& bb = a.body_bytes ? *a.body_bytes : local_body_bytes;
  bool filled_body_bytes = false;
  if (a.method != 0) {
    if (bb.empty()) {
      bb = text_of(a.body);
      filled_body_bytes = true;
    }
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(bb.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, bb.data());
    if (!post) curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "GET");
  } else {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  }
  // 6. Read.
  const CURLcode rc = curl_easy_perform(h);
  long redirects = 0, status = 0;
  curl_off_t connect_us = 0;
  curl_easy_getinfo(h, CURLINFO_REDIRECT_COUNT, &redirects);
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &connect_us);
  report.requests = made + 1 + int(redirects);
  report.http_status = int(status);
  report.connected = report.connected || connect_us > 0 || status != 0;
  if (use_store && text_contains(t.header_block, "Set-Cookie", false)) {
    std::lock_guard<std::mutex> g(store().admin_lock);
    save_store_locked(store());
  }
  if (rc == CURLE_OK && !t.headers_done) {
    // The transport takes a connection that closes inside the headers as an answer.
    report.curl_code = CURLE_RECV_ERROR;
    std::snprintf(error_text, sizeof error_text, "the answer ended inside its headers");
  }
  if (rc != CURLE_OK || !t.headers_done) {
    // No answer came whole (no connection, a reset, a cut body, a time-out, the size cap,
    // too many redirects, a cancel): the call fails and the caller's variables stay as
    // they were.
    if (rc != CURLE_OK) report.curl_code = int(rc);
    report.curl_error = error_text[0] ? error_text : curl_easy_strerror(rc);
    if (t.too_big) report.curl_error = "answer larger than the limit";
    if (filled_body_bytes) bb.clear();
    return {};
  }
  guard.reset();  // 8. close before the header block is processed

  // 4 (cont.). The completed header text reaches the caller's variable.
  if (a.headers) *a.headers = hdr;
  // 7. Raw header block; one that does not fit the 5000-byte buffer is not read.
  std::string raw = t.header_block.size() + 1 <= size_t(RAW_HEADER_BUFFER) ? t.header_block
                                                                            : std::string();
  if (a.raw_headers) *a.raw_headers = raw;
  // 9-10. Scan it.
  std::string returned;
  std::string local_location;
  std::string& location = a.location ? *a.location : local_location;
  for (const std::string& line : split_text(raw, "\r\n")) {
    if (text_contains(line, "Location:")) location = header_value(line);
    if (text_contains(line, "Set-Cookie")) {
      returned += trim_spaces(text_between(line, "Set-Cookie:", ";"));
      returned += "; ";
    }
  }
  if (returned.size() >= 2 && returned.compare(returned.size() - 2, 2, "; ") == 0)
    returned.resize(returned.size() - 2);
  // 11. Merge into the caller's cookie string.
  if (a.cookies) merge_cookies(*a.cookies, returned);
  if (a.returned_cookies) *a.returned_cookies = returned;
  // 12.
  if (location.empty()) location = raw;
  // 13. A 301 the transport did not follow is followed here, a bounded number of times.
  if (text_between(raw, "HTTP/1.1 ", " Moved") == "301") {
    if (followups >= MAX_301_FOLLOWUPS || report.requests >= MAX_REQUESTS_PER_CALL) {
      report.curl_code = CURLE_TOO_MANY_REDIRECTS;
      report.curl_error = "too many redirects";
      return {};
    }
    Args next = a;
    next.url = location + url_path(a.url);
    location.clear();
    std::string carried_headers = hdr;
    if (!next.headers) next.headers = &carried_headers;
    if (!next.body_bytes) next.body_bytes = &local_body_bytes;
    if (!next.location) next.location = &local_location;
    return perform(next, followups + 1, report.requests, as_text);
  }
  // 14. Result.
  report.ok = true;
  if (!as_text) return std::move(t.body);
  return answer_text(t.body, raw);
}

}  // namespace

std::string answer_text(const Bytes& body, const std::string& raw_headers) {
  if (has_utf8_mark(body, raw_headers)) return text_of(utf8_bytes_to_gbk_bytes(body));
  return text_of(body);
}

namespace {
Bytes call(Args a, bool as_text) {
  this_thread_report = RequestReport{};
  this_thread_report.url = a.url;
  const bool post = a.method == 1;
  Bytes out = perform(std::move(a), 0, 0, as_text);
  log_outcome(this_thread_report, post);
  return out;
}
}  // namespace

std::string http_request(const std::string& url, int method, const std::string& body,
                         std::string* cookies, std::string* returned_cookies, std::string* headers,
                         std::string* location, bool no_redirect, Bytes* body_bytes,
                         const std::string* proxy, std::string* raw_headers) {
  return call(Args{url, method, body, cookies, returned_cookies, headers, location, no_redirect,
                   body_bytes, proxy, raw_headers},
              true);
}

Bytes http_request_bytes(const std::string& url, int method, const std::string& body,
                         std::string* cookies, std::string* returned_cookies, std::string* headers,
                         std::string* location, bool no_redirect, Bytes* body_bytes,
                         const std::string* proxy, std::string* raw_headers) {
  return call(Args{url, method, body, cookies, returned_cookies, headers, location, no_redirect,
                   body_bytes, proxy, raw_headers},
              false);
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
