/*
 * Builds the player over a page and runs it on the UI thread: a black root label holds the
 * picture, the seek bar and a centred line, laid out again on each resize. MpvCore reports through
 * on_change, on_end and on_first_frame, which lead to state_changed, ended and playing; these
 * check the load once, turn failures into a stopping line and redraw the bar. Keys and mouse on
 * the picture and root become mpv commands, full-screen toggles or the track menu. The per-load
 * flags started_, tracks_checked_ and audio_checked_ are reset by open, so each check runs once
 * per film.
 */
#include "player/player.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "player/mpv_core.h"
#include "player/mpv_view.h"
#include "shell/event_hook.h"
#include "shell/window_parts.h"
#include "web/debug_log.h"

namespace tavlo {

namespace {

// The bar under the picture: its height, the track's inset and thickness, the room the time
// text takes at its right.
constexpr int BAR_HEIGHT = 22;
constexpr int TRACK_INSET = 8;
constexpr int TRACK_THICKNESS = 4;
constexpr int TIME_TEXT_WIDTH = 112;
// The line over the picture: at most this wide, this high.
constexpr int LINE_WIDTH = 600;
constexpr int LINE_HEIGHT = 64;
// Keys: seconds a left/right arrow seeks, volume steps of the up/down arrows.
constexpr const char* SEEK_STEP_S = "5";
constexpr const char* VOLUME_STEP = "5";
// A flashed line (volume, mute, a silent film) stays this long.
constexpr int FLASH_MS = 1500;
constexpr int NOTE_MS = 5000;
// A film that ends more than this short of its length broke off.
constexpr double BROKE_OFF_MARGIN_S = 3;
// After the first frame, the sound is looked at once it had this long to start.
constexpr int SOUND_CHECK_MS = 1500;

// Whole seconds only; negative, NaN or infinite input shows as zero. For example, 3725 gives
// "1:02:05" and 65 gives "01:05", so the hours field appears only from one hour up.
QString clock_text(double seconds) {
  const long long s = seconds > 0 && std::isfinite(seconds) ? static_cast<long long>(seconds) : 0;
  const long long h = s / 3600, m = s / 60 % 60, sec = s % 60;
  return h > 0 ? QString::asprintf("%lld:%02lld:%02lld", h, m, sec) : QString::asprintf("%02lld:%02lld", m, sec);
}

// With no title, the label is the kind text followed by the track id; a language and a codec, when
// known, are added in brackets and parentheses.
QString track_label(const MediaTrack& t, const char* kind) {
  QString label = t.title.empty() ? QString::fromUtf8(kind) + QString::number(t.id) : QString::fromStdString(t.title);
  if (!t.lang.empty()) label += QStringLiteral(" [%1]").arg(QString::fromStdString(t.lang));
  if (!t.codec.empty()) label += QStringLiteral(" (%1)").arg(QString::fromStdString(t.codec));
  return label;
}

// True only for a video track not flagged as a picture, so a file whose only video track carries
// that flag counts as having no film.
bool has_film_video(const PlaybackState& s) {
  return std::any_of(s.tracks.begin(), s.tracks.end(),
                     [](const MediaTrack& t) { return t.type == "video" && !t.picture; });
}
bool has_audio(const PlaybackState& s) {
  return std::any_of(s.tracks.begin(), s.tracks.end(), [](const MediaTrack& t) { return t.type == "audio"; });
}

}  // namespace

// The root is sized by place to the given area, and every other widget is its child, so hiding the
// root hides the whole player.
Player::Player(QWidget* parent, QRect area) : core_(std::make_unique<MpvCore>()) {
  root_ = place(new QLabel(parent), "播放器", area.x(), area.y(), area.width(), area.height());
  // alive_ turns null once Qt deletes the root, which lets the destructor tell whether view_ went
  // with it.
  alive_ = root_;
  root_->setStyleSheet(QStringLiteral("background:#000000;"));
  root_->setFocusPolicy(Qt::NoFocus);
  if (opengl_widgets_available()) {
    view_ = new MpvView(root_, *core_);
    picture_ = view_;
  } else {
    // No GL here: the film plays without a picture, and this box takes the keys and mouse.
    core_->no_picture();
    picture_ = new QLabel(root_);
    picture_->setFocusPolicy(Qt::StrongFocus);
  }
  picture_->setObjectName(u8("视频画面"));
  bar_ = new QLabel(root_);
  bar_->setObjectName(u8("播放进度条"));
  bar_->setCursor(Qt::PointingHandCursor);
  line_ = new QLabel(root_);
  line_->setObjectName(u8("播放提示"));
  line_->setAlignment(Qt::AlignCenter);
  line_->setWordWrap(true);
  line_->setStyleSheet(QStringLiteral("background:rgba(13,39,64,210); color:#e6f2fa; padding:6px;"));
  line_->setAttribute(Qt::WA_TransparentForMouseEvents);
  line_->hide();
  flash_timer_ = new QTimer(root_);
  flash_timer_->setSingleShot(true);
  // When a flash ends, the line goes back to said_, the lasting line it covered.
  QObject::connect(flash_timer_, &QTimer::timeout, root_, [this] { say(said_); });
  root_->hide();
  lay_out();

  core_->on_change = [this] { state_changed(); };
  core_->on_end = [this](const PlaybackEnd& end) { ended(end); };
  core_->on_first_frame = [this] { playing(); };
  // The picture takes both keys and mouse; the root takes keys only and relays out on resize; the
  // bar seeks on a left press at the press's x.
  hook_events(picture_, [this](QEvent* e) { return key(e) || mouse(e); });
  hook_events(root_, [this](QEvent* e) {
    if (e->type() == QEvent::Resize) lay_out();
    return key(e);
  });
  hook_events(bar_, [this](QEvent* e) {
    if (e->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
      bar_pressed(static_cast<int>(static_cast<QMouseEvent*>(e)->position().x()));
      return true;
    }
    return false;
  });
}

Player::~Player() {
  // The picture goes before the core (its render context belongs to the core).
  if (alive_) delete view_;
  // core_ is destroyed after this body, so the callbacks into this Player are cleared first.
  core_->on_change = nullptr;
  core_->on_end = nullptr;
  core_->on_first_frame = nullptr;
}

bool Player::drawing() const { return view_ && view_->drawing(); }

void Player::lay_out() {
  const int w = root_->width(), h = root_->height();
  picture_->setGeometry(0, 0, w, h - BAR_HEIGHT);
  bar_->setGeometry(0, h - BAR_HEIGHT, w, BAR_HEIGHT);
  // The line keeps 20 px clear on each side of a narrow player: at w = 500 it is 460 wide at x =
  // 20; at w = 900 it is 600 wide at x = 150.
  const int lw = std::min(LINE_WIDTH, w - 40);
  line_->setGeometry((w - lw) / 2, (h - BAR_HEIGHT - LINE_HEIGHT) / 2, lw, LINE_HEIGHT);
  // Clearing the remembered bar forces draw_bar to paint at the new size even when the time and
  // ranges are unchanged.
  bar_drawn_.clear();
  draw_bar();
}

void Player::show() {
  root_->show();
  root_->raise();
  picture_->setFocus();
}

void Player::hide() {
  set_full_screen(false);
  root_->hide();
}

void Player::open(const std::string& url, double start_s) {
  // Starting a new load resets the once-per-load checks and drops the last film's source ranges
  // before the core loads the URL.
  started_ = false;
  tracks_checked_ = false;
  audio_checked_ = false;
  source_ranges_.clear();
  core_->load(url, start_s);
  draw_bar();
}

void Player::stop() {
  core_->stop();
  started_ = false;
  picture_->update();  // black again
  set_full_screen(false);
  source_ranges_.clear();
  flash_timer_->stop();
  say({});
  draw_bar();
}

void Player::say(const QString& line) {
  // During a flash the displayed text changes but said_ keeps the line the flash will restore.
  if (!flash_timer_->isActive()) said_ = line;
  line_->setText(line);
  line_->setVisible(!line.isEmpty());
  line_->raise();
  if (!line.isEmpty() && debug_log_enabled()) debug_log("player: " + line.toStdString());
}

void Player::playing() {
  if (started_) return;
  started_ = true;
  debug_log(drawing() ? "player: first frame" : "player: playing without a picture");
  say({});
  // Skipped when the audio was already dealt with (a decoder failure flashed) or nothing is loaded
  // any more when the timer fires.
  QTimer::singleShot(SOUND_CHECK_MS, root_, [this] {
    const PlaybackState& s = core_->state();
    if (audio_checked_ || !s.loaded) return;
    audio_checked_ = true;
    // mpv plays on without sound when no audio device opens: the user is told why.
    if (has_audio(s) && !s.audio_decoder_failed && s.audio_output.empty())
      flash(u8("没有可用的声音设备，影片将无声播放。"));
  });
  if (on_playing) on_playing();
}

double Player::position() const { return core_->state().position; }

QString Player::line() const { return line_->isVisible() ? line_->text() : QString(); }

void Player::flash(const QString& text) {
  // Only the first of overlapping flashes records what was showing, so the lasting line survives a
  // second flash.
  if (!flash_timer_->isActive()) said_ = line_->isVisible() ? line_->text() : QString();
  line_->setText(text);
  line_->setVisible(true);
  line_->raise();
  // Text over 12 characters is read as a note and stays 5000 ms; shorter text stays 1500 ms.
  flash_timer_->start(text.size() > 12 ? NOTE_MS : FLASH_MS);
}

void Player::fail(const QString& line) {
  core_->stop();
  set_full_screen(false);
  // Stopping the flash first makes the failure the lasting line rather than something a pending
  // flash would overwrite.
  flash_timer_->stop();
  say(line);
  if (on_ended) on_ended(line);
}

void Player::set_source_ranges(std::vector<std::pair<double, double>> fractions) {
  source_ranges_ = std::move(fractions);
  draw_bar();
}

void Player::toggle_pause() {
  debug_log("player: toggle pause");
  core_->command({"cycle", "pause"});
}

void Player::seek_to(double fraction) {
  fraction = std::clamp(fraction, 0.0, 1.0);
  // mpv takes a percentage: fraction 0.25 becomes "25.000000" with absolute-percent+exact;
  // out-of-range fractions are pinned to the start or end.
  core_->command({"seek", std::to_string(fraction * 100), "absolute-percent+exact"});
}

void Player::select_track(const std::string& type, long long id) {
  const char* property = type == "sub" ? "sid" : "aid";
  // Any type other than "sub" selects an audio track; an id of zero or below sends "no", switching
  // that track kind off.
  core_->set_property(property, id > 0 ? std::to_string(id) : std::string("no"));
}

// Full screen is the page's window over the whole screen with the player filling it: the
// picture never leaves its window, so its GL context and mpv's render context stay as they
// are (moving a GL widget to another window stops its frames).
void Player::set_full_screen(bool on) {
  if (on == full_screen_) return;
  QWidget* window = root_->window();
  if (on) {
    placed_.clear();
    // Walks from the player up to, but not including, its window, so placed_ runs innermost first;
    // each widget's next non-window widget sibling in child order is kept as the one to return
    // beneath.
    for (QWidget* w = root_; w && w != window; w = w->parentWidget()) {
      QWidget* parent = w->parentWidget();
      QPointer<QWidget> above;
      const QObjectList& siblings = parent->children();
      for (qsizetype i = siblings.indexOf(w) + 1; i < siblings.size() && !above; ++i)
        if (auto* sibling = qobject_cast<QWidget*>(siblings[i]); sibling && !sibling->isWindow()) above = sibling;
      placed_.push_back({w, w->geometry(), above});
    }
    window_ = window;
    window_min_ = window->minimumSize();
    window_max_ = window->maximumSize();
    if (!window_hooked_) {
      window_hooked_ = true;
      // The window reaches the screen's size some time after it is asked to.
      hook_events(window, [this](QEvent* e) {
        // full_screen_ is set before showFullScreen, so the resizes it causes refill; the hook is
        // installed once and stays for later toggles.
        if (e->type() == QEvent::Resize && full_screen_) fill_window();
        return false;
      });
    }
    full_screen_ = true;
    // The window's size limits are lifted so it can reach the screen's size, and restored on
    // leaving.
    window->setMinimumSize(0, 0);
    window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    window->showFullScreen();
    fill_window();
  } else {
    // Cleared before showNormal so the resize hook does not fill the window again while it
    // shrinks.
    full_screen_ = false;
    if (window_) {
      window_->showNormal();
      window_->setMinimumSize(window_min_);
      window_->setMaximumSize(window_max_);
    }
    // Restores outermost first, putting each widget back at its old geometry and under the sibling
    // that was above it.
    for (auto it = placed_.rbegin(); it != placed_.rend(); ++it) {
      if (!it->widget) continue;
      it->widget->setGeometry(it->geometry);
      if (it->above) it->widget->stackUnder(it->above);
    }
    placed_.clear();
  }
  picture_->setFocus();
}

void Player::fill_window() {
  // Outermost first: each fills its parent as it is now.
  for (auto it = placed_.rbegin(); it != placed_.rend(); ++it) {
    if (!it->widget) continue;
    it->widget->setGeometry(it->widget->parentWidget()->rect());
    it->widget->raise();
  }
}

bool Player::key(QEvent* e) {
  if (e->type() != QEvent::KeyPress) return false;
  const auto* k = static_cast<QKeyEvent*>(e);
  // Keys with Ctrl, Alt or Meta are left to others, so shortcuts still reach the page; Shift does
  // not block them.
  if (k->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  switch (k->key()) {
    case Qt::Key_Space: toggle_pause(); return true;
    case Qt::Key_Left: core_->command({"seek", std::string("-") + SEEK_STEP_S, "relative+exact"}); return true;
    case Qt::Key_Right: core_->command({"seek", SEEK_STEP_S, "relative+exact"}); return true;
    case Qt::Key_Up: core_->command({"add", "volume", VOLUME_STEP}); return true;
    case Qt::Key_Down: core_->command({"add", "volume", std::string("-") + VOLUME_STEP}); return true;
    case Qt::Key_M: core_->command({"cycle", "mute"}); return true;
    case Qt::Key_F: set_full_screen(!full_screen_); return true;
    case Qt::Key_Escape:
      // Escape is only taken while full screen, so otherwise it reaches the page.
      if (!full_screen_) return false;
      set_full_screen(false);
      return true;
    default: return false;
  }
}

bool Player::mouse(QEvent* e) {
  if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick)
    debug_log("player: mouse " + std::to_string(int(e->type())) + " spontaneous " + std::to_string(e->spontaneous()));
  switch (e->type()) {
    case QEvent::MouseButtonPress:
      if (static_cast<QMouseEvent*>(e)->button() != Qt::LeftButton) return false;
      picture_->setFocus();
      toggle_pause();
      return true;
    case QEvent::MouseButtonDblClick:
      if (static_cast<QMouseEvent*>(e)->button() != Qt::LeftButton) return false;
      // Its first press paused (or resumed): the double click undoes that and goes full screen.
      toggle_pause();
      set_full_screen(!full_screen_);
      return true;
    case QEvent::ContextMenu:
      show_menu();
      return true;
    default: return false;
  }
}

void Player::show_menu() {
  const PlaybackState& s = core_->state();
  QMenu menu(root_);
  menu.setObjectName(u8("播放器菜单"));
  menu.addAction(u8(s.paused ? "继续播放" : "暂停"), [this] { toggle_pause(); });
  menu.addAction(u8(full_screen_ ? "退出全屏" : "全屏"), [this] { set_full_screen(!full_screen_); });
  menu.addAction(u8(s.muted ? "取消静音" : "静音"), [this] { core_->command({"cycle", "mute"}); });
  menu.addSeparator();
  QMenu* subs = menu.addMenu(u8("字幕"));
  subs->setObjectName(u8("字幕"));
  QMenu* audio = menu.addMenu(u8("音轨"));
  audio->setObjectName(u8("音轨"));
  bool any_sub = false;
  QAction* off = subs->addAction(u8("关闭字幕"), [this] { select_track("sub", 0); });
  off->setCheckable(true);
  for (const MediaTrack& t : s.tracks) {
    // Only subtitle and audio tracks are listed; each action captures its type and id by value,
    // since the state may change before a choice is made.
    QMenu* into = t.type == "sub" ? subs : t.type == "audio" ? audio : nullptr;
    if (!into) continue;
    const std::string type = t.type;
    const long long id = t.id;
    QAction* a = into->addAction(track_label(t, t.type == "sub" ? "字幕 " : "音轨 "),
                                 [this, type, id] { select_track(type, id); });
    a->setCheckable(true);
    a->setChecked(t.selected);
    any_sub = any_sub || (t.type == "sub" && t.selected);
  }
  // "Off" is ticked when no subtitle track is selected.
  off->setChecked(!any_sub);
  if (audio->isEmpty()) audio->addAction(u8("（没有音轨）"))->setEnabled(false);
  pop_up(&menu);
}

void Player::bar_pressed(int x) {
  // The track lies between an 8 px inset on the left and the time text on the right: on a 528 px
  // bar it is 400 px, and a press at x = 208 seeks to (208 - 8) / 400 = 0.5.
  const int track = bar_->width() - TRACK_INSET * 2 - TIME_TEXT_WIDTH;
  // With no known duration a seek by fraction means nothing, so the press is ignored.
  if (track <= 0 || core_->state().duration <= 0) return;
  seek_to(static_cast<double>(x - TRACK_INSET) / track);
}

void Player::state_changed() {
  const PlaybackState& s = core_->state();
  if (s.loaded && !tracks_checked_) {
    tracks_checked_ = true;
    // Checked once per load, as soon as it has loaded: a file with no film video fails at once.
    if (!has_film_video(s)) return fail(u8("这个文件里没有视频画面，无法播放。"));
  }
  if (s.video_decoder_failed) {
    const QString codec = QString::fromStdString(s.failed_codec);
    return fail(codec.isEmpty() ? u8("无法解码这部影片的画面，无法播放。")
                                : u8("无法解码这部影片的画面（编码 %1），无法播放。").arg(codec));
  }
  // Marking audio_checked_ also keeps the later no-device check in playing from adding a second
  // flash.
  if (s.audio_decoder_failed && !audio_checked_) {
    audio_checked_ = true;
    flash(u8("无法解码这部影片的声音，只播放画面。"));
  }
  // Without a view there is no first frame to report, so a clock past zero counts as playing;
  // started_ keeps it to once.
  if (!view_ && s.loaded && s.position > 0) playing();
  draw_bar();
}

void Player::ended(const PlaybackEnd& end) {
  const PlaybackState& s = core_->state();
  // A video decoder failure already failed the load with its own line.
  if (s.video_decoder_failed) return;  // said when it was reported
  QString failure;
  // An error with no length means the file never opened; an error, or an end more than 3 s short,
  // means it broke off: with length 7200, position 7196 ends normally but 7190 breaks off.
  if (end.error && end.duration <= 0)
    failure = u8("无法打开这部影片。");
  else if (end.error || (end.duration > 0 && end.position < end.duration - BROKE_OFF_MARGIN_S))
    failure = u8("影片在播放中断开了，播放已停止。");
  set_full_screen(false);
  say(failure.isEmpty() ? u8("播放完毕。") : failure);
  draw_bar();
  if (on_ended) on_ended(failure);
}

void Player::draw_bar() {
  const PlaybackState& s = core_->state();
  const int w = bar_->width(), h = bar_->height();
  const int track = w - TRACK_INSET * 2 - TIME_TEXT_WIDTH;
  if (w <= 0 || h <= 0 || track <= 0) return;
  const double length = s.duration;
  // Played length in pixels: track 400, position 1800 of 7200 gives 100.
  const int played = length > 0 ? static_cast<int>(std::lround(track * std::clamp(s.position / length, 0.0, 1.0))) : 0;
  std::vector<std::pair<double, double>> ranges = source_ranges_;
  // Without source ranges, mpv's buffered spans in seconds become fractions of the length.
  if (ranges.empty() && length > 0)
    for (const auto& [a, b] : s.buffered) ranges.emplace_back(a / length, b / length);
  const QString time = clock_text(s.position) + QStringLiteral(" / ") + clock_text(length);
  // Only a change a user could see is drawn (the position changes with every frame).
  QString drawn = time + QString::number(played);
  for (const auto& [a, b] : ranges)
    drawn += QStringLiteral(",%1-%2").arg(std::lround(a * track)).arg(std::lround(b * track));
  if (drawn == bar_drawn_) return;
  bar_drawn_ = drawn;

  QPixmap pm(w, h);
  pm.fill(QColor(0x10, 0x1c, 0x28));
  QPainter p(&pm);
  const int y = (h - TRACK_THICKNESS) / 2;
  p.fillRect(TRACK_INSET, y, track, TRACK_THICKNESS, QColor(0x3a, 0x4a, 0x5a));
  for (const auto& [a, b] : ranges) {
    const int x0 = static_cast<int>(std::lround(std::clamp(a, 0.0, 1.0) * track));
    const int x1 = static_cast<int>(std::lround(std::clamp(b, 0.0, 1.0) * track));
    if (x1 > x0) p.fillRect(TRACK_INSET + x0, y, x1 - x0, TRACK_THICKNESS, QColor(0x8a, 0x9a, 0xaa));
  }
  // Drawn after the ranges so the played part covers them.
  if (played > 0) p.fillRect(TRACK_INSET, y, played, TRACK_THICKNESS, QColor(0x2a, 0xa5, 0xde));
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(QColor(0xe6, 0xf2, 0xfa));
  p.setPen(Qt::NoPen);
  // The knob sits at the end of the played part, at the track's left edge before playback.
  p.drawEllipse(QPointF(TRACK_INSET + played, h / 2.0), 4.5, 4.5);
  p.setPen(QColor(0xcf, 0xe6, 0xf5));
  // The time text is right-aligned in the last 112 px, keeping the 8 px inset from the bar's right
  // edge.
  p.drawText(QRect(w - TIME_TEXT_WIDTH, 0, TIME_TEXT_WIDTH - TRACK_INSET, h), Qt::AlignVCenter | Qt::AlignRight, time);
  p.end();
  bar_->setPixmap(pm);
}

}  // namespace tavlo
