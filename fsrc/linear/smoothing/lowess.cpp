/*
 * Runs the LOWESS commands: a plain regression, and a stochastic frontier built on its residuals.
 * Both gather a sample without a constant and construct a Lowess, whose constructor chooses the
 * bandwidth and does all the fitting, so that its other public methods only report. The frontier
 * then estimates lambda from the residuals, splits their variance into the parts of u and v with
 * ComposedError, and derives an inefficiency for each observation. The sample and the options are
 * held by reference and must outlive the Lowess.
 */
#include "linear/smoothing/lowess.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "common/data_tables.h"
#include "common/engine.h"
#include "common/engine_host.h"
#include "common/matrix_table.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/frontier_options.h"
#include "common/options/smoothing_options.h"
#include "common/output.h"
#include "common/plot_description.h"
#include "common/run_control.h"
#include "common/text.h"
#include "criteria/likelihood_sums.h"
#include "estimation/gather_sample.h"
#include "estimation/optimize.h"
#include "estimation/results/model_report.h"
#include "estimation/results/predictions.h"
#include "format/fitted_numbers.h"
#include "likelihoods/linear/frontier_lambda_likelihood.h"
#include "linear/plain_sample.h"
#include "linear/smoothing/local_regression.h"
#include "numerics/probability/normal.h"
#include "numerics/regression/least_squares.h"
#include "numerics/series.h"

namespace rorode {
namespace {

// Each fit measures the distance to every observation, so the work grows with the square of the
// sample: 5,000 observations need 25 million distances in a pass.
constexpr size_t kMostObservations = 5000;
constexpr size_t kMostDependents = 5;
constexpr size_t kMostPlotted = 3;
constexpr size_t kMostKeptCoefficients = 50'000;
constexpr size_t kMostBandwidths = 1000;
// The mean of a half-normal u is sigma(u) times the root of 2/pi, and its variance is (1 - 2/pi)
// times sigma(u) squared.
constexpr double kTwoOverPi = 0.63662;

[[noreturn]] void Refuse(Engine& engine, std::string_view reason) {
  Fail(engine, Message::LowessRefused, reason, ExitStatus::IterationLimit);
}

// The options come by value because the variable lists are edited here, and the caller's must stay
// as they are.
EstimationSample GatherLocalSample(Engine& engine, ModelOptions options) {
  VariableOptions& lists = options.variables;
  // Every local fit brings its own constant, and a second one would make its terms dependent.
  std::erase(lists.rhs, Term(VariableId::One));
  if (lists.lhs.size() > kMostDependents) lists.lhs.resize(kMostDependents);
  EstimationSample sample = GatherPlainSample(engine, options, Weighting::Ignored);
  if (sample.size() > kMostObservations) {
    Refuse(engine, "LOWESS regression is limited to 5,000 observations.");
  }
  if (sample.lhs.size() > 1 && options.predictions.fitted) {
    Refuse(engine, "LOWESS can only save predictions for one LHS variable");
  }
  // Has to come before the cut to one regressor, which would otherwise turn an empty list into one
  // blank series.
  if (sample.x.empty()) Refuse(engine, "LOWESS must be based on a nonconstant x, not ONE.");
  // Several dependents share the first regressor alone. They are therefore fitted as curves by the
  // plain regression, and its linear report has to deal with one dependent only.
  if (sample.lhs.size() > 1) sample.x.resize(1);
  return sample;
}

class Lowess {
 public:
  Lowess(Engine& engine, const ModelOptions& options, const EstimationSample& sample,
         LocalModel model)
      : engine_(engine),
        options_(options),
        sample_(sample),
        model_(model),
        keeps_coefficients_(sample.size() * (sample.x.size() + 1) <= kMostKeptCoefficients) {
    if (model == LocalModel::Linear && !keeps_coefficients_) {
      ReportWarning(engine, Message::LowessRefused,
                    "WARNING. N*(K+1) > 50000. Cannot store matrix beta(i).");
    }
    bandwidth_ = ChooseBandwidth();
    // Fitted afresh at the chosen bandwidth, since the search keeps only the sums of squares.
    fits_ = FitAll(bandwidth_);
    for (const LocalFit& fit : fits_) {
      if (fit.reduced_fits == 0) continue;
      ReportWarning(engine, Message::LowessRefused,
                    format::Text("(I4,' local fits were singular, and were given fewer terms.')",
                                 fit.reduced_fits));
    }
  }

