// The conversions as they were before the fast paths: every input decoded whole by ICU to
// UTF-16, marks composed pair by pair, encoded whole by ICU. The differential targets hold
// the fast conversions to these results byte for byte.
#pragma once

#include <unicode/normalizer2.h>
#include <unicode/ucnv.h>
#include <unicode/utf16.h>

#include <string>
#include <string_view>

namespace ref_codecs {

inline UConverter* open(const char* name) {
  UErrorCode err = U_ZERO_ERROR;
  UConverter* c = ucnv_open(name, &err);
  if (U_FAILURE(err)) return nullptr;
  err = U_ZERO_ERROR;
  ucnv_setSubstChars(c, "?", 1, &err);
  return c;
}

inline UConverter* converter(bool utf8) {
  static UConverter* const gbk_cnv = open("windows-936");
  static UConverter* const utf8_cnv = open("UTF-8");
  UConverter* c = utf8 ? utf8_cnv : gbk_cnv;
  ucnv_reset(c);
  return c;
}

inline std::u16string decode(std::string_view bytes, bool utf8) {
  std::u16string out(bytes.size() + 1, u'\0');
  if (bytes.empty()) return {};
  UErrorCode err = U_ZERO_ERROR;
  const int32_t n = ucnv_toUChars(converter(utf8), out.data(), int32_t(out.size()), bytes.data(),
                                  int32_t(bytes.size()), &err);
  if (U_FAILURE(err)) return {};
  out.resize(std::size_t(n));
  return out;
}

inline std::string encode(std::u16string_view units, bool utf8) {
  if (units.empty()) return {};
  std::string out(units.size() * 4 + 1, '\0');
  UErrorCode err = U_ZERO_ERROR;
  const int32_t n = ucnv_fromUChars(converter(utf8), out.data(), int32_t(out.size()),
                                    units.data(), int32_t(units.size()), &err);
  if (U_FAILURE(err)) return {};
  out.resize(std::size_t(n));
  return out;
}

inline std::u16string compose_marks(const std::u16string& in) {
  UErrorCode err = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(err);
  if (U_FAILURE(err)) return in;
  std::u16string out;
  std::size_t i = 0;
  const std::size_t n = in.size();
  while (i < n) {
    UChar32 base;
    U16_NEXT(in.data(), i, n, base);
    while (i < n) {
      std::size_t j = i;
      UChar32 mark;
      U16_NEXT(in.data(), j, n, mark);
      const UChar32 composed = nfc->composePair(base, mark);
      if (composed < 0) break;
      base = composed;
      i = j;
    }
    if (base <= 0xFFFF) {
      out.push_back(char16_t(base));
    } else {
      out.push_back(char16_t(U16_LEAD(base)));
      out.push_back(char16_t(U16_TRAIL(base)));
    }
  }
  return out;
}

inline std::string text_of(std::string_view s) { return std::string(s.substr(0, s.find('\0'))); }
inline std::string cut_at_zero(std::string s) { return text_of(s); }

inline std::string utf8_bytes_to_gbk_bytes(std::string_view utf8) {
  return cut_at_zero(encode(compose_marks(decode(utf8, true)), false));
}
inline std::string utf8_to_gbk(std::string_view utf8) {
  return cut_at_zero(encode(decode(text_of(utf8), true), false));
}
inline std::string gbk_to_utf8(std::string_view gbk) {
  return cut_at_zero(encode(decode(text_of(gbk), false), true));
}
inline std::u16string gbk_to_utf16(std::string_view gbk) { return decode(text_of(gbk), false); }

}  // namespace ref_codecs
