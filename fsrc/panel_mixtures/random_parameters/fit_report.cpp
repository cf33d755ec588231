/*
 * Searches for the maximum likelihood of a mixture until its sign-free spreads are not negative,
 * and puts a fit into table labels, box lines, matrices and a model kept for predictions. The
 * estimates are one long vector: the coefficients, nonrandom before random means, then the spreads
 * and what goes with them, and from specification.size() on the model's own parameters.
 * CoefficientOrder ties the coefficients to the right-hand side list, LayoutOf names the vector
 * block by block, and StoredModel gathers a part of it with the matching rows and columns of the
 * covariance. SpreadSigns finds which signs may turn, and both WithPositiveScales and
 * FitWithPositiveScales act on its groups, so a change to a group's order or leader reaches both.
 */
#include "panel_mixtures/random_parameters/fit_report.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "choice/binary/probit_forms.h"
#include "choice/ordered/ordered_forms.h"
#include "common/engine.h"
#include "common/model_options.h"
#include "common/options/count_options.h"
#include "common/options/mixture_options.h"
#include "common/output.h"
#include "count_survival/counts/count_fit.h"
#include "count_survival/counts/loglinear.h"
#include "count_survival/limited/limited_model.h"
#include "count_survival/survival/survival_command.h"
#include "criteria/delta_method.h"
#include "estimation/gather_sample.h"
#include "estimation/maximum_likelihood.h"
#include "format/format.h"
#include "likelihoods/selection/selection_densities.h"
#include "likelihoods/survival/parametric_survival_density.h"
#include "linear/linear_predictions.h"
#include "matrix/display.h"
#include "panel_mixtures/random_parameters/coefficient_draws.h"

