/*
 * Converts between UTF-16 and UTF-8 or code page 936 bytes through ICU, and joins combining marks
 * to their base characters. decode and encode each take a per-thread converter from converter(),
 * which resets it first. They size their output from the input and retry once with the length ICU
 * reports. Any failure gives an empty result.
 */
#include "web/codec_icu.h"

#include <unicode/normalizer2.h>
#include <unicode/ucnv.h>
#include <unicode/utf16.h>

#include <memory>

#include "web/text_codecs.h"

namespace tavlo::icu_codec {
namespace {

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

// One converter per thread and code page: ICU converters are not thread-safe.
UConverter* converter(int code_page) {
  thread_local ConverterPtr gbk_cnv, utf8_cnv;
  // Every code page but CP_UTF8 gets the code page 936 converter.
  ConverterPtr& slot = code_page == CP_UTF8 ? utf8_cnv : gbk_cnv;
  if (!slot) {
    UErrorCode err = U_ZERO_ERROR;
    slot.reset(ucnv_open(code_page == CP_UTF8 ? "UTF-8" : "windows-936", &err));
    if (U_FAILURE(err)) return nullptr;
    err = U_ZERO_ERROR;
    ucnv_setSubstChars(slot.get(), "?", 1, &err);
  }
  // Clears any partial character an earlier conversion on this thread left behind, so each call
  // starts between characters.
  ucnv_reset(slot.get());
  return slot.get();
}
}  // namespace

std::u16string decode(std::string_view bytes, int code_page) {
  std::u16string out;
  if (bytes.empty()) return out;
  UConverter* c = converter(code_page);
  if (!c) return out;
  // Neither encoding yields more UTF-16 units than it has bytes; the extra unit leaves room for
  // ICU's terminator.
  out.resize(bytes.size() + 1);
  UErrorCode err = U_ZERO_ERROR;
  int32_t n = ucnv_toUChars(c, out.data(), int32_t(out.size()), bytes.data(),
                            int32_t(bytes.size()), &err);
  // On overflow ICU still reports the full length needed, so one retry with that size is enough;
  // converter() resets the state the first attempt used.
  if (err == U_BUFFER_OVERFLOW_ERROR) {
    out.resize(std::size_t(n) + 1);
    err = U_ZERO_ERROR;
    n = ucnv_toUChars(converter(code_page), out.data(), int32_t(out.size()), bytes.data(),
                      int32_t(bytes.size()), &err);
  }
  // A buffer filled exactly, with no room for the terminator, still holds the whole result.
  if (U_FAILURE(err) && err != U_STRING_NOT_TERMINATED_WARNING) return {};
  out.resize(std::size_t(n));
  return out;
}

std::string encode(std::u16string_view units, int code_page) {
  std::string out;
  if (units.empty()) return out;
  UConverter* c = converter(code_page);
  if (!c) return out;
  out.resize(units.size() * std::size_t(ucnv_getMaxCharSize(c)) + 1);
  UErrorCode err = U_ZERO_ERROR;
  int32_t n = ucnv_fromUChars(c, out.data(), int32_t(out.size()), units.data(),
                              int32_t(units.size()), &err);
  if (err == U_BUFFER_OVERFLOW_ERROR) {
    out.resize(std::size_t(n) + 1);
    err = U_ZERO_ERROR;
    n = ucnv_fromUChars(converter(code_page), out.data(), int32_t(out.size()), units.data(),
                        int32_t(units.size()), &err);
  }
  if (U_FAILURE(err) && err != U_STRING_NOT_TERMINATED_WARNING) return {};
  out.resize(std::size_t(n));
  return out;
}

// Joins a base character with the combining marks that follow it where a precomposed
// form exists; nothing else is normalised (compatibility ideographs stay as they are).
std::u16string compose_marks(const std::u16string& in) {
  UErrorCode err = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(err);
  if (U_FAILURE(err)) return in;
  std::u16string out;
  out.reserve(in.size());
  std::size_t i = 0;
  const std::size_t n = in.size();
  while (i < n) {
    UChar32 base;
    U16_NEXT(in.data(), i, n, base);
    for (;;) {
      if (i >= n) break;
      std::size_t j = i;
      UChar32 mark;
      U16_NEXT(in.data(), j, n, mark);
      // The result is negative when the two do not combine; e.g. U+0065 then U+0301 gives U+00E9,
      // which is then tried with the next mark.
      UChar32 composed = nfc->composePair(base, mark);
      if (composed < 0) break;
      base = composed;
      i = j;
    }
    // A composed character beyond the BMP goes back in as a surrogate pair.
    if (base <= 0xFFFF) {
      out.push_back(char16_t(base));
    } else {
      out.push_back(char16_t(U16_LEAD(base)));
      out.push_back(char16_t(U16_TRAIL(base)));
    }
  }
  return out;
}

}  // namespace tavlo::icu_codec
