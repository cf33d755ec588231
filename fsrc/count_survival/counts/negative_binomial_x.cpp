// NB-X (Santos Silva and Windmeijer, 2001): a Poisson number of spells, each with a logarithmic
// number of events, and an index for each of the two.

#include <algorithm>
#include <cmath>

#include "common/engine.h"
#include "common/output.h"
#include "common/run_control.h"
#include "count_survival/counts/count_effects.h"
#include "count_survival/counts/count_forms.h"
#include "count_survival/counts/count_listing.h"
#include "estimation/gather_sample.h"
#include "estimation/model_setup.h"
#include "estimation/results/estimates_table.h"
#include "estimation/results/partial_effects.h"
#include "format/fitted_numbers.h"

namespace rorode {
namespace {

// Fits a Poisson model first, then extends its estimates with a second index and fits both indices
// together by maximum likelihood. The Poisson fit serves twice, as the start of the search and as
// the restricted model of the report. The report goes out before the optional table of partial
// effects and the listing of predictions, which both read the same fitted model. In that table a
// variable found in both indices gets an effect from each and their sum.
constexpr size_t kRuleWidth = 63;

// A variance that is zero, negative or not a number is replaced by 1e20. The error then shows as
// 1e10 and the t ratio as practically 0, instead of a failed root or a division by 0.
void PrintEffect(Output& out, std::string_view label, double effect, double variance) {
  constexpr double kUnknownVariance = 1e20;
  const double error = std::sqrt(variance > 0 ? variance : kUnknownVariance);
  out.Line("(A17,A11,A12,A15)", label, format::FormatToFit(effect, 11, 5),
           format::FormatToFit(error, 12, 5), format::FormatToFit(effect / error, 15, 3));
}

void PrintEffects(Engine& engine, const ModelOptions& options, const EstimationSample& sample,
                  const CountFit& fitted) {
  const auto [derivatives, mean] = DerivativesAtMeans(sample, fitted);
  // Only the effects and their covariance are combined; the expected value in the heading is that
  // of this fit.
  const EstimatesTable combined = CombinedOverImputations(engine, options,
                                                          {.estimates = derivatives.values,
                                                           .covariance = derivatives.covariance,
                                                           .kind = EstimatesKind::PartialEffects});
  const Vector& effects = combined.estimates;
  const SymmetricMatrix& v = combined.covariance;
  // The names of x come first and those of w start at k, so a variable in both indices occurs
  // twice.
  const std::vector<std::string> names = NamesOf(fitted.model.variables());
  const size_t k = fitted.model.x.size();
  Output& out = engine.out();
  out.Blank();
  out.WriteOutputLine("Analysis of Partial Effects in Two Part Negative Binomial Model");
  out.Line("('Expected Value of ',A8,' at means of all variables =',A9)", sample.y().name(),
           format::FormatToFit(mean, 9, 4));
  out.Rule(kRuleWidth, '=');
  out.WriteOutputLine("                      Effect  Standard Error    t ratio");
  for (size_t j = 0; j < names.size(); ++j) {
    const auto position = [&](size_t from) {
      // Searches from the given place on, but counts from the start of the list; names.size()
      // means that the name was not found.
      return static_cast<size_t>(std::find(&names[from], &names.back() + 1, names[j]) - &names[0]);
    };
    // With x = ONE, AGE, INC and w = ONE, AGE, EDU, AGE is treated at j = 1 with its twin at 4,
    // and skipped at j = 4. INC has no twin and gets the Poisson line alone; EDU, at j = 5, is its
    // own twin and gets the logarithmic line alone.
    if (names[j] == "ONE" || position(0) < j) continue;
    out.Rule(kRuleWidth);
    out.Line("('[',A8,']')", RowLabel(engine, names[j]));
    const size_t twin = position(k);
    if (j < k) PrintEffect(out, "Poisson Model", effects[j], v(j, j));
    if (twin == names.size()) continue;
    PrintEffect(out, "Logarithmic Model", effects[twin], v(twin, twin));
    if (j >= k) continue;
    // The two effects are correlated, so their covariance counts twice: variances of 0.04 and 0.09
    // with a covariance of -0.02 give 0.09, an error of 0.3.
    PrintEffect(out, "Total Effect", effects[j] + effects[twin],
                v(j, j) + v(twin, twin) + 2 * v(j, twin));
  }
  out.Rule(kRuleWidth, '=');
}

// The count is cast because its column has an integer format; the residual is taken from the count
// as stored.
std::string ListedLine(const ListedCount& row) {
  return format::Text("(I8,I11,F11.2,F12.2,F12.5)", row.observation + 1,
                      static_cast<size_t>(row.observed.y), row.mean, row.observed.y - row.mean,
                      row.probability);
}

}  // namespace

void EstimateNegativeBinomialX(Engine& engine, const ModelOptions& options, const CountData& data) {
  const VariableOptions& variables = options.variables;
  // Without a second list of its own, the logarithmic part takes the regressors of the Poisson
  // part.
  const TermList& second = variables.rh2.empty() ? variables.rhs : variables.rh2;
  CountModel model = data.poisson;
  model.law = CountLaw::NegativeBinomialX;
  model.w = GatherSeries(engine, data.sample, second);
  CheckModelSize(engine, model.parameter_count());

  const Fit poisson = StartFromPoisson(engine, options, data, [](double) {
                        return std::vector<std::string>();
                      }).poisson;
  Vector start = poisson.estimates;
  // The Poisson estimates keep the first places, which belong to x; the places added at the end
  // are for w.
  start.resize(model.parameter_count());
  const FitRequest request = OuterProductRequest(options);
  const CountFit fitted = FitCountModel(engine, request, data, model,
                                        CountStart(engine, options, request, model, start));

  ModelReport report = CountReport(engine, options, data, fitted.fit,
                                   {.title = "Negative Binomial - X Model",
                                    .restricted = {{poisson.log_likelihood, poisson.free_count}},
                                    .notes = {MeanNote(data.sample)}});
  report.short_name = "NB-X";
  report.table.layout = Named(model.layout(), [&](BlockRole role) {
    return role == BlockRole::Index
               ? Coefficients("Parameters of Poisson Probability", model.x)
               : Coefficients("Parameters of Logarithmic Model in NB-X", model.w, "C");
  });
  report.parameters_in_b.reset();
  report.scalars.kreg = model.parameter_count();
  const ParameterRange odds = model.layout().range(BlockRole::DispersionIndex);
  // Keeps the coefficients of w as a matrix of their own, cut from the joint estimates by their
  // range in the layout.
  report.third_matrix = EstimatesMatrix("GAMMANBX", fitted.fit, odds.first, odds.count);
  report.fitted = FittedModel{.record = StoredCounts(options, PredictionKind::NegativeBinomialX)};
  // Records the list actually used, which is that of the first index where no second one was
  // given.
  report.fitted->record.first_variance = second;
  KeepCountShape(report.fitted->record, model);
  ReportAndStore(engine, options, report);

  if (WantsPartialEffects(engine, options)) {
    // Held only to the end of this block, so the listing below is not covered by it.
    const auto quiet = engine.out().Silence(engine.run().IsReplicatePass());
    PrintEffects(engine, options, data.sample, fitted);
  }
  ListCountPredictions(engine, options, fitted, {variables.rhs, {}, second},
                       {{"", "", "Predictions for Negative Binomial - X Model",
                         "Observation   Outcome   Prediction   Residual   Probability"},
                        ListedLine});
}

}  // namespace rorode
