#include "service/log/log_record.h"

namespace tolvan {

const CTextEscape& EventLogEscape() {
  static const CTextEscape table = [] {
    CTextEscape t;
    t.AddPair("&cr;", "\r");
    t.AddPair("&lf;", "\n");
    t.AddPair("&dc;", "\"");
    t.AddPair("&eq;", "=");
    t.AddPair("&amp;", "&");
    return t;
  }();
  return table;
}

std::string FormatLogRecord(const CKeyDataArray& keys) {
  const CTextEscape& escape = EventLogEscape();
  std::string record(kLogEntryHeader);
  for (const CKeyData& key : keys) {
    record.push_back('"');
    escape.EscapeTo(key.name, record);
    record.append("\" = \"");
    escape.EscapeTo(key.value, record);
    record.append("\"\r\n");
  }
  record.append("\r\n");
  return record;
}

std::string LocalTimeStamp(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[32];
  size_t n = std::strftime(text, sizeof(text), "%Y/%m/%d %H:%M:%S", &local);
  return std::string(text, n);
}

std::string LocalTimeStamp() { return LocalTimeStamp(std::time(nullptr)); }

}  // namespace tolvan
