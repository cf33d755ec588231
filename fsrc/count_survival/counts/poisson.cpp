// Poisson regression, with its measures of fit and the overdispersion tests of Cameron and Trivedi
// (1990).

#include <algorithm>
#include <cmath>
#include <utility>

#include "common/engine.h"
#include "common/messages.h"
#include "common/output.h"
#include "count_survival/counts/count_effects.h"
#include "count_survival/counts/count_forms.h"
#include "count_survival/counts/count_listing.h"
#include "estimation/gather_sample.h"
#include "estimation/optimize.h"
#include "format/fitted_numbers.h"
#include "likelihoods/counts/count_laws.h"
#include "numerics/cross_products.h"
#include "numerics/factorization.h"
#include "numerics/lanes.h"

namespace rorode {
namespace {

// The two values of hc_variant that FitPoisson acts on. The first rescales the finished covariance
// matrix, the second asks for the sandwich form before the fit, so they take effect at different
// steps.
constexpr int kScaledCovariance = 1;  // ;HC1
constexpr int kSandwichCovariance = 2;

// Pearson's and the likelihood-ratio distance of the counts from their fitted values.
struct Distances {
  double pearson = 0;
  double deviance = 0;

  // With the row's w (y - fitted)^2 / fitted, and ln(y / fitted) where both are positive.
  void Add(double weight, double y, double fitted, double pearson_term, double log_ratio) {
    // Written as a negation so that a NaN fit is dropped along with a zero one. DivideRows has
    // already divided by the fit, so the term passed in may be infinite or NaN and must not reach
    // the sum.
    if (!(fitted > 0)) return;
    pearson += pearson_term;
    // A zero count adds nothing, which is the limit of y ln(y / fitted) as y falls to zero. With
    // weight 1, y = 2 and a fit of 1, the row adds 4 ln 2, about 2.77.
    if (y > 0) deviance += 2 * weight * y * log_ratio;
  }
  void operator+=(const Distances& other) { pearson += other.pearson, deviance += other.deviance; }
};

// The regression of z on x alone.
struct OriginRegression {
  double xx = 0;
  double xz = 0;
  double zz = 0;

  void Add(double x, double z) { xx += x * x, xz += x * z, zz += z * z; }
  void operator+=(const OriginRegression& other) { xx += other.xx, xz += other.xz, zz += other.zz; }
  // The slope xz / xx over its standard error, with n - 1 degrees of freedom, rearranged so that
  // only one division is needed. For x = 1, 1, 1 and z = 1, 2, 3 the sums are 3, 6 and 14, the
  // determinant is 6, and the ratio is 6 sqrt(2 / 6), about 3.46.
  double TRatio(size_t n) const {
    const double determinant = xx * zz - xz * xz;
    // The determinant is zero when z is an exact multiple of x or when no row was added, and
    // rounding can take it below zero. The ratio is then given as 0 instead of dividing by zero or
    // taking the root of a negative number.
    return determinant > 0 ? xz * std::sqrt(static_cast<double>(n - 1) / determinant) : 0;
  }
};

// Running totals of one block of rows, merged by += into those of the whole sample. A new field
// needs its own line in that operator, or what the merged blocks found for it is lost.
struct FitSums {
  Distances model;
  Distances constant_only;
  double constant_only_likelihood = 0;
  // The plain sum of the squared Pearson residuals. FitPoisson divides it by the degrees of
  // freedom.
  double scale = 0;
  OriginRegression linear_variance;
  OriginRegression quadratic_variance;

  void operator+=(const FitSums& other) {
    model += other.model;
    constant_only += other.constant_only;
    constant_only_likelihood += other.constant_only_likelihood;
    scale += other.scale;
    linear_variance += other.linear_variance;
    quadratic_variance += other.quadratic_variance;
  }
};

// Events for each unit of exposure.
double OverallRate(const CountData& data) {
  const EstimationSample& sample = data.sample;
  // Without exposure this is the mean count. With it, 30 events over 60 units give 0.5, which
  // SumFitMeasures multiplies by each row's own exposure.
  return sample.Sum(sample.y()) /
         (data.exposure.empty() ? sample.SumOfWeights() : sample.Sum(data.exposure));
}

// What each row of a block adds to the fit measures, where it needs a division or a logarithm:
// made four rows at a time, each as the sums' own order of operations makes it, so that the sums,
// which take the rows in turn, are the same to the last bit.
struct RowTerms {
  explicit RowTerms(size_t rows)
      : pearson(2 * rows), log_ratios(2 * rows), scale(rows), excess(rows) {}

