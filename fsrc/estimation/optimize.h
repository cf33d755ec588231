// The optimizer as the user meets it: its progress, its messages, the stop button and EXITCODE.
#pragma once

#include <functional>

#include "criteria/optimizer.h"

namespace rorode {

class Engine;
struct EstimationSettings;
struct ModelOptions;

// The method of ;Alg= if the user chose one, else `usual`, else that of the command.
SearchMethod ChosenMethod(const ModelOptions& options, std::optional<SearchMethod> usual = {});

// Minimises a criterion, tells how that went, and keeps EXITCODE, OPT_EXIT and LASTITER. Ends the
// command if there are no results. See SearchSettings for the last two.
Minimum OptimizeModelFunction(Engine& engine, const Criterion& criterion, Vector start,
                              SearchMethod method, const EstimationSettings& settings,
                              bool marks_likely_estimate = false,
                              bool outer_product_at_estimate = false);

// The same without a word or a scalar, for a search on the way to another. The caller looks at
// has_results(). A stop request ends the run.
Minimum OptimizeQuietly(Engine& engine, const Criterion& criterion, Vector start,
                        const SearchSettings& settings);

// The warning that a search gives of a point where its criterion cannot be computed: the thresholds
// out of order, a scale not positive. Where a search on the way to another failed quietly,
// WarnIfNotComputable says why before its caller's message: true if the criterion cannot be
// computed at `parameters`.
void WarnOfObstacle(Engine& engine, const NotComputable& failure);
bool WarnIfNotComputable(Engine& engine, const Criterion& criterion, VectorView parameters);

// For an estimator that does its own iterations: the lines that ;Output=n asks for.
void PrintIterationValues(Engine& engine, int output_level, size_t iteration, VectorView b,
                          const CriterionValue& at);
void ReportConvergence(Engine& engine, int output_level, size_t iteration,
                       const ConvergenceTest& test);

void SetExitCode(Engine& engine, ExitStatus status);

// Runs an estimator. A failure that carries no status of its own leaves `status` (a model that
// could not be set up) until the estimator has told a status of its own, by a search
// (`SetExitCode`) or by its results; after that, the status told, or NotComputable in place of 0.
void FailingBeforeResultsWith(Engine& engine, ExitStatus status, const std::function<void()>& work);

// The same for a command that keeps the model before it in force (KERNEL, DSTAT;Panel), whose
// EXITCODE the command loop leaves alone: a failure writes its status here.
void TellingFailureWith(Engine& engine, ExitStatus status, const std::function<void()>& work);

}  // namespace rorode
