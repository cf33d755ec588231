// The pages of CROSSTAB.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "builder/groups.h"

namespace rorode::builder {

struct CCB_CROSSTAB_Page : CCBPage {
  CCB_CROSSTAB_Page() : CCBPage("Main") {
    Add(Grid(Labelled("Row variable:", rows), Labelled("Column variable:", columns)));
  }

  NameCombo rows{"row variable"};
  NameCombo columns{"column variable"};
};

// Labels typed where they stand: "Add" puts in one and opens it for editing.
struct LabelList : Panel {
  explicit LabelList(std::string caption);

  ListBox labels;
  PushButton add;
  PushButton remove;
};

// A letter for each table that is ticked, after the keyword: ;Output=R,C.
struct TableLetters {
  std::string Text(const std::string& keyword) const;

  std::vector<std::pair<const CheckBox*, char>> boxes;
};

struct CCB_CROSSTAB_Options_Page : CCBPage {
  CCB_CROSSTAB_Options_Page();

  // ;Labels=rows/columns
  std::string LabelsText() const;

  LabelList row_labels{"Label rows:"};
  LabelList column_labels{"Label columns:"};
  CheckBox display_predictions{"Predictions:"};
  CheckBox keep_predictions{"[PTAB]"};
  CheckBox display_rows{"Row proportions:"};
  CheckBox keep_rows{"[RTAB]"};
  CheckBox display_columns{"Column proportions:"};
  CheckBox keep_columns{"[CTAB]"};
  CheckBox display_total{"Total proportions:"};
  CheckBox keep_total{"[TTAB]"};
  TableLetters displayed{{{&display_predictions, 'P'},
                          {&display_rows, 'R'},
                          {&display_columns, 'C'},
                          {&display_total, 'T'}}};
  TableLetters kept{
      {{&keep_predictions, 'P'}, {&keep_rows, 'R'}, {&keep_columns, 'C'}, {&keep_total, 'T'}}};
};

}  // namespace rorode::builder
