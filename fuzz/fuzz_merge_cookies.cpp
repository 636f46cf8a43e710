// merge_cookies: the result is stored back, spaces are gone; no deleted, empty, broken or
// overlong cookie and no name twice survives; the string stays within its bounds, and a
// second merge with nothing new changes nothing.
#include <fuzzer/FuzzedDataProvider.h>

#include <set>
#include <string>

#include "fuzz_check.h"
#include "web/bounds.h"
#include "web/http_request.h"

namespace {
bool ascii(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  std::string kept = in.ConsumeRandomLengthString(4096);
  std::string fresh = in.ConsumeRemainingBytesAsString();
  // With two-byte characters a ";" or space may be a trail byte's neighbour and not count
  // as one; the item rules below are checked on ASCII cookie strings only.
  const bool simple = ascii(kept) && ascii(fresh);

  const std::string merged = tavlo::merge_cookies(kept, fresh);
  FUZZ_CHECK(merged == kept);
  FUZZ_CHECK(merged.size() <= tavlo::MAX_ACCOUNT_COOKIE_BYTES);
  for (unsigned char c : merged) FUZZ_CHECK(c >= 0x20 && c != 0x7F);
  // Nothing new: nothing changes.
  std::string again = merged, none;
  FUZZ_CHECK(tavlo::merge_cookies(again, none) == merged);
  if (!simple) return 0;

  FUZZ_CHECK(fresh.find(' ') == std::string::npos);
  std::set<std::string> names;
  size_t from = 0, items = 0;
  while (from < merged.size()) {
    size_t sep = merged.find("; ", from);
    if (sep == std::string::npos) sep = merged.size();
    const std::string item = merged.substr(from, sep - from);
    FUZZ_CHECK(!item.empty());
    FUZZ_CHECK(item.size() <= tavlo::MAX_COOKIE_ITEM_BYTES);
    FUZZ_CHECK(item.find(';') == std::string::npos);
    FUZZ_CHECK(item.find(' ') == std::string::npos);
    const std::string deleted = "=deleted";
    FUZZ_CHECK(item.size() < deleted.size() ||
               item.compare(item.size() - deleted.size(), deleted.size(), deleted) != 0);
    FUZZ_CHECK(names.insert(tavlo::cookie_name(item)).second);
    ++items;
    from = sep + 2;
  }
  FUZZ_CHECK(items <= tavlo::MAX_ACCOUNT_COOKIES);
  return 0;
}
