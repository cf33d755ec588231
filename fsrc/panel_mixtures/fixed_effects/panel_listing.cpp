/*
 * Works out the fitted values of a fixed-effects model only when a keep option or the listing
 * wants them, stores the ones asked for as variables, and prints them group by group. The entry
 * function decides first whether there is anything to do, so a replicate pass, or a command that
 * asks for nothing, never pays for the callback. Otherwise it calls the callback once, and both
 * storing and listing read that one result. The vectors are indexed by row of the sample, and the
 * groups supply the row ranges.
 */
#include "panel_mixtures/fixed_effects/panel_listing.h"

#include <algorithm>
#include <optional>
#include <string>

#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/output.h"
#include "common/run_control.h"
#include "estimation/gather_sample.h"
#include "estimation/results/predictions.h"
#include "format/format.h"

namespace rorode {
namespace {

// Nine periods of 7 characters after a 12-character label make a line of 75.
constexpr size_t kPeriodsInALine = 9;

// Does nothing when the option was not given, or when no variable could be prepared for the name.
void Keep(Engine& engine, const ModelOptions& options, const EstimationSample& sample,
          const OptionText& name, std::string_view default_name, VectorView values) {
  if (!name) return;
  if (const std::optional<VariableId> variable =
          PrepareKeptVariable(engine, options, *name, default_name)) {
    StoreSeries(engine, sample, *variable, values);
  }
}

// Each group in lines of up to nine periods, its number on the first; the outcomes below.
void List(Engine& engine, const EstimationSample& sample, const PanelFittedValues& values) {
  Output& out = engine.out();
  out.WriteOutputLine(values.lists_inefficiencies
                          ? "Obs.  Periods Estimated inefficiencies, E[u|v -/+ u]"
                          : "Obs.  Periods Fitted probabilities and actual outcomes");
  // A12 keeps the first 12 dashes, the width of the label, and each period then adds 7. With a
  // largest group of 4 the rule is 40 wide.
  std::string rule = format::Text("(A12)", "-------------------");
  for (size_t t = 0; t < std::min(kPeriodsInALine, sample.groups.largest_size()); ++t) {
    rule += "-------";
  }
  out.WriteOutputLine(rule);
  const Series& y = sample.y();
  auto without_rows = values.groups_without_rows.begin();
  size_t place = 0;  // in the panel
  for (size_t g = 0; g < sample.groups.size(); ++g, ++place) {
    // The list must ascend, since it is walked once beside the groups. With places 1 and 2 empty,
    // the sample's groups 0, 1 and 2 are numbered 1, 4 and 5.
    while (without_rows != values.groups_without_rows.end() && *without_rows == place) {
      ++without_rows, ++place;
    }
    const Block rows = sample.groups[g];
    // A group of 20 rows prints as 01-09, 10-18 and 19-20.
    for (size_t first = 0; first < rows.size(); first += kPeriodsInALine) {
      const size_t last = std::min(first + kPeriodsInALine, rows.size());
      const std::string number =
          first == 0 ? format::Text("(I6.6)", place + 1) : std::string(6, ' ');
      std::string fitted = number + format::Text("(I3.2,'-',I2.2)", first + 1, last);
      std::string actual = format::Text("(6X,A6)", "Actual");
      for (size_t t = first; t < last; ++t) {
        fitted += format::Text("(F7.4)", values.fitted[rows.begin + t]);
        actual += format::Text("(F7.1)", y[rows.begin + t]);
      }
      out.WriteOutputLine(fitted);
      if (!values.lists_inefficiencies) out.WriteOutputLine(actual);
    }
  }
}

}  // namespace

void KeepAndListFittedValues(Engine& engine, const ModelOptions& options,
                             const EstimationSample& sample,
                             const std::function<PanelFittedValues()>& values) {
  const PredictionOptions& asked = options.predictions;
  const bool listed = asked.list && !engine.out().is_off();
  const OptionText& joint = asked.conditional_probabilities;
  if (engine.run().IsReplicatePass() || !(listed || asked.fitted || asked.residuals || joint)) {
    return;
  }
  const PanelFittedValues fitted = values();
  Keep(engine, options, sample, asked.fitted, "YFIT", fitted.fitted);
  Keep(engine, options, sample, asked.residuals, "RESID", fitted.residual);
  // An empty joint vector means that the model has no such probability, so the warning replaces
  // the storing.
  if (joint && fitted.joint.empty()) {
    ReportWarning(engine, Message::PanelCannotKeepProbabilities,
                  "Tobit and Poisson/FEM cannot keep cprobs.");
  } else {
    Keep(engine, options, sample, joint, "", fitted.joint);
  }
  if (listed) List(engine, sample, fitted);
}

}  // namespace rorode
