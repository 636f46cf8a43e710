// How tavlo-cli's commands take their arguments: CLI11 reads the words, each command
// declares its own and checks their values, then calls its core as before.
#pragma once

#include <functional>
#include <string>

namespace CLI {
class App;
class ParseError;
}  // namespace CLI

namespace tavlo {

// Exit codes every command shares (some commands add their own from 3 up).
inline constexpr int EXIT_DONE = 0;
inline constexpr int EXIT_BAD_ARGUMENTS = 2;

// One command as declared on the parser: its (sub)command, and what runs it once the
// words were read without a fault.
struct CliCommand {
  CLI::App* app = nullptr;
  std::function<int()> run;
};

// `usage` (lines that start "usage: tavlo-cli …") heads `app`'s --help and follows a
// complaint about its arguments.
void set_usage(CLI::App& app, std::string usage);
std::string usage_of(const CLI::App& app);

// A new subcommand of `parent` whose help starts with `usage`. Its own subcommands, if it
// gets any, are one of them at a time, so a later word that happens to be a command's name
// stays an argument.
CLI::App* add_command(CLI::App& parent, const std::string& name, const std::string& description,
                      std::string usage);

// What the parser found wrong, as the commands always said it: "tavlo-cli COMMAND: WHY",
// the command's usage, on standard error. Returns EXIT_BAD_ARGUMENTS.
int report_parse_error(const CLI::App& top, const CLI::ParseError& e);

}  // namespace tavlo
