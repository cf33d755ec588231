/*
 * Turns a finished maximum score search and its bootstrap into output. A framed box is opened with
 * the title, filled with settings, scores and bootstrap measures, closed with a rule and handed
 * over with the coefficient table. Outside a replicate pass, a cross table and a list of
 * predictions follow, and the arcs tied with the estimate go to the output file if there is one.
 * Scores arrive as integers and are scaled for display.
 */
#include "choice/maximum_score/score_report.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "choice/binary/prediction_tables.h"
#include "common/engine.h"
#include "common/model_options.h"
#include "common/output.h"
#include "common/run_control.h"
#include "estimation/results/model_report.h"
#include "estimation/results/predictions.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

using std::numbers::pi;

void AddSettings(ReportLines& box, const ScoreData& data, const ScoreSettings& settings) {
  constexpr std::string_view kPair = "(A20,' =',I6,T35,A20,' =',I6)";
  box.AddLine("(A20,F8.3,T35,A20,' =',I6)", "Quantile", settings.quantile, "Number of Parameters",
              data.x.columns());
  box.AddLine(kPair, "Observations input", data.size(), "Maximum Iterations", kMostScoreIterations);
  box.AddLine(kPair, "End Game Iterations", settings.search.end_game_iterations,
              "Bootstrap Estimates", settings.replications);
  // The blank in " No" fills the three columns of A3.
  box.AddLine("(A20,5X,A3)", "Check Ties?", settings.search.records_ties ? "Yes" : " No",
              "Save bootstraps?", " No");
  box.AddLine("('Start values from ',A6,' (normalized)')",
              settings.given_start.empty() ? "MSCORE" : "user");
}

// The naive score is that of the first regressor alone, with the better of its signs.
void AddScores(ReportLines& box, const ScoreData& data, const ScoreSettings& settings,
               const ScoreRun& run) {
  // The search stops when its end game count reaches the setting or its iterations reach their
  // maximum. The count rises by at most one at a time, so equality marks the first case, and a
  // smaller count means that the maximum came first.
  if (run.end_game_iterations == settings.search.end_game_iterations) {
    box.AddLine("('Normal exit after ',I4,' iterations.')", run.end_game_iterations);
  } else {
    box.AddText("Maximum iterations exceeded.");
    box.AddLine("('End game iterations  =',I6)", run.end_game_iterations);
  }
  constexpr std::string_view kRow = "(4X,A10,F12.5,F13.5,F14.5)";
  const ScoreScale scale(data);
  // A column passed as the index equals a direction with 1 for that regressor and 0 elsewhere.
  // Reversing a direction negates its score, which is why the absolute value gives the better
  // sign.
  const Score naive = std::abs(data.ScoreOf(data.x.column(0)));
  box.AddText("Score functions:     Naive   At theta(0)      Maximum");
  box.AddLine(kRow, "       Raw", scale.Raw(naive), scale.Raw(run.start_score),
              scale.Raw(run.score));
  box.AddLine(kRow, "Normalized", scale.Normalized(naive), scale.Normalized(run.start_score),
              scale.Normalized(run.score));
}

void AddBootstrap(ReportLines& box, size_t replications, const ScoreBootstrap& bootstrap) {
  if (replications == 0) {
    box.AddText("No bootstraps. Std. errors = 0 reported.");
  } else {
    box.AddLine("('Estimated MSEs from',I4,' bootstrap samples')", replications);
    box.AddLine("('(Nonconvergence in',I4,' cases)')", bootstrap.unfinished);
    box.AddText("Angular deviation (radians) of bootstraps from estimate");
    box.AddLine("('Mean square =',F10.6,T37,'Mean absolute =',F10.6)",
                bootstrap.root_mean_square_angle, bootstrap.mean_angle);
  }
  box.AddText("Standard errors below are based on bootstrap mean squared");
  box.AddText("deviations.  These and the t-ratios are only approximations.");
}

void ReportPredictions(Engine& engine, const ModelOptions& options, const EstimationSample& sample,
                       const Vector& b) {
  Vector predicted = IndexesOf(sample.x, b);
  // The index is overwritten by the class it predicts, and an index of exactly 0 counts as a zero.
  // `predict` below must keep the same rule, or the table and the list would disagree.
  for (double& value : predicted) value = value > 0;
  ReportRuleCrosstab(engine, sample.y(), predicted);
  const auto predict = [&](const ListedObservation& observation) {
    const double index = Dot(observation.x, b);
    // The estimate is a direction and yields no probability, so `fifth` is left empty.
    return Prediction{.predicted = index > 0 ? 1.0 : 0.0, .fourth = index, .fifth = std::nullopt};
  };
  ListPredictedValues(engine, options,
                      {.dependent = options.variables.lhs.front(),
                       .inputs = options.variables.rhs,
                       .predict = predict,
                       .last_headings = "   x(i)b    Prob[Y=1]"});
}

void WriteToFile(Output& out, const ReportLines& report) {
  for (const std::string& line : report.lines()) out.WriteLineToOutputFile(line);
}

