// TAVLO_DEBUG=1 (any value but "0"): the program tells on standard error what it does —
// each request's outcome, what the notice panel shows — for a person finding out why, and
// for tests that drive the real program from outside.
#pragma once

#include <string>

namespace tavlo {

bool debug_log_enabled();
// Writes "tavlo: " + line when enabled; one write per line, so lines of threads never mix.
void debug_log(const std::string& line);

}  // namespace tavlo
