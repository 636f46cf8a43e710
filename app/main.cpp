#include "app/startup.h"
#include "platform/files.h"

int main(int argc, char** argv) {
  tavlo::fail_oversized_writes();  // a file size limit fails a write, never the program
  return tavlo::program_start(argc, argv);
}
