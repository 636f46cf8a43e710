#include "app/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QQuickWidget>
#include <QStackedWidget>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "app/settings_file.h"
#include "app/update_check.h"
#include "app/version.h"
#include "cloud/page/login_page.h"
#include "cloud/page/offline_submission.h"
#include "cloud/page/task_page.h"
#include "cloud/page/video_page.h"
#include "favourites/page/favourites_page.h"
#include "platform/hosts.h"
#include "platform/qt/browser.h"
#include "platform/qt/picture_button.h"
#include "platform/qt/program_language.h"
#include "playback/page/cloud_play_page.h"
#include "playback/page/now_playing_page.h"
#include "search/page/search_page.h"
#include "shell/artwork.h"
#include "shell/event_hook.h"
#include "shell/shell.h"
#include "shell/window_parts.h"
#include "shell/workers.h"

namespace tavlo {

namespace {

// The pages of A高级选择夹 by index.
constexpr int MY_FILMS_INDEX = 0;
constexpr int SEARCH_INDEX = 1;
constexpr int LIVE_TV_INDEX = 2;
constexpr int NOW_PLAYING_INDEX = 3;
constexpr int SIDE_BUTTONS = 5;

// The side buttons of 我的影片, top to bottom, one per inner page; 39 high, one apart.
struct SideButton {
  const char* name;
  const char* art;
  Page page;
};
constexpr SideButton SIDE[SIDE_BUTTONS] = {
    {"云在线播放器BN", "side_cloudplayer", Page::cloud_play},
    {"登录百度账号BN", "side_login", Page::login},
    {"百度云播放记录BN", "side_history", Page::cloud_videos},
    {"正在下载文件BN", "side_downloads", Page::tasks},
    {"我的收藏BN", "side_favourites", Page::favourites},
};
constexpr int SIDE_WIDTH = 174;
constexpr int SIDE_HEIGHT = 39;
constexpr int SIDE_STEP = 40;

QString live_tv_address() {
  return QString::fromStdString("http://" + hosts().live_tv + "/images/img/100/");
}

// The caret rests (shown, not blinking) after this long without a key or a click, as it
// does on Windows by default: a blinking caret wakes the window thread twice a second for
// as long as the window sits idle.
constexpr int CARET_REST_MS = 5000;

void rest_caret_when_idle(QWidget* window) {
  static const int flash_ms = QApplication::cursorFlashTime();
  if (flash_ms <= 0) return;
  QPointer<QTimer> rest = new QTimer(window);
  rest->setSingleShot(true);
  rest->setInterval(CARET_REST_MS);
  QObject::connect(rest, &QTimer::timeout, rest, [] { QApplication::setCursorFlashTime(0); });
  hook_events(qApp, [rest](QEvent* e) {
    switch (e->type()) {
      case QEvent::KeyPress:
      case QEvent::MouseButtonPress:
      case QEvent::InputMethod:
        if (!rest) break;
        if (QApplication::cursorFlashTime() != flash_ms) QApplication::setCursorFlashTime(flash_ms);
        rest->start();
        break;
      default:
        break;
    }
    return false;
  });
  rest->start();
}

// The window's looks, in one sheet set before any control exists: each control takes its
// rules as it is made, instead of every sheet set later restyling a whole page again. The
// pages' bare edge (the pictures are a pixel smaller than some boxes) takes the body colour;
// the button box hides the code row until a code is asked for.
const char* const WINDOW_STYLE = R"(
QTreeWidget { background:#ffffff; border:1px solid #cad8e5; color:#213a50; }
QTreeWidget::item:selected { background:#d9f2f8; color:#0e6f8e; }
QHeaderView::section { background:#e9f0f6; color:#213a50; border:none;
  border-right:1px solid #cad8e5; border-bottom:1px solid #cad8e5; padding:4px; }
QLabel#版本号标签 { color:#cfe6f5; }
QLineEdit#密码 { lineedit-password-character: 42; }
QLabel#提示标签, QLabel#搜索状态提示, QLabel#提示框提示标签 { color:#213a50; }
QLabel#载入图片框 { background:#0d2740; color:#cfe6f5; }
QLabel#提示框背景B { background:#1a6f98; }
QLabel#提示框背景A, QLabel#提示框背景A1 { background:#f4f9fc; }
QLabel#云播放背景框, QLabel#登录百度背景框, QLabel#百度云播记录背景框, QLabel#正在下载背景框,
QLabel#我的收藏背景框, QLabel#影片搜索背景框 { background:#f3f7fa; }
QLabel#百度按钮背景框 { background:#ffffff; }
QLineEdit#验证码, QLineEdit#提交验证码 { border:1px solid #cad8e5; background:#ffffff; color:#213a50; }
)";

}  // namespace

MainWindowWidget::MainWindowWidget() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("主窗口"));
  setWindowTitle(u8("Tavlo云播放影音盒"));
  setFixedSize(MAIN_WIDTH, MAIN_HEIGHT);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void MainWindowWidget::set_background(const QPixmap& pm) {
  background_ = pm;
  update();
}

void MainWindowWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (background_.isNull()) p.fillRect(rect(), QColor(0x1d, 0x26, 0x33));
  else p.drawPixmap(0, 0, background_);
  if (!probed_) {
    probed_ = true;
    // The start-up benchmark waits for this line: the window has been drawn once.
    if (std::getenv("TAVLO_STARTUP_PROBE")) {
      std::fputs("tavlo: shown\n", stdout);
      std::fflush(stdout);
    }
    for (auto& fn : std::exchange(after_first_paint_, {})) QTimer::singleShot(0, this, std::move(fn));
  }
}

void MainWindowWidget::after_first_paint(std::function<void()> fn) {
  if (probed_) QTimer::singleShot(0, this, std::move(fn));
  else after_first_paint_.push_back(std::move(fn));
}

// Dragging the background moves the frameless window. Only a press that no control took
// gets here. The move starts once the pointer has moved with the button still held: a
// press alone (a touchpad tap is a press and a release a moment later) never starts one.
// The window follows the pointer itself while the button is held, so the release always
// ends the move: a move handed to the window manager, whose grab may come after a quick
// release, follows the pointer with no button held until the next click. Only where a
// window may not place itself (Wayland) is the move the window manager's.
void MainWindowWidget::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
  dragging_ = false;
  // A press whose handling ran a pumped wait arrives after its release: no move.
  pressed_ = (QGuiApplication::mouseButtons() & Qt::LeftButton) != 0;
  press_at_ = e->globalPosition().toPoint();
  drag_offset_ = press_at_ - frameGeometry().topLeft();
}

