// ORDERED;QMV, what its fixed form and its form with random constants share: the checks of the
// data and of the lists of its three equations, its start, the scale on which its correlations are
// searched for, and its table.
#pragma once

#include <array>
#include <cstddef>

#include "common/term.h"
#include "criteria/estimation_sample.h"
#include "criteria/fit.h"
#include "criteria/parameter_layout.h"
#include "criteria/series.h"
#include "estimation/restricted_start.h"

namespace rorode {

class Engine;
struct ModelOptions;

// The outcome, the slopes of y and the namelists XR and XM, each without its ONE; the sample
// without the rows that miss a variable of any of them.
struct MisreportingProblem {
  static constexpr size_t kEquations = 3;
  std::array<TermList, kEquations> equations;
  EstimationSample sample;
  SeriesList x;
  SeriesList reporting;
  SeriesList inflation;
  ParameterLayout layout;
};

// Ends the command with message 789 where the data or the lists do not do.
MisreportingProblem SetUpMisreporting(Engine& engine, const ModelOptions& options);

// From B0QMV, whole (its longer forms go on with the standard deviations of the random constants
// and the elements below the diagonal of their Cholesky factor), or from B, MU, BR and BM; ends the
// command with message 699 where they do not do.
Vector MisreportingStart(Engine& engine, const MisreportingProblem& problem);

// The start of the search from `values`, whose correlations are on its scale, 2 atanh(rho), with
// ;Start, ;Rst (which gives a correlation as the table shows it) and ;RhoRY and ;RhoRM, which fix
// one.
RestrictedStart MisreportingSearchStart(Engine& engine, const ModelOptions& options,
                                        ParameterRange correlations, const Vector& values);

// The fit with its correlations as the table shows them, rho = tanh(t / 2).
Fit WithReportedCorrelations(Fit fit, ParameterRange correlations);

// The start matrix B0QMV is used once: it goes after the model.
void DeleteMisreportingStart(Engine& engine);

}  // namespace rorode
