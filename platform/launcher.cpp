#include "platform/launcher.h"

#include "platform/files.h"

namespace tavlo {

std::string launcher_exec_value(const std::string& program) {
  // Inside the quotes the launcher format wants " ` $ \ escaped by a backslash, and the
  // whole value is a string whose own backslashes are escaped again; % starts field codes.
  std::string quoted = "\"";
  for (char c : program) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  std::string value;
  for (char c : quoted) {
    if (c == '\\') value += "\\\\";
    else if (c == '\n') value += "\\n";
    else if (c == '\r') value += "\\r";
    else if (c == '\t') value += "\\t";
    else value += c;
  }
  return value;
}

bool write_launcher(const std::string& file, const std::string& name, const std::string& program) {
  const std::string text = "[Desktop Entry]\nType=Application\nVersion=1.0\nName=" + name +
                           "\nExec=" + launcher_exec_value(program) + "\nTerminal=false\n";
  // A launcher is started by the desktop only when it is executable.
  return write_file_atomic(file, text, 0755, false);
}

}  // namespace tavlo
