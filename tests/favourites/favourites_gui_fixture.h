#pragma once

#include <string>

#include "sandbox/sandbox.h"

namespace tavlo::test {

extern sandbox::Sandbox* the_sandbox;  // none in a restart
extern std::string the_program;        // this test program, for the restart

// Set for a restart: the file holding the favourites list it must show.
inline constexpr const char* EXPECT_VARIABLE = "TAVLO_FAVOURITES_EXPECT";

}  // namespace tavlo::test
