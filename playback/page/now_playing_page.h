// The now-playing page: the loading picture over the browser until the play-API page has
// completed, the status accumulator that tells when, and the capture window that swallows
// the play page's pop-ups; without a play-API page, the built-in player in their place.
#pragma once

#include "platform/qt/window_side.h"

#include <QPointer>
#include <QString>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "playback/page/play.h"
#include "stream/stream.h"
#include "web/bounds.h"

class QElapsedTimer;
class QLabel;
class QTimer;
class QLineEdit;
class QWebEngineView;
class QWidget;

namespace tavlo {

class Browser;
class Player;
class Shell;

class NowPlayingPage {
 public:
  explicit NowPlayingPage(Shell& shell);
  ~NowPlayingPage();
  NowPlayingPage(const NowPlayingPage&) = delete;
  NowPlayingPage& operator=(const NowPlayingPage&) = delete;

  // Plays `link` by `route` (play.h); a link the built-in player cannot open only gives a
  // notice. A play replaces the one before.
  void play(const std::string& link, PlayRoute route);
  // The tab was closed: the browser leaves the film; the built-in player stops and what fed
  // it is released.
  void close();

  // What the last play asked for: its route and the address it opened (encoded for the
  // play-API page), and the way it went.
  PlayRoute route() const { return route_; }
  const std::string& address() const { return address_; }
  PlayWay way() const { return way_; }
  // The built-in player, made when it is first needed (nullptr before).
  Player* player() const { return player_.get(); }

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
  void play_builtin(PlayWay way, const std::string& link, double start_s);
  // Stops the built-in player and releases what fed it; `keep_resume` keeps the place to
  // come back to when the page is shown again.
  void stop_builtin(bool keep_resume);
  void page_changed();
  // The play engine's side of a built-in play: opened on a worker, watched while it waits,
  // closed (its cache emptied) when the play stops or ends.
  void open_in_engine(const std::string& link, double start_s);
  void engine_opened(const stream::Opened& opened, double start_s);
  void engine_tick();
  void release_engine();

  Shell& shell_;
  QLabel* root_;
  QLabel* loading_;
  Browser* browser_;
  QLineEdit* status_;
  PlayRoute route_ = PlayRoute::direct;
  PlayWay way_ = PlayWay::web_page;
  std::string address_;
  Capture capture_;
  std::unique_ptr<Player> player_;
  // The built-in play the user left by showing another page: picked up where it was when
  // the page is shown again.
  struct Resume {
    bool pending = false;
    PlayWay way = PlayWay::player;
    std::string link;
    double position = 0;
  } resume_;
  bool playing_builtin_ = false;
  // The engine's stream of this play: `feed_->generation` names the current play (a worker
  // whose play was replaced drops what it opened); `opening` is the stream being opened,
  // `stream_` the one the player reads.
  struct Feed {
    std::atomic<std::uint64_t> generation{0};
    std::atomic<stream::StreamId> opening{0};
  };
  std::shared_ptr<Feed> feed_ = std::make_shared<Feed>();
  stream::StreamId stream_ = 0;
  std::int64_t stream_size_ = 0;
  bool engine_used_ = false;
  bool first_frame_ = false;
  QTimer* engine_clock_ = nullptr;
  std::unique_ptr<QElapsedTimer> waited_;
};

}  // namespace tavlo
