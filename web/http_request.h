// The one way to the network: a blocking HTTP request over libcurl, with the program's
// header completion, cookie harvest and merge, Location and 301 rules.
// Optional and out arguments are pointers: nullptr means "absent".
#pragma once

#include <chrono>
#include <functional>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include "web/bounds.h"
#include "web/text_codecs.h"

namespace tavlo {

inline constexpr const char* DEFAULT_USER_AGENT =
    "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1; VX3KP; .NET CLR 2.0.50727; "
    ".NET CLR 3.0.04506.648; .NET CLR 3.5.21022)";

enum class HttpMethod {
  kGet,          // no body
  kPost,         // the body with POST
  kGetWithBody,  // the body with GET
};

// What one call sends besides the address, and the caller's variables that receive what
// the answer said. A null pointer is an argument not supplied; for `cookies` that matters
// beyond the value: a supplied string, even an empty one, bypasses the per-user store.
// On a failed call (no answer came whole) no variable is changed.
struct RequestOptions {
  HttpMethod method = HttpMethod::kGet;
  std::string body{};                       // form text, sent as its bytes
  std::string* cookies = nullptr;           // in/out: sent, then merged with the answer's
  std::string* returned_cookies = nullptr;  // out: the answer's items joined by "; "
  std::string* headers = nullptr;           // in/out: extra lines; the default ones are added
  std::string* location = nullptr;          // out: the Location header, else the header block
  bool no_redirect = false;                 // the transport follows no redirect itself
  Bytes* body_bytes = nullptr;              // in/out: sent instead of `body` when not empty
  std::optional<std::string> proxy{};       // host:port, for plain-HTTP addresses only
  std::string* raw_headers = nullptr;       // out: the final answer's header block
  int* status = nullptr;                    // out: the final answer's HTTP status
  // A smaller cap than MAX_ANSWER_BYTES for what this call expects (0: that one); a larger
  // answer fails the call as soon as its length shows, unread.
  long long max_answer_bytes = 0;
  // When set, the call (every request it makes) ends by then at the latest, as a timed-out
  // one (curl 28), within the engine's own bounds; a call whose time is up asks nothing.
  std::optional<std::chrono::steady_clock::time_point> deadline{};
};

// Text form: the body converted to GBK when it looks like UTF-8, up to its first zero byte.
std::string http_request(const std::string& url, const RequestOptions& options = {});
// Bytes form: the body exactly as the server sent it.
Bytes http_request_bytes(const std::string& url, const RequestOptions& options = {});

// The text form of an answer that came in bytes form, with the raw header block it came
// with: what http_request would have given.
std::string answer_text(const Bytes& body, const std::string& raw_headers);

// Why the last call on this thread ended as it did. The calls themselves keep the
// platform's contract (an empty result on failure); this is the side channel that says why,
// for the command-line front end, TAVLO_DEBUG=1 and tests.
struct RequestReport {
  std::string url;          // the address the call was given
  bool ok = false;          // an answer arrived whole (any HTTP status)
  bool connected = false;   // a connection to the server was made
  int requests = 0;         // requests made, redirects included
  int http_status = 0;      // of the last answer, 0 when none came
  int curl_code = 0;        // libcurl's code for the failure, 0 when none
  std::string curl_error;   // libcurl's message for it
  std::string why() const;  // one line for a person: what happened
};
const RequestReport& last_request_report();

// While `stop` returns true, every request of this thread that runs ends at once as a
// failed one (it is asked several times a second). For a job that a newer one replaces.
class RequestCancel {
 public:
  explicit RequestCancel(std::function<bool()> stop);
  ~RequestCancel();
  RequestCancel(const RequestCancel&) = delete;
  RequestCancel& operator=(const RequestCancel&) = delete;

 private:
  std::function<bool()> stop_;
  std::function<bool()>* outer_;
};

// What the engine takes from an answer's raw header block. Only lines named "Location"
// and "Set-Cookie" count (any case; "Content-Location" is another header). The last
// Location line gives `location`. Each Set-Cookie line gives its item, the text between
// "Set-Cookie:" and the next ";" trimmed (an empty item when no ";" follows); an item that
// holds a control byte or is longer than MAX_COOKIE_ITEM_BYTES is left out, and a cookie
// the line expires (Max-Age <= 0, or an Expires date before `now`) is "name=deleted".
struct AnswerHeaders {
  bool has_location = false;
  std::string location;
  std::string returned_cookies;  // the items joined by "; "
};
AnswerHeaders read_answer_headers(std::string_view raw_headers, std::time_t now);

// Header, cookie and URL helpers.
std::string header_value(std::string_view line);
std::string url_host(std::string_view url, bool domain_only = false, bool keep_port = false);
int url_port(std::string_view url);
std::string url_path(std::string_view url);
// The kept cookie string updated with a fresh one, stored back into `kept`; both lose their
// spaces. Fresh items come first, then the kept ones the fresh string does not name; one
// item per name (the first), none that is deleted ("=deleted"), empty, too long, holds a
// control byte or ends inside a two-byte character; at most MAX_ACCOUNT_COOKIES items and MAX_ACCOUNT_COOKIE_BYTES, the oldest
// dropped first. Linear in the length of both.
std::string merge_cookies(std::string& kept, std::string& fresh);
std::string cookie_name(std::string_view item);
bool has_cookie_named(const TextList& items, std::string_view name);
std::string join_unique(std::string_view text, std::string_view sep);
int index_of_text(const TextList& items, std::string_view text);

// The per-user cookie store shared by every request that does not supply `cookies`.
// Call once in main, before any thread starts (also runs curl_global_init).
void http_global_init();
// The certificate authorities to trust for HTTPS, as PEM text ("" = the system's own).
void http_set_ca_bundle(std::string pem);
// What http_set_ca_bundle last set (nullptr = the system's own), for other transfers of
// the program that must trust the same authorities (the updater's download).
std::shared_ptr<const std::string> http_ca_bundle();
// Called with the whole store (Netscape cookie file text) after every change, to persist
// it; none = memory only. The platform layer hands in its atomic file write.
void cookie_store_set_saver(std::function<void(const std::string&)> saver);
// Adds the cookies of Netscape cookie file text, without saving.
void cookie_store_load(const std::string& netscape_text);
// The store's cookies as Netscape-format lines (for the browser adapter).
std::string cookie_store_dump();
// Adds Netscape-format lines or "Set-Cookie:" lines to the store (for tests and tools).
void cookie_store_add(const std::string& line);
void cookie_store_clear();

}  // namespace tavlo
