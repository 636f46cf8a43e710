#include "app/startup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QIcon>
#include <cstdio>
#include <cstring>
#include <future>

#include "app/command_line.h"
#include "app/settings_file.h"
#include "app/version.h"
#include "favourites/blank_database.h"
#include "platform/engine_files.h"
#include "platform/exit_now.h"
#include "platform/hosts.h"
#include "platform/launcher.h"
#include "platform/link_argument.h"
#include "platform/paths.h"
#include "platform/qt/single_instance.h"
#include "platform/qt/ui_call.h"
#include "shell/artwork.h"
#include "web/http_request.h"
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

WindowFiles prepare_program_files() {
  WindowFiles files;
  const std::string documents = documents_folder();
  const std::string folder = data_folder();
  files.settings = data_file(SETTINGS_FILE_NAME);
  files.favourites = data_file(FAVOURITES_FILE_NAME);

  // The data folder (its parent too: a fresh account may have no documents folder yet).
  if (!folder.empty()) {
    QDir().mkpath(QString::fromStdString(documents));
    QDir().mkdir(QString::fromStdString(folder));
    cookie_store_use_file(data_file(COOKIE_FILE_NAME));
  }
  load_hosts();
  make_desktop_shortcut(program_folder(), desktop_folder(), executable_name());
  write_blank_favourites(files.favourites);
  // A leftover updater.
  const std::string updater = program_folder() + "/" + UPDATER_FILE_NAME;
  struct stat st {};
  if (::lstat(updater.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(updater.c_str());
  write_updata_entries(files.settings);
  return files;
}

namespace {

// The font list and the conversion tables, both built once per process and both safe to
// build off the window thread.
void warm_fonts_and_codecs() {
  (void)QFontDatabase::families();
  (void)utf8_to_gbk("\xe4\xb8\xad");  // U+4E2D
  (void)gbk_to_utf8("\xd6\xd0");
}

// A later start waits this long for the running window to take its request.
constexpr int HAND_OVER_MS = 10000;

}  // namespace

int program_start(int argc, char** argv) {
  switch (early_command(argc, argv).action) {
    case ProgramCommand::Action::help:
      std::fputs(program_usage(), stdout);
      return 0;
    case ProgramCommand::Action::version:
      std::printf("tavlo %s\n", VERSION_TEXT + std::strlen("Ver "));
      return 0;
    default:
      break;
  }
  http_global_init();
  QCoreApplication::setApplicationName(QStringLiteral("tavlo"));
  QGuiApplication::setDesktopFileName(QStringLiteral("tavlo"));
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);

  const ProgramCommand command = read_command(QCoreApplication::arguments());
  if (command.action == ProgramCommand::Action::usage_error) {
    std::fprintf(stderr, "tavlo: %s\n%s", command.error.toLocal8Bit().constData(), program_usage());
    return 2;
  }
  for (const QString& extra : command.ignored)
    std::fprintf(stderr, "tavlo: one link at a time; %s is not played\n", extra.toLocal8Bit().constData());
  InstanceRequest request;
  if (command.link)
    request.link = QString::fromStdString(
        link_of_argument(command.link->toStdString(), QDir::currentPath().toStdString()));

  // One window per user and data folder: a later start hands its link to it and ends.
  SingleInstance instance(data_folder());
  if (!instance.claim()) {
    if (instance.hand_over(request, HAND_OVER_MS)) return 0;
    std::fprintf(stderr, "tavlo: Tavlo already runs for this user, but %s\n", instance.why().c_str());
    return 1;
  }
  ui_call_init();
  // The icon theme of the install this program runs from comes first: a prefix that is not
  // among the desktop's data folders still gives the window its icon.
  QIcon::setThemeSearchPaths(QStringList{QString::fromStdString(program_folder() + "/" TAVLO_DATA_FROM_BIN "/icons")} +
                             QIcon::themeSearchPaths());
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("tavlo")));
  // The first page's pictures, the font list and the conversion tables are made on workers
  // while this thread builds the window.
  art_preload(first_page_art());
  std::future<void> warm = std::async(std::launch::async, warm_fonts_and_codecs);

  int code = 0;
  {
    MainWindow window(prepare_program_files());
    if (!instance.listen([&window](const InstanceRequest& r) {
          window.bring_to_front();
          if (r.link) window.open_link(*r.link);
        }))
      std::fprintf(stderr, "tavlo: later starts make windows of their own: %s\n", instance.why().c_str());
    window.show();
    if (request.link) window.open_link(*request.link);
    code = app.exec();
  }
  // Workers are not joined: they end with the process.
  exit_now(code);
}

}  // namespace tavlo
