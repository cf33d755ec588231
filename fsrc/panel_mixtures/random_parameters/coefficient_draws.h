// The draws of the random coefficients: the law of each one's term and the form its coefficient
// takes of it.
#pragma once

#include <memory>
#include <vector>

#include "criteria/density.h"
#include "criteria/estimation_sample.h"
#include "criteria/likelihood.h"
#include "criteria/mixed_likelihood.h"
#include "criteria/series.h"
#include "numerics/random/draws.h"
#include "panel_mixtures/random_parameters/mixture_specification.h"

namespace rorode {

struct DrawForm {
  TermLaw law = TermLaw::Normal;
  CoefficientForm form = CoefficientForm::Linear;
  double sign = 1;
  double shift = 0;
  bool symmetric = true;  // turning the sign of its spread leaves the model as it is
};

DrawForm FormOf(const RandomParameter& parameter);

// With ;AR1 each coefficient has a term of its law for every period; the term of a spread tied to
// its mean is centred, so that the coefficient is its mean times 1 + v(t). The random coefficients
// are those of the density's index `index`.
std::shared_ptr<const Likelihood> AutocorrelatedModel(
    const RandomParameterSpecification& specification, const EstimationSample& sample,
    std::shared_ptr<const Density> density, const DrawPlan& plan, const SeriesList& shifters,
    std::vector<Mixing::CellEffect> cell_effects, size_t index = 0);

}  // namespace rorode
