// Short films made for a test with Debian's ffmpeg: a moving test pattern with a steady tone,
// in the forms the built-in player must take (H.264/AAC faststart MP4, H.264/AC3 MKV with
// Chinese subtitles, HEVC/AAC MP4), and two it must refuse (sound only; a video codec no
// decoder knows).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace tavlo::test {

struct TestFilms {
  std::string dir;
  std::string mp4, mkv, hevc, sound_only, undecodable;
  static constexpr int SECONDS = 12;  // each film's length
  static constexpr const char* SUBTITLE = "这是中文字幕";  // shown over the whole MKV
};

// Makes the films in `dir` (made again only when missing). False when ffmpeg failed.
inline bool make_test_films(const std::string& dir, TestFilms* out) {
  namespace fs = std::filesystem;
  fs::create_directories(dir);
  TestFilms f;
  f.dir = dir;
  f.mp4 = dir + "/film.mp4";
  f.mkv = dir + "/film.mkv";
  f.hevc = dir + "/hevc.mp4";
  f.sound_only = dir + "/sound.m4a";
  f.undecodable = dir + "/a64.nut";
  const std::string seconds = std::to_string(TestFilms::SECONDS);
  const std::string picture = "-f lavfi -i testsrc2=size=320x240:rate=25";
  const std::string tone = "-f lavfi -i sine=frequency=440:sample_rate=48000";
  const std::string ffmpeg = "ffmpeg -nostdin -loglevel error -y ";
  {
    std::FILE* srt = std::fopen((dir + "/zh.srt").c_str(), "w");
    if (!srt) return false;
    std::fprintf(srt, "1\n00:00:00,000 --> 00:00:%02d,000\n%s\n", TestFilms::SECONDS, TestFilms::SUBTITLE);
    std::fclose(srt);
  }
  const std::pair<std::string, std::string> jobs[] = {
      {f.mp4, ffmpeg + picture + " " + tone + " -t " + seconds +
                  " -c:v libx264 -preset ultrafast -g 25 -c:a aac -movflags +faststart '" + f.mp4 + "'"},
      {f.mkv, ffmpeg + picture + " " + tone + " -i '" + dir + "/zh.srt' -t " + seconds +
                  " -map 0:v -map 1:a -map 2:s -c:v libx264 -preset ultrafast -g 25 -c:a ac3 -c:s srt"
                  " -metadata:s:s:0 language=chi -metadata:s:s:0 title=中文 -disposition:s:0 0 '" + f.mkv + "'"},
      {f.hevc, ffmpeg + picture + " " + tone + " -t " + seconds +
                   " -c:v libx265 -preset ultrafast -x265-params log-level=error -tag:v hvc1 -c:a aac"
                   " -movflags +faststart '" + f.hevc + "'"},
      {f.sound_only, ffmpeg + tone + " -t " + seconds + " -c:a aac '" + f.sound_only + "'"},
      // The NUT reader knows no codec for this tag: mpv finds a video track it cannot decode.
      {f.undecodable, ffmpeg + "-f lavfi -i testsrc=size=320x200:rate=10 -t 3 -c:v a64multi -f nut '" +
                          f.undecodable + "'"},
  };
  for (const auto& [file, command] : jobs) {
    if (fs::exists(file) && fs::file_size(file) > 0) continue;
    if (std::system(command.c_str()) != 0 || !fs::exists(file)) {
      fs::remove(file);
      return false;
    }
  }
  *out = f;
  return true;
}

}  // namespace tavlo::test
