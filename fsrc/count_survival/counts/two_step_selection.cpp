// Greene's (1994) two-step estimator for a selected sample of counts: the inverse Mills ratio of
// the held equation joins the regressors, and the covariance allows for its being an estimate.

#include "common/engine.h"
#include "common/messages.h"
#include "common/output.h"
#include "count_survival/counts/count_forms.h"
#include "criteria/likelihood_sums.h"
#include "criteria/link.h"
#include "estimation/gather_sample.h"
#include "estimation/two_step.h"
#include "numerics/probability/normal.h"

namespace rorode {
namespace {

using Kind = HeldSelectionEquation::Kind;

class SelectionRule {
 public:
  SelectionRule(const HeldSelectionEquation& held, bool selects_zeros)
      : link_(held.kind == Kind::Probit ? LinkCdf::Normal : LinkCdf::Logistic),
        sign_(selects_zeros ? -1 : 1) {}

  bool Selects(double indicator) const { return (indicator > 0.5) == (sign_ > 0); }

  // The ratio, and its derivative in the index. A logit's index is first made normal (Lee, 1983).
  Derivatives MillsRatio(double index) const {
    const Derivatives p = Cdf(link_, index);
    const bool is_normal = link_ == LinkCdf::Normal;
    const double t = is_normal ? index : InverseNormalCdf(p.value);
    const double slope = is_normal ? 1 : p.first / StandardNormalDensity(t);
    const Derivatives log_cdf = LogCdf(LinkCdf::Normal, sign_ * t);
    return {sign_ * log_cdf.first, log_cdf.second * slope};
  }
  double Score(double index) const { return LogBernoulli(link_, sign_ > 0, index).first; }

 private:
  LinkCdf link_;
  double sign_;
};

// The ratio is the last of the sample's regressors.
void CorrectCovariance(const EstimationSample& sample, const SeriesList& z,
                       const HeldSelectionEquation& held, const SelectionRule& rule,
                       const Likelihood& likelihood, Fit& fit) {
  const SeriesList scores = ScoresAt(likelihood, fit.estimates);
  const Vector residual = ContributionsAt(likelihood, fit.estimates).residual;
  const double coefficient = fit.estimates[sample.x.size() - 1];
  Matrix c(scores.size(), z.size());
  Matrix r = c;
  for (size_t i = 0; i < sample.size(); ++i) {
    const Vector score = sample.weight(i) * ObservationOf(scores, i);
    const Vector z_i = ObservationOf(z, i);
    const double index = Dot(z_i, held.coefficients);
    AddOuterProduct(c, residual[i] * coefficient * rule.MillsRatio(index).first, score, z_i);
    AddOuterProduct(r, rule.Score(index), score, z_i);
  }
  fit.covariance = MurphyTopelCovariance(held.covariance, fit.covariance, c, r);
}

}  // namespace

CountData PrepareSecondStep(Engine& engine, const ModelOptions& options,
                            const EstimationSample& sample) {
  const HeldSelectionEquation* const found = FindHeldEquation(engine);
  if (!found || (found->kind != Kind::Probit && found->kind != Kind::Logit)) {
    Fail(engine, Message::SelectionNeedsHeldEquation);
  }
  const HeldSelectionEquation held = *found;
  const SelectionRule rule(held, options.selection.first_on_zero);
  const Series d = GatherSeries(engine, sample, held.dependent);
  const std::vector<size_t> chosen = sample.Where([&](size_t i) { return rule.Selects(d[i]); });
  if (chosen.empty()) Fail(engine, Message::SampleEmpty);

  EstimationSample selected = sample.Select(chosen);
  const SeriesList z = GatherSeries(engine, selected, held.regressors);
  Vector mills = IndexesOf(z, held.coefficients);
  for (double& value : mills) value = rule.MillsRatio(value).value;
  selected.x.emplace_back("MlsRatio", std::move(mills));

  CountData data = PrepareCountData(engine, options, std::move(selected));
  data.derived = {Joined(held.regressors, {held.dependent}),
                  [held, rule](VectorView values) -> std::optional<Vector> {
                    if (!rule.Selects(values.back())) return std::nullopt;
                    const double index = Dot(values.first(values.size() - 1), held.coefficients);
                    return Vector{rule.MillsRatio(index).value};
                  }};
  if (Trace(held.covariance) > 0) {
    data.correct_covariance = [=, second = data.sample](const Likelihood& likelihood, Fit& fit) {
      CorrectCovariance(second, z, held, rule, likelihood, fit);
    };
  } else {
    engine.out().trace().WriteTraceLine("Probit VC matrix is singular. No corrected VC matrix");
  }
  return data;
}

}  // namespace rorode
