// How another room asks for a film to be played on the now-playing page.
#pragma once

#include "platform/qt/window_side.h"

#include <functional>
#include <string>

namespace tavlo {

enum class PlayRoute {
  play_api,  // the link goes, percent-encoded, to the play-API page
  direct,    // the link is an address the now-playing browser opens itself
};

// Plays `link` (UTF-8 text) by `route`. UI thread.
using Play = std::function<void(const std::string& link, PlayRoute route)>;

}  // namespace tavlo
