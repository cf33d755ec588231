// What a random-parameters model predicts at its estimates: each row at its individual's
// coefficients, and the partial effects at the means.
#pragma once

#include <span>

#include "criteria/estimation_sample.h"
#include "criteria/fit.h"
#include "criteria/series.h"
#include "numerics/matrix.h"
#include "panel_mixtures/random_parameters/mixture_specification.h"
#include "panel_mixtures/random_parameters/model_kinds.h"
#include "panel_mixtures/random_parameters/row_predictions.h"

namespace rorode {

class Engine;
struct MissingValue;
struct ModelOptions;

// The frontier lists each row's E[u|.] given its firm's data and keeps the frontier x'b(i) and the
// residual y - x'b(i) at the individual's coefficients.
RowPredictions PredictFrontierRows(const RandomParameterSpecification& specification,
                                   const EstimationSample& sample, const SeriesList& x,
                                   const SeriesList& shifters, VectorView estimates,
                                   Vector inefficiency);

// Each row's prediction at its individual's coefficients: the means of the random parameters,
// shifted by the individual's variables of ;RPM=list, with the model's own parameters. A binary
// model lists and keeps P(y = 1); an ordered one lists and keeps under ;Prob= the probability of
// the outcome observed, and under ;Keep= the mean outcome; a duration x'b of ln t, as the model
// without random parameters keeps it; the others their mean.
RowPredictions PredictRows(const ModelKind& kind, const RandomParameterSpecification& specification,
                           const EstimationSample& sample, const SeriesList& shifters,
                           const PooledModel& pooled, VectorView estimates);

// Of two probit equations, each row's probability that both outcomes are 1 at its individual's
// coefficients, Phi2(x1'b1(i), x2'b2(i), rho): listed and kept under ;Keep= and ;Prob=, with the
// residual y1 y2 - P (y - P of the partial observability probit). `places` puts each coefficient
// of `x` in its equation. A row that misses a regressor (one not selected, of a selection) has
// none.
RowPredictions PredictProbitPairRows(const RandomParameterSpecification& specification,
                                     const EstimationSample& sample, const SeriesList& x,
                                     std::span<const IndexPlace> places, const SeriesList& shifters,
                                     VectorView estimates, double rho, const MissingValue& missing);

// Of two parts, or of a selection with random parameters in both equations, each row's
// E[y | d = 1] at its individual's coefficients, kept under ;Keep= and listed: x'b(i), and x'b(i)
// + rho sigma phi(v'g(i))/Phi(v'g(i)) of errors correlated; also where d = 0, if the row has the
// regressors of y. The residual y - E[y | d = 1] where d = 1. `estimates` are as reported, with
// sigma and rho.
RowPredictions PredictTwoPartRows(const ModelKind& kind,
                                  const RandomParameterSpecification& specification,
                                  const EstimationSample& sample, const Series& d,
                                  const SeriesList& x, std::span<const IndexPlace> places,
                                  const SeriesList& shifters, VectorView estimates,
                                  const MissingValue& missing);

// y where d = 1, and the missing code where it is not seen.
Series SeenOutcome(const EstimationSample& sample, const Series& d, const MissingValue& missing);

// Both outcomes are 1: y1 y2 of the bivariate probit (y1 is not read where y2 = 0), y of the
// partial observability probit.
Series BothOutcomes(const EstimationSample& sample);

// The coefficients of the sample's regressors in their order at the means of the random terms: a
// random one's mean moved by ;RPM=list at the means of the list, b + d'z, and exp(b + d'z) of a
// lognormal one; then the parameters at `also`; with their covariance by the delta method.
Fit CoefficientsAtTheMeans(const RandomParameterSpecification& specification,
                           const SeriesList& shifters, std::span<const size_t> order,
                           const Fit& fit, std::span<const size_t> also = {});

// ;Margin: the effects at the means of the data and of the coefficients (a lognormal one's at
// exp of its mean). The shifts of the means by ;RPM=list enter as the coefficients of their
// variables, sum over r of delta(r, h) times the mean of r's variable. ORDERED gives its own
// table; REGRESS, whose effects are its coefficients, none.
void ReportEffectsAtMeans(Engine& engine, const ModelOptions& options, const ModelKind& kind,
                          const RandomParameterSpecification& specification,
                          const EstimationSample& sample, const SeriesList& x,
                          const SeriesList& shifters, std::span<const size_t> order,
                          const PooledModel& pooled, const Fit& fit);

}  // namespace rorode
