// The category-list cuts: rows only as far as all four lists reach, newest on top, each
// size in the GB form; and the GB form of any size text.
#include <algorithm>
#include <cmath>
#include <string>

#include "web/bounds.h"
#include "cloud/cloud_videos.h"
#include "web/http_request.h"
#include "fuzz_check.h"
#include "web/rows.h"

namespace {

// digits [. digit [digit]] GB, no trailing zero after the point.
bool gb_form(const std::string& s) {
  if (s.size() < 3 || s.compare(s.size() - 2, 2, "GB") != 0) return false;
  const std::string n = s.substr(0, s.size() - 2);
  const size_t dot = n.find('.');
  const std::string whole = n.substr(0, dot);
  if (whole.empty() || (whole.size() > 1 && whole[0] == '0')) return false;
  for (char c : whole)
    if (c < '0' || c > '9') return false;
  if (dot == std::string::npos) return true;
  const std::string frac = n.substr(dot + 1);
  if (frac.empty() || frac.size() > 2 || frac.back() == '0') return false;
  for (char c : frac)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string answer(reinterpret_cast<const char*>(data), size);

  // Decoded as every answer is: from UTF-8 when the body says so.
  const tavlo::VideoListOutcome out = tavlo::video_list_of_answer(tavlo::answer_text(answer, ""));
  const auto& c = out.cut;
  size_t n = std::min({c.names.size(), c.sizes.size(), c.paths.size(), c.md5s.size(),
                       tavlo::MAX_CLOUD_VIDEO_ROWS});
  FUZZ_CHECK(out.rows.size() == n);
  for (size_t i = 0; i < n; ++i) {
    const tavlo::VideoRow& r = out.rows[n - 1 - i];
    FUZZ_CHECK(r.id == tavlo::row_id_text(static_cast<long long>(i) + 1));
    FUZZ_CHECK(r.size == tavlo::gb_size_text(c.sizes[i]));
    FUZZ_CHECK(r.md5 == c.md5s[i]);
    FUZZ_CHECK(gb_form(r.size));
  }

  const std::string gb = tavlo::gb_size_text(answer);
  FUZZ_CHECK(gb_form(gb));
  // A plain byte count a double holds exactly: within half a hundredth of the true value.
  if (!answer.empty() && answer.size() <= 15 && answer.find_first_not_of("0123456789") == std::string::npos) {
    const double bytes = std::stod(answer);
    const double shown = std::stod(gb.substr(0, gb.size() - 2));
    FUZZ_CHECK(std::fabs(shown - bytes / 1073741824.0) <= 0.005 + 1e-9);
  }
  return 0;
}
