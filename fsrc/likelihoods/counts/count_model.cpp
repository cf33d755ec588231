/*
 * Turns the description of a count model into its parameter layout, densities, likelihood, fitted
 * probabilities and means. The layout's order of blocks governs everything: indexes() follows it,
 * and the list of roles taken from it tells which index is lambda's, which is sigma, and so on.
 * Probabilities and most means come from ObservedCount at a value v of the heterogeneity. In
 * estimation the mixed likelihood supplies v, while means and fitted probabilities sum over the
 * quadrature rule here.
 */
#include "likelihoods/counts/count_model.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "criteria/index_likelihood.h"
#include "criteria/mixed_likelihood.h"
#include "likelihoods/counts/count_laws.h"
#include "likelihoods/counts/loglinear_count_densities.h"
#include "likelihoods/counts/observed_count.h"
#include "numerics/lanes.h"

namespace rorode {
namespace {

using enum CountLaw;
using Roles = std::span<const BlockRole>;

constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();

// A model of the law alone, with no second equation, limit, dispersion index or heterogeneity.
bool IsPlain(const CountModel& model) {
  // An exposure does not stop a model from being plain, as the specialised densities take it as
  // well.
  return model.second == SecondEquation::None && model.limit_kind == CountLimit::None &&
         model.w.empty() && model.heterogeneity.size() == 0;
}

bool HasDispersionParameter(CountLaw law) {
  // The laws listed here take their spread from the dispersion index or have none. A new law gets
  // an Alpha block unless it is added to the list.
  return law != Poisson && law != NegativeBinomialX && law != GeneralizedPoisson &&
         law != GeneralizedPoissonP && law != Consul;
}

// The roles of the layout's blocks, one for each index.
std::vector<BlockRole> RolesOf(const ParameterLayout& layout) {
  std::vector<BlockRole> roles;
  for (const ParameterBlock& block : layout.blocks) roles.push_back(block.role);
  return roles;
}

ParameterBlock NamedBlock(BlockRole role, std::string_view scalar, const SeriesList& variables) {
  ParameterBlock block{.role = role};
  // Without variables the block still has one parameter, which is then the index itself.
  if (variables.empty()) block.parameters.push_back({std::string(scalar)});
  for (const Series& variable : variables) block.parameters.push_back({variable.name()});
  return block;
}

template <class D, class Formula>
double Evaluate(DensityPoint& at, Roles roles, const Formula& formula) {
  CountIndexes<D> indexes;
  // Index m is variable m of the dual number, so there may be no more roles than the five that
  // CountNumber holds. A role that the model lacks keeps its default value.
  for (size_t m = 0; m < roles.size(); ++m) indexes[roles[m]] = D::Variable(at.index(m), m);
  const D result = formula(indexes);
  for (size_t m = 0, k = 0; m < roles.size(); ++m) {
    at.first(m) = result.first[m];
    // The second derivatives are packed by rows of the lower triangle: three roles read (0,0),
    // (1,0), (1,1), (2,0), (2,1), (2,2). For first-order numbers kSecondCount is 0, and the loop
    // ends before it touches at.second.
    for (size_t n = 0; n <= m && k != D::kSecondCount; ++n) at.second(m, n) = result.second[k++];
  }
  return result.value;
}

// Differentiate, for a number of indexes that is known only at run time.
template <class Formula>
double DifferentiateByRole(DensityPoint& at, Roles roles, const Formula& formula) {
  // The formula is compiled for both orders, so it has to be generic in its number type.
  return at.wants_second() ? Evaluate<CountNumber<2>>(at, roles, formula)
                           : Evaluate<CountNumber<1>>(at, roles, formula);
}

// The expectation of term(v) over the model's heterogeneity.
template <class Term>
auto Integrate(const CountModel& model, const Term& term) {
  const QuadratureRule& rule = model.heterogeneity;
  // Without heterogeneity the term is taken once at v = 0, with no weight.
  if (rule.size() == 0) return term(0.0);
  decltype(term(0.0)) sum;
  for (size_t h = 0; h < rule.size(); ++h) sum += rule.weights[h] * term(rule.nodes[h]);
  return sum;
}

// Whether the mean over the heterogeneity has a closed form: that of a Poisson count whose probit
// treatment equation has its own regressors.
bool HasClosedMean(const CountModel& model) {
  // Each condition guards the formula of ClosedMean. It needs a sigma, errors that are jointly
  // normal, and a split that does not itself depend on v, as tau ln lambda would.
  return model.law == Poisson && model.second == SecondEquation::Treatment &&
         model.link == LinkCdf::Normal && !model.z.empty() && !model.reversed_split &&
         model.limit_kind == CountLimit::None && model.heterogeneity.size() > 0;
}

// E[y | d] of ln lambda = x'b + sigma v, d = 1 where z'g + u > 0 and corr(u, v) = rho:
// exp(x'b + sigma^2 / 2) Phi(q (z'g + rho sigma)) / Phi(q z'g), q = 2d - 1.
template <class D>
D ClosedMean(const CountModel& model, const CountIndexes<D>& indexes, const CountCase& observed) {
  const D& sigma = indexes[BlockRole::Heterogeneity];
  const D& split = indexes[BlockRole::SecondIndex];
  D shift = 0.0;
  if (model.correlated) {
    const D& t = indexes[BlockRole::Correlation];
    // This recovers rho from t = rho / sqrt(1 - rho^2): t = 0.75 gives 0.75 / 1.25 = 0.6. Any
    // finite t stands for a correlation inside (-1, 1). Without correlation the shift is 0 and the
    // two Bernoulli terms below cancel.
    shift = t / Sqrt(1 + Square(t)) * sigma;
  }
  const bool chosen = observed.indicator > 0.5;
  // The ratio of probabilities is a difference of logarithms, which still works where both are too
  // small to divide.
  return Exp(indexes[BlockRole::Index] + observed.log_exposure + Square(sigma) / 2 +
             LogBernoulli(model.link, chosen, split + shift) -
             LogBernoulli(model.link, chosen, split));
}

template <class D>
D MeanOf(const CountModel& model, const CountIndexes<D>& indexes, const CountCase& observed) {
  try {
    if (HasClosedMean(model)) return ClosedMean(model, indexes, observed);
    return Integrate(model,
                     [&](double v) { return ObservedCount(model, indexes, observed, v).Mean(); });
  } catch (const NotComputable&) {
    // One node of the rule at which the law is not computable makes the whole mean NaN.
    // LogDensity, in contrast, lets the exception through.
    return kNoValue;
  }
}

CountIndexes<CountNumber<1>> IndexesAt(Roles roles, std::span<const LinearIndex> indexes,
                                       VectorView b, VectorView variables) {
  CountIndexes<CountNumber<1>> values;
  for (size_t m = 0; m < roles.size(); ++m) {
    const size_t count = indexes[m].regressors().size();
    // The values are constants without slopes; CountNumber<1> is used because the laws are
    // instantiated for dual numbers only. Parameters and variables advance by separate counts, as
    // a scalar index multiplies no variable.
    values[roles[m]] = indexes[m].is_scalar() ? b[0] : Dot(b.first(count), variables.first(count));
    b = b.subspan(indexes[m].parameter_count());
    variables = variables.subspan(count);
  }
  return values;
}

class CountDensity : public Density {
 public:
  explicit CountDensity(const CountModel& model) : CountDensity(model, model.layout()) {}

