// The pages of 3SLS.
#pragma once

#include "builder/groups.h"

namespace rorode::builder {

struct CCB_3SLS_Page : CCBPage {
  CCB_3SLS_Page() : CCBPage("Main") {
    Add(Row(Column(dependents, instruments), available), weight, equations);
    // The equations are kept in a list of their own, so the demand for at least one is made on its
    // items and not on a text field.
    DDV_ListNotEmpty(equations.items, "equation");
    CheckFirst({&weight});
  }

  // The single source for both lists below. It is declared first because they are constructed with
  // a reference to it.
  AvailableVariables available{Constant::Preselected};
  VariableCopies dependents{"Dependent Variables:", "dependent variable", available};
  VariableCopies instruments{"Instrumental Variables:", "instrumental variable", available};
  Weight weight;
  EquationList equations;
};

struct CCB_3SLS_Options_Page : CCBPage {
  CCB_3SLS_Options_Page() : CCBPage("Options") {
    Add(Group("Model", Grid(iterations, matrix, restrictions)),
        Group("Output", sigma, covariance, table));
  }

  MaximumIterations iterations;
  // The last argument fills the combo box with matrices, where the other name boxes offer
  // variables.
  Option<NameCombo> matrix{"Weight using matrix:", ";Sigma=", "weight matrix",
                           FillComboWithMatrices};
  Restrictions restrictions;
  Switch sigma{"Display SIGMA", ";List"};
  Switch covariance{"Display covariance matrix", ";Printvc"};
  KeepForTable table;
};

}  // namespace rorode::builder
