/*
 * Smooths one or more samples into kernel densities, cumulated densities or a regression curve.
 * The constructor gathers the samples and settles the kernel, the limits and the kind of estimate,
 * which depends on whether the first sample has a y. Run then makes all the curves before it
 * writes the box, and from those curves come the kept variables, the listing, the plot and the
 * KERNEL matrix. Each curve is made in a fixed order: its data are arranged, summarized, given
 * points and then smoothed, because each stage reads what the one before has set.
 */
#include "linear/smoothing/kernel_command.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/matrix_table.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/names.h"
#include "common/options/plot_options.h"
#include "common/output.h"
#include "common/plot_description.h"
#include "common/report_lines.h"
#include "common/run_control.h"
#include "common/sample.h"
#include "common/scalar_table.h"
#include "common/text.h"
#include "estimation/optimize.h"
#include "estimation/results/predictions.h"
#include "format/fitted_numbers.h"
#include "linear/smoothing/kernel_data.h"
#include "numerics/linear_algebra.h"
#include "numerics/series.h"
#include "statistics/smoothing/kernel_estimate.h"

namespace rorode {
namespace {

constexpr size_t kFewestObservations = 10;
constexpr size_t kMostObservations = 50'000;
constexpr size_t kMostPoints = 10'000;  // Also the largest sample that is evaluated at its values.

// In the order of KernelShape, whose value less 1 is the index that Box uses.
constexpr std::array kKernelNames{"Epanechnikov", "Normal", "Logistic", "Uniform",
                                  "Beta",         "Cosine", "Triangle", "Parzen"};

// One estimate, with the statistics of its sample.
struct Curve {
  // The observations within the limits, with weights whose mean is 1.
  KernelData data;
  double bandwidth = 0;
  double mean = 0;
  double deviation = 0;
  double skewness = 0;
  double excess_kurtosis = 0;
  double normality = 0;
  // These two are the limits themselves if there are any, and otherwise the extremes of the data.
  double smallest = 0;
  double largest = 0;
  // Stays 0 for densities and for regressions on more than kMostPoints observations.
  double validation_error = 0;  // The root of the mean square.
  Vector points;
  // One for each of the points, which ascend.
  Vector estimates;
};

// Turns each PEN(name)=... into the PENn=... of that variable's curve.
void NumberPens(Engine& engine, ModelOptions& options) {
  const TermList& variables = options.variables.rhs;
  for (std::string& text : options.plot->pen_specifications) {
    if (!text.starts_with("PEN")) continue;
    // An '=' ahead of the first '(' ends a leading keyword, which is dropped: PEN=PEN(B)=... is
    // read as PEN(B)=...
    const std::string_view item = text.find('=') < text.find('(') ? After(text, '=') : text;
    const std::string_view name = Before(After(item, '('), ')');
    if (!item.starts_with("PEN(") || !Contains(item, ")") || name.size() > kNameLength) {
      Fail(engine, Message::SetupConflict, "Check PEN setup in KERNEL. Not properly specified");
    }
    // Without a ;Rhs list the name is not looked up, and the pen goes to the first curve.
    size_t place = 0;
    if (!variables.empty()) {
      const std::optional<VariableId> variable = LookupVariable(engine, name);
      if (!variable) {
        Fail(engine, Message::SetupConflict,
             "Variable in PEN(name) is not in names table for data");
      }
      place = std::ranges::find(variables, Term(*variable)) - variables.begin();
      if (place == variables.size()) {
        Fail(engine, Message::SetupConflict,
             "Variable in PEN(name( is not one of the RHS variables");
      }
    }
    // With ;Rhs=A,B the text PEN(B)=... becomes PEN2=...
    text = "PEN" + std::to_string(place + 1) + std::string(After(item, ')'));
    // Only checks the rewritten text, so that a bad pen stops the command before anything is
    // estimated.
    if (!ParsePlotPens(text, {}))
      Fail(engine, Message::SetupConflict, "Error in PEN setup. See earlier error");
  }
}

// About a thousand of n sorted observations, with the first and the last.
std::vector<size_t> Thinned(size_t n) {
  // Integer division would give a stride of 1 up to 1999 and so keep them all; from 1500 on, 2 is
  // used instead. 1500 observations leave 751, and 10,000 leave 1001.
  const size_t stride = n >= 1500 && n <= 2000 ? 2 : std::max<size_t>(n / 1000, 1);
  std::vector<size_t> kept;
  // Stops short of the last index, which is then added exactly once. n must be at least 1, or n -
  // 1 wraps.
  for (size_t i = 0; i + 1 < n; i += stride) kept.push_back(i);
  kept.push_back(n - 1);
  return kept;
}

// Count of the sorted values, the first and the last among them, spread evenly over the others.
Vector Spread(const Vector& sorted, size_t count) {
  if (count >= sorted.size() || count == 0) return sorted;
  if (count == 1) return {sorted.front()};
  Vector chosen;
  // The step is above 1, so no place is taken twice. For 5 of 11 values it is 2.5, and rounding
  // gives the places 0, 3, 5, 8 and 10.
  const double step = static_cast<double>(sorted.size() - 1) / static_cast<double>(count - 1);
  for (size_t k = 0; k < count; ++k) {
    chosen.push_back(sorted[static_cast<size_t>(std::lround(static_cast<double>(k) * step))]);
  }
  return chosen;
}

// Linear between the points, and constant beyond them.
double Interpolate(const Curve& curve, double x) {
  // Finds the first point strictly above x. The interval used below therefore has a positive width
  // even where points repeat.
  const size_t above = std::ranges::upper_bound(curve.points, x) - curve.points.begin();
  if (above == 0) return curve.estimates.front();
  if (above == curve.points.size()) return curve.estimates.back();
  const double below = curve.points[above - 1];
  return std::lerp(curve.estimates[above - 1], curve.estimates[above],
                   (x - below) / (curve.points[above] - below));
}

class KernelCommand {
 public:
  KernelCommand(Engine& engine, const ModelOptions& options)
      : engine_(engine),
        options_(options),
        samples_(GatherKernelData(engine, options)),
        is_regression_(!samples_.front().y.empty()),
        is_cumulative_(options.smoothing->cumulative && !is_regression_),
        shape_(options.smoothing->kernel.value_or(KernelShape::Logistic)) {
    const std::vector<Limit>& limits = options.limits.values;
    // Limits are ignored for a regression, and also unless the second is above the first.
    if (!is_regression_ && limits.size() >= 2 && limits[1].value > limits[0].value) {
      limits_ = {limits[0].value, limits[1].value};
    }
    // Comes last because it may replace the kernel chosen above.
    AddNormalComparison();
  }

