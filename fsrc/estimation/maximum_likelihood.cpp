#include "estimation/maximum_likelihood.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "common/engine.h"
#include "common/matrix_table.h"
#include "common/messages.h"
#include "common/names.h"
#include "common/output.h"
#include "criteria/likelihood_sums.h"
#include "criteria/sandwich.h"
#include "estimation/gather_sample.h"
#include "estimation/optimize.h"
#include "estimation/two_step.h"
#include "numerics/eigenvalues.h"
#include "numerics/factorization.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

// A search that can go no further has found the maximum only if a Newton step would move the
// estimates by less than a tenth of a standard error.
constexpr double kLargestLmAtMaximum = 0.01;

// -ln L as a function of the free parameters.
class Problem {
 public:
  Problem(const Likelihood& likelihood, const RestrictedStart& start)
      : likelihood_(likelihood),
        map_(start.Map()),
        full_(likelihood),
        criterion_(full_, map_),
        start_(map_.ReduceToFreeParameters(start.values)) {}

  const Criterion& criterion() const { return criterion_; }
  const Vector& start() const { return start_; }

  SearchMethod Suitable(SearchMethod method) const {
    const bool lacks_hessian = method == SearchMethod::Newton && !likelihood_.has_hessian();
    return lacks_hessian ? SearchMethod::Bhhh : method;
  }

  // The covariance of the free parameters; nothing if the information matrix has no inverse.
  // A pass over the data that it takes at the estimate also leaves the units' terms of ln L in
  // `terms`, if it is given. With `repair` an information matrix that is not positive definite is
  // made so (MadePositiveDefinite).
  std::optional<SymmetricMatrix> Covariance(const Minimum& minimum, std::optional<Curvature> kind,
                                            std::optional<Vector>* terms = nullptr,
                                            bool repair = false) const {
    const Curvature usual =
        likelihood_.has_hessian() ? Curvature::Hessian : Curvature::OuterProduct;
    const Curvature wanted = kind.value_or(usual);
    const bool searched_with_it =
        (minimum.method == SearchMethod::Newton && wanted == usual) ||
        (minimum.method == SearchMethod::Bhhh && wanted == Curvature::OuterProduct);
    if (searched_with_it && (!repair || !minimum.inverse_curvature.empty())) {
      return minimum.inverse_curvature;
    }
    // Newton's method made it with its last Hessian.
    if (wanted == Curvature::OuterProduct && !minimum.outer_product.empty()) {
      return InvertSymmetricMatrix(minimum.outer_product, kSingularTolerance);
    }
    try {
      SymmetricMatrix information = Information(minimum.parameters, wanted, terms);
      if (repair) information = MadePositiveDefinite(information);
      return InvertSymmetricMatrix(information, kSingularTolerance);
    } catch (const NotComputable&) {
      return std::nullopt;
    }
  }

  // The search's evaluations keep the terms of ln L, for TakeTermsAt; or only those at points
  // that it marks as likely its estimate.
  void KeepTerms(bool at_likely_estimate_only) const { full_.KeepTerms(at_likely_estimate_only); }
  // The terms at the estimate, if the search's last evaluation was there.
  std::optional<Vector> TakeTermsAt(const Minimum& minimum) const {
    return full_.TakeTermsAt(map_.ExpandFreeParameters(minimum.parameters));
  }

  Fit FitAt(const Minimum& minimum, const SymmetricMatrix& covariance) const {
    return {.estimates = map_.ExpandFreeParameters(minimum.parameters),
            .covariance = map_.ExpandCovariance(covariance),
            .free_count = map_.free_count(),
            .log_likelihood = -minimum.criterion.value,
            .start_log_likelihood = -minimum.start_value,
            .exit = minimum.exit_status(),
            .iterations = minimum.iterations};
  }

 private:
  // The terms are kept only from a pass without second derivatives, which gives them exactly as
  // a pass for the terms alone does.
  SymmetricMatrix Information(VectorView b, Curvature wanted, std::optional<Vector>* terms) const {
    if (wanted == Curvature::Hessian && likelihood_.has_hessian()) terms = nullptr;
    Vector kept(terms ? likelihood_.units().size() : 0);
    SymmetricMatrix matrix =
        map_.ReduceDerivatives(full_.Evaluate(map_.ExpandFreeParameters(b), wanted, kept))
            .curvature;
    if (terms) *terms = std::move(kept);
    if (wanted == Curvature::OuterProduct || likelihood_.has_hessian()) return matrix;
    // That was the outer product, which tells the scale of each parameter, unless it knows all but
    // nothing of one, as of a spread at 0, where each unit's score in it vanishes: a step beyond
    // the parameter's size would measure nothing of the curvature there, and one of a ten
    // thousandth of that size is taken instead.
    Vector steps = Diagonal(matrix);
    for (size_t j = 0; j < steps.size(); ++j) {
      const double size = std::max(std::abs(b[j]), 1.0);
      steps[j] = 1e-4 / std::sqrt(steps[j]);
      if (!(steps[j] <= size)) steps[j] = 1e-4 * size;
    }
    return NumericalHessian(criterion_, b, steps);
  }

