// Configured only by the house_walls test: a page library that hands links to the cloud
// room without declaring it must stop the configuration.
#include "cloud/page/offline_submission.h"
#include "shell/shell.h"

void probe(tavlo::Shell& shell) { tavlo::OfflineSubmission(shell, nullptr).submit("x"); }
