/*
 * Builds the window's controls and wires them to closures. Each maker creates a widget on its
 * parent, names and places it through place, then sets the look its kind needs. The event helpers
 * attach closures either through Qt signals or through event filters installed by hook_events.
 * quiet_for_take_down undoes this wiring before a window is destroyed.
 */
#include "shell/window_parts.h"

#include <QCursor>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QTreeWidget>
#include <memory>

#include "platform/qt/browser.h"
#include "platform/qt/picture_button.h"
#include "shell/event_hook.h"

namespace tavlo {

QLabel* picture_box(QWidget* parent, const char* name, int x, int y, int w, int h) {
  auto* box = place(new QLabel(parent), name, x, y, w, h);
  // Keeps the picture at the top left instead of centred in the box.
  box->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return box;
}

QLabel* transparent_label(QWidget* parent, const char* name, int x, int y, int w, int h,
                          const char* text) {
  auto* l = place(new QLabel(u8(text), parent), name, x, y, w, h);
  // Lets the parent's picture show around the text.
  l->setAttribute(Qt::WA_TranslucentBackground);
  return l;
}

PictureButton* picture_button(QWidget* parent, const char* name, int x, int y, int w, int h) {
  return place(new PictureButton(parent), name, x, y, w, h);
}

QLineEdit* edit_box(QWidget* parent, const char* name, int x, int y, int w, int h,
                    const char* text) {
  auto* e = place(new QLineEdit(u8(text), parent), name, x, y, w, h);
  e->setFrame(false);
  return e;
}

Browser* browser(QWidget* parent, const char* name, int x, int y, int w, int h) {
  return place(new Browser(parent), name, x, y, w, h);
}

QTreeWidget* report_list(QWidget* parent, const char* name, int x, int y, int w, int h,
                         const std::vector<ListColumn>& columns) {
  auto* l = place(new QTreeWidget(parent), name, x, y, w, h);
  // Flat rows without expand marks, one whole row selected at a time, and no in-place editing.
  l->setRootIsDecorated(false);
  l->setItemsExpandable(false);
  l->setSelectionMode(QAbstractItemView::SingleSelection);
  l->setSelectionBehavior(QAbstractItemView::SelectRows);
  l->setAllColumnsShowFocus(true);
  l->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The list emits customContextMenuRequested instead of showing a menu, so the page picks and
  // pops up its own.
  l->setContextMenuPolicy(Qt::CustomContextMenu);
  l->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setup_list_columns(l, columns);
  return l;
}

QMenu* popup_menu(QWidget* parent, const char* name, const std::vector<MenuItem>& items) {
  auto* m = new QMenu(parent);
  m->setObjectName(u8(name));
  m->setTitle(u8(name));
  for (const MenuItem& item : items) {
    // Compared by content, so any "-" text is a separator and gets no action.
    if (std::string_view(item.text) == "-") {
      m->addSeparator();
      continue;
    }
    QAction* a = m->addAction(u8(item.text));
    a->setObjectName(u8(item.text));
    // The closure keeps its own copy of run, so the items vector may go away after the call; tying
    // it to m drops the connection with the menu.
    QObject::connect(a, &QAction::triggered, m, [run = item.run] { run(); });
  }
  return m;
}

// exec blocks in a nested event loop; a chosen item's closure has run by the time it returns.
void pop_up(QMenu* menu) { menu->exec(QCursor::pos()); }

void on_click(PictureButton* b, std::function<void()> fn) {
  QObject::connect(b, &QAbstractButton::clicked, b, [fn = std::move(fn)] { fn(); });
}

void on_left_press(QWidget* w, std::function<void()> fn, bool taken) {
  hook_events(w, [fn = std::move(fn), taken](QEvent* e) {
    // A second click arrives as MouseButtonDblClick, so a double click runs fn once, and a taken
    // double click is still kept from the window.
    const bool left_press = (e->type() == QEvent::MouseButtonPress ||
                             e->type() == QEvent::MouseButtonDblClick) &&
                            static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton;
    if (!left_press) return false;
    if (e->type() == QEvent::MouseButtonPress) fn();
    return taken;
  });
}

void on_focus_lost(QWidget* w, std::function<void()> fn) {
  hook_events(w, [fn = std::move(fn)](QEvent* e) {
    if (e->type() == QEvent::FocusOut) fn();
    return false;
  });
}

void on_enter_key(QLineEdit* e, std::function<void()> fn) {
  QObject::connect(e, &QLineEdit::returnPressed, e, [fn = std::move(fn)] { fn(); });
}

void on_first_show(QWidget* w, std::function<void()> fn) {
  // Already visible: fn runs now and no hook is installed.
  if (w->isVisible()) return fn();
  // The hook stays installed, so the flag makes later Show events (after a hide) do nothing.
  auto done = std::make_shared<bool>(false);
  hook_events(w, [fn = std::move(fn), done](QEvent* e) {
    if (e->type() == QEvent::Show && !*done) {
      *done = true;
      fn();
    }
    return false;
  });
}

void quiet_for_take_down(QWidget* window) {
  // The children are listed before any hook is deleted, so the loop never walks a list that
  // changes under it.
  const QList<QObject*> all = window->findChildren<QObject*>();
  for (QObject* o : all)
    if (auto* hook = dynamic_cast<EventHook*>(o)) delete hook;
  for (Browser* b : window->findChildren<Browser*>()) {
    b->on_status_text = nullptr;
    b->on_new_window = nullptr;
  }
  window->blockSignals(true);
  // Listed anew after the hooks are gone, so no deleted hook is reached.
  for (QObject* o : window->findChildren<QObject*>()) o->blockSignals(true);
}

QString selected_cell(QTreeWidget* list, int column) {
  const QList<QTreeWidgetItem*> rows = list->selectedItems();
  if (rows.isEmpty()) return {};
  // Single selection means at most one row; the first is that row.
  return rows.first()->text(column);
}

}  // namespace tavlo