  void Run() {
    for (const KernelData& data : samples_) {
      engine_.run().ThrowIfStopped();
      engine_.out().Line("('Computing kernel estimator for ',A8,'...')", data.variable);
      curves_.push_back(Estimate(data));
    }
    SetExitCode(engine_, ExitStatus::Converged);
    engine_.out().Blank();
    engine_.out().FlushReportLines(Box());
    // A listing and kept variables need a single curve, so an added normal comparison rules them
    // out.
    if (curves_.size() == 1) {
      // Passes the sample as gathered, so that observations outside the limits get values too.
      KeepVariables(curves_.front(), samples_.front());
      if (options_.predictions.list) List(curves_.front());
    }
    if (is_regression_) {
      engine_.scalars().Rename(scalar::kTheta, "CVMSPE");
      // The curve holds the root, while the scalar is the mean square itself.
      engine_.scalars()[scalar::kTheta] = std::pow(curves_.back().validation_error, 2);
    }
    SendLinePlot(engine_, options_, Plot());
    StoreNamedMatrix(engine_, "KERNEL", Table());
  }

 private:
  void AddNormalComparison() {
    const KernelData& data = samples_.front();
    const size_t count = data.rows.empty() ? data.x.size() : engine_.sample().size();
    if (!options_.heterogeneity.normal || samples_.size() > 1 || is_regression_) return;
    if (count > kMostPoints) return;
    // Replaces even a kernel that the command names, and for both curves. It stays so if no
    // comparison values are made.
    shape_ = KernelShape::Normal;
    Vector values = NormalComparison(data.x, count);
    // The push may move the samples, so data must not be used after it.
    if (!values.empty()) samples_.push_back({"Normal_X", "Normal_X", std::move(values)});
  }

