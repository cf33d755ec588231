/*
 * Runs a criterion through the minimiser and turns what happens into output lines, host messages,
 * warnings and result scalars. The minimiser calls back an observer: one shows the search and
 * explains its end, the other only watches for a stop request. After a displayed search the exit
 * status goes both to the user's scalar and to the run block, where the wrappers at the end read
 * it to decide which status a later failure leaves. Those wrappers clear the told status before
 * the work starts, so a search has to run inside them to be heard.
 */
#include "estimation/optimize.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/output.h"
#include "common/run_control.h"
#include "common/scalar_table.h"
#include "numerics/quadrature.h"

namespace rorode {
namespace {

// The width of the rules and of the ruled headings, so that both line up in the output.
constexpr size_t kRuleWidth = 57;
// Failures at trial points are counted over the whole search: the first five give a warning, and
// the sixth and later ones pass in silence.
constexpr int kMostFailuresReported = 5;

using RecordKind = IterationRecord::Kind;

// An explosive moving average shares the general message while the search goes on; only if the
// search ends there does Explain give it a message of its own. The return after the switch serves
// a value that is none of the listed obstacles.
Message MessageOf(Obstacle obstacle) {
  switch (obstacle) {
    case Obstacle::ThresholdsNotOrdered:
      return Message::ThresholdsNotOrdered;
    case Obstacle::InvalidLimit:
      return Message::BadLimits;
    case Obstacle::TooFewObservations:
      return Message::InsufficientDegreesOfFreedom;
    case Obstacle::Undefined:
    case Obstacle::MovingAverageExplosive:
      return Message::FunctionNotComputable;
    case Obstacle::ScaleNotPositive:
      return Message::SigmaNonpositive;
    case Obstacle::CorrelationOutOfRange:
      return Message::CorrelationOutOfRange;
    case Obstacle::ExtremeCount:
      return Message::CountNotComputable;
    case Obstacle::ExtremePanelCount:
      return Message::PanelCountNotComputable;
    case Obstacle::ExtremeConditionalLogit:
      return Message::ConditionalLogitNotComputable;
    case Obstacle::Other:
      return Message::CriterionNotComputable;
  }
  return Message::FunctionNotComputable;
}

// The enumerator's value is the index, so the names must stand in the order of SearchMethod and a
// new method needs a name here. Each is padded to six characters, the width of the A6 field in the
// header.
std::string_view MethodName(SearchMethod method) {
  constexpr std::string_view kNames[] = {" D/F/P", "NEWTON", "  BHHH", "SteDes", "  BFGS"};
  return kNames[static_cast<size_t>(method)];
}

// The resize pads a short heading with dashes and cuts one that is longer than the width: "Parms"
// is followed by 52 dashes to make 57.
void WriteRuledHeading(Output& out, std::string heading, size_t width = kRuleWidth) {
  heading.resize(width, '-');
  out.WriteOutputLine(heading);
}

// The format holds four numbers and starts a new line for the next four, so 11 values take lines
// of 4, 4 and 3.
void WriteFourToALine(Output& out, const std::string& heading, VectorView values) {
  WriteRuledHeading(out, heading);
  out.Line("(4D12.5)", values);
}

// Shows a search as it goes, and afterwards how it ended.
class SearchDisplay : public SearchObserver {
 public:
  // The settings are kept by reference, so they must outlive the display.
  SearchDisplay(Engine& engine, const EstimationSettings& settings)
      : engine_(engine), out_(engine.out()), settings_(settings) {}
  // Hiding in the destructor covers the ways out by exception too, as when the search throws or
  // the command is abandoned for want of results.
  ~SearchDisplay() override { engine_.host().HideIterationDisplay(); }

  void OnStart(SearchMethod method, VectorView b) override {
    // A copy is kept because the search moves its parameters on, and the check of early
    // convergence compares the two. It comes before the header, which may print these values.
    start_.assign(b.begin(), b.end());
    engine_.host().ShowIterationHeader(static_cast<int>(settings_.maximum_iterations),
                                       MethodName(method));
    if (settings_.technical_output > 0) WriteHeader(method);
  }

