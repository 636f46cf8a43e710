#include "playback/page/now_playing_page.h"

#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include "platform/hosts.h"
#include "platform/qt/browser.h"
#include "platform/qt/qt_text.h"
#include "shell/artwork.h"
#include "shell/shell.h"
#include "shell/window_parts.h"
#include "web/percent.h"

namespace tavlo {

namespace {

// The capture window lives this long after it was made, then goes with its pop-ups.
constexpr int CAPTURE_LIFE_MS = 800;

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
}

NowPlayingPage::~NowPlayingPage() { delete capture_.window; }

void NowPlayingPage::play(const std::string& link, PlayRoute route) {
  route_ = route;
  address_ = route == PlayRoute::play_api ? percent_encode_utf8(link) : link;
  status_->clear();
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

void NowPlayingPage::close() { browser_->navigate(QStringLiteral("about:blank")); }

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
