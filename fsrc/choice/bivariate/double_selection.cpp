// The two-step estimator of Ham (1982) and Tunali (1986). With P the probability of an
// observation's pair of choices and c the covariances of the disturbance with the two probit
// errors, selection adds c' d ln P to the disturbance's mean and c' d2 ln P c to its variance,
// where the derivatives are in the two probit indexes.
#include "choice/bivariate/double_selection.h"

#include <algorithm>
#include <cmath>

#include "choice/bivariate/eligibility.h"
#include "common/engine.h"
#include "common/matrix_table.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/limited_options.h"
#include "common/output.h"
#include "common/run_control.h"
#include "common/sample.h"
#include "common/term.h"
#include "criteria/dual.h"
#include "criteria/sandwich.h"
#include "estimation/gather_sample.h"
#include "estimation/least_squares_fit.h"
#include "estimation/model_setup.h"
#include "estimation/optimize.h"
#include "estimation/results/model_report.h"
#include "estimation/results/predictions.h"

namespace rorode {
namespace {

// Fits a regression on a sample selected by two probit rules, using a bivariate probit that was
// estimated and held beforehand. SelectionRules turns each observation into ln P with its
// derivatives; the first derivatives join the regressors as two selectivity terms, and Correct
// uses the second derivatives to repair the variance and the standard errors after least squares.
// The sample's z carries the rules' inputs in the order of SelectionRules::inputs(), and the
// selectivity terms must stay the last two of x, since LayoutOf finds them there. Report stores
// both steps' parameters, from which BivariateSelectionPredictions later rebuilds the conditional
// mean.
constexpr char kTitle[] = "Bivariate Probit Sample Selection Model";
constexpr size_t kMostParameters = 100;
// LAMBDA-A and LAMBDA-B, which follow the regressors.
constexpr size_t kSelectivityTerms = 2;

// ln P with its derivatives in the two indexes and the correlation.
using LogProbability = Dual<3, 2>;

// Only one triangle is stored, row by row, so the larger index picks the row. The pairs (0, 2) and
// (2, 0) both read the entry after the 3 that rows 0 and 1 take up.
double Second(const LogProbability& p, size_t m, size_t n) {
  return p.second[SymmetricMatrix::PackedSize(std::max(m, n)) + std::min(m, n)];
}

// The held coefficients, as the bivariate probit holds them: those of rule A, those of rule B, and
// the correlation of the two.
ParameterLayout HeldLayout(Engine& engine, const HeldSelectionEquation& held) {
  // Used here only for positions, hence the empty headings. With 3 regressors in A and 4 in B, A's
  // coefficients stand at 0 to 2, B's at 3 to 6 and the correlation at 7.
  return {Coefficients("", TermNames(engine.data(), held.regressors), "A", BlockRole::Index),
          Coefficients("", TermNames(engine.data(), held.second_regressors), "B",
                       BlockRole::SecondIndex),
          {"", {{"RHO(1,2)", "R12"}}, BlockRole::Correlation}};
}

// The two selection rules. They read an observation as the values of inputs(): the regressors of A
// and of B, as their coefficients stand, the two choices, and the two eligibilities if there are
// any.
class SelectionRules {
 public:
  SelectionRules(Engine& engine, const HeldSelectionEquation& held, TermList eligibility)
      : held_(held), eligibility_(std::move(eligibility)) {
    const ParameterLayout layout = HeldLayout(engine, held);
    indexes_ = {layout.range(BlockRole::Index), layout.range(BlockRole::SecondIndex)};
    correlation_ = layout.range(BlockRole::Correlation).first;
    // With no eligibilities both rules apply to everyone, so the separate coefficients are neither
    // needed nor looked for.
    if (!has_two_levels()) return;
    const Matrix* const alone[] = {engine.matrices().GetNamedMatrix("DELTA1"),
                                   engine.matrices().GetNamedMatrix("DELTA2")};
    if (!alone[0] || !alone[1]) Fail(engine, Message::SelectionDeltasMissing);
    for (const size_t m : {0, 1}) {
      // The ranges of the held coefficients are also used on the joined DELTA vectors. A DELTA1 of
      // another length would shift all of B's coefficients, so each size must match exactly.
      if (alone[m]->size() != index(m).count) {
        Fail(engine, Message::DoubleSelectionMatrixSize,
             format::Text("('Matrix DELTA',I1,'   is the wrong size')", m + 1));
      }
      coefficients_alone_ = Concatenate(coefficients_alone_, alone[m]->elements());
    }
  }

