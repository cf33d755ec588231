#include "likelihoods/counts/count_model.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "criteria/index_likelihood.h"
#include "criteria/mixed_likelihood.h"
#include "likelihoods/counts/count_laws.h"
#include "likelihoods/counts/loglinear_count_densities.h"
#include "likelihoods/counts/observed_count.h"

namespace rorode {
namespace {

using enum CountLaw;
using Roles = std::span<const CountRole>;

constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();

bool HasDispersionParameter(CountLaw law) {
  return law != Poisson && law != NegativeBinomialX && law != GeneralizedPoisson &&
         law != GeneralizedPoissonP && law != Consul;
}

LinearIndex IndexOfRole(const CountModel& model, CountRole role) {
  if (role == CountRole::Mean) return model.x;
  if (role == CountRole::DispersionIndex) return model.w;
  if (role == CountRole::Split && !model.z.empty()) return model.z;
  return LinearIndex::Scalar();
}

template <class D, class Formula>
double Evaluate(DensityPoint& at, Roles roles, const Formula& formula) {
  CountIndexes<D> indexes;
  for (size_t m = 0; m < roles.size(); ++m) indexes[roles[m]] = D::Variable(at.index(m), m);
  const D result = formula(indexes);
  for (size_t m = 0, k = 0; m < roles.size(); ++m) {
    at.first(m) = result.first[m];
    for (size_t n = 0; n <= m && k != D::kSecondCount; ++n) at.second(m, n) = result.second[k++];
  }
  return result.value;
}

// Differentiate, for a number of indexes that is known only at run time.
template <class Formula>
double DifferentiateByRole(DensityPoint& at, Roles roles, const Formula& formula) {
  return at.wants_second() ? Evaluate<CountNumber<2>>(at, roles, formula)
                           : Evaluate<CountNumber<1>>(at, roles, formula);
}

// The expectation of term(v) over the model's heterogeneity.
template <class Term>
auto Integrate(const CountModel& model, const Term& term) {
  const QuadratureRule& rule = model.heterogeneity;
  if (rule.size() == 0) return term(0.0);
  decltype(term(0.0)) sum;
  for (size_t h = 0; h < rule.size(); ++h) sum += rule.weights[h] * term(rule.nodes[h]);
  return sum;
}

// Whether the mean over the heterogeneity has a closed form: that of a Poisson count whose probit
// treatment equation has its own regressors.
bool HasClosedMean(const CountModel& model) {
  return model.law == Poisson && model.second == SecondEquation::Treatment &&
         model.link == LinkCdf::Normal && !model.z.empty() && !model.reversed_split &&
         model.limit_kind == CountLimit::None && model.heterogeneity.size() > 0;
}

// E[y | d] of ln lambda = x'b + sigma v, d = 1 where z'g + u > 0 and corr(u, v) = rho:
// exp(x'b + sigma^2 / 2) Phi(q (z'g + rho sigma)) / Phi(q z'g), q = 2d - 1.
template <class D>
D ClosedMean(const CountModel& model, const CountIndexes<D>& indexes, const CountCase& observed) {
  const D& sigma = indexes[CountRole::Sigma];
  const D& split = indexes[CountRole::Split];
  D shift = 0.0;
  if (model.correlated) {
    const D& t = indexes[CountRole::Correlation];
    shift = t / Sqrt(1 + Square(t)) * sigma;
  }
  const bool chosen = observed.indicator > 0.5;
  return Exp(indexes[CountRole::Mean] + observed.log_exposure + Square(sigma) / 2 +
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
    return kNoValue;
  }
}

CountIndexes<CountNumber<1>> IndexesAt(Roles roles, std::span<const LinearIndex> indexes,
                                       VectorView b, VectorView variables) {
  CountIndexes<CountNumber<1>> values;
  for (size_t m = 0; m < roles.size(); ++m) {
    const size_t count = indexes[m].regressors().size();
    values[roles[m]] = indexes[m].is_scalar() ? b[0] : Dot(b.first(count), variables.first(count));
    b = b.subspan(indexes[m].parameter_count());
    variables = variables.subspan(count);
  }
  return values;
}

class CountDensity : public Density {
 public:
  explicit CountDensity(const CountModel& model)
      : Density(model.indexes()), model_(model), roles_(model.roles()) {}

  bool has_hessian() const override { return true; }

  void Check(VectorView b) const override {
    if (model_.has(CountRole::Dispersion) && model_.law != BoxCox && model_.law != PolyaAeppli) {
      RequirePositiveScale(b[model_.position(CountRole::Dispersion)]);
    }
    if (model_.law == GeneralizedPoissonP && !(b[model_.position(CountRole::Power)] > 0)) {
      throw NotComputable{Obstacle::CorrelationOutOfRange};
    }
  }

