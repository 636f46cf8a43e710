// The service's main web host (jump page, link redirect), the play-API page, the maker's
// announcement and advert, the live-TV page, and the update page with its download.
#include "sandbox/internal.h"

namespace tavlo::sandbox {
namespace {

// Content type shared by every HTML response in this file.
const char* kHtml = "text/html; charset=utf-8";

std::string link_kind(const std::string& link) {
  std::string l = lower_ascii(link);
  struct K {
    const char* prefix;
    const char* name;
  };
  static const K kinds[] = {{"magnet:", "磁力链"},   {"ed2k://", "ED2K"},     {"thunder://", "迅雷"},
                            {"qqdl://", "旋风"},     {"flashget://", "快车"}, {"http://", "http"},
                            {"https://", "https"},   {"mms://", "mms"},       {"rtsp://", "rtsp"}};
  for (const K& k : kinds)
    if (l.rfind(k.prefix, 0) == 0) return k.name;
  return "";
}

// Counts seconds into the "clock" element and grows the "done" bar by t/36 percent, reaching 100%
// after 3600 seconds. Any page using it must contain both ids.
const char* kPlayerScript =
    "<script>var t=0;function p(x){return (x<10?'0':'')+x;}setInterval(function(){t++;"
    "document.getElementById('clock').innerHTML=p(Math.floor(t/3600))+':'+p(Math.floor(t/60)%60)+':'+p(t%60);"
    "document.getElementById('done').style.width=Math.min(100,t/36)+'%';},1000);</script>";

void playapi(const httplib::Request& req, httplib::Response& res) {
  std::string method = req.get_param_value("method");
  std::string link = to_utf8(req.get_param_value("u"));
  if (method != "high") {
    res.set_content(page("云播放", "<p>参数错误</p>"), kHtml);
    return;
  }
  std::string kind = link_kind(link);
  std::string shown = html_escape(link);
  std::string body =
      "<div id=\"top\">高速通道 &middot; " + (kind.empty() ? std::string("未知链接") : kind) + "</div>\n"
      "<div id=\"link\">正在解析: <code>" + shown + "</code></div>\n";
  if (kind.empty()) {
    body += "<div class=\"err\">无法识别的链接，请检查地址是否正确。</div>\n";
  } else {
    body += "<iframe id=\"player\" name=\"player\" src=\"/player.php?u=" + url_encode(link) +
            "\" width=\"680\" height=\"300\" frameborder=\"0\" scrolling=\"no\"></iframe>\n";
  }
  body += "<iframe src=\"/ad/banner.html\" width=\"680\" height=\"40\" frameborder=\"0\" scrolling=\"no\"></iframe>\n"
          "<script>setTimeout(function(){window.open('/ad/pop.html','_blank','width=300,height=200');},300);</script>";
  res.set_content(page("云播放 - 高速通道", body,
                       "<style>body{margin:0;background:#000;color:#ccc;font:12px sans-serif}#top{padding:4px}"
                       "code{color:#8cf;word-break:break-all}</style>\n"),
                  kHtml);
}

// The link is shown HTML-escaped beside the running clock from kPlayerScript.
void player_frame(const httplib::Request& req, httplib::Response& res) {
  std::string link = to_utf8(req.get_param_value("u"));
  std::string body =
      "<div id=\"screen\">缓冲完成，正在播放</div>\n<div id=\"bar\"><div id=\"done\"></div></div>\n"
      "<div id=\"info\"><span id=\"clock\">00:00:00</span> <span class=\"src\">" + html_escape(link) + "</span></div>\n" +
      kPlayerScript;
  res.set_content(page("player", body,
                       "<style>body{margin:0;background:#111;color:#ddd;font:12px sans-serif}"
                       "#screen{height:250px;display:flex;align-items:center;justify-content:center;"
                       "background:linear-gradient(135deg,#233,#112)}#bar{height:5px;background:#333}"
                       "#done{height:5px;width:0;background:#e83}#info{overflow:hidden;white-space:nowrap}</style>\n"),
                  kHtml);
}

}  // namespace

void setup_pan_web(Sandbox::Impl&, httplib::Server& srv) {
  srv.Get("/cache/user/html/jump.html", [](const httplib::Request&, httplib::Response& res) {
    // The script takes the callback parameter from its own query string. When the parent frame has
    // bdPass, it calls the function so named with the whole query, and swallows any error.
    res.set_content(page("jump", "<script>try{var q=location.search.substr(1);"
                                 "if(parent&&parent.bdPass){eval(decodeURIComponent(q.match(/callback=([^&]*)/)[1]))(q);}}"
                                 "catch(e){}</script>"),
                    kHtml);
  });
  srv.Get("/ulink", [](const httplib::Request& req, httplib::Response& res) {
    std::string url = req.get_param_value("url");
    std::string l = lower_ascii(url);
    if (l.rfind("http://", 0) != 0 && l.rfind("https://", 0) != 0) {
      res.status = 400;
      res.set_content(page("链接错误", "<p>链接地址无效</p>"), kHtml);
      return;
    }
    std::string e = html_escape(url);
    res.set_content(page("正在跳转", "<p>正在跳转到 <a href=\"" + e + "\">" + e + "</a> ...</p>",
                         "<meta http-equiv=\"refresh\" content=\"1;url=" + e + "\">\n"),
                    kHtml);
  });
  srv.Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(page("百度网盘", "<h1>百度网盘</h1>\n<p>欢迎使用。注册完成后请回到程序登录。</p>"), kHtml);
  });
}

