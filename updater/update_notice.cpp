/*
 * Turns the update page's answer into the announcement's fields and then into a decision on what
 * the updater may do. update_page_text converts the bytes, cut_update_notice reads the fields, and
 * plan_update judges them; check_update_page runs all three after its own fetch. The fields stay
 * GBK; plan_update converts the address and name to UTF-8 before the acceptable_* checks, which
 * keep them to a bare file name and an http or https address. The progress helpers build the
 * download label and the bar's value.
 */
#include "updater/update_notice.h"

#include <cmath>
#include <cstdio>

#include "web/http_request.h"
#include "web/text.h"
#include "web/text_codecs.h"

namespace tavlo {

namespace {

// Room for ".exe" and the temporary file's decoration within a 255-byte file name.
constexpr std::size_t MAX_NAME_BYTES = 200;

// Only `s` is lowered, so `prefix` must already be lower case.
bool starts_with_ignoring_case(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && to_lower_ascii(s.substr(0, prefix.size())) == prefix;
}

}  // namespace

std::string update_page_text(std::string_view answer_bytes) {
  return text_of(utf8_bytes_to_gbk_bytes(answer_bytes));
}

UpdateNotice cut_update_notice(std::string_view page) {
  UpdateNotice n;
  // Each field ends at the first "]" after its marker, so a "]" inside a value cuts it short.
  n.notice_name = text_between(page, gbk("名称：["), "]");
  n.notice_version = text_between(page, gbk("版本：["), "]");
  n.notice_status = text_between(page, gbk("状态：["), "]");
  n.notice_address = text_between(page, gbk("地址：["), "]");
  // The notes run up to the next paragraph that carries a style, not to a "]".
  n.notice_notes = text_between(page, gbk("更新内容：["), "</p><p style");
  return n;
}

// Uses the same marker as notice_version, so the main program and plan_update compare the same
// text.
std::string cut_page_version(std::string_view page) {
  return text_between(page, gbk("版本：["), "]");
}

std::string notes_for_display(std::string_view notes) {
  return replace_all(notes, "</p><p>", "\r\n");
}

bool acceptable_file_name(std::string_view name) {
  if (name.empty() || name.size() > MAX_NAME_BYTES) return false;
  // Any "..", even inside a name like "a..b", is refused.
  if (name.find("..") != std::string_view::npos) return false;
  for (unsigned char c : name)
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return false;
  return true;
}

bool acceptable_address(std::string_view address) {
  if (!starts_with_ignoring_case(address, "http://") &&
      !starts_with_ignoring_case(address, "https://"))
    return false;
  const std::size_t host_at = address[4] == ':' ? 7 : 8;
  if (address.size() <= host_at) return false;
  // Checks the whole address, scheme included; a space anywhere refuses it.
  for (unsigned char c : address)
    if (c <= 0x20 || c == 0x7F) return false;
  return true;
}

UpdatePlan plan_update(const UpdateNotice& n, std::string_view installed_version,
                       std::string_view own_name) {
  UpdatePlan plan;
  // Suspension is checked first, so it wins even when the installed version is the announced one.
  if (n.notice_status == "1") {
    plan.step = UpdateStep::kSuspended;
    return plan;
  }
  // Byte-exact comparison: "1.0" and "1.0 " count as different versions.
  if (installed_version == n.notice_version) {
    plan.step = UpdateStep::kUpToDate;
    return plan;
  }
  // Set before the checks, so every early return below carries kRefused with its reason.
  plan.step = UpdateStep::kRefused;
  if (n.notice_version.empty()) {
    plan.why = "the page announces no version";
    return plan;
  }
  if (n.notice_address.empty()) {
    plan.why = "the page gives no address";
    return plan;
  }
  const std::string address = gbk_to_utf8(n.notice_address);
  if (!acceptable_address(address)) {
    plan.why = "not an http or https address: " + address;
    return plan;
  }
  const std::string name = gbk_to_utf8(n.notice_name);
  if (!acceptable_file_name(name)) {
    plan.why = "not a bare file name: \"" + name + "\"";
    return plan;
  }
  // An exact, case-sensitive match against the updater's own file name.
  if (name + ".exe" == own_name) {
    plan.why = "the announced file would replace the updater itself";
    return plan;
  }
  plan.step = UpdateStep::kDownload;
  plan.address = address;
  plan.file_name = name + ".exe";
  return plan;
}

bool names_installed_program(std::string_view notice_name, std::string_view installed_exe) {
  // Drops one trailing ".exe" in any ASCII case, but only from a name longer than ".exe":
  // "app.EXE" and "app" both give "app".
  auto stem = [](std::string_view name) {
    constexpr std::string_view EXE = ".exe";
    if (name.size() > EXE.size() && to_lower_ascii(name.substr(name.size() - EXE.size())) == EXE)
      name.remove_suffix(EXE.size());
    return name;
  };
  const std::string_view a = stem(notice_name), b = stem(installed_exe);
  // Stems are compared case-sensitively, and two empty stems never match.
  return !a.empty() && a == b;
}

UpdatePageLook check_update_page(const std::string& page_address, std::string_view installed_version,
                              std::string_view own_name) {
  UpdatePageLook c;
  int status = 0;
  RequestOptions o;
  o.status = &status;
  const Bytes answer = http_request_bytes(page_address, o);
  const RequestReport& report = last_request_report();
  // A transport failure and a non-2xx status are both refused, each with its own reason.
  c.fetched = report.ok && status >= 200 && status < 300;
  if (!c.fetched) {
    c.plan.step = UpdateStep::kRefused;
    c.plan.why = report.ok ? "the update page answered HTTP " + std::to_string(status)
                           : "the update page did not come: " + report.why();
    return c;
  }
  c.notice = cut_update_notice(update_page_text(answer));
  c.plan = plan_update(c.notice, installed_version, own_name);
  return c;
}

int progress_percent(long long received, long long total) {
  if (total <= 0 || received <= 0) return 0;
  const double x = static_cast<double>(received) / static_cast<double>(total) * 100.0;
  double whole = std::floor(x);
  // 29 of 100 gives 28.999999999999996 in double arithmetic; the nudge makes it 29 rather than 28.
  if (x > whole && (whole + 1.0) - x <= 1e-12) whole += 1.0;
  if (whole > 100.0) return 100;
  return static_cast<int>(whole);
}

std::string progress_text(long long received, long long total) {
  if (total > 0) return gbk(" 更新进度：") + std::to_string(progress_percent(received, total)) + "%";
  if (received < 0) received = 0;
  char amount[64];
  // Below 1 MiB the KB count is truncated (1023 bytes shows "0 KB"); from 1 MiB up one decimal of
  // MB is shown, for example 1572864 bytes as "1.5 MB".
  if (received < 1024 * 1024)
    std::snprintf(amount, sizeof amount, "%lld KB", received / 1024);
  else
    std::snprintf(amount, sizeof amount, "%.1f MB", static_cast<double>(received) / (1024.0 * 1024.0));
  return gbk(" 已下载：") + amount;
}

}  // namespace tavlo
