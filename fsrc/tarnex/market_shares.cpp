/*
 * Fits a logit with normally distributed coefficients to observed market shares by the generalized
 * method of moments, and predicts shares from the stored fit. The command and data are checked and
 * packed once, two-stage least squares gives a start, and outer rounds then alternate a BFGS
 * search at fixed weights with a renewal of the weights. The parameter vector holds the fixed
 * coefficients, then the random means, then the spreads, and the columns of the attributes follow
 * the same order without the spreads. The criterion keeps the product residuals of its last
 * evaluation, from which the next inversion of the shares starts and the efficient weights are
 * formed, so weights must be renewed only after an evaluation at the current parameters.
 */
#include "tarnex/market_shares.h"

#include <algorithm>
#include <cmath>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/mixture_options.h"
#include "common/output.h"
#include "common/sample.h"
#include "common/term.h"
#include "criteria/criterion.h"
#include "criteria/link.h"
#include "estimation/optimize.h"
#include "estimation/results/model_report.h"
#include "format/format.h"
#include "linear/linear_fit.h"
#include "numerics/factorization.h"
#include "numerics/linear_algebra.h"
#include "numerics/parallel.h"
#include "numerics/random/draws.h"

namespace rorode {
namespace {

// The limits up to kMostProductsInMarket, and kOuterRounds, are also written out as digits in the
// messages below, so a changed limit needs a changed text.
constexpr size_t kMostProducts = 12'500;
constexpr size_t kMostMarkets = 500;
constexpr size_t kMostAttributes = 50;
constexpr size_t kMostInstruments = 100;
constexpr size_t kMostRandom = 25;
constexpr size_t kMostParameters = 100;
constexpr size_t kFewestDraws = 5;
constexpr size_t kMostDraws = 5000;
constexpr size_t kMostProductsInMarket = 250;
constexpr size_t kOuterRounds = 10;
constexpr size_t kIterationsPerRound = 25;
constexpr double kConverged = 1e-5;
// A spread starts away from 0 because there the shares hardly respond to it: their slope is
// proportional to the average of the draws, which is near 0.
constexpr double kStartingSpread = 0.1;
constexpr size_t kMostNewtonSteps = 100;
// Bounds the largest change of a residual in a Newton step. It has to stay far below the
// difference steps of the derivatives, since an error in the moments is divided by twice that
// step.
constexpr double kInversionTolerance = 1e-9;
// exp(700) is about 1e304, so even 250 such terms add to about 2.5e306, under the largest double
// of about 1.8e308. exp(710) would overflow and turn the probabilities into inf / inf.
constexpr double kLargestUtility = 700;

// Because this does not return, the code after a failed check may rely on the condition that was
// checked.
[[noreturn]] void FailShares(Engine& engine, std::string_view text) {
  Fail(engine, Message::MarketSharesFault, text);
}

// The markets are half-open row ranges that follow one another without gaps, and a product has the
// same row number in the vectors, the attributes and the instruments.
struct Products {
  std::vector<Block> markets;
  Vector log_share;    // ln s
  Vector log_outside;  // ln s0 of each product's market
  Matrix attributes;   // fixed, then random: a row for each product
  Matrix instruments;  // a row for each product
  size_t fixed = 0;
  size_t random = 0;
  Matrix draws;  // R x random standard normal values
};

// Checks the command and the limits before the attribute and instrument matrices are filled, then
// checks the values while copying them. Everything later relies on these checks and does not
// repeat them.
Products GatherProducts(Engine& engine, const ModelOptions& options) {
  const size_t n = engine.sample().size();
  const TermList& fixed = options.variables.rhs;
  const TermList& instruments = options.variables.rh2;
  const TermList& random = options.mixture->random_parameter_list;
  if (n > kMostProducts) FailShares(engine, "Upper limit on J*T in BLPLogit is 12500.");
  std::vector<Block> markets;
  const Grouping& grouping = options.panel.periods;
  if (grouping.variable) {
    const SharedColumn sizes = GatherTerm(engine, Term(*grouping.variable));
    // The size of a market is read from its first row only, and the next market begins that many
    // rows on. A size column of 3, 3, 3, 2, 2 gives the ranges [0, 3) and [3, 5).
    for (size_t first = 0; first < n;) {
      // A negative size becomes 0 before the cast, which would be undefined for it, and so does a
      // NaN, because std::max keeps its first argument when the comparison is false. Both are then
      // refused as size 0.
      const auto size = static_cast<size_t>(std::max(0.0, std::trunc(sizes[first])));
      if (size == 0 || size > kMostProductsInMarket || first + size > n) {
        FailShares(engine, format::Text("('Market',I3,' has',I4,' products. Limit is 0 to 250.')",
                                        markets.size() + 1, size));
      }
      markets.push_back({first, first + size});
      first += size;
    }
  } else {
    // With no size given the whole sample is one market. Otherwise the last market takes what is
    // left: 7 rows at size 3 give [0, 3), [3, 6) and [6, 7).
    const size_t size = grouping.size > 0 ? grouping.size : n;
    for (size_t first = 0; first < n; first += size)
      markets.push_back({first, std::min(n, first + size)});
  }
  if (markets.size() > kMostMarkets) {
    FailShares(engine, "Upper limit on number of markets in BLPLogit is 500");
  }
  if (fixed.size() > kMostAttributes) {
    FailShares(engine, "The upper limit on the number of attributes x is 50.");
  }
  if (instruments.empty()) FailShares(engine, "BLP estimator requires ;INST=list of variables");
  if (instruments.size() > kMostInstruments) {
    FailShares(engine, "Upper limit on number of instruments in BLPLogit is 100");
  }
  if (random.size() > kMostRandom) {
    FailShares(engine, "Model spec. Too many random parameters. Limit = 25.");
  }
  if (fixed.size() + random.size() > kMostAttributes) {
    FailShares(engine, "The upper limit on the number of attributes x is 50.");
  }
  // A random coefficient counts twice, for its mean and its spread. With 2 fixed and 3 random
  // terms there are 8 parameters, so at least 8 instruments are needed, though the attributes have
  // only 5 columns.
  const size_t parameters = fixed.size() + 2 * random.size();
  if (parameters > kMostParameters)
    FailShares(engine, "Model has too many parameters. Limit is 100.");
  if (parameters > instruments.size()) {
    FailShares(engine, "Too few instrumental variables. Model is not IDd");
  }
  for (const Term& term : random) {
    // A term in both lists would give the attributes two equal columns, and the two-stage start
    // could not tell their coefficients apart.
    if (std::ranges::find(fixed, term) != fixed.end()) {
      FailShares(engine, format::Text("('Variable ',A8,' appears in both RHS and FCN list.')",
                                      TermName(engine.data(), term)));
    }
  }
  const size_t draws = options.settings.draws;
  if (draws < kFewestDraws || draws > kMostDraws) {
    FailShares(engine, "Number of draws must be from 5 to 5000.");
  }

  Products products;
  products.markets = markets;
  products.fixed = fixed.size();
  products.random = random.size();
  const MissingValue missing = engine.data().missing();
  const SharedColumn share = GatherTerm(engine, options.variables.lhs.front());
  // Fills a run of columns from `offset` on. It goes through the rows by market so that a missing
  // value can be reported by market and by position within it, both counted from 1.
  const auto gather = [&](const TermList& terms, Matrix& into, size_t offset, const char* list) {
    for (size_t k = 0; k < terms.size(); ++k) {
      const SharedColumn column = GatherTerm(engine, terms[k]);
      for (size_t m = 0; m < markets.size(); ++m) {
        for (size_t i = markets[m].begin; i < markets[m].end; ++i) {
          if (missing.Matches(column[i])) {
            FailShares(engine,
                       format::Text("('missing data for ',A4,' in market',I4,' observation',I4)",
                                    list, m + 1, i - markets[m].begin + 1));
          }
          into(i, offset + k) = column[i];
        }
      }
    }
  };
  products.attributes = Matrix(n, fixed.size() + random.size());
  products.instruments = Matrix(n, instruments.size());
  gather(fixed, products.attributes, 0, "RHS ");
  gather(random, products.attributes, fixed.size(), "RPL ");
  gather(instruments, products.instruments, 0, "INST");
  products.log_share.resize(n);
  products.log_outside.resize(n);
  for (size_t m = 0; m < markets.size(); ++m) {
    double sum = 0;
    for (size_t i = markets[m].begin; i < markets[m].end; ++i) {
      const double s = share[i];
      if (missing.Matches(s)) {
        FailShares(engine,
                   format::Text("('missing data for ',A4,' in market',I4,' observation',I4)",
                                "RHS ", m + 1, i - markets[m].begin + 1));
      }
      // Written as a negated range so that a NaN is refused too. The ends are excluded because the
      // logarithm is taken next and a share of 1 leaves nothing outside.
      if (!(s > 0 && s < 1)) {
        FailShares(engine, format::Text("('Market=',I4,' Obs=',I4,' invalid share=',F10.4)", m + 1,
                                        i - markets[m].begin + 1, s));
      }
      products.log_share[i] = std::log(s);
      sum += s;
    }
    // The outside share is what the products leave, and its logarithm needs it to be positive.
    // Shares of 0.2 and 0.3 leave 0.5, so both products get ln 0.5 = -0.693.
    if (sum >= 1) {
      FailShares(engine,
                 format::Text("('Sum of shares = ',F8.5,' >= 1 in market',I5)", sum, m + 1));
    }
    for (size_t i = markets[m].begin; i < markets[m].end; ++i)
      products.log_outside[i] = std::log(1 - sum);
  }
  // Standard normal Halton draws, the same for every market, dimension k in the k-th prime.
  const Draws common =
      Draws::Make({.method = DrawMethod::Halton,
                   .draws = draws,
                   .terms = std::vector<DrawTerm>(random.size(), DrawTerm{TermLaw::Normal}),
                   .common = true},
                  1);
  // The draws were made for a single unit, hence index 0. Without random terms the matrix still
  // has its rows but no columns, and PredictMarket then averages equal probabilities.
  products.draws = Matrix(draws, random.size());
  for (size_t k = 0; k < random.size(); ++k) {
    const VectorView terms = common.terms(0, k);
    for (size_t r = 0; r < draws; ++r) products.draws(r, k) = terms[r];
  }
  return products;
}

// The columns of a matrix of rows.
SeriesList ColumnsOf(const Matrix& rows) {
  SeriesList columns;
  for (size_t k = 0; k < rows.columns(); ++k) {
    Vector column(rows.rows());
    for (size_t i = 0; i < rows.rows(); ++i) column[i] = rows(i, k);
    columns.emplace_back("", std::move(column));
  }
  return columns;
}

// The 2SLS of ln s - ln s0 on the attributes, with the instruments: the start and the first
// residuals.
Vector TwoStageStart(Engine& engine, const Products& products, Vector& residual) {
  Vector y(products.log_share.size());
  // In a logit without spreads, ln s - ln s0 is exactly the utility of the product, so the
  // regression residuals are already the solution of the share inversion at spreads of 0. Shares
  // of 0.2 inside and 0.5 outside give ln 0.4 = -0.916.
  for (size_t i = 0; i < y.size(); ++i) y[i] = products.log_share[i] - products.log_outside[i];
  const SeriesList x = ColumnsOf(products.attributes);
  const SeriesList z = ColumnsOf(products.instruments);
  // Run here only for its success, so that collinear instruments get a message of their own, apart
  // from the singular second stage below.
  if (!FirstStageFittedValues(x, z)) {
    FailShares(engine, "Instruments are collinear. Unable to continue.");
  }
  const std::optional<LinearFit> fit = SolveTwoStage(y, x, z);
  if (!fit) FailShares(engine, "Singular XtZ<ZtZ>ZtX. Cannot compute 2SLS.");
  residual = ToVector(fit->residuals);
  return fit->coefficients;
}

// F = m'Wm with m = (1/T) Z'xi, xi taken by one Newton step of the inversion of the shares from
// the residuals of the last evaluation.
class MarketShareCriterion : public Criterion {
 public:
  // `products` is kept by reference and must outlive the criterion. The residuals need one value
  // for each product, in row order.
  MarketShareCriterion(const Products& products, Vector residual, SymmetricMatrix weights)
      : products_(products), residual_(std::move(residual)), weights_(std::move(weights)) {}

