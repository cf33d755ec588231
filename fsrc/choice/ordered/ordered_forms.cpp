/*
 * Holds the table of links and builds from the options the form, the thresholds with their start
 * levels and names, and the stored record of an ordered model. OrderedPredictions goes the other
 * way and rebuilds a density from a stored record, with a function for each probability. It has to
 * agree with StoredOrderedModel on what second_index and highest_outcome hold, as StartLevels has
 * to agree with ThresholdBlock on the order of the thresholds, stratum by stratum.
 */
#include "choice/ordered/ordered_forms.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "choice/strata.h"
#include "common/model_options.h"
#include "common/options/choice_options.h"
#include "common/text.h"
#include "estimation/gather_sample.h"
#include "likelihoods/ordered/ordered_densities.h"

namespace rorode {
namespace {

using enum PredictionKind;

// In the order of ChoiceLink.
constexpr OrderedLink kLinks[] = {
    {LinkCdf::Normal, "Normal", "OrdProbt", OrderedProbit, "Ordered probit (normal) model"},
    {LinkCdf::Logistic, "Logistic", "OrdLogit", OrderedLogit, "Ordered LOGIT probability model"},
    {LinkCdf::ComplementaryLogLog, "ExtValue", "OrdWeibl", OrderedComplementaryLogLog,
     "Ordered WEIBULL probability model"},
    {LinkCdf::Arctangent, "ArcTngnt", "ArcTngnt", OrderedArctangent,
     "Ordered ArcTangent probability model"},
    {LinkCdf::Gompertz, "Gompertz", "OrdGmprt", OrderedGompertz,
     "Ordered GOMPERTZ probability model"}};

}  // namespace

// The value of the enum is the index, without a bounds check. The row lives as long as the
// program, which lets OrderedForm keep a pointer to it.
const OrderedLink& OrderedLinkOf(ChoiceLink link) { return kLinks[static_cast<size_t>(link)]; }

const OrderedLink& OrderedLinkOf(const ModelOptions& options) {
  return OrderedLinkOf(options.choice->link);
}

OrderedForm OrderedForm::Of(const ModelOptions& options) {
  OrderedForm form = StepOf(options);
  form.threshold_covariates = ThresholdCovariates(options);
  form.separate_slopes = options.choice->threshold_slopes == ThresholdSlopes::Separate;
  return form;
}

// Leaves the threshold covariates and separate_slopes at their defaults; Of fills them in.
OrderedForm OrderedForm::StepOf(const ModelOptions& options) {
  return {.link = &OrderedLinkOf(options),
          .outcome = options.variables.lhs.front(),
          .index = options.variables.rhs,
          .variance = options.heterogeneity.variance,
          .stratum = options.panel.stratum};
}

// Chooses the density by the kind of the record and returns no outputs for a kind it does not
// know. A highest_outcome of 4 means 5 outcomes, which have 3 free thresholds because the first is
// fixed at zero. The test for zero also keeps the unsigned count - 2 below from wrapping round.
Predictions OrderedPredictions(const ModelRecord& record, const SeriesList& inputs) {
  // An ordered outcome has two values at least; a record that says otherwise describes none.
  if (record.highest_outcome == 0 || (record.kind == PredictionKind::BivariateOrderedProbit &&
                                      record.second_highest_outcome == 0)) {
    return {};
  }
  if (record.kind == PredictionKind::BivariateOrderedProbit) {
    const size_t first = record.highest_outcome + 1;
    const size_t second = record.second_highest_outcome + 1;
    RecordSeries series = SplitInputs(record, inputs);
    // The probability of each pair needs the numbers of outcomes but no observed ones, so just
    // count is set. The outputs share ownership of this density because they outlive the call.
    const auto density = std::make_shared<BivariateOrderedDensity>(
        OrderedOutcome{.count = first}, std::move(series.index), OrderedOutcome{.count = second},
        std::move(series.second_index));
    Predictions predictions;
    for (size_t j = 0; j < first; ++j) {
      for (size_t k = 0; k < second; ++k) {
        predictions.outputs.push_back(
            {"P(y1=" + std::to_string(j) + ",y2=" + std::to_string(k) + ")",
             {density->indexes(),
              [density, j, k](DensityPoint& at) { return density->Probability(at, j, k); }}});
      }
    }
    return predictions;
  }
  if (record.kind == PredictionKind::MisreportedHealth) {
    constexpr size_t kOutcomes = MisreportingDensity::kOutcomes;
    if (record.highest_outcome + 1 != kOutcomes) return {};
    RecordSeries series = SplitInputs(record, inputs);
    const auto density = std::make_shared<MisreportingDensity>(Series(), std::move(series.index),
                                                               std::move(series.second_index),
                                                               std::move(series.third_index));
    Predictions predictions = OutcomeProbabilities(density, kOutcomes);
    const auto add = [&](std::string name, size_t j, MisreportingShare share) {
      predictions.outputs.push_back(
          {std::move(name), {density->indexes(), [density, j, share](DensityPoint& at) {
                               return density->Probability(at, j, share);
                             }}});
    };
    using enum MisreportingShare;
    add("P(misreporter)", 0, Misreporter);
    add("P(misreporter|y=2 or 3)", 2, MisreporterGivenTwoOrThree);
    for (size_t j = 0; j < kOutcomes; ++j) {
      const std::string y = "y=" + std::to_string(j);
      add("P(" + y + ",true reporter)", j, JointTruthful);
      add("P(" + y + "|true reporter)", j, GivenTruthful);
      // Only 2 and 3 have misreporters.
      if (j != 2 && j != 3) continue;
      add("P(misreporter|" + y + ")", j, MisreporterGivenOutcome);
      add("P(" + y + "|y=2 or 3)", j, ReportedByMisreporter);
      add("P(" + y + ",misreporter)", j, JointMisreported);
      add("P(" + y + "|misreporter)", j, GivenMisreporter);
    }
    return predictions;
  }
  // The probit's coefficients and rho follow the thresholds: P(y = j) of zero inflation, and
  // P(y = j | d = 1) of selection.
  const bool inflated = record.kind == PredictionKind::ZeroInflatedOrderedProbit;
  if (inflated || record.kind == PredictionKind::OrderedProbitWithSelection) {
    const size_t count = record.highest_outcome + 1;
    RecordSeries series = SplitInputs(record, inputs);
    return OutcomeProbabilities(
        std::make_shared<OrderedWithProbitDensity>(
            OrderedOutcome{.count = count}, std::move(series.index),
            Thresholds{.per_stratum = count - 2}, Series(), std::move(series.second_index),
            inflated ? ProbitRole::ZeroInflation : ProbitRole::Selection),
        count);
  }
  // The links without a second outcome or a probit are told apart by the kind stored in their row
  // of kLinks; a kind found in none gives no predictions.
  const auto* link = std::ranges::find(kLinks, record.kind, &OrderedLink::stored_kind);
  if (link == std::end(kLinks)) return {};
  const size_t count = record.highest_outcome + 1;
  RecordSeries series = SplitInputs(record, inputs);
  Predictions probabilities = OutcomeProbabilities(
      std::make_shared<OrderedDensity>(OrderedOutcome{.count = count}, std::move(series.index),
                                       Thresholds{.per_stratum = count - 2}, link->cdf,
                                       series.second_index),
      count);
  // That of random effects keeps the points of its rule, and the loading follows the thresholds.
  if (record.ancillary.size() == 1) return AveragedOverEffect(probabilities, record.ancillary[0]);
  return probabilities;
}

TermList ThresholdCovariates(const ModelOptions& options) {
  if (options.choice->threshold_slopes == ThresholdSlopes::None) return {};
  // ONE is dropped because a threshold has its own level, which already serves as the constant.
  return WithoutConstant(options.choice->threshold_covariates);
}

Thresholds GatherThresholds(Engine& engine, const ModelOptions& options,
                            const EstimationSample& sample, size_t outcomes) {
  return GatherThresholds(engine, OrderedForm::Of(options), sample, outcomes);
}

// Needs at least two outcomes, since outcomes - 2 is unsigned and would wrap round.
Thresholds GatherThresholds(Engine& engine, const OrderedForm& form, const EstimationSample& sample,
                            size_t outcomes) {
  ChoiceStrata strata = GatherStrata(engine, form.stratum, sample);
  // Two outcomes have no threshold for the covariates to move.
  return {outcomes - 2, strata.count, std::move(strata.of_observation),
          outcomes > 2 ? GatherSeries(engine, sample, form.threshold_covariates) : SeriesList(),
          form.separate_slopes};
}

// Repeats the free thresholds for each stratum: mu of 0.8 and 1.5 fills four levels with 0.8, 1.5,
// 0.8, 1.5. With covariates a level is a logarithm, so mu has to be positive. mu may be empty only
// if there are no levels, because of the remainder.
Vector StartLevels(const Thresholds& thresholds, VectorView mu) {
  Vector levels;
  for (size_t j = 0; j < thresholds.level_count(); ++j) {
    const double value = mu[j % mu.size()];
    levels.push_back(thresholds.covariates.empty() ? value : std::log(value));
  }
  return levels;
}

ParameterBlock ThresholdBlock(std::string heading, const Thresholds& thresholds) {
  ParameterBlock block{.heading = std::move(heading), .role = BlockRole::Thresholds};
  for (size_t stratum = 1; stratum <= thresholds.strata; ++stratum) {
    for (size_t j = 1; j <= thresholds.per_stratum; ++j) {
      ParameterName& row = block.parameters.emplace_back(format::Text("('Mu(',I2.2,')')", j));
      if (thresholds.strata > 1) {
        // A name takes 8 characters either way: the threshold gets one digit and the stratum two,
        // or the reverse, as in Mu(3,12) and Mu(12,3).
        const bool narrow = j < 10;
        row = {
            format::Text(narrow ? "('Mu(',I1,',',I2,')')" : "('Mu(',I2,',',I1,')')", j, stratum),
            format::Text(narrow ? "('MU(',I1,',',I2.2,')')" : "('MU(',I2,',',I1,')')", j, stratum)};
      } else if (!thresholds.covariates.empty()) {
        // The label has to be made first, from the name Mu(01), before that name gives way to
        // Theta(1).
        row.label = UpperCaseText(row.name);
        row.name = format::Text(j < 10 ? "('Theta(',I1,')')" : "('Thet(',I2,')')", j);
      }
    }
  }
  return block;
}

std::vector<ParameterName> SeparateSlopeNames(const SeriesList& covariates, size_t j) {
  std::vector<ParameterName> names;
  for (const Series& w : covariates) {
    // Names are cut to 8 characters: the covariate INCOME gives d1_INCOM for j = 0 and d10_INCO
    // for j = 9.
    names.push_back({("d" + std::to_string(j + 1) + "_" + w.name()).substr(0, 8)});
  }
  return names;
}

// Copies the first count values and moves the caller's view past them, so successive calls cut a
// vector into blocks in order. Taking 3 from a view of 7 leaves 4. count must not exceed what is
// left.
Vector TakeFront(VectorView& values, size_t count) {
  return ToVector(std::exchange(values, values.subspan(count)).first(count));
}

// The block of the covariance matrix is taken as it is, not computed anew, so the variances still
// allow for the parameters dropped. count must not exceed the number of estimates, or resize would
// lengthen the vector.
Fit Leading(Fit fit, size_t count) {
  fit.estimates.resize(count);
  fit.covariance = SubMatrix(fit.covariance, 0, count);
  return fit;
}

// second_index holds the variables of the probit where there is one and otherwise those of the
// variance function; OrderedPredictions tells them apart by kind. It also adds back the one taken
// from outcomes here.
FittedModel StoredOrderedModel(PredictionKind kind, const OrderedModel& model, const Fit& fit) {
  return {
      .parameters = fit.estimates,
      .covariance = fit.covariance,
      .record = {.kind = kind,
                 .index = model.index.variables,
                 .second_index = (model.probit ? model.probit->index : model.variance).variables,
                 .outcome = model.outcome,
                 .second_outcome = model.probit ? model.probit->dependent : Term(),
                 .highest_outcome = model.outcomes - 1}};
}

// Two outcomes have no free threshold, and the matrix then gets one element rather than none.
NamedMatrix ThresholdMatrix(std::string name, VectorView thresholds) {
  return {std::move(name), thresholds.empty() ? Matrix(1, 1) : Matrix::Column(thresholds)};
}

}  // namespace rorode
