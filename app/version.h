// The program's version, as the window shows it and the update page compares it.
#pragma once

namespace tavlo {

inline constexpr const char* VERSION_TEXT = "Ver 1.3.5";

}  // namespace tavlo
