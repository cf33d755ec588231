// FRONTIER;Selection: the half normal frontier of the observations that the held probit selects,
// with the correlation of the probit's error and the noise, by simulated maximum likelihood in two
// steps; the covariance is corrected for the first (Murphy and Topel, 1985).

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/names.h"
#include "count_survival/frontier/frontier_forms.h"
#include "count_survival/frontier/special_frontiers.h"
#include "criteria/delta_method.h"
#include "criteria/group_layout.h"
#include "criteria/index_likelihood.h"
#include "criteria/likelihood_sums.h"
#include "criteria/link.h"
#include "estimation/draw_rules.h"
#include "estimation/gather_sample.h"
#include "estimation/held_equation.h"
#include "estimation/maximum_likelihood.h"
#include "estimation/two_step.h"
#include "format/format.h"
#include "numerics/linear_algebra.h"
#include "numerics/random/draws.h"

namespace rorode {
namespace {

// (b, t, ln sv, rho) to (b, su, sv, rho).
Vector Reported(VectorView w, ParameterRange scale) {
  Vector b(w.begin(), w.end());
  // The first scale parameter is t = -ln su, so su = exp(-t) is positive for whatever t the search
  // tries; t = 0.693 gives su = 0.5. The second is ln sv. The slopes and rho pass through
  // unchanged.
  b[scale.first] = std::exp(-w[scale.first]);
  b[scale.first + 1] = std::exp(w[scale.first + 1]);
  return b;
}

}  // namespace

HeldProbitData GatherHeldProbit(Engine& engine, const EstimationSample& sample,
                                const HeldSelectionEquation& held) {
  HeldProbitData data{.chosen = GatherSeries(engine, sample, held.dependent),
                      .regressors = GatherSeries(engine, sample, held.regressors)};
  // Without groups each observation keeps its own values. With groups both the indicator and the
  // regressors are taken at the first period, so that they describe one and the same selection
  // decision.
  if (sample.groups.empty()) return data;
  data.chosen = AtFirstOfGroup(sample.groups, {data.chosen}).front();
  data.regressors = AtFirstOfGroup(sample.groups, data.regressors);
  return data;
}

void EstimateSelectionFrontier(Engine& engine, const ModelOptions& options,
                               const FrontierProblem& problem, const HeldSelectionEquation& held,
                               const EstimationSample& everyone) {
  const EstimationSample& sample = problem.sample;
  const HeldProbitData held_data = GatherHeldProbit(engine, sample, held);
  const SeriesList& probit = held_data.regressors;
  const size_t m = probit.size();
  // The layout covers the slopes, su, sv and rho only. The probit's coefficients are appended
  // behind it, so its positions serve both the long vector of the search and the short one that is
  // reported.
  const ParameterLayout layout =
      problem.Layout({{"Variance parameters for compound error",
                       {{"Sigma(u)", "SIGMA_U"}, {"Sigma(v)", "SIGMA_V"}},
                       BlockRole::Scale},
                      {"", {{"Rho(w,v)", "RHO_W_V"}}, BlockRole::Correlation}});
  const ParameterRange scale = layout.range(BlockRole::Scale);
  const size_t rho = layout.range(BlockRole::Correlation).first;

  // The probit's coefficients follow, fixed at their values of the first step.
  const MomentStart moments = HalfNormalStart(problem);
  Vector start = PlacedByRole(layout, {{BlockRole::Index, moments.coefficients}});
  // A variance from the moments can come out negative, and the absolute value keeps the root real:
  // -0.04 starts su at 0.2, that is t = 1.609. The signs of the two logs differ because the scales
  // are held as -ln su and ln sv.
  start[scale.first] = -std::log(std::sqrt(std::abs(moments.sigma_u2)));
  start[scale.first + 1] = std::log(std::sqrt(std::abs(moments.sigma_v2)));
  // Taken before the probit's coefficients are appended, this is both the number of estimated
  // parameters and the position of the first held one.
  const size_t free = start.size();
  for (size_t j = 0; j < m; ++j) start.push_back(held.coefficients[j]);
  // The held coefficients stay in the parameter vector, although the search may not move them,
  // because the covariance correction below needs the scores with respect to them.
  RestrictedStart restricted(start);
  for (size_t j = 0; j < m; ++j) restricted.Fix(free + j, held.coefficients[j]);

  DrawPlan plan = DrawPlanInForce(engine, options);
  // At least one draw is needed to simulate with; the same count is printed in the notes.
  plan.draws = std::max<size_t>(plan.draws, 1);
  plan.terms = {{.law = TermLaw::HalfNormal}};
  const size_t n = sample.size();
  const bool all = options.selection.all_observations;
  // ;MLE: the likelihood in closed form, else simulated over the draws of u.
  const bool exact = options.method.maximum_likelihood;
  const FrontierData data{sample.y(), sample.x, problem.spec.sign};
  // The indicator goes to the density only when unselected rows are in the sample too. Otherwise
  // the series is empty and each row counts as selected, as it does in the probit scores below.
  const Series side = all ? held_data.chosen : Series();
  // Ownership is shared because the likelihood uses the density now and the posterior function
  // stored in the result calls it again for the inefficiencies.
  std::shared_ptr<const SelectionFrontierBase> density;
  if (exact) {
    density = std::make_shared<const ExactSelectionFrontierDensity>(data, probit, side);
  } else {
    density = std::make_shared<const SelectionFrontierDensity>(data, probit, side,
                                                               Draws::Make(plan, n).Table(0, n));
  }
  const IndexLikelihood likelihood(sample, density);
  const Fit fit =
      FitByMaximumLikelihood(engine, FitRequest::From(options), sample, likelihood, restricted);

  // The first step enters through the probit's index: C sums the second step's scores times its
  // slopes in g, R those times the probit's own scores.
  const SeriesList scores = ScoresAt(likelihood, fit.estimates);
  const Series& chosen = held_data.chosen;
  Matrix c(free, m);
  Matrix r(free, m);
  for (size_t i = 0; i < n; ++i) {
    Vector second(free);
    for (size_t j = 0; j < free; ++j) second[j] = scores[j][i];
    Vector through(m);
    for (size_t j = 0; j < m; ++j) through[j] = scores[free + j][i];
    const double a = IndexOf(probit, held.coefficients, i);
    // The derivative of the probit's log likelihood in its index. At a = 0 it is 0.399 / 0.5 =
    // 0.798 for a selected row and -0.798 for one not selected; times a regressor it is the score
    // in that coefficient.
    const double slope = LogBernoulli(LinkCdf::Normal, all ? chosen[i] : 1.0, a).first;
    Vector own(m);
    for (size_t j = 0; j < m; ++j) own[j] = slope * probit[j][i];
    AddOuterProduct(c, sample.weight(i), second, through);
    AddOuterProduct(r, sample.weight(i), second, own);
  }
  // The correction takes the covariance of the estimated parameters alone, so the rows and columns
  // of the held coefficients are cut off. The matrix is symmetric and the lower triangle is
  // enough.
  SymmetricMatrix v2(free);
  for (size_t i = 0; i < free; ++i) {
    for (size_t j = 0; j <= i; ++j) v2(i, j) = fit.covariance(i, j);
  }
  Fit corrected = fit;
  corrected.estimates.resize(free);
  // This must come before the change to su and sv, since v2, c and r are all in the parameters of
  // the search.
  corrected.covariance = MurphyTopelCovariance(held.covariance, v2, c, r);
  // A copy is kept in the parameters of the search, because the result needs both these and the
  // reported ones.
  const Fit working = corrected;
  corrected = Reparameterized(corrected, [scale](VectorView w) { return Reported(w, scale); });

  // This is a view into `corrected`, which is therefore copied into the result and must stay
  // unchanged while e is read, down to the scalars.
  const VectorView e = corrected.estimates;
  const double su = e[scale.first];
  const double sv = e[scale.first + 1];
  // The working parameters and covariance have the probit's coefficients put back behind the
  // frontier's, in the order the density expects. The block diagonal form sets the covariances
  // between the two steps to zero.
  FrontierResult result{.title = "Sample Selection Cor. St.Frontier Model",
                        .fit = corrected,
                        .layout = layout,
                        .kind = PredictionKind::SelectionFrontier,
                        .keeps_all_parameters = true,
                        .working_parameters = Concatenate(working.estimates, held.coefficients),
                        .working_covariance = BlockDiagonal(working.covariance, held.covariance),
                        .selection_regressors = held.regressors};
  result.notes = VarianceLines(su * su, sv * sv);
  // With su = 0.3 and sv = 0.4, Sigma is 0.5 and Lambda is 0.75.
  result.notes.push_back(format::Text("('           ',A7,'         =',F11.5)", "Sigma  ",
                                      std::sqrt(su * su + sv * sv)));
  result.notes.push_back(format::Text("('           ',A7,'         =',F11.5)", "Lambda ", su / sv));
  result.notes.push_back("Sample Selection/Frontier Model  <<<***");
  const std::string selector = TermName(engine.data(), held.dependent);
  const bool panel = !everyone.groups.empty();
  // Of the whole sample: those not selected seldom have a y.
  const EstimationSample whole = GatherSample(engine, options);
  if (panel) {
    result.notes.push_back(
        format::Text("('Panel data model fit with ',I6,' groups')", whole.groups.size()));
  }
  if (all) {
    result.notes.push_back("ALL observations used for estimation");
    // The model is one of treatment effects when the selection indicator is itself among the
    // frontier's regressors.
    if (std::ranges::count(options.variables.rhs, held.dependent) > 0) {
      result.notes.push_back(format::Text("('Treatment effects (',A8,') model')", selector));
    }
  } else if (panel) {
    result.notes.push_back(format::Text("('Selection based on first pd of ',A8)", selector));
    result.notes.push_back(format::Text("('Selected sample is',I5,' of',I6,A7)",
                                        sample.groups.size(), whole.groups.size(), " groups"));
  } else {
    result.notes.push_back(format::Text("('Sample selection rule is 1[',A8,'=1].')", selector));
    result.notes.push_back(
        format::Text("('Selected sample is',I5,' of',I6,A7)", n, whole.size(), " indivs"));
  }
  result.notes.push_back(
      exact ? "Estimator is  2 step Maximum Likelihood"
            : format::Text("('Estimator is 2 step Mx.Sm.Lik[',I4,' pts]')", plan.draws));
  result.notes.push_back("Murphy/Topel Corrected VC Matrix <<<***");
  result.notes.push_back(OrientationLine(problem.spec.sign));
  result.scalars.s = std::sqrt(su * su + sv * sv);
  result.scalars.lmda = {"LMDA", su / sv};
  result.scalars.rho = e[rho];
  result.scalars.others = {{"SIGMAU", su}, {"SIGMAV", sv}};
  // The units are the observations before the selection; those not selected have no inefficiency.
  FrontierProblem listed = problem;
  listed.sample = everyone;
  std::vector<std::optional<size_t>> fitted_row(everyone.size());
  // Both samples are walked once, side by side, which requires their rows in the same order and
  // the fitted ones to be among the others. Rows 2, 5, 7 against fitted rows 5, 7 give none, 0, 1.
  for (size_t i = 0, j = 0; i < everyone.size() && j < n; ++i) {
    if (everyone.rows[i] == sample.rows[j]) fitted_row[i] = j++;
  }
  // The density is evaluated at the estimates of the search, with t, ln sv and the held
  // coefficients, not at the reported su and sv.
  const Vector b(fit.estimates.begin(), fit.estimates.end());
  const double missing = engine.data().missing().code;
  // Everything is captured by value, so the function does not depend on the locals here. A unit's
  // observation is a position in `everyone` and must go through fitted_row to find the density's
  // row; one without a fitted row gets the missing code.
  result.posterior = [density, b, fitted_row, missing](const UnitResiduals& unit) {
    const std::optional<size_t> row = fitted_row[unit.observations[0]];
    return Posterior{.law = Posterior::Law::Given,
                     .value = row ? density->ConditionalInefficiency(*row, b) : missing};
  };
  ReportFrontier(engine, options, problem, result, &listed);
}

}  // namespace rorode