  bool has_hessian() const override { return true; }

  void Check(VectorView b) const override {
    // The shape of Box-Cox and the logit of Pólya-Aeppli may have either sign. Box-Cox has its own
    // range check, which depends on the index and so is made at each observation.
    if (dispersion_ && model_.law != BoxCox && model_.law != PolyaAeppli) {
      RequirePositiveScale(b[dispersion_->first]);
    }
    // The negation refuses a NaN as well. The power of the negative binomial P is free in sign and
    // is not checked.
    if (model_.law == GeneralizedPoissonP && !(b[power_->first] > 0)) {
      throw NotComputable{Obstacle::CorrelationOutOfRange};
    }
  }

  double LogDensity(DensityPoint& at) const override {
    const CountCase observed = model_.CaseOf(at.observation());
    return DifferentiateByRole(at, roles_, [&](const auto& indexes) {
      // The density is conditional on the effect v; integrating over it is left to the likelihood.
      return ObservedCount(model_, indexes, observed, at.effect()).LogLikelihood();
    });
  }

  // Over the heterogeneity, which it integrates itself; the exposure, limit and indicator are the
  // observation's.
  double Mean(DensityPoint& at) const override {
    const CountCase observed = model_.CaseOf(at.observation());
    return DifferentiateByRole(
        at, roles_, [&](const auto& indexes) { return MeanOf(model_, indexes, observed); });
  }

