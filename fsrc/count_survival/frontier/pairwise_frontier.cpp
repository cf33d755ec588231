// ;PDE: the fixed-effects frontier from the pairwise differences within the groups, which start
// from the pooled half normal fit.

#include <cmath>
#include <string>

#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/frontier_options.h"
#include "common/output.h"
#include "common/run_control.h"
#include "count_survival/frontier/special_frontiers.h"
#include "criteria/delta_method.h"
#include "criteria/likelihood_sums.h"
#include "criteria/sandwich.h"
#include "estimation/gather_sample.h"
#include "estimation/maximum_likelihood.h"
#include "estimation/optimize.h"
#include "estimation/results/predictions.h"
#include "format/format.h"
#include "likelihoods/frontier/pairwise_frontier_likelihood.h"
#include "numerics/factorization.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

// Maximizes a likelihood of differences between pairs of rows in a group, which removes the group
// effects, and afterwards recovers those effects from the estimates. The pooled fit supplies the
// start through PooledStart, whose order of parameters must match the layout built in
// EstimatePairwiseDifferenceFrontier. Before anything is reported, the covariance is replaced by a
// sandwich clustered by group and su is made non-negative. Where the variances depend on
// variables, the summary uses the sample means of the factors exp(z'g), which are 1 without
// variables. Series are kept and listed last, and not at all in a replicate pass.
double MeanFactor(const SeriesList& z, VectorView coefficients) {
  if (z.empty()) return 1;
  const Vector index = IndexesOf(z, coefficients);
  double sum = 0;
  for (const double value : index) sum += std::exp(value);
  return sum / static_cast<double>(index.size());
}

// The start: slopes without the constant, the standard deviations of the pooled fit, and half of
// its variance coefficients, since it models variances.
Vector PooledStart(const FrontierProblem& problem, const FrontierResult& pooled,
                   const std::vector<size_t>& slopes) {
  const VectorView p = pooled.fit.estimates;
  const ParameterLayout& layout = pooled.layout;
  Vector b;
  // `slopes` holds positions in the full regressor list, so the pooled estimate of the constant is
  // stepped over. With the constant first and two regressors, the positions are 1 and 2.
  for (const size_t j : slopes) b.push_back(p[layout.range(BlockRole::Index).first + j]);
  const size_t hv = problem.v_variance.size();
  const size_t hu = problem.u_variance.size();
  // The homoscedastic pooled fit reports lambda and sigma. For lambda = 1.5 and sigma = 0.5, su =
  // 0.75 / 1.803 = 0.416 and sv = 0.277, whose squares add up to 0.25 again. sv is pushed before
  // su, as the layout has them.
  if (hv + hu == 0) {
    const ParameterRange scale = layout.range(BlockRole::Scale);
    const double lambda = p[scale.first];
    const double su = lambda * p[scale.first + 1] / std::sqrt(1 + lambda * lambda);
    b.push_back(su / lambda);
    b.push_back(su);
    return b;
  }
  // The pooled lists are ONE and then these variables.
  const ParameterRange v_range = layout.range(BlockRole::Variance);
  const ParameterRange u_range = layout.range(BlockRole::SecondVariance);
  // The coefficient of ONE is a log variance, so half of it is a log standard deviation: -2
  // becomes exp(-1) = 0.368. The `+ 1` in the loops below skips that coefficient.
  b.push_back(std::sqrt(std::exp(p[v_range.first])));
  b.push_back(std::sqrt(std::exp(p[u_range.first])));
  for (size_t j = 0; j < hv; ++j) b.push_back(0.5 * p[v_range.first + 1 + j]);
  for (size_t j = 0; j < hu; ++j) b.push_back(0.5 * p[u_range.first + 1 + j]);
  return b;
}

}  // namespace

