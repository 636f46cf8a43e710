// utf8_bytes_to_gbk_bytes (marks composed, the result cut at a zero character) is byte
// for byte what ICU gives when it converts the whole input.
#include "codec_input.h"
#include "fuzz_check.h"
#include "reference_codecs.h"
#include "web/text_codecs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string utf8 = codec_input::input(in, codec_input::kUtf8Pieces);
  FUZZ_CHECK(tavlo::utf8_bytes_to_gbk_bytes(utf8) == ref_codecs::utf8_bytes_to_gbk_bytes(utf8));
  return 0;
}
