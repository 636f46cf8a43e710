// Updata.exe: the updater program the main program writes out and starts when the user
// accepts a newer version.
#include <QApplication>
#include <QWidget>

#include "platform/files.h"
#include "platform/qt/ui_call.h"
#include "web/http_request.h"
#include "updater/updater_window.h"

int main(int argc, char** argv) {
  tavlo::fail_oversized_writes();
  tavlo::http_global_init();
  QCoreApplication::setApplicationName(QStringLiteral("Updata"));
  QApplication app(argc, argv);
  tavlo::ui_call_init();
  QWidget* window = tavlo::create_updater_window();
  window->show();
  tavlo::updater_start();
  const int code = QApplication::exec();
  tavlo::destroy_updater_window();
  return code;
}
