/*
 * Chooses the estimator for a count model and checks that the data and options suit it.
 * EstimateCountModel first hands over the forms that are estimated elsewhere, then gathers the
 * sample, checks it, and tries the special forms in a fixed order before falling back to a single
 * equation. The order matters, because several options can be set at once and the first branch
 * that matches returns. Options that a branch cannot use are either warned about and ignored, or
 * refused.
 */
#include "count_survival/counts/count_command.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "common/command.h"
#include "common/messages.h"
#include "common/options/count_options.h"
#include "common/options/mixture_options.h"
#include "count_survival/counts/count_forms.h"
#include "count_survival/counts/latent_class_counts.h"
#include "estimation/gather_sample.h"
#include "estimation/model_setup.h"
#include "estimation/optimize.h"
#include "linear/start_values.h"
#include "numerics/cross_products.h"

namespace rorode {
namespace {

// The least and the largest of the values, on all cores. A NaN among them is left to the order of a
// single pass.
std::pair<double, double> LeastAndLargest(VectorView values) {
  // The partial result of one block. The infinities are neutral starting values, so merging in an
  // untouched part changes nothing.
  struct Range {
    double least = std::numeric_limits<double>::infinity();
    double largest = -std::numeric_limits<double>::infinity();
    // Has to be tracked separately: comparisons with a NaN are false, so std::min and std::max
    // below keep their first argument and the NaN would leave no trace.
    bool has_nan = false;
    void operator+=(const Range& other) {
      least = std::min(least, other.least);
      largest = std::max(largest, other.largest);
      has_nan |= other.has_nan;
    }
  };
  const Range range = ParallelSum(
      values.size(), Range{},
      [&](Block block, Range& part) {
        for (const double value : RowsOf(values, block)) {
          part.least = std::min(part.least, value);
          part.largest = std::max(part.largest, value);
          part.has_nan |= std::isnan(value);
        }
      },
      kCheapGrain);
  // An empty vector also returns here, with infinity as least and minus infinity as largest.
  if (!range.has_nan) return {range.least, range.largest};
  const auto [least, largest] = std::ranges::minmax(values);
  return {least, largest};
}

void CheckRangeOfCounts(Engine& engine, const ModelOptions& options,
                        const EstimationSample& sample) {
  const CountForm form = options.count->form;
  if (sample.lhs.size() > 1 && form == CountForm::NegativeBinomialX) {
    Fail(engine, Message::CountCensoringNotSupported, "Censoring is not supported for NB-X model");
  }
  const auto [lowest, highest] = LeastAndLargest(sample.y());
  // Whole counts that differ at all differ by at least 1: a sample of 3s and 4s passes with 4 - 3
  // = 1, while one of 3s alone gives 0 and fails. An empty sample gives minus infinity and fails
  // too.
  if (highest - lowest < 1) {
    Fail(engine, Message::CountDataUnusable, "There is no variation in the LHS variable.!");
  }
  if (form == CountForm::EndogenousStratification && lowest < 1) {
    Fail(engine, Message::CountDataUnusable, "In truncation/endogenous model, y must be > 0.");
  }
}

// The table is printed before the gamma test, so the user sees the least squares results even when
// the command then stops.
void ShowLeastSquares(Engine& engine, const ModelOptions& options, const EstimationSample& sample) {
  constexpr double kLargestGammaDispersion = 10;
  const LeastSquaresFit fit = FitLeastSquares(engine, sample, OnPerfectFit::Warn);
  PrintLeastSquares(engine, options, sample, fit, "Poisson Regression Model - OLS Results");
  const double variance = fit.y_standard_deviation * fit.y_standard_deviation;
  // Comparing with a product avoids dividing by the mean. With a mean of 2 the bound is 20: a
  // standard deviation of 5 gives 25 and stops, one of 4 gives 16 and goes on.
  if (options.count->form == CountForm::Gamma && variance > kLargestGammaDispersion * fit.y_mean) {
    ReportNumberedMessage(engine, Message::GammaCountUnstable,
                          "GAMMA count model is unstable when Vy/Ey > 10");
    Fail(engine, Message::GammaCountUnstable, "Must terminate. You might try Neg.Bin model.");
  }
}

// Which option decides depends on the form. With zero inflation or a hurdle only the logit setting
// counts, so a filled rh2 does not make the model extended; without them a filled rh2 is enough.
// Requested heterogeneity settles it in either case.
bool IsExtended(const ModelOptions& options) {
  const CountOptions& count = *options.count;
  const bool has_split = count.zero_inflation || count.hurdle;
  return options.heterogeneity.requested ||
         (has_split ? options.heterogeneity.logit : !options.variables.rh2.empty());
}

// A second left-hand variable counts as censoring here, as it does in CheckRangeOfCounts, so it is
// refused along with the limits.
void RefuseLimits(Engine& engine, const ModelOptions& options, std::string_view model) {
  const LimitOptions& limits = options.limits;
  if (limits.truncation || !limits.values.empty() || options.variables.lhs.size() > 1) {
    FailNotAvailable(engine, "Censoring or truncation with " + std::string(model));
  }
}

void EstimatePanel(Engine& engine, const ModelOptions& options, const EstimationSample& sample) {
  if (options.count->hurdle) FailNotAvailable(engine, "A hurdle model for panel data");
  // The panel models have no variables in their dispersion, and their negative binomial is NB2's.
  // Only random effects that are normal are integrated, by Hermite quadrature.
  if (!options.heterogeneity.variance.empty()) WarnNotApplied(engine, ";Hfn");
  const CountForm form = options.count->form;
  // Other forms are estimated all the same, after a warning. The warning quotes ;Model, so it is
  // given only where that option named a model.
  if (form != CountForm::Poisson && form != CountForm::NegativeBinomial &&
      !options.model.name.empty()) {
    WarnNotApplied(engine, ";Model=" + options.model.name);
  }
  const bool normal_effects = options.panel.random_effects && options.heterogeneity.normal;
  if (options.heterogeneity.normal && !options.panel.random_effects) {
    WarnNotApplied(engine, ";Normal");
  }
  if (!normal_effects && options.Find("HPT")) WarnNotApplied(engine, ";Hpt");
  RefuseLimits(engine, options, "panel data");
  // An absent number of points counts as 0, so 0 and 1 both go on to the ordinary panel models.
  // This branch stands before the refusals below, which therefore do not apply to support points.
  if (options.simulation.points.value_or(0) >= 2) {
    return EstimateSupportPoints(engine, options, sample);
  }
  if (options.count->zero_inflation || IsExtended(options) || options.selection.requested ||
      options.selection.treatment) {
    FailNotAvailable(engine, "This form of count model for panel data");
  }
  EstimatePanelCounts(engine, options, sample);
}

// Shared by the plain path and the second step of selection, so the data must already be prepared.
// A hurdle takes precedence over zero inflation, and both over the form.
void EstimateSingleEquation(Engine& engine, const ModelOptions& options, const CountData& data) {
  const CountOptions& count = *options.count;
  if (options.output.show_least_squares) ShowLeastSquares(engine, options, data.sample);
  // The variables of ;Hfn are those of the dispersion of the negative binomial and its like, and
  // of the Poisson's normal heterogeneity with ;Het.
  const bool zero_inflated = count.zero_inflation && !IsGeneralizedPoissonP(count.form);
  if ((count.hurdle || zero_inflated || count.form == CountForm::Poisson) &&
      !options.heterogeneity.variance.empty()) {
    WarnNotApplied(engine, ";Hfn");
  }
  if (count.hurdle) return EstimateHurdle(engine, options, data);
  if (zero_inflated) return EstimateZeroInflated(engine, options, data);
  if (count.form == CountForm::Poisson) return EstimatePoisson(engine, options, data);
  EstimateDispersedCounts(engine, options, data);
}

// ;Limit=0 beside ;Selection names the outcome that is not selected, and censors nothing.
void EstimateWithSelection(Engine& engine, ModelOptions options, const EstimationSample& sample) {
  // The options are taken by value so that this removal stays local. A constant limit of 0 goes; a
  // limit of 3, or one given by a variable, stays and is refused on the next line.
  std::erase_if(options.limits.values, [](const Limit& l) { return !l.variable && l.value == 0; });
  RefuseLimits(engine, options, "selection");
  // Treatment and maximum likelihood estimate the selection model as a whole; otherwise
  // PrepareSecondStep supplies the data for an ordinary single equation.
  if (options.selection.treatment || options.method.maximum_likelihood) {
    return EstimateSelectedCountModel(engine, options, sample);
  }
  EstimateSingleEquation(engine, options, PrepareSecondStep(engine, options, sample));
}

}  // namespace

// Both options.count and options.mixture must be set, since they are read without a test.
void EstimateCountModel(Engine& engine, const ModelOptions& options) {
  FailingBeforeResultsWith(engine, ExitStatus::BadStartValues, [&] {
    const bool has_classes = options.mixture->kind == MixtureKind::LatentClass;
    // These two handovers come before GatherSample, so the other estimators receive only the
    // options and none of the checks below have run. Random parameters combined with latent
    // classes stay here.
    if (options.heterogeneity.random_parameters && !has_classes) {
      return EstimateMixtureForm(engine, "A count model", options);
    }
    if (options.panel.true_fixed_effects) {
      return HandOverTo(engine, ModelCode::NonlinearFixedEffects, options);
    }
    EstimationSample sample = GatherSample(engine, options);
    CheckRangeOfCounts(engine, options, sample);
    CheckExposurePositive(engine, options, sample);
    if (has_classes) return EstimateLatentClassCounts(engine, options, sample);
    CheckModelSize(engine, sample.x.size() + sample.z.size());

    // Tested before the panel, so NB-X takes this path even when the sample has groups. Moving the
    // sample is allowed because the branch returns; nothing after such a move may read it.
    if (options.count->form == CountForm::NegativeBinomialX) {
      RefuseLimits(engine, options, "NB-X");
      return EstimateNegativeBinomialX(engine, options,
                                       PrepareCountData(engine, options, std::move(sample)));
    }
    // ;Pds=name asks for a panel even where every group it counts holds one row.
    if (sample.groups.largest_size() > 1 || options.panel.periods.variable) {
      return EstimatePanel(engine, options, sample);
    }
    // Effects, fixed or random, are those of the groups of a panel; the normal law is that of the
    // probit of a hurdle.
    if (options.heterogeneity.normal && !options.count->hurdle) WarnNotApplied(engine, ";Normal");
    if (options.panel.fixed_effects) WarnNotApplied(engine, ";Fixed");
    if (options.panel.random_effects && options.Find("RAN")) WarnNotApplied(engine, ";Random");
    if (options.selection.requested || options.selection.treatment) {
      return EstimateWithSelection(engine, options, sample);
    }
    if (IsExtended(options)) {
      if (!options.heterogeneity.variance.empty()) WarnNotApplied(engine, ";Hfn");
      // A hurdle model is exempt, so its limits reach EstimateExtendedCountModel.
      if (!options.count->hurdle) RefuseLimits(engine, options, "this count model");
      return EstimateExtendedCountModel(engine, options,
                                        PrepareCountData(engine, options, std::move(sample)));
    }
    EstimateSingleEquation(engine, options, PrepareCountData(engine, options, std::move(sample)));
  });
}

}  // namespace rorode
