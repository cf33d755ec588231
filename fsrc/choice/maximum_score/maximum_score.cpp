/*
 * Estimates the direction that maximises the score of a binary response and measures its spread by
 * bootstrap. The entry function checks the size limits, reads the settings, gathers a sample
 * without weights or clusters and turns the outcomes into signed integer weights. One object then
 * searches the data itself and afterwards resampled copies, all from a single random stream, so
 * the order of the runs affects the numbers. The estimate and the deviations of its replicates go
 * together to the report.
 */
#include "choice/maximum_score/maximum_score.h"

#include <algorithm>
#include <cmath>

#include "choice/maximum_score/score_report.h"
#include "common/engine.h"
#include "common/engine_host.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/choice_options.h"
#include "common/output.h"
#include "common/run_control.h"
#include "common/sample.h"
#include "common/scanning.h"
#include "estimation/gather_sample.h"
#include "estimation/model_setup.h"
#include "estimation/optimize.h"
#include "estimation/restricted_start.h"
#include "numerics/linear_algebra.h"
#include "numerics/random/generator.h"

namespace rorode {
namespace {

constexpr size_t kMostRegressors = 30;
constexpr size_t kMostObservations = 10'000;
constexpr size_t kUsualReplications = 20;
constexpr double kSeed = 8'012'083;
constexpr int kTracingLevel = 4;

ScoreSettings ReadSettings(Engine& engine, const ModelOptions& options) {
  const ChoiceOptions& choice = *options.choice;
  const size_t k = options.variables.rhs.size();
  ScoreSettings settings;
  // An absent quantile fails the comparison and the bounds are excluded, so 0.1, 0.95 or no value
  // leaves the default of 0.5.
  if (choice.quantile > 0.1 && choice.quantile < 0.9) settings.quantile = *choice.quantile;
  const int replications = options.simulation.bootstrap_replications.value_or(-1);
  // Zero is kept as a request for no bootstraps; a negative or absent number means the usual 20.
  settings.replications = replications < 0 ? kUsualReplications : static_cast<size_t>(replications);
  if (choice.end_game_iterations > 0) {
    settings.search.end_game_iterations = static_cast<size_t>(choice.end_game_iterations);
  }
  // One line search covers the whole circle of directions here, so this overrides the user's
  // number.
  if (k == 2) settings.search.end_game_iterations = 1;
  settings.search.records_ties = choice.check_ties && !engine.out().is_off();
  if (options.parameters.start) {
    settings.given_start = Normalized(ReadGivenStart(engine, options.parameters));
    if (settings.given_start.size() != k) Fail(engine, Message::BadValueList);
  }
  return settings;
}

// A one has the weight 2q, and a zero 2q - 2.
ScoreData ScoreDataOf(const EstimationSample& sample, double quantile) {
  // Whole thousandths keep the score an exact integer sum: a quantile of 0.5 gives the weights
  // 1000 and -1000, and 0.75 gives 1500 and -500. A quantile of 0.3333 counts as 0.333.
  const Score thousandths = std::llround(kScoreUnit * quantile);
  ScoreData data{Matrix(sample.size(), sample.x.size())};
  for (size_t k = 0; k < sample.x.size(); ++k) SetColumn(data.x, k, sample.x[k]);
  for (const double y : sample.y()) {
    data.weights.push_back(2 * (y >= 0.5 ? thousandths : thousandths - std::llround(kScoreUnit)));
  }
  return data;
}

// The estimate and its replicates. They draw from a generator of their own with a fixed seed, so
// results repeat and the user's stream of random numbers is not disturbed.
class ScoreRuns {
 public:
  // Settings and data are held by reference and must outlive this object.
  ScoreRuns(Engine& engine, const ModelOptions& options, const ScoreSettings& settings,
            const ScoreData& data)
      : engine_(engine),
        settings_(settings),
        data_(data),
        scale_(data),
        traces_(options.settings.technical_output >= kTracingLevel) {
    random_.SetRandomSeed(kSeed);
  }
  // Runs also when a stop request leaves a search by an exception, so the display does not stay
  // up.
  ~ScoreRuns() { engine_.host().HideIterationDisplay(); }

  ScoreRun Estimate() {
    if (traces_) WriteTraceHeading();
    return Run(data_, 0, settings_.search);
  }

