/*
 * Fits several observed indicators, each with its own type of model, to one latent variable that
 * depends on a shared set of causes, and predicts the indicators' means from a stored fit. An
 * estimation reads the type letters, checks the data, fits each indicator alone, and then fits all
 * of them jointly by simulation over the latent variable's normal term. The moments found while
 * checking the data supply the starting values of both the single and the joint fits. The list of
 * model types runs parallel to the list of indicators throughout, so position j means the same
 * equation in both. The fit leaves a record of rule points and type letters, from which the
 * prediction side rebuilds the density.
 */
#include "panel_mixtures/mimic/mimic.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/output.h"
#include "common/report_lines.h"
#include "common/text.h"
#include "criteria/index_likelihood.h"
#include "criteria/mixed_likelihood.h"
#include "estimation/draw_rules.h"
#include "estimation/estimate_mixture.h"
#include "estimation/gather_sample.h"
#include "estimation/maximum_likelihood.h"
#include "estimation/model_setup.h"
#include "estimation/optimize.h"
#include "estimation/restricted_start.h"
#include "estimation/results/model_report.h"
#include "format/format.h"
#include "likelihoods/latent/indicators_density.h"
#include "numerics/linear_algebra.h"
#include "numerics/probability/normal.h"

namespace rorode {
namespace {
constexpr size_t kMostIndicators = 20;
constexpr size_t kLeastObservations = 11;
// Applied at both ends: a binary indicator needs a share of ones from 0.001 to 0.999. A single one
// among 2000 observations gives 0.0005 and is refused; among 100 it gives 0.01 and passes.
constexpr double kLeastShare = 0.001;
constexpr double kIntegerTolerance = 0.0001;
// Each cause takes 9 characters in the box, a name of 8 and a comma, so four fill the 36
// characters of the field exactly. Raising this means widening that field too.
constexpr size_t kCausesShown = 4;
// The latent variable's spread starts here: at zero the likelihood is stationary in it, and the
// loadings are not identified.
constexpr double kLeastSpread = 0.5;
// Of the Hermite rule over the latent variable by which the fitted model predicts.
constexpr double kPredictionPoints = 64;

struct IndicatorType {
  char letter;
  IndicatorModel model;
  const char* label;  // 8 characters
};

// The letters serve twice: they are what ;Model= accepts, and they are stored as numbers in the
// model's record. A letter changed here would no longer match a record that holds the old one.
constexpr IndicatorType kTypes[] = {
    {'R', IndicatorModel::Linear, "Linear  "},   {'P', IndicatorModel::Probit, "Probit  "},
    {'L', IndicatorModel::Logit, "Logit   "},    {'C', IndicatorModel::Poisson, "Poisson "},
    {'T', IndicatorModel::Censored, "Censored"},
};

// The search result is dereferenced unchecked, so every IndicatorModel passed in must have a row
// in kTypes.
const IndicatorType& TypeOf(IndicatorModel model) {
  return *std::ranges::find(kTypes, model, &IndicatorType::model);
}

bool IsBinary(IndicatorModel model) {
  return model == IndicatorModel::Probit || model == IndicatorModel::Logit;
}
bool IsDiscrete(IndicatorModel model) {
  return IsBinary(model) || model == IndicatorModel::Poisson;
}

// Callers rely on this not returning: ReadModels, for one, dereferences its search result right
// after the test that ends here.
[[noreturn]] void FailMimic(Engine& engine, std::string_view text) {
  Fail(engine, Message::SetupConflict, text);
}

// ;Model=R,P,C: single letters, separated by commas.
std::vector<IndicatorModel> ReadModels(Engine& engine, std::string_view list) {
  std::vector<IndicatorModel> models;
  // Letters sit at even positions and commas at odd ones, hence the step of 2. "R,P" reads R at 0,
  // the comma at 1 and P at 2, then returns because position 3 is past the end.
  for (size_t at = 0;; at += 2) {
    // Past the end a blank is looked up, which matches no type. An empty list or a trailing comma,
    // as in "R,", therefore ends in the error below and not in a read outside the text.
    const auto type =
        std::ranges::find(kTypes, at < list.size() ? list[at] : ' ', &IndicatorType::letter);
    if (type == std::end(kTypes)) {
      FailMimic(engine, "Model type must be one of L, P, C, R or T in ;Model=list");
    }
    // Tested before the push, so a twentieth letter is accepted and a twenty-first is refused.
    if (models.size() == kMostIndicators) {
      FailMimic(engine, "MIMIC model is limited to 20 indicator variables");
    }
    models.push_back(type->model);
    if (at + 1 >= list.size()) return models;
    if (list[at + 1] != ',') FailMimic(engine, "Expected comma after specification in ;Model=list");
  }
}

// The share stays 0 for indicators that are not binary; only the probit and logit starting values
// read it. The mean and deviation are filled for every type.
struct IndicatorMoments {
  double mean = 0;
  double deviation = 0;
  double share = 0;  // of ones, for a binary indicator
};

// Refuses data that the indicator's model cannot have.
IndicatorMoments CheckIndicator(Engine& engine, const EstimationSample& sample, size_t j,
                                IndicatorModel model) {
  const Series& y = sample.lhs[j];
  const std::string& name = y.name();
  double sum = 0, squares = 0, ones = 0;
  for (size_t i = 0; i < sample.size(); ++i) {
    const double value = y[i];
    // Only the linear model may have negative values. The tests after this one can thus take value
    // minus its truncation as a plain fraction from 0 up to 1 for the discrete types.
    if (value < 0 && model != IndicatorModel::Linear) {
      FailMimic(engine, format::Text("('Variable ',A8,' Obs=',I6,' < 0, invalid for model.')", name,
                                     sample.rows[i] + 1));
    }
    // A count of 2.5 is refused, while 2.00005 passes as a 2 with rounding error.
    if (IsDiscrete(model) && value - std::trunc(value) > kIntegerTolerance) {
      FailMimic(engine,
                format::Text("('Noninteger values found for discrete variable ',A8)", name));
    }
    if (IsBinary(model) && std::trunc(value) > 1) {
      FailMimic(engine, format::Text("('Value for binary ',A8,' must be zero or one.')", name));
    }
    sum += value;
    squares += value * value;
    if (IsBinary(model)) ones += value;
  }
  const double n = static_cast<double>(sample.size());
  // Comes before the moments, whose divisions by n and n - 1 need more than one observation. An
  // empty sample skips the loop and is stopped here.
  if (sample.size() < kLeastObservations)
    FailMimic(engine, "Sample is too small to fit a MIMIC model");
  IndicatorMoments moments{.mean = sum / n};
  // The sample deviation, from the running sums: the values 1 to 11 give a mean of 6 and squares
  // of 506, so (506 - 396) / 10 = 11 and a deviation of about 3.32. The floor at zero keeps
  // rounding in a nearly constant series from putting a negative number under the root.
  moments.deviation =
      std::sqrt(std::max(0.0, (squares - n * moments.mean * moments.mean) / (n - 1)));
  moments.share = ones / n;
  // Nor can a model be fitted to an indicator that does not vary.
  const bool varies = IsBinary(model)
                          ? moments.share >= kLeastShare && moments.share <= 1 - kLeastShare
                      : model == IndicatorModel::Poisson ? moments.mean > 0
                                                         : moments.deviation > 0;
  if (!varies) {
    const std::string kind = IsBinary(model) ? "binary " : TypeOf(model).label;
    FailMimic(engine, format::Text("('Not enough variation in ',A7,' variable ',A8)",
                                   kind.substr(0, 7), name));
  }
  return moments;
}

ReportLines IndicatorsBox(const EstimationSample& sample, std::span<const IndicatorModel> models) {
  std::string causes;
  for (size_t k = 0; k < std::min(sample.x.size(), kCausesShown); ++k) {
    causes += format::Text("(A8,A1)", sample.x[k].name(), ",");
  }
  // Pads the list with blanks to the width of the A36 field: two causes fill 18 characters and 18
  // blanks follow.
  causes.resize(36, ' ');
  ReportLines box;
  box.AddLine("('+',68('-'),'+')");
  box.AddText("| Multiple Indicators and Multiple Causes of a Latent Variable       |");
  box.AddText("| ------------------------------------------------------------       |");
  box.AddLine("('| There are ',I2,' indicator equations:',34X,'|')", models.size());
  for (size_t j = 0; j < models.size(); ++j) {
    box.AddLine("('| ',A8,' = ',A8,'[',I2,'](',A36,'...)   |')", sample.lhs[j].name(),
                TypeOf(models[j]).label, sample.x.size(), causes);
  }
  box.AddLine("('+',68('-'),'+')");
  return box;
}

// The density's blocks, named: each indicator's, and then the causes'; a mixture adds the spread
// of the latent variable.
ParameterLayout LayoutOf(const IndicatorsDensity& density, const SeriesList& indicators,
                         std::span<const IndicatorModel> models, const SeriesList& causes,
                         bool mixed) {
  // The callback is asked for one block at a time. The index block holds the causes' coefficients
  // and has no indicator, so it is answered before j is used to look up a name.
  ParameterLayout layout = Named(density.layout(), [&](BlockRole role, size_t j) {
    if (role == BlockRole::Index) return Coefficients("Causes of the latent variable", causes, "G");
    const std::string& name = indicators[j].name();
    std::vector<ParameterName> rows(kIndicatorParameters);
    rows[kConstant] = {"Constant", "A_" + name};
    rows[kLoading] = {"Latent", "L_" + name};
    // Every indicator keeps a precision row, even a discrete one, so that all the blocks have the
    // same shape; Normalized holds the unused rows fixed.
    rows[kLogPrecision] = {HasPrecision(models[j]) ? "LogPrec" : "Unused", "T_" + name};
    return ParameterBlock{
        format::Text("('Indicator ',A,': ',A)", name, std::string(Trim(TypeOf(models[j]).label))),
        std::move(rows)};
  });
  if (!mixed) return layout;
  // Appended last, so the positions of the density's own parameters are the same with and without
  // the spread.
  layout.blocks.push_back({"Standard deviation of latent variable",
                           {{"Sigma(u)", "SIGMAU"}},
                           BlockRole::Heterogeneity});
  return layout;
}

// For each indicator its constant, a loading of 1 and its log precision; no causes; and a small
// spread of the latent variable.
Vector StartValues(const ParameterLayout& layout, std::span<const IndicatorMoments> moments,
                   std::span<const IndicatorModel> models) {
  Vector values(layout.size(), 0.0);
  // One range for each indicator, in the order of the models, which lets j index both lists.
  const std::vector<ParameterRange> indicators = layout.ranges(BlockRole::Equation);
  for (size_t j = 0; j < models.size(); ++j) {
    const IndicatorMoments& at = moments[j];
    const std::span<double> block = std::span(values).subspan(indicators[j].first);
    switch (models[j]) {
      case IndicatorModel::Linear:
      case IndicatorModel::Censored:
        // The constant is in units of the deviation, in step with the precision beside it. A mean
        // of 6 and a deviation of 2 give a constant of 3 and a log precision of log(0.5), about
        // -0.69. CheckIndicator has already refused a deviation of zero.
        block[kConstant] = at.mean / at.deviation;
        block[kLogPrecision] = std::log(1 / at.deviation);
        break;
      case IndicatorModel::Probit:
        // Inverts the model at the observed share, so a share of 0.5 starts at 0. The bounds on
        // the share keep this value, and the log odds of the logit case, finite.
        block[kConstant] = InverseNormalCdf(at.share);
        break;
      case IndicatorModel::Logit:
        // A share of 0.2 gives log(0.2 / 0.8), about -1.39.
        block[kConstant] = std::log(at.share / (1 - at.share));
        break;
      case IndicatorModel::Poisson:
        // Finite because a Poisson indicator with a mean of zero has been refused.
        block[kConstant] = std::log(at.mean);
        break;
    }
    block[kLoading] = 1.0;
  }
  // The layout of a single indicator's check has no spread block, and then there is nothing to
  // set.
  if (const std::optional<ParameterRange> spread = layout.find(BlockRole::Heterogeneity)) {
    values[spread->first] = 0.00001;
  }
  return values;
}

// The last loading is 1, which sets the latent variable's scale, and a discrete indicator has no
// precision: these stay held whatever the command says of them.
RestrictedStart Normalized(RestrictedStart start, const ParameterLayout& layout,
                           std::span<const IndicatorModel> models) {
  const std::vector<ParameterRange> indicators = layout.ranges(BlockRole::Equation);
  for (size_t j = 0; j < models.size(); ++j) {
    if (!HasPrecision(models[j])) start.Fix(indicators[j].first + kLogPrecision, 1.0);
  }
  // Needs at least one indicator. When an indicator is fitted alone it is also the last, so this
  // is what holds its loading at 1.
  start.Fix(indicators.back().first + kLoading, 1.0);
  return start;
}

// Each indicator's own model in the causes, with a loading of 1, fitted quietly first: an indicator
// that its model cannot fit alone stops the command before the simulation.
void CheckFits(Engine& engine, const EstimationSample& sample,
               std::span<const IndicatorModel> models, std::span<const IndicatorMoments> moments) {
  for (size_t j = 0; j < models.size(); ++j) {
    const IndicatorModel model = models[j];
    // A density of one indicator with all the causes. Its layout is made without the spread,
    // because this likelihood is not simulated over the latent variable.
    const IndicatorsDensity density({sample.lhs[j]}, {model}, sample.x);
    const ParameterLayout layout = LayoutOf(density, {sample.lhs[j]}, {&model, 1}, sample.x, false);
    const RestrictedStart start = Normalized(
        RestrictedStart(StartValues(layout, {&moments[j], 1}, {&model, 1})), layout, {&model, 1});
    const IndexLikelihood alone(sample, density);
    if (FitQuietly(engine, alone, start)) continue;
    FailMimic(engine, format::Text("('The ',A,' model of ',A8,' cannot be fitted.')",
                                   std::string(Trim(TypeOf(model).label)), sample.lhs[j].name()));
  }
}

// The causes and the letter of each indicator's type, after the points of the rule.
ModelRecord RecordOf(const ModelOptions& options, std::span<const IndicatorModel> models) {
  // For the types R and P the ancillary list is 64, 82, 80: the points first, then the character
  // codes. MimicPredictions reads it back in this order, so the two must change together.
  ModelRecord record{.kind = PredictionKind::MultipleIndicators,
                     .index = options.variables.rhs,
                     .outcome = options.variables.lhs.front(),
                     .ancillary = {kPredictionPoints}};
  for (const IndicatorModel model : models) {
    record.ancillary.push_back(static_cast<double>(TypeOf(model).letter));
  }
  return record;
}

}  // namespace

// Returns no predictions for a record of another kind, one without at least the points and one
// letter, or one with an unknown letter.
Predictions MimicPredictions(const ModelRecord& record, const SeriesList& inputs) {
  if (record.kind != PredictionKind::MultipleIndicators || record.ancillary.size() < 2) return {};
  std::vector<IndicatorModel> models;
  for (const double letter : VectorView(record.ancillary).subspan(1)) {
    const auto type = std::ranges::find_if(
        kTypes, [&](const IndicatorType& known) { return letter == known.letter; });
    if (type == std::end(kTypes)) return {};
    models.push_back(type->model);
  }
  // Taken before the models are moved into the density, as it is needed again for the loop over
  // the outputs.
  const size_t m = models.size();
  // The indicators are given as m default-made series, since only their number is known here. The
  // density is shared because each output's function keeps a copy of the pointer and may be called
  // after this function has returned.
  const auto density = std::make_shared<IndicatorsDensity>(SeriesList(m), std::move(models),
                                                           SplitInputs(record, inputs).index);
  Predictions means;
  for (size_t j = 0; j < m; ++j) {
    means.outputs.push_back(
        {"E[y" + std::to_string(j + 1) + "]", {density->indexes(), [density, j](DensityPoint& at) {
                                                 return density->IndicatorMean(at, j);
                                               }}});
  }
  // The functions above give means at one value of the latent variable; this averages them over
  // its distribution, with the number of points taken from the record.
  return AveragedOverEffect(means, record.ancillary[0], 1, density->latent_index());
}

void EstimateMimicModel(Engine& engine, const ModelOptions& given) {
  FailingBeforeResultsWith(engine, ExitStatus::BadStartValues, [&] {
    if (given.variables.lhs.size() > kMostIndicators) {
      FailMimic(engine, "MIMIC model is limited to 20 indicator variables");
    }
    if (given.model.name.empty()) FailMimic(engine, "MIMIC Model requires ;MODEL=list of specs.");
    const std::vector<IndicatorModel> models = ReadModels(engine, given.model.name);
    // As ReadModels returns at least one model, this also guarantees at least one indicator, on
    // which Normalized and RecordOf depend.
    if (models.size() != given.variables.lhs.size()) {
      FailMimic(engine, "Number of models in ;Model=... must match number of LHS");
    }
    ModelOptions options = given;
    // Each indicator has its own constant, and a constant among the causes would only shift the
    // latent variable, which those constants can absorb; the two could not be told apart. It is
    // dropped from the copied options before the sample is gathered, so the sample and the stored
    // record have the same causes.
    std::erase_if(options.variables.rhs, [](const Term& x) { return x.is_one(); });
    const EstimationSample sample = WithoutMissing(engine, GatherSample(engine, options));
    const size_t m = models.size();
    std::vector<IndicatorMoments> moments;
    // Runs before any starting value is computed: the logs and divisions in StartValues are
    // defined only for indicators that pass.
    for (size_t j = 0; j < m; ++j) moments.push_back(CheckIndicator(engine, sample, j, models[j]));
    const IndicatorsDensity density(sample.lhs, models, sample.x);
    const ParameterLayout layout = LayoutOf(density, sample.lhs, models, sample.x, true);
    CheckModelSize(engine, layout.size());
    CheckFits(engine, sample, models, moments);

    // Printed only once every check and single fit has succeeded, so a refused command shows no
    // box.
    engine.out().FlushReportLines(IndicatorsBox(sample, models));
    DrawPlan plan = DrawPlanInForce(engine, options);
    // The simulation needs at least one draw, even where the plan in force asks for none.
    plan.draws = std::max<size_t>(plan.draws, 1);
    // One normal term, whatever terms the plan in force had: the latent variable is the only thing
    // mixed over, through the density's latent index.
    plan.terms = {{.law = TermLaw::Normal}};
    const Mixing mixing{.coefficients = {{.index = density.latent_index()}}};
    // With ;Pds the latent variable's term is that of the group, else of each observation.
    const size_t units = sample.groups.empty() ? sample.size() : sample.groups.size();
    EstimateMixture(
        engine, FitRequest::From(options), sample,
        {.mixture =
             [&](const Fit&) {
               return MixedModel::Of(std::make_shared<MixedLikelihood>(
                   sample, density, Draws::Make(plan, units), mixing));
             },
         .start =
             [&](const Fit&) {
               // The command's own restrictions are parsed first and the normalization is applied
               // to the result, so its fixed values are the last word.
               return Normalized(ParseParameterRestrictions(engine, options,
                                                            StartValues(layout, moments, models)),
                                 layout, models);
             },
         .least_spread = kLeastSpread,
         .report =
             [&](const MixtureFit& mixture) {
               ModelReport report = LikelihoodReport(engine, options, sample, mixture.fit,
                                                     {.title = "Multiple Indicators"});
               report.table.layout = layout;
               report.short_name = "MIMIC";
               // The estimated spread is also kept as a scalar, read from the single element of
               // the heterogeneity block that LayoutOf adds when mixed.
               report.scalars.lmda = {
                   "SIGMAU", layout.range(BlockRole::Heterogeneity).of(mixture.fit.estimates)[0]};
               // Built from the options without the constant, so the inputs of a prediction line
               // up with the estimated coefficients of the causes.
               report.fitted = FittedModel{.record = RecordOf(options, models)};
               ReportAndStore(engine, options, report);
             }});
  });
}

}  // namespace rorode