  const LocalFit& fit() const { return fits_.front(); }

  void Plot() const {
    const Series& x = sample_.x.front();
    // The line must be drawn from left to right, or it would jump back and forth between
    // observations. The points can stay in sample order.
    const std::vector<size_t> order = SortOrder(x);
    PlotDescription plot{.title = "Locally Weighted Robust Regression",
                         .subtitle = "LOWESS Fitted Regression",
                         .x_axis = {x.name()},
                         .y_axis = {fits_.size() == 1 ? sample_.y().name() : ""}};
    for (size_t l = 0; l < std::min(fits_.size(), kMostPlotted); ++l) {
      const Series& y = sample_.lhs[l];
      const PlotPen pen{std::array{PlotColour::Blue, PlotColour::Red, PlotColour::Green}[l]};
      // The points carry no name, so that each dependent is named once, by its line in the same
      // colour.
      plot.series.push_back({"", x.ToVector(), y.ToVector(), SeriesStyle::Points, pen});
      plot.series.push_back(
          {y.name(), Gather(x, order), Gather(fits_[l].fitted, order), SeriesStyle::Line, pen});
    }
    SendLinePlot(engine_, options_, std::move(plot));
  }

  void ListPredictions() const {
    // Listing goes by the rows of the data set, while the fits go by position in the sample. The
    // map joins the two, and a row outside the sample is marked as skipped.
    std::map<size_t, double> of_row;
    for (size_t i = 0; i < sample_.size(); ++i) of_row[sample_.rows[i]] = fit().fitted[i];
    const auto predict = [&](const ListedObservation& observation) {
      const auto found = of_row.find(observation.row);
      return found == of_row.end() ? Prediction{.status = Prediction::Status::Skipped}
                                   : Prediction{found->second};
    };
    ListPredictedValues(engine_, options_, {options_.variables.lhs.front(), {}, predict});
  }

  void ReportLinearFit(const OptionText& kept_predictions) const {
    // The global regression on the same observations gets the constant that the sample lacks, so
    // that its sum of squares can be compared with the local one.
    const SeriesList x = Joined({{"ONE", Vector(sample_.size(), 1.0)}}, sample_.x);
    const LeastSquaresFit global = ComputeLeastSquares({ViewsOf(x), sample_.y()});
    ReportLines box = ReportLines::StartFramedBox(0, 49);
    box.AddText("Locally linear weighted regression estimation");
    box.AddLine("('Sample size',13X,I5)", sample_.size());
    box.AddLine("('Model size',13X,I6)", x.size());
    box.AddLine("('Band width',10X,F9.6)", bandwidth_);
    box.AddText("LOESS Sum of Squared Residuals " +
                format::FormatToFit(fit().sum_of_squares, 14, 5));
    if (global.has_coefficients()) {
      box.AddText("OLS   Sum of Squared Residuals " +
                  format::FormatToFit(global.sum_of_squares, 14, 5));
    }
    if (keeps_coefficients_) box.AddText("Derivatives Matrix   LOCLBETA");
    if (kept_predictions) box.AddLine("('Predictions kept as  ',A8)", *kept_predictions);
    box.AddBoxRule();
    engine_.out().Blank();
    engine_.out().FlushReportLines(box);
    // Only valid after a linear fit, as the cubic model leaves the coefficients empty. The columns
    // are the constant and then the slopes in the order of x.
    if (keeps_coefficients_) StoreNamedMatrix(engine_, "LOCLBETA", fit().coefficients);
  }

