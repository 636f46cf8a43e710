// Included by every header of the window side (the Qt platform layer and the shell). A
// window-free library is compiled with TAVLO_WINDOW_FREE, so reaching one of these headers
// from it stops its own build.
#pragma once

#ifdef TAVLO_WINDOW_FREE
#error "a window-side header was included in a window-free library"
#endif
