// tavlo-cli's command line as a whole: --help and --version of the program and of every
// command, the complaints about words no command takes, and words that reach the commands
// exactly as typed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli_run.h"
#include "raw_server.h"

namespace fs = std::filesystem;

namespace tavlo::test {
namespace {

const std::string HASH(40, 'a');

class CliArguments : public ::testing::Test {
 protected:
  void SetUp() override {
    char t[] = "/tmp/tavlo-cli-arguments-XXXXXX";
    ASSERT_NE(::mkdtemp(t), nullptr);
    root_ = t;
    fs::create_directories(home());
    fs::create_directories(scratch());
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  fs::path home() const { return root_ / "home"; }
  fs::path scratch() const { return root_ / "scratch"; }

  // In a home folder of its own, with no hosts file: nothing here asks an outside service.
  CliRun run(const std::vector<std::string>& args) const {
    return run_cli(TAVLO_CLI, args,
                   {{"HOME", home().string()}, {"TAVLO_HOSTS", ""}, {"XDG_CONFIG_HOME", "", true},
                    {"XDG_DOCUMENTS_DIR", "", true}, {"XDG_DATA_HOME", "", true}, {"XDG_CACHE_HOME", "", true}},
                   scratch(), "tavlo123\n");  // a password line, should a login read one
  }

  fs::path root_;
};

std::string joined(const std::vector<std::string>& words) {
  std::string s;
  for (const std::string& w : words) s += (s.empty() ? "" : " ") + w;
  return s;
}

// Every command and action, with what its usage line begins with.
const std::vector<std::pair<std::vector<std::string>, std::string>> COMMANDS = {
    {{}, "usage: tavlo-cli COMMAND"},
    {{"fetch"}, "usage: tavlo-cli fetch URL"},
    {{"search"}, "usage: tavlo-cli search KEYWORD"},
    {{"stream"}, "usage: tavlo-cli stream LINK"},
    {{"cloud"}, "usage: tavlo-cli cloud login USER"},
    {{"cloud", "login"}, "usage: tavlo-cli cloud login USER"},
    {{"cloud", "code"}, "usage: tavlo-cli cloud code\n"},
    {{"cloud", "videos"}, "usage: tavlo-cli cloud videos\n"},
    {{"cloud", "play"}, "usage: tavlo-cli cloud play PATH MD5\n"},
    {{"cloud", "rm"}, "usage: tavlo-cli cloud rm PATH\n"},
    {{"cloud", "clear"}, "usage: tavlo-cli cloud clear --yes\n"},
    {{"cloud", "add"}, "usage: tavlo-cli cloud add LINK"},
    {{"cloud", "tasks"}, "usage: tavlo-cli cloud tasks\n"},
    {{"cloud", "rm-task"}, "usage: tavlo-cli cloud rm-task TASK_ID\n"},
    {{"cloud", "rm-tasks"}, "usage: tavlo-cli cloud rm-tasks --finished|--unfinished\n"},
    {{"favourites"}, "usage: tavlo-cli favourites list\n"},
    {{"favourites", "list"}, "usage: tavlo-cli favourites list\n"},
    {{"favourites", "add"}, "usage: tavlo-cli favourites add NAME SIZE HASH\n"},
    {{"favourites", "rm"}, "usage: tavlo-cli favourites rm ID\n"},
    {{"favourites", "magnet"}, "usage: tavlo-cli favourites magnet ID\n"},
};

// Help comes first, even where the command's own words are missing, and does nothing
// else: no request, no data folder, no session, no password read.
TEST_F(CliArguments, HelpPrintsTheUsageOfEachCommandAndDoesNothingElse) {
  for (const auto& [words, usage] : COMMANDS) {
    for (const char* flag : {"--help", "-h"}) {
      std::vector<std::string> args = words;
      args.push_back(flag);
      const CliRun r = run(args);
      EXPECT_EQ(r.status, 0) << joined(args) << ": " << r.err;
      EXPECT_EQ(r.out.rfind(usage, 0), 0u) << joined(args) << ":\n" << r.out;
      EXPECT_EQ(r.err, "") << joined(args);
    }
  }
  // Help after a command's words, and the options' own lines.
  const CliRun search = run({"search", "Inception", "--site", "2", "--help"});
  EXPECT_EQ(search.status, 0) << search.err;
  for (const char* option : {"--site", "--page"}) EXPECT_NE(search.out.find(option), std::string::npos) << search.out;
  EXPECT_TRUE(fs::is_empty(home())) << "help touched the home folder";
}

TEST_F(CliArguments, HelpNamesEveryCommand) {
  const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> cases = {
      {{}, {"fetch", "search", "cloud", "favourites", "stream", "--version"}},
      {{"cloud"}, {"login", "code", "videos", "play", "rm", "clear", "add", "tasks", "rm-task", "rm-tasks"}},
      {{"favourites"}, {"list", "add", "rm", "magnet"}},
  };
  for (const auto& [words, names] : cases) {
    std::vector<std::string> args = words;
    args.push_back("--help");
    const CliRun r = run(args);
    ASSERT_EQ(r.status, 0) << joined(args);
    for (const std::string& name : names)
      EXPECT_NE(r.out.find("\n  " + name + " "), std::string::npos) << joined(args) << " lacks " << name << ":\n"
                                                                     << r.out;
  }
}

TEST_F(CliArguments, VersionIsTheProjectsVersion) {
  const CliRun r = run({"--version"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, std::string("tavlo-cli ") + TAVLO_VERSION + "\n");
  EXPECT_EQ(r.err, "");
}

// Words no command takes: exit 2, nothing on standard output, and on standard error the
// reason and the command's usage.
TEST_F(CliArguments, WordsNoCommandTakesExitTwoWithTheReasonAndTheUsage) {
  const struct {
    std::vector<std::string> args;
    std::string says, usage;
  } cases[] = {
      {{}, "a command is needed", "usage: tavlo-cli COMMAND"},
      {{"nope"}, "tavlo-cli: unknown command nope", "usage: tavlo-cli COMMAND"},
      {{"--bogus"}, "tavlo-cli: unknown option --bogus", "usage: tavlo-cli COMMAND"},
      {{"search", "x", "--site"}, "tavlo-cli search: --site needs 1-5", "usage: tavlo-cli search"},
      {{"search", "x", "y"}, "unexpected argument y", "usage: tavlo-cli search"},
      {{"fetch"}, "tavlo-cli fetch: no address", "usage: tavlo-cli fetch"},
      {{"fetch", "http://127.0.0.1:1/", "--post"}, "--post needs BODY", "usage: tavlo-cli fetch"},
      {{"stream", "--cache"}, "--cache needs DIR", "usage: tavlo-cli stream"},
      {{"cloud"}, "tavlo-cli cloud: a command is needed", "usage: tavlo-cli cloud login"},
      {{"cloud", "nope"}, "tavlo-cli cloud: unknown command nope", "usage: tavlo-cli cloud login"},
      {{"cloud", "login"}, "USER is required", "usage: tavlo-cli cloud login"},
      {{"cloud", "videos", "--code", "1"}, "unknown option --code", "usage: tavlo-cli cloud login"},
      {{"cloud", "play", "/a.mkv", "md5", "more"}, "unexpected argument more", "usage: tavlo-cli cloud login"},
      {{"favourites", "add", "-x", "1", HASH}, "goes after --", "usage: tavlo-cli favourites"},
      {{"favourites", "magnet"}, "ID is required", "usage: tavlo-cli favourites"},
  };
  for (const auto& c : cases) {
    const CliRun r = run(c.args);
    EXPECT_EQ(r.status, 2) << joined(c.args) << ": " << r.err;
    EXPECT_EQ(r.out, "") << joined(c.args);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << joined(c.args) << ":\n" << r.err;
    EXPECT_NE(r.err.find(c.usage), std::string::npos) << joined(c.args) << ":\n" << r.err;
  }
  EXPECT_TRUE(fs::is_empty(home())) << "a refused command touched the home folder";
}

// What a user types reaches the store unchanged: brackets and commas (which a parser may
// read as a list), a leading dash after "--", quotes, "=", spaces, and a command's name.
TEST_F(CliArguments, WordsReachTheCommandsAsTyped) {
  const std::vector<std::pair<std::string, std::string>> favourites = {
      {"[1080p,中字] 盗梦空间", "[2.1 GB]"},
      {"-=Film=-", "--"},
      {"\"quoted\" name=value ", " 1,5 GB"},
      {"list", "add"},
  };
  for (const auto& [name, size] : favourites) {
    const CliRun r = run({"favourites", "add", "--", name, size, HASH});
    EXPECT_EQ(r.status, 0) << name << ": " << r.err;
  }
  const CliRun plain = run({"favourites", "add", "[x,y]", "1", HASH});  // no "--" needed
  EXPECT_EQ(plain.status, 0) << plain.err;
  const CliRun list = run({"favourites", "list"});
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.out, "10005\t[x,y]\t1\t" + HASH + "\n" + "10004\tlist\tadd\t" + HASH + "\n" +
                          "10003\t\"quoted\" name=value \t 1,5 GB\t" + HASH + "\n" + "10002\t-=Film=-\t--\t" + HASH +
                          "\n" + "10001\t[1080p,中字] 盗梦空间\t[2.1 GB]\t" + HASH + "\n");

  // An option's value that looks like a list or an option goes out as it was typed.
  RawServer server([](const RawRequest&) { return answer("200 OK", "", "ok"); });
  for (const std::string& body : {std::string("[a=1,b=2]"), std::string("-x=1"), std::string("--help")}) {
    const CliRun r = run({"fetch", server.url("/"), "--post", body});
    EXPECT_EQ(r.status, 0) << body << ": " << r.err;
    ASSERT_FALSE(server.requests().empty());
    EXPECT_EQ(server.requests().back().body, body);
  }
}

}  // namespace
}  // namespace tavlo::test