void MainWindowWidget::mouseMoveEvent(QMouseEvent* e) {
  if (!(e->buttons() & Qt::LeftButton)) {
    pressed_ = dragging_ = false;
    return QWidget::mouseMoveEvent(e);
  }
  const QPoint at = e->globalPosition().toPoint();
  if (pressed_ && !dragging_) {
    if ((at - press_at_).manhattanLength() < QApplication::startDragDistance()) return;
    pressed_ = false;
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")) && windowHandle() &&
        windowHandle()->startSystemMove())
      return;
    dragging_ = true;
  }
  if (dragging_) move(at - drag_offset_);
}

void MainWindowWidget::mouseReleaseEvent(QMouseEvent* e) {
  pressed_ = dragging_ = false;
  QWidget::mouseReleaseEvent(e);
}

void MainWindowWidget::closeEvent(QCloseEvent* e) {
  // Closing by the window manager ends the program like the close button.
  e->ignore();
  exit_program(0);
}


QStringList first_page_art() {
  QStringList names{QStringLiteral("bg_main"), QStringLiteral("bg_cloudplay")};
  for (const char* stem : {"btn_minimize", "btn_close"}) names << button_art_names(stem, false);
  for (const char* stem : {"tab_mymovies", "tab_search", "tab_livetv", "tab_nowplaying"})
    names << button_art_names(stem, true);
  for (const SideButton& b : SIDE) names << button_art_names(b.art, true);
  return names;
}

