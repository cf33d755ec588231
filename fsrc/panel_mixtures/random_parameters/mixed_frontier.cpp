/*
 * Turns the options of a frontier command into a MixedFrontier and carries it through density,
 * start values, tables, scalars and kept efficiencies. ReadMixedFrontier settles the form and term
 * lists, from which MixedFrontierDensity and MixedFrontierStart set up the model. The form's own
 * parameters, those after b, have a working order that start values use and a reported order that
 * tables use; the conversion functions, VarianceBlocks and ScalesOf must agree on them for each
 * form. The closed skew normal functions near the end take residuals and fitted scales and split
 * efficiency into one value per group and one per row.
 */
#include "panel_mixtures/random_parameters/mixed_frontier.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>
#include <utility>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/names.h"
#include "common/options/frontier_options.h"
#include "common/options/mixture_options.h"
#include "common/run_control.h"
#include "count_survival/frontier/frontier_forms.h"
#include "estimation/gather_sample.h"
#include "estimation/model_setup.h"
#include "estimation/results/predictions.h"
#include "format/format.h"
#include "likelihoods/frontier/frontier_densities.h"
#include "numerics/factorization.h"
#include "numerics/parallel.h"
#include "numerics/probability/normal_integral.h"

namespace rorode {
namespace {

// Beyond ten standard deviations a limit of the normal integral is infinite.
constexpr double kUnboundedLimit = 1e10;
// At or below this value of P(Z <= mu), ClosedSkewNormalEfficiency forms no ratio of probabilities
// and the whole firm stays NaN.
constexpr double kLeastOrthantProbability = 1e-10;
// exp(30) is about 1e13; a component whose exponent is larger than this in size, of either sign,
// stays NaN.
constexpr double kLargestEfficiencyExponent = 30;

// exp(100) is about 2.7e43 and exp(-100) about 3.7e-44, so each clamped term stays finite and
// above zero.
constexpr double kVarianceIndexBound = 100;

// The variables of the density's own parameters, apart as MixedFrontier::variables() joins them.
struct FrontierVariables {
  SeriesList mean;
  SeriesList u;
  SeriesList v;
};

// Cuts by the sizes of the term lists, so variables must hold one series per term in the order
// mean, u, v. With 1 mean, 2 u and 1 v terms, series 0 is the mean's, 1 and 2 are u's and 3 is
// v's.
FrontierVariables Apart(const MixedFrontier& frontier, const SeriesList& variables) {
  const auto mean_end = variables.begin() + static_cast<std::ptrdiff_t>(frontier.mean.size());
  const auto u_end = mean_end + static_cast<std::ptrdiff_t>(frontier.u_variance.size());
  return {.mean = SeriesList(variables.begin(), mean_end),
          .u = SeriesList(mean_end, u_end),
          .v = SeriesList(u_end, variables.end())};
}

// A block of the coefficients of a variance list, which has none if the list is empty.
struct ListBlock {
  const char* heading;
  // Borrowed from the caller, whose list must live until WithListBlocks returns.
  const SeriesList* list;
  const char* prefix;
};

// The block of the constants of the variances, then those of the lists that are not empty.
std::vector<ParameterBlock> WithListBlocks(ParameterBlock constants,
                                           std::initializer_list<ListBlock> lists) {
  std::vector<ParameterBlock> blocks{std::move(constants)};
  for (const ListBlock& list : lists) {
    if (!list.list->empty()) {
      blocks.push_back({list.heading, ListParameters(*list.list, list.prefix)});
    }
  }
  return blocks;
}

// The mean over the rows of exp(c + w'g), the index held to +-100.
double MeanExponential(double constant, const SeriesList& list, VectorView g, size_t rows) {
  // An empty list still gives a zero for each row, so the mean is then exp(constant): with a
  // constant of ln 0.25 it is 0.25.
  const Vector index = list.empty() ? Vector(rows, 0.0) : IndexesOf(list, g);
  double sum = 0;
  for (const double value : index) {
    sum += std::exp(std::clamp(constant + value, -kVarianceIndexBound, kVarianceIndexBound));
  }
  return rows == 0 ? 0 : sum / static_cast<double>(rows);
}

// E[u|e] of the observation at the point, by the density of the form.
double InefficiencyAt(const Density& density, DensityPoint& at) {
  // Each pointer cast gives null for a density of another type, so the tests fall through to the
  // next. The last cast is to a reference and throws std::bad_cast if the density is none of the
  // six.
  if (const auto* het = dynamic_cast<const HeteroscedasticFrontierDensity*>(&density)) {
    return het->Inefficiency(at);
  }
  if (const auto* het = dynamic_cast<const HeteroscedasticTruncatedDensity*>(&density)) {
    return het->Inefficiency(at);
  }
  if (const auto* half = dynamic_cast<const HalfNormalFrontierDensity*>(&density)) {
    return half->Inefficiency(at);
  }
  if (const auto* truncated = dynamic_cast<const TruncatedFrontierDensity*>(&density)) {
    return truncated->Inefficiency(at);
  }
  if (const auto* exponential = dynamic_cast<const ExponentialFrontierDensity*>(&density)) {
    return exponential->Inefficiency(at);
  }
  return dynamic_cast<const RayleighFrontierDensity&>(density).Inefficiency(at);
}

void Keep(Engine& engine, const ModelOptions& options, const EstimationSample& sample,
          const OptionText& name, VectorView values) {
  // An option that was not given has no name and stores nothing; the same holds if the variable
  // cannot be prepared.
  if (!name) return;
  if (const auto variable = PrepareKeptVariable(engine, options, *name)) {
    StoreSeries(engine, sample, *variable, values);
  }
}

}  // namespace

std::string_view MixedFrontier::title() const {
  // The closed skew normal model runs with the half normal form, so it must be tested before the
  // switch, which would give it the half normal title.
  if (closed_skew_normal) return "Closed Skew Normal(LR/SR)Frontier Model";
  if (true_random_effects) return "True Random Effects Stochastic Frontier";
  switch (form) {
    case FrontierForm::Exponential:
      return "Stochastic frontier (exponential model)";
    case FrontierForm::Rayleigh:
      return "Normal-Rayleigh stoch. frontier model";
    case FrontierForm::Truncated:
    case FrontierForm::HeteroscedasticTruncated:
      return "Stochastic frontier, truncation/hetero.";
    case FrontierForm::Heteroscedastic:
      return "Stochastic frontier-heteroscedastic u(i)";
    default:
      return "Stochastic frontier (half normal model)";
  }
}

std::string_view MixedFrontier::kind_name() const {
  if (heteroscedastic() || has_variance_lists()) return "FrntrHet";
  return form == FrontierForm::Truncated ? "FrntrTrn" : "Frontier";
}

// Apart undoes this order, so series passed as variables to the functions below must follow it.
TermList MixedFrontier::variables() const { return Joined(Joined(mean, u_variance), v_variance); }

size_t MixedFrontier::own_parameters() const {
  switch (form) {
    case FrontierForm::Heteroscedastic:
      // Both lists carry their own constant here, so no scale parameters are added: 2 terms for u
      // and 1 for v give 3.
      return u_variance.size() + v_variance.size();
    case FrontierForm::HeteroscedasticTruncated:
      // The 2 are ln su and ln sv, which serve as the constants that the lists lack. A mean of 1
      // term, 2 for u and none for v give 5.
      return mean.size() + 2 + u_variance.size() + v_variance.size();
    default:
      // The 2 are the form's pair of scale parameters, such as lambda and sigma of the half
      // normal. The mean counts for the truncated form, since ReadMixedFrontier leaves it empty
      // for the others that come here.
      return 2 + mean.size() + u_variance.size() + v_variance.size();
  }
}

MixedFrontier ReadMixedFrontier(Engine& engine, const ModelOptions& options) {
  const FrontierOptions& options_of_frontier = *options.frontier;
  const FrontierSpec spec = ReadFrontierSpec(engine, options);
  // The lists as the command gives them, though a panel's firms carry the draws: ;Hfu of u and
  // ;Hfv of v.
  const TermList u_terms = WithoutConstant(options.heterogeneity.effect_variance);
  const TermList v_terms = WithoutConstant(options.heterogeneity.variance);
  const bool lists = !u_terms.empty() || !v_terms.empty();
  FrontierForm form = spec.form;
  // Lists turn the half normal and the truncated form into their heteroscedastic counterparts. The
  // exponential and Rayleigh forms keep their name and take the lists beside their two scale
  // parameters.
  if (lists && form == FrontierForm::HalfNormal) form = FrontierForm::Heteroscedastic;
  if (lists && form == FrontierForm::Truncated) form = FrontierForm::HeteroscedasticTruncated;
  const bool built = form == FrontierForm::HalfNormal || form == FrontierForm::Exponential ||
                     form == FrontierForm::Rayleigh || form == FrontierForm::Truncated ||
                     form == FrontierForm::Heteroscedastic ||
                     form == FrontierForm::HeteroscedasticTruncated;
  const bool lists_built = form == FrontierForm::Heteroscedastic ||
                           form == FrontierForm::HeteroscedasticTruncated ||
                           form == FrontierForm::Exponential || form == FrontierForm::Rayleigh;
  // ;Model=L (the frontier of LOWESS, or the logistic half normal) is none of these.
  if (!built || (lists && !lists_built) || spec.panel == FrontierPanel::TimeVarying ||
      spec.local_regression) {
    FailNotAvailable(engine, "This frontier form with random parameters",
                     ExitStatus::BadStartValues);
  }
  // The bounds of u keep to the frontier without random parameters.
  if (options_of_frontier.interval_level > 0) WarnNotApplied(engine, ";CI");
  MixedFrontier frontier{.form = form,
                         .sign = spec.sign,
                         .mean_variables = spec.mean_variables,
                         .true_random_effects = options_of_frontier.true_random_effects,
                         .closed_skew_normal = false};
  if (form == FrontierForm::Truncated || form == FrontierForm::HeteroscedasticTruncated) {
    // The truncated forms thus have at least one mean coefficient. mean_variables keeps the count
    // from the specification, by which the tables and scalars tell a lone Mu from a list of
    // coefficients.
    frontier.mean = spec.mean.empty() ? TermList{Term(VariableId::One)} : spec.mean;
  }
  if (form == FrontierForm::Heteroscedastic) {
    // Both lists get a constant, even if the command gave only one of them, because this form has
    // no other parameter for the level of a variance. MixedFrontierStart relies on it when it
    // subtracts 1 from the sizes.
    frontier.u_variance = Joined({Term(VariableId::One)}, u_terms);
    frontier.v_variance = Joined({Term(VariableId::One)}, v_terms);
  } else if (form == FrontierForm::HeteroscedasticTruncated || form == FrontierForm::Exponential ||
             form == FrontierForm::Rayleigh) {
    // No constant is added, since the scale parameters of these forms already set the level and a
    // constant would duplicate them.
    frontier.u_variance = u_terms;
    frontier.v_variance = v_terms;
  }
  // This comes last because it moves the lists filled above and may change the form.
  if (options_of_frontier.closed_skew_normal) MakeClosedSkewNormal(engine, frontier);
  return frontier;
}

// Makes a half normal or heteroscedastic frontier the short-run part of a closed skew normal model
// and refuses the other forms.
void MakeClosedSkewNormal(Engine& engine, MixedFrontier& frontier) {
  if (frontier.form == FrontierForm::Heteroscedastic) {
    // The list of v passes to the long-run f and that of u to the long-run a. Their constants are
    // dropped, as the long-run scales set the level.
    frontier.long_run_f = WithoutConstant(frontier.v_variance);
    frontier.long_run_a = WithoutConstant(frontier.u_variance);
    // Cleared only after the copies above. With no lists left, own_parameters() is 2, as for the
    // plain half normal form.
    frontier.u_variance.clear();
    frontier.v_variance.clear();
    frontier.form = FrontierForm::HalfNormal;
  }
  if (frontier.form != FrontierForm::HalfNormal) {
    FailNotAvailable(engine, "This closed skew normal frontier", ExitStatus::BadStartValues);
  }
  frontier.closed_skew_normal = true;
}

// Builds the density from the dependent variable, the regressors and the series of variables().
// The constructors differ in whether they take the lists of u or of v first, so the order of the
// arguments matters in each case.
std::shared_ptr<const Density> MixedFrontierDensity(const MixedFrontier& frontier, Series y,
                                                    SeriesList x, const SeriesList& variables) {
  FrontierData data{.y = std::move(y), .x = std::move(x), .sign = frontier.sign};
  FrontierVariables lists = Apart(frontier, variables);
  switch (frontier.form) {
    case FrontierForm::Truncated:
      return std::make_shared<const TruncatedFrontierDensity>(std::move(data),
                                                              std::move(lists.mean));
    case FrontierForm::Heteroscedastic:
      // v goes before u here, matching the start values and ScalesOf, where the coefficients of v
      // come first.
      return std::make_shared<const HeteroscedasticFrontierDensity>(
          std::move(data), std::move(lists.v), std::move(lists.u));
    case FrontierForm::HeteroscedasticTruncated:
      // Here u precedes v, as it does in the start values, where ln su precedes ln sv.
      return std::make_shared<const HeteroscedasticTruncatedDensity>(
          std::move(data), std::move(lists.mean), std::move(lists.u), std::move(lists.v));
    case FrontierForm::Exponential:
      // In theta sv and sv, as the table has them, so that ;Rst may hold either.
      return std::make_shared<const ExponentialFrontierDensity>(
          std::move(data), std::move(lists.u), std::move(lists.v),
          ExponentialParameters::RateTimesNoise);
    case FrontierForm::Rayleigh:
      // v precedes u, as ln sv precedes ln su in the working parameters.
      return std::make_shared<const RayleighFrontierDensity>(std::move(data), std::move(lists.v),
                                                             std::move(lists.u));
    default:
      return std::make_shared<const HalfNormalFrontierDensity>(std::move(data));
  }
}

// Takes b from an earlier fit and appends the form's own parameters in working order. The entry
// order[i] is the place in the earlier b of coefficient i, so an order of {2, 0, 1} starts with
// the third estimate. Only b is reordered.
Vector MixedFrontierStart(Engine& engine, const MixedFrontier& frontier,
                          std::span<const size_t> order) {
  const size_t k = order.size();
  if (frontier.form == FrontierForm::Truncated) {
    // B of ;Par: b, the mean's coefficients delta, lambda and sigma.
    const size_t means = frontier.mean.size();
    const VectorView given = EarlierTruncatedFrontierEstimates(engine, k, means);
    Vector start;
    for (const size_t place : order) start.push_back(given[place]);
    const double lambda = given[k + means];
    const double sigma = given[k + means + 1];
    // The working mean coefficient is d = delta / (lambda sigma): delta = 0.5, lambda = 2 and
    // sigma = 0.25 give d = 1, and 1 / sigma = 4 goes in below. ReportedVariances returns 2 * 1 /
    // 4 = 0.5.
    for (size_t j = 0; j < means; ++j) start.push_back(given[k + j] / (lambda * sigma));
    start.push_back(lambda);
    start.push_back(1 / sigma);
    return start;
  }
  const VectorView given = EarlierFrontierEstimates(engine, k);
  Vector start;
  for (const size_t place : order) start.push_back(given[place]);
  // The size tells whether the earlier fit had these parameters. With k = 3 and own_parameters() =
  // 4, seven estimates are taken whole; with another count the start falls back on the scales su
  // and sv.
  if (frontier.heteroscedastic() && given.size() == k + frontier.own_parameters()) {
    // An earlier fit of the same form holds all of them after b.
    start.insert(start.end(), given.begin() + static_cast<std::ptrdiff_t>(k), given.end());
    return start;
  }
  const auto [su, sv] = EarlierFrontierScalesOf(engine);
  switch (frontier.form) {
    case FrontierForm::Heteroscedastic:
      // The constant is the log of a variance, hence the factor 2: sv = 0.5 gives 2 ln 0.5 =
      // -1.386, and exp(-1.386) is 0.25. The block of v must come before that of u.
      start.push_back(2 * std::log(sv));
      start.insert(start.end(), frontier.v_variance.size() - 1, 0.0);
      start.push_back(2 * std::log(su));
      start.insert(start.end(), frontier.u_variance.size() - 1, 0.0);
      return start;
    case FrontierForm::HeteroscedasticTruncated:
      // The mean starts at 0, and the scales are logs of standard deviations here, not of
      // variances, so they have no factor 2.
      start.insert(start.end(), frontier.mean.size(), 0.0);
      start.push_back(std::log(su));
      start.push_back(std::log(sv));
      start.insert(start.end(), frontier.u_variance.size() + frontier.v_variance.size(), 0.0);
      return start;
    case FrontierForm::Exponential:
      // With E[u] = 1 / theta = su, theta sv is sv / su. For su = 0.5 and sv = 0.2 the pair is 0.4
      // and 0.2.
      start.push_back(sv / su);
      start.push_back(sv);
      break;
    case FrontierForm::Rayleigh:
      // The log of sv comes first, though the reported pair has su first.
      start.push_back(std::log(sv));
      start.push_back(std::log(su));
      break;
    default:
      // The pair is lambda and then sigma: su = 0.3 and sv = 0.4 give lambda = 0.75 and sigma =
      // 0.5, from which ScalesOf recovers both.
      start.push_back(su / sv);
      start.push_back(std::hypot(su, sv));
      break;
  }
  // The coefficients of the variance lists start at 0, where the variances are those constants.
  start.insert(start.end(), frontier.u_variance.size() + frontier.v_variance.size(), 0.0);
  return start;
}

Vector StoredVariances(const MixedFrontier& frontier, VectorView reported) {
  if (frontier.form == FrontierForm::Exponential) {
    Vector stored{reported[0] / reported[1], reported[1]};
    stored.insert(stored.end(), reported.begin() + 2, reported.end());
    return stored;
  }
  return WorkingVariances(frontier, reported);
}

// Maps working parameters to those of the tables; WorkingVariances is its inverse, and a change in
// one needs the matching change in the other. The heteroscedastic forms are estimated as they are
// reported.
Vector ReportedVariances(const MixedFrontier& frontier, VectorView own) {
  if (frontier.heteroscedastic()) return {own.begin(), own.end()};
  switch (frontier.form) {
    case FrontierForm::Truncated: {
      // d, lambda, theta = 1/sigma to delta = lambda d / theta, sigma, lambda.
      const size_t means = own.size() - 2;
      const double lambda = own[means];
      const double theta = own[means + 1];
      Vector reported;
      for (size_t j = 0; j < means; ++j) reported.push_back(lambda * own[j] / theta);
      reported.push_back(1 / theta);
      reported.push_back(lambda);
      return reported;
    }
    case FrontierForm::Exponential:
      return {own.begin(), own.end()};
    case FrontierForm::Rayleigh: {
      // su and sv of their constants, then the coefficients of the lists of v and of u.
      Vector reported{std::exp(own[1]), std::exp(own[0])};
      reported.insert(reported.end(), own.begin() + 2, own.end());
      return reported;
    }
    default:
      // The half normal differs only in order: lambda and sigma in, sigma and lambda out.
      return {own[1], own[0]};
  }
}

Vector WorkingVariances(const MixedFrontier& frontier, VectorView reported) {
  if (frontier.heteroscedastic()) return {reported.begin(), reported.end()};
  switch (frontier.form) {
    case FrontierForm::Truncated: {
      const size_t means = reported.size() - 2;
      const double sigma = reported[means];
      const double lambda = reported[means + 1];
      Vector working;
      // Needs lambda and sigma other than 0, as the mean coefficients are divided by both.
      for (size_t j = 0; j < means; ++j) working.push_back(reported[j] / (lambda * sigma));
      working.push_back(lambda);
      working.push_back(1 / sigma);
      return working;
    }
    case FrontierForm::Exponential:
      return {reported.begin(), reported.end()};
    case FrontierForm::Rayleigh: {
      // Needs su and sv above 0 for their logs. The reported pair is su, sv, so the swap puts ln
      // sv first.
      Vector working{std::log(reported[1]), std::log(reported[0])};
      working.insert(working.end(), reported.begin() + 2, reported.end());
      return working;
    }
    default:
      return {reported[1], reported[0]};
  }
}

// Gives the permutation between working and reported places, without the change of values. As it
// only exchanges one pair, it is its own inverse and serves in both directions.
std::vector<size_t> ReportedPlaces(const MixedFrontier& frontier, size_t own) {
  std::vector<size_t> places(own);
  for (size_t j = 0; j < own; ++j) places[j] = j;
  // The pair follows the truncated form's mean, and precedes the Rayleigh's lists.
  if (frontier.form != FrontierForm::Exponential && !frontier.heteroscedastic()) {
    const size_t pair = frontier.mean.size();
    // With a mean of 2 terms and own = 4 the places become 0, 1, 3, 2. The half normal and
    // Rayleigh forms have an empty mean, so places 0 and 1 change.
    std::swap(places[pair], places[pair + 1]);
  }
  return places;
}

// Names the own parameters for the table. The blocks are to follow the reported order and have one
// name per value, because names and values are matched by place; an empty list therefore gives no
// block.
std::vector<ParameterBlock> VarianceBlocks(const MixedFrontier& frontier,
                                           const SeriesList& variables) {
  const FrontierVariables lists = Apart(frontier, variables);
  const SeriesList& mean = lists.mean;
  switch (frontier.form) {
    case FrontierForm::Heteroscedastic:
      return {{"Parameters in variance of v (symmetric)", ListParameters(lists.v, "G")},
              {"Parameters in variance of u (one sided)", ListParameters(lists.u, "D")}};
    case FrontierForm::HeteroscedasticTruncated: {
      std::vector<ParameterBlock> blocks{
          {"Mean of underlying truncated distribution", ListParameters(mean, "D")},
          {"Scale parms. for random components of e(i)",
           {{"ln_sgmaU", "LN_SGMAU"}, {"ln_sgmaV", "LN_SGMAV"}},
           BlockRole::Scale}};
      if (!lists.u.empty()) {
        blocks.push_back(
            {"Heteroscedasticity in variance of truncated u(i)", ListParameters(lists.u, "D")});
      }
      if (!lists.v.empty()) {
        blocks.push_back(
            {"Heteroscedasticity in variance of symmetric v(i)", ListParameters(lists.v, "G")});
      }
      return blocks;
    }
    case FrontierForm::Truncated: {
      ParameterBlock mean_block{"Offset [mean=mu(i)] parameters in one sided error"};
      // The mean is then the lone constant that ReadMixedFrontier put in, which is labelled Mu
      // rather than named after a variable.
      if (frontier.mean_variables == 0) {
        mean_block.parameters = {{"Mu", "MU_SIGMA"}};
      } else {
        mean_block.parameters = ListParameters(mean, "D");
      }
      return {mean_block,
              {"Variance parameters for v +/- u", {{"Sigma"}}, BlockRole::Scale},
              {"Asymmetry parameter, lambda", {{"Lambda"}}}};
    }
    case FrontierForm::Exponential:
      // The block of u comes first for this form and that of v first for the Rayleigh, just as
      // ScalesOf reads them.
      return WithListBlocks({"Exponential Distribution Parameter, theta*s(v)",
                             {{"Theta*sv", "THETA_SV"}, {"Sigma(v)", "SIGMAV"}},
                             BlockRole::Scale},
                            {{"Parameters in ln theta (one sided u)", &lists.u, "D"},
                             {"Parameters in ln s(v) (symmetric v)", &lists.v, "G"}});
    case FrontierForm::Rayleigh:
      return WithListBlocks({"Variance parameters for v +/- u",
                             {{"Sigma(u)", "SIGMAU"}, {"Sigma(v)", "SIGMAV"}},
                             BlockRole::Scale},
                            {{"Parameters in ln s(v) (symmetric v)", &lists.v, "G"},
                             {"Parameters in ln s(u) (one sided u)", &lists.u, "D"}});
    default:
      return {{"Variance parameters for v +/- u", {{"Sigma"}}, BlockRole::Scale},
              {"Asymmetry parameter, lambda", {{"Lambda"}}}};
  }
}

// Gives one su and one sv for the model from the reported parameters. Where variances depend on
// variables, the values are averages over the rows and averaged is set, which adds a line to the
// notes.
FrontierScales ScalesOf(const MixedFrontier& frontier, VectorView reported,
                        const SeriesList& variables) {
  const FrontierVariables lists = Apart(frontier, variables);
  // The lengths of the series give the number of rows. With no variables it is 0, and
  // MeanExponential then returns 0 whatever the constant.
  const size_t rows = variables.empty() ? 0 : variables.front().size();
  switch (frontier.form) {
    case FrontierForm::Heteroscedastic: {
      // g of ln sv^2 first, then d of ln su^2, each with its constant.
      const VectorView g = reported.subspan(0, lists.v.size());
      const VectorView d = reported.subspan(lists.v.size(), lists.u.size());
      // The mean is taken of the variances and the root afterwards, so rows with variances 1 and 9
      // give sqrt(5) = 2.236, not the mean deviation of 2. The constant is 0 because the list has
      // its own.
      return {.su = std::sqrt(MeanExponential(0, lists.u, d, rows)),
              .sv = std::sqrt(MeanExponential(0, lists.v, g, rows)),
              .averaged = true};
    }
    case FrontierForm::HeteroscedasticTruncated: {
      const size_t place = lists.mean.size();
      const double ln_su = reported[place];
      const double ln_sv = reported[place + 1];
      const VectorView d = reported.subspan(place + 2, lists.u.size());
      const VectorView g = reported.subspan(place + 2 + lists.u.size(), lists.v.size());
      // The parameters are in logs of standard deviations while the average is of variances, so
      // both constant and coefficients are doubled: ln su = -0.5 and d'w = 0.2 give exp(-0.6) =
      // 0.549, the square of exp(-0.3).
      Vector twice_d(d.begin(), d.end());
      Vector twice_g(g.begin(), g.end());
      for (double& value : twice_d) value *= 2;
      for (double& value : twice_g) value *= 2;
      return {.su = std::sqrt(MeanExponential(2 * ln_su, lists.u, twice_d, rows)),
              .sv = std::sqrt(MeanExponential(2 * ln_sv, lists.v, twice_g, rows)),
              .averaged = true};
    }
    case FrontierForm::Exponential: {
      // theta sv and sv: E[u] = 1 / theta is su of the exponential. With the lists, the rate
      // theta exp(d'w(u)) and sv exp(g'w(v)), averaged over the rows.
      const double su = reported[1] / reported[0];
      if (!frontier.has_variance_lists()) return {.su = su, .sv = reported[1]};
      Vector minus_d(reported.begin() + 2,
                     reported.begin() + 2 + static_cast<std::ptrdiff_t>(lists.u.size()));
      // The coefficients act on ln theta and su is 1 / theta, so their sign turns: d'w = 0.2
      // multiplies su by exp(-0.2), about 0.82.
      for (double& value : minus_d) value = -value;
      const VectorView g = reported.subspan(2 + lists.u.size(), lists.v.size());
      // Unlike in the heteroscedastic forms, the standard deviations themselves are averaged here,
      // with no root after it.
      return {.su = MeanExponential(std::log(su), lists.u, minus_d, rows),
              .sv = MeanExponential(std::log(reported[1]), lists.v, g, rows),
              .averaged = true};
    }
    case FrontierForm::Rayleigh: {
      if (!frontier.has_variance_lists()) return {.su = reported[0], .sv = reported[1]};
      const VectorView g = reported.subspan(2, lists.v.size());
      const VectorView d = reported.subspan(2 + lists.v.size(), lists.u.size());
      // The logs of the reported scales serve as constants, so su exp(d'w) and sv exp(g'w) are
      // averaged.
      return {.su = MeanExponential(std::log(reported[0]), lists.u, d, rows),
              .sv = MeanExponential(std::log(reported[1]), lists.v, g, rows),
              .averaged = true};
    }
    default: {
      // The half normal's, and the truncated form's after its mean.
      const double sigma = reported[reported.size() - 2];
      const double lambda = reported.back();
      // Solves lambda = su / sv and sigma^2 = su^2 + sv^2: sigma = 0.5 and lambda = 0.75 give a
      // root of 1.25, su = 0.3 and sv = 0.4.
      const double root = std::sqrt(1 + lambda * lambda);
      return {.su = sigma * lambda / root, .sv = sigma / root};
    }
  }
}

// Writes the scales as lines under the table, with headings for the short and long run only if
// there are long-run scales.
std::vector<std::string> MixedFrontierNotes(const FrontierScales& scales,
                                            const std::optional<LongRunScales>& long_run) {
  const auto line = [](const char* text, double value) {
    return format::Text("(A24,F15.5)", text, value);
  };
  // The 39 dashes match the width of a line below, 24 for the label and 15 for the number.
  std::vector<std::string> lines{std::string(39, '-')};
  if (long_run) {
    lines.push_back("---- Short and Long Run Components ----");
    lines.push_back("------- Short Run Time Varying --------");
  }
  lines.push_back(line("Sigma(uit) (1 sided)   =", scales.su));
  lines.push_back(line("Sigma(vit) (symmetric) =", scales.sv));
  if (scales.averaged) lines.push_back("Variances averaged over observations");
  if (long_run) {
    lines.push_back("--------- Long Run Time Fixed ---------");
    lines.push_back(line("Theta( ai) (1 sided)   =", long_run->theta_a));
    if (long_run->average_theta_a) {
      lines.push_back(line("Avg heteroscedastic sd =", *long_run->average_theta_a));
    }
    lines.push_back(line("Theta( fi) (symmetric) =", long_run->theta_f));
    if (long_run->average_theta_f) {
      lines.push_back(line("Avg heteroscedastic sd =", *long_run->average_theta_f));
    }
  }
  return lines;
}

// Collects the scalars that the results keep. Lambda or theta is set by form, and the Rayleigh
// form has neither.
ResultScalars MixedFrontierScalars(const MixedFrontier& frontier, VectorView reported,
                                   const FrontierScales& scales,
                                   const std::optional<LongRunScales>& long_run) {
  ResultScalars scalars;
  scalars.others = {{"SIGMAU", scales.su}, {"SIGMAV", scales.sv}};
  if (frontier.heteroscedastic()) {
    // These forms have no lambda among their parameters, so it is the ratio of the scales from
    // ScalesOf.
    scalars.lmda = {"LMDA", scales.su / scales.sv};
  } else if (frontier.form == FrontierForm::Exponential) {
    // With lists, su is an average over the rows, so this is the reciprocal of the average E[u]
    // and not the estimated constant.
    scalars.theta = {"THETA", 1 / scales.su};
  } else if (frontier.form == FrontierForm::HalfNormal ||
             frontier.form == FrontierForm::Truncated) {
    // Relies on lambda being last in the reported order of both forms.
    scalars.lmda = {"LMDA", reported.back()};
  }
  if (frontier.form == FrontierForm::Truncated && frontier.mean_variables == 0) {
    scalars.others.push_back({"MU", reported[0]});
  }
  if (long_run) {
    scalars.others.push_back({"THETA_AI", long_run->theta_a});
    scalars.others.push_back({"THETA_FI", long_run->theta_f});
  }
  return scalars;
}

// Estimates u for each row as the average of E[u|e] over the points of its group, weighted by the
// group's posterior at the parameters b.
Vector FrontierInefficiencies(const EstimationSample& sample, const MixedLikelihood& mixed,
                              const Density& density, VectorView b) {
  Vector inefficiency(sample.size(), 0.0);
  Vector values;
  for (size_t i = 0; i < sample.groups.size(); ++i) {
    const Block rows = sample.groups[i];
    const Vector posterior = mixed.Posterior(b, i);
    values.resize(rows.size());
    mixed.EachPoint(b, i, [&](IndexBatch& batch, size_t p) {
      // The buffer is filled anew at each point, one value per row of the group, so it must be
      // added in before the next point.
      batch.Evaluate([&](DensityPoint& at) { return InefficiencyAt(density, at); }, values, false);
      for (size_t t = 0; t < rows.size(); ++t) {
        // With posterior weights 0.25 and 0.75 and values 0.4 and 0.2, the row gets 0.1 + 0.15 =
        // 0.25.
        inefficiency[rows.begin + t] += posterior[p] * values[t];
      }
    });
  }
  return inefficiency;
}

bool WantsFrontierEfficiencies(Engine& engine, const ModelOptions& options) {
  const FrontierOptions& asked = *options.frontier;
  // Replicate passes skip this work even if the command names variables to keep.
  return !engine.run().IsReplicatePass() &&
         (asked.inefficiency || asked.technical_efficiency || asked.cost_efficiency);
}

void KeepFrontierEfficiencies(Engine& engine, const ModelOptions& options,
                              const EstimationSample& sample, VectorView inefficiency) {
  Vector efficiency(inefficiency.size());
  // The efficiency is exp(-u) at the estimate of u, not the mean of exp(-u): 0.1 gives 0.905.
  // Technical and cost efficiency get the same values.
  for (size_t i = 0; i < efficiency.size(); ++i) efficiency[i] = std::exp(-inefficiency[i]);
  const FrontierOptions& asked = *options.frontier;
  Keep(engine, options, sample, asked.inefficiency, inefficiency);
  Keep(engine, options, sample, asked.technical_efficiency, efficiency);
  Keep(engine, options, sample, asked.cost_efficiency, efficiency);
}

// Returns E[exp(-w)] given the residuals of one firm, where w holds a first and then u(t) of each
// period, so there is one more value than residuals. It returns nullopt if a scale is not positive
// or the covariance cannot be inverted, and NaN for values that cannot be computed.
std::optional<Vector> ClosedSkewNormalEfficiency(VectorView residuals,
                                                 const FrontierScales& short_run,
                                                 const LongRunScales& long_run, double sign) {
  const size_t periods = residuals.size();
  const size_t n = periods + 1;
  const double theta_a2 = long_run.theta_a * long_run.theta_a;
  const double theta_f2 = long_run.theta_f * long_run.theta_f;
  const double su2 = short_run.su * short_run.su;
  const double sv2 = short_run.sv * short_run.sv;
  // Written as negated comparisons so that a NaN scale also ends here.
  if (!(theta_a2 > 0) || !(theta_f2 > 0) || !(su2 > 0) || !(sv2 > 0)) return std::nullopt;
  // e = f 1 + v + D w, D(t, a) = D(t, u(t)) = -S, so that Sigma = D Omega D' + theta_f^2 11' + sv^2
  // I.
  Vector omega(n, su2);
  omega[0] = theta_a2;
  SymmetricMatrix sigma(periods);
  for (size_t t = 0; t < periods; ++t) {
    // a and f are shared by all periods and u and v are not, so only the diagonal has su^2 + sv^2.
    // The sign appears squared and drops out. With all four variances 1, the diagonal is 4 and the
    // rest 2.
    for (size_t r = 0; r <= t; ++r) sigma(t, r) = theta_a2 + theta_f2 + (t == r ? su2 + sv2 : 0);
  }
  const std::optional<SymmetricMatrix> inverse = InvertSymmetricMatrix(sigma);
  if (!inverse) return std::nullopt;
  // Lambda = Omega D' Sigma^-1, Delta = Omega - Lambda D Omega, mu = Lambda e.
  const auto d = [&](size_t t, size_t j) { return j == 0 || j == t + 1 ? -sign : 0.0; };
  Matrix lambda(n, periods);
  for (size_t j = 0; j < n; ++j) {
    for (size_t t = 0; t < periods; ++t) {
      double sum = 0;
      for (size_t r = 0; r < periods; ++r) sum += d(r, j) * (*inverse)(r, t);
      lambda(j, t) = omega[j] * sum;
    }
  }
  SymmetricMatrix delta(n);
  Vector mu(n, 0.0);
  for (size_t j = 0; j < n; ++j) {
    // For one period, sign = 1 and all four variances 1, Sigma is 4 and both entries of Lambda are
    // -0.25, so a residual of -2 gives mu = (0.5, 0.5).
    for (size_t t = 0; t < periods; ++t) mu[j] += lambda(j, t) * residuals[t];
    for (size_t k = 0; k <= j; ++k) {
      double sum = 0;
      for (size_t t = 0; t < periods; ++t) sum += lambda(j, t) * d(t, k);
      // In the same case the diagonal is 1 - 0.25 = 0.75 and the other entry -0.25: given the
      // residual, a and u(1) are negatively related.
      delta(j, k) = (j == k ? omega[j] : 0) - sum * omega[k];
    }
  }
  // P(w >= 0) of w normal (m, Delta) is P(Z <= m) of Z normal (0, Delta).
  const auto below = [&](const Vector& upper) -> std::optional<double> {
    // The integral has one dimension per period and one for a, and is evaluated once for p0 and up
    // to once more per component, so a firm with 5 periods needs up to 7 integrals of 6
    // dimensions.
    const std::optional<IntegralEstimate> p = MultivariateNormalIntegral(
        {.covariance = delta, .lower = Vector(n, -kUnboundedLimit), .upper = upper});
    if (!p) return std::nullopt;
    return p->value;
  };
  const std::optional<double> p0 = below(mu);
  Vector efficiency(n, std::numeric_limits<double>::quiet_NaN());
  // p0 divides every value below, so without a usable one all of them stay NaN, a result distinct
  // from nullopt.
  if (!p0 || *p0 <= kLeastOrthantProbability) return efficiency;
  for (size_t j = 0; j < n; ++j) {
    // E[exp(-w(j))] = exp(Delta(j, j) / 2 - mu(j)) P(Z <= mu - Delta(., j)) / P(Z <= mu).
    const double exponent = 0.5 * delta(j, j) - mu[j];
    // Only this component is left NaN; the others may still be computed. In the example above the
    // exponent is 0.375 - 0.5 = -0.125.
    if (std::abs(exponent) > kLargestEfficiencyExponent) continue;
    Vector upper = mu;
    // For j = 0 in that example the limits move from (0.5, 0.5) to (-0.25, 0.75).
    for (size_t k = 0; k < n; ++k) upper[k] -= delta(k, j);
    if (const std::optional<double> p1 = below(upper)) {
      efficiency[j] = std::exp(exponent) * *p1 / *p0;
    }
  }
  return efficiency;
}

// Gives each group the value scale exp(g'h). With no variables the exponent is 0 and every group
// gets scale itself.
Vector GroupScales(const GroupLayout& groups, const SeriesList& h, VectorView g, double scale) {
  Vector scales(groups.size());
  for (size_t i = 0; i < groups.size(); ++i) {
    double exponent = 0;
    // Only the first row of the group is read, so variation of h within a group has no effect.
    for (size_t m = 0; m < h.size(); ++m) exponent += g[m] * h[m][groups[i].begin];
    scales[i] = scale * std::exp(exponent);
  }
  return scales;
}

// Weights each group by its number of rows: 0.3 for a group of 2 rows and 0.6 for a group of 1
// give 1.2 / 3 = 0.4. Without rows the result is 0.
double MeanOverRows(const GroupLayout& groups, VectorView of_groups) {
  double sum = 0;
  double rows = 0;
  for (size_t i = 0; i < groups.size(); ++i) {
    sum += of_groups[i] * static_cast<double>(groups[i].size());
    rows += static_cast<double>(groups[i].size());
  }
  return rows > 0 ? sum / rows : 0;
}

// Runs ClosedSkewNormalEfficiency on each group. theta_f and theta_a are either empty, which
// leaves the common scales in force, or hold one value per group.
LongAndShortRun ClosedSkewNormalEfficiencies(const GroupLayout& groups, VectorView residuals,
                                             const FrontierScales& short_run,
                                             const LongRunScales& long_run, double sign,
                                             VectorView theta_f, VectorView theta_a) {
  // Both vectors start as NaN, so a group without a result needs no further treatment.
  const double missing = std::numeric_limits<double>::quiet_NaN();
  LongAndShortRun efficiencies{.short_run = Vector(residuals.size(), missing),
                               .long_run = Vector(groups.size(), missing)};
  // Each firm's integrals are its own, and come out the same on any thread.
  ParallelFor(groups.size(), [&](size_t g) {
    const Block rows = groups[g];
    // A copy for this group, since other threads read long_run at the same time.
    LongRunScales own = long_run;
    if (!theta_f.empty()) own.theta_f = theta_f[g];
    if (!theta_a.empty()) own.theta_a = theta_a[g];
    const std::optional<Vector> firm = ClosedSkewNormalEfficiency(
        residuals.subspan(rows.begin, rows.size()), short_run, own, sign);
    // Ends the work for this group only.
    if (!firm) return;
    efficiencies.long_run[g] = (*firm)[0];
    // The entries after the first are one per row, so each group writes a range of its own and
    // threads do not meet.
    std::copy(firm->begin() + 1, firm->end(), efficiencies.short_run.begin() + rows.begin);
  });
  return efficiencies;
}

// Writes both efficiencies as variables of the data, with the long-run value of a group repeated
// on each of its rows.
void KeepLongAndShortRunEfficiencies(Engine& engine, const EstimationSample& sample,
                                     const LongAndShortRun& efficiencies) {
  const double missing = engine.data().missing().code;
  // The data area marks a missing value by its own code, so NaN is replaced before storing.
  const auto stored = [&](double value) { return std::isnan(value) ? missing : value; };
  Vector short_run(sample.size());
  Vector long_run(sample.size());
  for (size_t g = 0; g < sample.groups.size(); ++g) {
    const Block rows = sample.groups[g];
    for (size_t t = rows.begin; t < rows.end; ++t) {
      short_run[t] = stored(efficiencies.short_run[t]);
      long_run[t] = stored(efficiencies.long_run[g]);
    }
  }
  for (const auto& [name, values] : {std::pair{"EFF_SR", &short_run}, {"EFF_LR", &long_run}}) {
    // If one variable cannot be found or added, it is skipped and the other is still stored.
    if (const std::optional<VariableId> variable = FindOrAddVariable(engine, name)) {
      StoreSeries(engine, sample, *variable, *values);
    }
  }
}

}  // namespace rorode