  ScoreBootstrap Bootstrap(VectorView estimate) {
    // Tie recording keeps its default of false, so replicates collect no arcs.
    const ScoreSearchSettings search{settings_.search.end_game_iterations};
    const auto replications = static_cast<double>(settings_.replications);
    ScoreBootstrap result{SymmetricMatrix(estimate.size())};
    double mean_square_angle = 0;
    for (size_t number = 1; number <= settings_.replications; ++number) {
      const ScoreRun run = Run(Resampled(), number, search);
      // The absolute value treats b and -b as the same line, so a product of -0.8 gives acos(0.8),
      // about 0.64. Rounding can lift the product of two unit vectors just above 1, where acos has
      // no value, hence the cap.
      const double angle = std::acos(std::min(std::abs(Dot(run.b, estimate)), 1.0));
      mean_square_angle += angle * angle / replications;
      result.mean_angle += angle / replications;
      // Deviations are taken from the estimate and not from the mean of the replicates, so the
      // matrix holds bias as well as variance.
      AddOuterProduct(result.mean_squared_error, 1 / replications, run.b - estimate);
      result.unfinished += run.end_game_iterations != search.end_game_iterations;
    }
    result.root_mean_square_angle = std::sqrt(mean_square_angle);
    return result;
  }

 private:
  void WriteTraceHeading() {
    ReportLines title = ScoreTitleBox(16, 48);
    title.AddBoxRule();
    engine_.out().FlushReportLines(title);
    engine_.out().Line("(/A/A)", "Bootstrap  Completed  Comp EndGame  Mx. Normld.    Chg Normd",
                       "Sample    Iterations  Iterations    Score so far   Score");
  }

  ScoreData Resampled() {
    ScoreData drawn = data_;
    for (size_t i = 0; i < drawn.size(); ++i) {
      const double place = static_cast<double>(drawn.size()) * random_.DrawMrg32k3aUniform();
      // The place is rounded, held to at least 1 and made zero-based. With 10 rows, draws of 0.03,
      // 0.34 and 0.97 give rows 0, 2 and 9. Without the lower bound a small draw would wrap below
      // zero.
      const size_t source = std::max<size_t>(static_cast<size_t>(place + 0.5), 1) - 1;
      std::ranges::copy(data_.x.row(source), drawn.x.row(i).begin());
      // The weight carries the outcome, so it must come from the same row as the regressors.
      drawn.weights[i] = data_.weights[source];
    }
    return drawn;
  }

  ScoreRun Run(const ScoreData& data, size_t number, const ScoreSearchSettings& search) {
    engine_.host().ShowIterationHeader(kMostScoreIterations, "MScore");
    const auto show = [&](const ScoreRun& run) {
      // The search calls this at its start and after each iteration, so a stop request takes
      // effect between iterations.
      engine_.run().ThrowIfStopped();
      const double score = scale_.Normalized(run.score);
      if (run.iterations > 0) {
        engine_.host().SendIterationValues(
            {.iteration = static_cast<int>(run.iterations), .values = {score}});
      } else if (traces_) {
        engine_.out().Line("(I6,I11,I12,F20.10,F12.6)", number, 0, 0, score, 0.0);
      }
    };
    // A given start serves the estimate and the replicates alike; otherwise a run derives its
    // start from its own data, resampled or not.
    const Vector& given = settings_.given_start;
    return RunMaximumScoreIterations(data, given.empty() ? NormalizeScoreDirection(data) : given,
                                     search, random_, show);
  }

  Engine& engine_;
  const ScoreSettings& settings_;
  const ScoreData& data_;
  ScoreScale scale_;
  bool traces_;
  RandomGenerator random_;
};

}  // namespace

void EstimateMaximumScore(Engine& engine, const ModelOptions& options) {
  FailingBeforeResultsWith(engine, ExitStatus::BadStartValues, [&] {
    CheckModelSize(engine, options.variables.rhs.size(), kMostRegressors);
    if (engine.sample().size() > kMostObservations) {
      Fail(engine, Message::MaximumScoreTooManyObservations);
    }
    const ScoreSettings settings = ReadSettings(engine, options);
    // The score counts each observation once: weights and clusters are named as not applied.
    ModelOptions plain;
    plain.variables = options.variables;
    plain.weights = options.weights;
    plain.covariance.cluster = options.covariance.cluster;
    DropWeights(engine, plain);
    DropClusters(engine, plain);
    const EstimationSample sample = GatherSample(engine, plain);
    const ScoreData data = ScoreDataOf(sample, settings.quantile);

    ScoreRuns runs(engine, options, settings, data);
    // This must finish first: the replicates are measured against its b and continue the random
    // stream where it stops.
    const ScoreRun estimate = runs.Estimate();
    ReportMaximumScoreResults(engine, options, sample, data, settings, estimate,
                              runs.Bootstrap(estimate.b));
  });
}

}  // namespace rorode
