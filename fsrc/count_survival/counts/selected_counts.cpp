// A count whose normal heterogeneity is correlated with the error of a probit equation (Terza,
// 1998), which selects the sample or assigns a treatment.

#include <algorithm>

#include "choice/selected_sample.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/options/count_options.h"
#include "common/run_control.h"
#include "common/text.h"
#include "count_survival/counts/count_effects.h"
#include "count_survival/counts/count_forms.h"
#include "count_survival/counts/count_listing.h"
#include "criteria/index_likelihood.h"
#include "criteria/likelihood_sums.h"
#include "estimation/gather_sample.h"
#include "estimation/model_setup.h"
#include "estimation/optimize.h"
#include "format/fitted_numbers.h"
#include "likelihoods/binary/binary_densities.h"
#include "linear/start_values.h"

namespace rorode {
namespace {

using enum SecondEquation;
using Kind = HeldSelectionEquation::Kind;

// Treatment takes precedence, so all_observations matters only when no treatment is asked for.
SecondEquation FormOf(const SelectionOptions& selection) {
  if (selection.treatment) return Treatment;
  return selection.all_observations ? IncidentalTruncation : Selection;
}

// The treatment's own equation if ;Rh2 gives one; else the held one, as a probit. The held
// equation is never the joint fit's probit: it stays the first step of the two-step models.
HeldSelectionEquation ProbitEquation(Engine& engine, const ModelOptions& options,
                                     const EstimationSample& sample) {
  const HeldSelectionEquation* const held = FindHeldEquation(engine);
  const std::optional<VariableId> treatment = options.selection.treatment_variable;
  // A held logit qualifies only for its variables; it is refitted as a probit below. If a
  // treatment variable is named, the held equation must also have it as its dependent variable.
  const bool is_binary = held && (held->kind == Kind::Probit || held->kind == Kind::Logit) &&
                         (!treatment || held->dependent == Term(*treatment));
  const bool has_own = treatment && !options.variables.rh2.empty();
  // Past this line held is not null unless has_own is true, which the accesses to held below rely
  // on.
  if (!has_own && !is_binary) Fail(engine, Message::SelectionNeedsHeldEquation);
  // A held probit is used as it stands, with the coefficients and covariance of its own sample.
  if (!has_own && held->kind == Kind::Probit) return *held;

  HeldSelectionEquation probit{.dependent = has_own ? Term(*treatment) : held->dependent,
                               .regressors = has_own ? options.variables.rh2 : held->regressors};
  // The same observations with the equation swapped, so the probit is fitted before rows that lack
  // the count or its regressors are dropped.
  const EstimationSample binary =
      sample.WithEquation(GatherSeries(engine, sample, probit.dependent),
                          GatherSeries(engine, sample, probit.regressors));
  const Fit fit = FitAndPrintSingleEquation(engine, options, binary, {EquationFamily::Probit});
  probit.coefficients = fit.estimates;
  probit.covariance = fit.covariance;
  probit.regressor_means = binary.Means(binary.x);
  probit.rows = binary.rows;
  // The treatment's own probit is the first step of the models after this one, as PROBIT;Hold's.
  if (has_own && !engine.run().IsReplicatePass()) HoldEquation(engine, probit);
  return probit;
}

// The count equation's data over all observations, and over those that have a count.
struct SelectedData {
  // The joint likelihood runs over all; the Poisson start, the reported means and the partial
  // effects use seen. The model begins as a copy of all.poisson and gains the second equation,
  // while all.poisson stays a plain count model.
  CountData all;
  CountData seen;
  CountModel model;
};

// What an unselected observation would have shown may be missing, since it is never read.
EstimationSample Usable(Engine& engine, const EstimationSample& sample,
                        const HeldSelectionEquation& probit, SecondEquation form) {
  const Series d = GatherSeries(engine, sample, probit.dependent);
  const SeriesList z = GatherSeries(engine, sample, probit.regressors);
  const SeriesList outcome = Joined(sample.lhs, sample.x);
  // Under Selection a row with d = 0 and no recorded count stays in the sample, because its probit
  // part still carries information. The other two forms need the count and its regressors in every
  // row.
  if (form == Selection) return WithoutIncompleteSelected(engine, sample, d, z, outcome);
  return WithoutMissing(engine, sample, Joined(Joined(z, {d}), outcome));
}

// Takes the sample by value because it rewrites the regressors, the rows and the counts. The
// regressors must be in place before Usable, which looks for missing values in them.
SelectedData GatherSelected(Engine& engine, const ModelOptions& options, EstimationSample sample,
                            const HeldSelectionEquation& probit) {
  DropWeights(engine, sample);
  sample.x = GatherSeries(engine, sample, options.variables.rhs);
  const SecondEquation form = FormOf(options.selection);
  sample = Usable(engine, sample, probit, form);
  // Gathered only after Usable has dropped rows, so that d lines up with the rows that remain. The
  // threshold of 0.5 turns it into an exact 0 or 1.
  const Series d = IndicatorAbove(GatherSeries(engine, sample, probit.dependent), 0.5);
  // Outside Selection every row has a count, so seen then holds all of them.
  const std::vector<size_t> seen =
      sample.Where([&](size_t i) { return form != Selection || d[i] == 1; });
  // At least one more count than coefficients is needed: 6 regressors call for 7 selected rows.
  if (seen.size() <= sample.x.size()) {
    Fail(engine, Message::SelectedCountTooFewObservations,
         "Insufficient selected observations to fit Poisson.", ExitStatus::NotComputable);
  }
  // Sets the count to 0 where d is 0 and leaves it as it is where d is 1. It must come before
  // PrepareCountData, which is handed the unselected rows too.
  if (form == Selection) sample.lhs.front() = {sample.y().name(), ElementProduct(sample.y(), d)};

  SelectedData data{PrepareCountData(engine, options, sample),
                    PrepareCountData(engine, options, sample.Select(seen))};
  // A reference into data, so the settings below change data.model. They must be complete before
  // the model is used, since the start values, the headings and the results all find their places
  // through its layout.
  CountModel& model = data.model = data.all.poisson;
  // Any form other than Poisson is fitted as this one negative binomial law.
  if (options.count->form != CountForm::Poisson) model.law = CountLaw::NegativeBinomial2;
  model.second = form;
  model.z = GatherSeries(engine, sample, probit.regressors);
  model.indicator = d;
  model.heterogeneity = NormalRule(options);
  model.correlated = true;
  return data;
}

// Joins the Poisson coefficients and sigma of the first stage to the probit coefficients. No start
// for the correlation is given here.
Vector StartValues(const CountModel& model, const HeterogeneityStart& from, VectorView probit) {
  constexpr double kStartTheta = 5;
  const ParameterLayout layout = model.layout();
  Vector start = PlacedByRole(layout, {{BlockRole::Index, from.poisson.estimates},
                                       {BlockRole::SecondIndex, probit},
                                       {BlockRole::Heterogeneity, {{from.sigma}}}});
  // The dispersion block is looked up with find because a Poisson law has none.
  if (const std::optional<ParameterRange> theta = layout.find(BlockRole::Dispersion)) {
    start[theta->first] = kStartTheta;
  }
  return start;
}

ModelSummary Summary(const SelectedData& data, const HeldSelectionEquation& held,
                     const Fit& poisson) {
  const CountModel& model = data.model;
  // The held coefficients are evaluated on the rows of this model, which may be fewer than those
  // the probit was fitted on.
  const double probit = LogLikelihoodAt(
      IndexLikelihood(data.all.sample, BinaryDensity(model.indicator, model.z, LinkCdf::Normal)),
      held.coefficients);
  const std::string law = model.law == CountLaw::Poisson ? "Poisson" : "Neg.Bin";
  constexpr std::string_view kInitial = "('LogL for initial ',A7,'=',F14.4)";
  // The restricted model treats the two equations as independent, so their log-likelihoods add:
  // -300 for the Poisson and -120 for the probit give -420. Its parameter count is that of both
  // coefficient vectors. The title set here is the one for IncidentalTruncation, and the other two
  // forms replace it below.
  ModelSummary summary{
      .title = law + " Model with Inci. Truncation.",
      .restricted = {{poisson.log_likelihood + probit, model.x.size() + model.z.size()}},
      .notes = {MeanNote(data.seen.sample), "Restr. Log-L is Poisson+Probit (indep).",
                format::Text(kInitial, "probit ", probit),
                format::Text(kInitial, "Poisson", poisson.log_likelihood)}};
  if (model.second == Selection) {
    summary.title = law + " Model with Sample Selection.";
    summary.notes.push_back("Means for Psn/Neg.Bin. use selected data.");
    summary.notes.push_back("Means for Probit based on all observations.");
  } else if (model.second == Treatment) {
    summary.title = law + " Model with Endogenous Treatment";
    summary.notes.push_back("Endogenous Treatment Indicator " +
                            RightJustifyText(model.indicator.name(), 8));
  }
  return summary;
}

constexpr std::string_view kCountHeading = "Parameters of Poisson/Neg. Binomial Probability";

std::string ProbitHeading(const CountModel& model) {
  return model.second == Treatment
             ? "Estimated Probit Treatment Equation for " + model.indicator.name()
             : "Parameters of Probit Selection Model";
}

std::vector<ParameterBlock> Blocks(const CountModel& model) {
  const bool treated = model.second == Treatment;
  std::vector<ParameterBlock> blocks{
      Coefficients(std::string(kCountHeading), model.x, "B", BlockRole::Index)};
  // The treatment indicator is the last regressor, since EstimateSelectedCountModel puts it there.
  // With ONE, AGE and D, the first block keeps ONE and AGE, and D gets a heading of its own. It
  // must be copied before it is popped.
  if (treated) {
    blocks.push_back({"Endogenous Treatment Indicator",
                      {blocks.front().parameters.back()},
                      BlockRole::Endogenous});
    blocks.front().parameters.pop_back();
  }
  blocks.push_back(Coefficients(ProbitHeading(model), model.z, "A", BlockRole::SecondIndex));
  if (model.layout().has(BlockRole::Dispersion)) {
    blocks.push_back(
        {"Overdispersion Parameter for Negative Binomial", {{"Theta"}}, BlockRole::Dispersion});
  }
  blocks.push_back(
      {"Standard Deviation of Heterogeneity(e)", {{"Sigma"}}, BlockRole::Heterogeneity});
  blocks.push_back({treated ? "Correlation of Heterogeneity(e) and Treatment(u)."
                            : "Correlation of Heterogeneity(e) & Selection(u)",
                    {{"Rho(e,u)", "RHO"}},
                    BlockRole::Correlation});
  return blocks;
}

// Averages over the observations that have a count, with sigma and rho taken as known.
void ReportEffects(Engine& engine, const ModelOptions& options, const SelectedData& data,
                   const HeldSelectionEquation& probit, CountFit fitted) {
  if (!options.output.partial_effects) return;
  const EstimationSample& seen = data.seen.sample;
  CountModel& model = fitted.model;
  // The regressors, exposure and indicator all move to the rows of seen together. Replacing only
  // some would pair values of different observations.
  model.x = seen.x;
  model.z = GatherSeries(engine, seen, probit.regressors);
  model.log_exposure = data.seen.poisson.log_exposure;
  model.indicator = IndicatorAbove(GatherSeries(engine, seen, probit.dependent), 0.5);
  for (const BlockRole role : {BlockRole::Heterogeneity, BlockRole::Correlation}) {
    const size_t j = model.layout().range(role).first;
    // The estimate keeps its value but gets a derivative of 0, so by the delta method its variance
    // and covariances become zero. That is what makes the closing note of the box true.
    fitted.fit = Reparameterized(fitted.fit, j, fitted.fit.estimates[j], 0);
  }
  // Under IncidentalTruncation the mean is not conditioned on the indicator; in the other two
  // forms it is the mean given D = 1.
  const std::string mean = model.second == IncidentalTruncation ? "E[y|x,z]" : "E[y|D=1]";
  const auto box = [&](const EffectsPlace& place) -> std::vector<std::string> {
    return {"Partial derivatives of expected val. with",
            "respect to the vector of characteristics.",
            "They are computed at the means of the var-",
            "iables.  Separate effects are shown first",
            "followed by the sum of the two effects for",
            "variables which appear in both Poisson and",
            "Probit models.  Estimated value of " + mean,
            "using sample mean =" + format::FormatToFit(place.mean, 9, 5) + ".",
            "Note, std. errs. assume fixed rho & sigma."};
  };
  ReportCountEffects(engine, options, seen, fitted,
                     {.marks_dummies = false,
                      .first_heading = std::string(kCountHeading),
                      .second_heading = ProbitHeading(model),
                      .box_width = 47,
                      .box = box});
}

}  // namespace

// Runs the two-step start and then the joint fit: the probit comes first, as it decides which rows
// are usable and which counts are seen, a Poisson fit on the seen counts gives the other start
// values, and the full likelihood is then maximized over all rows.
void EstimateSelectedCountModel(Engine& engine, const ModelOptions& given,
                                const EstimationSample& sample) {
  if (given.count->hurdle || given.count->zero_inflation) {
    FailNotAvailable(engine, "A hurdle or ZIP model with selection");
  }
  HeldSelectionEquation probit = ProbitEquation(engine, given, sample);
  ModelOptions options = given;
  TermList& rhs = options.variables.rhs;
  // Erasing first and then appending leaves the indicator in the list exactly once, at the end,
  // whether or not the user listed it: ONE, D, AGE becomes ONE, AGE, D. Blocks depends on that
  // position.
  if (options.selection.treatment) {
    std::erase(rhs, probit.dependent);
    rhs.push_back(probit.dependent);
  }
  const SelectedData data = GatherSelected(engine, options, sample, probit);
  const CountModel& model = data.model;
  // The size can be checked only now, when the second equation and the law have been added to the
  // model.
  CheckModelSize(engine, model.parameter_count());

  // Fitted to the seen rows only, as the others may have no count. The note reports both sizes,
  // all rows and the selected ones.
  const HeterogeneityStart start = StartFromPoisson(engine, options, data.seen, [&](double sigma) {
    return std::vector{format::Text("('Sample size=',I8,'; selected',I9)", model.y.size(),
                                    data.seen.sample.size()),
                       format::Text("('Estd sigma for heterogeneity =',F9.3)", sigma)};
  });
  const FitRequest request = OuterProductRequest(options);
  CountFit fitted = FitCountModel(
      engine, request, data.all, model,
      CountStart(engine, options, request, model, StartValues(model, start, probit.coefficients)));
  // The sign of sigma is settled before the reported estimates and the stored model take their
  // copies, so that both agree.
  fitted.fit = WithPositiveSigma(fitted);
  // The table, the scalars and the probit coefficients below come from this form, while the stored
  // treatment model, the effects and the predictions take fitted.fit. The two should not be mixed.
  const Fit reported = fitted.Reported();

  ModelReport report =
      CountReport(engine, options, data.all, reported, Summary(data, probit, start.poisson));
  const double sigma = reported.estimates[model.layout().range(BlockRole::Heterogeneity).first];
  const double rho = reported.estimates[model.layout().range(BlockRole::Correlation).first];
  report.short_name = "PsnSelct";
  report.table.layout.blocks = Blocks(model);
  // The right-hand side is built in full before the assignment, so others keeps what CountReport
  // put there while the named scalars are replaced.
  report.scalars = {.s = sigma,
                    .rho = rho,
                    .kreg = reported.estimates.size(),
                    .nreg = model.y.size(),
                    .logl = reported.log_likelihood,
                    .exitcode = reported.exit,
                    .others = report.scalars.others};
  report.statistics = {{"Log-L", reported.log_likelihood}, {"Rho", rho}, {"Sigma", sigma}};
  // Widens the count of coefficients by those of the probit, if such a count is set at all.
  if (report.parameters_in_b) *report.parameters_in_b += model.z.size();
  report.fitted = FittedModel{.record = StoredCounts(options, model.second == Treatment
                                                                  ? PredictionKind::CountTreatment
                                                                  : PredictionKind::Exponential)};
  report.fitted->record.second_index = probit.regressors;
  report.fitted->record.second_outcome = probit.dependent;
  // The treatment prediction kind gets the full joint estimates, their covariance and the shape of
  // the model as well, beyond the index coefficients.
  if (model.second == Treatment) {
    report.fitted->parameters = fitted.fit.estimates;
    report.fitted->covariance = fitted.fit.covariance;
    KeepCountShape(report.fitted->record, model);
  }
  ReportAndStore(engine, options, report);

  // Cuts the probit's part out of the joint results. If its block starts at position 4 and has 3
  // coefficients, elements 4 to 6 and the matching 3 by 3 block of the covariance are taken. Only
  // this local copy changes; it then gives ReportEffects the names of the probit's variables.
  const size_t k = model.layout().range(BlockRole::SecondIndex).first;
  probit.coefficients = ToVector(VectorView(reported.estimates).subspan(k, model.z.size()));
  probit.covariance = SubMatrix(reported.covariance, k, model.z.size());
  ReportEffects(engine, options, data, probit, fitted);
  // Passes the extended list of regressors, which includes the treatment indicator, so that it
  // matches the coefficients of the fit.
  ListCountPredictions(engine, options, fitted, {rhs, {}, probit.regressors, probit.dependent});
}

}  // namespace rorode
