/*
 * Builds a regression by deleting and entering one variable at a time, shows the equation of each
 * step and stores the last one. Slopes, sums of squares and F statistics all come from a single
 * matrix of centred cross products, so the constant takes no part in the solving and is recovered
 * from the means for the report. The regressors are split between an "in" and an "out" list, which
 * every step reads and changes. A step solves and prints the current equation, deletes its weakest
 * variable, solves again and enters the strongest of those left out. The loop ends when a step
 * changes nothing, nothing is left out, the step limit is reached or the user declines to go on.
 */
#include "linear/regression/stepwise_regression.h"

#include <algorithm>
#include <cmath>

#include "common/engine.h"
#include "common/engine_host.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/regression_options.h"
#include "common/output.h"
#include "common/run_control.h"
#include "estimation/gather_sample.h"
#include "estimation/model_setup.h"
#include "estimation/optimize.h"
#include "estimation/results/model_report.h"
#include "estimation/results/predictions.h"
#include "format/fitted_numbers.h"
#include "linear/plain_sample.h"
#include "numerics/cross_products.h"
#include "numerics/factorization.h"
#include "numerics/probability/distributions.h"

namespace rorode {
namespace {

constexpr size_t kMostRegressors = 80;
constexpr size_t kMostSteps = 50;
constexpr int kLevelWithoutQuestions = 5;
constexpr double kNegligible = 1e-6;

// With 1 numerator degree the 95% point settles near 3.84 as the degrees grow, so the cap hardly
// moves it.
double CriticalF(size_t degrees) { return FQuantile(0.95, 1, std::min<size_t>(degrees, 32767)); }

// The regression on some of the regressors and the constant.
struct Equation {
  SymmetricMatrix inverse_moments;
  // In the order of the list given to Solve, as are the rows of inverse_moments.
  Vector slopes;
  double sum_of_squares = 0;
  // Observations less the slopes and the constant: 50 observations and 3 regressors leave 46.
  size_t degrees = 0;

  double variance() const { return sum_of_squares / degrees; }
};

// Each index below m_ is in exactly one of in_ and out_. The forced regressors keep the first
// forced_ places of in_, because entries go to its end and deletions look only beyond those
// places.
class Stepwise {
 public:
  // `options` has the candidates and then the forced regressors in its ;Rhs, without the constant.
  Stepwise(Engine& engine, const ModelOptions& options, size_t candidates)
      : engine_(engine),
        options_(options),
        sample_(GatherPlainSample(engine, options, Weighting::Ignored)),
        n_(sample_.size()),
        m_(sample_.x.size()),
        forced_(m_ - candidates) {
    // The candidates come first in ;Rhs. With 5 candidates and 2 forced regressors, out_ starts as
    // 0 to 4 and in_ as 5 and 6.
    for (size_t j = 0; j < m_; ++j) (j < candidates ? out_ : in_).push_back(j);
  }

  void Run() {
    CheckModelSize(engine_, m_, kMostRegressors);
    // The full model needs at least 1 residual degree, and the unsigned n_ - m_ - 1 must not wrap.
    if (n_ <= m_ + 1) Fail(engine_, Message::InsufficientDegreesOfFreedom);
    ShowHeader();
    // y is joined last and so gets index m_, by which total(), Solve, Strongest and Describe find
    // it.
    moments_ = ComputeCentredMoments(ViewsOf(Joined(sample_.x, {sample_.y()})));
    // Must come before the loop, since Describe divides by the full model's variance for Mallows'
    // statistic.
    FitFullModel();
    EnterFirst();
    for (size_t step = 1;; ++step) {
      // The two are equal when both are empty, or when the variable just deleted came straight
      // back. Either way the equation is the one already shown, and further steps would repeat it.
      const bool is_final = entered_ == deleted_ || step == kMostSteps || out_.empty();
      const Equation equation = Solve(in_);
      ModelReport report = Describe(equation, step, is_final);
      PrintResults(engine_, options_, report);
      // If the user declines, the equation just shown is stored although it is not the final one.
      if (is_final || !MayGoOn()) return Conclude(std::move(report), is_final);
      DeleteWeakest(equation);
      // The deletion has changed in_, so the equation solved above no longer matches it.
      EnterStrongest(Solve(in_));
    }
  }

