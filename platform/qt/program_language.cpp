#include "platform/qt/program_language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace tavlo {

void use_program_language() {
  static bool done = false;
  if (done || !QCoreApplication::instance()) return;
  done = true;
  const QLocale chinese(QLocale::Chinese, QLocale::China);
  QLocale::setDefault(chinese);
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  for (const char* catalogue : {"qtbase", "qtwebengine"}) {
    auto* t = new QTranslator(QCoreApplication::instance());
    // A missing catalogue leaves those texts in English; nothing else depends on it.
    if (t->load(chinese, QString::fromLatin1(catalogue), QStringLiteral("_"), folder))
      QCoreApplication::installTranslator(t);
    else
      delete t;
  }
}

}  // namespace tavlo
