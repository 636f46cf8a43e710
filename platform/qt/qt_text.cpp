#include "platform/qt/qt_text.h"

#include "web/text_codecs.h"

namespace tavlo {

// Straight into the string's own units: no UTF-8 text in between (the result list turns
// thousands of cells a fill).
QString qs_gbk(std::string_view gbk_text) {
  if (gbk_text.empty()) return {};
  QString s(qsizetype(gbk_text.size()), Qt::Uninitialized);
  s.resize(qsizetype(gbk_text_to_utf16(gbk_text, reinterpret_cast<char16_t*>(s.data()))));
  return s;
}

std::string gbk_of(const QString& s) { return utf8_to_gbk(s.toStdString()); }

}  // namespace tavlo
