// FEMLOGIT: a conditional logit for each alternative but the base. Several are combined by minimum
// distance, each with the inverse of its covariance as the weight.

#include "choice/logit/choice_panel.h"
#include "choice/logit/logit.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "criteria/delta_method.h"
#include "criteria/likelihood_sums.h"
#include "estimation/maximum_likelihood.h"
#include "estimation/optimize.h"
#include "estimation/results/model_report.h"
#include "likelihoods/logit/conditional_logit_likelihood.h"
#include "numerics/factorization.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

SymmetricMatrix Inverse(Engine& engine, const SymmetricMatrix& matrix) {
  if (auto inverse = InvertSymmetricMatrix(matrix, kSingularTolerance)) return std::move(*inverse);
  Fail(engine, Message::SingularHessian, ExitStatus::SingularCovariance);
}

// The average is taken in the free parameters, whose covariances have inverses. The logits share
// the periods in which the base was chosen, so its covariance is the sandwich of `scores`, which
// has a row for each individual with the sum of its scores in all of them.
Fit MinimumDistance(Engine& engine, const std::vector<Fit>& fits, const Matrix& scores,
                    const ParameterMap& map) {
  Fit combined{.free_count = map.free_count()};
  SymmetricMatrix total_weight(map.free_count());
  Vector weighted_sum(map.free_count());
  for (const Fit& fit : fits) {
    const DerivedEstimates free = DeltaMethod(
        [&](VectorView b) { return map.ReduceToFreeParameters(b); }, fit.estimates, fit.covariance);
    const SymmetricMatrix weight = Inverse(engine, free.covariance);
    total_weight += weight;
    weighted_sum += weight * free.values;
    combined.log_likelihood += fit.log_likelihood;
    if (fit.exit != ExitStatus::Converged) combined.exit = fit.exit;
    if (fit.lm_statistic) {
      combined.lm_statistic = combined.lm_statistic.value_or(0) + *fit.lm_statistic;
    }
  }
  const SymmetricMatrix covariance = Inverse(engine, total_weight);
  combined.estimates = map.ExpandFreeParameters(covariance * weighted_sum);
  combined.covariance = SandwichProduct(map.ExpandCovariance(covariance), CrossProduct(scores));
  return combined;
}

}  // namespace

void EstimateFixedEffectsLogit(Engine& engine, const ModelOptions& options) {
  FailingBeforeResultsWith(engine, ExitStatus::BadStartValues, [&] {
    const ChoicePanel panel = GatherChoicePanel(engine, options);
    DescribeChoicePanel(engine, options, panel);
    const SeriesList& x = panel.rows.x;
    if (x.empty()) Fail(engine, Message::RhsRequired);

    const Vector zeros(x.size());
    const RestrictedStart start = ParseParameterRestrictions(engine, options, zeros);
    std::vector<Fit> fits;
    Matrix scores(panel.individuals.size(), x.size());
    RestrictedModel no_slopes{.parameters = 0};
    for (size_t choice = 0; choice < panel.choices.size(); ++choice) {
      if (choice == panel.base) continue;
      const auto [sample, individuals] = BinaryPanelOf(engine, panel, choice);
      const ConditionalLogitLikelihood likelihood(sample);
      fits.push_back(
          FitByMaximumLikelihood(engine, FitRequest::From(options), sample, likelihood, start));
      no_slopes.log_likelihood += LogLikelihoodAt(likelihood, zeros);
      const SeriesList own = ScoresAt(likelihood, fits.back().estimates);
      for (size_t k = 0; k < x.size(); ++k) {
        for (size_t g = 0; g < individuals.size(); ++g) scores(individuals[g], k) += own[k][g];
      }
    }

    const bool is_single = fits.size() == 1;
    ModelReport report = LikelihoodReport(
        engine, options, panel.rows,
        is_single ? fits.front() : MinimumDistance(engine, fits, scores, start.Map()),
        {.title = "Fixed Effects  Multinomial Logit  Model",
         .restricted = no_slopes,
         .notes = {is_single ? "Estimator is Conditional Max Likelihood"
                             : "Estimator is Minimum Distance Wtd. Avrg"},
         .sample = {.dependent = panel.rows.y().name(), .observations = panel.individuals.size()}});
    report.short_name = "FEMLogit";
    report.table.layout.blocks = {Coefficients("", x)};
    ReportAndStore(engine, options, report);
  });
}

}  // namespace rorode
