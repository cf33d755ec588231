// A model of a count, put together from a law, a second equation, a limit and normal heterogeneity.
// Its likelihood, its probabilities and its mean all follow from this one description.
#pragma once

#include <memory>

#include "criteria/index_prediction.h"
#include "criteria/likelihood.h"
#include "criteria/parameter_layout.h"
#include "numerics/probability/links.h"
#include "numerics/quadrature.h"

namespace rorode {

// With lambda = exp(x'b) times the exposure, a dispersion parameter, and a dispersion index w'd.
enum class CountLaw {
  Poisson,
  NegativeBinomial2,         // The size is theta exp(w'd); alpha is 1 / theta.
  NegativeBinomial1,         // That times lambda.
  NegativeBinomialP,         // That times lambda^Q; the power parameter is Q = 2 - P.
  NegativeBinomialX,         // Poisson(lambda) many logarithmic variables, with odds exp(w'd).
  EndogenousStratification,  // NB2 with alpha exp(w'd), sampled in proportion to y.
  Gamma,                     // The parameter is the shape of the waiting times.
  BoxCox,                    // Poisson with the mean (1 + shape ln lambda)^(1 / shape).
  GeneralizedPoisson,        // The variance is lambda (1 + lambda w'd)^2.
  GeneralizedPoissonP,       // The variance is lambda (1 + lambda^(P - 1) w'd)^2.
  Consul,                    // The generalized Poisson with the mean lambda / (1 - exp(w'd)).
  PolyaAeppli,               // The parameter is the logit of the geometric ratio.
  PoissonInverseGaussian,    // The variance is lambda (1 + tau).
};

// What F(z'g) is the probability of.
enum class SecondEquation {
  None,
  ZeroInflation,         // a regime in which y is always 0
  Hurdle,                // y > 0
  Underreporting,        // an event's being counted
  Selection,             // an indicator of 1, without which y is not seen
  Treatment,             // an indicator of 1, which is also a regressor
  IncidentalTruncation,  // taking part, which an indicator of 0 leaves in doubt
};

enum class CountLimit {
  None,
  CensoredAbove,        // Counts of L or more are known only as such.
  CensoredBelow,        // Counts of L or less are.
  CensoredByIndicator,  // The count is at most y where the indicator is -1, at least y where +1.
  TruncatedAbove,       // Only counts below L are seen.
  TruncatedBelow,       // Only counts above L are.
};

// What is known of one observation beside its indexes.
struct CountCase {
  double y = 0;
  double log_exposure = 0;
  double limit = 0;
  double indicator = 0;
};

struct CountModel {
  CountLaw law = CountLaw::Poisson;
  Series y;  // Whole numbers.
  SeriesList x;
  SeriesList w;
  Series log_exposure;  // This and the other series are empty in a model that has no use for them.

  SecondEquation second = SecondEquation::None;
  LinkCdf link = LinkCdf::Normal;
  SeriesList z;                 // Without any, the index is tau ln lambda.
  bool reversed_split = false;  // F is the probability of the opposite.
  // The coefficients of a zero inflation come before theta, as in random parameters models, not
  // after it.
  bool split_before_dispersion = false;
  Series indicator;

  CountLimit limit_kind = CountLimit::None;
  Series limit;  // Whole numbers.

  // With a rule, ln lambda gains sigma v for a standard normal v. A probit second equation may have
  // an error that is correlated with v; the parameter is then t = rho / sqrt(1 - rho^2).
  QuadratureRule heterogeneity;
  bool correlated = false;

  // The blocks of the parameters, each of one index, without headings: b of lambda (Index), g of
  // the second equation or its tau (SecondIndex), alpha or the law's own parameter (Dispersion),
  // d of w'd (DispersionIndex), the power (Power), rho's t (Correlation) and sigma
  // (Heterogeneity).
  ParameterLayout layout() const;
  // Those of the layout's blocks, in its order.
  std::vector<LinearIndex> indexes() const;
  size_t parameter_count() const;
  // The regressors of all the indexes, in that order.
  SeriesList variables() const;

  CountCase CaseOf(size_t observation) const;
  // The model of one observation whose series (but not its regressors) have the given values: that
  // of a prediction at a point, such as the means.
  CountModel WithDataAt(const CountCase& given) const;
  bool IsCensored(const CountCase& observed) const;
  CountModel WithoutLimit() const;
};

// Of the model's observations, which are those of the sample. Its groups are ignored.
std::shared_ptr<const Likelihood> CountDataLikelihood(const EstimationSample& sample,
                                                      const CountModel& model);

// Given the effect v, for a likelihood that integrates over it in another way.
std::shared_ptr<const Density> CountDensityOf(const CountModel& model);

// The model at given parameters, for any values of its variables. A result that does not exist at
// those values is NaN.
class FittedCounts {
 public:
  FittedCounts(CountModel model, Vector b);

  double CountOutcomeProbability(VectorView variables, const CountCase& observed) const;
  double Mean(VectorView variables, const CountCase& observed) const;

 private:
  CountModel model_;
  std::vector<BlockRole> roles_;
  std::vector<LinearIndex> indexes_;
  Vector b_;
};

// E[y], under the limit if there is one, and given the indicator of selection or treatment: the
// density's mean. It takes the model's parameters only; the exposure, the limit and the indicator
// are data of each observation, which WithDataAt sets for a prediction at a point.
IndexPrediction ExpectedCount(const CountModel& model);

// exp(x'b + sigma^2 / 2), the mean of a Poisson count over its heterogeneity alone, whatever a
// second equation says of it: of a treatment d among the regressors, the mean that d would give if
// it were assigned at random.
IndexPrediction HeterogeneityMean(const CountModel& model);
// E[y | d = 1] of the treatment model at each observation, as if it were treated: averaged over the
// treated, the effect of d on it is the effect of the treatment on them.
IndexPrediction TreatedMean(const CountModel& model);

}  // namespace rorode
