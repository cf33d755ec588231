/*
 * Builds the framed box of a likelihood model's summary as lines that the caller prints.
 * ModelResultsBox fixes the order of the lines and leaves out those that do not apply to the
 * summary or the options. Building the box also changes state, because AddInformationCriteria
 * stores MODELAIC and MODELBIC. The test against the previous model reads the scalars which that
 * model left, so the box must be built before the new model's scalars are stored. The lines of
 * figures share a width of 39 characters, which keeps their right edges aligned.
 */
#include <algorithm>
#include <cmath>

#include "common/engine.h"
#include "common/model_options.h"
#include "common/run_control.h"
#include "common/scalar_table.h"
#include "common/text.h"
#include "estimation/replication/multiple_imputation.h"
#include "estimation/results/results_box.h"
#include "format/fitted_numbers.h"

namespace rorode {
namespace {

constexpr size_t kBoxWidth = 47;
constexpr size_t kTextWidth = kBoxWidth - 4;

// The value keeps a blank before it, up to a log-likelihood of -1e9, by giving up decimals.
// A note longer than the frame goes on in the lines below it, broken at blanks. One that fills
// the frame to its right edge stays on its line.
void AddWrapped(ReportLines& box, std::string_view note) {
  while (note.size() > kTextWidth + 1) {
    // The search starts at character 43, counted from 0, so a piece has at most 43 characters. A
    // stretch without a blank is split at 43, and a blank at the very start is not used, as it
    // would give an empty line.
    size_t cut = note.rfind(' ', kTextWidth);
    if (cut == std::string_view::npos || cut == 0) cut = kTextWidth;
    box.AddText(note.substr(0, cut));
    note.remove_prefix(cut);
    while (note.starts_with(' ')) note.remove_prefix(1);
  }
  box.AddText(note);
}

void AddValue(ReportLines& box, std::string_view label, double value, int decimals = 5) {
  box.AddLine("(A25,1X,A13)", label, format::FormatToFit(value, 13, decimals));
}

void AddName(ReportLines& box, std::string_view label, std::string_view name) {
  box.AddLine("(A31,A8)", label, RightJustifyText(name, 8));
}

void AddChiSquaredTest(ReportLines& box, std::string_view label, const ChiSquaredTest& test) {
  box.AddLine("(A12,'[',I3,'](P=',F5.3,') ',A12)", label, test.degrees, test.p_value(),
              format::FormatToFit(test.statistic, 12, 5));
}

// The caller must have checked that the restricted model is there. The two early returns leave a
// test with a positive statistic and at least one degree of freedom. From -110 with 1 parameter to
// -100 with 4, the statistic is 20 with 3 degrees, and the pseudo R-squared is 1 - 100/110 =
// 0.0909091.
void AddLikelihoodRatioTest(ReportLines& box, const ModelSummary& model, bool replicate_pass) {
  const RestrictedModel& restricted = *model.restricted;
  if (model.parameters <= restricted.parameters) return;
  if (model.log_likelihood <= restricted.log_likelihood) return;
  const ChiSquaredTest test{2 * (model.log_likelihood - restricted.log_likelihood),
                            model.parameters - restricted.parameters};
  AddValue(box, "Restricted log likelihood", restricted.log_likelihood);
  AddChiSquaredTest(box, "Chi squared", test);
  AddValue(box, "Significance level", test.p_value());
  if (model.lacks_constant) {
    box.AddText("(Cannot compute pseudo R2.  Use RHS=one");
    box.AddText("to obtain the required restricted logL)");
  } else if (std::abs(restricted.log_likelihood) > 1e-6 && !replicate_pass) {
    AddValue(box, "McFadden Pseudo R-squared", 1 - model.log_likelihood / restricted.log_likelihood,
             7);
  }
}

// The likelihood-ratio test against the model whose scalars are still stored, if the larger of the
// two fits better.
void AddTestAgainstPrevious(const ScalarTable& previous, ReportLines& box,
                            const ModelSummary& model) {
  if (previous[scalar::kNreg] != model.sample.observations) return;
  // Negative when the new model is the smaller one; the gain must then be negative too. From -100
  // with 5 parameters to -104 with 3, these are -2 and -8, and the test is 8 with 2 degrees. Equal
  // numbers of parameters give a product of 0 and no test.
  const double added = model.parameters - previous[scalar::kKreg];
  const double gain = 2 * (model.log_likelihood - previous[scalar::kLogl]);
  if (added * gain <= 0 || std::abs(gain) <= 1e-8) return;
  const ChiSquaredTest test{std::abs(gain), static_cast<size_t>(std::abs(added))};
  AddChiSquaredTest(box, "Chi2 vs prev", test);
}

void AddInformationCriteria(Engine& engine, ReportLines& box, const ModelSummary& model, bool all) {
  // At least 1, because the criteria are also shown divided by it.
  const double n = std::max<size_t>(model.sample.observations, 1);
  const double k = model.parameters;
  const double deviance = -2 * model.log_likelihood;
  const double aic = deviance + 2 * k;
  const double bic = deviance + k * std::log(n);
  // Both are stored even when the box shows the AIC alone. With a log-likelihood of -100, 3
  // parameters and 50 observations, the AIC is 206 and its value per observation 4.12.
  engine.scalars().SetResultScalar("MODELAIC", aic);
  engine.scalars().SetResultScalar("MODELBIC", bic);

  const auto add = [&](std::string_view label, std::string_view initials, double value) {
    box.AddLine("(A11,' =',1X,A8,1X,A3,'/N = ',A8)", label, format::FormatToFit(value, 8, 1),
                initials, format::FormatToFit(value / n, 8, 3));
  };
  add("Inf.Cr.AIC", "AIC", aic);
  if (!all) return;
  // The divisor is held at 1 or more, for models with nearly as many parameters as observations,
  // or more.
  add("FinSmplAIC", "FIC", aic + 2 * k * (k + 1) / std::max(n - k - 1, 1.0));
  add("Bayes IC", "BIC", bic);
  // The logarithm of log(n) is not finite at n = 1, so the penalty is then left out.
  add("HannanQuinn", "HIC", deviance + (n > 1 ? 2 * k * std::log(std::log(n)) : 0.0));
}

}  // namespace

// A sample without a dependent variable or weights gives an empty name, and the box omits the
// weighting line for an empty one.
SampleSummary SampleSummary::Of(const EstimationSample& sample) {
  return {sample.lhs.empty() ? std::string() : sample.y().name(),
          sample.weighted() ? sample.weights.name() : std::string(), sample.size()};
}

ReportLines ModelResultsBox(Engine& engine, const ModelOptions& options,
                            const ModelSummary& model) {
  const RunControlBlock& run = engine.run();
  ReportLines box = ReportLines::StartFramedBox(0, kBoxWidth);
  if (!model.title.empty()) box.AddText(model.title.substr(0, kTextWidth));
  AddName(box, "Dependent variable", model.sample.dependent);
  if (!model.sample.weights.empty()) AddName(box, "Weighting variable", model.sample.weights);
  if (model.lm_statistic) {
    AddValue(box, "LM Stat. at start values", *model.lm_statistic);
    AddName(box, "LM statistic kept as scalar", "LMSTAT");
  }
  AddValue(box, model.is_criterion ? "Estimation criterion" : "Log likelihood function",
           model.log_likelihood);
  // An estimation criterion is not a log-likelihood, so it gets no likelihood-ratio test.
  if (model.restricted && !model.is_criterion) {
    AddLikelihoodRatioTest(box, model, run.IsReplicatePass());
  }
  box.AddLine("('Estimation based on N =',A,', K =',I4)",
              format::FormatSpacedCount(model.sample.observations, 7), model.parameters);
  // With results combined over imputations, the information criteria are neither shown nor stored.
  if (const size_t imputations = ImputedSamplesOfResults(engine, options); imputations > 0) {
    box.AddLine("('MI results based on',I4,' imputed samples')", imputations);
    box.AddText("Likelihood based stats are not reliable");
    box.AddText("when using multiple imputation methods.");
  } else {
    AddInformationCriteria(engine, box, model, options.settings.information_criteria);
  }
  if (model.linear_constraints > 0) {
    box.AddLine("('Linear constraints imposed ',I12)", model.linear_constraints);
  }
  if (!model.two_step_variable.empty()) {
    AddName(box, "Murphy/Topel 2Step VC matrix:P=", model.two_step_variable);
  }
  if (options.parameters.test_against_previous && !model.is_criterion && !model.is_preliminary) {
    AddTestAgainstPrevious(engine.scalars(), box, model);
  }
  for (const std::string& note : model.notes) AddWrapped(box, note);
  box.AddBoxRule();
  return box;
}

}  // namespace rorode
