// tavlo-cli: diagnostic commands over the program's own engine and clients.
#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "cli/cloud_command.h"
#include "cli/command_line.h"
#include "cli/favourites_command.h"
#include "cli/fetch_command.h"
#include "cli/search_command.h"
#include "cli/stream_command.h"
#include "platform/files.h"
#include "web/http_request.h"

int main(int argc, char** argv) {
  tavlo::fail_oversized_writes();  // a file size limit fails a write ("not changed"), never the run
  CLI::App cli("Tavlo's search, cloud account, favourites and play engine in a terminal: the window's\n"
               "engine and files, without the window. Texts arrive and leave as UTF-8.",
               "tavlo-cli");
  tavlo::set_usage(cli,
                   "usage: tavlo-cli COMMAND [ARGUMENTS]\n"
                   "       tavlo-cli [COMMAND] --help\n"
                   "       tavlo-cli --version\n");
  cli.set_help_flag("-h,--help", "print the usage and exit");
  cli.set_version_flag("--version", std::string("tavlo-cli ") + TAVLO_VERSION,
                       "print the version and exit");
  // An option given twice keeps its last value, as the commands always took it.
  cli.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  const std::vector<tavlo::CliCommand> commands = {tavlo::add_fetch_command(cli), tavlo::add_search_command(cli),
                                                   tavlo::add_cloud_command(cli), tavlo::add_favourites_command(cli),
                                                   tavlo::add_stream_command(cli)};
  try {
    cli.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return cli.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return cli.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return cli.exit(e);
  } catch (const CLI::ParseError& e) {
    return tavlo::report_parse_error(cli, e);
  }
  tavlo::http_global_init();
  for (const tavlo::CliCommand& c : commands)
    if (c.app->parsed()) return c.run();
  return tavlo::EXIT_BAD_ARGUMENTS;  // the parser demands a command; not reached
}
