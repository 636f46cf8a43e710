#include "artwork.h"

#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QMovie>
#include <QPainter>

#include "event_hook.h"

static void init_art_resources() { Q_INIT_RESOURCE(art); }

namespace tavlo {

void init_artwork() {
  static bool done = false;
  if (done) return;
  done = true;
  init_art_resources();
}

static QString art_path(const QString& name) { return QStringLiteral(":/art/") + name + ".gif"; }

bool art_exists(const QString& name) { return QFile::exists(art_path(name)); }

QPixmap art(const QString& name, QSize size) {
  init_artwork();
  QPixmap pm(art_path(name));
  if (!pm.isNull()) return pm;
  // A missing picture must not leave a hole in the window: a neutral panel instead.
  QPixmap stand_in(size.isValid() ? size : QSize(1, 1));
  stand_in.fill(QColor(0x2b, 0x3a, 0x4f));
  QPainter p(&stand_in);
  p.setPen(QColor(0x55, 0x6a, 0x88));
  p.drawRect(0, 0, stand_in.width() - 1, stand_in.height() - 1);
  return stand_in;
}

QMovie* art_movie(const QString& name, QLabel* box) {
  init_artwork();
  if (!art_exists(name)) return nullptr;
  auto* m = new QMovie(art_path(name), QByteArray("gif"), box);
  m->setCacheMode(QMovie::CacheAll);
  box->setMovie(m);
  // A box hidden with its page or window gets a hide event of its own, and a show event
  // when it appears again.
  hook_events(box, [m](QEvent* e) {
    if (e->type() == QEvent::Show) {
      if (m->state() == QMovie::NotRunning) m->start();
      else m->setPaused(false);
    } else if (e->type() == QEvent::Hide && m->state() == QMovie::Running) {
      m->setPaused(true);
    }
    return false;
  });
  if (box->isVisible()) m->start();
  return m;
}

}  // namespace tavlo