  Vector pearson;     // w (y - fitted)^2 / fitted, of the model's fit and then of the flat one
  Vector log_ratios;  // ln(y / fitted) in the same order, ln 1 where y or the fit is not positive
  Vector scale;       // (y - lambda)^2 / lambda
  Vector excess;      // ((y - lambda)^2 - y) / lambda
};

// Fills terms for one block. The model's results go to the first rows places of the doubled
// vectors and the flat fit's to the next rows places, which is where SumFitMeasures looks for
// them. An empty weights view stands for weights of 1.
RORODE_WIDE_VECTORS void DivideRows(VectorView y, VectorView weights, VectorView expected,
                                    VectorView flat, VectorView lambda, RowTerms& terms) {
  const size_t rows = y.size();
  for (size_t t = 0; t < rows; t += kLanes) {
    // The last step may hold fewer rows than there are lanes: with four lanes, 10 rows go as 4, 4
    // and 2. The partial loads and stores keep it inside the vectors.
    const size_t count = std::min(kLanes, rows - t);
    const Lanes counts = LoadPartial(&y[t], count);
    const Lanes weight = weights.empty() ? Broadcast(1.0) : LoadPartial(&weights[t], count);
    const auto positive = counts > 0.0;
    for (const auto& [fitted, offset] : {std::pair(expected, size_t{0}), std::pair(flat, rows)}) {
      const Lanes at = LoadPartial(&fitted[t], count);
      StorePartial(&terms.pearson[offset + t], weight * (counts - at) * (counts - at) / at, count);
      // A lane without a positive count and fit gets the ratio 1, so that its logarithm is 0 and
      // not minus infinity or NaN.
      StorePartial(&terms.log_ratios[offset + t],
                   positive & (at > 0.0) ? counts / at : Broadcast(1.0), count);
    }
    const Lanes mean = LoadPartial(&lambda[t], count);
    const Lanes square = (counts - mean) * (counts - mean);
    StorePartial(&terms.scale[t], square / mean, count);
    // Its expected value is zero when the variance equals the mean, as under the Poisson law. For
    // y = 5 and a mean of 2 the square is 9, so scale is 4.5 and excess is (9 - 5) / 2 = 2.
    StorePartial(&terms.excess[t], (square - counts) / mean, count);
  }
  LogOfEach(terms.log_ratios, terms.log_ratios);
}

// lambda is made block by block on the threads that sum the measures, not in a pass of its own.
FitSums SumFitMeasures(const CountData& data, const CountFit& fitted, double rate) {
  const EstimationSample& sample = data.sample;
  // Under a limit the expected count differs from lambda, so it is worked out for all rows before
  // the parallel pass. An empty vector means that lambda itself is the expected count.
  const Vector limited = fitted.model.limit.empty() ? Vector() : ExpectedCounts(fitted);
  const double log_rate = Log(rate);
  return ParallelSum(sample.size(), FitSums{}, [&](Block block, FitSums& sums) {
    const size_t rows = block.size();
    Vector lambda(rows);
    PoissonMeans(fitted.model, fitted.fit.estimates, block, lambda);
    // This may be a view of lambda, so lambda must stay alive and unchanged until the row loop
    // ends.
    const VectorView expected = limited.empty() ? lambda : RowsOf(limited, block);
    Vector flat(rows, rate);
    if (!data.exposure.empty()) {
      for (size_t t = 0; t < rows; ++t) flat[t] = rate * data.exposure[block.begin + t];
    }
    RowTerms terms(rows);
    DivideRows(RowsOf(fitted.model.y.values(), block), RowsOf(sample.weights.values(), block),
               expected, flat, lambda, terms);
    for (size_t t = 0; t < rows; ++t) {
      const size_t i = block.begin + t;
      const CountCase observed = fitted.model.CaseOf(i);
      const double y = observed.y;
      const double weight = sample.weight(i);
      sums.model.Add(weight, y, expected[t], terms.pearson[t], terms.log_ratios[t]);
      sums.constant_only.Add(weight, y, flat[t], terms.pearson[rows + t],
                             terms.log_ratios[rows + t]);
      // The Poisson log density at the flat mean, whose logarithm is split into ln(rate) and the
      // row's log exposure to save a logarithm for each row. A rate of 2 and y = 3 without
      // exposure give 3 ln 2 - 2 - ln 6, about -1.71.
      sums.constant_only_likelihood +=
          weight * (y * (log_rate + observed.log_exposure) - flat[t] - LogFactorial(y));
      // The measures below rest on lambda alone and those above do not, so this test must stay
      // between the two groups.
      if (!(lambda[t] > 0)) continue;
      sums.scale += terms.scale[t];
      // With x = 1 the slope tests for a variance of mu + a mu, and with x = lambda for mu + a
      // mu^2. Both regressions share the same z.
      sums.linear_variance.Add(1, terms.excess[t]);
      sums.quadratic_variance.Add(lambda[t], terms.excess[t]);
    }
  });
}

// Each Rsq is 1 less the model's distance over the flat fit's: 30 against 40 gives 0.25. It is
// negative when the model fits worse than the flat rate, and is set to 0 when the flat distance is
// zero.
std::vector<std::string> FitNotes(const FitSums& sums, size_t n) {
  const auto distance = [](std::string_view name, char letter, double value, double flat) {
    return format::Text("(A4,' squared =',A12,'  Rsq',A1,'=',A6)", name,
                        format::FormatToFit(value, 12, 5), letter,
                        format::FormatToFit(flat > 0 ? 1 - value / flat : 0, 6, 4));
  };
  const auto test = [n](std::string_view power, const OriginRegression& regression) {
    return format::Text("('Overdispersion tests: g=mu(i)',A2,':',A7)", power,
                        format::FormatToFit(regression.TRatio(n), 7, 3));
  };
  return {distance("Chi-", 'P', sums.model.pearson, sums.constant_only.pearson),
          distance("G  -", 'D', sums.model.deviance, sums.constant_only.deviance),
          test("  ", sums.linear_variance), test("^2", sums.quadratic_variance)};
}

// Stops before the search if the regressors cannot identify the coefficients. Without this check
// collinear regressors would only show up as a singular Hessian inside the fit.
void RequireIdentified(Engine& engine, const EstimationSample& sample, const ParameterMap& map) {
  const auto refuse = [&](Message message) {
    Fail(engine, message, ExitStatus::SingularCovariance);
  };
  const size_t k = sample.x.size();
  if (sample.SumOfWeights() <= static_cast<double>(k)) refuse(Message::WeightsSumTooSmall);
  // Only the curvature, the weighted cross products of x, matters here; the zeros fill the places
  // of the value and the gradient. It is reduced to the free parameters first, because a
  // restriction can remove a collinearity that the full set of regressors has.
  const CriterionValue moments =
      map.ReduceDerivatives({0, Vector(k), CrossProducts(ViewsOf(sample.x), sample.weights)});
  if (!InvertSymmetricMatrix(moments.curvature, kSingularTolerance)) {
    refuse(Message::RegressorsCollinear);
  }
}

// With the constant at ln(rate) and the other coefficients at zero, the search starts from the
// flat fit: a rate of 2 puts 0.693 on ONE. Without a constant every start is zero.
Vector StartValues(const SeriesList& x, double rate) {
  Vector start(x.size());
  const auto constant = std::ranges::find(x, "ONE", &Series::name);
  if (constant != x.end()) start[static_cast<size_t>(constant - x.begin())] = Log(rate);
  return start;
}

// Under a limit the constant has no closed form.
std::optional<double> LimitedConstantOnly(Engine& engine, const CountData& data, double rate) {
  // A copy of the model with a single column of ones is refitted, so it has one coefficient and
  // takes one start value. If that fit fails, the empty result lets the caller keep the
  // closed-form value.
  CountModel model = data.poisson;
  model.x = {ConstantSeries(data.sample.size())};
  const std::optional<Fit> fit =
      FitQuietly(engine, *CountDataLikelihood(data.sample, model), Vector{Log(rate)});
  return fit ? std::optional(fit->log_likelihood) : std::nullopt;
}

void ReportIterationLimit(Engine& engine) {
  ReportNumberedMessage(engine, Message::NewtonMaxIterations);
  ExecutionTrace& trace = engine.out().trace();
  trace.WriteTraceLine("Maximum iterations in search for Poisson parameters.");
  trace.WriteTraceLine("Exit status = 1.  Current values are reported.");
}

struct PoissonResults {
  PoissonStage stage;
  ModelReport report;
};

// The work shared by the preliminary and the final Poisson fit. Nothing is printed as a result
// here: the report goes back to the caller, who can still add to it.
PoissonResults FitPoisson(Engine& engine, const ModelOptions& options, FitRequest request,
                          const CountData& data, bool is_preliminary) {
  const EstimationSample& sample = data.sample;
  const double rate = OverallRate(data);
  // The start value of the constant is the logarithm of this rate, so zero, negative and NaN rates
  // must be refused first.
  if (!(rate > 0))
    Fail(engine, Message::CountDataUnusable, "There is no variation in the LHS variable.!");
  const RestrictedStart start =
      ParseParameterRestrictions(engine, request.start, StartValues(sample.x, rate));
  // The check uses the map of free parameters, so the restrictions have to be parsed before it.
  RequireIdentified(engine, sample, start.Map());
  // Or-ing keeps a sandwich form that the request already asks for.
  request.covariance.sandwich |= options.covariance.hc_variant == kSandwichCovariance;
  CountFit fitted = FitCountModel(engine, NewtonRequest(request), data, data.poisson, start);
  Fit& fit = fitted.fit;
  if (fit.exit == ExitStatus::IterationLimit && !fit.lm_statistic) ReportIterationLimit(engine);

  const FitSums sums = SumFitMeasures(data, fitted, rate);
  double constant_only = sums.constant_only_likelihood;
  if (data.poisson.limit_kind != CountLimit::None) {
    constant_only = LimitedConstantOnly(engine, data, rate).value_or(constant_only);
  }
  ModelSummary summary{.title = "Poisson Regression",
                       .restricted = {{constant_only}},
                       .notes = FitNotes(sums, sample.size()),
                       .lacks_constant = !HasConstant(options.variables.rhs),
                       .is_preliminary = is_preliminary};
  // Requiring more rows than coefficients avoids a zero divisor and the wrap-around of an unsigned
  // difference.
  if (options.covariance.hc_variant == kScaledCovariance && sample.size() > sample.x.size()) {
    const double scale = sums.scale / static_cast<double>(sample.size() - sample.x.size());
    summary.notes.push_back("Scale factor for overdispersion" + format::FormatToFit(scale, 10, 5));
    // Must precede the report and the returned stage, which both take this covariance. A sum of
    // 150 with 105 rows and 5 coefficients gives a scale of 1.5, so standard errors grow by
    // sqrt(1.5), about 1.22.
    fit.covariance *= scale;
  }
  ModelReport report = CountReport(engine, options, data, fit, summary);
  report.table.layout.blocks = {Coefficients("", sample.x, "B", BlockRole::Index)};
  return {{fit, constant_only}, std::move(report)};
}

}  // namespace

PoissonStage FitPoissonStage(Engine& engine, const ModelOptions& options, const CountData& data) {
  const PoissonResults results =
      FitPoisson(engine, options, FitRequest::From(options).OnTheWay(), data, true);
  PrintStepResults(engine, options, results.report);
  return results.stage;
}

void EstimatePoisson(Engine& engine, const ModelOptions& options, const CountData& data) {
  auto [stage, report] = FitPoisson(engine, options, FitRequest::From(options), data, false);
  // A second step stores ALPHA in place of a fitted-model record, and its equation is not held for
  // later models.
  const bool is_second_step = !data.derived.sources.empty();
  report.short_name = "Poisson";
  if (is_second_step) {
    // The coefficient of the selectivity ratio.
    const size_t ratio =
        data.poisson.layout().range(BlockRole::Index).first + data.selectivity_ratio.value();
    // The ratio's position is counted from the start of the index block, and value() throws if a
    // second step arrives without one.
    report.third_matrix = EstimatesMatrix("ALPHA", stage.fit, ratio, 1);
  } else {
    report.fitted =
        FittedModel{.record = StoredCounts(options, IsTruncatedAtZero(data.poisson)
                                                        ? PredictionKind::TruncatedPoisson
                                                        : PredictionKind::Exponential)};
  }
  ReportAndStore(engine, options, report);

  if (options.selection.hold && !is_second_step) {
    HoldEquation(engine, {.kind = HeldSelectionEquation::Kind::Poisson,
                          .dependent = options.variables.lhs.front(),
                          .regressors = options.variables.rhs,
                          .coefficients = stage.fit.estimates,
                          .covariance = stage.fit.covariance,
                          .regressor_means = data.sample.Means(data.sample.x),
                          .rows = data.sample.rows});
  }
  // Effects and predictions use the stage's fit, so a covariance rescaled for overdispersion
  // carries through to them.
  const CountFit fitted{data.poisson, stage.fit};
  ReportCountEffects(engine, options, data.sample, fitted, UsualEffects(data, fitted.model));
  ListCountPredictions(engine, options, fitted, {options.variables.rhs, data.derived});
}

}  // namespace rorode