  void OnEvent(SearchEvent event) override {
    switch (event) {
      case SearchEvent::InitialIterationsBegin:
        return Trace("Initial iterations to improve starting values");
      case SearchEvent::MainIterationsBegin:
        return Trace("Begin main iterations for optimization.");
      case SearchEvent::IndefiniteAtStart:
        // ReportWarning and Say do not ask whether warnings are wanted, so this case asks first;
        // the next one goes through Warn, which asks by itself.
        if (!warns()) return;
        ReportWarning(engine_, Message::HessianIndefiniteAtStart,
                      "Hessian is not positive definite at start values.");
        return Say({"B0 is too far from solution for Newton method.",
                    "Switching to BFGS as a better solution method."});
      case SearchEvent::IndefiniteLater:
        return Warn({"Hessian is not definite at current values.",
                     "Switching to BFGS (gradient based) method.",
                     "(Not a failure. Just looking for a better algorithm.)"});
    }
  }

  void OnIteration(size_t iteration, VectorView b, const CriterionValue& at) override {
    PrintIterationValues(engine_, settings_.technical_output, iteration, b, at);
  }

  void OnConvergenceTest(size_t iteration, const ConvergenceTest& test) override {
    ReportConvergence(engine_, settings_.technical_output, iteration, test);
  }

  void OnTry(int number, const StepRecord& record, bool computed) override {
    // The host receives each try whatever the output level; the printed line needs level 4.
    engine_.host().SendIterationValues(
        {.kind = computed ? RecordKind::TrialStep : RecordKind::FailedTrialStep,
         .iteration = number,
         .values = {record.step, record.value}});
    if (settings_.technical_output < 4) return;
    // Try 0 opens a line search, so the heading is written once for each search.
    if (number == 0) WriteRuledHeading(out_, "Line Search");
    out_.Line("('Try =',I3,' F=',D11.4,' Step=',D11.4,' Slope=',D11.4)", number, record.value,
              record.step, record.slope);
  }

  // A trial point beyond the model's range is no error: the search tries another.
  void OnNotComputable(const NotComputable& failure) override {
    // The obstacle is noted before the limit on warnings is tested, so that Explain knows the last
    // one even after the warnings have ceased.
    last_obstacle_ = failure.obstacle;
    if (++failures_ > kMostFailuresReported) return;
    WarnOfObstacle(engine_, failure);
  }

  // An empty result lets the search go on. During replications a stop ends it without a question.
  // Otherwise the user may decline to stop, stop at once, or, if there are results, stop and see
  // them.
  std::optional<SearchEnding> Interruption(bool has_results) override {
    RunControlBlock& run = engine_.run();
    if (!run.stop_requested) return std::nullopt;
    if (run.IsReplicationActive()) return SearchEnding::Stopped;
    EngineHost& host = engine_.host();
    std::optional<SearchEnding> ending;
    if (host.AskYesNo("Stop button pressed. Stop iterations?", true)) {
      if (!has_results || !host.AskYesNo("Display results as of this iteration?", false)) {
        // The request stays set on this path, as it does for a replication, so code that looks at
        // it later still sees the stop.
        return SearchEnding::Stopped;
      }
      ending = SearchEnding::ResultsRequested;
    }
    // The request has been answered, either by going on or by asking for results. Left set, it
    // would bring the same question at the next check, or stop work that follows.
    run.stop_requested = false;
    return ending;
  }

  void ReportEnding(const Minimum& minimum) {
    Explain(minimum);
    // A search without results shows its function values even at output level 0, since no later
    // output will.
    if (settings_.technical_output > 0 || !minimum.has_results()) WriteFunctionValues(minimum);
    Trace("Exit status appears above.");
    IterationRecord last{.kind = RecordKind::Finished,
                         .iteration = static_cast<int>(minimum.iterations),
                         .method = std::string(MethodName(minimum.method))};
    // The record has a fixed number of places: a longer parameter vector is cut to fit, and a
    // shorter one leaves the remaining places as they were initialised.
    std::copy_n(minimum.parameters.begin(), std::min(last.values.size(), minimum.parameters.size()),
                last.values.begin());
    engine_.host().SendIterationValues(last);
  }

