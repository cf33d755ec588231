// The pages of DISCRETECHOICE.
#pragma once

#include "builder/pages/tarnex_pages.h"

namespace rorode::builder {

struct CCB_DISCRETE_Page : ChoiceSetPage {
  // Positions in the list passed to ChoiceSetPage. Only the first four of its seven entries have a
  // name here; kRank is 3 and stands for "Rank", so an entry put in before it would shift the
  // rules below.
  enum DataType : size_t { kIndividual, kProportion, kFrequency, kRank };

  CCB_DISCRETE_Page()
      : ChoiceSetPage({{{"Individual choice", ""},
                        {"Proportion", ""},
                        {"Frequency", ";Frequencies"},
                        {"Rank", ";Ranks"},
                        {"Best Worst", ";BestWorst"},
                        {"Best then Worst", ";BestWorst;Seq=BW"},
                        {"Worst then Best", ";BestWorst;Seq=WB"}},
                       ";Scale",
                       true}) {
    // Ranks take neither.
    iia.EnabledWhen(!data_type.Is(kRank));
    // Only the plain ranks are meant: the three entries for best and worst come after kRank, and
    // these two rules leave both controls usable for them.
    scaling.EnabledWhen(!data_type.Is(kRank));
  }
};

struct CCB_DISCRETE_Options_Page : CCBPage {
  // In the order of model's entries: kRandomParameters is 1, the entry that writes ";RPL".
  enum Model : size_t { kDiscreteChoice, kRandomParameters };

  CCB_DISCRETE_Options_Page() : CCBPage("Options") {
    Add(Labelled("Model type:", model), Row(sequential, conditional), labels,
        Group("Utility functions", lists, utility), Row(tree.button, estimation));
    // This page has no place for the random parameters, without which the engine refuses ;RPL.
    model.Require(!model.Is(kRandomParameters),
                  "The random parameters logit takes its random parameters in the dialog "
                  "Discrete Choice > Multnomial Probit, HEV, RPL.");
  }

  Choice model{{"Discrete Choice", ""}, {"Random Parameters Logit", ";RPL"}};
  Switch sequential{"Sequential estimation", ";Sequential"};
  Switch conditional{"Conditional model", ";Conditional"};
  Option<FreeText> labels{"Use one line setup. Attribute labels:", ";Attr=", "list of labels"};
  AttributeLists lists{"Attributes:", "", "Interact with ASC:"};
  UtilityFunctions utility;
  // The tree page of TARNEX serves here as a dialog, with only its button placed on this page.
  CCB_TARNEX_Tree_Page tree;
  EstimationDialogs estimation;
};

struct CCB_DISCRETE_Output_Page : NestedLogitOutputPage {
  // The controls belong to the base classes; this constructor gives the captions for the effects
  // and decides where each control stands.
  CCB_DISCRETE_Output_Page()
      : NestedLogitOutputPage(
            {"Marginal effects:", "Compute by prob. weighted average", "Compute at means"}) {
    Add(Group("Display", display, effects),
        Group("Keep as variables",
              Grid(branch_ivs, probabilities, branch_probabilities, utilities, table)));
  }
};

}  // namespace rorode::builder
