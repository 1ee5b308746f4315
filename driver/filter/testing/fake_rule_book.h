// A small stand-in for the core's rule table in tests of the filter: records are
// (group, path prefix, operation), walked in group order; the cache is a plain map.
#pragma once

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "common/utf16.h"
#include "driver/filter/rule_book.h"

namespace tolvan::testing {

class FakeRuleBook : public RuleBook {
 public:
  struct Record {
    uint32_t group;
    std::u16string prefix;
    uint32_t operation;
    uint32_t access = 0;  // the record holds only when these access bits are asked (0: any)
  };
  std::vector<Record> records;
  std::map<std::tuple<uint32_t, uint32_t, uint64_t>, uint32_t> cache;
  std::vector<DriverRuleRecord> added;
  int clears = 0;

  void FindRecord(const ScanRequest& request, uint32_t start, uint32_t* operation,
                  uint32_t* group) override {
    *operation = kNoOperation;
    *group = start;
    // Paths compare as if upper-cased; patterns are upper case already.
    std::u16string path = Utf16Upcase(PathOf(request));
    for (const Record& r : records) {
      if (r.group < start) continue;
      if (path.substr(0, r.prefix.size()) != r.prefix) continue;
      if (r.access != 0 && (r.access & request.access_flags) == 0) continue;
      *operation = r.operation;
      *group = r.group;
      return;
    }
  }
  bool LookupVerdict(uint32_t group, const platform::ProcessIdentity& p,
                     uint32_t* verdict) override {
    auto it = cache.find({group, p.pid, p.start_time});
    if (it == cache.end()) return false;
    *verdict = it->second;
    return true;
  }
  void RememberVerdict(uint32_t group, const platform::ProcessIdentity& p,
                       uint32_t verdict) override {
    cache[{group, p.pid, p.start_time}] = verdict;
  }
  void ForgetProcess(uint32_t pid) override {
    for (auto it = cache.begin(); it != cache.end();)
      it = std::get<1>(it->first) == pid ? cache.erase(it) : std::next(it);
  }
  uint32_t AddRecord(const DriverRuleRecord& record) override {
    if (record.size != kDriverRuleRecordSize) return kStatusUnsuccessful;
    added.push_back(record);
    return kStatusSuccess;
  }
  void Clear() override {
    ++clears;
    records.clear();
    cache.clear();
  }
  bool MayCover(std::u16string_view name) override {
    std::u16string path = Utf16Upcase(name);
    for (const Record& r : records)
      if (path.substr(0, r.prefix.size()) == r.prefix && r.operation != OpAllow) return true;
    return false;
  }
};

}  // namespace tolvan::testing
