// The five sites' scrapers on any page, against two slow character-by-character models:
// - the same rules over the page decoded to UTF-8 and rewritten by the quote rule, which the
//   scrapers must match exactly;
// - the rules as they were when pages were scraped as GBK text: wherever a page and a cell
//   survive the trip through GBK, the cell is what that gave.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <string>

#include "fuzz_check.h"
#include "reference.h"
#include "search/scrapers.h"
#include "search/search_driver.h"
#include "web/percent.h"
#include "web/text.h"
#include "web/text_codecs.h"
#include "web/utf8.h"

namespace {

const std::string kHost = "127.0.0.1:18092";

struct Model {
  std::vector<std::string> names, sizes, hashes;
  std::vector<bool> name_escaped;  // site 3: the name's piece held only ASCII bytes
  bool more = false;
};

std::string joined(const std::vector<std::string>& pieces) {
  std::string all;
  for (const auto& p : pieces) all += p;
  return all;
}

std::string apostrophes(std::string s) {
  std::replace(s.begin(), s.end(), '"', '\'');
  return s;
}

// A cell as a row shows it: every control character a space (C0, DEL, and C1 as one space).
std::string one_line(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7F) {
      out += ' ';
    } else if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(s[i + 1]) <= 0x9F) {
      out += ' ';
      ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The rules of each site over `page` (already read by the quote rule), in `enc`.
Model model(int site, std::string page, ref::Enc enc) {
  const bool u8 = enc == ref::Enc::utf8;
  auto lit = [&](const char* utf8) { return u8 ? std::string(utf8) : tavlo::utf8_to_gbk(utf8); };
  auto cut = [&](std::string_view text, const std::string& a, const std::string& b) {
    return ref::text_between_all(text, a, b, true, enc);
  };
  auto decoded = [&](const std::string& piece) {
    std::string bytes = tavlo::percent_decode(piece, false);
    bytes = bytes.substr(0, bytes.find('\0'));
    return u8 ? tavlo::utf8_clean(bytes) : tavlo::utf8_to_gbk(bytes);
  };
  auto no_spaces = [&](const std::string& z) {
    return ref::replace(ref::replace(z, " ", "", false, enc), lit("\u3000"), "", false, enc);
  };
  Model m;
  const char* more = "";
  switch (site) {
    case 1:
      m.names = cut(page, "<td class='name'>", "</td>");
      m.sizes = cut(page, "<td class='size'>", "</td>");
      m.hashes = cut(page, "/information/", "'");
      more = "current";
      break;
    case 2:
      m.names = cut(page, "btn' title='", "' target='_blank'>Detail");
      m.sizes = cut(page, "<td class='files-size'>", "</td>");
      m.hashes = cut(page, "<td><a href='http://" + kHost + "/magnet/detail/hash/", "' title=");
      more = "Next";
      break;
    case 3:
      page = ref::text_between(page, "<thead>", "id='recommend", 1, false, lit("#引号"), enc);
      for (auto& n : cut(page, "&dn=", "'")) {
        m.names.push_back(decoded(n));
        m.name_escaped.push_back(std::all_of(n.begin(), n.end(), [](char c) { return (c & 0x80) == 0; }));
      }
      for (auto& z : cut(joined(cut(page, "</em></span>", "magnet:?")), "<td>", "B</td>"))
        m.sizes.push_back(no_spaces(z) + "B");
      m.hashes = cut(page, "magnet:?xt=urn:btih:", "&dn=");
      more = "<span>1</span>";
      break;
    case 4:
      for (auto& n : cut(page, "><h4>", "</h4>"))
        m.names.push_back(ref::replace(ref::replace(n, "<em>", "", true, enc), "</em>", "", true, enc));
      m.sizes = cut(joined(cut(page, lit("帐号]</strong></a>"), "</str")), "<strong>[", "]");
      m.hashes = cut(page, "hash:</strong>", "</p>");
      more = "disabled";
      break;
    default:
      m.names = cut(page, lit("alt='下载 "), "'");
      m.sizes = cut(page, lit("大小: "), "&");
      m.hashes = cut(page, "btih:", "&d");
      more = "下一页";
      break;
  }
  m.more = ref::find(page, lit(more), 1, false, enc) > 0;
  return m;
}

std::string at(const std::vector<std::string>& v, size_t i) { return i < v.size() ? v[i] : std::string(); }

bool survives_gbk(const std::string& utf8) { return tavlo::gbk_to_utf8(tavlo::utf8_to_gbk(utf8)) == utf8; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const int site = in.ConsumeIntegralInRange(1, 5);
  const std::string raw = in.ConsumeRemainingBytesAsString();
  std::string text = raw;  // a zero byte does not end the page: it is read as a space
  std::replace(text.begin(), text.end(), '\0', ' ');

  const tavlo::SearchOutcome out = tavlo::scrape_search_answer(std::to_string(site), kHost, raw);
  const std::vector<tavlo::ResultRow> rows = tavlo::result_rows(out.scrape);

  // Exactly the rules over the decoded page.
  const std::string decoded = tavlo::utf8_clean(text);
  const Model want = model(site, apostrophes(decoded), ref::Enc::utf8);
  FUZZ_CHECK(rows.size() == want.names.size());
  FUZZ_CHECK(out.more == want.more);
  for (size_t i = 0; i < rows.size(); ++i) {
    const size_t item = rows.size() - 1 - i;  // the page's first name ends at the bottom
    FUZZ_CHECK(rows[i].id == tavlo::row_id_text(static_cast<long long>(item) + 1));
    FUZZ_CHECK(rows[i].name == one_line(want.names[item]));
    FUZZ_CHECK(rows[i].size == one_line(at(want.sizes, item)));
    FUZZ_CHECK(rows[i].hash == one_line(at(want.hashes, item)));
    FUZZ_CHECK(tavlo::is_utf8(rows[i].name) && tavlo::is_utf8(rows[i].size) && tavlo::is_utf8(rows[i].hash));
  }

  // As before wherever GBK can hold the page. (The euro sign is one byte, 0x80, in code
  // page 936, which the old search rule took for the first byte of a pair. Site 3's names
  // were decoded from GBK bytes read as UTF-8, which garbled every character left
  // unescaped in the page: only escaped names compare.)
  if (!survives_gbk(decoded) || decoded.find("\u20AC") != std::string::npos) return 0;
  const Model old = model(site, apostrophes(tavlo::utf8_to_gbk(text)), ref::Enc::gbk);
  FUZZ_CHECK(old.names.size() == rows.size());
  FUZZ_CHECK(old.more == out.more);
  for (size_t i = 0; i < rows.size(); ++i) {
    const size_t item = rows.size() - 1 - i;
    const std::pair<std::string, std::string> cells[] = {{rows[i].name, old.names[item]},
                                                         {rows[i].size, at(old.sizes, item)},
                                                         {rows[i].hash, at(old.hashes, item)}};
    const bool name_comparable = site != 3 || old.name_escaped[item];
    for (int c = 0; c < 3; ++c)
      if ((c != 0 || name_comparable) && survives_gbk(cells[c].first))
        FUZZ_CHECK(cells[c].first == one_line(tavlo::gbk_to_utf8(cells[c].second)));
  }
  return 0;
}
