// The pages of the multinomial LOGIT.
#pragma once

#include "builder/dialogs/option_dialogs.h"

namespace rorode::builder {

// The first page of the models of several outcomes, observed one for each individual or as the
// proportions of a group: ;Lhs=y;Rhs=ONE,x;Wts=w, or ;Lhs=p1,p2,p3;Rhs=ONE,x.
struct MultipleChoicesPage : CCBPage {
  // The values are positions in the list of `data_kind`; keep both in the same order.
  enum DataKind : size_t { kIndividual, kProportions };

  MultipleChoicesPage() : CCBPage("Main") {
    Add(Labelled("Data on multiple choices:", data_kind),
        Labelled("Dependent variable:", dependent), Labelled("Names for proportions:", proportions),
        independents, weight);
    // Exactly one of the two fields is open at a time, since the kind is either individual or
    // proportions.
    dependent.EnabledWhen(data_kind.Is(kIndividual));
    proportions.EnabledWhen(data_kind.Is(kProportions));
    CheckFirst({&dependent, &proportions, &weight});
  }

  // ;Lhs=y;Rhs=ONE,x, with `after_dependent` inside the ;Lhs.
  std::string VariablesText(const std::string& after_dependent = "") const {
    // Both fields are joined without asking for the kind, which relies on the closed one giving no
    // text. Anything in `after_dependent` lands directly before ;Rhs=, so it must bring its own
    // separator.
    return ";Lhs=" + dependent.Text() + proportions.Text() + after_dependent +
           ";Rhs=" + independents.Text();
  }

  Choice data_kind{{"Individual", ""}, {"Set of proportions", ""}};
  NameCombo dependent{"dependent variable"};
  FreeText proportions{"list of proportion variables"};
  VariablePicker independents{"Independent variables:", "independent variable",
                              Constant::Preselected};
  Weight weight;
};

// The entropy group is added after the controls of the base page. Its tick opens the scale and the
// number of support points together.
struct CCB_LOGIT_Page : MultipleChoicesPage {
  CCB_LOGIT_Page() {
    Add(Group("Generalized Maximum Entropy", gme,
              Indented(scale, Labelled("Number of support points", points)).EnabledWhen(gme)));
  }

  // ;GME=3;SCALE=1/N
  std::string EntropyText() const { return When(gme, ";GME=" + points.Text()) + scale.Text(); }

  CheckBox gme{"Estimate GME Model"};
  // Its text is not guarded by `gme` when the entropy options are joined, so closing it with the
  // group is what keeps ;SCALE=1/N out.
  Switch scale{"Scale by 1/N not 1/sqr(N)", ";SCALE=1/N"};
  // Starts at 3, so ticking the box alone gives ;GME=3.
  Integer points{3};
};

struct CCB_LOGIT_Options_Page : CCBPage {
  CCB_LOGIT_Options_Page() : CCBPage("Options") {
    Add(Group("Model", choice_based, burr, estimation),
        Group("Output", effects, covariance, table));
  }

  Switch choice_based{"Use choice based sampling", ";Choice"};
  Switch burr{"Scobit (Burr) Model", ";Model=Burr"};
  EstimationDialogs estimation;
  Switch effects{"Display marginal effects", ";Marginal Effects"};
  Switch covariance{"Display parameter covariance matrix", ";PrintVC"};
  KeepForTable table;
};

}  // namespace rorode::builder
