// The cloud video list, the web-player address and the file-manager deletions, without a
// window. Texts are GBK.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/hosts.h"
#include "cloud/cloud_answer.h"
#include "web/text.h"

namespace tavlo {

// The four lists of one category-list answer, in answer order, as cut (not decoded).
struct VideoListCut {
  TextList names;
  TextList sizes;
  TextList paths;
  TextList md5s;
};
// Turns double quotes into apostrophes and cuts the four lists.
VideoListCut cut_video_list(std::string_view answer);

// One row of 视频列表框.
struct VideoRow {
  std::string id;    // ROW_ID_OFFSET + the record's number in the answer
  std::string name;  // decoded
  std::string size;  // "1.5GB"
  std::string path;  // decoded
  std::string md5;
};
// The rows in list order (the last record on top). A record is listed only as far as all
// four lists reach, and at most MAX_CLOUD_VIDEO_ROWS.
std::vector<VideoRow> video_rows(const VideoListCut& cut);

// Bytes -> gibibytes, rounded half up to two places, shortest form, "GB" appended.
// A text that does not start with a number counts as 0.
std::string gb_size_text(std::string_view bytes_text);

std::string video_list_address(const Hosts& h = hosts());

struct VideoListOutcome {
  bool failed = false;   // no answer, an error status, or not the service's text
  std::string failure;   // why, for a person ("" when not failed)
  bool no_permission = false;  // the service says nobody is logged in ("errno" -6)
  VideoListCut cut;
  std::vector<VideoRow> rows;
};
// GET of the category list through the per-user cookie store, cut into rows. The answer is
// decoded as every answer is (answer_text): UTF-8 when it says so.
VideoListOutcome run_video_list(const std::string& address);
// The same for the text of an answer already fetched and decoded (tests, fuzzing).
VideoListOutcome video_list_of_answer(std::string_view answer_text);

// The web player page for a file (path percent-encoded as UTF-8, MD5 as it stands).
std::string web_player_address(std::string_view path, std::string_view md5,
                               const Hosts& h = hosts());

// The file-manager deletion: one file, or the whole save folder.
inline constexpr const char* CLOUD_SAVE_FOLDER = "/Tavlo";
std::string file_manager_address(const Hosts& h = hosts());
std::string delete_file_body(std::string_view path);
std::string clear_folder_body();

}  // namespace tavlo
