// The switches and flags of the run in progress.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <exception>
#include <optional>

#include "common/handles.h"
#include "numerics/optimization/exit_status.h"

namespace rorode {

class Dispatcher;

// Ends the command and the run, after a stop request.
class RunStopped : public std::exception {
 public:
  const char* what() const noexcept override { return "stopped by the user"; }
};

// What commands may know of the procedure that they run in.
struct ProcedureRunState {
  std::size_t pass = 1;
  // The statement being run, from 0.
  std::size_t statement = 0;
  // The scalar of EXECUTE;name=first,last, which CALC may not change.
  std::optional<ScalarId> loop_scalar;
  // Set by MATRIX;C(j)=... and compared with the thresholds of EXECUTE;T(j)=...
  std::array<double, 3> exit_criteria{};
};

// A model command that FOR[...] repeats over subsamples.
struct SubsampleLoopState {
  std::size_t subsamples = 0;
  std::size_t pass = 0;  // From 0. A pass over all observations may follow those of the subsamples.
  // The variable whose values cut the subsamples (none for a tag set), and the whole part of this
  // pass's value.
  std::optional<VariableId> variable;
  double key = 0;
};

struct RunControlBlock {
  // The only thing that another thread, or a signal handler, may write during a run.
  std::atomic<bool> stop_requested = false;

  bool skip_missing = false;  // SKIP: models leave out incomplete observations
  bool timer = false;         // TIMER
  bool debug = false;         // DEBUG: echo a procedure's commands, and ask after each command
  bool error_boxes = true;
  bool warnings_off = false;

  // Set by every numbered error. It ends the repetitions of a procedure.
  bool error_flag = false;
  // Numbered errors and failed estimations since the engine was made.
  std::size_t failures = 0;
  // The status that the estimator running now has told, by a search or by its results.
  std::optional<ExitStatus> told_status;

  // Set by a command after which the rest of the input must not run: a READ that failed.
  bool input_ended = false;

  // Present while a procedure runs.
  std::optional<ProcedureRunState> procedure;
  // Present during the passes of a FOR[...] loop.
  std::optional<SubsampleLoopState> subsample_loop;
  // The passes of a multiple imputation are going on.
  bool replicating = false;
  // One of those passes, and not the last: its results are collected and not shown.
  bool replicate_pass = false;
  // The number of imputed samples that the results being shown combine; otherwise 0.
  std::size_t imputations = 0;

  // The kernel's tables, while the command loop runs.
  Dispatcher* dispatcher = nullptr;

  bool IsReplicationActive() const { return replicating; }
  bool IsReplicatePass() const { return replicate_pass; }

  // For long loops.
  void ThrowIfStopped() const {
    if (stop_requested.load(std::memory_order_relaxed)) throw RunStopped();
  }
};

}  // namespace rorode
