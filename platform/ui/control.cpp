/*
 * Decides whether a control is in use and walks the tree given by parts() to check, write or
 * remember a form. A control asks its own rules first and then its panel, which asks the panel
 * around it in turn. Nothing is cached, so an answer follows the form as it stands at that moment.
 */
#include "ui/control.h"

#include <algorithm>

namespace rorode::ui {
namespace {

// An empty list holds, so a control without rules is limited only by its panel.
bool AllHold(const std::vector<Rule>& rules) {
  return std::all_of(rules.begin(), rules.end(), [](const Rule& rule) { return rule.holds(); });
}

}  // namespace

Rule operator&&(Rule a, Rule b) {
  return [a = std::move(a), b = std::move(b)] { return a.holds() && b.holds(); };
}

Rule operator||(Rule a, Rule b) {
  return [a = std::move(a), b = std::move(b)] { return a.holds() || b.holds(); };
}

Rule operator!(Rule rule) {
  return [rule = std::move(rule)] { return !rule.holds(); };
}

Rule Never() {
  return [] { return false; };
}

Control::Control() = default;
Control::~Control() = default;

void Control::EnabledWhen(Rule rule) { enabled_when_.push_back(std::move(rule)); }
void Control::VisibleWhen(Rule rule) { visible_when_.push_back(std::move(rule)); }

bool Control::enabled() const { return AllHold(enabled_when_) && (!panel_ || panel_->enabled()); }
bool Control::visible() const { return AllHold(visible_when_) && (!panel_ || panel_->visible()); }

void Control::Require(Rule rule, std::string message) {
  requirements_.push_back({std::move(rule), std::move(message)});
}

std::optional<Refusal> Control::Check() const {
  if (in_use()) {
    for (const auto& [rule, message] : requirements_) {
      if (!rule.holds()) return Refusal{message, this};
    }
  }
  // The parts are asked even when this control is not in use, and each decides for itself. A
  // number field can therefore refuse its text inside a disabled panel.
  for (const Control* part : parts()) {
    if (auto refusal = part->Check()) return refusal;
  }
  return std::nullopt;
}

std::string Control::Written() const {
  std::string text;
  for (const Control* part : parts()) text += part->Text();
  return text;
}

std::function<void()> Control::Remember() {
  std::vector<std::function<void()>> put_back;
  for (Control* part : parts()) put_back.push_back(part->Remember());
  // The steps refer to the parts by address, so the form must outlive this function.
  return [put_back = std::move(put_back)] {
    for (const auto& step : put_back) step();
  };
}

// Each control comes before its own parts: a panel with A, which holds B, and then C gives panel,
// A, B, C.
std::vector<Control*> AllControls(Control& root) {
  std::vector<Control*> all{&root};
  for (Control* part : root.parts()) {
    const std::vector<Control*> inside = AllControls(*part);
    all.insert(all.end(), inside.begin(), inside.end());
  }
  return all;
}

}  // namespace rorode::ui