  void CheckSize(size_t n) const {
    if (n >= kFewestObservations && n <= kMostObservations) return;
    Fail(engine_, Message::KernelSampleSize,
         format::Text("('Included sample =',A,' is too ',A6,' for kernel estimator.')",
                      format::FormatCount(n, 6), n < kFewestObservations ? "small" : "large"));
  }

  // The observations within the limits; sorted unless they are many.
  KernelData Arranged(const KernelData& data) const {
    CheckSize(data.x.size());
    std::vector<size_t> order(data.x.size());
    std::iota(order.begin(), order.end(), 0);
    if (limits_) {
      std::erase_if(order, [&](size_t i) {
        return data.x[i] < limits_->lower || data.x[i] > limits_->upper;
      });
      // Checked again, because the limits may have left too few observations.
      CheckSize(order.size());
    }
    const KernelData within = data.Select(order);
    // Points tests the same bound to know whether the values are sorted, so the two must agree.
    return order.size() > kMostPoints ? within : within.Select(SortOrder(within.x));
  }

  // Also scales the weights to the mean 1.
  void Summarize(Curve& curve) const {
    const Vector& x = curve.data.x;
    const double n = x.size();
    Vector& weights = curve.data.weights;
    // From here on the weights are never empty.
    if (weights.empty()) weights.assign(x.size(), 1);
    const double total = Sum(weights);
    curve.mean = Dot(weights, x) / total;
    // A central moment of the given order. All orders share the divisor total - 1.
    const auto moment = [&](int order) {
      double sum = 0;
      for (size_t i = 0; i < x.size(); ++i) sum += weights[i] * std::pow(x[i] - curve.mean, order);
      return sum / (total - 1);
    };
    curve.deviation = std::sqrt(moment(2));
    // Written as a negation so that a deviation that is not a number fails as well.
    if (total <= 1 || !(curve.deviation > 1e-8)) Fail(engine_, Message::DependentHasNoVariation);
    curve.skewness = moment(3) / std::pow(curve.deviation, 3);
    curve.excess_kurtosis = moment(4) / std::pow(curve.deviation, 4) - 3;
    // The Jarque-Bera form: 240 observations with skewness 0.5 and excess kurtosis 1 give 240 *
    // (0.25 / 6 + 1 / 24) = 20.
    curve.normality =
        n * (std::pow(curve.skewness, 2) / 6 + std::pow(curve.excess_kurtosis, 2) / 24);
    curve.smallest = limits_ ? limits_->lower : std::ranges::min(x);
    curve.largest = limits_ ? limits_->upper : std::ranges::max(x);
    // Must follow the moments, whose divisor uses the total of the weights as given. Weights that
    // sum to 5 over 10 observations are doubled.
    weights *= n / total;

    const double asked = options_.smoothing->bandwidth.value_or(0);
    // A bandwidth that is absent, not positive or above 1e9 gives way to the rule of thumb.
    curve.bandwidth =
        asked > 0 && asked <= 1e9
            ? asked
            : RuleOfThumbBandwidth(curve.deviation, curve.largest - curve.smallest, x.size());
  }

  Vector Points(const Curve& curve) const {
    const Vector& x = curve.data.x;
    const bool is_sorted = x.size() <= kMostPoints;
    Vector values = is_sorted ? Gather(x, Thinned(x.size())) : x;
    // A regression of this size is evaluated at its own thinned values and ignores the number of
    // points asked for.
    if (is_regression_ && is_sorted) return values;
    const size_t asked = options_.simulation.points.value_or(0);
    size_t count =
        is_sorted ? values.size() : std::clamp<size_t>(asked > 0 ? asked : 500, 100, 1000);
    // A density takes the number asked for up to kMostPoints, so 20 stays 20. Only a regression on
    // a large sample is held to between 100 and 1000 points, so there 20 becomes 100.
    if (asked > 0 && !is_regression_) count = std::min(asked, kMostPoints);
    if (!limits_) return KernelGrid(curve.smallest, curve.largest, curve.bandwidth, count);
    // Sorted values are taken from across the limits, not only from their low end.
    if (is_sorted) return Spread(values, count);
    // The values are still in the order of the sample here, so the first of them are taken and
    // only then sorted, as Interpolate needs.
    values.resize(std::min(count, values.size()));
    std::ranges::sort(values);
    return values;
  }

