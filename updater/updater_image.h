// The updater program (Updata.exe) as the main program carries it: its bytes, linked in at
// build time from the built updater.
#pragma once

#include <string_view>

extern "C" const char tavlo_updater_image_begin[];
extern "C" const char tavlo_updater_image_end[];

namespace tavlo {

inline std::string_view updater_image() {
  return std::string_view(tavlo_updater_image_begin,
                          static_cast<std::size_t>(tavlo_updater_image_end - tavlo_updater_image_begin));
}

}  // namespace tavlo