 private:
  using Lines = std::initializer_list<std::string_view>;

  // Warnings are silenced by the user's switch or by a replicate pass, whose many searches would
  // repeat them.
  bool warns() const { return !engine_.run().warnings_off && !engine_.run().IsReplicatePass(); }
  void Trace(std::string_view text) { out_.trace().Line("(A)", text); }
  // The trace receives the lines even in a replicate pass; the output does not. The views may
  // point into strings built in the call itself, which live only until the call ends, so the list
  // must not be stored.
  void Say(Lines lines) {
    for (const std::string_view line : lines) {
      Trace(line);
      if (!engine_.run().IsReplicatePass()) out_.WriteOutputLine(line);
    }
  }
  void Warn(Lines lines) {
    if (warns()) Say(lines);
  }

  // Each ending gets its own words here; the status itself is set by OptimizeModelFunction once
  // the report is done.
  void Explain(const Minimum& minimum) {
    switch (minimum.ending) {
      case SearchEnding::ConvergedInInitialIterations:
      case SearchEnding::Converged:
        WarnOfEarlyConvergence(minimum);
        return Say({format::Text("('Normal exit:',I4,' iterations. Status=0, F=',D16.7)",
                                 minimum.iterations, minimum.criterion.value)});
      case SearchEnding::IterationLimit:
        Say({format::Text("('Maximum of ',I4,' iterations. Exit iterations with status=1')",
                          settings_.maximum_iterations)});
        // A limit of 0 is a request to evaluate the start values only, so two more lines explain
        // why nothing moved.
        if (settings_.maximum_iterations > 0) return;
        return Say({"Maxit = 0. Computing LM statistic at starting values.",
                    "No iterations computed and no parameter update done."});
      case SearchEnding::ResultsRequested:
        return Say({format::Text("('Exit to results at user request after',I5,' iterations.')",
                                 minimum.iterations)});
      case SearchEnding::LineSearchFailed:
        Say({format::Text("('Line search at iteration',I3,' does not improve the function')",
                          minimum.iterations),
             "Exiting optimization"});
        // A line search that fails can still count as converged by its exit status, and then the
        // warning of a flat likelihood would mislead.
        if (minimum.exit_status() == ExitStatus::Converged) return;
        return Warn({"With <   4 iterations, this may not be a good solution to",
                     "the optimization. The log-likelihood is flat.  Try refit-",
                     "ting with ;Output=3 and examining the derivatives."});
      case SearchEnding::InitialIterationsFailed:
        return ReportNumberedMessage(engine_, Message::NoInitialImprovement,
                                     "Initial iterations cannot improve function.Status=3");
      case SearchEnding::StartNotComputable:
        return ReportNumberedMessage(engine_, Message::SearchFailed,
                                     "Cannot compute function at start values. Exit status=4.");
      case SearchEnding::NotComputable:
        // If no failure was ever noted, the optional is empty and equals no obstacle, so the
        // general message follows.
        if (last_obstacle_ == Obstacle::MovingAverageExplosive) {
          return ReportNumberedMessage(engine_, Message::ArmaxExplosive);
        }
        return ReportNumberedMessage(engine_, Message::SearchFailed,
                                     "Cannot compute function at current values. Exit status=4.");
      case SearchEnding::Stopped:
        return ReportNumberedMessage(engine_, Message::SearchFailed,
                                     "Iterations aborted by user request. Exit status=-1.");
    }
  }

