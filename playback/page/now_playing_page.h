// The now-playing page: the loading picture over the browser until the play-API page has
// completed, the status accumulator that tells when, and the capture window that swallows
// the play page's pop-ups.
#pragma once

#include "platform/qt/window_side.h"

#include <QPointer>
#include <QString>
#include <array>
#include <string>

#include "playback/page/play.h"
#include "web/bounds.h"

class QLabel;
class QLineEdit;
class QWebEngineView;
class QWidget;

namespace tavlo {

class Browser;
class Shell;

class NowPlayingPage {
 public:
  explicit NowPlayingPage(Shell& shell);
  ~NowPlayingPage();
  NowPlayingPage(const NowPlayingPage&) = delete;
  NowPlayingPage& operator=(const NowPlayingPage&) = delete;

  void play(const std::string& link, PlayRoute route);
  // The tab was closed: the browser leaves the film.
  void close();

  // What the last play asked for: its route and the address it opened (encoded for the
  // play-API page).
  PlayRoute route() const { return route_; }
  const std::string& address() const { return address_; }

  // Events of 正在播放浏览器 (public for tests that feed them).
  void status_changed(const QString& text);
  // True when handled: `into` is the capture browser, or nullptr when the pop-up is
  // cancelled (the slots are full). False outside the play-API route: the default way.
  bool new_window(QWebEngineView*& into);

  // The capture window: present only while it holds captured pop-ups.
  struct Capture {
    QPointer<QWidget> window;
    int count = 0;
    std::array<QPointer<QWidget>, POPUP_SLOTS> browsers{};
  };
  Capture& capture() { return capture_; }

 private:
  void load_capture_window();
  void destroy_capture_window();

  Shell& shell_;
  QLabel* root_;
  QLabel* loading_;
  Browser* browser_;
  QLineEdit* status_;
  PlayRoute route_ = PlayRoute::direct;
  std::string address_;
  Capture capture_;
};

}  // namespace tavlo
