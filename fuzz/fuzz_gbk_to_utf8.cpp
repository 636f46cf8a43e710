// gbk_to_utf8 is byte for byte what ICU gives when it converts the whole text.
#include "codec_input.h"
#include "fuzz_check.h"
#include "reference_codecs.h"
#include "web/text_codecs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string gbk = codec_input::input(in, codec_input::kGbkPieces);
  FUZZ_CHECK(tavlo::gbk_to_utf8(gbk) == ref_codecs::gbk_to_utf8(gbk));
  return 0;
}
