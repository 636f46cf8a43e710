#include "cloud/cloud_videos.h"

#include <algorithm>

#include "web/bounds.h"
#include "cloud/cloud_answer.h"
#include "web/http_request.h"
#include "web/percent.h"
#include "web/rows.h"
#include "web/text_codecs.h"

namespace tavlo {

namespace {

using Wide = unsigned __int128;

std::string decimal(Wide n) {
  std::string s;
  do {
    s.push_back(static_cast<char>('0' + static_cast<int>(n % 10)));
    n /= 10;
  } while (n != 0);
  std::reverse(s.begin(), s.end());
  return s;
}

}  // namespace

VideoListCut cut_video_list(std::string_view answer) {
  const std::string text = quotes_to_apostrophes(answer);
  VideoListCut cut;
  text_between_all(text, "server_filename':'", "'", cut.names, true);
  text_between_all(text, "size':", ",", cut.sizes, true);
  text_between_all(text, "path':'", "'", cut.paths, true);
  text_between_all(text, "'md5':'", "'", cut.md5s, true);
  return cut;
}

std::vector<VideoRow> video_rows(const VideoListCut& cut) {
  // A record missing from one list would pair the values of different files, or run past
  // the shorter list: only what all four lists hold is listed.
  const std::size_t n = std::min({cut.names.size(), cut.sizes.size(), cut.paths.size(),
                                  cut.md5s.size(), MAX_CLOUD_VIDEO_ROWS});
  std::vector<VideoRow> rows(n);
  for (std::size_t i = 0; i < n; ++i) {
    VideoRow& r = rows[n - 1 - i];  // every record goes in at the top
    r.id = row_id_text(static_cast<long long>(i) + 1);
    r.name = unescape_unicode(cut.names[i]);
    r.size = gb_size_text(cut.sizes[i]);
    r.path = unescape_unicode(cut.paths[i]);
    r.md5 = cut.md5s[i];
  }
  return rows;
}

std::string gb_size_text(std::string_view bytes_text) {
  std::size_t i = 0;
  while (i < bytes_text.size() && bytes_text[i] == ' ') ++i;
  Wide bytes = 0;
  std::size_t digits = 0;
  for (; i < bytes_text.size() && bytes_text[i] >= '0' && bytes_text[i] <= '9'; ++i) {
    if (bytes == 0 && bytes_text[i] == '0') continue;  // leading zeros
    if (++digits > MAX_SIZE_DIGITS) break;             // no file is that large
    bytes = bytes * 10 + static_cast<unsigned>(bytes_text[i] - '0');
  }
  // Hundredths of a gibibyte, rounded half up.
  Wide hundredths = (bytes * 100 + (Wide(1) << 29)) >> 30;
  // At most 13 significant digits, the last one rounded half up.
  const std::size_t width = decimal(hundredths).size();
  if (width > 13) {
    Wide scale = 1;
    for (std::size_t k = 0; k < width - 13; ++k) scale *= 10;
    hundredths = (hundredths + scale / 2) / scale * scale;
  }
  std::string out = decimal(hundredths / 100);
  const int frac = static_cast<int>(hundredths % 100);
  if (frac != 0) {
    out.push_back('.');
    out.push_back(static_cast<char>('0' + frac / 10));
    if (frac % 10 != 0) out.push_back(static_cast<char>('0' + frac % 10));
  }
  return out + "GB";
}

std::string video_list_address(const Hosts& h) {
  return "http://" + h.netdisk + "/api/categorylist?category=1&page=1&num=1000&clienttype=8";
}

namespace {
// The category list's "errno" for a request without a login.
constexpr std::string_view NOT_LOGGED_IN_ERRNO = "-6";
}  // namespace

VideoListOutcome video_list_of_answer(std::string_view answer) {
  VideoListOutcome out;
  out.no_permission =
      trim_spaces(text_between(quotes_to_apostrophes(text_of(answer)), "'errno':", ",")) ==
      NOT_LOGGED_IN_ERRNO;
  out.cut = cut_video_list(text_of(answer));
  out.rows = video_rows(out.cut);
  return out;
}

VideoListOutcome run_video_list(const std::string& address) {
  std::string raw_headers;
  RequestOptions o;
  o.raw_headers = &raw_headers;
  const Bytes answer = http_request_bytes(address, o);
  const RequestReport& report = last_request_report();
  if (answer.size() > MAX_CLOUD_LIST_ANSWER_BYTES) {
    VideoListOutcome refused;
    refused.failed = true;
    refused.failure = "the answer is larger than a list can be";
    return refused;
  }
  // The same decoding as every other answer: UTF-8 names become the program's text.
  VideoListOutcome out = video_list_of_answer(answer_text(answer, raw_headers));
  out.failure = list_load_failure(report, answer);
  out.failed = !out.failure.empty();
  if (out.failed) out.rows.clear();  // a failed load lists nothing
  return out;
}

std::string web_player_address(std::string_view path, std::string_view md5, const Hosts& h) {
  std::string url = "http://" + h.netdisk + "/res/static/thirdparty/guanjia/guanjia_play.html?path=" +
                    percent_encode(path, true) + "&md5=";
  url.append(md5);
  return url;
}

std::string file_manager_address(const Hosts& h) {
  return "http://" + h.netdisk +
         "/api/filemanager?opera=delete&clienttype=8&devuid=B&channel=000&version=4.4.0.6";
}

std::string delete_file_body(std::string_view path) {
  return "filelist=[\"" + percent_encode(path, true) + "\"]";
}

std::string clear_folder_body() { return std::string("filelist=[\"") + CLOUD_SAVE_FOLDER + "\"]"; }

}  // namespace tavlo
