// The pictures carried in the program (Qt resources under ":/art").
#pragma once

#include "platform/qt/window_side.h"

#include <QPixmap>
#include <QString>
#include <QStringList>

class QLabel;
class QMovie;

namespace tavlo {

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

}  // namespace tavlo
