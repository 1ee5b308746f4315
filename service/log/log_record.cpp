/*
 * Holds the escape table for names and values, and formats a key list into one record: the header,
 * then one quoted name = value line per key ending in CRLF, then a blank CRLF line.
 */
#include "service/log/log_record.h"

namespace tolvan {

const CTextEscape& EventLogEscape() {
  // Built once on first use; a function-local static is initialised thread-safely.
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

}  // namespace tolvan