  CriterionValue Evaluate(VectorView theta, Curvature) const override {
    CriterionValue value;
    Vector updated;
    const Vector m = Moments(theta, updated);
    value.value = QuadraticForm(weights_, m);
    // Stored before the differences are taken, so that the shifted points start from the solution
    // at theta and need few Newton steps. If Moments throws, the previous residuals stay in place.
    // As this changes state in a const method, evaluations of one object must not overlap.
    residual_ = std::move(updated);
    value.gradient.resize(theta.size());
    for (size_t k = 0; k < theta.size(); ++k) {
      Vector point = ToVector(theta);
      // The step is relative for larger parameters and has a floor for those near 0: theta = 2
      // gives 0.0002, while any |theta| below 0.01 gives 1e-6.
      const double h = std::max(1e-4 * std::abs(theta[k]), 1e-6);
      Vector unused;
      point[k] = theta[k] + h;
      const double above = QuadraticForm(weights_, Moments(point, unused));
      point[k] = theta[k] - h;
      const double below = QuadraticForm(weights_, Moments(point, unused));
      value.gradient[k] = (above - below) / (2 * h);
    }
    // NotComputable reports a point at which the criterion has no finite value.
    if (!std::isfinite(value.value)) throw NotComputable{};
    return value;
  }

  // dm/dtheta by central differences: instruments x parameters.
  Matrix MomentDerivatives(VectorView theta) const {
    Matrix d(products_.instruments.columns(), theta.size());
    Vector unused;
    for (size_t k = 0; k < theta.size(); ++k) {
      // A fresh copy for each parameter leaves the others at theta. The residuals of the last
      // evaluation serve only as starting values here and are not replaced.
      Vector point = ToVector(theta);
      const double h = std::max(1e-4 * std::abs(theta[k]), 1e-6);
      point[k] = theta[k] + h;
      const Vector above = Moments(point, unused);
      point[k] = theta[k] - h;
      const Vector below = Moments(point, unused);
      for (size_t i = 0; i < d.rows(); ++i) d(i, k) = (above[i] - below[i]) / (2 * h);
    }
    return d;
  }

