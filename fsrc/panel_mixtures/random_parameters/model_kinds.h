// The single-equation models that take random parameters, and each one's fit without them.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/term.h"
#include "count_survival/counts/loglinear.h"
#include "count_survival/limited/limited_forms.h"
#include "criteria/density.h"
#include "criteria/estimation_sample.h"
#include "criteria/fit.h"
#include "criteria/parameter_layout.h"
#include "estimation/fit_request.h"
#include "likelihoods/counts/count_model.h"
#include "likelihoods/ordered/ordered_densities.h"
#include "likelihoods/selection/selection_densities.h"
#include "numerics/probability/links.h"
#include "panel_mixtures/random_parameters/mixed_frontier.h"

namespace rorode {

class Engine;
struct ModelOptions;

// ---- The models that have the form, each with its own parameters after the random block.

enum class Family {
  Binary,
  Linear,
  Poisson,
  NegativeBinomial,
  Censored,
  Ordered,
  Frontier,
  Survival,
  Size,       // of LOGLINEAR
  Bivariate,  // two probit equations, the second on ;Rh2
  Selection,  // a regression seen where the held probit selects it
  TwoPart,    // a regression on ;Rh1 seen where d = 1, and the probit or logit of d on ;Rh2
  // A regression seen where a probit selects it, with random parameters in both equations, the
  // probit's on the held probit's variables.
  RandomEffectsSelection,
};

// What a model of two probit equations sees of their outcomes.
enum class ProbitPair {
  Both,       // y1 and y2
  Selection,  // y2, and y1 only where y2 is 1
  Partial,    // y1, and y2 only where y1 is 1: the partial observability of BIVARIATE
  Product,    // y = y1 y2 only: the partial observability probit
};

struct ModelKind {
  Family family = Family::Binary;
  std::string_view name;   // 8 characters, of the title and of ;Table
  std::string_view title;  // of the model
  LinkCdf link = LinkCdf::Normal;
  std::optional<MixedFrontier> frontier;
  // A count's second equation, of zero inflation or a hurdle, and the variables of its logit.
  SecondEquation count_split = SecondEquation::None;
  TermList split_terms;
  // A count censored or truncated by ;Limit, or censored by the indicator of a second ;Lhs.
  bool count_limits = false;
  // The law of a count (of NEGBIN, NB2 unless the form says otherwise), and the variables of the
  // odds of NB-X.
  CountLaw count_law = CountLaw::Poisson;
  TermList odds_terms;

  // The count model whole, and not the plain law's density.
  bool counts_in_full() const {
    return count_split != SecondEquation::None || count_limits ||
           (count_law != CountLaw::Poisson && count_law != CountLaw::NegativeBinomial2);
  }
  SizeFamily size = SizeFamily::Exponential;  // of LOGLINEAR
  LimitForm limited = LimitForm::Censored;    // of the censored family: TOBIT, TRUNCATION, GROUPED
  ProbitPair pair = ProbitPair::Both;
  // Of the bivariate probit: the treatment form, y on ;Rhs and its treatment d, and d on ;Rh2,
  // whose earlier B has d's equation first.
  bool treatment = false;
  // Of the partial observability probit: errors apart (;Selection), their correlation held at 0.
  bool independent_errors = false;
  // Of a duration seen where the held probit selects it: the probit's regressors, whose
  // coefficients follow the scale, and then the loading of its error on the first random term.
  size_t selection_regressors = 0;
  // Of the two parts: their errors correlated, of a probit (the model selects by its link).
  bool correlated_parts = false;
  // Of a selected regression: where y is seen (where d = 1, where d = 0 with ;Limits, everywhere
  // with ;All), and whether it is censored at 0 (;Tobit).
  ObservedWhen observed = ObservedWhen::One;
  Censoring censoring = Censoring::None;

  // Of a selected regression: whether row value d of the selection variable has y.
  bool sees(double d) const {
    return observed == ObservedWhen::Always || (observed == ObservedWhen::One) == (d >= 0.5);
  }

  bool has_two_equations() const {
    return family == Family::Bivariate || family == Family::TwoPart ||
           family == Family::RandomEffectsSelection;
  }

  // The gamma's, the Weibull's and the inverse Gaussian's P.
  bool has_shape() const { return family == Family::Size && HasLoglinearShape(size); }
  bool has_scale() const {
    return family == Family::Linear || family == Family::Censored || family == Family::Survival;
  }
  size_t own_parameters() const {
    if (family == Family::Frontier) return frontier->own_parameters();
    if (family == Family::Size) return has_shape() ? 1 : 0;
    const size_t split = split_terms.size() + odds_terms.size();
    if (family == Family::Poisson) return split;
    if (family == Family::NegativeBinomial) {
      return split + (count_law == CountLaw::NegativeBinomialX ? 0 : 1);
    }
    // sigma and rho of a selected regression; the bivariate probits' is their correlation.
    if (family == Family::Selection || family == Family::RandomEffectsSelection) return 2;
    if (family == Family::TwoPart) return correlated_parts ? 2 : 1;
    if (family == Family::Survival && selection_regressors > 0) return selection_regressors + 2;
    return family == Family::Binary ? 0 : 1;
  }
};

ModelKind KindOf(Engine& engine, const ModelOptions& options);
// SELECT with random parameters in the held probit's equation as well.
ModelKind RandomEffectsSelectionKind();

// The outcomes of LOGIT are 0, 1, ..., J, each taken, with J at most 19 (or proportions of a
// binary outcome); returns their number.
size_t CheckLogitOutcomes(Engine& engine, const Series& y);

// Where a coefficient stands in the density: its index, and its place among that index's.
struct IndexPlace {
  size_t index = 0;
  size_t place = 0;
};

// The model without random parameters: its density, with the coefficients of `x` in its first
// index (a model of two equations: those of each equation in its own index, in the order of `x`),
// its fit, with the coefficients in the order of `x`, and the names of its own parameters, which
// follow the coefficients.
struct PooledModel {
  std::shared_ptr<const Density> density;
  Fit fit;
  std::vector<ParameterName> own;
  std::string own_heading;
  std::shared_ptr<const OrderedDensity> ordered;  // The density, of an ordered model.
  // Of the table, where the own parameters are not one block.
  std::vector<ParameterBlock> own_blocks;
  // Among the own parameters, the place of a negative binomial's theta.
  std::optional<size_t> dispersion;
  // The model of a count with a second equation or limits, whose own parameters are in its
  // layout's order, and the lines of the box that describe its limits.
  std::optional<CountModel> counts;
  std::vector<std::string> notes;
};

// Where the density has each coefficient of `x`, whose places among the right-hand side, the lists
// of the equations in turn, are `order`.
std::vector<IndexPlace> IndexPlaces(const ModelOptions& options, const ModelKind& kind,
                                    std::span<const size_t> order);
// Of each coefficient of the density, in its order, its place in `x`.
std::vector<size_t> DensityOrder(std::span<const IndexPlace> places);

// Fitted quietly, from least squares where the model has a scale; the ordered model shows its
// pooled fit, which it fits in the order of the right-hand side.
// The censored family takes its outcome and its least squares start from `limited`.
PooledModel FitPooledModel(Engine& engine, const ModelOptions& options, const ModelKind& kind,
                           const EstimationSample& sample, const SeriesList& x,
                           std::span<const size_t> order, const FitRequest& request,
                           const LimitedProblem* limited = nullptr);

}  // namespace rorode
