// Tests of a fitted regression's assumptions.
#pragma once

#include "linear/regression/regression.h"

namespace rorode {

// Adds to the summary the Breusch-Pagan and RESET tests that the command asks for, or implies.
void AddSpecificationTests(const RegressionTask& task, Regression& regression);

// Wu's test that the regressors which are not among the instruments are exogenous.
ReportLines WuTestBox(const RegressionTask& task, const Regression& regression);

// What each of the sample's z would do to the regression if it alone were added.
ReportLines AdditionalVariablesTable(const RegressionTask& task, const Regression& regression);

// The tests of Phillips and Perron (1988) that the coefficient of the last regressor, the lagged
// dependent variable, is 1.
ReportLines PhillipsPerronBox(const RegressionTask& task, const Regression& regression,
                              size_t lags);

}  // namespace rorode