  // The inverse of (1/T) sum xi^2 z z', with the residuals of the last evaluation.
  std::optional<SymmetricMatrix> EfficientWeights() const {
    SymmetricMatrix s(products_.instruments.columns());
    // T is the number of markets, not of products, as in Moments; the two have to agree for the
    // weights to fit the scale of m. Each product adds its own term, without cross products within
    // a market.
    const double t = static_cast<double>(products_.markets.size());
    for (size_t i = 0; i < residual_.size(); ++i) {
      AddOuterProduct(s, residual_[i] * residual_[i] / t, products_.instruments.row(i));
    }
    // Empty when the matrix cannot be inverted, and the callers decide whether that ends the
    // estimation.
    return InvertSymmetricMatrix(s, kSingularTolerance);
  }

  // The quality of each product at which the shares at theta are those observed.
  Vector QualityAt(VectorView theta) const {
    // The result is the residual part of utility only, since PredictMarket adds the attributes
    // times theta itself. The stored residuals do not change, and NotComputable passes through to
    // the caller.
    Vector quality;
    Moments(theta, quality);
    return quality;
  }

  // Replacing the weights changes the function being minimised, so values from before and after
  // are not comparable. A reference obtained from weights() shows the new ones.
  void set_weights(SymmetricMatrix weights) { weights_ = std::move(weights); }
  const SymmetricMatrix& weights() const { return weights_; }