  void WarnOfEarlyConvergence(const Minimum& minimum) {
    // Without a start noted by OnStart there is nothing to compare with.
    if (start_.empty()) return;
    if (minimum.ending == SearchEnding::ConvergedInInitialIterations) {
      return WarnOfInitialConvergence(minimum);
    }
    const bool quasi_newton =
        minimum.method == SearchMethod::Dfp || minimum.method == SearchMethod::Bfgs;
    // Quick convergence is remarkable only where more iterations were allowed: 4 iterations under
    // a limit of 100 bring the warning, 4 under a limit of 5 do not.
    if (quasi_newton && minimum.iterations <= 5 && settings_.maximum_iterations > 5) {
      Warn({"DFP and BFGS usually take more than 4 or 5  iterations to",
            "converge. If this problem was not set up to converge this",
            "quickly you might want to examine the results closely. If",
            "convergence is too early, tighten it with,   ; TLG=1.D-9."});
    }
  }

  void WarnOfInitialConvergence(const Minimum& minimum) {
    constexpr std::string_view kTest = "(A17,' Tolerance=',D10.4,', current value=',D10.4)";
    // Starts above any change to be expected, so that the first parameter replaces it. The loop
    // relies on the final parameters being at least as many as the starting ones.
    double least_change = 1e40;
    for (size_t j = 0; j < start_.size(); ++j) {
      least_change = std::min(least_change, std::abs(start_[j] - minimum.parameters[j]));
    }
    const ConvergenceMeasures& now = minimum.measures;
    Warn(
        {"NOTE: Convergence in initial iterations is rarely",
         "at a true function optimum. This may not be a",
         "solution (especially if initial iterations stopped).", IterationCount(minimum),
         "Convergence values:",
         format::Text(kTest, "Gradient Norm:", settings_.gradient_tolerance, now.gradient),
         format::Text(kTest, "Function Change:", settings_.function_tolerance, now.function_change),
         format::Text(kTest, "Parameter Change:", settings_.parameter_tolerance,
                      now.parameter_change),
         format::Text("('Smallest abs. param. change from start value =',D10.4)", least_change)});
    // One unmoved parameter is enough: from (1, 2) to (1.5, 2.000001) the least change is about
    // 1e-6, below 1e-5, and the line is added although the first parameter moved by 0.5.
    if (least_change < 1e-5) Warn({"At least one parameter did not leave start value."});
  }

  static std::string IterationCount(const Minimum& minimum) {
    return format::Text("('Exit from iterative procedure.',I5,' iterations completed.')",
                        minimum.iterations);
  }

  void WriteHeader(SearchMethod method) {
    out_.Rule(kRuleWidth);
    out_.WriteOutputLine("Nonlinear Estimation of Model Parameters");
    out_.Line("(A28,6X,A6)", "Method", MethodName(method));
    out_.Line("(A28,I12)", "Maximum iterations", settings_.maximum_iterations,
              "Maximum steps in line search", kMaximumLineSearchTries);
    out_.WriteOutputLine("Convergence criteria");
    out_.Line("(2X,A24,D14.5)", "Gradient norm", settings_.gradient_tolerance,
              "Change in function value", settings_.function_tolerance, "Maximum parameter change",
              settings_.parameter_tolerance);
    out_.WriteOutputLine("Nodes for quadrature");
    out_.Line("(A28,I12)", "Laguerre", LaguerreRuleSize(settings_.laguerre_points), "Hermite",
              HermiteRuleSize(settings_.hermite_points));
    out_.Line("('Replications for GHK simulator=',I9)", settings_.draws);
    // The starting values are listed from output level 3 on; the rest of the header from level 1.
    if (settings_.technical_output < 3) return;
    WriteRuledHeading(out_, "Starting Values", 40);
    for (size_t j = 0; j < start_.size(); ++j) {
      out_.Line("(14X,'B(',I3.3,')',D20.9)", j + 1, start_[j]);
    }
  }

  void WriteFunctionValues(const Minimum& minimum) {
    constexpr std::string_view kLayout = "(A20,D16.10,' at ',A5,' -----------')";
    Trace(IterationCount(minimum));
    // Where the start could not be computed there are no values at entry and exit to show, only
    // the count of iterations.
    if (minimum.ending == SearchEnding::StartNotComputable) return;
    out_.Line(kLayout, "Function value was", minimum.start_value, "entry");
    out_.Line(kLayout, "", minimum.criterion.value, "exit");
  }

