/*
 * Turns a fitted count model into a prediction for a row of data: the mean, the log of the mean's
 * linear part, and on request the probability of the observed count. The predictor names the
 * columns it wants through inputs(), and ListPredictedValues is given both, so the row it reads
 * has to keep that order. A model with its own layout goes through the same path with listing
 * switched off, and its lines are then written from the observations of the fitted sample.
 */
#include "count_survival/counts/count_listing.h"

#include <cmath>

#include "common/engine.h"
#include "common/options/count_options.h"
#include "common/output.h"
#include "common/run_control.h"
#include "estimation/gather_sample.h"
#include "estimation/results/predictions.h"
#include "numerics/lanes.h"

namespace rorode {
namespace {

// Predicts from a row of the inputs: the terms' variables, the exposure and the indicator.
class CountPredictor {
 public:
  // exposure_ is declared after inputs_, so it takes the size before the body appends two columns:
  // with 3 regressors and 1 other term, exposure is column 4 and the indicator column 5, the last.
  // The fit and the terms are held by reference and must outlive the predictor.
  CountPredictor(const ModelOptions& options, const CountFit& fitted, const CountTerms& terms)
      : fitted_(fitted),
        terms_(terms),
        counts_(fitted.model.WithoutLimit(), fitted.fit.estimates),
        inputs_(Joined(Joined(terms.rhs, terms.derived.sources), terms.others)),
        exposure_(inputs_.size()) {
    inputs_.emplace_back(options.count->exposure.value_or(VariableId::One));
    inputs_.push_back(terms.indicator.value_or(VariableId::One));
  }

  const TermList& inputs() const { return inputs_; }

  Prediction operator()(const ListedObservation& row) const {
    const CountModel& model = fitted_.model;
    // Written as a negation so that a NaN exposure is rejected along with zero and negative ones,
    // before its logarithm is taken.
    if (!(row.x[exposure_] > 0)) return {.status = Prediction::Status::MissingData};
    const CountCase observed{.y = std::floor(row.y.value_or(0)),
                             .log_exposure = Log(row.x[exposure_]),
                             .indicator = row.x.back()};
    const std::optional<Vector> variables = Variables(row.x);
    if (!variables || (model.second == SecondEquation::Selection && observed.indicator <= 0.5)) {
      return {.status = Prediction::Status::NotSelected};
    }
    const size_t k = model.x.size();
    const double index =
        Dot(VectorView(*variables).first(k), VectorView(fitted_.fit.estimates).first(k));
    Prediction prediction{counts_.Mean(*variables, observed), index + observed.log_exposure, {}};
    // A missing y was replaced by 0 above, so its probability would be that of a count nobody
    // observed.
    if (row.y && row.needs_last_columns) {
      prediction.fifth = counts_.CountOutcomeProbability(*variables, observed);
    }
    return prediction;
  }

 private:
  // Puts the row in the order of the parameters, with the derived values in place of their
  // sources; empty if they cannot be computed.
  std::optional<Vector> Variables(VectorView row) const {
    const size_t sources = terms_.derived.sources.size();
    Vector variables = ToVector(row.first(terms_.rhs.size()));
    if (sources > 0) {
      const auto derived = terms_.derived.compute(row.subspan(terms_.rhs.size(), sources));
      if (!derived) return std::nullopt;
      variables = Concatenate(variables, *derived);
    }
    return Concatenate(variables, row.subspan(terms_.rhs.size() + sources, terms_.others.size()));
  }

  const CountFit& fitted_;
  const CountTerms& terms_;
  FittedCounts counts_;
  TermList inputs_;
  size_t exposure_;
};

}  // namespace

void ListCountPredictions(Engine& engine, const ModelOptions& options, const CountFit& fitted,
                          const CountTerms& terms) {
  if (!WantsPredictions(engine, options)) return;
  const CountPredictor predict(options, fitted, terms);
  ListPredictedValues(
      engine, options,
      {options.variables.lhs.front(), predict.inputs(), predict, "    x(i)b    Pr[Y*=y]"});
}

void ListCountPredictions(Engine& engine, const ModelOptions& options, const CountFit& fitted,
                          const CountTerms& terms, const OwnCountListing& listing) {
  ModelOptions unlisted = options;
  unlisted.predictions.list = false;
  ListCountPredictions(engine, unlisted, fitted, terms);
  if (!options.predictions.list || engine.run().IsReplicatePass()) return;

  Output& out = engine.out();
  for (const std::string& heading : listing.headings) out.WriteOutputLine(heading);
  // Here the model keeps its limit, unlike in CountPredictor.
  const FittedCounts counts(fitted.model, fitted.fit.estimates);
  const SeriesList all = fitted.model.variables();
  for (size_t i = 0; i < fitted.model.y.size() && !out.is_off(); ++i) {
    engine.run().ThrowIfStopped();
    // The listed count views this vector, so a line function must not keep it beyond the call.
    const Vector variables = ObservationOf(all, i);
    const CountCase observed = fitted.model.CaseOf(i);
    out.WriteOutputLine(listing.line({i, variables, observed, counts.Mean(variables, observed),
                                      counts.CountOutcomeProbability(variables, observed)}));
  }
}

}  // namespace rorode
