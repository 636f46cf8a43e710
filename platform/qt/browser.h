// The embedded browser: a QWebEngineView with the few operations and events the program
// uses. All browsers share one web profile whose cookies are refreshed from the request
// engine's cookie store before every navigation, so pages see the account's cookies.
#pragma once

#include "platform/qt/window_side.h"

#include <QString>
#include <QWebEngineView>
#include <functional>
#include <string>
#include <vector>

class QWebEngineProfile;

namespace tavlo {

class Browser : public QWebEngineView {
 public:
  explicit Browser(QWidget* parent = nullptr);
  ~Browser() override;

  void navigate(const QString& address);
  // The address of the last load that succeeded: "" before any, and after a load that
  // failed (the browser then shows an error page). While a navigation asked for here is
  // still under way, its address.
  QString current_address() const;
  // Gives the browser its page in the shared profile (navigate does this itself).
  void ensure_page();
  // The next navigation runs in a new page: nothing the old page's renderer keeps in its
  // memory (scripts, pictures) is reused.
  void start_afresh();
  // Right-clicks inside the page show nothing.
  void refuse_context_menu();

  // The status-line stream: a loading text while a document loads; when a load ends, "完成"
  // for each of its frames and three for the document (its download, the document, and the
  // line returning to idle); "完成" again when the line returns to idle later.
  std::function<void(const QString&)> on_status_text;
  // A page asks for a new window. Returns false to leave it to the default (the user's own
  // browser), or true with the browser to open it in, nullptr cancelling it.
  std::function<bool(QWebEngineView*& into)> on_new_window;

  // The status text of a completed load.
  static QString done_text();

  // What the page's new-window request gets (see on_new_window); used by the page.
  QWebEnginePage* new_window_page();

 private:
  void status(const QString& text);
  void load_ended(bool ok);
  bool has_page_ = false;
  QString loaded_;   // the last load, when it succeeded
  QString pending_;  // asked for by navigate() and not ended yet
  bool pending_started_ = false;
  unsigned long long load_serial_ = 0;  // a completion report belongs to one load
  std::vector<long long> external_opens_;  // when pop-ups went to the user's browser (ms)
};

// The one web profile (created on first use, on the UI thread).
QWebEngineProfile* web_profile();
// Copies the request engine's cookie store into the web profile.
void copy_cookie_store_to_profile();
// Removes every cookie the web profile holds (a logout: the pages no longer see the
// account). The request engine's store is cleared on its own.
void clear_profile_cookies();
// Parses the engine's Netscape-format cookie lines; exposed for tests.
struct NetscapeCookie {
  std::string domain;  // as written, maybe with a leading "."
  bool include_subdomains = false;
  std::string path;
  bool secure = false;
  long long expires = 0;
  std::string name, value;
  bool http_only = false;
};
bool parse_netscape_cookie_line(const std::string& line, NetscapeCookie& out);
// Clears the browser's temporary files: the files under the profile's cache folder go
// (folders kept), and from here on every address is fetched afresh the first time it is
// asked for, so nothing cached before is served again. Cookies are kept.
void clear_temporary_internet_files();
// Opens an http or https address in the user's default browser; other schemes are refused.
bool open_in_default_browser(const QUrl& address);

}  // namespace tavlo