 private:
  // The base class gets the indexes and roles_ the blocks of the same layout, so at.index(m)
  // belongs to roles_[m].
  CountDensity(const CountModel& model, const ParameterLayout& layout)
      : Density(model.indexes()),
        model_(model),
        roles_(RolesOf(layout)),
        dispersion_(layout.find(BlockRole::Dispersion)),
        power_(layout.find(BlockRole::Power)) {}

  CountModel model_;
  std::vector<BlockRole> roles_;
  std::optional<ParameterRange> dispersion_, power_;
};

}  // namespace

ParameterLayout CountModel::layout() const {
  ParameterLayout layout{NamedBlock(BlockRole::Index, "", x)};
  const auto add_if = [&](bool present, ParameterBlock block) {
    if (present) layout.blocks.push_back(std::move(block));
  };
  const bool inflated = second == SecondEquation::ZeroInflation;
  // This relies on the order of the enumerators: Selection, Treatment and IncidentalTruncation,
  // the kinds with an indicator, must stay last.
  const bool has_indicator = second >= SecondEquation::Selection;
  const ParameterBlock split = NamedBlock(BlockRole::SecondIndex, "Tau", z);
  const ParameterBlock correlation = NamedBlock(BlockRole::Correlation, "Rho", {});
  // Exactly one of the two calls below adds the split. A zero-inflated negative binomial without z
  // has x, Alpha, Tau by default, and x, Tau, Alpha with split_before_dispersion.
  const bool split_first = !inflated || split_before_dispersion;
  add_if(second != SecondEquation::None && split_first, split);
  add_if(HasDispersionParameter(law), NamedBlock(BlockRole::Dispersion, "Alpha", {}));
  add_if(!w.empty(), NamedBlock(BlockRole::DispersionIndex, "", w));
  add_if(inflated && !split_first, split);
  add_if(law == NegativeBinomialP || law == GeneralizedPoissonP,
         NamedBlock(BlockRole::Power, "P", {}));
  // Rho comes before Sigma in models without an indicator and after it in the others. Code that
  // reads parameters by position depends on this.
  add_if(correlated && !has_indicator, correlation);
  add_if(heterogeneity.size() > 0, NamedBlock(BlockRole::Heterogeneity, "Sigma", {}));
  add_if(correlated && has_indicator, correlation);
  return layout;
}

std::vector<LinearIndex> CountModel::indexes() const {
  std::vector<LinearIndex> all;
  for (const ParameterBlock& block : layout().blocks) {
    if (block.role == BlockRole::Index) {
      all.emplace_back(x);
    } else if (block.role == BlockRole::DispersionIndex) {
      all.emplace_back(w);
    } else if (block.role == BlockRole::SecondIndex && !z.empty()) {
      all.emplace_back(z);
    } else {
      // Alpha, the power, rho's t and sigma are scalars, and so is tau when there is no z.
      all.push_back(LinearIndex::Scalar());
    }
  }
  return all;
}

size_t CountModel::parameter_count() const { return CountDensity(*this).parameter_count(); }

SeriesList CountModel::variables() const { return IndexPrediction{indexes()}.variables(); }

CountCase CountModel::CaseOf(size_t i) const {
  // A missing series reads as 0, which for the log exposure means an exposure of 1.
  const auto value = [i](const Series& series) { return series.empty() ? 0 : series[i]; };
  return {value(y), value(log_exposure), value(limit), value(indicator)};
}

CountModel CountModel::WithDataAt(const CountCase& given) const {
  CountModel at = *this;
  const auto one = [](Series& series, double value) {
    // An empty series stays empty, since that marks data the model does not use. The others shrink
    // to one value, so only observation 0 of them can be read afterwards.
    if (!series.empty()) series = Series(series.name(), Vector{value});
  };
  one(at.y, given.y);
  one(at.log_exposure, given.log_exposure);
  // Limits are whole numbers, but a mean of them need not be: 4.6 becomes 5.
  one(at.limit, std::round(given.limit));
  one(at.indicator, given.indicator);
  return at;
}

bool CountModel::IsCensored(const CountCase& observed) const {
  // A count equal to the limit is censored on either side. The indicator is cut to a whole number
  // first, so 1.5 counts as 1, while 0.9 becomes 0 and is not censored.
  return (limit_kind == CountLimit::CensoredAbove && observed.y >= observed.limit) ||
         (limit_kind == CountLimit::CensoredBelow && observed.y <= observed.limit) ||
         (limit_kind == CountLimit::CensoredByIndicator &&
          std::abs(std::trunc(observed.indicator)) == 1);
}

CountModel CountModel::WithoutLimit() const {
  CountModel unlimited = *this;
  unlimited.limit_kind = CountLimit::None;
  unlimited.limit = {};
  return unlimited;
}

std::shared_ptr<const Density> CountDensityOf(const CountModel& model) {
  const bool plain = IsPlain(model);
  if (plain && model.law == Poisson) {
    return std::make_shared<PoissonDensity>(model.y, model.x, model.log_exposure);
  }
  if (plain && model.law == NegativeBinomial2) {
    return std::make_shared<NegativeBinomialDensity>(model.y, model.x, model.log_exposure);
  }
  // The general density handles any combination; the two above are shortcuts for the plain cases.
  return std::make_shared<CountDensity>(model);
}

std::shared_ptr<const Likelihood> CountDataLikelihood(const EstimationSample& sample,
                                                      const CountModel& model) {
  if (model.heterogeneity.size() == 0) {
    return std::make_shared<IndexLikelihood>(sample, CountDensityOf(model));
  }
  // The groups are cleared on a copy, so that v belongs to a single observation and is not shared
  // within a group.
  EstimationSample singles = sample;
  singles.groups = {};
  return std::make_shared<MixedLikelihood>(singles, CountDensityOf(model),
                                           Draws::Quadrature(model.heterogeneity), Mixing{});
}

// Roles and indexes are read from model_, not from the moved parameter, so model_ has to remain
// the first member.
FittedCounts::FittedCounts(CountModel model, Vector b)
    : model_(std::move(model)),
      roles_(RolesOf(model_.layout())),
      indexes_(model_.indexes()),
      b_(std::move(b)) {}

double FittedCounts::CountOutcomeProbability(VectorView variables,
                                             const CountCase& observed) const {
  if (observed.y < 0) return 0;
  const auto indexes = IndexesAt(roles_, indexes_, b_, variables);
  try {
    return Integrate(model_,
                     [&](double v) {
                       // The probabilities are averaged, not their logarithms, hence the Exp
                       // inside the integral.
                       return Exp(ObservedCount(model_, indexes, observed, v).LogLikelihood());
                     })
        .value;
  } catch (const NotComputable&) {
    // A point outside the law's range gets probability 0 here, while Mean gives NaN.
    return 0;
  }
}

double FittedCounts::Mean(VectorView variables, const CountCase& observed) const {
  const CountIndexes<CountNumber<1>> indexes = IndexesAt(roles_, indexes_, b_, variables);
  if (IsPlain(model_) && model_.law == Poisson) {
    return Exp(indexes[BlockRole::Index].value + observed.log_exposure);
  }
  return MeanOf(model_, indexes, observed).value;
}

IndexPrediction ExpectedCount(const CountModel& model) {
  // The plain Poisson model's mean is its density's, as its likelihood and its stored model take
  // it.
  if (IsPlain(model) && model.law == Poisson) return MeanOf(CountDensityOf(model));
  // The plain negative binomial 2 comes this way too, although its likelihood uses the specialised
  // density. This MeanOf takes a density and is not the template above.
  return MeanOf(std::make_shared<CountDensity>(model));
}

IndexPrediction HeterogeneityMean(const CountModel& model) {
  const std::vector<BlockRole> roles = RolesOf(model.layout());
  return {model.indexes(), [model, roles](DensityPoint& at) {
            const double log_exposure = model.CaseOf(at.observation()).log_exposure;
            return DifferentiateByRole(at, roles, [&](const auto& indexes) {
              // For a standard normal v, E[exp(sigma v)] = exp(sigma^2 / 2): a sigma of 0.5 raises
              // the mean by the factor exp(0.125), about 1.13.
              return Exp(indexes[BlockRole::Index] + log_exposure +
                         Square(indexes[BlockRole::Heterogeneity]) / 2);
            });
          }};
}

IndexPrediction TreatedMean(const CountModel& model) {
  const std::vector<BlockRole> roles = RolesOf(model.layout());
  return {model.indexes(), [model, roles](DensityPoint& at) {
            CountCase treated = model.CaseOf(at.observation());
            // Only the indicator is replaced. The indexes still come from the observation's own
            // regressors.
            treated.indicator = 1;
            return DifferentiateByRole(
                at, roles, [&](const auto& indexes) { return MeanOf(model, indexes, treated); });
          }};
}

}  // namespace rorode
