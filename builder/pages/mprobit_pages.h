// The pages of MPROBIT.
#pragma once

#include "builder/dialogs/option_dialogs.h"

namespace rorode::builder {

// ;Pts=100, from the draws that the engine holds when the dialog opens.
struct SimulationDraws : Option<Integer>, NameSource {
  SimulationDraws() : Option("Number of replications in simulations:", ";Pts=") {}

  void Offer(const KnownNames& names) override {
    value.set_text(std::to_string(names.simulation_draws));
  }
};

struct CCB_MPROBIT_Page : CCBPage {
  CCB_MPROBIT_Page() : CCBPage("Main") {
    Add(dependents, equations, replications);
    DDV_ListNotEmpty(equations.items, "equation");
    // The engine would leave the equations without a dependent variable out of the model.
    equations.items.Require(
        [this] { return equations.items.items().size() <= dependents.picked.items().size(); },
        "There are more equations than dependent variables: give each equation its own.");
  }

  VariablePicker dependents{"Dependent variables:", "dependent variable", Constant::Preselected};
  EquationList equations;
  SimulationDraws replications;

 protected:
  // ;Lhs=y1,y2;Eq1=ONE,x;Eq2=ONE,z, an equation for each dependent variable by its place.
  std::string Written() const override {
    return ";Lhs=" + dependents.Text() + equations.Text() + replications.Text();
  }
};

struct CCB_MPROBIT_Options_Page : CCBPage {
  CCB_MPROBIT_Options_Page() : CCBPage("Options") {
    Add(Group("Model", estimation), Group("Output", covariance, effects, probabilities, utilities));
    // Utilities are kept in the variables of a namelist, of which there may be none.
    utilities.EnabledWhen([this] { return !utilities.value.items().empty(); });
  }

  EstimationDialogs estimation;
  Switch covariance{"Display covariance matrix", ";PrintVC"};
  Switch effects{"Display marginal effects", ";Margin"};
  KeepProbabilities probabilities;
  Option<NameCombo> utilities{"Keep utilities in variables of namelist:", ";Utility=", "namelist",
                              FillComboWithNamelists};
};

}  // namespace rorode::builder
