// The estimators of 2SLS and LIML, whose instruments are the z of the sample.
#pragma once

#include "linear/regression/regression.h"

namespace rorode {

Regression FitTwoStage(const RegressionTask& task);

// Limited-information maximum likelihood. The endogenous regressors come first.
Regression FitLiml(const RegressionTask& task, size_t endogenous_count);

// The jackknife estimator of Angrist, Imbens and Krueger (1999), or with ;IJIVE the form that first
// partials out the exogenous regressors.
Regression FitJackknife(const RegressionTask& task);

ReportLines InstrumentList(const RegressionTask& task);

}  // namespace rorode