 private:
  // The residuals at which the predicted shares are those observed, by Newton's method on ln s
  // from the residuals of the last evaluation: xi + J^-1 diag(s^) (ln s - ln s^), J the Jacobian
  // of the shares in xi.
  Vector Moments(VectorView theta, Vector& updated) const {
    const Products& p = products_;
    // Starting from the last solution rather than from 0 keeps the inversion short when theta has
    // moved little.
    updated = residual_;
    // The markets are apart, and each writes only its own products.
    ParallelFor(p.markets.size(), [&](size_t m) {
      // A market leaves the loop as soon as its own largest change is under the tolerance. After
      // 100 steps it goes on with the residuals it has reached.
      for (size_t step = 0; step < kMostNewtonSteps; ++step) {
        if (NewtonStep(theta, p.markets[m], updated) < kInversionTolerance) break;
      }
    });
    Vector m(p.instruments.columns());
    const double t = static_cast<double>(p.markets.size());
    for (size_t i = 0; i < updated.size(); ++i) AddScaled(m, updated[i] / t, p.instruments.row(i));
    return m;
  }

  // Returns the largest change.
  double NewtonStep(VectorView theta, Block market, Vector& xi) const {
    const Products& p = products_;
    const size_t size = market.size();
    const MarketPrediction at = PredictMarket(theta, p.attributes, p.draws, market, xi, true);
    const Vector& predicted = at.shares;
    Vector step(size);
    for (size_t j = 0; j < size; ++j) {
      // The Newton equation for ln s is diag(1/s^) J change = ln s - ln s^; multiplying by s^
      // leaves the symmetric J to solve with. For one product without spreads, predicted 0.5 and
      // observed 0.4, J is 0.25 and the step 0.5 ln 0.8 = -0.1116, so the change is -0.446 and the
      // next prediction 0.390.
      step[j] = predicted[j] * (p.log_share[market.begin + j] - std::log(predicted[j]));
    }
    // J is an average of diag(p) - pp', positive definite while the inside and outside
    // probabilities are positive. Shares that vanish numerically make the factorization fail, and
    // the point counts as not computable.
    const std::optional<Cholesky> factor = Cholesky::Of(at.jacobian);
    if (!factor) throw NotComputable{};
    const Vector change = factor->Solve(step);
    double largest = 0;
    for (size_t j = 0; j < size; ++j) {
      xi[market.begin + j] += change[j];
      largest = std::max(largest, std::abs(change[j]));
    }
    if (!std::isfinite(largest)) throw NotComputable{};
    return largest;
  }

