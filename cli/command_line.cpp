#include "cli/command_line.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

namespace tavlo {

namespace {

// CLI11's help with our usage lines first (the forms the manual and README show), then
// the description and what CLI11 lists of the arguments.
class UsageFirst : public CLI::Formatter {
 public:
  explicit UsageFirst(std::string usage) : usage_(std::move(usage)) {
    label("Positionals", "Arguments");
  }
  const std::string& usage() const { return usage_; }
  std::string make_usage(const CLI::App*, std::string) const override { return usage_; }
  std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override {
    if (mode == CLI::AppFormatMode::Sub) return make_expanded(app);
    std::string out = make_usage(app, std::move(name));
    if (!app->get_description().empty()) out += "\n" + app->get_description() + "\n";
    out += make_positionals(app) + make_groups(app, mode) + make_subcommands(app, mode);
    return app->get_footer().empty() ? out : out + "\n" + make_footer(app);
  }

 private:
  std::string usage_;
};

// The commands the parser took, from the top down.
std::vector<const CLI::App*> parsed_chain(const CLI::App& top) {
  std::vector<const CLI::App*> chain{&top};
  for (;;) {
    const std::vector<CLI::App*> subs = chain.back()->get_subcommands();
    if (subs.empty()) return chain;
    chain.push_back(subs.front());
  }
}

std::string names_of_commands(const CLI::App& app) {
  std::string names;
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
    names += (names.empty() ? "" : ", ") + sub->get_name();
  return names;
}

// Why the words did not do, in the commands' own terms.
std::string why(const std::vector<const CLI::App*>& chain, const CLI::ParseError& e) {
  // A word no command or option took, nearest the end first.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const std::vector<std::string> extra = (*it)->remaining(false);
    if (extra.empty()) continue;
    const std::string& word = extra.front();
    if (word.size() > 1 && word[0] == '-') {
      // Names, keywords and paths may begin with a dash too; they go after "--".
      return "unknown option " + word + (word[1] != '-' ? " (an argument that begins with - goes after --)" : "");
    }
    if ((*it)->get_subcommands().empty() && !(*it)->get_subcommands({}).empty())
      return "unknown command " + word + " (commands: " + names_of_commands(**it) + ")";
    return "unexpected argument " + word;
  }
  const CLI::App& last = *chain.back();
  if (dynamic_cast<const CLI::RequiredError*>(&e) && last.get_require_subcommand_min() > 0 &&
      last.get_subcommands().empty())
    return "a command is needed (commands: " + names_of_commands(last) + ")";
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e)) {
    // "--timeout: 1 required SECONDS missing": the option was the last word.
    const std::string what = e.what();
    const std::string name = what.substr(0, what.find(':'));
    if (const CLI::Option* o = last.get_option_no_throw(name)) return name + " needs " + o->get_type_name();
  }
  return e.what();
}

}  // namespace

void set_usage(CLI::App& app, std::string usage) { app.formatter(std::make_shared<UsageFirst>(std::move(usage))); }

std::string usage_of(const CLI::App& app) {
  const auto f = std::dynamic_pointer_cast<const UsageFirst>(app.get_formatter());
  return f ? f->usage() : std::string();
}

CLI::App* add_command(CLI::App& parent, const std::string& name, const std::string& description,
                      std::string usage) {
  parent.require_subcommand(1);
  CLI::App* app = parent.add_subcommand(name, description);
  app->group("Commands");
  app->footer("");  // not the parent's
  set_usage(*app, std::move(usage));
  return app;
}

int report_parse_error(const CLI::App& top, const CLI::ParseError& e) {
  const std::vector<const CLI::App*> chain = parsed_chain(top);
  // Complaints name the command (not its action) and show all its forms, as each command
  // always did.
  const CLI::App& command = chain.size() > 1 ? *chain[1] : top;
  const std::string who = chain.size() > 1 ? "tavlo-cli " + command.get_name() : "tavlo-cli";
  std::fprintf(stderr, "%s: %s\n%s", who.c_str(), why(chain, e).c_str(), usage_of(command).c_str());
  return EXIT_BAD_ARGUMENTS;
}

}  // namespace tavlo