  const HeldSelectionEquation& held() const { return held_; }
  bool has_two_levels() const { return !eligibility_.empty(); }
  // Where the coefficients of a rule stand, and its regressors among the inputs.
  ParameterRange index(size_t rule) const { return indexes_[rule]; }
  size_t correlation() const { return correlation_; }
  const TermList& eligibility() const { return eligibility_; }
  TermList choices() const { return {held_.dependent, held_.second_dependent}; }
  // At depends on this order. The regressors stand where their coefficients do, so one range
  // serves both; the choices follow directly, as the inputs have no entry for the correlation.
  TermList inputs() const {
    return Joined(Joined(held_.regressors, held_.second_regressors),
                  Joined(choices(), eligibility_));
  }

  // A rule for which the observation is not eligible has no derivatives.
  LogProbability At(VectorView inputs) const {
    // After the regressors come the choices at 0 and 1 and, only with two levels, the
    // eligibilities at 2 and 3. The test of has_two_levels() must therefore come first in applies.
    const VectorView codes = inputs.subspan(indexes_[1].end());
    const auto applies = [&](size_t rule) { return !has_two_levels() || codes[2 + rule] > 0.5; };
    const auto sign = [&](size_t rule) { return codes[rule] > 0.5 ? 1.0 : -1.0; };
    const bool both = applies(0) && applies(1);
    // Someone eligible for one rule only is described by that rule's own probit, not by its part
    // of the joint one. This vector has no correlation at its end, which is why the correlation is
    // read only when both rules apply.
    const VectorView b = both ? held_.coefficients : coefficients_alone_;
    const auto index = [&](size_t rule) {
      const ParameterRange range = indexes_[rule];
      const double value = Dot(range.of(b), range.of(inputs));
      // The derivative is taken in the index before its sign is changed, so the sign carries into
      // it. An index of 0.4 with choice 0 enters as -0.4 with slope -1.
      return sign(rule) * LogProbability::Variable(value, rule);
    };
    if (both) {
      // Reversing one choice reverses the correlation too: with choices 1 and 0 and a correlation
      // of 0.5, the probability is that of the indexes a and -b at -0.5.
      return LogBivariateNormalCdf(
          index(0), index(1), sign(0) * sign(1) * LogProbability::Variable(b[correlation_], 2));
    }
    // The constant 0 makes both selectivity terms 0, so such an observation enters the regression
    // uncorrected.
    if (!applies(0) && !applies(1)) return 0;
    // Only the slot of the rule that applies gets derivatives; the other selectivity term and the
    // slope in the correlation are 0.
    return LogCdf(LinkCdf::Normal, index(applies(0) ? 0 : 1));
  }

