#include "cli/fetch_command.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

#include "platform/hosts.h"
#include "web/http_request.h"

namespace tavlo {
namespace {

const char* const USAGE =
    "usage: tavlo-cli fetch URL [--post BODY] [--cookies STR] [--header LINES] [--no-redirect] "
    "[--proxy HOST:PORT] [--bytes]\n";

int usage(const std::string& why) {
  std::fprintf(stderr, "tavlo-cli fetch: %s\n%s", why.c_str(), USAGE);
  return EXIT_BAD_ARGUMENTS;
}

// The words as given (UTF-8); which options were given at all.
struct FetchArgs {
  std::string url, post_body, cookies, headers, proxy;
  const CLI::Option *post = nullptr, *have_cookies = nullptr, *have_proxy = nullptr;
  bool no_redirect = false, bytes = false;
};

// Header lines given on the command line may use a real CR LF or the two-character
// escapes "\r\n"; the engine wants CR LF between lines.
std::string header_lines(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == 'r' || s[i + 1] == 'n')) {
      out.push_back(s[i + 1] == 'r' ? '\r' : '\n');
      ++i;
    } else {
      out.push_back(s[i]);
    }
  }
  // A bare LF between lines becomes CR LF.
  std::string fixed;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\n' && (i == 0 || out[i - 1] != '\r')) fixed.push_back('\r');
    fixed.push_back(out[i]);
  }
  return fixed;
}

// Out values leave as UTF-8; bytes that are not valid anywhere become U+FFFD, never an
// exception from the JSON writer.
std::string out(const std::string& gbk_text) { return gbk_to_utf8(gbk_text); }

int fetch(const FetchArgs& a) {
  if (a.url.empty()) return usage("no address");
  const std::string url = utf8_to_gbk(a.url);
  const bool post = a.post->count() > 0, have_cookies = a.have_cookies->count() > 0;
  const std::string post_body = utf8_to_gbk(a.post_body);
  std::string cookies = utf8_to_gbk(a.cookies);
  std::string headers = header_lines(utf8_to_gbk(a.headers));
  const bool no_redirect = a.no_redirect, bytes = a.bytes;

  load_hosts();  // the extra certificate authority, if any
  std::string returned_cookies, location, raw_headers;
  std::string body;
  RequestOptions o;
  o.method = post ? HttpMethod::kPost : HttpMethod::kGet;
  o.body = post_body;
  o.cookies = have_cookies ? &cookies : nullptr;
  o.returned_cookies = &returned_cookies;
  o.headers = &headers;
  o.location = &location;
  o.no_redirect = no_redirect;
  if (a.have_proxy->count() > 0) o.proxy = utf8_to_gbk(a.proxy);
  o.raw_headers = &raw_headers;
  body = bytes ? http_request_bytes(url, o) : http_request(url, o);

  nlohmann::ordered_json j;
  // The bytes form is handed out as the server sent it (invalid UTF-8 replaced).
  j["body"] = bytes ? body : out(body);
  j["returned_cookies"] = out(returned_cookies);
  if (have_cookies) j["cookies"] = out(cookies);
  j["headers"] = out(headers);
  j["location"] = out(location);
  j["raw_headers"] = out(raw_headers);
  std::cout << j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << std::endl;
  const RequestReport& report = last_request_report();
  if (!report.ok) {
    std::fprintf(stderr, "tavlo-cli fetch: %s: %s\n", url.c_str(), report.why().c_str());
    return 1;
  }
  return 0;
}

}  // namespace

CliCommand add_fetch_command(CLI::App& cli) {
  auto a = std::make_shared<FetchArgs>();
  CLI::App* app = add_command(cli, "fetch", "one request through the program's engine; its outcome as JSON", USAGE);
  app->add_option("URL", a->url, "the address")->type_name("");
  a->post = app->add_option("--post", a->post_body, "send a POST with this body")->type_name("BODY");
  a->have_cookies =
      app->add_option("--cookies", a->cookies, "cookies to send; printed back with the answer's merged in")->type_name("STR");
  app->add_option("--header", a->headers, "header lines (CR LF, LF or \\r\\n between them)")->type_name("LINES");
  app->add_flag("--no-redirect", a->no_redirect, "do not follow a redirect");
  a->have_proxy = app->add_option("--proxy", a->proxy, "an HTTP proxy")->type_name("HOST:PORT");
  app->add_flag("--bytes", a->bytes, "hand out the body as the server sent it");
  return {app, [a] { return fetch(*a); }};
}

}  // namespace tavlo
