/*
 * Reads the program's arguments in two passes: early_command scans raw argv for --help and
 * --version before the application object exists, and read_command later takes the link and
 * rejects unknown options from the list Qt leaves.
 */
#include "app/command_line.h"

#include <cstring>

namespace tavlo {

const char* program_usage() {
  return "usage: tavlo [LINK]\n"
         "Opens the Tavlo window. LINK (a magnet, ed2k or http(s) link, or a .torrent file) is\n"
         "played as if pasted into the cloud-play address box and its button pressed. When\n"
         "Tavlo already runs for this user, the link goes to that window, which comes to the\n"
         "front; without a link it only comes to the front.\n"
         "  --help     print this text and exit\n"
         "  --version  print the version and exit\n";
}

ProgramCommand early_command(int argc, char** argv) {
  ProgramCommand c;
  for (int i = 1; i < argc; ++i) {
    // Options after "--" are not looked at; --help returns at once while --version only sets the
    // action, so "--version --help" gives help.
    if (std::strcmp(argv[i], "--") == 0) break;
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      c.action = ProgramCommand::Action::help;
      return c;
    }
    if (std::strcmp(argv[i], "--version") == 0) c.action = ProgramCommand::Action::version;
  }
  return c;
}

ProgramCommand read_command(const QStringList& arguments) {
  ProgramCommand c;
  bool options = true;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& a = arguments[i];
    if (options && a == QLatin1String("--")) {
      options = false;
    } else if (options && a.startsWith(QLatin1Char('-')) && a.size() > 1) {
      c.action = ProgramCommand::Action::usage_error;
      c.error = QStringLiteral("unknown option ") + a;
      return c;
    } else if (!c.link) {
      c.link = a;
    } else {
      c.ignored << a;
    }
  }
  return c;
}

}  // namespace tavlo
