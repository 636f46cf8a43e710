/*
 * Keeps a line edit's grey placeholder out of the user's way. Losing focus with an empty box
 * writes the placeholder in grey, and a press clears it to black. A KeyboardWatch, parented to the
 * box so it lives and dies with it, filters key, input-method and context-menu events to clear the
 * placeholder before typed or pasted text lands.
 */
#include "platform/qt/placeholder_box.h"

#include <QAction>
#include <QColor>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPalette>
#include <QPointer>

namespace tavlo {
namespace {
void set_text_colour(QLineEdit* box, const QColor& c) {
  QPalette p = box->palette();
  p.setColor(QPalette::Text, c);
  box->setPalette(p);
}

// A key that puts text into the box or takes text out of it; moving the caret, Tab, Enter
// and modifiers alone leave the placeholder where it is.
bool edits_text(const QKeyEvent* k) {
  // Paste and Cut are checked before the modifier test, since Ctrl+V and Ctrl+X would otherwise be
  // dropped as shortcuts.
  if (k->matches(QKeySequence::Paste) || k->matches(QKeySequence::Cut)) return true;
  if (k->key() == Qt::Key_Backspace || k->key() == Qt::Key_Delete) return true;
  if (k->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) return false;
  const QString t = k->text();
  return !t.isEmpty() && t.at(0).isPrint();
}

class KeyboardWatch : public QObject {
 public:
  KeyboardWatch(QLineEdit* box, QString placeholder)
      : QObject(box), box_(box), placeholder_(std::move(placeholder)) {
    box->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    switch (e->type()) {
      case QEvent::KeyPress:
        if (edits_text(static_cast<QKeyEvent*>(e))) give_way();
        break;
      case QEvent::InputMethod:
        // Either a committed string or a preedit that starts a composition counts, so the
        // placeholder goes before any composed character appears.
        if (!static_cast<QInputMethodEvent*>(e)->commitString().isEmpty() ||
            !static_cast<QInputMethodEvent*>(e)->preeditString().isEmpty())
          give_way();
        break;
      case QEvent::ContextMenu:
        return show_menu(static_cast<QContextMenuEvent*>(e));
      default:
        break;
    }
    return false;
  }

 private:
  void give_way() {
    // The placeholder is recognised by the text alone, so the box is cleared only while it still
    // holds exactly that text.
    if (box_->text() == placeholder_) placeholder_box_pressed(box_);
  }

  // The box's own menu, with its paste giving way first.
  bool show_menu(QContextMenuEvent* e) {
    QMenu* menu = box_->createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (QAction* paste = menu->findChild<QAction*>(QStringLiteral("edit-paste"))) {
      // The menu's own paste connection is dropped and replaced, so the placeholder is cleared
      // before the clipboard text is inserted. The QPointer covers a box that is gone by the time
      // the action fires.
      QObject::disconnect(paste, &QAction::triggered, nullptr, nullptr);
      QPointer<QLineEdit> box = box_;
      QObject::connect(paste, &QAction::triggered, box_, [this, box] {
        if (!box) return;
        give_way();
        box->paste();
      });
    }
    menu->popup(e->globalPos());
    return true;
  }

  QLineEdit* box_;
  QString placeholder_;
};

}  // namespace

void placeholder_box_pressed(QLineEdit* box) {
  box->clear();
  set_text_colour(box, QColor(0, 0, 0));
}

void placeholder_box_focus_lost(QLineEdit* box, const QString& placeholder) {
  if (!box->text().isEmpty()) return;
  set_text_colour(box, QColor(192, 192, 192));  // colour value 12632256
  box->setText(placeholder);
}

void placeholder_box_give_way_to_keyboard(QLineEdit* box, const QString& placeholder) {
  new KeyboardWatch(box, placeholder);
}

}  // namespace tavlo
