// Mullahy's (1986) hurdle model: a binary equation for y > 0, and a count truncated at zero.

#include "common/options/count_options.h"
#include "count_survival/counts/count_effects.h"
#include "count_survival/counts/count_forms.h"
#include "count_survival/counts/count_listing.h"
#include "estimation/gather_sample.h"
#include "estimation/model_setup.h"

namespace rorode {
namespace {

// Keeps the link and its note together so that the output names the link in use. The view must
// point to text that outlives it, as the literals below do.
struct HurdleLink {
  LinkCdf cdf;
  std::string_view note;
};

// The complementary log-log option wins over the normal one, and the logit is the default when
// neither is set.
HurdleLink LinkOfHurdle(const ModelOptions& options) {
  if (options.count->complementary_log_log) {
    return {LinkCdf::ComplementaryLogLog, "ClogLog hurdle equation"};
  }
  if (options.heterogeneity.normal) return {LinkCdf::Normal, "PROBIT hurdle equation"};
  return {LinkCdf::Logistic, "LOGIT  hurdle equation"};
}

std::string Title(CountLaw law) {
  if (law == CountLaw::Poisson) return "Poisson hurdle model for counts";
  return law == CountLaw::Gamma ? "Gamma hurdle model for counts"
                                : "Negative binomial hurdle model for counts";
}

// The Poisson slopes must be in place before the dispersion is set, because the moment estimate is
// computed from this vector. The gamma law starts at 1 instead, and a Poisson law has no
// dispersion to set.
Vector StartValues(const CountModel& model, const Fit& poisson) {
  Vector start = poisson.estimates;
  start.resize(model.parameter_count());
  if (const auto dispersion = model.layout().find(BlockRole::Dispersion)) {
    start[dispersion->first] = model.law == CountLaw::Gamma ? 1 : ThetaByMoments(model, start);
  }
  return start;
}

// Each line has the probability of a zero by the hurdle, and by the count's own law.
OwnCountListing Listing(const CountFit& fitted) {
  // Removing the second equation from a copy leaves the count's law without its truncation, so it
  // has a probability of zero of its own.
  CountModel own_law = fitted.model;
  own_law.second = SecondEquation::None;
  // Without the hurdle block the remaining parameters may sit elsewhere, so they are moved by
  // role, not by position. If alpha follows 3 slopes and 3 hurdle coefficients, it goes from index
  // 6 to index 3.
  const Vector b = PlacedByRole(own_law.layout(), fitted.model.layout(), fitted.fit.estimates);
  return {{"List of outcomes and estimated probabilities",
           "Indiv.    Y(i)   Fitted   Residual  HurdleFi[0]  CountPi[0]   Prob[yi]"},
          [hurdle = FittedCounts(fitted.model, fitted.fit.estimates),
           counts = FittedCounts(own_law, b)](const ListedCount& row) {
            // Only the exposure is taken from the observation; the count is left at its default.
            // Both probabilities of a zero then refer to the same exposure as the observed count.
            const CountCase zero{.log_exposure = row.observed.log_exposure};
            return format::Text("(I6,F8.2,F9.2,F11.2,F13.6,F12.6,F11.6)", row.observation + 1,
                                row.observed.y, row.mean, row.observed.y - row.mean,
                                hurdle.CountOutcomeProbability(row.variables, zero),
                                counts.CountOutcomeProbability(row.variables, zero),
                                row.probability);
          }};
}

}  // namespace

// Fits the plain Poisson first, for the start values and the comparison, then the hurdle model,
// and then reports, stores and lists. Size and the presence of zeros are checked before either
// fit.
void EstimateHurdle(Engine& engine, const ModelOptions& options, const CountData& data) {
  const VariableOptions& variables = options.variables;
  const HurdleLink link = LinkOfHurdle(options);
  // Without its own list the hurdle uses the regressors of the count equation. The same list later
  // goes to the stored model and the listing, so all three agree.
  const TermList& hurdle_terms = variables.rh2.empty() ? variables.rhs : variables.rh2;
  CountModel model = data.poisson;
  model.law = TwoPartLaw(options);
  model.second = SecondEquation::Hurdle;
  model.link = link.cdf;
  model.z = GatherSeries(engine, data.sample, hurdle_terms);
  CheckModelSize(engine, model.parameter_count());
  RequireZeros(engine, model.y);

  const PoissonStage poisson = FitPoissonStage(engine, options, data);
  // The preferred search depends on the law: Newton for the Poisson, BFGS for laws with a
  // dispersion parameter.
  const SearchMethod method =
      model.law == CountLaw::Poisson ? SearchMethod::Newton : SearchMethod::Bfgs;
  FitRequest request = FitRequest::From(options);
  request.Prefer(method, Curvature::OuterProduct);
  const CountFit fitted =
      FitCountModel(engine, request, data, model,
                    CountStart(engine, options, request, model, StartValues(model, poisson.fit)));
  const Fit reported = fitted.Reported();

  ModelSummary summary{.title = Title(model.law),
                       .restricted = {{poisson.fit.log_likelihood, poisson.fit.free_count}}};
  AddRestrictionTests(summary.notes, "Neg.Bin.", poisson, "Hurdle Model", reported);
  summary.notes.emplace_back(link.note);
  ModelReport report = CountReport(engine, options, data, reported, summary);
  report.short_name = "Neg.Bin.";
  // Renames the last statistic that CountReport put in the list, so it must follow that call and
  // precede any addition to the list.
  report.statistics.back().name = "Log-LPsn";
  report.table.layout = Named(model.layout(), [&](BlockRole role) -> ParameterBlock {
    if (role == BlockRole::Index)
      return Coefficients("Parameters of count model equation", model.x);
    if (role == BlockRole::SecondIndex) {
      return SplitBlock("Parameters of binary hurdle equation", model);
    }
    // Every role other than the two equations lands here, so a further kind of block would also be
    // labeled as dispersion.
    return {"Dispersion parameter for count data model", {{"Alpha"}}};
  });
  // Absent for the Poisson law, in which case the scalar is left untouched.
  if (const auto alpha = report.table.layout.find(BlockRole::Dispersion)) {
    report.scalars.lmda = {"ALPHA", reported.estimates[alpha->first]};
  }
  // The model is stored for later predictions only when the data have no derived sources; the
  // report and listing are produced either way.
  if (data.derived.sources.empty()) {
    report.fitted = StoredTwoParts(options, PredictionKind::HurdleCount, fitted, hurdle_terms);
  }
  ReportAndStore(engine, options, report);

  ReportCountEffects(engine, options, data.sample, fitted, UsualEffects(data, model));
  ListCountPredictions(engine, options, fitted, {variables.rhs, data.derived, hurdle_terms},
                       Listing(fitted));
}

}  // namespace rorode
