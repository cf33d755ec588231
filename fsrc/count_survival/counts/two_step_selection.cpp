// Greene's (1994) two-step estimator for a selected sample of counts: the inverse Mills ratio of
// the held equation joins the regressors, and the covariance allows for its being an estimate.

#include "common/engine.h"
#include "common/messages.h"
#include "common/output.h"
#include "count_survival/counts/count_forms.h"
#include "count_survival/selection/selection_rule.h"
#include "criteria/likelihood_sums.h"
#include "criteria/link.h"
#include "estimation/gather_sample.h"
#include "estimation/two_step.h"

namespace rorode {
namespace {

using Kind = HeldSelectionEquation::Kind;

// The cut at 0.5 turns the stored 0 or 1 into a truth value; the rule then decides which of the
// two counts as observed.
bool Selects(const SelectionRule& rule, double indicator) { return rule.Observes(indicator > 0.5); }

Selectivity SelectivityAt(const SelectionRule& rule, VectorView z) {
  return rule.At(rule.equation.coefficients, z, rule.selected_value());
}

// The ratio is the regressor at `ratio` of the model's index.
void CorrectCovariance(const EstimationSample& sample, const SeriesList& z,
                       const SelectionRule& rule, size_t ratio, const CountModel& model,
                       const Likelihood& likelihood, Fit& fit) {
  const HeldSelectionEquation& held = rule.equation;
  const LinkCdf link = held.kind == Kind::Probit ? LinkCdf::Normal : LinkCdf::Logistic;
  const SeriesList scores = ScoresAt(likelihood, fit.estimates);
  const Vector residual = GeneralizedResidualsAt(likelihood, fit.estimates);
  // The ratio's place is counted within the index block, so the block's own start must be added.
  const double coefficient = fit.estimates[model.layout().range(BlockRole::Index).first + ratio];
  // Both matrices have a row for each parameter of the count model and a column for each variable
  // of the held equation.
  Matrix c(scores.size(), z.size());
  Matrix r = c;
  for (size_t i = 0; i < sample.size(); ++i) {
    const Vector score = sample.weight(i) * ObservationOf(scores, i);
    const Vector z_i = ObservationOf(z, i);
    const double index = Dot(z_i, held.coefficients);
    // The chain rule: the residual times the ratio's coefficient is the derivative by the ratio,
    // its slope carries that to the held equation's index, and z_i to the coefficients. The weight
    // is already in the score.
    AddOuterProduct(c, residual[i] * coefficient * SelectivityAt(rule, z_i).slopes[0], score, z_i);
    // Crosses the count score with the held equation's own score for the same observation.
    AddOuterProduct(r, LogBernoulli(link, rule.selected_value(), index).first, score, z_i);
  }
  // The uncorrected covariance is an input here and is then overwritten, so this must run only
  // once on a fit.
  fit.covariance = MurphyTopelCovariance(held.covariance, fit.covariance, c, r);
}

}  // namespace

CountData PrepareSecondStep(Engine& engine, const ModelOptions& options,
                            const EstimationSample& all) {
  const HeldSelectionEquation* const found = FindHeldEquation(engine);
  if (!found || (found->kind != Kind::Probit && found->kind != Kind::Logit)) {
    Fail(engine, Message::SelectionNeedsHeldEquation);
  }
  const HeldSelectionEquation& held = *found;
  const SelectionRule rule{
      held, options.selection.first_on_zero ? ObservedWhen::Zero : ObservedWhen::One};
  // The indicator goes last. The derived regressor's function below depends on this: it reads the
  // last value as the indicator and the ones before it as z.
  const TermList sources = Joined(held.regressors, {held.dependent});
  const EstimationSample sample = WithoutMissing(engine, all, GatherSeries(engine, all, sources));
  const Series d = GatherSeries(engine, sample, held.dependent);
  const std::vector<size_t> chosen = sample.Where([&](size_t i) { return Selects(rule, d[i]); });
  if (chosen.empty()) Fail(engine, Message::SampleEmpty);

  EstimationSample selected = sample.Select(chosen);
  // Gathered after the selection, so that its rows match those of the selected sample.
  const SeriesList z = GatherSeries(engine, selected, held.regressors);
  Vector mills(selected.size());
  for (size_t i = 0; i < mills.size(); ++i)
    mills[i] = SelectivityAt(rule, ObservationOf(z, i)).lambda;
  // Taken before the ratio is appended, so it is the ratio's own place: with 3 regressors it is 3.
  const size_t ratio = selected.x.size();
  selected.x.emplace_back("MlsRatio", std::move(mills));

  CountData data = PrepareCountData(engine, options, std::move(selected));
  data.selectivity_ratio = ratio;
  data.derived = {sources, [rule](VectorView values) -> std::optional<Vector> {
                    // An observation that the rule leaves out has no value for the ratio, just as
                    // it had no place in the fit.
                    if (!Selects(rule, values.back())) return std::nullopt;
                    return Vector{SelectivityAt(rule, values.first(values.size() - 1)).lambda};
                  }};
  // A trace of 0 means that the held equation has no variances to carry over, so the second step's
  // covariance stays uncorrected and a line in the trace says so.
  if (Trace(held.covariance) > 0) {
    // Everything is captured by value because the correction is called after this function has
    // returned, once the count model is fitted.
    data.correct_covariance = [=, second = data.sample](const CountModel& model,
                                                        const Likelihood& likelihood, Fit& fit) {
      CorrectCovariance(second, z, rule, ratio, model, likelihood, fit);
    };
  } else {
    engine.out().trace().WriteTraceLine("Probit VC matrix is singular. No corrected VC matrix");
  }
  return data;
}

}  // namespace rorode
