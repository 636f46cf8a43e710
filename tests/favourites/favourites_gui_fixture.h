#pragma once

#include <string>

#include "cloud_room.h"
#include "favourites/page/favourites_page.h"
#include "sandbox/sandbox.h"

namespace tavlo::test {

extern sandbox::Sandbox* the_sandbox;  // none in a restart
extern std::string the_program;        // this test program, for the restart

// Set for a restart: the file holding the favourites list it must show.
inline constexpr const char* EXPECT_VARIABLE = "TAVLO_FAVOURITES_EXPECT";

// The favourites page with the rooms it hands links to (the cloud's offline submission,
// the play). The store is the file the program and tavlo-cli use.
struct FavouritesRoom {
  FavouritesRoom(Shell& shell, const std::string& settings, const std::string& store)
      : cloud(shell, settings), favourites(shell, {store, cloud.offline.submitter(), cloud.play()}) {}
  CloudRoom cloud;
  FavouritesPage favourites;
};
extern FavouritesRoom* the_room;
extern std::string favourites_file;

}  // namespace tavlo::test
