/*
 * Helpers that estimators call while they set a model up: they check its size, drop options that
 * the model can't honour, gather limits and choose the points at which partial effects are
 * evaluated. The droppers change the caller's options or sample in place, so they have to run
 * before anything reads the setting concerned. Failures go through the engine with a message and
 * are meant to end the command, so the code after a failed check relies on what was checked.
 * SetUpPartialEffects brings together the points from a matrix or from the means of groups.
 */
#include "estimation/model_setup.h"

#include <array>

#include "common/command.h"
#include "common/engine.h"
#include "common/matrix_table.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/names.h"
#include "common/options/mixture_options.h"
#include "common/text.h"
#include "estimation/fit_request.h"
#include "estimation/gather_sample.h"
#include "format/format.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

// Bounds both the group codes, 0 to 9, and the vectors of a matrix. The texts of the messages and
// the one-digit I1 of the group labels depend on it too.
constexpr size_t kMaxEvaluationPoints = 10;

// Adds up the variables by group code in one pass, then divides by the counts. The means are
// unweighted, and a code without observations gives no point.
std::vector<EvaluationPoint> GroupMeans(Engine& engine, const Series& group,
                                        const SeriesList& variables, std::string_view labels) {
  std::array<size_t, kMaxEvaluationPoints> counts{};
  Matrix sums(counts.size(), variables.size());
  for (size_t i = 0; i < group.size(); ++i) {
    // Written as a negation so that NaN fails too. The cast below cuts toward zero, so -0.5 counts
    // as group 0 and 9.7 as group 9.
    if (!(group[i] > -1 && group[i] < counts.size())) {
      Fail(engine, Message::PartialEffectsBadSetup,
           "Groups variable in partial effects setup not coded 0-9");
    }
    const auto code = static_cast<size_t>(static_cast<int>(group[i]));
    ++counts[code];
    AddScaled(sums.row(code), 1, ObservationOf(variables, i));
  }
  const std::vector<std::string_view> given = Split(labels, ',');
  std::vector<EvaluationPoint> points;
  for (size_t code = 0; code < counts.size(); ++code) {
    if (counts[code] == 0) continue;
    // Labels go by code, not by the order of the points: with "a,b,c" and only codes 0 and 2 in
    // the data, the points are a and c.
    const bool labelled = code < given.size() && !given[code].empty();
    points.push_back(
        {labelled ? ShortName(given[code]) : format::Text("(A6,'=',I1)", group.name(), code),
         sums.row(code) / static_cast<double>(counts[code])});
  }
  return points;
}

std::vector<EvaluationPoint> MatrixPoints(Engine& engine, MatrixId id, size_t length) {
  const Matrix& given = engine.matrices()[id];
  if (given.rows() != length && given.columns() != length) {
    Fail(engine, Message::PartialEffectsBadSetup,
         "Matrix in MARGIN=matrix has neither dimension = K.");
  }
  // Each row is a point from here on. A square matrix fits both ways and is read by rows.
  const Matrix vectors = given.columns() == length ? given : Transpose(given);
  if (vectors.rows() > kMaxEvaluationPoints) {
    Fail(engine, Message::PartialEffectsBadSetup,
         "Too many vectors in matrix for marginals (> 10).");
  }
  const std::string& name = engine.matrices().name(id);
  std::vector<EvaluationPoint> points;
  for (size_t i = 0; i < vectors.rows(); ++i) {
    const std::string suffix = "r" + std::to_string(i + 1);
    // The suffix takes its width from the name's: 2 characters for r1 to r9, 3 for r10.
    points.push_back(
        {vectors.rows() == 1 ? name : LeftJustifyText(name, kNameLength - suffix.size()) + suffix,
         ToVector(vectors.row(i))});
  }
  return points;
}

}  // namespace

void CheckModelSize(Engine& engine, size_t parameters, size_t limit) {
  constexpr size_t kLargestParameterLimit = 200;
  if (parameters <= limit) return;
  // The limit, not the parameter count, picks the message: 160 parameters against a limit of 150
  // is ModelTooLarge, 501 against 500 TooManyConstraints.
  Fail(engine,
       limit <= kLargestParameterLimit ? Message::ModelTooLarge : Message::TooManyConstraints);
}

void CheckModelSize(Engine& engine, size_t parameters, const FitRequest& request) {
  if (parameters > request.largest_model) Fail(engine, Message::ModelTooLarge);
}

void DropWeights(Engine& engine, ModelOptions& options) {
  if (options.weights.variable) WarnNotApplied(engine, ";Wts");
  options.weights = {};
}