  const Likelihood& likelihood_;
  ParameterMap map_;
  NegativeLogLikelihood full_;
  RestrictedCriterion criterion_;
  Vector start_;
};

// A sandwich's bread is the inverse Hessian. The outer product of the scores estimates the
// information only where the model is right and the observations independent, which is what a
// sandwich does not assume: between two inverses of it, clustered errors of overdispersed or
// correlated data come out several times too small, and White's errors are the plain ones again.
bool WantsHessianBread(const CovarianceRequest& request, const EstimationSample& sample) {
  return request.sandwich || sample.clusters.has_value();
}

void CorrectCovariance(Engine& engine, const CovarianceRequest& request,
                       const EstimationSample& sample, const Likelihood& likelihood, Fit& fit) {
  const Units& units = likelihood.units();
  const bool by_observation = units.size() == sample.size();
  const bool two_step = request.two_step && by_observation;
  if (!sample.clusters && !request.sandwich && !two_step) return;

  const SeriesList scores = ScoresAt(likelihood, fit.estimates);
  const SymmetricMatrix plain = fit.covariance;
  if (sample.clusters) {
    const ClusterLayout clusters = sample.clusters->Select(units.leaders());
    fit.covariance = Sandwich(plain, ClusterMeat(scores, units.weights(), clusters,
                                                 request.cluster_sample_size_correction));
    fit.clusters = sample.clusters->summary;
  } else if (request.sandwich) {
    fit.covariance = Sandwich(plain, WhiteMeat(scores, units.weights()));
    fit.robust = true;
  }
  if (!two_step) return;
  const Vector residual = GeneralizedResidualsAt(likelihood, fit.estimates);
  if (const std::optional<SymmetricMatrix> corrected = TwoStepCovariance(
          engine, *request.two_step, sample, {fit.estimates, plain, scores, residual})) {
    fit.covariance += *corrected - plain;
    fit.two_step = true;
  }
}

// A group's weighted ln L is shared among its observations, so that the variable sums to ln L.
void KeepContributions(Engine& engine, VariableId variable, const EstimationSample& sample,
                       const Likelihood& likelihood, Vector terms) {
  const Units& units = likelihood.units();
  const VectorView weights = units.weights().values();
  for (size_t unit = 0; unit < weights.size(); ++unit) terms[unit] *= weights[unit];
  if (units.size() == sample.size()) {
    return StoreSeries(engine, sample, variable, std::move(terms));
  }
  Vector shares;
  for (size_t unit = 0; unit < units.size(); ++unit) {
    const Block group = units.observations(unit);
    shares.resize(group.end, terms[unit] / static_cast<double>(group.size()));
  }
  StoreSeries(engine, sample, variable, std::move(shares));
}

}  // namespace

SymmetricMatrix StandInCovariance(Engine& engine, size_t order, const CovarianceRequest& request) {
  if (request.singular_left_to_model) return DiffuseCovariance(order);
  if (const auto& note = request.singular_note)
    ReportNumberedMessage(engine, note->first, note->second);
  const std::string_view text =
      request.singular_text.empty() ? MessageText(request.singular) : request.singular_text;
  if (!request.tolerates_singular) {
    Fail(engine, request.singular, text, ExitStatus::SingularCovariance);
  }
  ReportNumberedMessage(engine, request.singular, text);
  ReportNumberedMessage(engine, Message::SlopeCovarianceSingular);
  return DiffuseCovariance(order);
}

Fit FitByMaximumLikelihood(Engine& engine, const FitRequest& request,
                           const EstimationSample& sample, const Likelihood& likelihood,
                           Vector start) {
  return FitByMaximumLikelihood(
      engine, request, sample, likelihood,
      ParseParameterRestrictions(engine, request.start, std::move(start)));
}