  double LogDensity(DensityPoint& at) const override {
    const CountCase observed = model_.CaseOf(at.observation());
    return DifferentiateByRole(at, roles_, [&](const auto& indexes) {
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
  CountModel model_;
  std::vector<CountRole> roles_;
};

}  // namespace

std::vector<CountRole> CountModel::roles() const {
  std::vector<CountRole> all{CountRole::Mean};
  const auto add_if = [&](bool present, CountRole role) {
    if (present) all.push_back(role);
  };
  const bool inflated = second == SecondEquation::ZeroInflation;
  const bool has_indicator = second >= SecondEquation::Selection;
  add_if(second != SecondEquation::None && !inflated, CountRole::Split);
  add_if(HasDispersionParameter(law), CountRole::Dispersion);
  add_if(!w.empty(), CountRole::DispersionIndex);
  add_if(inflated, CountRole::Split);
  add_if(law == NegativeBinomialP || law == GeneralizedPoissonP, CountRole::Power);
  add_if(correlated && !has_indicator, CountRole::Correlation);
  add_if(heterogeneity.size() > 0, CountRole::Sigma);
  add_if(correlated && has_indicator, CountRole::Correlation);
  return all;
}

std::vector<LinearIndex> CountModel::indexes() const {
  std::vector<LinearIndex> all;
  for (const CountRole role : roles()) all.push_back(IndexOfRole(*this, role));
  return all;
}

bool CountModel::has(CountRole role) const { return std::ranges::count(roles(), role) > 0; }

size_t CountModel::position(CountRole role) const {
  size_t before = 0;
  for (const CountRole earlier : roles()) {
    if (earlier == role) break;
    before += IndexOfRole(*this, earlier).parameter_count();
  }
  return before;
}

size_t CountModel::parameter_count() const { return CountDensity(*this).parameter_count(); }

SeriesList CountModel::variables() const { return IndexPrediction{indexes()}.variables(); }

CountCase CountModel::CaseOf(size_t i) const {
  const auto value = [i](const Series& series) { return series.empty() ? 0 : series[i]; };
  return {value(y), value(log_exposure), value(limit), value(indicator)};
}

CountModel CountModel::WithDataAt(const CountCase& given) const {
  CountModel at = *this;
  const auto one = [](Series& series, double value) {
    if (!series.empty()) series = Series(series.name(), Vector{value});
  };
  one(at.y, given.y);
  one(at.log_exposure, given.log_exposure);
  one(at.limit, std::round(given.limit));
  one(at.indicator, given.indicator);
  return at;
}

bool CountModel::IsCensored(const CountCase& observed) const {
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
  const bool plain = model.second == SecondEquation::None && model.limit_kind == CountLimit::None &&
                     model.w.empty() && model.heterogeneity.size() == 0;
  if (plain && model.law == Poisson) {
    return std::make_shared<PoissonDensity>(model.y, model.x, model.log_exposure);
  }
  if (plain && model.law == NegativeBinomial2) {
    return std::make_shared<NegativeBinomialDensity>(model.y, model.x, model.log_exposure);
  }
  return std::make_shared<CountDensity>(model);
}

std::shared_ptr<const Likelihood> CountDataLikelihood(const EstimationSample& sample,
                                                      const CountModel& model) {
  if (model.heterogeneity.size() == 0) {
    return std::make_shared<IndexLikelihood>(sample, CountDensityOf(model));
  }
  EstimationSample singles = sample;
  singles.groups = {};
  return std::make_shared<MixedLikelihood>(singles, CountDensityOf(model),
                                           Draws::Quadrature(model.heterogeneity), Mixing{});
}

FittedCounts::FittedCounts(CountModel model, Vector b)
    : model_(std::move(model)),
      roles_(model_.roles()),
      indexes_(model_.indexes()),
      b_(std::move(b)) {}

double FittedCounts::CountOutcomeProbability(VectorView variables,
                                             const CountCase& observed) const {
  if (observed.y < 0) return 0;
  const auto indexes = IndexesAt(roles_, indexes_, b_, variables);
  try {
    return Integrate(model_,
                     [&](double v) {
                       return Exp(ObservedCount(model_, indexes, observed, v).LogLikelihood());
                     })
        .value;
  } catch (const NotComputable&) {
    return 0;
  }
}

double FittedCounts::Mean(VectorView variables, const CountCase& observed) const {
  return MeanOf(model_, IndexesAt(roles_, indexes_, b_, variables), observed).value;
}

IndexPrediction ExpectedCount(const CountModel& model) {
  return MeanOf(std::make_shared<CountDensity>(model));
}

IndexPrediction HeterogeneityMean(const CountModel& model) {
  const std::vector<CountRole> roles = model.roles();
  return {model.indexes(), [model, roles](DensityPoint& at) {
            const double log_exposure = model.CaseOf(at.observation()).log_exposure;
            return DifferentiateByRole(at, roles, [&](const auto& indexes) {
              return Exp(indexes[CountRole::Mean] + log_exposure +
                         Square(indexes[CountRole::Sigma]) / 2);
            });
          }};
}

}  // namespace rorode
