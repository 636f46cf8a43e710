#include "playback/page/now_playing_page.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStackedWidget>
#include <QTimer>

#include "platform/hosts.h"
#include "platform/qt/browser.h"
#include "platform/qt/qt_text.h"
#include "platform/qt/ui_call.h"
#include "playback/film_source.h"
#include "player/mpv_core.h"
#include "player/player.h"
#include "shell/artwork.h"
#include "shell/shell.h"
#include "shell/window_parts.h"
#include "shell/workers.h"
#include "web/percent.h"
#include "web/text_codecs.h"

namespace tavlo {

namespace {

// The capture window lives this long after it was made, then goes with its pop-ups.
constexpr int CAPTURE_LIFE_MS = 800;
// The built-in player covers the page where the browser and the loading picture lie.
constexpr int PLAYER_X = 0, PLAYER_Y = 0, PLAYER_WIDTH = 698, PLAYER_HEIGHT = 374;
// How often the engine is asked how its download goes (the waiting line, the bar).
constexpr int ENGINE_TICK_MS = 500;

std::string play_api_address(const std::string& encoded_link) {
  return "http://" + hosts().playapi + "/playapi.php?method=high&u=" + encoded_link;
}

QString done_three() { return QString::fromUtf8("完成完成完成"); }

Browser* capture_browser(QWidget* parent) {
  auto* b = place(new Browser(parent), "互联网浏览器2", 272, 64, 32, 32);
  return b;
}

}  // namespace

NowPlayingPage::NowPlayingPage(Shell& shell) : shell_(shell) {
  root_ = picture_box(nullptr, "正在播放背景框", 0, 0, 698, 374);
  loading_ = place(new QLabel(u8("!"), root_), "载入图片框", 0, 0, 700, 376);
  loading_->setAlignment(Qt::AlignCenter);
  art_movie(QStringLiteral("anim_loading"), loading_);
  browser_ = browser(root_, "正在播放浏览器", -1, -1, 700, 376);
  browser_->hide();
  browser_->on_status_text = [this](const QString& text) { status_changed(text); };
  browser_->on_new_window = [this](QWebEngineView*& into) { return new_window(into); };
  // The status accumulator lies beyond the window's right edge, never seen.
  status_ = edit_box(shell.window(), "判断状态", 705, 400, 280, 24);
  status_->setFocusPolicy(Qt::NoFocus);  // never reached by Tab either
  status_->setReadOnly(true);
  shell.place(Page::now_playing, root_);
  shell.on_change([this] { page_changed(); });
  shell.on_shown(Page::now_playing, [this] {
    if (!resume_.pending) return;
    resume_.pending = false;
    play_builtin(resume_.way, resume_.link, resume_.position);
  });
}

// The widgets are gone by now (the window goes first): only what fed the player is let go.
// The program ends here too: the engine goes with its cache.
NowPlayingPage::~NowPlayingPage() {
  delete capture_.window;
  feed_->generation += 1;
  if (player_) player_->core().stop();
  player_.reset();
  if (engine_used_) stream::stream_shutdown();
}

void NowPlayingPage::play(const std::string& link, PlayRoute route) {
  const PlayWay way = play_way(link, route, hosts().playapi);
  if (way == PlayWay::refused) {
    const NoticePanel& notice = shell_.notice();
    notice.show();
    notice.set_text(u8(PLAYER_CANNOT_OPEN_TEXT));
    notice.flash();
    return;
  }
  // A play replaces the one before, whichever way either went.
  stop_builtin(false);
  route_ = route;
  way_ = way;
  status_->clear();
  if (way != PlayWay::play_api_page && way != PlayWay::web_page) {
    address_ = std::string(trimmed_link(link));
    shell_.show_page(Page::now_playing);
    play_builtin(way, address_, 0);
    return;
  }
  if (player_) player_->hide();
  address_ = route == PlayRoute::play_api ? percent_encode_utf8(link) : link;
  shell_.show_page(Page::now_playing);
  if (route == PlayRoute::direct) {
    clear_temporary_internet_files();
    browser_->start_afresh();
    loading_->hide();
    browser_->show();
    browser_->navigate(qs_utf8(address_));
  } else {
    loading_->show();
    browser_->hide();
    browser_->navigate(qs_utf8(play_api_address(address_)));
  }
}

void NowPlayingPage::close() {
  stop_builtin(false);
  if (player_) player_->hide();
  browser_->navigate(QStringLiteral("about:blank"));
}

void NowPlayingPage::play_builtin(PlayWay way, const std::string& link, double start_s) {
  if (!player_) {
    player_ = std::make_unique<Player>(root_, QRect(PLAYER_X, PLAYER_Y, PLAYER_WIDTH, PLAYER_HEIGHT));
    player_->on_ended = [this](const QString& failure) {
      // Said on the player; the engine's own reason, when it has one, says more.
      if (!failure.isEmpty() && stream_) {
        const std::string why = failure_text(stream::stream_status(stream_).failure);
        if (!why.empty()) player_->say(QString::fromStdString(why));
      }
      playing_builtin_ = false;
      resume_.pending = false;
      release_engine();
    };
    player_->on_playing = [this] {
      first_frame_ = true;
      player_->say({});
    };
  }
  loading_->hide();
  browser_->hide();
  // A play-API page of an earlier play goes quiet.
  const QString shown = browser_->current_address();
  if (!shown.isEmpty() && shown != QStringLiteral("about:blank")) browser_->navigate(QStringLiteral("about:blank"));
  player_->show();
  playing_builtin_ = true;
  if (way != PlayWay::player) return open_in_engine(link, start_s);
  player_->say(u8("正在打开影片……"));
  player_->open(link, start_s);
}

void NowPlayingPage::stop_builtin(bool keep_resume) {
  resume_.pending = false;
  if (!playing_builtin_) return;
  playing_builtin_ = false;
  if (keep_resume) resume_ = {true, way_, address_, player_->position()};
  // The player lets go of the address before the engine stops serving it.
  player_->stop();
  release_engine();
}

void NowPlayingPage::open_in_engine(const std::string& link, double start_s) {
  engine_used_ = true;
  first_frame_ = false;
  stream_ = 0;
  stream_size_ = 0;
  const std::uint64_t mine = ++feed_->generation;
  feed_->opening = 0;
  if (!engine_clock_) {
    engine_clock_ = new QTimer(root_);
    engine_clock_->setInterval(ENGINE_TICK_MS);
    QObject::connect(engine_clock_, &QTimer::timeout, root_, [this] { engine_tick(); });
    waited_ = std::make_unique<QElapsedTimer>();
  }
  waited_->start();
  engine_clock_->start();
  player_->say(QString::fromStdString(waiting_text({}, 0)));
  const std::shared_ptr<Feed> feed = feed_;
  QPointer<QLabel> page = root_;
  start_worker([this, feed, page, mine, link, start_s] {
    stream::OpenOptions options;
    options.stop = [feed, mine] { return feed->generation.load() != mine; };
    options.on_added = [feed, mine](stream::StreamId id) {
      if (feed->generation.load() == mine) feed->opening = id;
    };
    const stream::Opened opened = open_film(link, options);
    ui_call([this, feed, page, mine, opened, start_s] {
      // A newer play, a stop or the end of the program came first: what was opened goes.
      if (!page || feed->generation.load() != mine) {
        if (opened.id) start_worker([id = opened.id] { stream::stream_close(id); });
        return;
      }
      engine_opened(opened, start_s);
    });
  });
}

void NowPlayingPage::engine_opened(const stream::Opened& opened, double start_s) {
  feed_->opening = 0;
  if (!opened.id) {
    engine_clock_->stop();
    playing_builtin_ = false;
    const std::string line = failure_text(opened.failure);
    player_->say(QString::fromStdString(line.empty() ? "无法播放这部影片。" : line));
    return;
  }
  stream_ = opened.id;
  stream_size_ = opened.file_size;
  player_->open(opened.url, start_s);
  engine_tick();
}

void NowPlayingPage::engine_tick() {
  const stream::StreamId id = stream_ ? stream_ : feed_->opening.load();
  if (!id) {
    if (!stream_) player_->say(QString::fromStdString(waiting_text({}, static_cast<int>(waited_->elapsed() / 1000))));
    return;
  }
  const stream::Status s = stream::stream_status(id);
  if (!first_frame_) player_->say(QString::fromStdString(waiting_text(s, static_cast<int>(waited_->elapsed() / 1000))));
  if (stream_ && s.file_size > 0) {
    std::vector<std::pair<double, double>> parts;
    parts.reserve(s.present.size());
    const double size = static_cast<double>(s.file_size);
    for (const auto& [from, to] : s.present) parts.emplace_back(from / size, to / size);
    player_->set_source_ranges(std::move(parts));
  }
}

void NowPlayingPage::release_engine() {
  feed_->generation += 1;
  feed_->opening = 0;
  if (engine_clock_) engine_clock_->stop();
  if (!stream_) return;
  // Closing waits on libtorrent's disk thread: a worker does it.
  start_worker([id = stream_] { stream::stream_close(id); });
  stream_ = 0;
}

// Leaving the page stops the built-in player; showing it again picks the film up there.
void NowPlayingPage::page_changed() {
  if (playing_builtin_ && shell_.main_pages()->currentWidget() != root_) stop_builtin(true);
}

void NowPlayingPage::status_changed(const QString& text) {
  if (route_ != PlayRoute::play_api) return;
  // The accumulator keeps a bounded tail (STATUS_KEEP); a completed load stays recorded
  // when trimmed.
  QString acc = status_->text() + text.right(STATUS_KEEP);
  const bool done = acc.contains(done_three());
  if (acc.size() > STATUS_KEEP) acc = (done ? done_three() : QString()) + acc.right(STATUS_KEEP);
  status_->setText(acc);
  if (done) {
    loading_->hide();
    browser_->show();
  } else {
    loading_->show();
  }
}

void NowPlayingPage::destroy_capture_window() {
  if (!capture_.window) return;
  capture_.window->deleteLater();
  capture_.window = nullptr;
  for (QPointer<QWidget>& slot : capture_.browsers) slot = nullptr;
}

void NowPlayingPage::load_capture_window() {
  if (capture_.window) return;
  auto* cw = new QWidget(nullptr, Qt::Window);
  cw->setObjectName(QStringLiteral("capture_window"));
  cw->resize(100, 100);
  cw->setAttribute(Qt::WA_DontShowOnScreen);
  capture_browser(cw);
  auto* clock = new QTimer(cw);
  clock->setObjectName(QString::fromUtf8("时钟1"));
  clock->setInterval(CAPTURE_LIFE_MS);
  QObject::connect(clock, &QTimer::timeout, cw, [this, cw] {
    if (capture_.window == cw) destroy_capture_window();
  });
  clock->start();
  capture_.window = cw;
}

bool NowPlayingPage::new_window(QWebEngineView*& into) {
  into = nullptr;
  if (route_ != PlayRoute::play_api) return false;  // unhandled: the default way
  load_capture_window();
  capture_.count += 1;
  const int slot = capture_.count - 1;
  // Twenty slots; a later pop-up is cancelled rather than written past the table.
  if (slot < 0 || slot >= POPUP_SLOTS) return true;
  Browser* copy = capture_browser(capture_.window);
  capture_.browsers[std::size_t(slot)] = copy;
  copy->show();
  into = copy;
  return true;
}

}  // namespace tavlo
