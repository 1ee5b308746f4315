/*
 * Turns page numbers into skip-and-take reads of the reader and keeps the last page, its error
 * text and the header built from them.
 */
#include "editor/logview/log_pager.h"

#include "editor/logview/log_texts.h"

namespace tolvan::logview {

bool LogPager::Refresh() {
  error_.clear();
  // Page 2 skips 100 entries and asks for the next 50.
  int count = reader_.Read(entries_, page_ * kPageSize, kPageSize, &error_);
  if (count < 0) {
    entries_.clear();
    return false;
  }
  return true;
}

bool LogPager::Next() {
  // Only a full page can have a next one: with 120 entries, page 2 holds 20 and stops there.
  if (static_cast<int>(entries_.size()) != kPageSize) return false;
  ++page_;
  Refresh();
  return true;
}

bool LogPager::Previous() {
  if (page_ <= 0) return false;
  --page_;
  Refresh();
  return true;
}

std::string LogPager::HeaderText() const {
  int count = static_cast<int>(entries_.size());
  // An empty page gives first equal to last, so page 0 reads 0 - 0, and page 2 with 20 entries
  // reads 101 - 120.
  int first = page_ * kPageSize + (count > 0 ? 1 : 0);
  int last = page_ * kPageSize + count;
  std::string text(kPageHeader);
  text.replace(text.find("%d"), 2, std::to_string(first));
  text.replace(text.find("%d"), 2, std::to_string(last));
  return text;
}

}  // namespace tolvan::logview
