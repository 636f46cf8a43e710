#include "app/startup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QLabel>
#include <QPointer>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>

#include "state/app_state.h"
#include "shell/artwork.h"
#include "favourites/blank_database.h"
#include "platform/qt/browser.h"
#include "platform/hosts.h"
#include "platform/engine_files.h"
#include "shell/event_hook.h"
#include "platform/exit_now.h"
#include "web/http_request.h"
#include "platform/launcher.h"
#include "shell/list_rows.h"
#include "app/main_window.h"
#include "app/navigation.h"
#include "platform/paths.h"
#include "platform/qt/picture_button.h"
#include "platform/qt/program_language.h"
#include "shell/program.h"
#include "app/settings_file.h"
#include "shell/ui.h"
#include "platform/qt/ui_call.h"
#include "web/text_codecs.h"

namespace tavlo {

bool make_desktop_shortcut(const std::string& program_folder, const std::string& desktop_folder,
                           const std::string& executable_name) {
  if (desktop_folder.empty() || program_folder.empty()) return false;
  if (program_folder + "/" == desktop_folder) return false;
  QDir().mkpath(QString::fromStdString(desktop_folder));
  return write_launcher(desktop_folder + LAUNCHER_FILE_NAME, LAUNCHER_NAME,
                        program_folder + "/" + executable_name);
}

namespace {

QStringList button_art(const char* stem, bool with_disabled) {
  const QString s = QString::fromUtf8(stem);
  QStringList names{s + "_normal", s + "_hot"};
  if (with_disabled) names << s + "_disabled";
  return names;
}

void set_button(PictureButton* b, const char* stem, bool with_disabled) {
  const QStringList n = button_art(stem, with_disabled);
  const QSize size = b->size();
  b->set_pictures(art(n[0], size), art(n[1], size), with_disabled ? art(n[2], size) : QPixmap());
}

void set_box(QLabel* box, const char* name) {
  box->setPixmap(art(QString::fromUtf8(name), box->size()));
}

// The buttons of the window's frame and of the first page: seen as the window first shows.
struct ButtonArt {
  PictureButton* Ui::*button;
  const char* stem;
  bool with_disabled;
};
const ButtonArt FIRST_PAGE_BUTTONS[] = {
    {&Ui::最小化BN, "btn_minimize", false},        {&Ui::关闭窗口BN, "btn_close", false},
    {&Ui::我的影片BN, "tab_mymovies", true},       {&Ui::影片搜索BN, "tab_search", true},
    {&Ui::电视直播BN, "tab_livetv", true},         {&Ui::正在播放BN, "tab_nowplaying", true},
    {&Ui::云在线播放器BN, "side_cloudplayer", true}, {&Ui::登录百度账号BN, "side_login", true},
    {&Ui::百度云播放记录BN, "side_history", true},  {&Ui::正在下载文件BN, "side_downloads", true},
    {&Ui::我的收藏BN, "side_favourites", true},
};
const char* const FIRST_PAGE_BACKGROUNDS[] = {"bg_main", "bg_cloudplay"};

// Runs `fn` once, when `w` is first shown (at once when it is visible already).
void on_first_show(QWidget* w, void (*fn)()) {
  if (w->isVisible()) return fn();
  auto done = std::make_shared<bool>(false);
  hook_events(w, [fn, done](QEvent* e) {
    if (e->type() == QEvent::Show && !*done) {
      *done = true;
      fn();
    }
    return false;
  });
}

void set_first_page_pictures() {
  Ui& u = ui();
  static_cast<MainWindowWidget*>(u.主窗口)->set_background(art("bg_main", QSize(MAIN_WIDTH, MAIN_HEIGHT)));
  set_box(u.云播放背景框, "bg_cloudplay");
  for (const ButtonArt& b : FIRST_PAGE_BUTTONS) set_button(u.*b.button, b.stem, b.with_disabled);
}

QStringList first_page_art() {
  QStringList names;
  for (const char* b : FIRST_PAGE_BACKGROUNDS) names << QString::fromUtf8(b);
  for (const ButtonArt& b : FIRST_PAGE_BUTTONS) names << button_art(b.stem, b.with_disabled);
  return names;
}

// The other pages' pictures are decoded when their page first shows: most starts never
// see most pages, and each background holds a megabyte.
void set_later_pictures() {
  Ui& u = ui();
  on_first_show(u.登录百度背景框, [] {
    set_box(ui().登录百度背景框, "bg_login");
    set_button(ui().登录百度BN, "btn_login", false);
    set_button(ui().注册百度BN, "btn_register", false);
  });
  // The three list pages share one picture.
  for (QLabel* page : {u.百度云播记录背景框, u.正在下载背景框, u.我的收藏背景框})
    on_first_show(page, [] {
      Ui& u = ui();
      if (!u.百度云播记录背景框->pixmap().isNull()) return;
      const QPixmap lists = art("bg_lists", QSize(697, 373));
      for (QLabel* b : {u.百度云播记录背景框, u.正在下载背景框, u.我的收藏背景框}) b->setPixmap(lists);
    });
  on_first_show(u.影片搜索背景框, [] {
    set_box(ui().影片搜索背景框, "bg_search");
    set_button(ui().搜索BN, "btn_search", false);
    set_button(ui().加载更多BN, "btn_loadmore", false);
  });
  on_first_show(u.提示框, [] { set_button(ui().提交BN, "btn_submit", false); });
}

// The pictures that belong to the layout itself.
void set_layout_pictures() {
  Ui& u = ui();
  art_movie("anim_loading", u.载入图片框);
  art_movie("anim_busy", u.图片框2);
  const QPixmap off = art("check_remember_off", QSize(67, 16));
  const QPixmap on = art("check_remember_on", QSize(67, 16));
  u.记住账号BN->set_pictures(off, off);
  u.记住账号BN->set_checked_pictures(on, on);
  const QPixmap close = art("icon_close_tab", QSize(14, 16));
  u.关闭电视直播->set_pictures(close, close);
  u.关闭正在播放->set_pictures(close, close);
}

// The caret rests (shown, not blinking) after this long without a key or a click, as it
// does on Windows by default: a blinking caret wakes the window thread twice a second for
// as long as the window sits idle.
constexpr int CARET_REST_MS = 5000;

void rest_caret_when_idle() {
  static const int flash_ms = QApplication::cursorFlashTime();
  if (flash_ms <= 0) return;
  QPointer<QTimer> rest = new QTimer(ui().主窗口);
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

// The font list and the conversion tables, both built once per process and both safe to
// build off the window thread.
void warm_fonts_and_codecs() {
  (void)QFontDatabase::families();
  (void)utf8_to_gbk("\xe4\xb8\xad");  // U+4E2D
  (void)gbk_to_utf8("\xd6\xd0");
}

}  // namespace

void main_window_setup() {
  Ui& u = ui();
  AppState& s = app_state();
  init_artwork();

  // 1. Pictures; the first page of the top row is current.
  set_layout_pictures();
  set_first_page_pictures();
  set_later_pictures();
  u.我的影片BN->setEnabled(false);

  // 2. Paths.
  const std::string documents = documents_folder();
  const std::string folder = data_folder();
  s.settings_path = data_file(SETTINGS_FILE_NAME);
  s.favourites_path = data_file(FAVOURITES_FILE_NAME);

  // 3. The data folder (its parent too: a fresh account may have no documents folder yet).
  if (!folder.empty()) {
    QDir().mkpath(QString::fromStdString(documents));
    QDir().mkdir(QString::fromStdString(folder));
    cookie_store_use_file(data_file(COOKIE_FILE_NAME));
  }
  load_hosts();

  // 4. Desktop shortcut.
  make_desktop_shortcut(program_folder(), desktop_folder(), executable_name());

  // 5. Blank favourites database.
  write_blank_favourites(s.favourites_path);

  // 6. A leftover updater.
  const std::string updater = program_folder() + "/" + UPDATER_FILE_NAME;
  struct stat st {};
  if (::lstat(updater.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(updater.c_str());

  // 7. The lock.
  s.ui_lock = std::make_shared<std::mutex>();

  // 8. 28-pixel rows.
  for (QTreeWidget* l : {u.超级列表框1, u.视频列表框, u.离线列表框, u.收藏列表框})
    set_list_row_height(l);

  // 9. Settings entries for the updater.
  write_updata_entries();

  // 10. Version label.
  u.版本号标签->setText(QString::fromUtf8(VERSION_TEXT));

  // 11. Announcement page. Starting the web engine takes tens of milliseconds on this
  // thread, longer than the rest of the start together: the window is drawn first, and
  // the announcement area shows and loads right after.
  static_cast<MainWindowWidget*>(u.主窗口)->after_first_paint([] {
    Browser* b = ui().网页公告区;
    if (!b) return;
    b->show();
    b->navigate(announcement_address());
    if (std::getenv("TAVLO_STARTUP_PROBE")) {
      std::fputs("tavlo: web engine started\n", stdout);
      std::fflush(stdout);
    }
  });

  u.时钟1->start();
  rest_caret_when_idle();
}

void main_window_teardown() {
  // A worker still holding the lock keeps it alive through its own reference; no worker is
  // waited for.
  app_state().ui_lock.reset();
  ui() = Ui{};
}

int program_start(int argc, char** argv) {
  http_global_init();
  QCoreApplication::setApplicationName(QStringLiteral("tavlo"));
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  ui_call_init();
  (void)app_state();
  // The first page's pictures, the font list and the conversion tables are made on workers
  // while this thread builds the window.
  art_preload(first_page_art());
  std::future<void> warm = std::async(std::launch::async, warm_fonts_and_codecs);

  MainWindowWidget* window = create_main_window();
  main_window_setup();
  window->show();
  const int code = app.exec();

  delete ui().capture_window;
  delete window;
  // Workers are not joined: they end with the process.
  exit_now(code);
}

}  // namespace tavlo