 private:
  std::vector<LocalFit> FitAll(double bandwidth) const {
    // The total assumes all passes. A fit that ends early because its residuals are negligible
    // takes fewer steps.
    ProgressDisplay progress(engine_.host(),
                             kLocalRegressionPasses * sample_.lhs.size() * sample_.size());
    std::vector<LocalFit> fits;
    for (const Series& y : sample_.lhs) {
      fits.push_back(FitLocalRegression(y, sample_.x, model_, bandwidth, [&] {
        // The callback runs between tiles on the calling thread, so a stop can leave through an
        // exception without crossing a worker thread.
        engine_.run().ThrowIfStopped();
        progress.Step();
      }));
    }
    return fits;
  }

  double ChooseBandwidth() const {
    const SmoothingOptions& asked = *options_.smoothing;
    double first = asked.bandwidth.value_or(0);
    // A bandwidth that was not given arrives as 0 and also becomes 0.5.
    if (first < 0.05 || first > 0.95) first = 0.5;
    if (asked.search.empty() || asked.search[0] <= 0) return first;
    const double step = asked.search[0];
    // The search holds the step and then the last bandwidth. The small addition keeps that last
    // one in spite of rounding: 0.3 to 0.5 by 0.1 must count as 2 steps, which makes three
    // bandwidths.
    const double steps = (asked.search[1] - first) / step + 1e-9;
    // With less than one step to go there is nothing to compare. This also covers an end below the
    // start.
    if (steps < 1) return first;
    if (steps >= kMostBandwidths) Refuse(engine_, "LOWESS can search at most 1,000 bandwidths.");

    engine_.out().WriteOutputLine("Grid search over bandwidth for lowest sum of squares");
    double best = first;
    double smallest = HUGE_VAL;
    for (size_t k = 0; k <= steps; ++k) {
      const double bandwidth = first + k * step;
      double sum = 0;
      // All dependents share one bandwidth, chosen by the total of their sums of squares.
      for (const LocalFit& fit : FitAll(bandwidth)) sum += fit.sum_of_squares;
      engine_.out().Line("('Bandwidth =',F8.5,', LOWESS sum of squares =',G14.6)", bandwidth, sum);
      // The comparison is strict, so a tie keeps the smaller bandwidth.
      if (sum < smallest) smallest = sum, best = bandwidth;
    }
    return best;
  }

  Engine& engine_;
  const ModelOptions& options_;
  const EstimationSample& sample_;
  LocalModel model_;
  bool keeps_coefficients_;
  double bandwidth_ = 0;
  std::vector<LocalFit> fits_;
};

// ---- The frontier.

struct ComposedError {
  // The residual variance is smaller than sigma squared because a half-normal u adds only 1 - 2/pi
  // of its squared sigma(u), and dividing undoes this. A ratio of 1 and a variance of 1 give a
  // share of 0.5, a sigma of 1.2112 and 0.8564 for both parts. The members are initialised in the
  // order of their declaration, on which each of these formulas relies.
  ComposedError(double ratio, double residual_variance)
      : lambda(ratio),
        share(lambda * lambda / (1 + lambda * lambda)),
        sigma(std::sqrt(residual_variance / (1 - kTwoOverPi * share))),
        sigma_u(sigma * std::sqrt(share)),
        sigma_v(sigma * std::sqrt(1 - share)) {}