 private:
  double total() const { return moments_.products(m_, m_); }

  // The centred cross products of the regressors in the equation with variable j; y is number m.
  Vector ProductsWith(size_t j, IndexList regressors) const {
    Vector products;
    for (const size_t i : regressors) products.push_back(moments_.products(i, j));
    return products;
  }

  // An empty list is allowed and stands for the constant alone: the sum of squares is then total()
  // and the degrees are n_ - 1.
  Equation Solve(IndexList regressors) const {
    const auto factor = Cholesky::Of(SubMatrix(moments_.products, regressors), kSingularTolerance);
    if (!factor) {
      Fail(engine_, Message::RegressorsCollinear, ExitStatus::SingularCovariance);
    }
    const Vector products = ProductsWith(m_, regressors);
    const Vector slopes = factor->Solve(products);
    return {factor->Inverse(), slopes, total() - Dot(slopes, products), n_ - regressors.size() - 1};
  }

  void FitFullModel() {
    std::vector<size_t> all = out_;
    all.insert(all.end(), in_.begin(), in_.end());
    const Equation full = Solve(all);
    // The first check is in the units of y and also ensures that total() is not 0 when the second
    // divides by it. The second is a ratio, so the units do not matter.
    if (total() / full.degrees < kNegligible) Fail(engine_, Message::DependentHasNoVariation);
    if (full.sum_of_squares / total() < kNegligible) Fail(engine_, Message::PerfectFit);
    full_variance_ = full.variance();
  }

  // The place among those left out of the variable that lowers the sum of squares of the equation
  // most, and its F statistic.
  std::pair<size_t, double> Strongest(const Equation& equation, IndexList regressors) const {
    size_t best = 0;
    double largest = 0;
    for (size_t place = 0; place < out_.size(); ++place) {
      const size_t j = out_[place];
      const Vector products = ProductsWith(j, regressors);
      // The cross product of y with the part of variable j that the equation does not explain. The
      // denominator below is that part's own sum of squares.
      const double z = moments_.products(j, m_) - Dot(products, equation.slopes);
      const double gain =
          z * z / (moments_.products(j, j) - QuadraticForm(equation.inverse_moments, products));
      // If nothing gains, or out_ is empty, the result is place 0 with an F of 0. Callers must
      // therefore compare F with the critical value before they use the place.
      if (gain > largest) best = place, largest = gain;
    }
    // Entry costs 1 degree. A gain of 4 from a sum of squares of 24 with 11 degrees gives 10 * 4 /
    // 20 = 2.
    return {best, (equation.degrees - 1) * largest / (equation.sum_of_squares - largest)};
  }

  // Returns the variable's index, not its place. The order of those that stay is kept.
  static size_t Move(std::vector<size_t>& from, size_t place, std::vector<size_t>& to) {
    to.push_back(from[place]);
    from.erase(from.begin() + place);
    return to.back();
  }

  // By its simple regression, whatever is forced in.
  void EnterFirst() {
    // The critical value takes the residual degrees of the full model, not those of the simple
    // regression.
    if (const auto [place, f] = Strongest(Solve({}), {}); f >= CriticalF(n_ - m_ - 1)) {
      entered_ = Move(out_, place, in_);
      return;
    }
    ReportNumberedMessage(engine_, Message::StepwiseNothingEnters);
    // With forced regressors the command goes on. entered_ and deleted_ are both empty, so the
    // first step shows the forced equation as the final one.
    if (forced_ == 0) AbandonCommand();
  }

  void EnterStrongest(const Equation& equation) {
    const auto [place, f] = Strongest(equation, in_);
    // Cleared even if nothing enters, because the loop's end test compares it with deleted_.
    entered_.reset();
    if (f > CriticalF(equation.degrees)) entered_ = Move(out_, place, in_);
  }

