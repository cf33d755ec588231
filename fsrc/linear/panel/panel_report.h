// What the reports of all panel estimators have in common.
#pragma once

#include "estimation/results/model_report.h"
#include "linear/panel/group_moments.h"
#include "linear/panel/panel.h"

namespace rorode {

// Of a least-squares fit to the panel whose moments, with y last, are given.
RegressionSummary SummarizePanelFit(const Panel& panel, const GroupMoments& moments,
                                    size_t parameters, double sum_of_squares);

// The command's regressors, and then ONE if there is a coefficient more than those.
TermList TermsFor(const PanelTask& task, VectorView coefficients);

// Fills in the table and the stored model of a linear prediction, and the scalar NGROUP.
void SetEstimates(const PanelTask& task, ModelReport& report, Vector b, SymmetricMatrix covariance);

// Under AR(1), turns the last estimate from the constant of the quasi-differences into that of the
// levels.
void RestoreConstant(const Panel& panel, Vector& b, SymmetricMatrix& covariance);

// The line that tells of restrictions which the estimates obey.
std::string ConstraintLine(const FTest& test);

// Imposes ;CLS: on the estimates, and reports and stores the model. Returns the final estimates.
Vector ConcludePanelModel(const PanelTask& task, ModelReport& report);
// The same, and then serves ;List, ;Keep and ;Res with x'b.
void ConcludeAndPredict(const PanelTask& task, ModelReport report);
// Serves ;List, ;Keep and ;Res with x'b, for the final estimates b of the model reported.
void ListLinearPredictions(const PanelTask& task, const ModelReport& report, Vector b);

// Serves ;List, ;Keep and ;Res with x'b plus each observation's effect. Residuals, if given, stand
// for y less that prediction.
void ListPanelPredictions(const PanelTask& task, VectorView b, VectorView effects,
                          VectorView residuals = {});

// Each group's value, for each of its observations.
Vector ForObservations(const GroupLayout& groups, VectorView values);

// Error 131, with EXITCODE 2.
[[noreturn]] void FailCollinear(Engine& engine);
// Error 223, after the name of the regression.
[[noreturn]] void FailPerfectFit(Engine& engine, std::string_view regression);

}  // namespace rorode
