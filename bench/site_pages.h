// Result pages of the five search sites as they send them (UTF-8, double quotes), with
// kRows results each: the input of the scraper and conversion benchmarks.
#pragma once

#include <cstdio>
#include <string>

#include "web/percent.h"
#include "web/text.h"

namespace site_pages {

using tavlo::percent_encode_utf8;

// Each generated page has this many rows, and the fill benchmarks check the list against it.
inline constexpr int kRows = 1000;
// Host of the absolute detail links in site 2's rows; the fill benchmark hands the scraper the
// same host.
inline const std::string kSite2Host = "127.0.0.1:18092";

// Builds a 40-character uppercase hex hash: 8 digits of the product, which wraps at 32 bits, then
// `i` zero-padded to 32 digits, so each row's hash differs; i = 0 gives all zeros.
inline std::string hash_of(int i) {
  char h[41];
  std::snprintf(h, sizeof h, "%08X%032X", i * 2654435761u, i);
  return std::string(h, 40);
}

// Row names differ by `i`: i = 7 gives "[盗梦空间 Inception] 2007 BD1080P 国语中字 第7部".
inline std::string name_of(int i) {
  static const char* titles[] = {"让子弹飞", "盗梦空间 Inception", "星际穿越", "霸王别姬",
                                 "The Grandmaster 一代宗师", "无间道 Infernal Affairs"};
  return std::string("[") + titles[i % 6] + "] " + std::to_string(2000 + i % 20) +
         " BD1080P 国语中字 第" + std::to_string(i) + "部";
}

// Always two decimal digits: i = 12 gives "4.22 GB".
inline std::string size_of(int i) { return std::to_string(1 + i % 9) + "." + std::to_string(10 + i % 90) + " GB"; }

// Answer bytes as each site sends them: UTF-8, double quotes.
inline std::string site_page(int site) {
  std::string b = "<html><head><title>2014</title></head><body>\n";
  // Only site 3 wraps its rows in a table with a header row.
  if (site == 3) b += "<table class=\"data\"><thead><tr><th>文件名</th><th>大小</th></tr></thead><tbody>\n";
  for (int i = 0; i < kRows; ++i) {
    const std::string n = name_of(i), s = size_of(i), h = hash_of(i);
    switch (site) {
      case 1:
        b += "<tr>\n<td class=\"name\">" + n + "</td>\n<td class=\"size\">" + s +
             "</td>\n<td class=\"date\">2014-06-01</td>\n<td class=\"action\"><a href=\"/information/" + h +
             "\" target=\"_blank\">详情</a> <a href=\"magnet:?xt=urn:btih:" + h + "\">磁力链接</a></td>\n</tr>\n";
        break;
      case 2:
        b += "<tr>\n<td><a href=\"http://" + kSite2Host + "/magnet/detail/hash/" + h + "\" title=\"" + n + "\">" + n +
             "</a></td>\n<td class=\"files-size\">" + s + "</td>\n<td class=\"op\"><a href=\"/magnet/detail/hash/" + h +
             "\" class=\"btn\" title=\"" + n + "\" target=\"_blank\">Detail</a></td>\n</tr>\n";
        break;
      case 3:
        b += "<tr>\n<td class=\"name\"><span class=\"ico\"><em>视频</em></span><a href=\"/detail/" + h + "\">" + n +
             "</a></td>\n<td class=\"date\">2014-06-01</td>\n<td>" + s + "</td>\n<td><a href=\"magnet:?xt=urn:btih:" + h +
             "&dn=" + percent_encode_utf8(n) + "\">磁力链接</a></td>\n</tr>\n";
        break;
      case 4:
        // The name's first byte goes into <em>; every name begins with "[", so this never splits a
        // multibyte character.
        b += "<div class=\"item\">\n<a href=\"/h/" + h + ".html\" target=\"_blank\"><h4><em>" + n.substr(0, 1) + "</em>" +
             n.substr(1) + "</h4></a>\n<p class=\"meta\"><a href=\"/vip.html\"><strong>[会员免登录帐号]</strong></a> "
             "文件大小：<strong>[" + s + "]</strong> 收录时间：<strong>[2014-06-01]</strong></p>\n"
             "<p class=\"hash\"><strong>hash:</strong>" + h + "</p>\n</div>\n";
        break;
      // Site 5's layout, and that of any other site number.
      default:
        b += "<li>\n<div class=\"T1\"><a href=\"/detail/" + h + ".html\">" + n +
             "</a></div>\n<dl class=\"BotInfo\"><dt>创建时间: 2014-06-01&nbsp;&nbsp;大小: " + s +
             "&nbsp;&nbsp;热度: 9</dt></dl>\n<div class=\"dInfo\"><a href=\"magnet:?xt=urn:btih:" + h +
             "&dn=x\"><img src=\"/static/m.png\" alt=\"下载 " + n + "\"></a></div>\n</li>\n";
    }
  }
  if (site == 3) b += "</tbody></table>\n<div class=\"pager\"><span>1</span></div>\n<div id=\"recommend\"></div>\n";
  // The pager shows page 1 with no next page.
  b += "<div class=\"pages\"><span class=\"current\">1</span> Next disabled 下一页</div></body></html>\n";
  return b;
}

inline const std::string& page_of(int site) {
  static std::string pages[6];  // filled before any benchmark runs
  // Built on the first call for each site and kept, so the timed loops only ever read the cached
  // string.
  if (pages[site].empty()) pages[site] = site_page(site);
  return pages[site];
}

}  // namespace site_pages