ReportLines TiesHeading(const ScoreRun& run) {
  ReportLines heading;
  heading.AddText("Analysis of score maximizing parameter values.");
  if (run.ties_overflowed) heading.AddText("WARNING. A file error occurred during the analysis.");
  heading.AddText("Hi/lo pairs = endpoints of intervals found by endgame search");
  heading.AddText("with the same max. score as the estimate.  Psi = angular de-");
  heading.AddText("viation of endpoints from estimate. Estimate is in region 1.");
  return heading;
}

// An arc of the far half of the circle is shown as one of the opposite direction.
void AddEndpoints(ReportLines& lines, VectorView b, TiedInterval arc) {
  // Replacing t by 2 pi - t and d by -d leaves b cos(t) + d sin(t) unchanged but swaps the ends:
  // an arc from 4.0 to 5.0 becomes one from 1.28 to 2.28. The new arc has no signature; the caller
  // compares those of its own list.
  if (arc.low >= pi) arc = {2 * pi - arc.high, 2 * pi - arc.low, -arc.direction};
  for (const auto& [name, angle] : {std::pair{"LOW", arc.low}, std::pair{"HIGH", arc.high}}) {
    lines.AddLine("(A4,2X,F9.5,5X,6F10.4:/(20X,6F10.5))", name, angle,
                  std::cos(angle) * b + std::sin(angle) * arc.direction);
  }
}

// A region is the arcs that classify every observation alike. That of the estimate comes first.
void WriteTieAnalysis(Output& out, const ScoreRun& run) {
  constexpr size_t kPageLines = 50;
  std::vector<TiedInterval> arcs = run.ties;
  // False sorts before true, so arcs with low <= 0, which contain or touch the estimate, lead. The
  // signature then brings equal classifications together, in order of discovery. The pair refers
  // to the signature, which saves a copy at each comparison.
  std::ranges::stable_sort(arcs, {}, [](const TiedInterval& arc) {
    return std::pair<bool, const std::vector<bool>&>(arc.low > 0, arc.signature);
  });
  size_t region = 0;
  // Without recorded ties the loop does not run, and not even the page header is written.
  for (size_t i = 0; i < arcs.size(); ++i) {
    ReportLines lines;
    lines.AddText("");
    // The sort has made equal signatures adjacent, so a change opens a new region: signatures A,
    // A, B give regions 1 and 2.
    if (i == 0 || arcs[i].signature != arcs[i - 1].signature) {
      lines.AddLine("('Region number',I3/'Low/High      Psi      Parameter Values')", ++region);
    }
    AddEndpoints(lines, run.b, arcs[i]);
    if (i == 0) out.WriteResultsPageHeader();
    // The block is built before this test because its height is taken off the 50 lines. The first
    // arc skips the break test, since its page has just been started.
    if (i == 0 || out.BreakPageAfter(kPageLines - lines.lines().size())) {
      WriteToFile(out, TiesHeading(run));
    }
    WriteToFile(out, lines);
  }
}

}  // namespace

// The total weight is the score when all observations are classified correctly, the most that can
// be reached. With weights 1000, -1000 and 1000 and two of the three correct, the score is 1000:
// Raw gives 1000/3000 = 0.333 and Normalized (0.333 + 1)/2 = 0.667. Both totals are divisors, so
// the data must not be empty.
ScoreScale::ScoreScale(const ScoreData& data)
    : total_units_(kScoreUnit * static_cast<double>(data.size())) {
  for (const Score weight : data.weights) total_weight_ += static_cast<double>(std::abs(weight));
}

// The caller adds the closing rule, after any lines of its own.
ReportLines ScoreTitleBox(size_t indent, size_t width) {
  ReportLines box = ReportLines::StartFramedBox(indent, width);
  box.AddText("Maximum Score Estimates of Linear Quantile");
  box.AddText("Regression Model from Binary Response Data");
  return box;
}

void ReportMaximumScoreResults(Engine& engine, const ModelOptions& options,
                               const EstimationSample& sample, const ScoreData& data,
                               const ScoreSettings& settings, const ScoreRun& run,
                               const ScoreBootstrap& bootstrap) {
  constexpr size_t kBoxWidth = 68;
  const double score = ScoreScale(data).Raw(run.score);
  // The bootstrap mean squared errors take the place of a covariance matrix, so the standard
  // errors rest on them.
  ModelReport report{
      .box = ScoreTitleBox(0, kBoxWidth),
      .table = {.dependent = sample.y().name(),
                .layout = {Coefficients("", sample.x)},
                .estimates = run.b,
                .covariance = bootstrap.mean_squared_error},
      .scalars = {.kreg = run.b.size(), .nreg = sample.size(), .lmda = {{"SCORE", score}}},
      .short_name = "MaxScore",
      .statistics = {{"ScoreFcn", score}}};
  AddSettings(report.box, data, settings);
  AddScores(report.box, data, settings, run);
  AddBootstrap(report.box, settings.replications, bootstrap);
  // The box must be closed before the report is handed over.
  report.box.AddBoxRule();
  ReportAndStore(engine, options, report);
  if (engine.run().IsReplicatePass()) return;

  ReportPredictions(engine, options, sample, run.b);
  // The run holds ties just when the settings asked for them; otherwise this writes nothing.
  if (engine.out().has_file()) WriteTieAnalysis(engine.out(), run);
}

}  // namespace rorode
