/*
 * Runs tavlo-cli's fetch command as a child process against local servers and checks both what it
 * reports and what reached the wire. run reads standard output, which is parsed as JSON in the
 * success cases. run_for_error gives the child a fresh home folder and an empty TAVLO_HOSTS, and
 * returns its standard error for the failure cases: a refused connection, a TLS server from a
 * sandbox, and a server that trickles its answer. RawServer keeps each request it got, so tests
 * compare the request's method, target, body and headers with the command's arguments.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "web/bounds.h"
#include "platform/files.h"
#include "raw_server.h"
#include "sandbox/sandbox.h"

using tavlo::test::answer;
using tavlo::test::RawRequest;
using tavlo::test::RawServer;

namespace {
// Runs tavlo-cli with the given shell-quoted arguments; returns stdout and the exit code.
std::string run(const std::string& args, int* code) {
  // Standard error is dropped, so a failing command yields an empty string; args go into the shell
  // as they are, so callers quote them themselves.
  std::string cmd = std::string(TAVLO_CLI) + " " + args + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // pclose gives the shell's wait status, from which WEXITSTATUS takes the exit code.
  int st = pclose(p);
  *code = WEXITSTATUS(st);
  return out;
}

// Runs tavlo-cli in a fresh home folder (no hosts file, no trusted authority of a sandbox);
// returns what it wrote on standard error.
std::string run_for_error(const std::string& args, int* code) {
  char tmpl[] = "/tmp/tavlo-cli-home-XXXXXX";
  const std::string home = ::mkdtemp(tmpl);
  const std::string err = home + "/stderr";
  // The empty TAVLO_HOSTS assignment applies to the child alone; standard output is dropped and
  // standard error goes to a file inside the temporary home, read back before that folder is
  // removed.
  const std::string cmd = "HOME=" + home + " TAVLO_HOSTS= " + std::string(TAVLO_CLI) + " " + args +
                          " >/dev/null 2>" + err;
  *code = WEXITSTATUS(std::system(cmd.c_str()));
  const std::string text = tavlo::read_file(err).value_or("");
  std::filesystem::remove_all(home);
  return text;
}
}  // namespace

TEST(CliFetch, ReportsEveryOutValueAndSendsWhatItSays) {
  RawServer srv([](const RawRequest&) {
    return answer("200 OK", "Set-Cookie: S=1; path=/\r\nContent-Type: text/html; charset=utf-8\r\n",
                  "\xE4\xB8\xAD ok");
  });
  int code = -1;
  std::string out = run("fetch " + srv.url("/q?x=1") + " --post 'a=1&b=2' --cookies 'K=0; S=0' --header 'X-T: 9'",
                        &code);
  ASSERT_EQ(code, 0);
  auto j = nlohmann::json::parse(out);
  EXPECT_EQ(j["body"], "\xE4\xB8\xAD ok");
  // returned_cookies holds only what the server set, while cookies merges it with the jar sent:
  // S=1 from the answer replaces S=0 and comes first.
  EXPECT_EQ(j["returned_cookies"], "S=1");
  EXPECT_EQ(j["cookies"], "S=1; K=0");
  EXPECT_EQ(j["location"], j["raw_headers"]);
  EXPECT_EQ(std::string(j["raw_headers"]).rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  const std::string h = j["headers"];
  // The sent headers begin with the given header, followed by a Referer equal to the requested
  // address.
  EXPECT_EQ(h.rfind("X-T: 9\r\nReferer: " + srv.url("/q?x=1"), 0), 0u);
  EXPECT_NE(h.find("\r\nCookie: K=0; S=0"), std::string::npos);
  auto reqs = srv.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method(), "POST");
  EXPECT_EQ(reqs[0].target(), "/q?x=1");
  EXPECT_EQ(reqs[0].body, "a=1&b=2");
  EXPECT_EQ(reqs[0].header("X-T"), std::vector<std::string>{"9"});
  EXPECT_EQ(reqs[0].header("Cookie"), std::vector<std::string>{"K=0; S=0"});
}

TEST(CliFetch, WithoutCookiesTheKeyIsAbsentAndGbkArgumentsAreSentAsGbk) {
  RawServer srv([](const RawRequest&) { return answer("200 OK", "", "plain"); });
  int code = -1;
  std::string out = run("fetch " + srv.url("/g") + " --post 'k=\xE4\xB8\xAD' --bytes", &code);
  ASSERT_EQ(code, 0);
  auto j = nlohmann::json::parse(out);
  EXPECT_FALSE(j.contains("cookies"));
  EXPECT_EQ(j["body"], "plain");
  EXPECT_EQ(srv.requests().at(0).body, "k=\xD6\xD0");  // UTF-8 argument, GBK on the wire
}

TEST(CliFetch, BadUsageFailsWithoutOutput) {
  int code = 0;
  EXPECT_EQ(run("--no-such-option", &code), "");
  EXPECT_NE(code, 0);
}

// A failed request is a failure of the command, and it says why.
TEST(CliFetch, FailedRequestsExitNonZeroAndSayWhy) {
  int port;
  {
    // The server ends with this block, so the port it held no longer accepts, and connecting fails
    // with curl error 7.
    RawServer gone([](const RawRequest&) { return std::string(); });
    port = gone.port();
  }
  int code = 0;
  std::string err = run_for_error("fetch http://127.0.0.1:" + std::to_string(port) + "/", &code);
  EXPECT_EQ(code, 1);
  EXPECT_NE(err.find("no connection was made"), std::string::npos) << err;
  EXPECT_NE(err.find("curl 7"), std::string::npos) << err;  // could not connect

  // A TLS server whose authority nobody told us to trust.
  tavlo::sandbox::Options opt;
  opt.ports_from = 0;
  char tmpl[] = "/tmp/tavlo-cli-tls-XXXXXX";
  opt.state_dir = ::mkdtemp(tmpl);
  tavlo::sandbox::Sandbox box(opt);
  std::string why;
  ASSERT_TRUE(box.start(&why)) << why;
  // The fresh home does not trust the sandbox's authority, so verification fails with curl error
  // 60.
  err = run_for_error("fetch https://" + box.host(tavlo::sandbox::kPassport) + "/", &code);
  EXPECT_EQ(code, 1);
  EXPECT_NE(err.find("certificate"), std::string::npos) << err;
  EXPECT_NE(err.find("curl 60"), std::string::npos) << err;
  box.stop();
  std::filesystem::remove_all(opt.state_dir);
}

// A server that trickles a few bytes a second cannot hold a request past its time bound.
TEST(CliFetch, TrickleEndsWithinTheTimeBound) {
  RawServer trickle([](const RawRequest&) { return answer("200 OK", "", std::string(100000, 't')); }, 3);
  int code = 0;
  const auto start = std::chrono::steady_clock::now();
  const std::string err = run_for_error("fetch " + trickle.url("/t"), &code);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(code, 1);
  EXPECT_NE(err.find("curl 28"), std::string::npos) << err;  // timed out
  // The bound allows 15 seconds beyond REQUEST_TIMEOUT_S for process start and teardown.
  EXPECT_LT(took, std::chrono::seconds(tavlo::REQUEST_TIMEOUT_S + 15));
}
