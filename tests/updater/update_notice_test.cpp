// The update page's fields, the rules for acting on them, and the progress display's numbers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "raw_server.h"
#include "updater/update_notice.h"
#include "web/http_request.h"
#include "web/text.h"
#include "web/text_codecs.h"

namespace tavlo {
namespace {

// A page as the blog service writes it, in GBK, with the given fields' inner texts.
std::string page(const std::string& name, const std::string& version, const std::string& status,
                 const std::string& address, const std::string& notes) {
  // Every field sits in a styled paragraph. The notes' closing bracket comes only after a
  // following "<p ...>", so the notes keep their inner "</p><p>" breaks.
  const std::string ps = "<p style=\"margin:0\">";
  // gbk turns the UTF-8 literals into GBK bytes, the encoding the page is parsed in.
  return gbk("<div class=\"content\">" + ps + "名称：[" + name + "]</p>" + ps + "版本：[" + version + "]</p>" + ps +
             "状态：[" + status + "]</p>" + ps + "地址：[" + address + "]</p>" + ps + "更新内容：[" + notes + "</p>" +
             ps + "]</p></div>");
}

TEST(UpdatePage, FieldsAreCutBetweenTheirMarkers) {
  struct Case {
    const char* what;
    std::string text;
    UpdateNotice want;  // UTF-8; compared after conversion to GBK
  };
  // The cases pin the cutting rules. Only the first occurrence of each marker counts. A field with
  // no closing bracket is empty, though the fields before it stay. Blanks inside brackets are kept
  // untrimmed. For the notes, "</p><p>" without a bracket after it is not an end, while "</P><P
  // STYLE=...>]" is one, matched regardless of case.
  const std::vector<Case> cases = {
      {"every field", page("Tavlo", "Ver 1.3.6", "0", "http://h/d/Tavlo.exe", "一</p><p>二"),
       {"Tavlo", "Ver 1.3.6", "0", "http://h/d/Tavlo.exe", "一</p><p>二"}},
      {"end marker of the notes in capitals",
       gbk("版本：[V2]更新内容：[修复</P><P STYLE=\"x\">]"), {"", "V2", "", "", "修复"}},
      {"the first occurrence counts", gbk("版本：[V1] 版本：[V2] 名称：[a] 名称：[b]"),
       {"a", "V1", "", "", ""}},
      {"no end marker after the version", gbk("名称：[a] 版本：[Ver 1.3.6"), {"a", "", "", "", ""}},
      {"start marker missing", gbk("版本 [Ver 1.3.6] 地址：[http://h/x]"), {"", "", "", "http://h/x", ""}},
      {"blank inside the brackets stays", gbk("版本：[ Ver 1.3.5]"), {"", " Ver 1.3.5", "", "", ""}},
      {"notes without their end marker", gbk("更新内容：[修复</p><p>更快"), {"", "", "", "", ""}},
      {"empty page", "", {"", "", "", "", ""}},
  };
  for (const Case& c : cases) {
    const UpdateNotice got = cut_update_notice(c.text);
    EXPECT_EQ(got.notice_name, gbk(c.want.notice_name)) << c.what;
    EXPECT_EQ(got.notice_version, gbk(c.want.notice_version)) << c.what;
    EXPECT_EQ(got.notice_status, gbk(c.want.notice_status)) << c.what;
    EXPECT_EQ(got.notice_address, gbk(c.want.notice_address)) << c.what;
    EXPECT_EQ(got.notice_notes, gbk(c.want.notice_notes)) << c.what;
    // cut_page_version must agree with the version field that cut_update_notice cuts, in every
    // case.
    EXPECT_EQ(cut_page_version(c.text), got.notice_version) << c.what;
  }
}

// The bytes after the first zero are dropped, so the name marker that follows it is never seen and
// the name stays empty.
TEST(UpdatePage, AnswerBytesAreReadAsGbkTextUpToTheFirstZero) {
  const std::string answer = std::string("版本：[Ver 1.3.6]") + '\0' + "名称：[x]";
  const std::string text = update_page_text(answer);
  EXPECT_EQ(text, gbk("版本：[Ver 1.3.6]"));
  EXPECT_EQ(cut_update_notice(text).notice_name, "");
}

// Only an exact "</p><p>" becomes CR LF; a paragraph opened with attributes is left as it is.
TEST(UpdatePage, NotesTurnEachParagraphBreakIntoALineBreak) {
  EXPECT_EQ(notes_for_display("a</p><p>b"), "a\r\nb");
  EXPECT_EQ(notes_for_display(gbk("1. 修复</p><p>2. 更快</p><p>3. 新增")), gbk("1. 修复\r\n2. 更快\r\n3. 新增"));
  EXPECT_EQ(notes_for_display("a</p><p style=x>b"), "a</p><p style=x>b");
  EXPECT_EQ(notes_for_display(""), "");
}

// A name is refused for any slash or backslash, for ".." anywhere (even inside "x..y"), for
// control bytes including 0x7f, or for being empty. Spaces and non-ASCII letters are accepted, and
// length is allowed up to exactly 200 bytes: 200 passes and 201 fails.
TEST(UpdateRules, OnlyABareFileNameIsAccepted) {
  struct Case {
    std::string name;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"Tavlo", true},          {"新版本 1.3.6", true},     {"tavlo-1.3.6_final", true},
      {"../x", false},          {"a/b", false},            {"/etc/x", false},
      {"a\\b", false},          {"..", false},             {"x..y", false},
      {"", false},              {std::string("a\x01" "b"), false}, {"a\nb", false},
      {"a\tb", false},          {"a\x7f", false},          {std::string(200, 'n'), true},
      {std::string(201, 'n'), false},
  };
  for (const Case& c : cases) EXPECT_EQ(acceptable_file_name(c.name), c.ok) << "\"" << c.name << "\"";
}

// The scheme is matched regardless of case but must be http or https, followed by "//" and a
// nonempty rest. A leading blank, or any space, CR or LF inside the address, refuses it.
TEST(UpdateRules, OnlyHttpAndHttpsAddressesAreAccepted) {
  struct Case {
    const char* address;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"http://127.0.0.1:8080/download/Tavlo.exe", true},
      {"https://example.org/Tavlo.exe", true},
      {"HTTP://EXAMPLE.ORG/x", true},
      {"ftp://example.org/Tavlo.exe", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"//example.org/x", false},
      {"http://", false},
      {"http:/example.org/x", false},
      {" http://example.org/x", false},
      {"http://example.org/a b", false},
      {"http://example.org/\r\nHost: x", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(acceptable_address(c.address), c.ok) << c.address;
}

// Each notice is planned against installed version "Ver 1.3.5" and updater "Updata.exe". A status
// of exactly "1" suspends whatever the versions. Versions are compared as exact strings, so " Ver
// 1.3.5" counts as newer. A name equal to the updater's own base name is refused.
TEST(UpdateRules, WhatThePageLeadsTo) {
  auto notice = [](const char* name, const char* version, const char* status, const char* address) {
    return UpdateNotice{gbk(name), gbk(version), gbk(status), gbk(address), ""};
  };
  struct Case {
    const char* what;
    UpdateNotice n;
    UpdateStep step;
  };
  const std::vector<Case> cases = {
      {"a newer version", notice("Tavlo", "Ver 1.3.6", "0", "http://h/Tavlo.exe"), UpdateStep::kDownload},
      {"status 1 whatever the versions", notice("Tavlo", "Ver 1.3.6", "1", "http://h/Tavlo.exe"),
       UpdateStep::kSuspended},
      {"status 1 with the same version", notice("Tavlo", "Ver 1.3.5", "1", ""), UpdateStep::kSuspended},
      {"status 1 with blanks is not status 1", notice("Tavlo", "Ver 1.3.6", " 1", "http://h/T.exe"),
       UpdateStep::kDownload},
      {"the installed version", notice("Tavlo", "Ver 1.3.5", "0", "http://h/Tavlo.exe"), UpdateStep::kUpToDate},
      {"a blank before the version differs", notice("Tavlo", " Ver 1.3.5", "0", "http://h/T.exe"),
       UpdateStep::kDownload},
      {"no version (an empty page)", notice("", "", "", ""), UpdateStep::kRefused},
      {"no version but an address", notice("Tavlo", "", "0", "http://h/Tavlo.exe"), UpdateStep::kRefused},
      {"no address", notice("Tavlo", "Ver 1.3.6", "0", ""), UpdateStep::kRefused},
      {"an ftp address", notice("Tavlo", "Ver 1.3.6", "0", "ftp://h/Tavlo.exe"), UpdateStep::kRefused},
      {"a name that climbs out", notice("../x", "Ver 1.3.6", "0", "http://h/x.exe"), UpdateStep::kRefused},
      {"a name with a folder", notice("a/b", "Ver 1.3.6", "0", "http://h/x.exe"), UpdateStep::kRefused},
      {"an empty name", notice("", "Ver 1.3.6", "0", "http://h/x.exe"), UpdateStep::kRefused},
      {"the updater's own name", notice("Updata", "Ver 1.3.6", "0", "http://h/x.exe"), UpdateStep::kRefused},
  };
  for (const Case& c : cases) {
    const UpdatePlan plan = plan_update(c.n, "Ver 1.3.5", "Updata.exe");
    EXPECT_EQ(plan.step, c.step) << c.what << ": " << plan.why;
    // A refused plan must always carry a reason in why.
    if (plan.step == UpdateStep::kRefused) {
      EXPECT_FALSE(plan.why.empty()) << c.what;
    }
  }
}

// The plan converts the GBK name and address to UTF-8 and appends ".exe" to the name to form the
// download's file name.
TEST(UpdateRules, TheDownloadGoesToNameDotExeWithUtf8NamesAndAddresses) {
  const UpdatePlan plan =
      plan_update({gbk("新淺"), "Ver 1.3.6", "0", gbk("http://h/下载/x.exe"), ""}, "Ver 1.3.5", "Updata.exe");
  // 淺 ends in the byte of a backslash in GBK; the name is still a bare name.
  ASSERT_NE(gbk("淺").find('\\'), std::string::npos);
  // The name must therefore be checked after conversion, not byte by byte in GBK, or this trailing
  // byte would read as a folder separator.
  ASSERT_EQ(plan.step, UpdateStep::kDownload) << plan.why;
  EXPECT_EQ(plan.file_name, "新淺.exe");
  EXPECT_EQ(plan.address, "http://h/下载/x.exe");
}

// The program's own name in the announcement (the Exe entry, either with or without a
// last ".exe"): the new version replaces the program instead of landing beside it.
TEST(UpdateRules, TheInstalledProgramsOwnNameIsKnownWithOrWithoutExe) {
  // One trailing ".exe" is ignored on either side regardless of its case, but the base must match
  // exactly: "tavlo" and "Tavlo" differ. ".exe" alone, an empty name, and a doubled ".exe.exe"
  // never match.
  struct Case {
    const char* notice_name;
    const char* installed_exe;
    bool own;
  } cases[] = {
      {"tavlo", "tavlo", true},          {"tavlo", "tavlo.exe", true},
      {"tavlo.exe", "tavlo", true},      {"tavlo.EXE", "tavlo.exe", true},
      {"TavloNew", "tavlo", false},      {"tavlo", "Tavlo", false},
      {"", "", false},                   {".exe", "", false},
      {"tavlo.exe.exe", "tavlo", false}, {"tavlo2", "tavlo", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(names_installed_program(c.notice_name, c.installed_exe), c.own) << c.notice_name << " / " << c.installed_exe;
}

// The result is the floor of received times 100 over total, unless the quotient lies within 1e-12
// of the next integer. A total of 0 gives 0, and more received than total is capped at 100: 2048
// of 1024 gives 100.
TEST(Progress, WholePerCentRoundedTowardZeroWithTheNearnessRule) {
  struct Case {
    long long received, total;
    int want;
  };
  const std::vector<Case> cases = {
      {512, 1024, 50},
      {0, 1024, 0},
      {1024, 1024, 100},
      {1, 3, 33},
      {2, 3, 66},  // 66.67: toward zero
      // 29 / 100 * 100 is 28.999999999999996 in binary: within 1e-12 of 29, so 29.
      {29, 100, 29},
      {57, 100, 57},
      // 99.9999999999 is 1e-10 short of 100: not near enough.
      {999999999999LL, 1000000000000LL, 99},
      {5, 0, 0},
      {2048, 1024, 100},
  };
  for (const Case& c : cases)
    EXPECT_EQ(progress_percent(c.received, c.total), c.want) << c.received << " of " << c.total;
}

// While the total is 0 (unknown), the label shows the amount instead: whole KB rounded down, so
// 2047 bytes shows 1 KB, and MB with one decimal, so 3670016 bytes shows 3.5 MB.
TEST(Progress, TheLabelShowsPerCentOnceTheTotalIsKnownAndTheAmountBefore) {
  EXPECT_EQ(progress_text(512, 1024), gbk(" 更新进度：50%"));
  EXPECT_EQ(progress_text(1024, 1024), gbk(" 更新进度：100%"));
  EXPECT_EQ(progress_text(0, 0), gbk(" 已下载：0 KB"));
  EXPECT_EQ(progress_text(2047, 0), gbk(" 已下载：1 KB"));
  EXPECT_EQ(progress_text(3 * 1024 * 1024 + 512 * 1024, 0), gbk(" 已下载：3.5 MB"));
}

}  // namespace
// A page that did not come is said as such, never taken for a page that announces nothing.
TEST(UpdateCheck, APageThatDidNotComeIsSaidAsSuch) {
  // libcurl-style global setup must run before the first request in this process.
  http_global_init();
  const std::string text = "名称：[NewName]版本：[Ver 9]状态：[0]地址：[http://127.0.0.1:1/n.exe]";
  struct Case {
    const char* what;
    test::RawServer::Handler serve;
    bool fetched;
    std::string why;  // how the reason begins
  } cases[] = {
      {"a dropped connection", [](const test::RawRequest&) { return std::string(); }, false,
       "the update page did not come: "},
      {"an error status", [&](const test::RawRequest&) { return test::answer("503 Busy", "", text); }, false,
       "the update page answered HTTP 503"},
      {"the page", [&](const test::RawRequest&) { return test::answer("200 OK", "", text); }, true, ""},
  };
  // Each case gets its own server. A dropped connection or an error status must come out as a
  // refused plan whose reason begins with the given text, with an empty notice, never as a page
  // announcing nothing.
  for (const Case& c : cases) {
    test::RawServer srv(c.serve);
    const UpdatePageLook check = check_update_page(srv.url("/update.html"), "Ver 1.3.5", "Updata.exe");
    EXPECT_EQ(check.fetched, c.fetched) << c.what;
    // The served page announces "Ver 9" against installed "Ver 1.3.5" with status 0 and an http
    // address, so fetching it leads to kDownload.
    EXPECT_EQ(check.plan.step, c.fetched ? UpdateStep::kDownload : UpdateStep::kRefused) << c.what;
    EXPECT_EQ(check.plan.why.rfind(c.why, 0), 0u) << c.what << ": " << check.plan.why;
    EXPECT_EQ(check.notice.notice_version, c.fetched ? "Ver 9" : "") << c.what;
  }
}

}  // namespace tavlo
