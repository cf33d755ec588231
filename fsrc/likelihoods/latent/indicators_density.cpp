/*
 * Evaluates the joint log density of one observation's indicators given the latent eta, and the
 * mean of a single indicator at that eta, with derivatives in the indexes. The constructor fixes
 * the order that both evaluations rely on: three scalar indexes for each indicator, then the index
 * of the causes. Each evaluation reads its indexes from the DensityPoint, forms mu, applies the
 * formula of the indicator's model to dual numbers and writes the slopes back at the same places.
 */
#include "likelihoods/latent/indicators_density.h"

#include <array>

#include "criteria/dual.h"
#include "likelihoods/counts/count_laws.h"

namespace rorode {
namespace {

std::vector<LinearIndex> Indexes(size_t indicators, SeriesList causes) {
  std::vector<LinearIndex> indexes(kIndicatorParameters * indicators, LinearIndex::Scalar());
  indexes.emplace_back(std::move(causes));
  return indexes;
}

// Must keep the order of Indexes, because block starts are used as index positions: with two
// indicators the blocks begin at 0 and 3 and the causes at 6.
ParameterLayout LayoutOf(size_t indicators, size_t causes) {
  ParameterLayout layout;
  for (size_t j = 0; j < indicators; ++j) {
    layout.blocks.push_back({.parameters = std::vector<ParameterName>(kIndicatorParameters),
                             .role = BlockRole::Equation});
  }
  layout.blocks.push_back(
      {.parameters = std::vector<ParameterName>(causes), .role = BlockRole::Index});
  return layout;
}

using D = Dual<2>;

// ln f of one indicator, as a function of mu and tau.
D LogIndicator(IndicatorModel model, double y, const D& mu, const D& tau) {
  switch (model) {
    case IndicatorModel::Probit:
      return LogBernoulli(LinkCdf::Normal, y, mu);
    case IndicatorModel::Logit:
      return LogBernoulli(LinkCdf::Logistic, y, mu);
    case IndicatorModel::Poisson:
      return LogPoisson(y, mu);
    case IndicatorModel::Censored:
      // A censored row contributes the probability that mu + e is at most 0, which is free of tau;
      // a positive y has the linear density.
      if (y <= 0) return LogCdf(LinkCdf::Normal, -mu);
      [[fallthrough]];
    case IndicatorModel::Linear:
      // The leading tau is the log Jacobian of the step from y to exp(tau) y.
      return tau + LogStandardNormalDensity(Exp(tau) * y - mu);
  }
  return D();
}

template <DualNumber T>
T MeanOfIndicator(IndicatorModel model, const T& mu, const T& tau) {
  switch (model) {
    case IndicatorModel::Probit:
      return Cdf(LinkCdf::Normal, mu);
    case IndicatorModel::Logit:
      return Cdf(LinkCdf::Logistic, mu);
    case IndicatorModel::Poisson:
      return Exp(mu);
    case IndicatorModel::Censored:
      // The mean of max(0, mu + e), divided by the precision; at mu = 0 and tau = 0 it is the
      // normal density at 0, about 0.399.
      return (mu * Cdf(LinkCdf::Normal, mu) + Exp(LogStandardNormalDensity(mu))) * Exp(-tau);
    case IndicatorModel::Linear:
      return mu * Exp(-tau);
  }
  return T();
}

}  // namespace

bool HasPrecision(IndicatorModel model) {
  return model == IndicatorModel::Linear || model == IndicatorModel::Censored;
}

IndicatorsDensity::IndicatorsDensity(SeriesList indicators, std::vector<IndicatorModel> models,
                                     SeriesList causes)
    : Density(Indexes(models.size(), std::move(causes))),
      indicators_(std::move(indicators)),
      models_(std::move(models)),
      layout_(LayoutOf(models_.size(), indexes().back().parameter_count())),
      latent_index_(layout_.range(BlockRole::Index).first) {
  for (const ParameterRange block : layout_.ranges(BlockRole::Equation)) {
    blocks_.push_back(block.first);
  }
}

double IndicatorsDensity::LogDensity(DensityPoint& at) const {
  const size_t i = at.observation();
  const double eta = at.index(latent_index());
  double log_f = 0;
  double by_eta = 0;
  for (size_t j = 0; j < models_.size(); ++j) {
    const size_t block = blocks_[j];
    const double loading = at.index(block + kLoading);
    const D mu = D::Variable(at.index(block + kConstant) + loading * eta, 0);
    const D term = LogIndicator(models_[j], indicators_[j][i], mu,
                                D::Variable(at.index(block + kLogPrecision), 1));
    log_f += term.value;
    at.first(block + kConstant) = term.first[0];
    at.first(block + kLoading) = term.first[0] * eta;
    at.first(block + kLogPrecision) = term.first[1];
    // Eta moves the mu of each indicator by its loading, so its slope adds up over the indicators.
    by_eta += loading * term.first[0];
  }
  at.first(latent_index()) = by_eta;
  return log_f;
}

double IndicatorsDensity::IndicatorMean(DensityPoint& at, size_t j) const {
  using M = Dual<4, 2>;
  const size_t block = blocks_[j];
  const std::array places{block + kConstant, block + kLoading, block + kLogPrecision,
                          latent_index()};
  const M eta = M::Variable(at.index(places[3]), 3);
  const M mean = MeanOfIndicator(
      models_[j], M::Variable(at.index(places[0]), 0) + M::Variable(at.index(places[1]), 1) * eta,
      M::Variable(at.index(places[2]), 2));
  // The mean depends on four indexes only, so the slopes in the other indicators' indexes have to
  // be zero.
  ClearDerivatives(at, indexes().size());
  for (size_t m = 0, k = 0; m < places.size(); ++m) {
    at.first(places[m]) = mean.first[m];
    // The second derivatives are packed by rows of the lower triangle: (0,0), (1,0), (1,1), and so
    // on. The places ascend, with the latent index last, so the row is never below the column.
    for (size_t n = 0; n <= m; ++n, ++k) {
      if (at.wants_second()) at.second(places[m], places[n]) = mean.second[k];
    }
  }
  return mean.value;
}

}  // namespace rorode