  Engine& engine_;
  Output& out_;
  const EstimationSettings& settings_;
  Vector start_;
  // Counts all failures, including those that gave no warning.
  int failures_ = 0;
  std::optional<Obstacle> last_obstacle_;
};

// Overrides nothing but the check for a stop, so a search under it adds no progress or messages of
// its own.
class StopWatcher : public SearchObserver {
 public:
  explicit StopWatcher(const RunControlBlock& run) : run_(run) {}

  std::optional<SearchEnding> Interruption(bool) override {
    // Unlike the display, it asks no question: a stop leaves the search as an exception, and the
    // caller gets no Minimum.
    run_.ThrowIfStopped();
    return std::nullopt;
  }

 private:
  const RunControlBlock& run_;
};

}  // namespace

void WarnOfObstacle(Engine& engine, const NotComputable& failure) {
  if (engine.run().warnings_off) return;
  // Error boxes are off only while this warning is given, since a search may meet several such
  // points. The object needs its name: an unnamed one would end before the warning.
  const ScopedValue no_boxes(engine.run().error_boxes, false);
  const Message message = MessageOf(failure.obstacle);
  if (failure.text.empty()) return ReportWarning(engine, message);
  ReportWarning(engine, message, failure.text);
}

// Only the function value is asked for, and it is discarded: what counts is whether the evaluation
// throws. The answer is true even when warnings are off and nothing was said; exceptions other
// than NotComputable pass through.
bool WarnIfNotComputable(Engine& engine, const Criterion& criterion, VectorView parameters) {
  try {
    criterion.Evaluate(parameters, Curvature::None);
    return false;
  } catch (const NotComputable& failure) {
    WarnOfObstacle(engine, failure);
    return true;
  }
}

SearchMethod ChosenMethod(const ModelOptions& options, std::optional<SearchMethod> usual) {
  // An explicit choice beats the usual method: with Newton as usual and BHHH chosen, BHHH is used.
  // Without a usual method, the algorithm in the options counts even if the user did not choose
  // it.
  if (usual && !options.method.algorithm_chosen) return *usual;
  switch (options.method.algorithm) {
    case Algorithm::Dfp:
      return SearchMethod::Dfp;
    case Algorithm::Newton:
      return SearchMethod::Newton;
    case Algorithm::Bhhh:
      return SearchMethod::Bhhh;
    case Algorithm::SteepestDescent:
      return SearchMethod::SteepestDescent;
    // Any algorithm not named above is run as BFGS.
    default:
      return SearchMethod::Bfgs;
  }
}

Minimum OptimizeModelFunction(Engine& engine, const Criterion& criterion, Vector start,
                              SearchMethod method, const EstimationSettings& settings,
                              bool marks_likely_estimate, bool outer_product_at_estimate) {
  engine.out().trace().Line("('Entering iterative search for function optimizers.')");
  SearchDisplay display(engine, settings);
  // The order is gradient, function, parameters, the same in which ReportConvergence unpacks the
  // measures.
  const ConvergenceMeasures tolerances{settings.gradient_tolerance, settings.function_tolerance,
                                       settings.parameter_tolerance};
  // A search that cannot go on from its start has bad start values.
  Minimum minimum = FailingWith(ExitStatus::BadStartValues, [&] {
    return Minimize(criterion, std::move(start),
                    {method, settings.maximum_iterations, tolerances, marks_likely_estimate,
                     outer_product_at_estimate},
                    display);
  });
  display.ReportEnding(minimum);
  // The scalars are written before the command may be abandoned, so that a failed search still
  // leaves its iterations and exit status to be read.
  SetExitCode(engine, minimum.exit_status());
  engine.scalars().SetResultScalar("LASTITER", static_cast<double>(minimum.iterations));
  engine.scalars().SetResultScalar("OPT_EXIT", static_cast<double>(minimum.exit_status()));
  if (!minimum.has_results()) AbandonCommand(minimum.exit_status());
  return minimum;
}

// The told status is left alone, so a failure after a quiet search is still treated as one before
// any status was told.
Minimum OptimizeQuietly(Engine& engine, const Criterion& criterion, Vector start,
                        const SearchSettings& settings) {
  StopWatcher watcher(engine.run());
  return Minimize(criterion, std::move(start), settings, watcher);
}

void PrintIterationValues(Engine& engine, int output_level, size_t iteration, VectorView b,
                          const CriterionValue& at) {
  engine.host().SendIterationValues({.kind = RecordKind::Iteration,
                                     .iteration = static_cast<int>(iteration),
                                     .values = {at.value}});
  // The host has its record by now; printing starts at output level 2.
  if (output_level <= 1) return;
  Output& out = engine.out();
  out.Rule(kRuleWidth, '=');
  out.Line("('Current iteration',I5)", iteration);
  // More than ten parameters are printed in compact blocks, ten or fewer as a table with one line
  // each. The table reads one derivative for each parameter, so the gradient must be as long as b.
  if (b.size() > 10) {
    WriteFourToALine(out, "Parms", b);
    WriteFourToALine(out, "Dervs", at.gradient);
  } else {
    out.WriteOutputLine("Parameter          Value      Derivative");
    for (size_t j = 0; j < b.size(); ++j) {
      out.Line("('B(',I3.3,')',D18.6,D16.6)", j + 1, b[j], at.gradient[j]);
    }
  }
  out.Line("('Function value          ',D16.6)", at.value);
}

void ReportConvergence(Engine& engine, int output_level, size_t iteration,
                       const ConvergenceTest& test) {
  const auto [gradient, function_change, parameter_change] = test.measures;
  engine.host().SendIterationValues({.kind = RecordKind::Convergence,
                                     .iteration = static_cast<int>(iteration),
                                     .values = {gradient, function_change, parameter_change}});
  Output& out = engine.out();
  if (output_level > 0) {
    out.Line("('Convergence criteria at iteration',I4,'...')", iteration);
    const auto write = [&](std::string_view label, double value, bool met, std::string_view tag) {
      out.Line("(A25,D15.6,A17)", label, value, met ? tag : "");
    };
    write("Gradient norm", gradient, test.gradient_met, "[Grdnt Converged]");
    write("Function change", function_change, test.function_met, "[Funcn Converged]");
    write("Maximum parameter change", parameter_change, test.parameters_met, "[Parms Converged]");
  }
  // The line on convergence appears even at output level 0, but not in a replicate pass.
  if (!test.met() || engine.run().IsReplicatePass()) return;
  out.WriteOutputLine("Iterative procedure has converged");
  if (output_level > 0) out.Rule(kRuleWidth);
}

// The scalar is what the user reads; the told status is what the two functions below consult after
// a failure, so both must be set together.
void SetExitCode(Engine& engine, ExitStatus status) {
  engine.scalars()[scalar::kExitCode] = static_cast<double>(status);
  engine.run().told_status = status;
}

void FailingBeforeResultsWith(Engine& engine, ExitStatus status,
                              const std::function<void()>& work) {
  // A reference, not a copy: it is cleared so that a status from earlier work does not count, and
  // read again after the work has perhaps set it.
  std::optional<ExitStatus>& told = engine.run().told_status;
  told.reset();
  try {
    work();
  } catch (const CommandError& error) {
    // A status that the error already carries wins over both the told one and the default.
    if (error.status()) throw;
    throw CommandError(told ? StatusOfLaterFailure(*told) : status);
  }
}

void TellingFailureWith(Engine& engine, ExitStatus status, const std::function<void()>& work) {
  try {
    FailingBeforeResultsWith(engine, status, work);
  } catch (const CommandError& error) {
    // The status can be read without a test, because a CommandError that leaves the call above has
    // one: its own or the one given to it there.
    SetExitCode(engine, *error.status());
    throw;
  } catch (...) {
    // Other exceptions pass through FailingBeforeResultsWith unchanged, so the choice between the
    // told status and the default is made again here. The exception then goes on to the caller.
    const std::optional<ExitStatus> told = engine.run().told_status;
    SetExitCode(engine, told ? StatusOfLaterFailure(*told) : status);
    throw;
  }
}

}  // namespace rorode