void DropWeights(Engine& engine, EstimationSample& sample) {
  if (sample.weighted()) WarnNotApplied(engine, ";Wts");
  sample.weights = {};
}

void DropClusters(Engine& engine, ModelOptions& options) {
  if (options.covariance.cluster.given()) WarnNotApplied(engine, ";Cluster");
  options.covariance.cluster = {};
}

// Reads options.mixture unchecked, so the caller must know that it is set.
void FailMixtureNotAvailable(Engine& engine, std::string_view model, const ModelOptions& options) {
  const bool classes = options.mixture->kind == MixtureKind::LatentClass;
  // The model could not be set up, wherever its estimator refuses it.
  FailNotAvailable(
      engine, std::string(model) + (classes ? " with latent classes" : " with random parameters"),
      ExitStatus::BadStartValues);
}

void EstimateMixtureForm(Engine& engine, std::string_view model, const ModelOptions& options) {
  if (options.mixture->kind != MixtureKind::RandomParameters) {
    FailMixtureNotAvailable(engine, model, options);
  }
  HandOverTo(engine, ModelCode::RandomParameters, options);
}

void DropChoiceBasedBesideClusters(Engine& engine, ModelOptions& options) {
  if (!options.covariance.cluster.given()) return;
  DropOption(engine, options.covariance.choice_based, ";ChoiceBased");
}

void DropDraws(Engine& engine, SimulationOptions& simulation, bool keeps_points) {
  if (!keeps_points) DropOption(engine, simulation.points, ";Pts");
  DropOption(engine, simulation.draws, ";Draws");
  // Indexed by the value of draw_type, so the order must follow its enumerators, and a new one
  // needs an entry here.
  constexpr std::array<std::string_view, 4> kDrawTypes = {"", ";Halton", ";Shuffled", ";MLHS"};
  DropOption(engine, simulation.draw_type, kDrawTypes[static_cast<size_t>(simulation.draw_type)]);
}

QuadratureRule NormalRule(const ModelOptions& options) {
  return NormalExpectationRule(HermiteRuleSize(options.settings.hermite_points));
}

QuadratureRule LaguerreRule(const ModelOptions& options) {
  return GaussLaguerre(LaguerreRuleSize(options.settings.laguerre_points));
}

// A constant limit is repeated for each observation, so that callers can index either kind alike.
Series GatherLimit(Engine& engine, const EstimationSample& sample, const Limit& limit) {
  if (limit.variable) return GatherSeries(engine, sample, Term(*limit.variable));
  return {"", Vector(sample.size(), limit.value)};
}

void CheckGroupedLimitsOrder(Engine& engine, const SeriesList& limits) {
  if (limits.empty()) return;
  for (size_t i = 0; i < limits.front().size(); ++i) {
    for (size_t j = 1; j < limits.size(); ++j) {
      // Limits must rise strictly: 1, 3, 3 fails at the third, and so does a NaN. The number
      // reported counts from 1 within the sample.
      if (limits[j][i] > limits[j - 1][i]) continue;
      Fail(engine, Message::GroupedLimitsNotOrdered,
           format::Text("('GROUPED: Obs=',I6,' Limit values are not ordered.')", i + 1));
    }
  }
}

std::vector<EvaluationPoint> SetUpPartialEffects(Engine& engine, const ModelOptions& options,
                                                 const EstimationSample& sample,
                                                 const SeriesList& variables, Vector means) {
  const std::string request = options.output.partial_effects.value_or("");
  const std::string_view name = Before(request, '(');
  std::vector<EvaluationPoint> points{{"All Obs.", std::move(means)}};
  if (name.empty()) return points;
  // A matrix is looked up first, so it hides a variable of the same name.
  if (const std::optional<MatrixId> matrix = LookupName(engine, engine.matrices(), name)) {
    const std::vector<EvaluationPoint> given = MatrixPoints(engine, *matrix, variables.size());
    points.insert(points.end(), given.begin(), given.end());
    return points;
  }
  const std::optional<VariableId> variable = LookupVariable(engine, name);
  if (!variable) {
    Fail(engine, Message::PartialEffectsUnknownGroups,
         "Partial effects, groups variable is not in table.");
  }
  const std::vector<EvaluationPoint> groups =
      GroupMeans(engine, GatherSeries(engine, sample, Term(*variable)), variables,
                 Before(After(request, '('), ')'));
  // Groups go before "All Obs.", whereas the points of a matrix follow it.
  points.insert(points.begin(), groups.begin(), groups.end());
  return points;
}

}  // namespace rorode
