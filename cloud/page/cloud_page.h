// What the cloud pages share: waiting for a short request while the window stays alive,
// code pictures, the selected row of a list, the account's cookie string.
#pragma once

#include "platform/qt/window_side.h"

#include <QPixmap>
#include <QString>
#include <functional>
#include <string>

#include "web/text_codecs.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace tavlo {

// Runs `job` on a worker and returns when it is done; meanwhile the UI thread keeps
// handling events (a slow service never freezes the window). False when the program is
// ending meanwhile: the caller then touches no control.
bool run_pumped(std::function<void()> job);

// A verification image's bytes as a picture; null for anything that is not a small image.
QPixmap code_picture(const Bytes& image);

// The selected row of `list` when its ID cell is not empty, else nullptr.
QTreeWidgetItem* selected_row(QTreeWidget* list);

// account_cookies, read and merged under account_lock (any thread).
std::string account_cookies_copy();
void merge_account_cookies(std::string returned);
void replace_account_cookies(std::string cookies);

// Asks the desktop to open `address` in the user's web browser.
void open_in_browser(const std::string& address);

}  // namespace tavlo
