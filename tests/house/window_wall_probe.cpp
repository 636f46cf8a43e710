// Built only by the window_wall test, which expects this to fail to compile: a window-free
// library (here with the search core's settings) must not reach the window side.
#include "search/search_driver.h"
#include "shell/notice_panel.h"

void probe() { tavlo::show_notice(); }