void setup_playapi(Sandbox::Impl&, httplib::Server& srv) {
  // /player.php serves the iframe that playapi embeds, and the two /ad pages serve its banner and
  // popup.
  srv.Get("/playapi.php", [](const httplib::Request& req, httplib::Response& res) { playapi(req, res); });
  srv.Get("/player.php", [](const httplib::Request& req, httplib::Response& res) { player_frame(req, res); });
  srv.Get("/ad/banner.html", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(page("ad", "<div style=\"background:#fd3;color:#000;text-align:center\">高清影视 尽在云播</div>"), kHtml);
  });
  srv.Get("/ad/pop.html", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(page("推荐", "<h3>今日推荐</h3><p>这是一个弹出窗口。</p>"), kHtml);
  });
}

void setup_maker(Sandbox::Impl&, httplib::Server& srv) {
  // Static announcement and advert pages; the advert links back to the announcement.
  srv.Get("/SOFT/Main.html", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(page("公告",
                         "<h3>Tavlo云播放影音盒 公告</h3>\n<ul>\n<li>支持磁力链、ED2K、迅雷、旋风、快车、http、mms、rtsp链接云播放。</li>\n"
                         "<li>登录百度帐号后可将搜索结果加入百度云离线下载。</li>\n<li>如遇无法播放，请更换资源或稍后再试。</li>\n</ul>",
                         "<style>body{margin:4px;font:12px sans-serif;background:#fff}</style>\n"),
                    kHtml);
  });
  srv.Get("/SOFT/pop.html", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(page("广告",
                         "<div class=\"ad\"><h4>热门影片</h4><p>盗梦空间</p><p>星际穿越</p><p>让子弹飞</p>"
                         "<p><a href=\"/SOFT/Main.html\" target=\"_blank\">更多</a></p></div>",
                         "<style>body{margin:0;font:12px sans-serif;background:#f4f4f4}.ad{padding:6px}</style>\n"),
                    kHtml);
  });
}

void setup_live_tv(Sandbox::Impl&, httplib::Server& srv) {
  // Channels are numbered from 1 in list order. Their links load into the iframe named "tv", which
  // starts on channel 1.
  srv.Get("/images/img/100/", [](const httplib::Request&, httplib::Response& res) {
    std::string list;
    const char* channels[] = {"CCTV-1 综合", "CCTV-5 体育", "CCTV-6 电影", "湖南卫视", "浙江卫视", "东方卫视"};
    int i = 0;
    for (const char* c : channels)
      list += "<li><a href=\"/images/img/100/live.html?ch=" + std::to_string(++i) + "\" target=\"tv\">" + c + "</a></li>\n";
    res.set_content(page("电视直播",
                         "<div id=\"side\"><ul>\n" + list + "</ul></div>\n"
                         "<iframe name=\"tv\" src=\"/images/img/100/live.html?ch=1\" width=\"520\" height=\"330\" frameborder=\"0\"></iframe>",
                         "<style>body{margin:0;font:12px sans-serif;display:flex}#side{width:150px}</style>\n"),
                    kHtml);
  });
  srv.Get("/images/img/100/live.html", [](const httplib::Request& req, httplib::Response& res) {
    // The ch parameter is echoed HTML-escaped, and kPlayerScript drives the clock and the "done"
    // element.
    res.set_content(page("直播", "<div id=\"screen\">频道 " + html_escape(req.get_param_value("ch")) +
                                     " 直播中 <span id=\"clock\">00:00:00</span></div><div id=\"done\"></div>" + kPlayerScript,
                         "<style>body{margin:0;background:#000;color:#eee}#screen{height:300px}</style>\n"),
                    kHtml);
  });
}

