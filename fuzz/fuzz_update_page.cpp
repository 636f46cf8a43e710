// The update page as any server might answer it: the five fields are pieces of the page,
// and whatever the page says, a download never leaves the updater's folder, never uses
// another scheme than http or https, and never happens without a version and an address.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "fuzz_check.h"
#include "web/text.h"
#include "web/text_codecs.h"
#include "updater/update_notice.h"

namespace {

bool piece_of(const std::string& page, const std::string& field) {
  return field.empty() || page.find(field) != std::string::npos;
}

bool starts_with_http(const std::string& a) {
  const std::string l = tavlo::to_lower_ascii(a.substr(0, 8));
  return l.rfind("http://", 0) == 0 || l.rfind("https://", 0) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string installed = in.ConsumeRandomLengthString(16);
  const long long received = in.ConsumeIntegral<long long>();
  const long long total = in.ConsumeIntegral<long long>();
  const std::string answer = in.ConsumeRemainingBytesAsString();

  const std::string page = tavlo::update_page_text(answer);
  FUZZ_CHECK(page.find('\0') == std::string::npos);
  const tavlo::UpdateNotice n = tavlo::cut_update_notice(page);
  FUZZ_CHECK(piece_of(page, n.notice_name));
  FUZZ_CHECK(piece_of(page, n.notice_version));
  FUZZ_CHECK(piece_of(page, n.notice_status));
  FUZZ_CHECK(piece_of(page, n.notice_address));
  FUZZ_CHECK(piece_of(page, n.notice_notes));
  FUZZ_CHECK(tavlo::cut_page_version(page) == n.notice_version);

  // Without two-byte characters every paragraph break is replaced.
  bool ascii = true;
  for (unsigned char c : n.notice_notes) ascii = ascii && c < 0x80;
  if (ascii) FUZZ_CHECK(tavlo::notes_for_display(n.notice_notes).find("</p><p>") == std::string::npos);

  const tavlo::UpdatePlan plan = tavlo::plan_update(n, installed, "Updata.exe");
  if (n.notice_status == "1") FUZZ_CHECK(plan.step == tavlo::UpdateStep::kSuspended);
  if (plan.step == tavlo::UpdateStep::kDownload) {
    FUZZ_CHECK(!n.notice_version.empty() && !n.notice_address.empty());
    FUZZ_CHECK(n.notice_version != installed);
    FUZZ_CHECK(starts_with_http(plan.address));
    FUZZ_CHECK(plan.file_name.size() > 4 && plan.file_name.size() <= 255);
    FUZZ_CHECK(plan.file_name.compare(plan.file_name.size() - 4, 4, ".exe") == 0);
    FUZZ_CHECK(plan.file_name.find('/') == std::string::npos);
    FUZZ_CHECK(plan.file_name.find('\\') == std::string::npos);
    // The name itself holds no ".."; "x." + ".exe" is still one bare file name.
    FUZZ_CHECK(plan.file_name.substr(0, plan.file_name.size() - 4).find("..") == std::string::npos);
    FUZZ_CHECK(plan.file_name != "." && plan.file_name != "..");
    FUZZ_CHECK(plan.file_name != "Updata.exe");
    for (unsigned char c : plan.file_name) FUZZ_CHECK(c >= 0x20 && c != 0x7F);
    for (unsigned char c : plan.address) FUZZ_CHECK(c > 0x20 && c != 0x7F);
  } else if (plan.step == tavlo::UpdateStep::kRefused) {
    FUZZ_CHECK(!plan.why.empty());
  }

  const int p = tavlo::progress_percent(received, total);
  FUZZ_CHECK(p >= 0 && p <= 100);
  if (total > 0 && received >= total) FUZZ_CHECK(p == 100);
  FUZZ_CHECK(!tavlo::progress_text(received, total).empty());
  return 0;
}