  const Products& products_;
  // Mutable because Evaluate is const yet has to pass its residuals on to the next evaluation and
  // to EfficientWeights.
  mutable Vector residual_;
  SymmetricMatrix weights_;
};

// What the model predicts, with the quality of each product at the estimates: the shares of the
// products of each market, the markets as situations.
FittedModel StoredModel(Engine& engine, const ModelOptions& options, const Products& products,
                        const MarketShareCriterion& criterion, VectorView theta) {
  FittedModel fitted{.record = {.kind = PredictionKind::MarketShares,
                                .index = options.variables.rhs,
                                .second_index = options.mixture->random_parameter_list,
                                .outcome = options.variables.lhs.front()}};
  ModelRecord& record = fitted.record;
  try {
    // Solved again rather than taken from the last evaluation, because the caller may have changed
    // the signs of spreads since then, and a finite set of draws is not exactly symmetric.
    const Vector quality = criterion.QualityAt(theta);
    record.ancillary.assign(quality.begin(), quality.end());
  } catch (const NotComputable&) {
    // The record then has no situations, which MarketSharePredictions answers with no predictions;
    // the estimates can still be reported.
    return fitted;
  }
  StoredChoiceSituations markets{
      .rows = std::vector<size_t>(engine.sample().begin(), engine.sample().end()),
      .attributes = products.attributes};
  for (const Block market : products.markets) {
    markets.sizes.push_back(market.size());
    markets.alternative_count = std::max(markets.alternative_count, market.size());
    // Alternatives are numbered from 0 within each market, and the alternative count is the size
    // of the largest market.
    for (size_t j = 0; j < market.size(); ++j) markets.alternatives.push_back(j);
  }
  record.situations = std::move(markets);
  record.draws = products.draws;
  return fitted;
}

double Distance(VectorView a, VectorView b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
  return std::sqrt(sum);
}

}  // namespace

// Averages the logit probabilities of one market over the draws. `quality` and `attributes` are
// indexed by row of the whole sample, the returned shares and Jacobian by position within the
// market.
MarketPrediction PredictMarket(VectorView theta, const Matrix& attributes, const Matrix& draws,
                               Block market, VectorView quality, bool wants_jacobian) {
  const size_t random = draws.columns();
  const size_t fixed = attributes.columns() - random;
  const size_t size = market.size();
  const double each = 1.0 / static_cast<double>(draws.rows());
  MarketPrediction at{.shares = Vector(size),
                      .jacobian = SymmetricMatrix(wants_jacobian ? size : 0)};
  Vector mean(size);
  Vector utility(size);
  for (size_t j = 0; j < size; ++j) {
    const VectorView x = attributes.row(market.begin + j);
    // This part of utility does not depend on the draw, so it is summed once, outside the loop
    // over the draws.
    double u = quality[market.begin + j];
    for (size_t k = 0; k < fixed + random; ++k) u += theta[k] * x[k];
    mean[j] = u;
  }
  for (size_t r = 0; r < draws.rows(); ++r) {
    // The 1 is the outside choice at utility 0, which keeps the shares of the products summing to
    // less than 1. Two products at utility 0 get 1/3 each.
    double sum = 1;
    for (size_t j = 0; j < size; ++j) {
      const VectorView x = attributes.row(market.begin + j);
      double u = mean[j];
      for (size_t k = 0; k < random; ++k) {
        // A spread multiplies the same column as its mean. With 2 fixed and 1 random term,
        // theta[2] is the mean and theta[3] the spread, and both go with x[2].
        u += theta[fixed + random + k] * draws(r, k) * x[fixed + k];
      }
      sum += utility[j] = std::exp(std::min(u, kLargestUtility));
    }
    for (size_t j = 0; j < size; ++j) utility[j] /= sum;
    for (size_t j = 0; j < size; ++j) {
      at.shares[j] += each * utility[j];
      if (!wants_jacobian) continue;
      const std::span<double> row = at.jacobian.lower_row(j);
      // Adds diag(p) - pp' in the lower triangle, which needs the probabilities already divided by
      // the sum. For p = (0.2, 0.3) a draw contributes 0.16 and 0.21 on the diagonal and -0.06
      // below it, times its weight.
      AddScaled(row, -each * utility[j], VectorView(utility).first(j + 1));
      row[j] += each * utility[j];
    }
  }
  return at;
}

Predictions MarketSharePredictions(const ModelRecord& record, const SeriesList& /*inputs*/) {
  if (record.kind != PredictionKind::MarketShares || !record.situations) return {};
  const StoredChoiceSituations& stored = *record.situations;
  const size_t n = stored.rows.size();
  const size_t random = record.second_index.size();
  const size_t attributes = record.index.size() + random;
  size_t total = 0;
  for (const size_t size : stored.sizes) total += size;
  // The record must agree with itself before it is indexed: the market sizes have to add up to the
  // rows, and the matrices and qualities have to match the term lists. Otherwise the result is
  // empty.
  if (n == 0 || total != n || std::ranges::count(stored.sizes, size_t{0}) > 0 ||
      stored.attributes.rows() != n || stored.attributes.columns() != attributes ||
      record.ancillary.size() != n || record.draws.rows() == 0 ||
      record.draws.columns() != random) {
    return {};
  }
  struct Markets {
    Matrix attributes;
    Matrix draws;
    Vector quality;
    std::vector<Block> blocks;
  };
  // The returned function owns copies of the data through the shared pointer, so it can be called
  // after the record is gone.
  auto markets =
      std::make_shared<Markets>(Markets{stored.attributes, record.draws, record.ancillary, {}});
  for (size_t first = 0; const size_t size : stored.sizes) {
    markets->blocks.push_back({first, first + size});
    first += size;
  }
  // The qualities stay at their stored values while theta varies, so a change in the result comes
  // from the parameters alone.
  const auto shares = [markets, n](VectorView theta) {
    Vector values(n);
    for (const Block market : markets->blocks) {
      const MarketPrediction at = PredictMarket(theta, markets->attributes, markets->draws, market,
                                                markets->quality, false);
      std::ranges::copy(at.shares, values.begin() + static_cast<std::ptrdiff_t>(market.begin));
    }
    return values;
  };
  Predictions predictions;
  predictions.situations = {
      .rows = stored.rows, .parameter_count = attributes + random, .outputs = {{"P(j)", shares}}};
  return predictions;
}

void EstimateMarketShareModel(Engine& engine, const ModelOptions& options) {
  const Products products = GatherProducts(engine, options);
  Vector residual;
  const Vector b = TwoStageStart(engine, products, residual);
  const auto markets = static_cast<double>(products.markets.size());
  SymmetricMatrix zz(products.instruments.columns());
  for (size_t i = 0; i < residual.size(); ++i) AddOuterProduct(zz, 1, products.instruments.row(i));
  // The result is used without a test, relying on TwoStageStart having refused collinear
  // instruments. Multiplied by T, it is the inverse of Z'Z / T, on the scale of the later
  // efficient weights.
  SymmetricMatrix weights = *InvertSymmetricMatrix(zz, kSingularTolerance);
  weights *= markets;

  Vector theta(b.begin(), b.end());
  // The regression gives the fixed coefficients and the means; resizing appends the spreads at
  // their starting value.
  theta.resize(products.fixed + 2 * products.random, kStartingSpread);
  MarketShareCriterion criterion(products, std::move(residual), std::move(weights));
  Output& out = engine.out();
  const int output_level = options.settings.technical_output;
  if (output_level > 0) out.WriteOutputLine("Begin outer iterations for ABLP estimator");
  EstimationSettings settings = options.settings;
  settings.maximum_iterations = kIterationsPerRound;
  Minimum minimum;
  for (size_t round = 1;; ++round) {
    // After the first round a search that cannot improve has converged.
    minimum = round == 1
                  ? OptimizeModelFunction(engine, criterion, theta, SearchMethod::Bfgs, settings)
                  : OptimizeQuietly(engine, criterion, theta,
                                    {.method = SearchMethod::Bfgs,
                                     .maximum_iterations = kIterationsPerRound,
                                     .tolerances = {.gradient = settings.gradient_tolerance}});
    // Without results in the first round there is nothing to report. Later the parameters are
    // kept, so the change is 0 and the loop ends as converged.
    if (!minimum.has_results()) {
      if (round == 1) FailShares(engine, "Unable to find minimizer of GMM criterion.");
      minimum.parameters = theta;
    }
    // Taken before theta is overwritten. In the first round it is the distance from the two-stage
    // start.
    const double change = Distance(minimum.parameters, theta);
    theta = minimum.parameters;
    if (output_level > 0) {
      out.Line("('ABLP outer iteration:',I2,'||Change in Theta|| =',D13.7)", round, change);
    }
    if (change <= kConverged) {
      out.WriteOutputLine("Parameter estimates have converged");
      break;
    }
    // Running out of rounds is not an error: the last estimates go on to the covariance and the
    // report.
    if (round == kOuterRounds) {
      out.WriteOutputLine("Parameter estimates have not converged in 10 iterations.");
      break;
    }
    // The search may have evaluated another trial point last, so the residuals are brought back to
    // theta before the weights are formed from them.
    criterion.Evaluate(theta, Curvature::None);
    const std::optional<SymmetricMatrix> efficient = criterion.EfficientWeights();
    if (!efficient) FailShares(engine, "Unable to find minimizer of GMM criterion.");
    criterion.set_weights(*efficient);
  }

  // With the efficient weights W the covariance of theta is (D'WD)^-1 / T.
  const CriterionValue at = criterion.Evaluate(theta, Curvature::None);
  if (const auto efficient = criterion.EfficientWeights()) criterion.set_weights(*efficient);
  const Matrix d = criterion.MomentDerivatives(theta);
  SymmetricMatrix information(theta.size());
  const SymmetricMatrix& w = criterion.weights();
  for (size_t a = 0; a < theta.size(); ++a) {
    for (size_t c = 0; c <= a; ++c) {
      double sum = 0;
      for (size_t i = 0; i < d.rows(); ++i) {
        for (size_t j = 0; j < d.rows(); ++j) sum += d(i, a) * w(i, j) * d(j, c);
      }
      // Only the lower triangle is filled. The factor T is put in here, so the inverse is the
      // covariance itself, already divided by T.
      information(a, c) = sum * markets;
    }
  }
  std::optional<SymmetricMatrix> covariance =
      InvertSymmetricMatrix(information, kSingularTolerance);
  // A singular information matrix does not stop the report; a substitute covariance takes its
  // place.
  if (!covariance) covariance = DiffuseCovariance(theta.size());
  // A normal coefficient has the same distribution with spread s or -s, so the search may end at
  // either sign and the positive one is reported.
  for (size_t k = products.fixed + products.random; k < theta.size(); ++k)
    theta[k] = std::abs(theta[k]);

  const DataAreaState& data = engine.data();
  ParameterBlock fixed{
      "Variables with Nonrandom Parameters in Utility Function", {}, BlockRole::Index};
  for (const Term& term : options.variables.rhs) fixed.parameters.push_back({TermName(data, term)});
  ParameterBlock means{"Variables with Random Parameters in Utility Function", {}};
  ParameterBlock spreads{"Standard Deviations of Random Parameters", {}, BlockRole::Heterogeneity};
  for (const Term& term : options.mixture->random_parameter_list) {
    const std::string name = TermName(data, term);
    means.parameters.push_back({name});
    spreads.parameters.push_back({format::Text("('s',A7)", name)});
  }
  std::vector<ParameterBlock> blocks;
  // The order has to be that of theta, as the table matches names to estimates by position.
  // Leaving out an empty block shifts nothing, because it has no parameters.
  for (ParameterBlock* block : {&fixed, &means, &spreads}) {
    if (!block->parameters.empty()) blocks.push_back(std::move(*block));
  }
  // Called after the signs of the spreads are settled, so that the stored qualities belong to the
  // estimates reported.
  FittedModel fitted = StoredModel(engine, options, products, criterion, theta);
  const std::string dashes(77, '-');
  out.WriteOutputLine(dashes);
  out.WriteOutputLine("Random Parameters Logit (BLP)  Model");
  out.WriteOutputLine(dashes);
  ModelReport report{.table = {.dependent = TermName(data, options.variables.lhs.front()),
                               .layout = blocks,
                               .estimates = theta,
                               .covariance = *covariance},
                     .scalars = {.kreg = theta.size(),
                                 .nreg = engine.sample().size(),
                                 .exitcode = minimum.exit_status()},
                     .short_name = "BLPLogit",
                     .statistics = {{"GMM crit", at.value}},
                     // Its shares are those of whole markets.
                     .fitted = std::move(fitted)};
  ReportAndStore(engine, options, report);
}

}  // namespace rorode
