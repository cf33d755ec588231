#include "count_survival/frontier/latent_class_frontier.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/frontier_options.h"
#include "common/output.h"
#include "count_survival/frontier/frontier_forms.h"
#include "count_survival/frontier/frontier_model.h"
#include "estimation/estimate_latent_classes.h"
#include "estimation/gather_sample.h"
#include "estimation/model_setup.h"
#include "estimation/results/estimates_table.h"
#include "likelihoods/frontier/frontier_densities.h"

namespace rorode {
namespace {

constexpr double kVarianceIndexBound = 100;
constexpr double kExponentialIndexBound = 10;  // of the rate of u and of sv, as the density has it
constexpr double kUnboundedIndex = std::numeric_limits<double>::infinity();
constexpr double kLeastTruncatedLambda = 1;

// The density of one class, and E[u|e] of a row at its parameters.
template <typename FormDensity>
void UseDensity(LatentClassModel& model, std::shared_ptr<const FormDensity> density) {
  model.density = density;
  model.inefficiency = [density](DensityPoint& at) { return density->Inefficiency(at); };
}

// lambda and sigma, after b: of the half normal and the truncated form.
void AddLambdaAndSigma(LatentClassModel& model, const MomentStart& start) {
  model.class_parameters.push_back({"Lambda"});
  model.class_parameters.push_back({"Sigma"});
  model.start.push_back(std::sqrt(std::abs(start.sigma_u2 / start.sigma_v2)));
  model.start.push_back(std::sqrt(start.sigma_v2 + start.sigma_u2));
  model.scalars = [](ResultScalars& scalars, VectorView averaged) {
    const double lambda = averaged[averaged.size() - 2];
    const double sigma = averaged.back();
    const double sv = sigma / std::sqrt(1 + lambda * lambda);
    scalars.lmda = {"LMDA", lambda};
    scalars.s = sigma;
    scalars.others = {{"SIGMAU", lambda * sv}, {"SIGMAV", sv}};
  };
}

// The coefficients of two variance functions after the form's own parameters, which start at 0.
void AddVarianceFunctions(LatentClassModel& model, const SeriesList& first,
                          std::string_view first_prefix, const SeriesList& second,
                          std::string_view second_prefix) {
  for (const auto& [list, prefix] : {std::pair{&first, first_prefix}, {&second, second_prefix}}) {
    for (ParameterName& name : ListParameters(*list, prefix)) {
      model.class_parameters.push_back(std::move(name));
    }
    model.start.insert(model.start.end(), list->size(), 0.0);
  }
}

// The mean over the sample of scale exp(w'g), w'g held to +-bound, g the averaged coefficients of
// a variance function; without its variables, the scale itself.
double MeanScale(const SeriesList& list, VectorView g, double scale = 1,
                 double bound = kVarianceIndexBound) {
  if (list.empty()) return scale;
  const Vector index = IndexesOf(list, g);
  double sum = 0;
  for (const double value : index) sum += std::exp(std::clamp(value, -bound, bound));
  return index.empty() ? scale : scale * sum / static_cast<double>(index.size());
}

// b, ln sv and ln su of the half normal fitted quietly to the rows, as the Rayleigh form without
// classes starts: from the moments of least squares the search may end where sv is 0 in a sample
// of a small scale.
Vector HalfNormalStartOfRayleigh(Engine& engine, const ModelOptions& options,
                                 const FrontierProblem& problem) {
  FrontierProblem first = problem;
  first.spec.form = FrontierForm::HalfNormal;
  first.spec.panel = FrontierPanel::None;
  first.sample.groups = {};
  first.u_variance.clear();
  first.v_variance.clear();
  constexpr size_t kHalfNormalIterations = 100;
  const auto quiet = engine.out().Silence();
  const FrontierResult fit = FitCrossSectionFrontier(
      engine, options, first, first.Request(options).OnTheWay(kHalfNormalIterations));
  const VectorView s = fit.fit.estimates;
  const ParameterRange index = fit.layout.range(BlockRole::Index);
  const ParameterRange scale = fit.layout.range(BlockRole::Scale);
  const double lambda = s[scale.first];
  const double sigma = s[scale.first + 1];
  const double su = lambda * sigma / std::sqrt(1 + lambda * lambda);
  Vector start(index.of(s).begin(), index.of(s).end());
  if (su > 0 && std::isfinite(su / lambda)) {
    start.push_back(std::log(su / lambda));
    start.push_back(std::log(su));
  } else {
    // Residuals of the wrong skewness leave no u to start from.
    const MomentStart moments = HalfNormalStart(problem);
    start = moments.coefficients;
    start.push_back(0.5 * std::log(std::abs(moments.sigma_v2)));
    start.push_back(0.5 * std::log(moments.sigma_u2));
  }
  return start;
}

}  // namespace

void EstimateLatentClassFrontier(Engine& engine, const ModelOptions& options,
                                 FrontierProblem problem) {
  // A class's frontier is that of the rows of a cross section: the firm is the unit of the
  // classes alone. So the variance functions are the lists of ;Hfu and ;Hfv as the command gives
  // them, which every form takes, with or without ;Het, and not as a panel's frontier reads them.
  const TermList u_terms = WithoutConstant(options.heterogeneity.effect_variance);
  const TermList v_terms = WithoutConstant(options.heterogeneity.variance);
  const bool lists = !u_terms.empty() || !v_terms.empty();
  FrontierForm form = problem.spec.form;
  if (form == FrontierForm::HalfNormal && lists) form = FrontierForm::Heteroscedastic;
  const bool truncated_by_variables =
      form == FrontierForm::Truncated && (problem.spec.mean_variables > 0 || lists);
  if (truncated_by_variables || form == FrontierForm::HeteroscedasticTruncated) {
    RefuseLatentClasses(engine, options);
  }
  const bool built = form == FrontierForm::HalfNormal || form == FrontierForm::Exponential ||
                     form == FrontierForm::Truncated || form == FrontierForm::Rayleigh ||
                     form == FrontierForm::Heteroscedastic;
  if (!built || problem.spec.panel == FrontierPanel::TimeVarying) {
    FailMixtureNotAvailable(engine, "This stochastic frontier", options);
  }
  // The bounds of u keep to the frontier without classes.
  if (options.frontier->interval_level > 0) WarnNotApplied(engine, ";CI");
  LatentClassSample data = PrepareLatentClassSample(engine, options, problem.sample);
  problem.sample = data.sample;
  const auto with_constant = [](const TermList& terms) {
    return Joined({Term(VariableId::One)}, terms);
  };
  if (form == FrontierForm::Heteroscedastic) {
    problem.u_variance = GatherSeries(engine, problem.sample, with_constant(u_terms));
    problem.v_variance = GatherSeries(engine, problem.sample, with_constant(v_terms));
  } else {
    problem.u_variance = GatherSeries(engine, problem.sample, u_terms);
    problem.v_variance = GatherSeries(engine, problem.sample, v_terms);
  }
  problem.mean = GatherSeries(engine, problem.sample, problem.spec.mean);
  const EstimationSample& sample = data.sample;
  const size_t k = sample.x.size();
  LatentClassModel model{.kind_name = "Frontier",
                         .class_parameters = Coefficients("", sample.x).parameters,
                         .coefficients = k,
                         .notes = {OrientationLine(problem.spec.sign)}};
  const MomentStart moments = HalfNormalStart(problem);
  switch (form) {
    case FrontierForm::HalfNormal:
      model.title = "Stochastic frontier (half normal model)";
      UseDensity(model, std::make_shared<const HalfNormalFrontierDensity>(problem.data()));
      model.start = moments.coefficients;
      AddLambdaAndSigma(model, moments);
      break;
    case FrontierForm::Truncated:
      // The mean of u is one constant: mu, then lambda and sigma, in each class.
      model.title = "Stochastic frontier, truncated normal";
      UseDensity(model, std::make_shared<const TruncatedFrontierDensity>(
                            problem.data(), problem.mean, TruncatedParameters::Reported));
      model.start = moments.coefficients;
      model.start.push_back(0);
      model.class_parameters.push_back({"Mu"});
      AddLambdaAndSigma(model, moments);
      // The mean is measured in units of lambda, which least squares of the wrong skewness puts
      // at 0: there the search starts from as much u as v.
      model.start[k + 1] = std::max(model.start[k + 1], kLeastTruncatedLambda);
      {
        const auto lambda_and_sigma = model.scalars;
        model.scalars = [lambda_and_sigma](ResultScalars& scalars, VectorView averaged) {
          lambda_and_sigma(scalars, averaged);
          scalars.others.push_back({"MU", averaged[averaged.size() - 3]});
        };
      }
      break;
    case FrontierForm::Rayleigh:
      model.title = "Normal-Rayleigh stoch. frontier model";
      UseDensity(model, std::make_shared<const RayleighFrontierDensity>(
                            problem.data(), problem.v_variance, problem.u_variance));
      model.start = HalfNormalStartOfRayleigh(engine, options, problem);
      model.class_parameters.push_back({"lnSIGMAv"});
      model.class_parameters.push_back({"lnSIGMAu"});
      AddVarianceFunctions(model, problem.v_variance, "G", problem.u_variance, "D");
      // With ;Hfv or ;Hfu, sv = exp(a + g'w) and su = exp(c + d'w) averaged over the rows.
      model.scalars = [v = problem.v_variance, u = problem.u_variance, k](ResultScalars& scalars,
                                                                          VectorView averaged) {
        const double sv =
            MeanScale(v, averaged.subspan(k + 2, v.size()), std::exp(averaged[k]), kUnboundedIndex);
        const double su = MeanScale(u, averaged.subspan(k + 2 + v.size(), u.size()),
                                    std::exp(averaged[k + 1]), kUnboundedIndex);
        scalars.others = {{"SIGMAU", su}, {"SIGMAV", sv}};
      };
      break;
    case FrontierForm::Heteroscedastic: {
      // sv^2 = exp(g'w(v)) and su^2 = exp(d'w(u)), each list beginning with ONE.
      model.title = "Stochastic frontier, heteroscedastic";
      UseDensity(model, std::make_shared<const HeteroscedasticFrontierDensity>(
                            problem.data(), problem.v_variance, problem.u_variance));
      model.start = moments.coefficients;
      const size_t gs = problem.v_variance.size();
      const size_t ds = problem.u_variance.size();
      for (const ParameterName& name : ListParameters(problem.v_variance, "G")) {
        model.class_parameters.push_back(name);
      }
      for (const ParameterName& name : ListParameters(problem.u_variance, "D")) {
        model.class_parameters.push_back(name);
      }
      model.start.push_back(std::log(std::abs(moments.sigma_v2)));
      model.start.insert(model.start.end(), gs - 1, 0.0);
      model.start.push_back(std::log(moments.sigma_u2));
      model.start.insert(model.start.end(), ds - 1, 0.0);
      model.notes.push_back("Variances averaged over observations");
      model.scalars = [v = problem.v_variance, u = problem.u_variance, k, gs, ds](
                          ResultScalars& scalars, VectorView averaged) {
        const double v2 = MeanScale(v, averaged.subspan(k, gs));
        const double u2 = MeanScale(u, averaged.subspan(k + gs, ds));
        scalars.lmda = {"LMDA", std::sqrt(u2 / v2)};
        scalars.s = std::sqrt(u2 + v2);
        scalars.others = {{"SIGMAU", std::sqrt(u2)}, {"SIGMAV", std::sqrt(v2)}};
      };
      break;
    }
    default:
      model.title = "Stochastic frontier (exponential model)";
      UseDensity(model, std::make_shared<const ExponentialFrontierDensity>(
                            problem.data(), problem.u_variance, problem.v_variance));
      model.class_parameters.push_back({"Theta"});
      model.class_parameters.push_back({"Sigmav"});
      model.start = ExponentialStart(problem, false);
      model.start.resize(k + 2);
      AddVarianceFunctions(model, problem.u_variance, "D", problem.v_variance, "G");
      // THETA is the class-averaged theta; with ;Hfu or ;Hfv, su = 1 / theta exp(d'w) and
      // sv exp(g'w) are averaged over the rows, as the frontier without classes has them.
      model.scalars = [u = problem.u_variance, v = problem.v_variance, k](ResultScalars& scalars,
                                                                          VectorView averaged) {
        const double theta = averaged[k];
        const double rate =
            MeanScale(u, averaged.subspan(k + 2, u.size()), theta, kExponentialIndexBound);
        const double sv = MeanScale(v, averaged.subspan(k + 2 + u.size(), v.size()),
                                    averaged[k + 1], kExponentialIndexBound);
        scalars.theta = {"THETA", theta};
        scalars.others = {{"SIGMAU", 1 / rate}, {"SIGMAV", sv}};
      };
      break;
  }
  // Kept for PARTIALS and SIMULATE: the frontier of one row at the parameters averaged over the
  // classes.
  {
    ModelRecord record{.kind = StoredKindOf(form),
                       .index = options.variables.rhs,
                       .outcome = options.variables.lhs.front(),
                       .is_cost_frontier = problem.spec.sign < 0};
    if (form == FrontierForm::Heteroscedastic || (form == FrontierForm::Rayleigh && lists)) {
      record.first_variance = with_constant(v_terms);
      record.second_variance = with_constant(u_terms);
    } else {
      record.first_variance = v_terms;
      record.second_variance = u_terms;
    }
    ParameterBlock own{.heading = "Parameters of the frontier's density", .role = BlockRole::Scale};
    own.parameters.assign(model.class_parameters.begin() + static_cast<std::ptrdiff_t>(k),
                          model.class_parameters.end());
    if (form == FrontierForm::Truncated) {
      // Whose density reads the mean in units of lambda sigma, and 1 / sigma: (mu, lambda, sigma)
      // to (mu / (lambda sigma), lambda, 1 / sigma).
      record.third_index = problem.spec.mean;
      model.kept_parameters = [k](VectorView reported) {
        Vector working(reported.begin(), reported.end());
        const double lambda = reported[k + 1];
        const double sigma = reported[k + 2];
        working[k] = reported[k] / (lambda * sigma);
        working[k + 2] = 1 / sigma;
        return working;
      };
    }
    model.fitted =
        FittedModel{.layout = {{Coefficients("", sample.x, "B", BlockRole::Index), std::move(own)}},
                    .record = std::move(record)};
  }
  model.inefficiency_variable = options.frontier->inefficiency;
  model.efficiency_variable = options.frontier->technical_efficiency
                                  ? options.frontier->technical_efficiency
                                  : options.frontier->cost_efficiency;
  EstimateLatentClasses(engine, options, data, model);
}

}  // namespace rorode
