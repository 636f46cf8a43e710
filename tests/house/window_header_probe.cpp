// Built only by the house_walls test, which expects this to fail to compile: a window-free
// library must not reach the window side, even when its include check is switched off.
#include "search/search_driver.h"
#include "shell/notice_panel.h"

void probe() { tavlo::pumped_delay(0); }