  KernelSmoother SmootherOf(const Curve& curve) const {
    return {shape_, curve.bandwidth, curve.data.x, curve.data.weights};
  }

  Curve Estimate(const KernelData& data) const {
    Curve curve{Arranged(data)};
    // Sets the bandwidth, the ends and the scaled weights that Points and the smoother read.
    Summarize(curve);
    curve.points = Points(curve);
    const KernelSmoother smoother = SmootherOf(curve);
    const Vector& y = curve.data.y;
    curve.estimates = is_regression_ ? KernelRegressionEstimate(smoother, y, curve.points)
                                     : KernelDensityEstimate(smoother, curve.points);
    if (is_cumulative_)
      curve.estimates = CumulativeIntegralNormalized(curve.points, curve.estimates);
    // Relies on Arranged having sorted the sample, as it does up to this size.
    if (is_regression_ && y.size() <= kMostPoints) {
      curve.validation_error = std::sqrt(CrossValidationError(smoother, y, Thinned(y.size())));
    }
    // A single infinite or undefined estimate stops the command before any result is shown or
    // stored.
    if (!AllFinite(curve.estimates)) Fail(engine_, Message::BadSmoothing);
    return curve;
  }

  void KeepVariables(const Curve& curve, const KernelData& data) const {
    const PredictionOptions& asked = options_.predictions;
    // Without row numbers there is nowhere in the data area to put the values.
    if (data.rows.empty() || (!asked.fitted && !asked.residuals)) return;
    Vector fitted = data.x;
    if (is_regression_) {
      // The regression is evaluated afresh at each observation, while a density is interpolated
      // between the points already computed.
      fitted = KernelRegressionEstimate(SmootherOf(curve), curve.data.y, data.x);
    } else {
      for (double& value : fitted) value = Interpolate(curve, value);
    }
    const Sample rows = Sample::Drawn(engine_.sample(), data.rows);
    const auto keep = [&](const OptionText& name, std::string_view usual, VectorView values) {
      if (!name) return;
      if (const auto variable = PrepareKeptVariable(engine_, options_, *name, usual)) {
        engine_.data().Scatter(*variable, rows, values);
      }
    };
    // A density has no residuals, so that variable receives x itself.
    keep(asked.residuals, "RESID", is_regression_ ? data.y - fitted : data.x);
    keep(asked.fitted, "YFIT", fitted);
  }

  void List(const Curve& curve) const {
    Output& out = engine_.out();
    out.WriteOutputLine(is_regression_ ? "  Observation    z(i)        Regression"
                                       : "  Observation    z(i)           Density");
    for (size_t p = 0; p < curve.points.size(); ++p) {
      out.Line("(I8,A,A)", p + 1, format::FormatToFit(curve.points[p], 16, 6),
               format::FormatToFit(curve.estimates[p], 15, 6));
    }
  }

  ReportLines Box() const {
    const Curve& last = curves_.back();
    // The label column takes 19 + 1 + 5 = 25 characters and each curve 9 more, so two curves give
    // a rule of 43.
    const std::string rule(25 + 9 * curves_.size(), '-');
    ReportLines box;
    box.AddText(rule);
    box.AddText(is_regression_ ? "Nonparametric Regression" : "Kernel Density Estimator");
    box.AddText("Kernel Function    = " +
                RightJustifyText(kKernelNames[static_cast<size_t>(shape_) - 1], 13));
    box.AddText("Results matrix     =        KERNEL");
    if (options_.predictions.group) {
      box.AddLine("('Subsample of ',A8,' is     ',A8)", last.data.variable, last.data.label);
    }
    if (is_cumulative_) box.AddText("Kernel density integrated to   CDF");
    box.AddLine("('Observations       = ',7X,I6)", last.data.x.size());
    box.AddLine("('Points plotted     = ',7X,I6)", last.points.size());
    box.AddText(rule);
    std::string names = "Variables Analyzed =     ";
    for (const Curve& curve : curves_) names += RightJustifyText(curve.data.label, 9);
    box.AddText(names);
    // The pointer to member picks the statistic, so that one row is filled across all curves.
    const auto add = [&](std::string_view name, double Curve::*statistic) {
      std::string line = format::Text("(A19,'=',5X)", name);
      for (const Curve& curve : curves_) line += " " + format::FormatToFit(curve.*statistic, 8, 4);
      box.AddText(line);
    };
    add("Bandwidth", &Curve::bandwidth);
    add("Mean", &Curve::mean);
    add("Standard Deviation", &Curve::deviation);
    add("Skewness", &Curve::skewness);
    add("Kurtosis-3 (excess)", &Curve::excess_kurtosis);
    add("Chi2 normality test", &Curve::normality);
    add("Minimum", &Curve::smallest);
    add("Maximum", &Curve::largest);
    if (is_regression_) add("Cross val.R.M.S.E.", &Curve::validation_error);
    box.AddText(rule);
    return box;
  }

