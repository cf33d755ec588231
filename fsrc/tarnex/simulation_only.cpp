/*
 * Evaluates a choice model at the estimates kept in the matrix B instead of fitting it.
 * SimulateFromPreviousEstimates reads and checks B, brings it to the form the likelihood takes,
 * reports the log likelihood there, and then predicts and keeps the results of the rows. The
 * report comes before the predictions because it ends the command when the likelihood cannot be
 * computed at those values.
 */
#include "tarnex/simulation_only.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "common/engine.h"
#include "common/matrix_table.h"
#include "common/messages.h"
#include "common/names.h"
#include "common/output.h"
#include "common/scalar_table.h"
#include "criteria/likelihood_sums.h"
#include "tarnex/choice_predictions.h"
#include "tarnex/choice_results.h"

namespace rorode {

void ReportPreviousEstimates(Engine& engine, const Likelihood& likelihood, VectorView estimates,
                             std::string_view title, size_t observations) {
  double log_likelihood = 0;
  try {
    log_likelihood = LogLikelihoodAt(likelihood, estimates);
  } catch (const NotComputable&) {
    // A likelihood that throws and one that comes out infinite or undefined are brought together
    // here, so that the single test below catches both.
    log_likelihood = std::numeric_limits<double>::quiet_NaN();
  }
  if (!std::isfinite(log_likelihood)) {
    Fail(engine, Message::ChoiceNotSimulated, "Could not compute probabilities for simulation.");
  }
  Output& out = engine.out();
  const std::string rule = "+" + std::string(45, '-') + "+";
  out.WriteOutputLine(rule);
  out.Line("('| ',A43,' |')", title);
  out.Line("('| ',A43,' |')", "Model Simulation Using Previous Estimates");
  out.Line("('| ',A22,9X,I8,4X,' |')", "Number of observations", observations);
  out.Line("('| ',A22,F21.5,' |')", "Log likelihood", log_likelihood);
  out.WriteOutputLine(rule);
  // LOGL is stored after the test for a finite value, so a failed simulation does not put NaN in
  // it.
  engine.scalars()[scalar::kLogl] = log_likelihood;
}

// ;Use: the model at the previous estimates, the matrix B, evaluated once in place of a fit, and
// what it keeps of each row there.
Vector PreviousEstimates(Engine& engine, size_t parameters) {
  const std::optional<MatrixId> id = LookupName(engine, engine.matrices(), "B");
  const Matrix* const b = id ? &engine.matrices()[*id] : nullptr;
  // A row or a column is accepted, but a 2 by 3 matrix is refused even for 6 parameters. The test
  // for a missing B must come first, since the others read through the pointer.
  if (!b || b->size() != parameters || (b->rows() != 1 && b->columns() != 1)) {
    Fail(engine, Message::ChoiceMismatchedModel, "Mismatch between current and last models.");
  }
  return ToVector(b->elements());
}

Vector SimulateFromPreviousEstimates(Engine& engine, const ModelOptions& options,
                                     const ChoiceSample& sample,
                                     const SituationLikelihood& likelihood, size_t parameters,
                                     std::string_view title, const FullModelFit* full) {
  const Vector previous = PreviousEstimates(engine, parameters);
  // B is counted and read in the form in which it was kept, before any conversion; the converted
  // vector is what is evaluated, used for the rows and returned.
  const Vector estimates = full ? full->AsFitted(previous) : previous;
  ReportPreviousEstimates(engine, likelihood, estimates, title, sample.used());
  KeepRowResults(engine, options, sample, PredictSituations(nullptr, likelihood, sample.rows),
                 estimates, full != nullptr);
  return estimates;
}

}  // namespace rorode
