// Header, cookie and URL helpers of the request engine.
#include "web/http_request.h"

#include <curl/curl.h>

#include <ctime>
#include <string>
#include <unordered_set>

#include "web/bounds.h"

namespace tavlo {

std::string header_value(std::string_view line) {
  int c = text_find(line, ":");
  if (c < 0) return {};
  return trim_spaces(line.substr(std::size_t(c)));
}

std::string url_host(std::string_view url, bool domain_only, bool keep_port) {
  std::string t = to_lower_ascii(url);
  if (t.empty() || t.back() != '/') t.push_back('/');
  std::string scheme = "https://";
  if (t.rfind("https://", 0) != 0) {
    scheme = "http://";
    if (!text_contains(t, "http://")) t = "http://" + t;
  }
  std::string host = text_between(t, scheme, "/", 1, true);
  if (domain_only) {
    TextList labels = split_text(host, ".");
    if (labels.size() >= 2) host = labels[labels.size() - 2] + "." + labels.back();
  }
  if (keep_port) return host;
  int c = text_find(host, ":");
  return c > 0 ? host.substr(0, std::size_t(c - 1)) : host;
}

int url_port(std::string_view url) {
  std::string host = url_host(url, false, true);
  int c = text_find_last(host, ":");
  if (c < 0) return to_lower_ascii(url.substr(0, 5)) == "https" ? 443 : 80;
  long long n = 0;
  for (std::size_t i = std::size_t(c); i < host.size() && host[i] >= '0' && host[i] <= '9'; ++i) {
    n = n * 10 + (host[i] - '0');
    if (n > 0x7FFFFFFF) return 0;  // no such port; never overflow
  }
  return int(n);
}

std::string url_path(std::string_view url) {
  std::string host = url_host(url);
  // The host is looked for after the scheme, so a host such as "h" is not found inside
  // "http" itself.
  int scheme = text_find(url, "://");
  int h = text_find(url, host, scheme > 0 ? scheme + 3 : 1, true);
  if (h < 0) h = 1;
  int slash = text_find(url, "/", h);
  if (slash < 0) return "/";
  return std::string(url.substr(std::size_t(slash - 1)));
}

std::string cookie_name(std::string_view item) {
  int eq = text_find(item, "=");
  return trim_spaces(eq < 0 ? item : item.substr(0, std::size_t(eq - 1)));
}

bool has_cookie_named(const TextList& items, std::string_view name) {
  for (const std::string& it : items)
    if (cookie_name(it) == name) return true;
  return false;
}

int index_of_text(const TextList& items, std::string_view text) {
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i] == text) return int(i + 1);
  return -1;
}

std::string join_unique(std::string_view text, std::string_view sep) {
  std::unordered_set<std::string_view> kept;
  std::string out;
  const TextList items = split_text(text, sep);
  for (const std::string& it : items) {
    if (!kept.insert(it).second) continue;
    out += it;
    out += sep;
  }
  if (!out.empty()) out.resize(out.size() - sep.size());
  return out;
}

namespace {

bool has_control_byte(std::string_view s) {
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

// Whether the text's last two-byte character lacks its second byte: joined to a separator,
// such an item would swallow it.
bool ends_inside_a_character(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) i += static_cast<unsigned char>(s[i]) >= 0x80 ? 2 : 1;
  return i > s.size();
}

bool ends_with(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// The name of a header line ("Set-Cookie" of "Set-Cookie: a=1"), lower-cased.
std::string header_name(std::string_view line) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return {};
  return to_lower_ascii(trim_spaces(line.substr(0, colon)));
}

// Whether the attributes of a Set-Cookie line end the cookie now: a Max-Age of zero or
// less, or without a Max-Age an Expires date already past.
bool expires_now(std::string_view line, std::time_t now) {
  bool have_max_age = false, gone = false;
  std::time_t expires = -1;
  const TextList parts = split_text(line, ";");
  for (std::size_t i = 1; i < parts.size(); ++i) {
    const std::string attribute = trim_spaces(parts[i]);
    const std::size_t eq = attribute.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = to_lower_ascii(trim_spaces(std::string_view(attribute).substr(0, eq)));
    const std::string value = trim_spaces(std::string_view(attribute).substr(eq + 1));
    if (key == "max-age" && !value.empty()) {
      // Digits with an optional sign; anything else is no Max-Age.
      const bool negative = value[0] == '-';
      const std::string_view digits = std::string_view(value).substr(negative || value[0] == '+' ? 1 : 0);
      if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) continue;
      have_max_age = true;
      gone = negative || digits.find_first_not_of('0') == std::string_view::npos;
    } else if (key == "expires" && value.size() <= MAX_COOKIE_DATE_BYTES) {
      expires = curl_getdate(value.c_str(), nullptr);
    }
  }
  if (have_max_age) return gone;
  return expires != -1 && expires < now;
}

}  // namespace

AnswerHeaders read_answer_headers(std::string_view raw_headers, std::time_t now) {
  AnswerHeaders out;
  for (const std::string& line : split_text(raw_headers, "\r\n")) {
    const std::string name = header_name(line);
    if (name == "location") {
      out.has_location = true;
      out.location = header_value(line);
    } else if (name == "set-cookie") {
      std::string item = trim_spaces(text_between(line, "Set-Cookie:", ";"));
      // A bare CR, a tab or any other control byte: not a cookie that can be sent back.
      if (has_control_byte(item) || item.size() > MAX_COOKIE_ITEM_BYTES) continue;
      if (!item.empty() && expires_now(line, now)) item = cookie_name(item) + "=deleted";
      out.returned_cookies += item;
      out.returned_cookies += "; ";
    }
  }
  if (ends_with(out.returned_cookies, "; ")) out.returned_cookies.resize(out.returned_cookies.size() - 2);
  return out;
}

std::string merge_cookies(std::string& kept, std::string& fresh) {
  kept = remove_spaces(kept);
  fresh = remove_spaces(fresh);
  std::unordered_set<std::string> named;
  std::string k;
  std::size_t count = 0;
  bool full = false;
  auto take = [&](const std::string& item) {
    if (item.empty() || has_control_byte(item) || item.size() > MAX_COOKIE_ITEM_BYTES ||
        ends_inside_a_character(item))
      return;
    // One item per name: the first; a deleted cookie hides the older items of its name.
    if (!named.insert(cookie_name(item)).second || ends_with(item, "=deleted")) return;
    if (full || count == MAX_ACCOUNT_COOKIES || k.size() + 2 + item.size() > MAX_ACCOUNT_COOKIE_BYTES) {
      full = true;  // the older ones go
      return;
    }
    if (!k.empty()) k += "; ";
    k += item;
    ++count;
  };
  for (const std::string& item : split_text(fresh, ";")) take(item);
  for (const std::string& item : split_text(kept, ";")) take(item);
  kept = std::move(k);
  return kept;
}

}  // namespace tavlo