namespace rorode {
namespace {

// The names of the density's own parameters, in its order: the heteroscedastic forms' are those of
// the table; the others' are the search's own (lambda before sigma, theta before sv, the Rayleigh's
// logarithms, and the truncated form's mean in units of sigma lambda, and 1/sigma).
std::vector<ParameterName> DensityParameterNames(const MixedFrontier& frontier,
                                                 const PooledModel& pooled) {
  std::vector<ParameterName> names;
  // Tested before the form: the blocks of a heteroscedastic frontier already hold complete names
  // in the density's order, so nothing is added or replaced.
  if (frontier.heteroscedastic()) {
    for (const ParameterBlock& block : pooled.own_blocks) {
      names.insert(names.end(), block.parameters.begin(), block.parameters.end());
    }
    return names;
  }
  // The coefficients of the exponential's and the Rayleigh's lists are the table's.
  const auto with_lists = [&](std::vector<ParameterName> constants) {
    // Starts at 1 because the constants passed in stand for the first block. With no blocks at all
    // the loop does not run and the constants come back alone.
    for (size_t b = 1; b < pooled.own_blocks.size(); ++b) {
      const std::vector<ParameterName>& list = pooled.own_blocks[b].parameters;
      constants.insert(constants.end(), list.begin(), list.end());
    }
    return constants;
  };
  switch (frontier.form) {
    case FrontierForm::Exponential:
      return with_lists({{"Theta"}, {"Sigma(v)"}});
    case FrontierForm::Rayleigh:
      return with_lists({{"lnSIGMAv"}, {"lnSIGMAu"}});
    case FrontierForm::Truncated:
      // The names of the mean come from the first block, so this form needs at least one block.
      for (const ParameterName& name : pooled.own_blocks.front().parameters) {
        // The prefix counts towards the eight characters, which leaves six of the name: EDUCATION
        // becomes M_EDUCAT. Two names alike in their first six characters get the same label.
        names.push_back({("M_" + name.name).substr(0, 8)});
      }
      names.push_back({"Lambda"});
      names.push_back({"Theta"});
      return names;
    default:
      return {{"Lambda"}, {"Sigma"}};
  }
}

// A name shorter than the length is returned whole, so "AGE" cut to 5 stays "AGE".
std::string Short(std::string_view name, size_t length) {
  return std::string(name.substr(0, std::min(length, name.size())));
}

// Effects are counted from 0 in the code and from 1 in the label, with two digits: e = 0 gives
// R.E.(01), which is the eight characters that the table of ShowRandomEffects leaves for it.
std::string EffectLabel(size_t e) { return format::Text("('R.E.(',I2.2,')')", e + 1); }

// The count model of the means of the coefficients in the order of the right-hand side, and its
// own parameters, as the count commands keep it.
FittedModel StoredSplitCounts(const ModelOptions& options, const ModelKind& kind,
                              const RandomParameterSpecification& specification,
                              const PooledModel& pooled, const Fit& fit) {
  const std::vector<size_t> order = specification.CoefficientOrder();
  std::vector<size_t> kept(order.size());
  // Inverts the order: order[j] is the place on the right-hand side of estimate j, and kept[k] is
  // the estimate of regressor k. An order of {2, 0, 1} gives kept = {1, 2, 0}.
  for (size_t j = 0; j < order.size(); ++j) kept[order[j]] = j;
  // The count commands keep a zero inflation's coefficients after theta.
  CountModel stored = *pooled.counts;
  // Changes the copy alone. Its layout gives the order to store in, while the untouched model in
  // pooled still says where each block lies in the estimates.
  stored.split_before_dispersion = false;
  const ParameterLayout ours = pooled.counts->layout();
  for (const ParameterBlock& block : stored.layout().blocks) {
    // The coefficients are in kept already, put in the order of the right-hand side by the loop
    // above.
    if (block.role == BlockRole::Index) continue;
    const ParameterRange range = ours.range(block.role);
    for (size_t j = range.first; j < range.end(); ++j) {
      // The range counts from the start of the count model, where the own parameters follow the
      // coefficients at once. In the mixture the spreads lie between, so the place is moved: with
      // 4 coefficients and a specification of 7, parameter 4 is estimate 7.
      kept.push_back(specification.size() + j - order.size());
    }
  }
  // Estimates and covariance are picked by the same list, which keeps row j of the covariance that
  // of parameter j.
  const CountFit fitted{.model = std::move(stored),
                        .fit = {.estimates = Gather(fit.estimates, kept),
                                .covariance = SubMatrix(fit.covariance, kept)}};
  // This law has a single index and keeps its odds terms in the record's first variance; the
  // hurdle and zero-inflated counts go on to the record of two parts.
  if (kind.count_law == CountLaw::NegativeBinomialX) {
    FittedModel model{.parameters = fitted.fit.estimates,
                      .covariance = fitted.fit.covariance,
                      .record = StoredCounts(options, PredictionKind::NegativeBinomialX)};
    model.record.first_variance = kind.odds_terms;
    KeepCountShape(model.record, fitted.model);
    return model;
  }
  const bool hurdle = kind.count_split == SecondEquation::Hurdle;
  return StoredTwoParts(options,
                        hurdle ? PredictionKind::HurdleCount : PredictionKind::ZeroInflatedCount,
                        fitted, kind.split_terms);
}

}  // namespace

// Blocks are appended in a fixed sequence, and a label carries no position of its own, so the
// sequence here has to stay that of the estimates. An optional part with nothing in it adds no
// block.
ParameterLayout LayoutOf(const RandomParameterSpecification& specification,
                         const std::vector<std::string>& names, const PooledModel& pooled,
                         const MixedFrontier* frontier,
                         const std::vector<std::string>& mean_shifters,
                         const std::vector<std::string>& spread_shifters) {
  const auto& random = specification.random;
  std::vector<std::string> nonrandom;
  for (const size_t k : specification.nonrandom) nonrandom.push_back(names[k]);
  std::vector<std::string> means;
  for (const RandomParameter& parameter : random) means.push_back(names[parameter.regressor]);
  const auto named = [](const std::vector<std::string>& labels) {
    std::vector<ParameterName> parameters;
    for (const std::string& label : labels) parameters.push_back({label});
    return parameters;
  };
  // Makes at most eight characters, one for the kind, three for each name and the underscore: 'l'
  // with INCOME and AGE gives lINC_AGE.
  const auto pair_label = [](char first, std::string_view a, std::string_view b) {
    return std::string(1, first) + Short(a, 3) + "_" + Short(b, 3);
  };
  ParameterLayout layout;
  if (!nonrandom.empty()) {
    layout.blocks.push_back(Coefficients(
        frontier ? "Production / Cost parameters, nonrandom first" : "Nonrandom parameters",
        nonrandom, "B", BlockRole::Index));
  }
  // One block takes the Index role: the nonrandom coefficients when there are some, otherwise the
  // means.
  layout.blocks.push_back(Coefficients("Means for random parameters", means, "B",
                                       nonrandom.empty() ? BlockRole::Index : BlockRole::Unnamed));
  std::string spreads = specification.correlated
                            ? "Diagonal elements of Cholesky matrix"
                            : "Scale parameters for dists. of random parameters";
  // Of the closed skew normal, the constant's is theta_f, which the box shows.
  if (frontier && frontier->closed_skew_normal && random.size() == 1) {
    spreads = "Theta_fi = std. dev. of time fixed symmetric f(i)";
  } else if (frontier && random.size() == 1)
    spreads = "Standard deviation of true random effect in frontier";
  layout.blocks.push_back({spreads, named(means), BlockRole::CoefficientSpread});
  if (specification.correlated) {
    std::vector<std::string> labels;
    // Runs along the rows below the diagonal. Three random parameters give the pairs (1,0), (2,0),
    // (2,1), the later parameter named first.
    for (size_t r = 1; r < random.size(); ++r) {
      for (size_t m = 0; m < r; ++m) labels.push_back(pair_label('l', means[r], means[m]));
    }
    layout.blocks.push_back({"Below diagonal elements of Cholesky matrix", named(labels)});
  }
  if (!mean_shifters.empty()) {
    std::vector<std::string> labels;
    // The shifters run fastest: two means and three shifters give six labels, the three of the
    // first mean before those of the second.
    for (const std::string& mean : means) {
      for (const std::string& z : mean_shifters) labels.push_back(pair_label('c', mean, z));
    }
    layout.blocks.push_back(
        {"Heterogeneity in the means of random parameters", named(labels), BlockRole::MeanShift});
  }
  if (!spread_shifters.empty()) {
    std::vector<std::string> labels;
    for (const std::string& mean : means) {
      for (const std::string& h : spread_shifters) labels.push_back(pair_label('h', mean, h));
    }
    layout.blocks.push_back({"Heterogeneity in the variances of random parameters", named(labels)});
  }
  if (!specification.effects.empty()) {
    std::vector<std::string> labels;
    for (size_t e = 0; e < specification.effects.size(); ++e) labels.push_back(EffectLabel(e));
    layout.blocks.push_back({"Standard Deviations of Random Effects", named(labels)});
  }
  if (specification.autocorrelated) {
    std::vector<std::string> labels;
    // Five characters of the name after "ar1" keep the label to eight.
    for (const std::string& mean : means) labels.push_back("ar1" + Short(mean, 5));
    layout.blocks.push_back({"First order autocorrelation parameters", named(labels)});
  }
  // The single heading serves the models that list their own parameters without blocks. Where
  // blocks exist they take its place, so that the parameters are not named twice.
  if (!pooled.own.empty() && pooled.own_blocks.empty()) {
    layout.blocks.push_back({pooled.own_heading, pooled.own});
  }
  for (const ParameterBlock& block : pooled.own_blocks) layout.blocks.push_back(block);
  if (frontier && frontier->closed_skew_normal) {
    layout.blocks.push_back(
        {"Theta_ai = std. dev. of time fixed one sided a(i)", {{"Theta_ai", "THETA_AI"}}});
  }
  return layout;
}

// Finds the blocks by the exact text that LayoutOf gives them, so a heading reworded there must be
// reworded here too. Other headings, such as those of the Cholesky matrix, are left alone. A
// second call changes nothing, because the new headings no longer match.
void NameCountEquationBlocks(ParameterLayout& layout) {
  for (ParameterBlock& block : layout.blocks) {
    if (block.heading == "Nonrandom parameters" || block.heading == "Means for random parameters") {
      block.heading += " in count equation";
    } else if (block.heading == "Scale parameters for dists. of random parameters") {
      block.heading = "Standard deviation of count equation heterogeneity";
    }
  }
}

void AddIndividualCoefficients(Engine& engine, const ModelOptions& options,
                               const EstimationSample& sample, ModelReport& report,
                               const MixedLikelihood& mixed, VectorView parameters,
                               std::span<const size_t> kept) {
  const size_t units = mixed.units().size();
  const size_t random = mixed.mixing().coefficients.size();
  Matrix means(units, random);
  Matrix deviations(units, random);
  for (size_t i = 0; i < units; ++i) {
    // The posterior gives a weight to each simulation point of individual i; the values have a row
    // for each random parameter and a column for each point.
    const Vector posterior = mixed.Posterior(parameters, i);
    const Matrix values = mixed.CoefficientsAtPoints(parameters, i);
    for (size_t k = 0; k < random; ++k) {
      // The weighted first and second moments. Weights 0.25 and 0.75 on the values 1 and 3 give a
      // mean of 2.5 and a square of 7, so the variance is 7 - 6.25 = 0.75 and the deviation about
      // 0.866.
      double mean = 0;
      double square = 0;
      for (size_t p = 0; p < posterior.size(); ++p) {
        mean += posterior[p] * values(k, p);
        square += posterior[p] * values(k, p) * values(k, p);
      }
      means(i, k) = mean;
      // Where the points hardly differ, rounding can bring the difference just below zero; the
      // absolute value keeps the root from giving NaN.
      deviations(i, k) = std::sqrt(std::abs(square - mean * mean));
    }
  }
  // ;Par=namelist: the variables take the means of their random parameters, on every row of the
  // individual.
  const TermList& variables = options.mixture->parameter_variables;
  // Variable v takes the random parameter kept[v], so the two lists run in step and there must be
  // at least as many variables as entries in kept.
  for (size_t v = 0; v < kept.size(); ++v) {
    Vector values(sample.size());
    for (size_t i = 0; i < units; ++i) {
      const Block rows = sample.groups[i];
      // Groups are ranges of rows with the end left out. The same mean is written to all the rows
      // of the individual, as it does not vary within one.
      for (size_t row = rows.begin; row < rows.end; ++row) values[row] = means(i, kept[v]);
    }
    StoreSeries(engine, sample, variables[v].variable, std::move(values));
  }
  // Must follow the loop that stores the series: kept[v] counts columns of the full matrices, and
  // after this cut column v is already parameter kept[v]. With an empty kept the matrices stay
  // whole.
  if (options.mixture->kept_parameters && !kept.empty()) {
    const auto columns = [&](const Matrix& all) {
      Matrix selected(all.rows(), kept.size());
      for (size_t i = 0; i < all.rows(); ++i) {
        for (size_t v = 0; v < kept.size(); ++v) selected(i, v) = all(i, kept[v]);
      }
      return selected;
    };
    means = columns(means);
    deviations = columns(deviations);
  }
  report.matrices.push_back({"BETA_I", std::move(means)});
  report.matrices.push_back({"SDBETA_I", std::move(deviations)});
}

Matrix GammaOf(const RandomParameterSpecification& specification, VectorView b) {
  const size_t r = specification.random_count();
  // Elements above the diagonal, and those below it without correlation, are never written here.
  // ShowImpliedCovariance reads them too, so both count on a new matrix starting at zero.
  Matrix gamma(r, r);
  for (size_t k = 0; k < r; ++k) {
    gamma(k, k) = b[specification.spread(k)];
    if (!specification.correlated) continue;
    for (size_t m = 0; m < k; ++m) gamma(k, m) = b[specification.correlation(k, m)];
  }
  return gamma;
}

namespace {

// The bivariate probit at the means of the coefficients, each equation in the order of its list,
// and rho. PARTIALS has no model of the partial observability probit.
// The partial observability of y = 1 is the event that both probits succeed, of their joint
// probability, which is what the bivariate probit's record predicts first.
std::optional<FittedModel> StoredProbits(const ModelOptions& options,
                                         const RandomParameterSpecification& specification,
                                         const SeriesList& x, const Fit& fit) {
  const VariableOptions& variables = options.variables;
  const std::vector<size_t> order = specification.CoefficientOrder();
  std::vector<size_t> kept;
  SeriesList equations[2];
  for (size_t k = 0; k < order.size(); ++k) {
    // Finds the estimate that holds regressor k, the same inverse that StoredSplitCounts builds in
    // one pass. Each k has to occur in the order; if one did not, j would be one past the end of
    // it.
    const size_t j = static_cast<size_t>(std::ranges::find(order, k) - order.begin());
    kept.push_back(j);
    // The regressors are counted through both lists, those of Rhs first: with three in Rhs and two
    // in Rh2, k = 0 to 2 go to the first equation and 3 and 4 to the second. x is in the order of
    // the estimates, hence x[j] and not x[k].
    equations[k < variables.rhs.size() ? 0 : 1].push_back(x[j]);
  }
  // Rho is the first parameter after those of the specification, and goes last to match the layout
  // below.
  kept.push_back(specification.size());
  return FittedModel{
      .parameters = Gather(fit.estimates, kept),
      .covariance = SubMatrix(fit.covariance, kept),
      .layout = {Coefficients("", equations[0], "B1", BlockRole::Index),
                 Coefficients("", equations[1], "B2", BlockRole::SecondIndex),
                 {"Disturbance correlation", {{"RHO(1,2)", "R12"}}, BlockRole::Correlation}},
      .record = {.kind = PredictionKind::BivariateProbit,
                 .index = variables.rhs,
                 .second_index = variables.rh2,
                 .outcome = variables.lhs[0],
                 .second_outcome = variables.lhs.back()}};
}

}  // namespace

void ShowImpliedCovariance(Engine& engine, const RandomParameterSpecification& specification,
                           const Matrix& gamma, const std::vector<std::string>& names) {
  const size_t r = specification.random_count();
  Matrix covariance(r, r);
  for (size_t i = 0; i < r; ++i) {
    for (size_t j = 0; j < r; ++j) {
      // Forms Gamma times its transpose, then scales it. Rows (2, 0) and (1, 3) give variances 4
      // and 10 and a covariance of 2, hence deviations of 2 and 3.162 and a correlation of 2 /
      // 6.325 = 0.316.
      double sum = 0;
      for (size_t m = 0; m < r; ++m) sum += gamma(i, m) * gamma(j, m);
      // The spread of a law need not be its standard deviation, so the factor of each of the two
      // parameters is applied. Without them the figures would be in units of the spreads.
      covariance(i, j) = sum * specification.random[i].deviation_per_spread() *
                         specification.random[j].deviation_per_spread();
    }
  }
  Matrix deviations(r, 1);
  for (size_t i = 0; i < r; ++i) deviations(i, 0) = std::sqrt(std::max(covariance(i, i), 0.0));
  Matrix correlations(r, r);
  for (size_t i = 0; i < r; ++i) {
    for (size_t j = 0; j < r; ++j) {
      const double scale = deviations(i, 0) * deviations(j, 0);
      // A parameter with no spread has a deviation of 0 and no defined correlation; it is shown as
      // 1 with itself and 0 with the others instead of dividing by zero.
      correlations(i, j) = scale > 0 ? covariance(i, j) / scale : (i == j ? 1 : 0);
    }
  }
  const MatrixLabels labels{names, names};
  engine.out().Blank();
  engine.out().WriteOutputLine("Implied covariance matrix of random parameters");
  DisplayChoiceCrossTabulation(engine, covariance, "Var_Beta", labels);
  engine.out().Blank();
  engine.out().WriteOutputLine("Implied standard deviations of random parameters");
  DisplayChoiceCrossTabulation(engine, deviations, "S.D_Beta", {names, {"Variable"}});
  engine.out().Blank();
  engine.out().WriteOutputLine("Implied correlation matrix of random parameters");
  DisplayChoiceCrossTabulation(engine, correlations, "Cor_Beta", labels);
}

std::optional<FittedModel> StoredModel(const ModelOptions& options, const ModelKind& kind,
                                       const RandomParameterSpecification& specification,
                                       const SeriesList& x, const PooledModel& pooled,
                                       const Fit& fit) {
  // Has to leave before the loop over the right-hand side: its order of coefficients also counts
  // those of the second list, whose places lie past the end of the first.
  if (kind.family == Family::Bivariate) return StoredProbits(options, specification, x, fit);
  // The selections keep the model of SELECT;MLE, which the report stores with the held probit.
  if (kind.family == Family::Selection || kind.family == Family::TwoPart ||
      kind.family == Family::RandomEffectsSelection) {
    return std::nullopt;
  }
  ModelRecord record{.outcome = options.variables.lhs.front()};
  // The record's index is put in the order of the estimates, unlike StoredSplitCounts, which moves
  // the estimates into the order of the list. That is why kept can start as 0, 1, 2 and so on.
  for (const size_t k : specification.CoefficientOrder()) {
    record.index.push_back(options.variables.rhs[k]);
  }
  std::vector<size_t> kept(x.size());
  for (size_t k = 0; k < x.size(); ++k) kept[k] = k;
  ParameterLayout layout{{Coefficients("", x, "B", BlockRole::Index)}};
  // The models that have their own parameters leave the predictions to their family's recipe.
  Predictions predictions;
  // Adds the places and their labels together, so that the parameters and the layout stay of one
  // length. With 3 coefficients, a specification of 8 and 2 own parameters, kept becomes 0, 1, 2,
  // 8, 9; the spreads and what goes with them, at 3 to 7, are left out.
  const auto keep_own = [&](BlockRole role) {
    for (size_t j = 0; j < pooled.own.size(); ++j) kept.push_back(specification.size() + j);
    layout.blocks.push_back({pooled.own_heading, pooled.own, role});
  };
  switch (kind.family) {
    case Family::Binary:
      record.kind =
          options.code == ModelCode::Logit ? PredictionKind::Logit : LinkOf(options).stored_kind;
      predictions = BinaryChoicePredictions(record, x);
      break;
    case Family::Linear:
      record.kind = PredictionKind::Linear;
      predictions = LinearModelPredictions(record, x);
      break;
    case Family::Poisson:
    case Family::NegativeBinomial:
      // The record has no place for sampling on site.
      if (kind.count_law == CountLaw::EndogenousStratification) return std::nullopt;
      if (kind.count_limits) {
        // As the commands without ;RPM keep them: the Poisson count above 0 with its truncation,
        // the others by exp(x'b) without their limits.
        const bool above_zero = pooled.counts && IsTruncatedAtZero(*pooled.counts);
        if (options.count->exposure || (above_zero && kind.family != Family::Poisson)) {
          return std::nullopt;
        }
        record.kind = above_zero ? PredictionKind::TruncatedPoisson : PredictionKind::Exponential;
        predictions =
            above_zero ? CountModelPredictions(record, x) : LoglinearCountPredictions(record, x);
        break;
      }
      // Comes after the test of the limits, because a count with limits can have a count model in
      // pooled as well and must not be stored as a split one.
      if (pooled.counts) return StoredSplitCounts(options, kind, specification, pooled, fit);
      if (options.count->exposure) return std::nullopt;
      record.kind = PredictionKind::Exponential;
      predictions = LoglinearCountPredictions(record, x);
      break;
    case Family::Censored: {
      // Grouped data predict the mean of the latent regression, x'b.
      if (kind.limited == LimitForm::Grouped) {
        record.kind = PredictionKind::Linear;
        predictions = LinearModelPredictions(record, x);
        break;
      }
      const Limits limits = CensoringLimits(options);
      // The record takes one lower and one upper limit for the whole sample, so a limit that
      // changes from row to row cannot be kept.
      if (std::ranges::any_of(limits,
                              [](const Limit& limit) { return limit.variable.has_value(); })) {
        return std::nullopt;
      }
      record.kind = kind.limited == LimitForm::Truncated ? PredictionKind::TruncatedRegression
                                                         : PredictionKind::Tobit;
      record.lower_limit = StoredLimitOf(limits.front());
      record.upper_limit = StoredLimitOf(limits.back());
      keep_own(BlockRole::Scale);
      break;
    }
    case Family::Size:
      // The exponential mean's record is not the lognormal's, whose mean takes sigma too.
      if (kind.size == SizeFamily::ExponentialMean) {
        record.kind = PredictionKind::Exponential;
        predictions = LoglinearCountPredictions(record, x);
        break;
      }
      record.kind = LoglinearPredictionKind(kind.size);
      if (kind.size == SizeFamily::Binomial) {
        // A binomial needs its trials set in the count options. A variable is recorded with 1
        // beside it; a fixed number is recorded as One with the number cut to a whole one, so 12.6
        // gives 12.
        const Limit& trials = *options.count->trials;
        record.trials = trials.variable ? Term(*trials.variable) : Term(VariableId::One);
        record.ancillary = {trials.variable ? 1.0 : std::trunc(trials.value)};
      }
      if (kind.has_shape()) keep_own(BlockRole::Shape);
      break;
    case Family::Frontier: {
      const MixedFrontier& frontier = *kind.frontier;
      // A mean of a(i) that varies over the firms has no place in the constant.
      if (!frontier.long_run_a.empty()) return std::nullopt;
      record.kind = StoredKindOf(frontier.form);
      record.is_cost_frontier = frontier.sign < 0;
      record.third_index = frontier.mean;
      record.second_variance = frontier.u_variance;
      record.first_variance = frontier.v_variance;
      // Counts what the pooled fit has beyond its regressors: 7 estimates with 4 regressors leave
      // 3. DensityParameterNames has to give as many names, in the same order.
      const size_t own = pooled.fit.estimates.size() - x.size();
      for (size_t j = 0; j < own; ++j) kept.push_back(specification.size() + j);
      layout.blocks.push_back({"Parameters of the frontier's density",
                               DensityParameterNames(frontier, pooled), BlockRole::Scale});
      break;
    }
    case Family::Survival: {
      // The duration's law at the means of the coefficients, in the density's b and sigma. A
      // selected duration keeps its own law, as SURVIVAL;Select shows it at the means: the
      // selection's coefficients and the loading of its error have no place in the record.
      const auto form = static_cast<SurvivalForm>(options.model.code);
      record.kind = StoredSurvivalKind(form, false);
      // The record takes the reciprocal of the first own parameter, so 0.5 goes in as 2, while the
      // estimate gathered through kept stays as it was fitted.
      record.ancillary = {1 / fit.estimates[specification.size()], static_cast<double>(form)};
      if (kind.selection_regressors > 0) {
        kept.push_back(specification.size());
        layout.blocks.push_back({"", {pooled.own.front()}, BlockRole::Scale});
      } else {
        keep_own(BlockRole::Scale);
      }
      break;
    }
    // These have returned above the switch. There is no default, so a family added to the
    // enumeration needs a case of its own here.
    case Family::Bivariate:
    case Family::Selection:
    case Family::TwoPart:
    case Family::RandomEffectsSelection:
      return std::nullopt;
    case Family::Ordered:
      record.kind = OrderedLinkOf(options).stored_kind;
      // Outcomes run from 0 to J - 1 and there are J - 2 thresholds: two thresholds mean four
      // outcomes, the highest being 3.
      record.highest_outcome = pooled.own.size() + 1;
      keep_own(BlockRole::Thresholds);
      break;
  }
  return FittedModel{.parameters = Gather(fit.estimates, kept),
                     .covariance = SubMatrix(fit.covariance, kept),
                     .layout = std::move(layout),
                     .record = std::move(record),
                     .predictions = std::move(predictions)};
}

std::vector<std::string> SimulationNotes(const ModelOptions& options,
                                         const EstimationSample& sample, size_t skipped,
                                         const RandomParameterSpecification& specification,
                                         const DrawPlan& plan) {
  std::vector<std::string> notes;
  const GroupLayout& groups = sample.groups;
  // The product equals the number of rows exactly when the groups are of one size: 3, 3 and 3 give
  // 9 of 9 rows, while 3, 3 and 2 give 9 against 8. An empty sample, for which 0 would equal 0, is
  // ruled out first.
  const bool balanced = groups.size() > 0 && groups.largest_size() * groups.size() == sample.size();
  if (balanced) {
    notes.push_back(format::Text("('Sample is',I3,' pds and',I7,' individuals')",
                                 groups.largest_size(), groups.size()));
  } else {
    notes.push_back(format::Text("('Unbalanced panel has',I7,' individuals')", groups.size()));
  }
  // Any method other than the pseudo-random one is shown as Halton.
  notes.push_back(format::Text("('Simulation  based on ',I5,1X,A6,' draws')", plan.draws,
                               plan.method == DrawMethod::PseudoRandom ? "random" : "Halton"));
  if (specification.autocorrelated) notes.push_back("First order autocorrelation model");
  if (!specification.effects.empty()) {
    notes.push_back(
        format::Text("('Model contained',I3,' random effects.')", specification.effects.size()));
  }
  if (options.covariance.robust) notes.push_back("Standard errors use robust VC matrix.");
  if (specification.same_effect) notes.push_back("All parameters have the same random effect");
  if (skipped > 0) {
    notes.push_back(format::Text("('Missing data: Skipped',I9,' individuals.')", skipped));
  }
  return notes;
}

std::vector<std::string> HeaderNotes(const ModelOptions& options, const ModelKind& kind,
                                     const EstimationSample& sample, size_t skipped,
                                     const RandomParameterSpecification& specification,
                                     const DrawPlan& plan, size_t own) {
  std::vector<std::string> notes = SimulationNotes(options, sample, skipped, specification, plan);
  notes.push_back(std::string(kind.title));
  if (kind.family == Family::TwoPart && kind.link == LinkCdf::Logistic) {
    notes.push_back("Logistic regime switch prob.");
  }
  if (kind.family == Family::Ordered) {
    notes.push_back(std::string(OrderedLinkOf(options).title));
    notes.push_back(format::Text("('LHS variable = values 0,1,...,',I2)", own + 1));
  }
  // Each fixed limit that the censored or truncated outcome has.
  if (kind.family == Family::Censored && kind.limited != LimitForm::Grouped) {
    const Limits limits = CensoringLimits(options);
    const char* form = kind.limited == LimitForm::Truncated ? "truncation" : "censoring";
    // The lower limit is written before the upper one.
    for (const bool upper : {false, true}) {
      const Limit& limit = upper ? limits.back() : limits.front();
      // A limit given by a variable has no single number to show, and an infinite one means that
      // this side has no limit.
      if (limit.variable || std::isinf(limit.value)) continue;
      notes.push_back(format::Text("(A7,1X,A10,' limit is',F12.2)", upper ? "(Upper)" : "(Lower)",
                                   form, limit.value));
    }
  }
  // A selected regression of ;Tobit is censored at 0 from below.
  if (kind.family == Family::Selection && kind.censoring == Censoring::AtZero) {
    notes.push_back(format::Text("(A7,1X,A10,' limit is',F12.2)", "(Lower)", "censoring", 0.0));
  }
  return notes;
}

std::vector<std::vector<size_t>> SpreadSigns(const RandomParameterSpecification& specification,
                                             const RestrictedStart& start) {
  const auto& random = specification.random;
  std::vector<std::vector<size_t>> groups;
  // One draw of a symmetric law moves them all: only turning every sign at once leaves the model
  // as it is, and the first free spread leads.
  if (specification.same_effect) {
    // Fixed spreads are left out of the group, so they are not turned with the rest. The form of
    // the first parameter stands for that of all, since they share its draw.
    std::vector<size_t> free;
    for (size_t m = 0; m < random.size(); ++m) {
      if (!start.is_fixed(specification.spread(m))) free.push_back(specification.spread(m));
    }
    if (!random.empty() && FormOf(random.front()).symmetric && !free.empty()) {
      groups.push_back(std::move(free));
    }
  }
  // The loop does not run with one effect for all, whose spreads are already in a single group.
  for (size_t m = 0; m < random.size() && !specification.same_effect; ++m) {
    const size_t spread = specification.spread(m);
    // Turning the spread of a law that is not symmetric would change the model, so it gets no
    // group, and a negative one is left as the search found it.
    if (!FormOf(random[m]).symmetric || start.is_fixed(spread)) continue;
    // Makes a new group of one element, the spread; 1 is the count here, not a position. Being
    // first makes it the leader whose sign the callers test.
    std::vector<size_t>& group = groups.emplace_back(1, spread);
    // Collects column m below the diagonal. With three correlated symmetric laws and free spreads,
    // the first group is spread 0 with terms (1,0) and (2,0), the second is spread 1 with (2,1),
    // and the third is spread 2 alone.
    for (size_t r = m + 1; specification.correlated && r < random.size(); ++r) {
      group.push_back(specification.correlation(r, m));
    }
  }
  // The deviations of the effects are listed without the test for fixed ones that the spreads get
  // above; FitWithPositiveScales makes that test itself.
  for (size_t e = 0; e < specification.effects.size(); ++e) {
    groups.push_back({specification.effect(e)});
  }
  return groups;
}

Fit WithPositiveScales(Fit fit, const RandomParameterSpecification& specification,
                       const RestrictedStart& start) {
  // Turning a whole column leaves Gamma times its transpose as it was: (-2, 1) and (2, -1) both
  // give 4, -2 and 1. Turning the spread alone would change the sign of the covariance.
  for (const std::vector<size_t>& group : SpreadSigns(specification, start)) {
    // The leader alone decides. The other members of the group may end with either sign.
    if (fit.estimates[group.front()] >= 0) continue;
    for (const size_t j : group) fit = Reparameterized(std::move(fit), j, -fit.estimates[j], -1);
  }
  return fit;
}

Fit FitWithPositiveScales(Engine& engine, const EstimationSample& sample,
                          const RandomParameterSpecification& specification,
                          const Likelihood& likelihood, const RestrictedStart& start,
                          const FitRequest& request) {
  // Built once from the first start, so that the numbers in turned keep meaning the same groups
  // while more parameters are held in `from`.
  const std::vector<std::vector<size_t>> groups = SpreadSigns(specification, start);
  std::vector<bool> turned(groups.size(), false);
  RestrictedStart from = start;
  std::optional<Fit> last;
  // A pass that goes on has turned a group for the first time or held one at 0, which bounds the
  // number of searches. A single spread that ends at -0.4 is restarted from 0.4; if it then ends
  // at -0.1 it is held at 0, and the third fit is returned.
  while (true) {
    // A search from the spreads turned positive that cannot leave them, on a likelihood flat
    // there, leaves the last fit as it stands, its spreads shown positive.
    if (last && !FitQuietly(engine, likelihood, from, request)) {
      return WithPositiveScales(std::move(*last), specification, start);
    }
    Fit fit = FitByMaximumLikelihood(engine, request, sample, likelihood, from);
    // The next search goes on from these estimates; the loop below changes just the groups that
    // ended negative.
    from.values = fit.estimates;
    bool negative = false;
    for (size_t g = 0; g < groups.size(); ++g) {
      const std::vector<size_t>& group = groups[g];
      // Asks the first start and not `from`, so this passes over what was fixed before the search.
      // A spread held at 0 by an earlier pass is passed over by the test of its sign.
      if (start.is_fixed(group.front()) || !(fit.estimates[group.front()] < 0)) continue;
      negative = true;
      // Below zero again from its positive side: over the positive spreads the likelihood is
      // highest at 0. What acts through the spread alone then moves nothing and is held at 0 with
      // it: its shifts by ;Hfr, and its rho, as that of a parameter with no spread is, unless free
      // terms below the diagonal carry its draws.
      if (turned[g]) {
        // The rest of the group is the column below the diagonal. If one of its terms is free, the
        // draws still reach other coefficients with this spread at 0, so their autocorrelation
        // still matters.
        const bool carried = std::ranges::any_of(std::span(group).subspan(1),
                                                 [&](size_t j) { return !start.is_fixed(j); });
        std::vector<size_t> held{group.front()};
        // Looks for the random parameter that owns this spread. The deviation of a random effect
        // matches none, and is then held by itself.
        for (size_t m = 0; m < specification.random_count(); ++m) {
          if (specification.spread(m) != group.front()) continue;
          for (size_t h = 0; h < specification.spread_shifters.size(); ++h) {
            held.push_back(specification.spread_shift(m, h));
          }
          if (specification.autocorrelated && !carried) {
            held.push_back(specification.autocorrelation(m));
          }
        }
        for (const size_t j : held) {
          // What was fixed from the start keeps the value given there, even when that is not 0.
          if (start.is_fixed(j)) continue;
          from.Fix(j, 0);
          from.values[j] = 0;
        }
        continue;
      }
      // The whole group is turned, as in WithPositiveScales, so that the next search starts from
      // the mirror image of the point just reached.
      for (const size_t j : group) from.values[j] = -from.values[j];
      turned[g] = true;
    }
    if (!negative) return fit;
    // Kept in case the quiet search of the next pass fails.
    last = std::move(fit);
  }
}

void ShowRandomEffects(Engine& engine, const RandomParameterSpecification& specification,
                       VectorView b) {
  constexpr size_t kNamesShown = 3;
  Output& out = engine.out();
  // The rule takes its width from this line, which has 60 characters, as have the rows formatted
  // below: 2 + 8 + 3 + 31 + 2 + 12 + 2.
  const std::string head = "| Random effects in the model are based on  |Random Effect |";
  const std::string rule = "+" + std::string(head.size() - 2, '-') + "+";
  out.Blank();
  out.WriteOutputLine(rule);
  out.WriteOutputLine(head);
  out.WriteOutputLine("| these expanded qualitative variables.     |     Variance |");
  out.WriteOutputLine(rule);
  for (size_t e = 0; e < specification.effects.size(); ++e) {
    const TermList& effect = specification.effects[e];
    std::string names[kNamesShown];
    // An effect of fewer than three variables leaves the other names empty, and the format pads
    // them so that the columns stay in line.
    for (size_t v = 0; v < std::min(effect.size(), kNamesShown); ++v) {
      names[v] = TermName(engine.data(), effect[v]);
    }
    // Three names of eight, the dots and the blanks come to 31 characters, the A31 of the row
    // below. Showing another number of names means changing the constant, this format and that
    // width together.
    const std::string defined = format::Text("(2(A8,1X),A8,1X,A3,1X)", names[0], names[1], names[2],
                                             effect.size() > kNamesShown ? "..." : "");
    const double deviation = b[specification.effect(e)];
    // The estimate is a deviation and the column shows a variance, so 0.5 is written as 0.25 and
    // the sign does not matter.
    out.WriteOutputLine(format::Text("('| ',A8,' = ',A31,'| ',F12.6,' |')", EffectLabel(e), defined,
                                     deviation * deviation));
  }
  out.WriteOutputLine(rule);
}

}  // namespace rorode
