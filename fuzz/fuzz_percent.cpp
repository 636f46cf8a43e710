// percent_encode / percent_decode: encoding is ASCII and decodes back to the input.
#include <string>

#include "fuzz_check.h"
#include "web/percent.h"
#include "web/text_codecs.h"
#include "web/utf8.h"

namespace {
bool hex_upper(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }
bool unreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c == '-' || c == '.';
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string raw(reinterpret_cast<const char*>(data), size);
  const std::string text = raw.substr(0, raw.find('\0'));

  const std::string enc = tavlo::percent_encode(text, false);
  for (size_t i = 0; i < enc.size(); ++i) {
    if (enc[i] == '%') {
      FUZZ_CHECK(i + 2 < enc.size() && hex_upper(enc[i + 1]) && hex_upper(enc[i + 2]));
      i += 2;
    } else {
      FUZZ_CHECK(unreserved(enc[i]));
    }
  }
  FUZZ_CHECK(tavlo::percent_decode(enc, false) == text);

  // GBK text through UTF-8: its UTF-8 form whenever the text survives the trip.
  if (tavlo::utf8_to_gbk(tavlo::gbk_to_utf8(text)) == text)
    FUZZ_CHECK(tavlo::percent_decode(tavlo::percent_encode(text, true), true) == tavlo::gbk_to_utf8(text));

  // UTF-8 text: its escapes decode back to it.
  const std::string utf8 = tavlo::utf8_clean(text);
  const std::string enc8 = tavlo::percent_encode_utf8(utf8);
  FUZZ_CHECK(enc8 == tavlo::percent_escape(utf8, tavlo::form_safe_byte));
  FUZZ_CHECK(tavlo::percent_decode(enc8, true) == utf8);

  // Decoding arbitrary input never reads past its end and never grows it; as text it is
  // well-formed UTF-8 without a zero byte.
  FUZZ_CHECK(tavlo::percent_decode(raw, false).size() <= raw.size());
  const std::string as_text = tavlo::percent_decode(raw, true);
  FUZZ_CHECK(tavlo::is_utf8(as_text) && as_text.find('\0') == std::string::npos);
  return 0;
}
