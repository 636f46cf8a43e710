#include "app/startup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <future>

#include "app/settings_file.h"
#include "favourites/blank_database.h"
#include "platform/engine_files.h"
#include "platform/exit_now.h"
#include "platform/hosts.h"
#include "platform/launcher.h"
#include "platform/paths.h"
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

}  // namespace

int program_start(int argc, char** argv) {
  http_global_init();
  QCoreApplication::setApplicationName(QStringLiteral("tavlo"));
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  ui_call_init();
  // The first page's pictures, the font list and the conversion tables are made on workers
  // while this thread builds the window.
  art_preload(first_page_art());
  std::future<void> warm = std::async(std::launch::async, warm_fonts_and_codecs);

  int code = 0;
  {
    MainWindow window(prepare_program_files());
    window.show();
    code = app.exec();
  }
  // Workers are not joined: they end with the process.
  exit_now(code);
}

}  // namespace tavlo
