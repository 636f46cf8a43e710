// The controls every page is made of, made the one way: named by their design name (also
// their objectName), placed at their design rectangle, and wired to closures.
#pragma once

#include "platform/qt/window_side.h"

#include <QString>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/list_rows.h"

class QLabel;
class QLineEdit;
class QMenu;
class QObject;
class QTreeWidget;
class QWidget;

namespace tavlo {

class Browser;
class PictureButton;

inline QString u8(const char* s) { return QString::fromUtf8(s); }

template <class W>
W* place(W* w, const char* name, int x, int y, int width, int height) {
  w->setObjectName(u8(name));
  w->setGeometry(x, y, width, height);
  return w;
}

// A box that shows a picture at its own size from the top left, never stretched.
QLabel* picture_box(QWidget* parent, const char* name, int x, int y, int w, int h);
QLabel* transparent_label(QWidget* parent, const char* name, int x, int y, int w, int h,
                          const char* text = "");
PictureButton* picture_button(QWidget* parent, const char* name, int x, int y, int w, int h);
QLineEdit* edit_box(QWidget* parent, const char* name, int x, int y, int w, int h,
                    const char* text = "");
Browser* browser(QWidget* parent, const char* name, int x, int y, int w, int h);
// A report-view list: whole rows selected, one at a time, its menu asked for by the page.
QTreeWidget* report_list(QWidget* parent, const char* name, int x, int y, int w, int h,
                         const std::vector<ListColumn>& columns);

// A pop-up menu whose items run closures; an item text "-" is a separator. Each action is
// named by its text.
struct MenuItem {
  const char* text;
  std::function<void()> run;
};
QMenu* popup_menu(QWidget* parent, const char* name, const std::vector<MenuItem>& items);
// Shows `menu` at the mouse position (its own loop, until it closes).
void pop_up(QMenu* menu);

void on_click(PictureButton* b, std::function<void()> fn);
// A left press on `w` runs `fn`. A label that acts as a button takes the press (`taken`):
// it must not reach the window behind it, whose background press starts a move. An edit
// box lets its own handling follow (caret, focus).
void on_left_press(QWidget* w, std::function<void()> fn, bool taken);
void on_focus_lost(QWidget* w, std::function<void()> fn);
void on_enter_key(QLineEdit* e, std::function<void()> fn);
// Runs `fn` once, when `w` is first shown (at once when it is visible already).
void on_first_show(QWidget* w, std::function<void()> fn);

// Before a window is taken down: its hooks go, its browsers stop reporting and its controls
// stop signalling, so no page reacts to controls that are being destroyed.
void quiet_for_take_down(QWidget* window);

// The selected row's cell `column` of `list`, "" without a selection.
QString selected_cell(QTreeWidget* list, int column);

}  // namespace tavlo