MainWindow::MainWindow(WindowFiles files) : files_(std::move(files)) {
  use_program_language();
  window_ = new MainWindowWidget();
  window_->setStyleSheet(QString::fromUtf8(WINDOW_STYLE));
  window_->set_background(art(QStringLiteral("bg_main"), QSize(MAIN_WIDTH, MAIN_HEIGHT)));
  make_top_row();
  shell_ = std::make_unique<Shell>(window_);
  // A web view draws through the graphics stack, and a window that gains such a child once
  // it is on screen is made again (it vanishes and comes back, maybe elsewhere): this
  // never-shown stand-in has the window made for it from the start.
  (new QQuickWidget(window_))->hide();

  Shell& shell = *shell_;
  now_playing_ = std::make_unique<NowPlayingPage>(shell);
  const Play play = [this](const std::string& link, PlayRoute route) { now_playing_->play(link, route); };
  cloud_play_ = std::make_unique<CloudPlayPage>(shell, play);
  auto account = std::make_shared<CloudAccount>();
  login_ = std::make_unique<LoginPage>(shell, account, account_store(files_.settings));
  videos_ = std::make_unique<VideoPage>(shell, account, play);
  tasks_ = std::make_unique<TaskPage>(shell, account);
  offline_ = std::make_unique<OfflineSubmission>(shell, account);
  favourites_ = std::make_unique<FavouritesPage>(
      shell, FavouritesCollaborators{files_.favourites, offline_->submitter(), play});
  search_ = std::make_unique<SearchPage>(
      shell, SearchCollaborators{offline_->submitter(), favourites_->adder(), play, favourites_->hash_reader()});
  // The result rows mark the films the user has: they follow the favourites and the offline
  // task list as those change.
  favourites_->on_changed([this] { search_->favourites_changed(); });
  tasks_->on_loaded([this](const std::vector<std::string>& hashes) { search_->offline_tasks_loaded(hashes); });
  make_side_buttons();
  make_live_tv();
  update_check_ = std::make_unique<UpdateCheck>(window_);

  shell.on_change([this] { follow_pages(); });
  follow_pages();
  update_check_->start();
  rest_caret_when_idle(window_);
}

MainWindow::~MainWindow() {
  // Nothing of a page may react to its controls going.
  quiet_for_take_down(window_);
  delete window_;
}

void MainWindow::show() {
  window_->show();
  // Starting the web engine takes tens of milliseconds on this thread, longer than the rest
  // of the start together: the window is drawn first, and the announcement area shows and
  // loads right after.
  window_->after_first_paint([this] {
    cloud_play_->show_announcement();
    if (std::getenv("TAVLO_STARTUP_PROBE")) {
      std::fputs("tavlo: web engine started\n", stdout);
      std::fflush(stdout);
    }
  });
}

void MainWindow::open_link(const QString& link) {
  // After the announcement's load has started: the window is drawn before the web engine.
  window_->after_first_paint([this, link] { cloud_play_->play_as_pasted(link); });
}

void MainWindow::bring_to_front() {
  if (window_->isMinimized()) window_->showNormal();
  window_->show();
  window_->raise();
  window_->activateWindow();
}