Fit FitByMaximumLikelihood(Engine& engine, const FitRequest& request,
                           const EstimationSample& sample, const Likelihood& likelihood,
                           const RestrictedStart& start) {
  const Problem problem(likelihood, start);
  const Curvature wanted =
      WantsHessianBread(request.covariance, sample)
          ? Curvature::Hessian
          : request.covariance.information.value_or(
                likelihood.has_hessian() ? Curvature::Hessian : Curvature::OuterProduct);
  // Newton's method says which point is likely its estimate: only there are the terms kept, and
  // the outer product made with the Hessian for a covariance that wants it.
  const SearchMethod method = problem.Suitable(request.MethodFor(likelihood.has_hessian()));
  const bool newton = method == SearchMethod::Newton;
  if (request.contributions) problem.KeepTerms(newton);
  const Minimum minimum =
      OptimizeModelFunction(engine, problem.criterion(), problem.start(), method, request.settings,
                            newton, wanted == Curvature::OuterProduct && likelihood.has_hessian());
  std::optional<Vector> terms = request.contributions ? problem.TakeTermsAt(minimum) : std::nullopt;

  std::optional<Vector>* const keeps = request.contributions && !terms ? &terms : nullptr;
  std::optional<SymmetricMatrix> covariance =
      problem.Covariance(minimum, wanted, keeps, request.covariance.repairs_indefinite);
  // ;Maxit=0 asks for the results at the start values, which are no maximum: their Hessian may
  // well be indefinite, and the outer product of the scores is then the covariance, as it is of
  // the LM statistic there, without a sandwich.
  const bool at_start = request.settings.maximum_iterations == 0;
  bool outer_product_fallback = false;
  if (!covariance && wanted == Curvature::Hessian &&
      (request.covariance.falls_back_to_outer_product || at_start)) {
    covariance = problem.Covariance(minimum, Curvature::OuterProduct, keeps);
    outer_product_fallback = covariance.has_value();
    if (outer_product_fallback) {
      constexpr std::string_view kNote = "BHHH estimator used for asymptotic covariance matrix.";
      engine.out().trace().WriteTraceLine(kNote);
      if (at_start) engine.out().WriteOutputLine(kNote);
    }
  }
  Fit fit = problem.FitAt(minimum, covariance ? *covariance
                                              : StandInCovariance(engine, minimum.parameters.size(),
                                                                  request.covariance));
  fit.outer_product_fallback = outer_product_fallback;
  if (!covariance) {
    fit.exit = ExitStatus::SingularCovariance;
  } else {
    const double lm_statistic = QuadraticForm(*covariance, minimum.criterion.gradient);
    if (request.settings.maximum_iterations == 0) fit.lm_statistic = lm_statistic;
    if (minimum.ending == SearchEnding::LineSearchFailed && lm_statistic > kLargestLmAtMaximum) {
      ReportWarning(engine, Message::LineSearchNotImproving);
      SetExitCode(engine, fit.exit = ExitStatus::NoImprovement);
    }
    if (!outer_product_fallback)
      CorrectCovariance(engine, request.covariance, sample, likelihood, fit);
  }
  if (request.contributions) {
    KeepContributions(engine, *request.contributions, sample, likelihood,
                      terms ? std::move(*terms) : LogLikelihoodTermsAt(likelihood, fit.estimates));
  }
  return fit;
}

std::optional<Fit> CovarianceAt(Engine& engine, const CovarianceRequest& request,
                                const EstimationSample& sample, const Likelihood& likelihood,
                                Vector estimates) {
  const Curvature wanted =
      WantsHessianBread(request, sample)
          ? Curvature::Hessian
          : request.information.value_or(likelihood.has_hessian() ? Curvature::Hessian
                                                                  : Curvature::OuterProduct);
  std::optional<SymmetricMatrix> inverse;
  try {
    inverse = InvertSymmetricMatrix(
        NegativeLogLikelihood(likelihood).Evaluate(estimates, wanted).curvature,
        kSingularTolerance);
  } catch (const NotComputable&) {
  }
  if (!inverse) return std::nullopt;
  Fit fit{.estimates = std::move(estimates),
          .covariance = std::move(*inverse),
          .free_count = likelihood.parameter_count()};
  CorrectCovariance(engine, request, sample, likelihood, fit);
  return fit;
}

std::optional<Fit> FitQuietly(Engine& engine, const Likelihood& likelihood,
                              const RestrictedStart& start, const FitRequest& request) {
  const Problem problem(likelihood, start);
  const EstimationSettings& settings = request.settings;
  const SearchSettings search{
      problem.Suitable(request.MethodFor(likelihood.has_hessian())),
      settings.maximum_iterations,
      {settings.gradient_tolerance, settings.function_tolerance, settings.parameter_tolerance}};
  const Minimum minimum = OptimizeQuietly(engine, problem.criterion(), problem.start(), search);
  if (!minimum.has_results()) return std::nullopt;
  std::optional<SymmetricMatrix> covariance =
      problem.Covariance(minimum, request.covariance.information);
  if (!covariance && !request.covariance.tolerates_singular) return std::nullopt;
  return problem.FitAt(minimum, covariance.value_or(DiffuseCovariance(minimum.parameters.size())));
}

std::optional<Fit> FitQuietly(Engine& engine, const Likelihood& likelihood, Vector start,
                              const FitRequest& request) {
  return FitQuietly(engine, likelihood, RestrictedStart(std::move(start)), request);
}

bool ReplaceCovariance(Engine& engine, std::string_view matrix, Fit& fit) {
  const std::string name = ShortName(matrix);
  const std::optional<MatrixId> id = LookupName(engine, engine.matrices(), name);
  const Matrix* const given = id ? &engine.matrices()[*id] : nullptr;
  if (!given || !given->is_square() || given->rows() != fit.estimates.size()) {
    engine.out().Line("(A8,' is the wrong matrix in ;CKR=matrix')", name);
    return false;
  }
  fit.covariance = SymmetricPart(*given);
  engine.out().WriteOutputLine("Replaced matrix for subsequent computations");
  return true;
}

}  // namespace rorode