  double lambda;
  double share;  // Of u in sigma squared.
  double sigma;
  double sigma_u;
  double sigma_v;
};

double EstimateLambda(Engine& engine, const ModelOptions& options,
                      const FrontierLambdaLikelihood& likelihood, double start) {
  engine.out().Blank();
  engine.out().WriteOutputLine("Reestimating lambda using residuals based on LOWESS regression");
  // The optimizer's warnings are silenced here; a search that does not converge is refused below
  // instead.
  const ScopedValue quiet(engine.run().warnings_off, true);
  const Minimum minimum = OptimizeModelFunction(engine, NegativeLogLikelihood(likelihood), {start},
                                                SearchMethod::Bfgs, options.settings);
  if (minimum.exit_status() != ExitStatus::Converged) {
    Refuse(engine, "Unable to obtain MLE of lambda for frontier model.");
  }
  // At exactly 0 there is no u left, and the efficiencies would divide 0 by 0. A negative optimum
  // passes and is taken by its size, since the variances depend on the square of lambda.
  if (minimum.parameters[0] == 0) {
    Refuse(engine, "Estimated lambda < 0. Cannot estimate inefficiency.");
  }
  return std::abs(minimum.parameters[0]);
}

ModelReport DescribeFrontier(const EstimationSample& sample, const Matrix& coefficients,
                             const ComposedError& error, bool is_cost) {
  constexpr std::string_view kVariance = "(A10,1X,A16,'=',F11.5,2X,A10,F9.5)";
  const size_t n = sample.size();
  const DateAndTime now = FormatDateAndTime();
  ReportLines box;
  box.AddLine("(77('-'))");
  box.AddText("Partially Nonparametric Stochastic Frontier Fit by LOWESS");
  box.AddLine("('Dependent variable',13X,A8)", sample.y().name());
  box.AddLine("('Estmation based on N = ',I6,', K = ',I4)", n, coefficients.columns());
  box.AddLine("('Model estimated: ',A12,', ',A10)", now.date, now.time);
  box.AddLine(kVariance, "Variances:", "Sigma-squared(u)", error.sigma_u * error.sigma_u,
              "Sigma(u) =", error.sigma_u);
  box.AddLine(kVariance, "", "Sigma-squared(v)", error.sigma_v * error.sigma_v,
              "Sigma(v) =", error.sigma_v);
  box.AddLine("('Sigma = Sqr[(s^2(u)+s^2(v)]=',F11.5,2X,'Lambda   =',F9.5)", error.sigma,
              error.lambda);
  if (is_cost) box.AddText("Stochastic Cost Frontier Model, e = v+u");
  box.AddText("Statistical results are for the sample means ofthe LOWESS estimated betas.");
  box.AddText("They are not moments of an asymptotic distribution.");

  // Averages each column by weighting every observation with 1/n.
  const Vector means = TransposeTimes(coefficients, Vector(n, 1.0 / n));
  SymmetricMatrix spread(means.size());
  // The spread of the local coefficients across observations, divided by n. It takes the place of
  // a covariance matrix in the table, so the standard errors there describe variation and not
  // sampling error.
  for (size_t i = 0; i < n; ++i) AddOuterProduct(spread, 1.0 / n, coefficients.row(i) - means);
  return {.box = std::move(box),
          .table = {sample.y().name(),
                    {Coefficients("", Joined({Series("ONE", {})}, sample.x))},
                    means,
                    spread},
          .scalars = {.kreg = means.size(), .nreg = n, .lmda = NamedValue{"LMDA", error.lambda}}};
}

// Given the composed error, u is normal and truncated at 0 (Jondrow and others, 1982).
void ReportEfficiencies(Engine& engine, const ModelOptions& options, const EstimationSample& sample,
                        VectorView residuals, const ComposedError& error) {
  Output& out = engine.out();
  const bool lists = options.predictions.list;
  if (lists) {
    out.Line("(19X,'Estimated Inefficiency and Technical Efficiency')");
    out.Line("(16X,'|  ','E[u|epsilon]   exp{-E[u|epsilon]}   95% Confidence Interval')");
    out.Line("(5X,'Observation|  ','Inefficiency  Technical Efficiency  Lower E[(e^-u)|e] Upper')");
  }
  // The standard deviation that u has, given the composed error, before truncation at 0.
  const double spread = error.sigma_u * error.sigma_v / error.sigma;
  Vector inefficiencies;
  Vector efficiencies;
  for (size_t i = 0; i < sample.size(); ++i) {
    // The fit absorbs the mean of -u into its level, so that mean is taken off the residual again
    // before the sign is turned. With sigma(u) = 1 and a share of 0.5, a residual of 0 gives a
    // centre of 0.399, and larger residuals mean less inefficiency.
    const double centre = (std::sqrt(kTwoOverPi) * error.sigma_u - residuals[i]) * error.share;
    // The mean of the truncated normal, which stays above 0 even if the centre is negative.
    inefficiencies.push_back(centre + spread * LogNormalCdfWithMills(centre / spread).mills);
    efficiencies.push_back(std::exp(-inefficiencies.back()));
    if (!lists) continue;
    const auto bound = [&](double p) {
      // The p quantile of exp(-u). As p nears 1, the inverse returns centre / spread and the
      // result nears 1, so no bound exceeds full efficiency.
      return std::exp(spread * InverseNormalCdf(p * StandardNormalCdf(centre / spread)) - centre);
    };
    // An observation without a label is shown by its row number, counted from 1.
    const std::string_view label = engine.table<ObservationLabels>().of_row(sample.rows[i]);
    out.Line("(A16,'|',F11.5,F18.5,F14.5,2F9.5)",
             label.empty() ? format::FormatCount(sample.rows[i] + 1, 16) : std::string(label),
             inefficiencies.back(), efficiencies.back(), bound(0.025), bound(0.5), bound(0.975));
  }
  // Names that were not given are skipped, as is a variable that could not be prepared.
  const auto keep = [&](const OptionText& name, VectorView values) {
    if (!name) return;
    if (const auto variable = PrepareKeptVariable(engine, options, *name)) {
      StoreSeries(engine, sample, *variable, values);
    }
  };
  keep(options.frontier->inefficiency, inefficiencies);
  keep(options.frontier->technical_efficiency, efficiencies);
  keep(options.frontier->cost_efficiency, efficiencies);
}

}  // namespace

void EstimateLowessRegression(Engine& engine, const ModelOptions& options) {
  if (engine.run().IsReplicatePass()) return;
  const EstimationSample sample = GatherLocalSample(engine, options);
  const bool is_curve = sample.x.size() == 1;
  // One regressor gets the cubic curve and a plot, more get local planes and a coefficient matrix.
  const Lowess lowess(engine, options, sample, is_curve ? LocalModel::Cubic : LocalModel::Linear);
  if (is_curve) lowess.Plot();
  lowess.ListPredictions();
  if (!is_curve) lowess.ReportLinearFit(options.predictions.fitted);
}

void EstimateLowessFrontier(Engine& engine, const ModelOptions& options, double start_lambda) {
  if (engine.run().IsReplicatePass()) return;
  const EstimationSample sample = GatherLocalSample(engine, options);
  // Linear even for one regressor, because the report on the frontier needs coefficients, which
  // the cubic model does not return.
  const Lowess lowess(engine, options, sample, LocalModel::Linear);
  lowess.ReportLinearFit({});

  const LocalFit& fit = lowess.fit();
  const bool is_cost = options.frontier->cost;
  // In a cost frontier u raises the dependent variable. Turning the sign lets everything below
  // treat the error as v - u in both cases.
  const Series residuals("", (is_cost ? -1.0 : 1.0) * (sample.y().values() - fit.fitted));
  // Divided by n without a correction for degrees of freedom. The likelihood and the split into u
  // and v must use this same variance for lambda to fit both.
  const double variance = fit.sum_of_squares / sample.size();
  const ComposedError error(
      EstimateLambda(engine, options, {sample, residuals, variance}, start_lambda), variance);
  ReportAndStore(engine, options, DescribeFrontier(sample, fit.coefficients, error, is_cost));
  ReportEfficiencies(engine, options, sample, residuals, error);
}

}  // namespace rorode
