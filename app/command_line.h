// The program's own command line: tavlo [--help | --version] [LINK].
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace tavlo {

struct ProgramCommand {
  enum class Action { open, help, version, usage_error };
  Action action = Action::open;
  std::optional<QString> link;  // as the argument gave it (see link_of_argument)
  QStringList ignored;          // links after the first
  QString error;                // for usage_error
};

// --help and --version alone, read before the application object exists (they need no
// display): `open` when neither is there.
ProgramCommand early_command(int argc, char** argv);
// The arguments Qt has left (its own options taken out), the program's name first.
ProgramCommand read_command(const QStringList& arguments);

const char* program_usage();

}  // namespace tavlo
