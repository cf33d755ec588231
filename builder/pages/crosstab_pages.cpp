/*
 * Builds the lists of table labels and turns the ticks and labels of the options page into pieces
 * of the command's text. LabelList refuses characters that cannot stand in that text, and
 * LabelsText() then joins the labels as they are.
 */
#include "builder/pages/crosstab_pages.h"

namespace rorode::builder {
namespace {

constexpr const char* kNewLabel = "Unnamed";

}  // namespace

LabelList::LabelList(std::string caption)
    : Panel(Layout::Column),
      add("Add",
          [this](auto&) {
            // Rows chosen earlier are let go, so that a Remove pressed next does not take them
            // too.
            for (size_t i = 0; i < labels.items().size(); ++i) labels.Select(i, false);
            labels.Append(kNewLabel);
            labels.EditItem(labels.items().size() - 1);
          }),
      remove("Remove", [this](auto&) { DeleteSelectedListItems(labels); }) {
  set_caption(std::move(caption));
  labels.set_editable(true);
  Add(labels, Row(add, remove));
  // A label ends at the next "," or "/", and the command at "$".
  for (const char forbidden : {'?', '$', ';'}) {
    // There is one rule for each character, so that the message names the one that was found. An
    // empty list passes.
    labels.Require(
        [this, forbidden] {
          for (const ListBox::Item& item : labels.items()) {
            if (item.text.find(forbidden) != std::string::npos) return false;
          }
          return true;
        },
        std::string("Please leave out the \"") + forbidden + "\": it cannot be used here.");
  }
}

std::string TableLetters::Text(const std::string& keyword) const {
  std::string text;
  for (const auto& [box, letter] : boxes) {
    // The keyword goes before the first letter and a comma before each later one: R and C ticked
    // give ";Output=R,C", and nothing ticked gives an empty text.
    if (box->on()) text += (text.empty() ? keyword : ",") + letter;
  }
  return text;
}

CCB_CROSSTAB_Options_Page::CCB_CROSSTAB_Options_Page() : CCBPage("Options") {
  Add(Row(row_labels, column_labels),
      Group("Ouput", Grid(Row("Display", "Keep as matrix"),
                          Row(display_predictions, keep_predictions), Row(display_rows, keep_rows),
                          Row(display_columns, keep_columns), Row(display_total, keep_total))));
}

std::string CCB_CROSSTAB_Options_Page::LabelsText() const {
  const std::string rows = row_labels.labels.Text();
  const std::string columns = column_labels.labels.Text();
  // The slash stays when one side is empty, which keeps column labels apart from row labels.
  return rows.empty() && columns.empty() ? "" : ";Labels=" + rows + '/' + columns;
}

}  // namespace rorode::builder