  void DeleteWeakest(const Equation& equation) {
    Vector f;
    for (size_t i = forced_; i < in_.size(); ++i) {
      const double b = equation.slopes[i];
      // The squared t ratio of the slope. The entry for in_[i] is at f[i - forced_], hence the
      // shift back in the Move below.
      f.push_back(b * b / (equation.variance() * equation.inverse_moments(i, i)));
    }
    const auto weakest = std::ranges::min_element(f);
    deleted_.reset();
    // f is empty when only forced regressors are in, so the end must be tested before the
    // dereference.
    if (weakest != f.end() && *weakest <= CriticalF(equation.degrees)) {
      deleted_ = Move(in_, forced_ + (weakest - f.begin()), out_);
    }
  }

  bool MayGoOn() const {
    engine_.run().ThrowIfStopped();
    // The conditions are tried in order, so the question is asked only at other output levels and
    // with the output on.
    return options_.settings.technical_output == kLevelWithoutQuestions || engine_.out().is_off() ||
           engine_.host().AskYesNo("Should the estimator take another step?", true);
  }

  void ShowHeader() const {
    ReportLines box = ReportLines::StartFramedBox(0, 75);
    box.AddText("Stepwise Regression");
    box.AddLine("('Dependent variable     = ',A8)", sample_.y().name());
    box.AddLine("('Number of observations = ',I8)", n_);
    box.AddLine("('Number of regressors   = ',I8)", m_);
    box.AddLine("('Degrees of freedom     = ',I8)", n_ - m_ - 1);
    box.AddText("Predictor variables are:");
    box.AddLine("(8(A8,1X))", NamesOf(sample_.x));
    box.AddBoxRule();
    engine_.out().WriteResultsPageHeader();
    engine_.out().FlushReportLines(box);
  }

  ReportLines AnalysisOfVariance(const Equation& equation, bool is_final) const {
    ReportLines box = ReportLines::StartFramedBox(0, 68);
    const auto add = [&](std::string_view source, size_t degrees, double sum, bool with_f) {
      // The regression has 0 degrees after its only variable was deleted and none took its place.
      const double mean_square = degrees > 0 ? sum / degrees : 0;
      box.AddLine("(A10,I7,2X,A,1X,A,1X,A)", source, degrees, format::FormatToFit(sum, 21, 5),
                  format::FormatToFit(mean_square, 16, 5),
                  with_f ? format::FormatToFit(mean_square / equation.variance(), 6, 2) : "");
    };
    const auto name = [&](std::optional<size_t> j) { return j ? sample_.x[*j].name() : ""; };
    box.AddText("Analysis of Variance for the Current Regression");
    box.AddText("Source       Deg.Fr.      Sum of squares      Mean Square      F");
    add("Regression", in_.size(), total() - equation.sum_of_squares, true);
    add("Residual", equation.degrees, equation.sum_of_squares, false);
    add("Total", n_ - 1, total(), false);
    box.AddLine("('Variable entered this step = ',A8,', Deleted = ',A8)", name(entered_),
                name(deleted_));
    if (forced_ > 0) box.AddLine("('Note: First',I3,' variables are forced in.')", forced_);
    if (is_final) box.AddText("**********> This is the final equation <**********");
    box.AddBoxRule();
    return box;
  }

  // Of the slopes and, last, the constant.
  SymmetricMatrix Covariance(const Equation& equation, VectorView means) const {
    const size_t k = means.size();
    SymmetricMatrix inverse(k + 1);
    SetBlock(inverse, 0, equation.inverse_moments);
    // The constant is the mean of y less the slopes times the means, which gives it covariance -Vm
    // with the slopes and variance 1/n + m'Vm, before the factor s². For V = 0.5, m = 2 and n = 10
    // these are -1 and 2.1.
    std::ranges::copy(-(equation.inverse_moments * means), inverse.lower_row(k).begin());
    inverse(k, k) = 1.0 / n_ + QuadraticForm(equation.inverse_moments, means);
    return equation.variance() * inverse;
  }

