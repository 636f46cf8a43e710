// GBK text to UTF-16 (the units the Qt edge takes, and text_to_utf16 with code page 936)
// is unit for unit what ICU gives when it decodes the whole text.
#include <cstring>
#include <memory>

#include "codec_input.h"
#include "fuzz_check.h"
#include "reference_codecs.h"
#include "web/text_codecs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string gbk = codec_input::input(in, codec_input::kGbkPieces);
  const std::u16string want = ref_codecs::gbk_to_utf16(gbk);
  // Exactly the promised room on the heap, so that a write past it is caught.
  const std::unique_ptr<char16_t[]> room(new char16_t[gbk.size()]);
  const std::u16string got(room.get(), tavlo::gbk_text_to_utf16(gbk, room.get()));
  FUZZ_CHECK(got == want);
  const tavlo::Bytes le = tavlo::text_to_utf16(gbk, tavlo::CP_GBK);
  FUZZ_CHECK(le.size() == want.size() * 2 + 2);
  FUZZ_CHECK(std::memcmp(le.data(), want.data(), want.size() * 2) == 0);  // little-endian host
  FUZZ_CHECK(le[le.size() - 1] == 0 && le[le.size() - 2] == 0);
  return 0;
}