void EstimatePairwiseDifferenceFrontier(Engine& engine, const ModelOptions& options,
                                        const FrontierProblem& problem,
                                        const FrontierResult& pooled) {
  const EstimationSample& sample = problem.sample;
  if (sample.groups.empty()) Fail(engine, Message::GroupSizesDoNotSum);
  std::vector<size_t> slopes;
  SeriesList x;
  // The constant cancels in every difference within a group, so it cannot be estimated here.
  // `slopes` and `x` are filled together and stay parallel.
  for (size_t j = 0; j < sample.x.size(); ++j) {
    if (options.variables.rhs[j].is_one()) continue;
    slopes.push_back(j);
    x.push_back(sample.x[j]);
  }
  const size_t hv = problem.v_variance.size();
  const size_t hu = problem.u_variance.size();
  ParameterLayout layout{
      Coefficients("Production/Cost/Distance Function Parameters", x, "B", BlockRole::Index),
      {"Standard Deviation of Normal Disturbance", {{"Sigma(v)", "SIGMA_V"}}, BlockRole::Scale},
      {"Standard Deviation of Underlying Inefficiency Distribution",
       {{"Sigma(u)", "SIGMA_U"}},
       BlockRole::Dispersion}};
  // The optional blocks come after the two standard deviations, v before u, which is the order in
  // which PooledStart appends their coefficients.
  if (hv > 0) {
    layout.blocks.push_back({"Heteroscedasticity in Symmetric Component",
                             ListParameters(problem.v_variance), BlockRole::Variance});
  }
  if (hu > 0) {
    layout.blocks.push_back({"Heteroscedasticity in Half Normal Inefficiency",
                             ListParameters(problem.u_variance), BlockRole::SecondVariance});
  }
  const ParameterRange index = layout.range(BlockRole::Index);
  const size_t sv_place = layout.range(BlockRole::Scale).first;
  const size_t su_place = layout.range(BlockRole::Dispersion).first;
  // An absent block gives a default range. Uses of it below are guarded: MeanFactor returns 1
  // before it reads coefficients when its list is empty, and the loop over observations tests hv
  // and hu.
  const ParameterRange v_range = layout.find(BlockRole::Variance).value_or(ParameterRange{});
  const ParameterRange u_range = layout.find(BlockRole::SecondVariance).value_or(ParameterRange{});
  const double sign = problem.spec.sign;
  const PairwiseFrontierLikelihood likelihood(sample, x, sign, problem.v_variance,
                                              problem.u_variance);
  // A singular information ends the command with 143 and then 447, as a singular bread does.
  FitRequest request = FitRequest::From(options);
  request.covariance.singular = Message::SlopeCovarianceSingular;
  request.covariance.singular_note = {Message::CovarianceSingular,
                                      std::string(MessageText(Message::CovarianceSingular))};
  Fit fit = FitByMaximumLikelihood(engine, request, sample, likelihood,
                                   PooledStart(problem, pooled, slopes));
  // The scores of pairs within a group are not independent: the sandwich of the pairs' outer
  // products about those of the groups.
  const std::optional<SymmetricMatrix> bread =
      InvertSymmetricMatrix(likelihood.PairOuterProducts(fit.estimates));
  if (!bread) {
    ReportNumberedMessage(engine, Message::CovarianceSingular);
    Fail(engine, Message::SlopeCovarianceSingular, ExitStatus::SingularCovariance);
  }
  const SeriesList scores = ScoresAt(likelihood, fit.estimates);
  SymmetricMatrix meat(likelihood.parameter_count());
  for (size_t g = 0; g < likelihood.units().size(); ++g) {
    // The weight multiplies the group's score, and the score enters the outer product twice, hence
    // w * w: a group of weight 2 counts 4 times here. Without weights each group counts once.
    const double w = likelihood.units().weights().empty() ? 1.0 : likelihood.units().weights()[g];
    for (size_t i = 0; i < meat.order(); ++i) {
      for (size_t j = 0; j <= i; ++j) meat(i, j) += w * w * scores[i][g] * scores[j][g];
    }
  }
  fit.covariance = Sandwich(*bread, meat);
  // The likelihood depends on su only through its size.
  fit.estimates[su_place] = std::abs(fit.estimates[su_place]);

  const VectorView b = fit.estimates;
  const double sv = b[sv_place];
  const double su = b[su_place];
  // The notes and scalars describe an average observation: with sv = 0.2 and a mean factor of 1.1,
  // sv_bar is 0.22. Lambda, sigma and gamma all follow from these averaged standard deviations,
  // not from sv and su themselves.
  const double v_factor = MeanFactor(problem.v_variance, v_range.of(b));
  const double u_factor = MeanFactor(problem.u_variance, u_range.of(b));
  const double sv_bar = sv * v_factor;
  const double su_bar = su * u_factor;
  const double sigma2 = su_bar * su_bar + sv_bar * sv_bar;
  const GroupLayout& groups = sample.groups;
  ModelSummary summary{
      .title = "Pairwise Difference Estimator for SF-FEM",
      .notes = {
          "---------------------------------------",
          format::Text("('Parameters of Stochastic  ',A4,' Frontier')", sign > 0 ? "Prod" : "Cost"),
          "Component  Sigma    Hetero. Avrg. Value",
          format::Text("(A1,'(i,t)',F11.6,F9.6,F13.6)", "v", sv, v_factor, sv_bar),
          format::Text("(A1,'(i,t)',F11.6,F9.6,F13.6)", "u", su, u_factor, su_bar),
          format::Text("(A30,F9.6)", "Lambda  = sigmau/sigmav      =", su_bar / sv_bar),
          format::Text("(A30,F9.6)", "Sigma^2 = sigmau^2+sigmav^2  =", sigma2),
          format::Text("(A30,F9.6)", "Sigma                        =", std::sqrt(sigma2)),
          format::Text("(A30,F9.6)", "Gamma   = sigmau^2/sigma^2   =", su_bar * su_bar / sigma2),
          "Estd FE Alpha(i) saved as var. ALPHA_I_", "---------------------------------------",
          "Panel Data Used for PDE Estimation ....",
          format::Text("('Number of Firms =',I5,' AgvT(i)  =',F6.1)", groups.size(),
                       static_cast<double>(sample.size()) / static_cast<double>(groups.size())),
          format::Text("('Group Size:  Minimum =',I3,', Maximum =',I3)", groups.smallest_size(),
                       groups.largest_size())}};
  ModelReport report = LikelihoodReport(engine, options, sample, fit, summary);
  report.short_name = "Frontier";
  report.table.layout = layout;
  report.scalars.s = std::sqrt(sigma2);
  report.scalars.lmda = {"LMDA", su_bar / sv_bar};
  report.scalars.others = {{"SIGMAV", sv_bar}, {"SIGMAU", su_bar}};
  // sv(i,t) = sv exp(z'g) has ln sv^2 = 2 ln sv + 2 z'g, and so has su(i,t).
  const Fit cross_section = Reparameterized(fit, [&](VectorView w) {
    const VectorView slopes = index.of(w);
    Vector c(slopes.begin(), slopes.end());
    // The effects are computed anew for each w, so the delta method carries the uncertainty of the
    // slopes into the averaged constant.
    const Vector a = likelihood.FixedEffects(w);
    c.push_back(Sum(a) / static_cast<double>(a.size()));
    // Without variance variables the result is (b, a, lambda, sigma): sv = 0.2 and su = 0.3 give
    // 1.5 and 0.361. If either list has variables, both variances take the log form, and an empty
    // list adds just its constant. su is taken by size because w may be a point other than the
    // estimates, where it could be negative.
    if (hv + hu == 0) {
      c.push_back(std::abs(w[su_place]) / w[sv_place]);
      c.push_back(std::hypot(w[sv_place], w[su_place]));
      return c;
    }
    c.push_back(2 * std::log(w[sv_place]));
    for (const double g : v_range.of(w)) c.push_back(2 * g);
    c.push_back(2 * std::log(std::abs(w[su_place])));
    for (const double d : u_range.of(w)) c.push_back(2 * d);
    return c;
  });
  report.fitted = FixedEffectsFrontierModel(
      engine, options, cross_section, hv + hu == 0 ? TermList() : problem.spec.v_variance,
      hv + hu == 0 ? TermList() : problem.spec.u_variance, sign);
  ReportAndStore(engine, options, report);
  // A replicate pass ends after its estimates are stored, so it does not overwrite the kept series
  // or print the listing.
  if (engine.run().IsReplicatePass()) return;

  // The fixed effects, and each observation's inefficiency given them.
  const Vector effects = likelihood.FixedEffects(b);
  Vector alpha(sample.size());
  Vector inefficiency(sample.size());
  Vector residuals(sample.size());
  // With the constant as the only regressor there is no index to compute and the fitted part is 0;
  // the group effect then carries the whole level.
  const Vector fitted = x.empty() ? Vector(sample.size()) : IndexesOf(x, index.of(b));
  for (size_t g = 0; g < groups.size(); ++g) {
    for (size_t i = groups[g].begin; i < groups[g].end; ++i) {
      alpha[i] = effects[g];
      residuals[i] = sample.y()[i] - fitted[i] - effects[g];
      const double svi =
          sv * (hv == 0 ? 1.0 : std::exp(IndexOf(problem.v_variance, v_range.of(b), i)));
      const double sui =
          su * (hu == 0 ? 1.0 : std::exp(IndexOf(problem.u_variance, u_range.of(b), i)));
      const double total = svi * svi + sui * sui;
      // The residual is in the units of y, so the sign is applied here: for a cost frontier, sign
      // = -1, a positive residual raises the centre and with it the inefficiency. Both standard
      // deviations are those of the observation, not the averages of the summary.
      inefficiency[i] = ConditionalMean({.centre = -sign * residuals[i] * sui * sui / total,
                                         .spread = svi * sui / std::sqrt(total)});
    }
  }
  // The effects are stored first. If there is no room for them the method stops with a note, and
  // neither inefficiency nor efficiency is stored or listed, though the model has already been
  // reported.
  const std::optional<VariableId> kept_alpha = PrepareKeptVariable(engine, options, "ALPHA_I_");
  if (!kept_alpha) {
    ReportNumberedMessage(engine, Message::PairwiseFrontierNoRoom,
                          "Unable to save estd. alpha(i). Cannot compute efficiency.");
    return;
  }
  StoreSeries(engine, sample, *kept_alpha, alpha);
  const FrontierOptions& frontier = *options.frontier;
  Vector efficiency(inefficiency.size());
  for (size_t i = 0; i < efficiency.size(); ++i) efficiency[i] = std::exp(-inefficiency[i]);
  // An option that was not given, or a variable that cannot be prepared, is passed over without
  // ending the others. The efficiency series goes under both the technical and the cost name when
  // both are given.
  const auto keep = [&](const OptionText& name, VectorView values) {
    if (!name) return;
    if (const auto variable = PrepareKeptVariable(engine, options, *name)) {
      StoreSeries(engine, sample, *variable, values);
    }
  };
  keep(frontier.inefficiency, inefficiency);
  keep(frontier.technical_efficiency, efficiency);
  keep(frontier.cost_efficiency, efficiency);
  if (!options.predictions.list || engine.out().is_off()) return;
  Output& out = engine.out();
  out.Line("('Data listing for stochastic frontier model')");
  out.Line("('Observ Pd. Data row  Observed Y     Fitted Y   Y - Xb   E[u|e] Efficiency')");
  for (size_t g = 0; g < groups.size(); ++g) {
    for (size_t i = groups[g].begin; i < groups[g].end; ++i) {
      // Rows are counted from 0 inside and from 1 in the listing. The fitted value includes the
      // group effect, so observed minus fitted equals the residual column.
      out.Line("(I6,I4,I9,F12.4,F13.4,3F9.4)", g + 1, i - groups[g].begin + 1, sample.rows[i] + 1,
               sample.y()[i], fitted[i] + alpha[i], residuals[i], inefficiency[i], efficiency[i]);
    }
  }
}

}  // namespace rorode