  PlotDescription Plot() const {
    const std::string& name = curves_.front().data.variable;
    PlotDescription plot{.title = "Kernel Density Estimate",
                         .x_axis = {options_.parameters.start ? "X Value" : name},
                         .y_axis = {"Density"}};
    if (is_cumulative_) {
      plot.title = curves_.size() > 1 ? "Kernel Estimates (CDF)" : "Kernel Estimate  (CDF)";
      plot.y_axis = {"CDF", PlotRange{0, 1}};
      for (int k = 0; k <= 5; ++k) {
        // Three characters hold .20 but not 1.00, so the last tick has a wider format.
        plot.y_axis.ticks.push_back({k / 5.0, format::Text(k < 5 ? "(F3.2)" : "(F4.2)", k / 5.0)});
      }
    }
    // Starts inverted, so that the first curve sets both ends.
    PlotRange span{HUGE_VAL, -HUGE_VAL};
    for (const Curve& curve : curves_) {
      const std::string& label = curve.data.label;
      plot.series.push_back(
          {label == "Normal_X" ? "N[xbr,s]" : label, curve.points, curve.estimates});
      span = {std::min(span.lower, curve.smallest), std::max(span.upper, curve.largest)};
    }
    plot.x_axis.range = span;
    if (!is_regression_) return plot;
    plot.title = "Nonparametric Regression for " + name;
    plot.y_axis.label = "E[y|xi]";
    // The observations follow all the curves, which keeps the estimates in the first places of the
    // series.
    for (const Curve& curve : curves_) {
      plot.series.push_back({"", curve.data.x, curve.data.y, SeriesStyle::Points});
    }
    return plot;
  }

  // Two columns for each curve; those of a shorter one end in missing values.
  Matrix Table() const {
    size_t rows = 0;
    for (const Curve& curve : curves_) rows = std::max(rows, curve.points.size());
    // Filled with the missing code first, so rows beyond a shorter curve keep it. Counted from 0,
    // curve k has its points in column 2k and its estimates in 2k + 1.
    Matrix table(rows, 2 * curves_.size(), engine_.data().missing().code);
    for (size_t k = 0; k < curves_.size(); ++k) {
      SetBlock(table, 0, 2 * k, Matrix::Column(curves_[k].points));
      SetBlock(table, 0, 2 * k + 1, Matrix::Column(curves_[k].estimates));
    }
    return table;
  }

  Engine& engine_;
  const ModelOptions& options_;
  // Members are initialized in the order declared here: is_regression_ reads samples_, and
  // is_cumulative_ reads is_regression_. Changing the order would read members not yet set.
  std::vector<KernelData> samples_;
  bool is_regression_;
  bool is_cumulative_;
  KernelShape shape_;
  std::optional<PlotRange> limits_;
  // One for each of samples_, in the same order.
  std::vector<Curve> curves_;
};

}  // namespace

void RunKernelEstimator(Engine& engine, const ModelOptions& given) {
  if (engine.run().IsReplicatePass()) return;
  TellingFailureWith(engine, ExitStatus::BadStartValues, [&] {
    // The pens are rewritten in this copy. KernelCommand keeps a reference to it, so it must
    // outlive the run.
    ModelOptions options = given;
    NumberPens(engine, options);
    KernelCommand(engine, options).Run();
  });
}

}  // namespace rorode
