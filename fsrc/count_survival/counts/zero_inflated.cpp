// Lambert's (1992) zero-inflated model: with probability F(z'g), or F(tau ln lambda), y is always
// 0.

#include <algorithm>
#include <cmath>

#include "common/messages.h"
#include "common/options/count_options.h"
#include "common/text.h"
#include "count_survival/counts/count_effects.h"
#include "count_survival/counts/count_forms.h"
#include "count_survival/counts/count_listing.h"
#include "estimation/gather_sample.h"
#include "estimation/model_setup.h"
#include "format/fitted_numbers.h"

namespace rorode {
namespace {

// The upper limit for the codes of ;EPA, and so for the number of groups.
constexpr size_t kMostGroups = 250;

struct LawNames {
  std::string_view title;
  std::string_view plain;
  std::string_view inflated;
};

LawNames NamesOfLaw(CountLaw law) {
  if (law == CountLaw::Poisson) return {"Poisson", "Poisson", "Z.I.Poisson"};
  if (law == CountLaw::Gamma) return {"Gamma", "Gamma", "Z.I.Gamma"};
  // Both forms of the negative binomial share these names.
  return {"Neg.Binomial", "Neg. Bin.", "Z.I.Neg_Bin"};
}

// The law of the count part: the plain model's, so that the NB1 form stays NB1.
CountLaw InflatedLaw(const ModelOptions& options) {
  if (options.count->form == CountForm::NegativeBinomial1) return CountLaw::NegativeBinomial1;
  return TwoPartLaw(options);
}

// ;EPA=name: a dummy in the count equation for each group but the last.
struct GroupEffects {
  // Empty without ;EPA, which is how the estimation decides whether to report the groups'
  // constants.
  std::string variable;
  SeriesList dummies;
  // Rebuilds the dummies from a row's code, for predictions outside the fit.
  DerivedRegressors derived;
};

// Forgives a code that is slightly below its whole number: 2.95 gives 3, while 2.5 gives 2.
double GroupNumber(double value) { return std::floor(value + 0.1); }

size_t CountGroups(Engine& engine, const Series& codes) {
  std::vector<size_t> sizes;
  for (const double code : codes) {
    const double group = GroupNumber(code);
    // Written as a negated range so that a code that is not a number, for which both comparisons
    // are false, is refused as well.
    if (!(group >= 1 && group <= kMostGroups)) {
      Fail(engine, Message::SpecificationRefused, ";EPA=variable. Variable must be in (1,...,250)");
    }
    // The list grows to the largest code so far and never shrinks, so a code that is skipped keeps
    // a count of 0.
    sizes.resize(std::max(sizes.size(), static_cast<size_t>(group)));
    ++sizes[static_cast<size_t>(group) - 1];
  }
  // The codes must run from 1 without gaps. Codes 1 and 3 alone give the counts 1, 0, 1 and are
  // refused, since group 2 would have a dummy that is 0 throughout.
  if (std::ranges::count(sizes, 0U) > 0) {
    Fail(engine, Message::SpecificationRefused, ";EPA=variable. Variable has an empty cell");
  }
  return sizes.size();
}

GroupEffects GatherGroupEffects(Engine& engine, const ModelOptions& options,
                                const CountData& data) {
  const std::optional<VariableId> variable = options.count->outcome_groups;
  // Without ;EPA, regressors already derived from other variables, such as a selection's ratio,
  // are passed on unchanged.
  if (!variable) return {.derived = data.derived};
  if (data.sample.z.empty()) {
    Fail(engine, Message::SpecificationRefused,
         "This estimator is not available for zip(tau) form");
  }
  // The derived regressors set below replace the ones in the data, so there is no room for a
  // selection's ratio beside the dummies.
  if (data.correct_covariance) FailNotAvailable(engine, ";EPA with selection");
  const Series codes = GatherSeries(engine, data.sample, *variable);
  const size_t groups = CountGroups(engine, codes);
  GroupEffects effects{.variable = codes.name(), .derived = {.sources = {*variable}}};
  // Stops short of the last group, because a full set of dummies would add up to ONE. Three groups
  // give two dummies.
  for (size_t g = 1; g < groups; ++g) {
    Vector dummy;
    for (const double code : codes) dummy.push_back(GroupNumber(code) == static_cast<double>(g));
    effects.dummies.emplace_back(codes.name().substr(0, 5) + format::Text("(I3.3)", g), dummy);
  }
  effects.derived.compute = [groups](VectorView code) -> std::optional<Vector> {
    const double group = GroupNumber(code.front());
    // A code without a group in the fitted sample has no effect to predict with, so the row gets
    // no regressors.
    if (!(group >= 1 && group <= static_cast<double>(groups))) return std::nullopt;
    Vector dummies(groups);
    dummies[static_cast<size_t>(group) - 1] = 1;
    // Dropping the last place matches the dummies of the fit. With 3 groups, code 2 gives 0, 1 and
    // code 3 gives 0, 0.
    dummies.pop_back();
    return dummies;
  };
  return effects;
}

// Each group's constant term: ONE's coefficient and the group's effect, the last group's 0.
NamedMatrix GroupConstants(const ParameterLayout& layout, VectorView b) {
  const std::vector<ParameterName>& index = layout.block(BlockRole::Index).parameters;
  const auto constant = std::ranges::find(index, "ONE", &ParameterName::name);
  // The appended 0 stands for the last group, which has no dummy.
  Vector effects = Concatenate(layout.range(BlockRole::Effects).of(b), {{0.0}});
  // If the index has no ONE, the effects are themselves the constants. With ONE at 1.5 and effects
  // of 0.2 and -0.3, the three groups get 1.7, 1.2 and 1.5.
  if (constant != index.end()) {
    for (double& effect : effects)
      effect +=
          b[layout.range(BlockRole::Index).first + static_cast<size_t>(constant - index.begin())];
  }
  return {"ALPHAFE", Matrix::Column(effects)};
}

// The plain model's slopes, the groups' effects at 0, and its dispersion.
Vector StartValues(const CountModel& model, const CountFit& plain) {
  // Takes the count of slopes from the plain model, whose regressors lack the dummies. They come
  // first in the larger model's index, so the slopes keep their places.
  Vector start = ToVector(VectorView(plain.fit.estimates).first(plain.model.x.size()));
  // The split's coefficients are 0 here too, at which F is 0.5 for both the normal and the
  // logistic.
  start.resize(model.parameter_count());
  // The dispersion is looked up in each model's own layout because the dummies shift its place in
  // the larger one.
  if (const auto dispersion = model.layout().find(BlockRole::Dispersion)) {
    start[dispersion->first] =
        plain.fit.estimates[plain.model.layout().range(BlockRole::Dispersion).first];
  }
  return start;
}

void AddComparison(ReportLines& box, const EstimationSample& sample, std::string_view label,
                   const CountFit& fitted) {
  const CountModel& model = fitted.model;
  const double log_exposure = model.log_exposure.empty() ? 0 : sample.Mean(model.log_exposure);
  // The probability of a 0 is taken once, at the means of the variables, and not averaged over the
  // observations. Times the sample size it gives the predicted zeros: 0.25 with 200 observations
  // gives 50.
  const double zero =
      FittedCounts(model.WithoutLimit(), fitted.fit.estimates)
          .CountOutcomeProbability(sample.Means(model.variables()), {.log_exposure = log_exposure});
  box.AddLine("(A11,F12.5,'   Act.=',A,' Prd.=',A8,A16)", label, zero,
              format::FormatCount(CountZeros(model.y), 6),
              format::FormatToFit(zero * static_cast<double>(sample.size()), 8, 1),
              format::FormatToFit(fitted.fit.log_likelihood, 16, 5));
}

ReportLines Box(const CountData& data, const CountFit& poisson, const CountFit& plain,
                const CountFit& inflated, double vuong) {
  constexpr size_t kWidth = 72;
  const CountModel& model = inflated.model;
  const LawNames names = NamesOfLaw(model.law);
  ReportLines box = ReportLines::StartFramedBox(0, kWidth);
  box.AddLine("('Zero Inflated ',A12,' Regression Model')", names.title);
  box.AddLine("(A8,' distribution used for splitting model.')",
              model.link == LinkCdf::Normal ? "Normal" : "Logistic");
  // An empty z marks the form in which tau multiplies the log of lambda.
  box.AddLine("('ZIP term in probability is F[tau x ',A9,']')",
              model.z.empty() ? "ln LAMBDA" : "Z(i)");
  for (const std::string& note : data.notes) box.AddText(note);
  if (inflated.fit.robust) box.AddText("Robust (sandwich) estimator used for VC");
  box.AddText("Comparison of estimated models");
  box.AddLine("(12X,'Pr[0|means]       Number of zeros        Log-likelihood')");
  AddComparison(box, data.sample, "Poisson", poisson);
  // With the Poisson law the plain model is the Poisson fit itself, and its line would appear
  // twice.
  if (model.law != CountLaw::Poisson) AddComparison(box, data.sample, names.plain, plain);
  AddComparison(box, data.sample, names.inflated, inflated);
  box.AddText("Note, the ZIP log-likelihood is not directly comparable.");
  box.AddText("ZIP model with nonzero Q does not encompass the others.");
  box.AddLine("('Vuong statistic for testing ZIP vs. unaltered model is',F12.4)", vuong);
  box.AddText("Distributed as standard normal. A value greater than");
  box.AddLine("('+1.96 favors the zero altered ',A11,' model.')", names.inflated);
  box.AddText("A value less than -1.96 rejects the ZIP model.");
  box.AddBoxRule();
  return box;
}

// Keeps the order of the fitted parameters. The model holds the dummies at the end of its
// regressors, so the index block followed by the effects covers the same places, while the table
// and GroupConstants can tell them apart.
std::vector<ParameterBlock> Blocks(const CountData& data, const CountModel& model,
                                   const GroupEffects& groups) {
  std::vector<ParameterBlock> blocks{
      Coefficients("Poisson/NB/Gamma regression model", data.sample.x, "B", BlockRole::Index)};
  if (!groups.dummies.empty()) {
    blocks.push_back(Coefficients("Fixed effects based on index variable " + groups.variable,
                                  groups.dummies, "B", BlockRole::Effects));
  }
  if (model.layout().has(BlockRole::Dispersion)) {
    blocks.push_back({"Dispersion parameter", {{"Alpha"}}, BlockRole::Dispersion});
  }
  blocks.push_back(SplitBlock("Zero inflation model", model));
  return blocks;
}

}  // namespace

void EstimateZeroInflated(Engine& engine, const ModelOptions& options, const CountData& data) {
  const EstimationSample& sample = data.sample;
  const GroupEffects groups = GatherGroupEffects(engine, options, data);
  // Works on a copy, since the unchanged Poisson model is still needed for the first stage and the
  // comparison.
  CountModel model = data.poisson;
  model.law = InflatedLaw(options);
  model.x = Joined(model.x, groups.dummies);
  model.second = SecondEquation::ZeroInflation;
  model.link = options.count->normal_splitting ? LinkCdf::Normal : LinkCdf::Logistic;
  model.z = sample.z;
  FitRequest request = OuterProductRequest(options);
  if (!groups.dummies.empty()) request.largest_model = kLargestModelWithClassesOrGroups;
  // Must come after the dummies and the second equation are in the model, so that their parameters
  // are counted.
  CheckModelSize(engine, model.parameter_count(), request);
  RequireZeros(engine, model.y);

  const PoissonStage stage = FitPoissonStage(engine, options, data);
  const CountFit poisson{data.poisson, stage.fit};
  // The plain model has the same law as the inflated one but no split and no dummies. It supplies
  // the starting values and is the rival in the Vuong test.
  const CountFit plain = model.law == CountLaw::Poisson
                             ? poisson
                             : FitDispersedStage(engine, options, data, model.law, stage);
  const CountFit fitted =
      FitCountModel(engine, request, data, model,
                    CountStart(engine, options, request, model, StartValues(model, plain)));
  const Fit reported = fitted.Reported();
  const double vuong =
      VuongStatistic(sample, fitted, plain, static_cast<double>(sample.size()) - 1);

  ModelReport report = CountReport(engine, options, data, reported, {});
  report.box = Box(data, poisson, plain, fitted, vuong);
  const ParameterLayout layout = Blocks(data, model, groups);
  report.table.layout = layout;
  // Cut to 8 characters, so that Z.I.Poisson becomes Z.I.Pois.
  report.short_name = NamesOfLaw(model.law).inflated.substr(0, 8);
  report.statistics.push_back({"VuongSt", vuong});
  KeepZeroInflation(report, fitted);
  if (layout.has(BlockRole::Dispersion)) {
    report.scalars.lmda = {"ALPHA", layout.range(BlockRole::Dispersion).of(reported.estimates)[0]};
  }
  if (!groups.variable.empty()) {
    // Uses the layout from Blocks, where the effects have a range of their own.
    report.matrices = {GroupConstants(layout, fitted.fit.estimates)};
  }
  // With ;EPA, or with a selection's ratio, some regressors are computed, and the model is not
  // kept for later use.
  if (groups.derived.sources.empty()) {
    report.fitted =
        StoredTwoParts(options, PredictionKind::ZeroInflatedCount, fitted, options.variables.rh2);
  }
  ReportAndStore(engine, options, report);

  ReportCountEffects(engine, options, sample, fitted, UsualEffects(data, model));
  // The derived part lets the listing work out the group dummies for a row from its code.
  ListCountPredictions(engine, options, fitted,
                       {options.variables.rhs, groups.derived, options.variables.rh2});
}

}  // namespace rorode
