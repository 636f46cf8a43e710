// How another room asks for a film to be played on the now-playing page.
#pragma once

#include "platform/qt/window_side.h"

#include <functional>
#include <string>

#include "playback/play_route.h"

namespace tavlo {

// Plays `link` (UTF-8 text) by `route`. UI thread.
using Play = std::function<void(const std::string& link, PlayRoute route)>;

}  // namespace tavlo
