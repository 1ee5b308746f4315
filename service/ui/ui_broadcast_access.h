// CUIBroadcastAccess: how the scanner and the commands tell every connected user interface
// about a change of the service's state. Each operation sends a broadcast packet named after
// it; the UI manager implements them.
#pragma once

namespace tolvan {

class CUIBroadcastAccess {
 public:
  virtual int UpdateSettingBroadcast() = 0;
  virtual int ServiceStart() = 0;
  virtual int ServiceStop() = 0;
  virtual int ServiceRestart() = 0;
  virtual ~CUIBroadcastAccess() = default;
};

}  // namespace tolvan