  ModelReport Describe(const Equation& equation, size_t step, bool is_final) const {
    TermList regressors;
    for (const size_t j : in_) regressors.push_back(options_.variables.rhs[j]);
    // The constant goes last here, in b and in Covariance; the three orders must agree.
    regressors.emplace_back(VariableId::One);
    const EstimationSample sample =
        sample_.WithEquation(sample_.y(), GatherSeries(engine_, sample_, regressors));
    const Vector means = Gather(moments_.means, in_);
    Vector b = equation.slopes;
    b.push_back(moments_.means[m_] - Dot(equation.slopes, means));

    RegressionSummary summary = RegressionSummary::Of(sample, b.size(), equation.sum_of_squares);
    summary.title = format::Text("('Step',I3,' of Stepwise Regression')", step);
    ModelReport report =
        RegressionReport(engine_, options_, sample, summary, b, Covariance(equation, means));
    // For the full model the statistic equals its number of coefficients: 50 observations and 4
    // coefficients give 46 - 50 + 8 = 4.
    const double mallows = equation.sum_of_squares / full_variance_ - n_ + 2.0 * b.size();
    const ReportLines standard = std::exchange(report.box, {});
    // All lines of the standard box but the last are kept, so that Mallows' statistic directly
    // follows them and the analysis of variance comes below.
    for (size_t i = 0; i + 1 < standard.lines().size(); ++i)
      report.box.AddText(standard.lines()[i]);
    report.box.AddLine("('Mallows Cp statistic',14X,'=',A)", format::FormatToFit(mallows, 15, 3));
    report.below_box = AnalysisOfVariance(equation, is_final);
    report.scalars.logl = 0;
    report.short_name = "Stepwise";
    report.statistics = {{"Rsqrd", summary.r_squared}, {"s.d.(e)", summary.s}};
    report.fitted =
        FittedModel{.record = {.index = regressors, .outcome = options_.variables.lhs.front()}};
    return report;
  }

  void Conclude(ModelReport report, bool is_final) const {
    ModelOptions options = options_;
    if (!is_final) options.output.table.reset();
    // Run has already printed this report, so only the storing is left.
    report.already_shown = true;
    ReportAndStore(engine_, options, report);
    ListPredictedValues(
        engine_, options,
        LinearPredictions(report.fitted->record.outcome, report.fitted->record.index,
                          report.table.estimates, report.table.covariance, report.scalars.s, n_));
  }

  Engine& engine_;
  const ModelOptions& options_;
  EstimationSample sample_;
  size_t n_;
  size_t m_;
  size_t forced_;
  CentredMoments moments_;
  double full_variance_ = 0;
  std::vector<size_t> in_;  // In the order of entry.
  std::vector<size_t> out_;
  // What the last round changed, as indices into ;Rhs; empty if nothing did.
  std::optional<size_t> entered_;
  std::optional<size_t> deleted_;
};

// The steps are plain least squares, and the last equation is kept as it stands.
void DropOtherForms(Engine& engine, ModelOptions& options) {
  RegressionOptions& asked = *options.regression;
  DropOption(engine, asked.garch, ";Model=GARCH");
  DropOption(engine, asked.ar1, asked.rho ? ";Rho" : ";Ar1");
  DropOption(engine, asked.white, ";Het");
  DropOption(engine, options.covariance.robust, ";Robust");
  DropOption(engine, asked.newey_west_lags, ";Pds");
  DropOption(engine, asked.cusum, ";Cusum");
  DropOption(engine, options.parameters.test, options.parameters.impose_test ? ";Cls" : ";Test");
}

}  // namespace

void EstimateStepwiseRegression(Engine& engine, const ModelOptions& given) {
  if (engine.run().IsReplicationActive()) return;
  FailingBeforeResultsWith(engine, ExitStatus::BadStartValues, [&] {
    ModelOptions options = given;
    DropOtherForms(engine, options);
    VariableOptions& lists = options.variables;
    // The centred moments already imply a constant, so it may not appear as a regressor.
    std::erase(lists.rhs, Term(VariableId::One));
    std::erase(lists.rh2, Term(VariableId::One));
    // Counted after the constant is gone and before the forced list is appended. ;Rhs=ONE,A,B with
    // ;Rh2=C gives 2 candidates and the joined list A, B, C.
    const size_t candidates = lists.rhs.size();
    lists.rhs = Joined(lists.rhs, std::exchange(lists.rh2, {}));
    Stepwise(engine, options, candidates).Run();
  });
}

}  // namespace rorode