namespace {

// The built-in download is padded to at most this many bytes: enough for any transfer
// case, and an admin request cannot make the sandbox hold more.
constexpr long long kMaxUpdateSize = 64LL * 1024 * 1024;

// Sleeps `ms` in small steps; false when the sandbox stops or the client has gone meanwhile.
bool pause_while_connected(Sandbox::Impl& s, httplib::DataSink& sink, int ms) {
  // Sleeps in 20 ms steps with a shorter last step; 50 ms sleeps 20, 20 and 10. With ms at 0 or
  // below, it only reports whether the sandbox is stopping.
  for (int waited = 0; waited < ms; waited += 20) {
    if (s.stopping.load() || !sink.is_writable()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(20, ms - waited)));
  }
  return !s.stopping.load();
}

// "KIND:BYTES:MS" of a paced download mode; false (values unchanged) when it is not one.
bool parse_pace(const std::string& mode, size_t* bytes, int* ms) {
  const size_t c1 = mode.find(':');
  const size_t c2 = c1 == std::string::npos ? c1 : mode.find(':', c1 + 1);
  // Requires two colons, 1 to 9 byte digits and 1 to 7 ms digits. c2 - c1 ≤ 10 bounds the byte
  // digits, and c2 + 8 ≥ size bounds the ms digits. For example "trickle:512:100" passes.
  if (c2 == std::string::npos || c2 == c1 + 1 || c2 + 1 == mode.size() || c2 + 8 < mode.size() ||
      c2 - c1 > 10)
    return false;
  // Every character after the first colon except the second must be a digit; the kind before it is
  // not checked here.
  for (size_t i = c1 + 1; i < mode.size(); ++i)
    if (i != c2 && (mode[i] < '0' || mode[i] > '9')) return false;
  const long long b = std::atoll(mode.c_str() + c1 + 1);
  // Zero bytes is rejected, and ms is capped at 600000.
  if (b <= 0) return false;
  *bytes = static_cast<size_t>(b);
  *ms = std::min(600000, std::atoi(mode.c_str() + c2 + 1));
  return true;
}

}  // namespace

