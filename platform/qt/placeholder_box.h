// Edit boxes whose form text doubles as a grey placeholder: a left-button press empties the
// box and turns its text black; leaving it empty brings the grey placeholder back. The
// keyboard gets the same courtesy as the mouse: the first typed key or paste that reaches a
// box still showing its placeholder empties it (black) before it lands.
#pragma once

#include "platform/qt/window_side.h"

#include <QString>

class QEvent;
class QLineEdit;

namespace tavlo {

void placeholder_box_pressed(QLineEdit* box);
void placeholder_box_focus_lost(QLineEdit* box, const QString& placeholder);
// Watches `box` for typing and pasting (keys, input method, its own context menu).
void placeholder_box_give_way_to_keyboard(QLineEdit* box, const QString& placeholder);

}  // namespace tavlo
