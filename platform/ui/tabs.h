// Pages on tabs. A page cannot be left until it passes its checks.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ui/panel.h"

namespace rorode::ui {

class CTabPageEx : public Panel {
 public:
  explicit CTabPageEx(std::string tab_text) : tab_text_(std::move(tab_text)) {}

  const std::string& GetCaption() const { return tab_text_; }

 private:
  std::string tab_text_;
};

// The pages belong to the caller. The first is in front to begin with.
class CTabCtrlEx : public Control {
 public:
  void AddPage(CTabPageEx& page) { pages_.push_back(&page); }
  void RemoveAllPages();

  size_t GetPageCount() const { return pages_.size(); }
  CTabPageEx& GetPage(size_t index) const { return *pages_[index]; }

  size_t active_page() const { return active_; }
  // Brings a page to the front (the first, if there is none of that index), or says why not.
  [[nodiscard]] std::optional<Refusal> SetActivePage(size_t index);

  // Only the page in front: any other was checked when it was left, or has not been touched.
  std::optional<Refusal> Check() const override;
  std::vector<Control*> parts() const override { return {pages_.begin(), pages_.end()}; }
  void Accept(ControlVisitor& visitor) override { visitor.Visit(*this); }

 private:
  std::vector<CTabPageEx*> pages_;
  size_t active_ = 0;
};

}  // namespace rorode::ui
