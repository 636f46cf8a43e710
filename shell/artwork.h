// The pictures carried in the program (Qt resources under ":/art").
#pragma once

#include "platform/qt/window_side.h"

#include <QPixmap>
#include <QString>
#include <QStringList>

class QLabel;
class QMovie;

namespace tavlo {

class PictureButton;

// Registers the resources; once, before the first picture is read.
void init_artwork();
// Starts decoding the pictures `names` on a worker thread while the window is being built;
// art() then takes them from there. Once per process: later calls do nothing.
void art_preload(const QStringList& names);
// The picture `name` (file name without ".gif"), or a plain stand-in of `size` when the
// program carries no such picture.
QPixmap art(const QString& name, QSize size);
// The animated picture `name` set on `box`, running only while the box is shown (a hidden
// animation would wake the window thread at every frame); nullptr when missing.
QMovie* art_movie(const QString& name, QLabel* box);
bool art_exists(const QString& name);

// A picture button's pictures "<stem>_normal", "<stem>_hot" (and "<stem>_disabled"), and
// their names (to preload them).
QStringList button_art_names(const char* stem, bool with_disabled);
void set_button_art(PictureButton* b, const char* stem, bool with_disabled);
// The picture `name` in `box`, at the box's size.
void set_box_art(QLabel* box, const char* name);

}  // namespace tavlo