 private:
  HeldSelectionEquation held_;
  TermList eligibility_;
  std::array<ParameterRange, 2> indexes_;
  size_t correlation_ = 0;
  // Of each rule, for those who are eligible only for it, where the held ones stand.
  Vector coefficients_alone_;
};

Vector SelectionValues(const SelectionOptions& selection) {
  return {selection.first_on_zero ? 0.0 : 1.0, selection.second_on_zero ? 0.0 : 1.0};
}

void PrintCriteria(Engine& engine, const SeriesList& choices, VectorView values) {
  ReportLines box = ReportLines::StartFramedBox(6, 64);
  box.AddText(kTitle);
  for (const size_t m : {0, 1}) {
    box.AddLine("('Selection Criterion ',A2,1X,A8,' = ',I1)",
                m == 0 ? "A:" : "B:", choices[m].name(), static_cast<int>(values[m]));
  }
  box.AddBoxRule();
  engine.out().FlushReportLines(box);
}

// The observations of the regression, with the rules' inputs as z and weights that average 1.
EstimationSample SelectedSample(Engine& engine, const ModelOptions& options,
                                const SelectionRules& rules, EstimationSample sample) {
  const SeriesList choices = GatherSeries(engine, sample, rules.choices());
  const Vector values = SelectionValues(options.selection);
  // With two levels the choices do not select the sample, so the eligibilities are checked against
  // them and no criteria are printed.
  if (rules.has_two_levels()) {
    CheckEligibility(engine, Joined(GatherSeries(engine, sample, rules.eligibility()), choices));
  } else {
    PrintCriteria(engine, choices, values);
  }
  const bool all = rules.has_two_levels() || options.selection.all_observations;
  // Set before Select, so that the rules' inputs are cut to the same rows as the outcome and
  // regressors. Later steps pair them by position.
  sample.z = GatherSeries(engine, sample, rules.inputs());
  sample = sample.Select(sample.Where([&](size_t i) {
    return all ||
           (std::round(choices[0][i]) == values[0] && std::round(choices[1][i]) == values[1]);
  }));
  // Done after the selection, so the rows that the two choices exclude are already gone when
  // missing values are looked for.
  if (engine.run().skip_missing && sample.size() > 0) sample = WithoutMissing(engine, sample);

  const auto n = static_cast<double>(sample.size());
  // The two selectivity terms are not in x yet and are counted here. With 8 regressors, 10
  // observations fail since 8 + 2 is not below 10. The sum of the weights must pass too, and it is
  // tested before they are rescaled.
  if (n == 0 || static_cast<double>(sample.x.size() + kSelectivityTerms) >=
                    std::min(n, sample.SumOfWeights())) {
    Fail(engine, Message::SelectionInsufficientDegreesOfFreedom);
  }
  // Weights 1, 1, 2 and 4 sum to 8 over 4 observations, so they are halved to 0.5, 0.5, 1 and 2.
  // Sums over the sample can then be divided by n.
  if (sample.weighted()) {
    sample.weights = {sample.weights.name(), n / sample.SumOfWeights() * sample.weights.values()};
  }
  return sample;
}

std::vector<LogProbability> LogProbabilities(const SelectionRules& rules,
                                             const SeriesList& inputs) {
  std::vector<LogProbability> each(inputs.front().size());
  // The vector has its full size beforehand and each block writes only its own elements, so the
  // blocks need no lock and the order of observations is kept.
  ParallelBlocks(each.size(), [&](Block block) {
    for (size_t i = block.begin; i < block.end; ++i) each[i] = rules.At(ObservationOf(inputs, i));
  });
  return each;
}

// The regressors' coefficients, and those of the two selectivity terms that end the regressors.
ParameterLayout LayoutOf(const EstimationSample& sample) {
  // Valid only once the selectivity terms have been appended to x; before that, the last two
  // regressors would be taken for them.
  const size_t k = sample.x.size() - kSelectivityTerms;
  const auto terms = std::span(sample.x).subspan(k);
  return {
      Coefficients("", SeriesList(sample.x.begin(), sample.x.begin() + k), "B", BlockRole::Index),
      {"", {{terms[0].name(), "THETA1"}, {terms[1].name(), "THETA2"}}, BlockRole::Selectivity}};
}

// The view returned looks into b, not into the temporary layout, so it lasts as long as the
// coefficients do.
VectorView SelectivityOf(const EstimationSample& sample, VectorView b) {
  return LayoutOf(sample).range(BlockRole::Selectivity).of(b);
}

// The signs are already in these derivatives. For someone under rule A alone with an index of 0,
// LAMBDA-A is 0.3989 / 0.5 = 0.798 with choice 1 and -0.798 with choice 0.
SeriesList SelectivityTerms(const std::vector<LogProbability>& each) {
  Vector a;
  Vector b;
  for (const LogProbability& p : each) {
    a.push_back(p.first[0]);
    b.push_back(p.first[1]);
  }
  return {{"LAMBDA-A", std::move(a)}, {"LAMBDA-B", std::move(b)}};
}

SymmetricMatrix FirstStepCovariance(Engine& engine, const SelectionRules& rules) {
  // The held covariance describes the joint probit alone. With two levels the user supplies VDELTA
  // instead, with a row and a column for each held coefficient, the correlation included, because
  // Correct addresses it by the held positions.
  if (!rules.has_two_levels()) return rules.held().covariance;
  const Matrix* const given = engine.matrices().GetNamedMatrix("VDELTA");
  if (!given || !given->is_square() || given->rows() != rules.held().coefficients.size()) {
    Fail(engine, Message::DoubleSelectionCovarianceMissing,
         "SELECT: Looking for and not finding VDELTA");
  }
  return SymmetricPart(*given);
}

// Sigma is the standard deviation of the disturbance before selection, not that of the residuals.
// The covariance covers the regressors' coefficients and then those of the two selectivity terms.
struct CorrectedFit {
  double sigma = 0;
  SymmetricMatrix covariance;
};

CorrectedFit Correct(const EstimationSample& sample, const SelectionRules& rules,
                     const std::vector<LogProbability>& each, const LeastSquaresFit& fit,
                     const SymmetricMatrix& first_step_covariance) {
  const VectorView c = SelectivityOf(sample, fit.coefficients);
  const auto n = static_cast<double>(sample.size());
  // The weighted slopes of c' d ln P in the two indexes and the correlation.
  std::array<Vector, 3> slopes;
  // For each observation and each m, this is the change in the fitted selectivity part when index
  // m, or the correlation for m = 2, moves by one unit. It serves both the variance below and the
  // error carried over from the first step.
  for (size_t m = 0; m < slopes.size(); ++m) {
    for (size_t i = 0; i < each.size(); ++i) {
      slopes[m].push_back(sample.weight(i) *
                          (c[0] * Second(each[i], 0, m) + c[1] * Second(each[i], 1, m)));
    }
  }
  const Vector variance_changes = c[0] * slopes[0] + c[1] * slopes[1];
  // The residuals have the variance left after selection, so the average change c' d2 ln P c is
  // taken out again. With a sum of squares of 90, changes summing to -10 and 100 observations, the
  // variance is (90 + 10) / 100 = 1.
  const double variance = (fit.sum_of_squares - Sum(variance_changes)) / n;

  const std::vector<VectorView> x = ViewsOf(sample.x);
  const std::vector<VectorView> z = ViewsOf(sample.z);
  // A row for each regressor and a column for each first-step coefficient: how errors in the held
  // coefficients reach the moments of the regression. By the chain rule, a probit coefficient's
  // column weights its own regressor by the slope in its index, while the correlation's column
  // uses the slope alone.
  Matrix carried(x.size(), first_step_covariance.order());
  for (const size_t m : {0, 1}) {
    const ParameterRange index = rules.index(m);
    SetBlock(carried, 0, index.first,
             CrossProducts(x, Columns(z).subspan(index.first, index.count), slopes[m]));
  }
  SetColumn(carried, rules.correlation(), ColumnProducts(x, slopes[2]));
  // The first two terms give each observation its own variance, sigma squared plus its change, and
  // the third adds the uncertainty of the first step. The sandwich then puts the inverse moments
  // on both sides.
  const SymmetricMatrix meat = variance * CrossProducts(x, sample.weights) +
                               CrossProducts(x, variance_changes) +
                               SandwichProduct(carried, first_step_covariance);
  return {std::sqrt(variance), Sandwich(fit.inverse_moments, meat)};
}

ModelReport Describe(Engine& engine, const ModelOptions& options, const EstimationSample& sample,
                     const LeastSquaresFit& fit, const CorrectedFit& corrected) {
  RegressionSummary summary = RegressionSummary::Of(sample, sample.x.size(), fit.sum_of_squares);
  summary.title = kTitle;
  summary.notes = {
      format::Text("(A24,I8,' observations.')", "Full sample contains", engine.sample().size()),
      format::Text("(A24,I8,' observations.')", "Selected sample contains", sample.size())};
  ModelReport report =
      RegressionReport(engine, options, sample, summary, fit.coefficients, corrected.covariance);
  report.box.StripBoxFrame();
  report.table.layout = LayoutOf(sample);

  // The coefficients on the selectivity terms are covariances with probit errors of unit variance,
  // so dividing by sigma gives correlations: 0.6 with a sigma of 1.5 is 0.4.
  const Vector rho = SelectivityOf(sample, fit.coefficients) / corrected.sigma;
  ReportLines& lines = report.below_box;
  lines.AddLine("('Estimated disturbance standard deviation =',G20.6)", corrected.sigma);
  lines.AddLine("('Estimated correlation with selection equation A =',G13.6)", rho[0]);
  lines.AddLine("('Estimated correlation with selection equation B =',G13.6)", rho[1]);
  lines.AddText("PARTIALS and SIMULATE will use only selected observations.");

  report.short_name = "Sele2crt";
  report.statistics = {{"Rho(a,0)", rho[0]}, {"Rho(b,0)", rho[1]}, {"s-crcted", corrected.sigma}};
  // This is the plain residual mean square, whereas s is the corrected deviation, so the square of
  // s generally differs from it.
  report.scalars.ssqrd = fit.sum_of_squares / static_cast<double>(sample.size());
  report.scalars.s = corrected.sigma;
  report.scalars.logl = report.scalars.f_stat = 0;
  report.scalars.lmda = {"RHOAC", rho[0]};
  report.scalars.theta = {"RHOBC", rho[1]};
  return report;
}

void Report(Engine& engine, const ModelOptions& options, const EstimationSample& sample,
            const HeldSelectionEquation& held, const LeastSquaresFit& fit, CorrectedFit corrected) {
  const Vector variances = Diagonal(corrected.covariance);
  // Written as a negation so that a variance that is not a number is caught along with zero and
  // negative ones. The iterator points into the copied diagonal and stays usable when the
  // covariance is replaced on the next line.
  const auto negative = std::ranges::find_if(variances, [](double v) { return !(v > 0); });
  if (negative != variances.end()) corrected.covariance = fit.Covariance();

  ModelReport report = Describe(engine, options, sample, fit, corrected);
  // The order is the regressors, the two selectivity terms, then rule A, rule B and the
  // correlation. BivariateSelectionPredictions builds its indexes in that order. The covariance
  // between the two steps is stored as zero.
  report.fitted = FittedModel{.parameters = Concatenate(fit.coefficients, held.coefficients),
                              .covariance = BlockDiagonal(corrected.covariance, held.covariance),
                              .record = {.kind = PredictionKind::BivariateSelection,
                                         .index = options.variables.rhs,
                                         .second_index = held.regressors,
                                         .third_index = held.second_regressors,
                                         .outcome = options.variables.lhs.front(),
                                         .outcome_values = SelectionValues(options.selection),
                                         .held_equation = held}};
  ReportAndStore(engine, options, report);

  // The same as asking whether either correlation is 1 or more in size, which least squares does
  // nothing to prevent.
  if (LargestMagnitude(SelectivityOf(sample, fit.coefficients)) >= corrected.sigma) {
    ReportWarning(engine, Message::CorrelationOutOfRange);
  }
  if (negative == variances.end()) return;
  engine.out().Line("('Selectivity corrected std. error for the b on ',A8,' is negative.')",
                    sample.x[static_cast<size_t>(negative - variances.begin())].name());
  engine.out().WriteOutputLine("The set of OLS standard errors is given.");
}

void ListPredictions(Engine& engine, const ModelOptions& options, const SelectionRules& rules,
                     const EstimationSample& sample, VectorView b) {
  const ParameterLayout layout = LayoutOf(sample);
  const ParameterRange index = layout.range(BlockRole::Index);
  const VectorView theta = layout.range(BlockRole::Selectivity).of(b);
  const auto predict = [&](const ListedObservation& row) {
    // A listed row holds the regressors first and the rules' inputs after them, so what follows
    // the first index.count values is just what At reads. Each row's own choices decide its signs.
    const std::array lambda = rules.At(row.x.subspan(index.count)).first;
    const double mean =
        Dot(index.of(b), row.x.first(index.count)) + theta[0] * lambda[0] + theta[1] * lambda[1];
    return Prediction{mean, lambda[0], lambda[1]};
  };
  ListPredictedValues(engine, options,
                      {.dependent = options.variables.lhs.front(),
                       .inputs = Joined(options.variables.rhs, rules.inputs()),
                       .predict = predict,
                       .last_headings = "  Lambda-A   Lambda-B"});
}

}  // namespace

Predictions BivariateSelectionPredictions(const ModelRecord& record, const SeriesList& inputs) {
  if (record.kind != PredictionKind::BivariateSelection || record.outcome_values.size() != 2) {
    return {};
  }
  // The sides of the two choices, as At has them.
  const double sa = record.outcome_values[0] > 0.5 ? 1.0 : -1.0;
  const double sb = record.outcome_values[1] > 0.5 ? 1.0 : -1.0;
  RecordSeries series = SplitInputs(record, inputs);
  // One index for each part of the stored parameters, in their order. Those without variables are
  // the two selectivity coefficients and the correlation.
  std::vector<LinearIndex> indexes{LinearIndex(std::move(series.index)),
                                   LinearIndex::Scalar(),
                                   LinearIndex::Scalar(),
                                   LinearIndex(std::move(series.second_index)),
                                   LinearIndex(std::move(series.third_index)),
                                   LinearIndex::Scalar()};
  // d ln Phi2(A, B, r) / dA = phi(A) Phi((B - r A) / sqrt(1 - r^2)) / Phi2(A, B, r), in logarithms.
  const auto formula = [sa, sb](DensityPoint& at) {
    // The six arguments come in the order of the indexes above. The signs are applied to a, b and
    // rho as At applies them, so the result agrees with the regression's fitted mean for a
    // selected observation.
    return Differentiate<6>(at, [&](auto xb, auto ta, auto tb, auto a, auto b, auto rho) {
      const auto big_a = sa * a;
      const auto big_b = sb * b;
      const auto r = sa * sb * rho;
      const auto root = Sqrt(1 - r * r);
      const auto log_p = LogBivariateNormalCdf(big_a, big_b, r);
      const auto slope = [&](const auto& own, const auto& other) {
        // Adding logarithms and taking the exponential once keeps the ratio usable far out in the
        // tail, where density and probability could both round to zero.
        return Exp(LogStandardNormalDensity(own) +
                   LogCdf(LinkCdf::Normal, (other - r * own) / root) - log_p);
      };
      // The slope is in the signed index, so the chain rule brings in the sign once more: for a
      // choice of 0 the term is -ta times the slope.
      return xb + sa * ta * slope(big_a, big_b) + sb * tb * slope(big_b, big_a);
    });
  };
  // A row predicts only where both choices take the values that select, as in the estimation.
  std::vector<bool> rows(inputs.empty() ? 0 : inputs.front().size(), false);
  // Without both choices among the inputs the rows all stay false, and no row predicts.
  if (series.choices.size() == 2) {
    for (size_t i = 0; i < rows.size(); ++i) {
      rows[i] = std::round(series.choices[0][i]) == record.outcome_values[0] &&
                std::round(series.choices[1][i]) == record.outcome_values[1];
    }
  }
  return {.outputs = {{"E[y]", {std::move(indexes), formula}}}, .rows = std::move(rows)};
}

void EstimateProbitSelectionModel(Engine& engine, const ModelOptions& given) {
  ModelOptions options = given;
  // Least squares on the two selectivity terms is the only estimator, and it imposes no
  // restrictions.
  DropClusters(engine, options);
  DropOption(engine, options.method.maximum_likelihood, ";MLE");
  DropOption(engine, options.parameters.restrictions, ";Rst");
  DropOption(engine, options.parameters.constraints, ";CML");
  DropOption(engine, options.limited->censored, ";Tobit");
  FailingBeforeResultsWith(engine, ExitStatus::BadStartValues, [&] {
    const HeldSelectionEquation& held = *FindHeldEquation(engine);
    const size_t rho = HeldLayout(engine, held).range(BlockRole::Correlation).first;
    // Refuses -1 and 1 as well as anything beyond, and also a value that is not a number, before
    // the bivariate normal probability is worked out.
    if (!(std::abs(held.coefficients[rho]) < 1)) Fail(engine, Message::CorrelationOutOfRange);
    CheckModelSize(engine, options.variables.rhs.size() + kSelectivityTerms, kMostParameters);

    TermList& lhs = options.variables.lhs;
    // The outcome alone, or with the two eligibilities; a control group has no place here.
    if (lhs.size() == 2) {
      const std::vector<std::string> names = TermNames(engine.data(), lhs);
      WarnNotApplied(engine, ";Lhs=" + names[0] + ',' + names[1]);
    }
    // Must come before the resize below, which drops the two eligibilities so that only the
    // outcome is left as the dependent variable.
    const SelectionRules rules(engine, held,
                               lhs.size() == 3 ? TermList{lhs[1], lhs[2]} : TermList());
    lhs.resize(1);
    EstimationSample sample = SelectedSample(engine, options, rules, GatherSample(engine, options));
    const std::vector<LogProbability> each = LogProbabilities(rules, sample.z);
    // Appended only after the sample is final, so that the terms line up with its rows, and at the
    // end, where LayoutOf looks for them.
    sample.x = Joined(sample.x, SelectivityTerms(each));

    const LeastSquaresFit fit = TryLeastSquares(sample);
    const auto require = [&] { RequireLeastSquares(engine, sample, fit, OnPerfectFit::Fail); };
    // Collinear regressors go through the same check as other failures but with their own exit
    // status; the plain call after it handles the rest.
    if (fit.status == LeastSquaresStatus::Collinear)
      FailingWith(ExitStatus::SingularCovariance, require);
    require();
    Report(engine, options, sample, rules.held(), fit,
           Correct(sample, rules, each, fit, FirstStepCovariance(engine, rules)));
    ListPredictions(engine, options, rules, sample, fit.coefficients);
  });
}

}  // namespace rorode
