// Counts whose mean has normal heterogeneity, alone or with a hurdle or zero inflation; and counts
// of which only a share is reported.

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "common/messages.h"
#include "common/options/count_options.h"
#include "count_survival/counts/count_effects.h"
#include "count_survival/counts/count_forms.h"
#include "count_survival/counts/count_listing.h"
#include "estimation/gather_sample.h"
#include "estimation/model_setup.h"
#include "estimation/optimize.h"
#include "format/fitted_numbers.h"

namespace rorode {
namespace {

using enum SecondEquation;

// True only for the two second equations that act on the zeros. Underreporting and a model with no
// second equation give false, and the notes, headings, stored form and effects below all branch on
// this.
bool ModelsZeros(const CountModel& model) {
  return model.second == Hurdle || model.second == ZeroInflation;
}

// A form other than Poisson gets no terms, so its second equation stays off. A hurdle without its
// own list borrows the regressors of the mean. Zero inflation with an empty list returns it empty,
// which selects the tau form. Stored and the prediction listing call this again, so they name the
// same terms that ChooseModel gathered.
TermList SecondTerms(const ModelOptions& options) {
  const VariableOptions& variables = options.variables;
  if (options.count->form != CountForm::Poisson) return {};
  return options.count->hurdle && variables.rh2.empty() ? variables.rhs : variables.rh2;
}

// Starts from a copy of the plain Poisson model and switches parts on. The order matters: the
// correlation test at the end reads the second equation, the link and z, so these must be settled
// first.
CountModel ChooseModel(Engine& engine, const ModelOptions& options, const CountData& data) {
  const CountOptions& count = *options.count;
  const HeterogeneityOptions& heterogeneity = options.heterogeneity;
  const bool is_poisson = count.form == CountForm::Poisson;
  if (count.hurdle || count.zero_inflation) {
    if (!heterogeneity.requested) {
      Fail(engine, Message::CountNeedsHeterogeneity,
           "Use POIS ; ZIP ; ... for LOGIT w/o heterogeneity.");
    }
    if (!is_poisson) {
      Fail(engine, Message::CountModelOverspecified,
           "Negbin/ZIP/Het is over specified/inestimable. Use POISSON");
    }
    RequireZeros(engine, data.poisson.y);
  }
  CountModel model = data.poisson;
  if (!is_poisson) model.law = CountLaw::NegativeBinomial2;
  // Any form other than Poisson gets the normal term even when heterogeneity was not requested. A
  // Poisson form without the request does not, so underreporting can be fitted with no sigma.
  if (heterogeneity.requested || !is_poisson) model.heterogeneity = NormalRule(options);
  model.z = GatherSeries(engine, data.sample, SecondTerms(options));
  // Later lines overwrite earlier ones. Terms alone mean underreporting, zero inflation replaces
  // that, and a hurdle replaces both. Zero inflation without terms thus ends with z empty but the
  // second equation set.
  if (!model.z.empty()) model.second = Underreporting;
  if (count.zero_inflation) model.second = ZeroInflation;
  if (count.hurdle) model.second = Hurdle;
  // This hurdle equation, like that of zero inflation, gives the probability of a zero.
  model.reversed_split = count.hurdle;
  // A logit request has no effect on a hurdle, which keeps the link it got from the Poisson model.
  if (heterogeneity.logit && !count.hurdle) model.link = LinkCdf::Logistic;
  // Correlation needs a requested normal term, a second equation with regressors, and the normal
  // link. Underreporting is then always correlated, while a hurdle or zero inflation also needs
  // the explicit option. For example, zero inflation with terms and a normal link but without that
  // option gives false. The no_correlation option does not clear this flag; Notes tests it
  // separately.
  model.correlated = heterogeneity.requested && !model.z.empty() && model.link == LinkCdf::Normal &&
                     (model.second == Underreporting || heterogeneity.correlated);
  return model;
}

// Passes a callback that turns the starting sigma into lines for the Poisson output. It reads the
// layout of the extended model, not of the Poisson one, and holds that model by reference, so the
// model must outlive the callback.
HeterogeneityStart PoissonStart(Engine& engine, const ModelOptions& options, const CountData& data,
                                const CountModel& model) {
  return StartFromPoisson(engine, options, data, [&](double sigma) {
    std::vector<std::string> notes;
    if (model.layout().has(BlockRole::Heterogeneity)) {
      notes.push_back(format::Text("('Estd. s for heterogeneity =',F12.5)", sigma));
    }
    if (model.layout().has(BlockRole::Dispersion))
      notes.push_back("Negative Binomial Regression Model");
    return notes;
  });
}

// Builds one start vector from the Poisson stage, lets CountStart apply the user's options to it,
// and fits. The result has its sigma made positive and is rejected if sigma has vanished.
CountFit FitModel(Engine& engine, const ModelOptions& options, const CountData& data,
                  const CountModel& model, const HeterogeneityStart& from) {
  constexpr double kNegligibleSigma = 1e-4;
  const ParameterLayout layout = model.layout();
  const std::optional<ParameterRange> spread = layout.find(BlockRole::Heterogeneity);
  Vector values = from.poisson.estimates;
  // The Poisson estimates stay in the leading places, which the layout gives to the mean equation.
  // The places of sigma and dispersion must be looked up, since they depend on which blocks the
  // model has.
  values.resize(model.parameter_count());
  if (spread) values[spread->first] = from.sigma;
  // The gamma and the normal term start with half of the excess variance each.
  if (const std::optional<ParameterRange> dispersion = layout.find(BlockRole::Dispersion))
    values[dispersion->first] = 2 * ThetaByMoments(model, values);
  const FitRequest request = OuterProductRequest(options);
  const RestrictedStart start = CountStart(engine, options, request, model, values);
  CountFit fitted = FitCountModel(engine, request, data, model, start);
  // The sign has to be settled before the test below: an estimate of -0.8 is under 0.0001 as it
  // stands and would be taken for a sigma of zero.
  fitted.fit = WithPositiveSigma(fitted);
  // A sigma that the start marks as fixed is exempt, as its value did not come from the search.
  // For a free one the bound is strict: 0.00005 fails and 0.0001 passes.
  if (spread && !start.is_fixed(spread->first) &&
      fitted.fit.estimates[spread->first] < kNegligibleSigma) {
    Fail(engine, Message::CountModelOverspecified,
         "Sigma(e) has converged to 0. Model is overspecified.", ExitStatus::BadStartValues);
  }
  return fitted;
}

// The second equation is tested before the law. This loses nothing, because ChooseModel gives a
// negative binomial no second equation, so the law matters only in the last line.
std::string Title(const CountModel& model) {
  if (model.second == Underreporting) return "Poisson Model with Underreporting";
  if (model.second == ZeroInflation) return "Zero Infl. Poisson with Normal Hetero.";
  if (model.second == Hurdle) return "Hurdle Poisson with Normal Hetero.";
  return model.law == CountLaw::Poisson ? "Poisson Model with Normal Heterogeneity"
                                        : "Neg.Bin. Model with Normal Heterogeneity";
}

// Adds the notes for a hurdle or zero inflation. The caller must pass one of these, since
// everything that is not a hurdle is described as zero inflation.
void AddZeroNotes(std::vector<std::string>& notes, const EstimationSample& sample,
                  const CountFit& poisson, const CountFit& fitted, bool endogenous) {
  const CountModel& model = fitted.model;
  if (model.second == Hurdle) {
    notes.push_back("Hurdle model determines truncation (PROBIT)");
    notes.push_back("Endogenous participation in hurdle model.");
  } else {
    notes.push_back(model.link == LinkCdf::Normal ? "ZIP model determines censoring (PROBIT)"
                                                  : "ZIP model determines censoring (LOGIT)");
    notes.push_back(model.z.empty() ? "ZIP model is F[tau * beta * x(i)]"
                                    : "ZIP model is F[gamma * z(i)]");
  }
  if (endogenous) notes.push_back("Endogenous censoring model. See RHO below.");
  // The comparison of predicted and actual zeros is printed for zero inflation only.
  if (model.second == Hurdle) return;
  const size_t zeros = CountZeros(model.y);
  // The casts drop the fraction instead of rounding, so a prediction of 41.9 zeros prints as 41.
  notes.push_back(format::Text("('Predicted zeros: Poisson=',I6,', ZIP=',I6)",
                               static_cast<size_t>(PredictedZeros(sample, poisson)),
                               static_cast<size_t>(PredictedZeros(sample, fitted))));
  // Both counts become doubles before the division, as integer division would give 0 for nearly
  // every sample. With 30 zeros among 200 observations the line shows 0.15000.
  notes.push_back(format::Text("('Actual zeros =',I7,', proportion =',F8.5)", zeros,
                               static_cast<double>(zeros) / static_cast<double>(sample.size())));
}

std::vector<std::string> Notes(const ModelOptions& options, const EstimationSample& sample,
                               const CountFit& poisson, const CountFit& fitted) {
  // The two-sided 5 percent point of the standard normal. A statistic of 2.3 favors the extended
  // model, -2.3 the Poisson, and 0.7 neither.
  constexpr double kCriticalValue = 1.96;
  const CountModel& model = fitted.model;
  // The order of the two fits sets the sign: the extended model comes first, so positive values
  // speak for it. Swapping them would reverse the verdict below.
  const double vuong = VuongStatistic(sample, fitted, poisson, static_cast<double>(sample.size()));
  std::vector<std::string> notes{MeanNote(sample),
                                 format::Text("('Vuong Stat. vs. Poisson = ',F13.5)", vuong),
                                 vuong > kCriticalValue    ? "Vuong test favors extended model."
                                 : vuong < -kCriticalValue ? "Vuong test favors Poisson model."
                                                           : "Vuong test is inconclusive."};
  const bool heterogeneous = model.layout().has(BlockRole::Heterogeneity);
  const bool no_correlation = options.count->no_correlation;
  // The model's flag says that the form has a correlation; the option says that the user ruled it
  // out. Both must be checked before the notes call it endogenous.
  const bool endogenous = model.correlated && !no_correlation;
  if (ModelsZeros(model)) {
    AddZeroNotes(notes, sample, poisson, fitted, endogenous);
  } else {
    if (heterogeneous) notes.push_back("Mean of LHS var. has normal heterogeneity");
    if (endogenous) notes.push_back("Reporting equation is correlated with het.");
    if (model.second == Underreporting) {
      notes.push_back(model.link == LinkCdf::Normal ? "Model has PROBIT underreporting equation."
                                                    : "Model has LOGIT underreporting equation.");
    }
  }
  if (model.link == LinkCdf::Logistic || !heterogeneous || no_correlation) {
    notes.push_back("Model specified has exogenous reporting.");
  }
  return notes;
}

// Gives each block of the layout its heading and row names. A new role in the layout must get a
// case here, or the report stops with a logic error.
ParameterLayout NamedLayout(const CountModel& model) {
  return Named(model.layout(), [&](BlockRole role) -> ParameterBlock {
    switch (role) {
      case BlockRole::Index:
        return Coefficients("Parameters of Poisson Probability", model.x);
      case BlockRole::SecondIndex:
        // The test for an empty z comes first because the tau form also counts as a model of zeros
        // and would otherwise get the heading for a list of coefficients.
        return SplitBlock(model.z.empty()      ? "Parameter of ZIP tau equation"
                          : ModelsZeros(model) ? "Parameters of Probit/Logit ZIP/Hurdle Equation"
                                               : "Parameters of Probit/Logit Reporting Model",
                          model);
      case BlockRole::Dispersion:
        return {"Overdispersion parameter in NegBin", {{"Alpha"}}};
      case BlockRole::Correlation:
        return {model.second == Hurdle          ? "Correlation between hurdle and count eqns."
                : model.second == ZeroInflation ? "Correlation between zero infl. and count eqns."
                                                : "Correlation of Hetero. and Reporting",
                {{"Rho"}}};
      case BlockRole::Heterogeneity:
        return {"Standard Deviation of Heterogeneity", {{"Sigma"}}};
      default:
        throw std::logic_error("A count model's block without a name");
    }
  });
}

// The two equations at v = 0.
CountFit WithoutHeterogeneity(CountFit fitted) {
  // The flags must be cleared before the parameters are counted, so that the count leaves out
  // sigma and rho. Cutting to that length works only while these two stand last: with 3 slopes, 3
  // coefficients in z, sigma and rho, 8 values become 6. The remaining estimates are kept as
  // fitted, not estimated again.
  fitted.model.heterogeneity = {};
  fitted.model.correlated = false;
  const size_t count = fitted.model.parameter_count();
  fitted.fit.estimates.resize(count);
  fitted.fit.covariance = SubMatrix(fitted.fit.covariance, 0, count);
  return fitted;
}

// Returns the form kept for later predictions. A hurdle or zero inflation is stored as two parts
// without the normal term, underreporting with heterogeneity is stored whole, and other models
// store nothing.
std::optional<FittedModel> Stored(const ModelOptions& options, const CountFit& fitted) {
  const CountModel& model = fitted.model;
  if (ModelsZeros(model)) {
    CountFit slopes = WithoutHeterogeneity(fitted);
    // A stored hurdle equation gives the probability of a positive count.
    const ParameterRange split = slopes.model.layout().range(BlockRole::SecondIndex);
    // For a symmetric link 1 - F(a) = F(-a), so negating each coefficient turns the probability of
    // a zero into that of a positive count. With the normal, an index of 0.4 gives 0.655 for a
    // zero and -0.4 gives 0.345 for a positive count. The last argument is the derivative of the
    // new value by the old. Zero inflation skips the loop.
    for (size_t j = split.first; model.reversed_split && j < split.end(); ++j) {
      slopes.fit = Reparameterized(slopes.fit, j, -slopes.fit.estimates[j], -1);
    }
    // The flag must agree with the signs just changed; left on, it would make the stored equation
    // read the wrong way round.
    slopes.model.reversed_split = false;
    return StoredTwoParts(
        options,
        model.second == Hurdle ? PredictionKind::HurdleCount : PredictionKind::ZeroInflatedCount,
        slopes, SecondTerms(options));
  }
  if (model.second != Underreporting || !model.layout().has(BlockRole::Heterogeneity))
    return std::nullopt;
  FittedModel stored{
      .parameters = fitted.fit.estimates,
      .covariance = fitted.fit.covariance,
      .record = StoredCounts(options, model.correlated ? PredictionKind::EndogenousUnderreporting
                                                       : PredictionKind::ExogenousUnderreporting)};
  stored.record.second_index = SecondTerms(options);
  KeepCountShape(stored.record, model);
  return stored;
}

// Fills the scalars, matrices and statistics that later commands can read, using the estimates as
// reported.
void KeepParameters(ModelReport& report, const CountModel& model, const Fit& reported) {
  // Takes the first element of a block, or 0 when the model lacks it, so sigma and rho read as 0
  // in models without them.
  const auto value = [&](BlockRole role) {
    return model.layout().has(role) ? reported.estimates[model.layout().range(role).first] : 0;
  };
  ResultScalars& scalars = report.scalars;
  scalars.s = value(BlockRole::Heterogeneity);
  scalars.rho = value(BlockRole::Correlation);
  scalars.kreg = reported.estimates.size();
  NamedValue second{model.z.empty() ? "" : "Rho", scalars.rho};
  const ParameterLayout layout = model.layout();
  // At most one of the three branches applies. Dispersion and z never occur together here, so the
  // third matrix holds either the single alpha or the whole second equation. The tau form has
  // neither and keeps its one parameter as a scalar.
  if (layout.has(BlockRole::Dispersion)) {
    second = {"Alpha", value(BlockRole::Dispersion)};
    scalars.lmda = {"ALPHA", second.value};
    report.third_matrix =
        EstimatesMatrix("DELTANB", reported, layout.range(BlockRole::Dispersion).first, 1);
  } else if (!model.z.empty()) {
    const ParameterRange split = layout.range(BlockRole::SecondIndex);
    report.third_matrix = EstimatesMatrix("DELTAUR", reported, split.first, split.count);
  } else if (model.layout().has(BlockRole::SecondIndex)) {
    scalars.lmda = {"TAU", value(BlockRole::SecondIndex)};
  }
  report.statistics = {{"Log-L", reported.log_likelihood}, second, {"Sigma", scalars.s}};
  // Only the coefficients on z are added. Tau, sigma and rho are not counted, and an empty z adds
  // nothing.
  if (report.parameters_in_b) *report.parameters_in_b += model.z.size();
}

// Describes the table of partial effects. The second heading is looked up in the named layout, so
// it matches the one in the table of estimates.
CountEffectsLayout EffectsLayout(const CountModel& model) {
  const bool two_parts = model.second != None;
  const ParameterLayout layout = NamedLayout(model);
  const auto second =
      std::ranges::find(layout.blocks, BlockRole::SecondIndex, &ParameterBlock::role);
  return {.averages = !ModelsZeros(model),
          .marks_dummies = false,
          .first_heading = "Parameters of Poisson Probability",
          .second_heading = second != layout.blocks.end() ? second->heading : "",
          .box_width = 47,
          .box = [two_parts](const EffectsPlace& place) {
            std::vector<std::string> box{"Partial derivatives of expected val. with",
                                         "respect to the vector of characteristics",
                                         "computed at the means of the variables."};
            if (two_parts) {
              box.insert(box.end(), {"Separate effects are shown first followed",
                                     "by the sum of the two effects for variables",
                                     "which are in both Poisson and Probit models"});
            }
            box.push_back("Estimated value of E[y|x] computed at the");
            box.push_back("means is" + format::FormatToFit(place.mean, 9, 5) + ".");
            if (place.averaged) box.push_back("Effects are averaged over individuals.");
            return box;
          }};
}

}  // namespace

// Runs the stages in order: choose the model, check its size, fit the Poisson start, fit the full
// model, then report. The Poisson fit serves both as the start and as the restricted model in the
// report.
void EstimateExtendedCountModel(Engine& engine, const ModelOptions& options,
                                const CountData& data) {
  const CountModel model = ChooseModel(engine, options, data);
  CheckModelSize(engine, model.parameter_count());
  const HeterogeneityStart start = PoissonStart(engine, options, data, model);
  const CountFit fitted = FitModel(engine, options, data, model, start);
  // Tables and scalars use this reported form, while storing, effects and predictions work from
  // the fit itself. The two should not be interchanged.
  const Fit reported = fitted.Reported();

  ModelReport report =
      CountReport(engine, options, data, reported,
                  {.title = Title(model),
                   .restricted = {{start.poisson.log_likelihood, start.poisson.free_count}},
                   .notes = Notes(options, data.sample, {data.poisson, start.poisson}, fitted)});
  report.short_name = "PsnUnder";
  report.table.layout = NamedLayout(model);
  report.fitted = Stored(options, fitted);
  KeepParameters(report, model, reported);
  ReportAndStore(engine, options, report);

  // Effects of a hurdle or zero inflation are taken with the normal term removed; the predictions
  // after them use the full fit.
  ReportCountEffects(engine, options, data.sample,
                     ModelsZeros(model) ? WithoutHeterogeneity(fitted) : fitted,
                     EffectsLayout(model));
  ListCountPredictions(engine, options, fitted, {options.variables.rhs, {}, SecondTerms(options)});
}

}  // namespace rorode
