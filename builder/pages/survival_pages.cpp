/*
 * Lays out the pages of three kinds of SURVIVAL model and sets the rules between their controls.
 * Each kind has a main page built around the same Durations panel, and an options page for output.
 * The first kind also has a model page, where the distribution chosen decides which parameters and
 * data types are open. That page puts its own text together in Written, with FixedShapes supplying
 * the part in parentheses.
 */
#include "builder/pages/survival_pages.h"

#include <algorithm>
#include <vector>

namespace rorode::builder {

Durations::Durations() { Add(Grid(Labelled("Dependent variable:", dependent), censor)); }

CCB_SURVIVAL_P_Page::CCB_SURVIVAL_P_Page() : CCBPage("Main") {
  Add(durations, independents, weight);
  CheckFirst({&durations.dependent, &durations.censor, &weight});
}

CCB_SURVIVAL_P_Model_Page::CCB_SURVIVAL_P_Model_Page() : CCBPage("Model") {
  Add(Group("Model", Labelled("Model type:", type), heterogeneity, Row(theta, fixed_theta),
            Row("Fixed value:", m1, m2)),
      Group("Data Types", Row(truncate, side, Labelled("limit point:", limit)), time_varying,
            Indented("Number of intervals:", intervals)));
  heterogeneity.EnabledWhen(TypeIn({kWeibull, kExponential}));
  theta.EnabledWhen(type.Is(kGamma));
  // The two rules on this control add up: a fixed theta needs both the gamma model and the theta
  // switch.
  fixed_theta.EnabledWhen(theta);
  fixed_theta.EnabledWhen(type.Is(kGamma));
  m1.EnabledWhen(type.Is(kF));
  m2.EnabledWhen(type.Is(kF));
  truncate.EnabledWhen(Truncatable());
  side.EnabledWhen(truncate);
  limit.EnabledWhen(truncate);
  time_varying.EnabledWhen(TypeIn({kWeibull, kExponential, kGompertz, kLoglogistic}));
  intervals.EnabledWhen(time_varying);
}

// Copies the types into a vector because the rule outlives this call, whereas the storage behind
// an initializer list does not. The selected type is read at each evaluation.
Rule CCB_SURVIVAL_P_Model_Page::TypeIn(std::initializer_list<Type> types) const {
  return [this, list = std::vector<Type>(types)] {
    return std::ranges::count(list, type.selected()) > 0;
  };
}

// Keeps both positions filled when only one value is given, so the other keeps its place by name:
// 4 and an empty second field give (4,M2). Two empty fields give no parentheses at all.
std::string CCB_SURVIVAL_P_Model_Page::FixedShapes() const {
  const std::string first = m1.Text();
  const std::string second = m2.Text();
  if (first.empty() && second.empty()) return "";
  return '(' + (first.empty() ? "M1" : first) + ',' + (second.empty() ? "M2" : second) + ')';
}

// The shapes have to follow the type directly, since they have no keyword of their own. A limit of
// 10 gives ;Limit=10;Truncation, then the text of the side.
std::string CCB_SURVIVAL_P_Model_Page::Written() const {
  return type.Text() + FixedShapes() + heterogeneity.Text() + theta.Text() + fixed_theta.Text() +
         (truncate.on() ? ";Limit=" + limit.Text() + ";Truncation" + side.Text() : "") +
         intervals.Text();
}

CCB_SURVIVAL_P_Options_Page::CCB_SURVIVAL_P_Options_Page() : CCBPage("Options") {
  Add(Group("Output", list, Grid(integrated_hazard, hazard), fill, Row(plot, estimates.button)),
      Group("Extended models", Row(split, scale, available), logit), estimation);
  // There is no box to tick for a split; picking at least one variable is what opens this switch,
  // and emptying the list closes it.
  logit.EnabledWhen([this] { return !split.picked.items().empty(); });
}

CCB_SURVIVAL_S_Page::CCB_SURVIVAL_S_Page() : CCBPage("Main") {
  Add(durations, independents, Grid(covariate, stratify));
  CheckFirst({&durations.dependent, &durations.censor});
}

CCB_SURVIVAL_S_Options_Page::CCB_SURVIVAL_S_Options_Page() : CCBPage("Options") {
  Add(Group("Output", plot, Grid(integrated_hazard, survival), estimates.button), estimation);
}

CCB_SURVIVAL_N_Page::CCB_SURVIVAL_N_Page() : CCBPage("Main") { Add(durations, stratify); }

CCB_SURVIVAL_N_Options_Page::CCB_SURVIVAL_N_Options_Page() : CCBPage("Options") {
  Add(Group("Output", list, plot, Grid(intervals, integrated_hazard, hazard), times));
  // Counts the intervals of the table, so 0 or a negative number is refused with the message.
  intervals.value.Require([this] { return intervals.value.value() >= 1; },
                          PleaseSpecify("number of table intervals"));
}

}  // namespace rorode::builder