void MainWindow::make_top_row() {
  my_films_button_ = picture_button(window_, "我的影片BN", 16, 15, 160, 40);
  search_button_ = picture_button(window_, "影片搜索BN", 177, 15, 120, 40);
  live_tv_button_ = picture_button(window_, "电视直播BN", 298, 15, 120, 40);
  now_playing_button_ = picture_button(window_, "正在播放BN", 419, 15, 120, 40);
  now_playing_button_->hide();
  close_live_tv_ = picture_button(window_, "关闭电视直播", 399, 17, 14, 16);
  close_now_playing_ = picture_button(window_, "关闭正在播放", 520, 17, 14, 16);
  const QPixmap close = art(QStringLiteral("icon_close_tab"), QSize(14, 16));
  for (PictureButton* b : {close_live_tv_, close_now_playing_}) {
    b->hide();
    b->setCursor(Qt::PointingHandCursor);
    b->set_pictures(close, close);
  }
  PictureButton* minimise = picture_button(window_, "最小化BN", 601, 0, 32, 23);
  PictureButton* quit = picture_button(window_, "关闭窗口BN", 665, 0, 32, 23);
  transparent_label(window_, "版本号标签", 641, 30, 100, 24, VERSION_TEXT);
  set_button_art(minimise, "btn_minimize", false);
  set_button_art(quit, "btn_close", false);
  set_button_art(my_films_button_, "tab_mymovies", true);
  set_button_art(search_button_, "tab_search", true);
  set_button_art(live_tv_button_, "tab_livetv", true);
  set_button_art(now_playing_button_, "tab_nowplaying", true);

  on_click(my_films_button_, [this] { shell_->main_pages()->setCurrentIndex(MY_FILMS_INDEX); });
  on_click(search_button_, [this] { shell_->show_page(Page::search); });
  on_click(live_tv_button_, [this] {
    shell_->show_page(Page::live_tv);
    const QString address = live_tv_address();
    if (live_tv_->current_address() != address) live_tv_->navigate(address);
  });
  on_click(now_playing_button_, [this] { shell_->show_page(Page::now_playing); });
  on_click(close_live_tv_, [this] {
    shell_->main_pages()->setCurrentIndex(MY_FILMS_INDEX);
    live_tv_->navigate(QStringLiteral("about:blank"));
  });
  on_click(close_now_playing_, [this] {
    now_playing_button_->hide();
    now_playing_->close();
    shell_->show_page(Page::search);
  });
  on_click(minimise, [this] { window_->showMinimized(); });
  on_click(quit, [] { exit_program(0); });
}

void MainWindow::make_side_buttons() {
  for (int i = 0; i < SIDE_BUTTONS; ++i) {
    const SideButton& b = SIDE[i];
    side_[i] = picture_button(shell_->my_films(), b.name, 0, i * SIDE_STEP, SIDE_WIDTH, SIDE_HEIGHT);
    set_button_art(side_[i], b.art, true);
    on_click(side_[i], [this, page = b.page] { shell_->show_page(page); });
  }
}

void MainWindow::make_live_tv() {
  QLabel* page = picture_box(nullptr, "电视直播背景框", 0, 0, 698, 374);
  live_tv_ = browser(page, "电视直播浏览", -1, -1, 717, 376);
  live_tv_->refuse_context_menu();
  shell_->place(Page::live_tv, page);
}

// Exactly the button of the page shown is off, the tab's close mark shows with its page.
void MainWindow::follow_pages() {
  const int main = shell_->main_pages()->currentIndex();
  const int inner = shell_->my_pages()->currentIndex();
  my_films_button_->setEnabled(main != MY_FILMS_INDEX);
  search_button_->setEnabled(main != SEARCH_INDEX);
  live_tv_button_->setEnabled(main != LIVE_TV_INDEX);
  close_live_tv_->setVisible(main == LIVE_TV_INDEX);
  if (main == NOW_PLAYING_INDEX) now_playing_button_->show();
  now_playing_button_->setEnabled(main != NOW_PLAYING_INDEX);
  close_now_playing_->setVisible(main == NOW_PLAYING_INDEX);
  // The close marks lie over the top buttons.
  close_live_tv_->raise();
  close_now_playing_->raise();
  for (int i = 0; i < SIDE_BUTTONS; ++i) side_[i]->setEnabled(inner != i);
}

}  // namespace tavlo
