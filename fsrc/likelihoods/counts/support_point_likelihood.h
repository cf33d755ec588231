// The panel Poisson model whose groups fall into latent classes, the support points of Heckman and
// Singer (1984).
#pragma once

#include "criteria/likelihood.h"
#include "numerics/probability/links.h"

namespace rorode {

// Parameters: the common slopes, a block for each class, the logarithms of the classes' relative
// probabilities, and the coefficients of the split.
struct SupportPointModel {
  Series y;
  SeriesList common;
  SeriesList specific;
  size_t classes = 2;
  Series log_exposure;  // May be empty.
  SeriesList split;     // With any, y is a Poisson count with probability F, and otherwise 0.
  LinkCdf link = LinkCdf::Normal;

  size_t first_of_class(size_t c) const { return common.size() + c * specific.size(); }
  size_t first_prior() const { return first_of_class(classes); }
  size_t first_of_split() const { return first_prior() + classes; }

  double LogMean(VectorView b, size_t observation, size_t c) const;
  Vector Priors(VectorView b) const;
};

class SupportPointLikelihood : public Likelihood {
 public:
  SupportPointLikelihood(const EstimationSample& sample, SupportPointModel model);

  TileFunction At(VectorView b) const override;

  // The probabilities of the classes, given a group's counts.
  Vector Posterior(VectorView b, size_t group) const;
  double Probability(VectorView b, size_t observation, size_t c) const;

 private:
  double GroupLogLikelihood(VectorView b, VectorView priors, Unit& group) const;

  SupportPointModel model_;
};

}  // namespace rorode
