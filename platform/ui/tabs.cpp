/*
 * Keeps the index of the page in front, which SetActivePage moves once that page passes its check;
 * a control without pages passes.
 */
#include "ui/tabs.h"

namespace rorode::ui {

void CTabCtrlEx::RemoveAllPages() {
  pages_.clear();
  active_ = 0;
}

std::optional<Refusal> CTabCtrlEx::SetActivePage(size_t index) {
  if (index >= pages_.size()) index = 0;
  if (index == active_) return std::nullopt;
  auto refusal = Check();
  if (!refusal) active_ = index;
  return refusal;
}

std::optional<Refusal> CTabCtrlEx::Check() const {
  if (pages_.empty()) return std::nullopt;
  return pages_[active_]->Check();
}

}  // namespace rorode::ui
