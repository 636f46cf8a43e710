// The built-in player: the picture (MpvView; a black box where there is no GL), a thin bar with the position and what is
// buffered that seeks on a click, a line for what the user should know (progress, a
// failure), the keys and mouse every player has, and a right-click menu with the file's
// subtitles and audio tracks. Made over a page, hidden until a play needs it. UI thread.
#pragma once

#include "platform/qt/window_side.h"

#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QEvent;
class QLabel;
class QMenu;
class QTimer;
class QWidget;

namespace tavlo {

class MpvCore;
class MpvView;
struct PlaybackEnd;

class Player {
 public:
  Player(QWidget* parent, QRect area);
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  QWidget* root() const { return root_; }
  // Where the film is drawn (the keys and the mouse go there).
  QWidget* picture() const { return picture_; }
  MpvCore& core() const { return *core_; }
  // Frames are drawn (there is GL, and mpv draws into it).
  bool drawing() const;

  // Shows the player and gives it the keyboard.
  void show();
  // Leaves full screen and hides the player (what plays goes on: stop it first).
  void hide();
  // Plays `url` (UTF-8) from `start_s` seconds, replacing what played.
  void open(const std::string& url, double start_s = 0);
  // Stops playback; the line and the bar are cleared, full screen is left.
  void stop();
  // The line over the picture ("" hides it); it stays until replaced.
  void say(const QString& line);
  QString line() const;
  // What the source holds of the file, as [start, end) fractions of its length (the engine's
  // pieces); empty: the bar shows mpv's own buffer.
  void set_source_ranges(std::vector<std::pair<double, double>> fractions);

  // Where the film is, in seconds.
  double position() const;

  bool full_screen() const { return full_screen_; }
  void set_full_screen(bool on);
  void toggle_pause();
  // Seeks to `fraction` (0..1) of the film.
  void seek_to(double fraction);

  // The subtitle and audio menus' work: select track `id` of `type` ("sub", "audio"); a
  // subtitle id of 0 turns subtitles off.
  void select_track(const std::string& type, long long id);

  // The film ended by itself: `failure` is "" at its end, else the line already said (the
  // player has stopped). The page releases what feeds the player.
  std::function<void(const QString& failure)> on_ended;
  // The film plays: its first frame was drawn (where no picture is drawn: its clock moved).
  std::function<void()> on_playing;

 private:
  bool key(QEvent* e);
  bool mouse(QEvent* e);
  void lay_out();
  void state_changed();
  void ended(const PlaybackEnd& end);
  void fail(const QString& line);
  void flash(const QString& text);
  void draw_bar();
  void bar_pressed(int x);
  void show_menu();

  std::unique_ptr<MpvCore> core_;
  QWidget* root_;
  MpvView* view_ = nullptr;  // nullptr without GL
  QWidget* picture_;
  QLabel* bar_;
  QLabel* line_;
  QTimer* flash_timer_;
  QString said_;  // the lasting line under a flashed one

  void fill_window();

  QPointer<QWidget> alive_;  // the root, while it exists (a page's window may go first)
  // Full screen: the window fills the screen and the player and each widget it lies in fill
  // their parents, above their siblings; this is how each was, to put back.
  struct Placed {
    QPointer<QWidget> widget;
    QRect geometry;
    QPointer<QWidget> above;  // the sibling just above it, to go back under
  };
  std::vector<Placed> placed_;
  QPointer<QWidget> window_;
  QSize window_min_, window_max_;
  bool window_hooked_ = false;
  bool full_screen_ = false;
  void playing();

  bool started_ = false;         // this load plays
  bool tracks_checked_ = false;  // the file's tracks were looked at once it loaded
  bool audio_checked_ = false;
  std::vector<std::pair<double, double>> source_ranges_;
  QString bar_drawn_;  // what the bar shows now, so a redraw happens only on a change
};

}  // namespace tavlo