void setup_update(Sandbox::Impl& s, httplib::Server& srv) {
  srv.Get("/update.html", [&s](const httplib::Request& req, httplib::Response& res) {
    std::string version, status, name, addr;
    {
      std::lock_guard<std::mutex> lock(s.mu);
      version = s.update_version;
      status = s.update_status;
      name = s.update_name;
      // A configured address is used as given; otherwise it is built from the request's host plus
      // /download/<encoded name>.exe.
      addr = s.update_address_set ? s.update_address
                                  : "http://" + request_host(req) + "/download/" + url_encode(name) + ".exe";
    }
    const std::string ps = "<p style=\"margin:0 0 6px 0;line-height:1.6\">";
    std::string body = "<div class=\"post\">\n<h2>Tavlo云播放影音盒 更新公告</h2>\n<div class=\"content\">" + ps + "名称：[" +
                       html_escape(name) + "]</p>" + ps + "版本：[" + html_escape(version) + "]</p>" + ps + "状态：[" +
                       html_escape(status) + "]</p>" + ps + "地址：[" + html_escape(addr) + "]</p>" + ps +
                       "更新内容：[1. 修复离线列表刷新的问题</p><p>2. 搜索更快更准</p><p>3. 新增电视直播频道</p>" + ps +
                       "]</p>\n</div>\n</div>";
    res.set_content(page("软件更新 - 博客", body), kHtml);
  });
  srv.Get("/download/(.*)", [&s](const httplib::Request&, httplib::Response& res) {
    std::string version, mode;
    long long size = 0;
    {
      std::lock_guard<std::mutex> lock(s.mu);
      version = s.update_version;
      mode = s.update_download;
      // The configured size is capped at kMaxUpdateSize before padding.
      size = std::min(s.update_size, kMaxUpdateSize);
    }
    if (mode == "missing") {
      res.status = 404;
      res.set_content("no such file\n", "text/plain");
      return;
    }
    auto data = std::make_shared<std::string>();
    // The configured file is read on every request, and a failed read answers 404. Without a
    // configured file, a small shell script naming the version is sent.
    if (!s.opt.update_file.empty()) {
      if (std::optional<std::string> file = read_file(s.opt.update_file)) {
        *data = std::move(*file);
      } else {
        res.status = 404;
        res.set_content("update file missing\n", "text/plain");
        return;
      }
    } else {
      *data = "#!/bin/sh\n# Stand-in for the new program version served by tavlo-sandbox.\necho \"Tavlo " + version +
              " (sandbox download)\"\n";
    }
    // Padding: comment lines, so that a script still runs.
    while (static_cast<long long>(data->size()) < size) data->append("\n").append(std::string(79, '#'));
    // Each padding step adds 80 bytes and can overshoot, so the content is trimmed to the exact
    // size. A size above 0 also cuts a longer file down to it, while a size of 0 or less keeps the
    // natural length.
    if (size > 0 && static_cast<long long>(data->size()) > size) data->resize(static_cast<std::size_t>(size));
    const char* type = "application/octet-stream";
    // "empty" sends no bytes and "whole", like any other unknown mode, sends everything at once.
    if (mode == "empty") {
      res.set_content("", type);
    } else if (mode == "cut") {
      // The whole size is announced; half of it is sent, then the connection is closed.
      res.set_content_provider(data->size(), type, [data](size_t offset, size_t length, httplib::DataSink& sink) {
        // Only the first half is written; returning false once offset reaches it ends the
        // response. For example, of 1000 announced bytes 500 are sent.
        const size_t half = data->size() / 2;
        if (offset >= half) return false;
        sink.write(data->data() + offset, std::min(length, half - offset));
        return true;
      });
    } else if (mode.rfind("chunked", 0) == 0) {
      // No size announced; "chunked:BYTES:MS" sends BYTES every MS milliseconds.
      size_t bytes = std::max<size_t>(1, data->size() / 4 + 1);
      int ms = 0;
      parse_pace(mode, &bytes, &ms);
      res.set_chunked_content_provider(type, [data, bytes, ms, &s](size_t offset, httplib::DataSink& sink) {
        // The pause runs before every chunk but the first. A stop or a closed client ends the
        // stream early.
        if (offset > 0 && !pause_while_connected(s, sink, ms)) return false;
        if (offset >= data->size()) {
          sink.done();
          return true;
        }
        sink.write(data->data() + offset, std::min(bytes, data->size() - offset));
        return true;
      });
    } else if (mode.rfind("trickle", 0) == 0) {
      // By default one byte per call with no pause. The full size is still announced up front.
      size_t bytes = 1;
      int ms = 0;
      parse_pace(mode, &bytes, &ms);
      res.set_content_provider(data->size(), type,
                               [data, bytes, ms, &s](size_t offset, size_t length, httplib::DataSink& sink) {
                                 if (offset > 0 && !pause_while_connected(s, sink, ms)) return false;
                                 sink.write(data->data() + offset, std::min(length, bytes));
                                 return true;
                               });
    } else {
      res.set_content(*data, type);
    }
  });
}

bool valid_update_download(const std::string& mode) {
  // Five plain names are accepted. Otherwise the text before the first colon must be "trickle" or
  // "chunked" and the whole mode must pass parse_pace, so "trickle" alone and "cut:1:1" are
  // rejected.
  if (mode == "whole" || mode == "cut" || mode == "empty" || mode == "missing" || mode == "chunked") return true;
  const size_t colon1 = mode.find(':');
  const std::string kind = mode.substr(0, colon1);
  if ((kind != "trickle" && kind != "chunked") || colon1 == std::string::npos) return false;
  size_t bytes = 0;
  int ms = 0;
  return parse_pace(mode, &bytes, &ms);
}

}  // namespace tavlo::sandbox
