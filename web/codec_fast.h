// GBK <-> UTF-8 / UTF-16 at memory speed, byte for byte what the ICU path gives: ASCII
// runs are copied 16 bytes at a time, other characters go through tables taken once from
// ICU, and every span the tables cannot answer alone is handed to ICU. Internal to
// tavlo_web; the public conversions in text_codecs.h call these.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavlo::codec_fast {

// UTF-8 text (up to its first zero byte) in GBK.
std::string utf8_text_to_gbk(std::string_view utf8);
// UTF-8 bytes in GBK with a base character and the marks after it joined where a
// precomposed form exists; a zero character ends the result.
std::string utf8_bytes_to_composed_gbk(std::string_view utf8);
// GBK text (up to its first zero byte) as UTF-16 units written to `out`, which has room
// for gbk.size() units (never more are needed); returns the number written.
std::size_t gbk_text_to_utf16(std::string_view gbk, char16_t* out);
// GBK text (up to its first zero byte) as UTF-8.
std::string gbk_text_to_utf8(std::string_view gbk);

}  // namespace tavlo::codec_fast
