// The program's text (UTF-8) <-> QString, at the Qt edge only.
#pragma once

#include "platform/qt/window_side.h"

#include <QString>
#include <string>
#include <string_view>

namespace tavlo {

// Ill-formed bytes (none reach here: texts are made well-formed where they come in) would
// become U+FFFD.
inline QString qs_utf8(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}
// A lone surrogate (which no typed text holds) becomes U+FFFD.
inline std::string utf8_of(const QString& s) { return s.toStdString(); }
inline QString qs(const char* utf8) { return QString::fromUtf8(utf8); }  // source literal

QString qs_gbk(std::string_view gbk_text);   // GBK -> QString
std::string gbk_of(const QString& s);        // QString -> GBK ("?" when unmappable)

}  // namespace tavlo
