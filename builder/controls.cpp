/*
 * Implements the checks and text rules that the command builders rely on: a piece is either
 * complete or empty, so pieces can be joined without tests. Text fields get their checks in their
 * constructors.
 */
#include "builder/controls.h"

#include "ui/text.h"

namespace rorode::builder {
namespace {

// The check keeps a reference to the field, so the field must outlive it and stay at its address.
// The character is copied, since the parameter is gone when the check runs.
void Forbid(ui::TextField& field, char character) {
  field.Require([&field, character] { return field.text().find(character) == std::string::npos; },
                std::string("Please leave out the \"") + character + "\": it cannot be used here.");
}

}  // namespace

// The caller builds the text before the rule is tested, so it must be harmless to build when the
// rule fails.
std::string When(const Rule& rule, const std::string& text) { return rule.holds() ? text : ""; }

// For example, ";Rh2=" with a control that writes "X1" gives ";Rh2=X1"; an empty text drops the
// keyword and the closing part as well.
std::string Keyed(const std::string& keyword, const ui::Control& control,
                  const std::string& close) {
  const std::string text = control.Text();
  return text.empty() ? "" : keyword + text + close;
}

FreeText::FreeText(const std::string& what, Width width, std::optional<size_t> max_length)
    : TextField(width, max_length) {
  if (!what.empty()) Require([this] { return !blank(); }, PleaseSpecify(what));
  Forbid(*this, '?');
  Forbid(*this, '$');
}

// A field of nothing but spaces counts as blank, so it does not satisfy a required value.
bool FreeText::blank() const { return ui::WithoutOuterBlanks(text()).empty(); }

Title::Title(size_t max_length) : FreeText("title", Width::Long, max_length) { Forbid(*this, ';'); }

std::vector<std::string> AlternativeTexts::Captions() const {
  std::vector<std::string> captions;
  for (const Alternative& alternative : alternatives_) captions.push_back(alternative.caption);
  return captions;
}

std::string RadioChoice::Text() const {
  // The selected button may itself be disabled or hidden, and then its specification is left out.
  return (*this)[selected()].in_use() ? texts_[selected()] : "";
}

NameCombo::NameCombo(const std::string& what, Fill fill) : fill_(fill) {
  if (!what.empty()) DDV_ComboVariable(*this, what);
}

}  // namespace rorode::builder
