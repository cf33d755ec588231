// The laws that add a dispersion parameter to the Poisson model, whose estimates they start from.

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>

#include "common/engine.h"
#include "common/messages.h"
#include "common/options/count_options.h"
#include "common/scanning.h"
#include "common/text.h"
#include "count_survival/counts/count_effects.h"
#include "count_survival/counts/count_forms.h"
#include "count_survival/counts/count_listing.h"
#include "estimation/gather_sample.h"
#include "estimation/model_setup.h"
#include "estimation/optimize.h"
#include "format/fitted_numbers.h"
#include "numerics/factorization.h"

namespace rorode {
namespace {

using enum CountLaw;

constexpr std::string_view kDispersionHeading = "Dispersion parameter for count data model";
// Doubles as the mark of the family: IsGeneralized compares a law's heading with this text, so
// giving it to another row of kLaws also changes that law's dispersion terms, tests and stored
// matrix.
constexpr std::string_view kGeneralizedHeading =
    "Dispersion parameter in generalized Poisson model";

struct LawDescription {
  CountLaw law;
  std::string_view title;
  // Its absence also marks the negative binomial laws, so adding a value to one of them would take
  // it out of IsNegativeBinomial and switch off its warning, its scaling of ALPHA and its stored
  // model.
  std::optional<double> start;  // Of the dispersion; else by moments.
  std::string_view heading = kDispersionHeading;
};

constexpr LawDescription kLaws[] = {
    {NegativeBinomial2, "Negative Binomial Regression"},
    {NegativeBinomial1, "Negative Binomial Regression"},
    {NegativeBinomialP, "Negative Binomial (P) Model"},
    {EndogenousStratification, "NegBin with Endogenous Stratification", 0.1},
    {Gamma, "Gamma Model for Counts", 1},
    {BoxCox, "Poisson/Box-Cox Model", 0, "Shape parameter for Box-Cox form of mean"},
    {GeneralizedPoisson, "Generalized Poisson Model", 0, kGeneralizedHeading},
    {Consul, "Generalized Poisson Model", -2, kGeneralizedHeading},
    {GeneralizedPoissonP, "Generalized Poisson (P) Model", 0, kGeneralizedHeading},
    {PolyaAeppli, "Polya-Aeppli Model", -2.944439, "Shape parameter for Polya-Aeppli distribution"},
    {PoissonInverseGaussian, "Poisson-InverseGaussian model", 0.05},
};

// The law must have a row in kLaws, because the result of the search is dereferenced directly;
// Poisson has none.
const LawDescription& Describe(CountLaw law) {
  return *std::ranges::find(kLaws, law, &LawDescription::law);
}

bool IsGeneralized(CountLaw law) { return Describe(law).heading == kGeneralizedHeading; }
// True of NB1, NB2 and NB-P. Endogenous stratification has a start of its own, 0.1, and so does
// not count as one here.
bool IsNegativeBinomial(CountLaw law) { return !Describe(law).start; }

// GP1 and GP2; and NBP(value), whose search is over 2 - P.
std::optional<double> FixedPower(Engine& engine, const ModelOptions& options) {
  const CountForm form = options.count->form;
  // These powers are returned as they stand, since the generalized Poisson search is over P
  // itself.
  if (form == CountForm::GeneralizedPoisson1) return 1;
  if (form == CountForm::GeneralizedPoisson2) return 2;
  const std::string_view word = Before(After(options.model.name, '('), ')');
  if (form != CountForm::NegativeBinomialP || word.empty()) return std::nullopt;
  const std::optional<double> power = ResolveExpressionOperand(engine, word);
  // NBP(1.5) gives 0.5. An operand that does not resolve compares as false, so like a power of
  // zero or less it leaves P to be estimated.
  return power > 0 ? std::optional(2 - *power) : std::nullopt;
}

// ;Start and ;Rst describe the NB2 model from which NB-P sets out.
RestrictedStart GivenStart(Engine& engine, const ModelOptions& options, const FitRequest& request,
                           const CountModel& model, Vector values) {
  // With constraints the values stay whole, power included, so that the constraints can refer to
  // it.
  if (model.law != NegativeBinomialP || request.start.constraints) {
    return CountStart(engine, options, request, model, std::move(values));
  }
  // The power is the last parameter. It is taken off while CountStart applies the user's values,
  // which are those of NB2, and then put back at 0, where P = 2 and NB-P is the same as NB2.
  values.pop_back();
  RestrictedStart start = CountStart(engine, options, request, model, std::move(values));
  start.values.push_back(0);
  start.rules.push_back({"2 - P"});
  return start;
}

// Without dispersion the power has no effect, so the other parameters are found first.
RestrictedStart StartOf(Engine& engine, const ModelOptions& options, const FitRequest& request,
                        const CountData& data, const CountModel& model, const Fit& poisson) {
  // The order matters: the user's values come first, then a power fixed by the command, and then
  // the preliminary fit, which thus starts from both.
  RestrictedStart start =
      GivenStart(engine, options, request, model, DispersedStart(model, poisson.estimates));
  if (!model.layout().has(BlockRole::Power)) return start;
  const size_t power = model.layout().range(BlockRole::Power).first;
  if (const auto fixed = FixedPower(engine, options)) start.Fix(power, *fixed);
  // With no iterations allowed the start values are themselves the result, so a preliminary fit
  // must not move them.
  if (start.is_fixed(power) || request.settings.maximum_iterations == 0) return start;
  RestrictedStart first = start;
  // The power is held in a copy, so it stays free in the start that is returned. For NB-P this
  // first fit is at 2 - P = 0, and for the generalized Poisson at P = 2, unless the user started
  // it elsewhere.
  first.Fix(power, start.values[power]);
  const FitRequest outer_product{.method = SearchMethod::Bfgs,
                                 .covariance = {.information = Curvature::OuterProduct}};
  // Just the estimates are taken over. If this fit yields nothing, the search sets out from the
  // values it already had.
  if (const auto fit =
          FitQuietly(engine, *CountDataLikelihood(data.sample, model), first, outer_product)) {
    start.values = fit->estimates;
  }
  return start;
}

// Chooses the search by the law. Newton's method is kept for NB2 without dispersion variables or a
// limit; the other models get BFGS with the outer product of the scores, except the
// Poisson-inverse Gaussian, for which BFGS is paired with the Hessian.
FitRequest RequestFor(const CountModel& model, FitRequest request) {
  if (model.law == PoissonInverseGaussian) {
    request.Prefer(SearchMethod::Bfgs, Curvature::Hessian);
    return request;
  }
  const bool plain =
      model.law == NegativeBinomial2 && model.w.empty() && model.limit_kind == CountLimit::None;
  return plain ? NewtonRequest(request) : OuterProductRequest(request);
}

// ln L of the negative binomial model that has only a constant.
// A dispersion held by ;Dsp is held in the null model too, so that the two are nested.
std::optional<double> NullLogLikelihood(Engine& engine, const CountData& data,
                                        std::optional<double> held_theta) {
  // Starting from the Poisson model of the data keeps the same counts, exposure and limit, so that
  // this likelihood can be compared with that of the full model.
  CountModel model = data.poisson;
  model.law = NegativeBinomial2;
  model.x = {ConstantSeries(data.sample.size())};
  const double exposure = data.exposure.empty() ? 1 : data.sample.Mean(data.exposure);
  // The constant that reproduces the mean rate: a mean count of 3 with a mean exposure of 1.5
  // starts it at log 2 = 0.693.
  Vector values{std::log(data.sample.Mean(model.y) / exposure)};
  values.push_back(held_theta.value_or(ThetaByMoments(model, values)));
  RestrictedStart start(std::move(values));
  // With a single regressor the constant is parameter 0 and theta is parameter 1. The held value
  // must be theta, not alpha, because the search is over theta.
  if (held_theta) start.Fix(1, *held_theta);
  const std::optional<Fit> fit =
      FitQuietly(engine, *CountDataLikelihood(data.sample, model), start);
  // A search that stopped early would give too low a likelihood and so inflate the test, hence the
  // caller gets nothing and leaves out both lines that need it.
  if (!fit || fit->exit != ExitStatus::Converged) return std::nullopt;
  return fit->log_likelihood;
}

// The label and its space take 14 columns, the width of the text that opens the Poisson(b=0) row
// in AddRestrictionTests; a change to one has to be made in the other.
std::string TestRow(std::string_view label, double log_likelihood, double statistic,
                    size_t degrees) {
  return format::Text("(A13,1X,A10,2X,A8,' [',I2,']')", label,
                      format::FormatToFit(log_likelihood, 10, 2),
                      format::FormatToFit(statistic, 8, 1), degrees);
}

// Subtracts without wrapping round, as unsigned values would: 5 less 2 is 3, but 1 less 2 is 0.
size_t Excess(size_t count, size_t less) { return count - std::min(count, less); }

// Wants the reported fit, because the tests are on P itself, while the search has 2 - P.
void AddWaldTests(std::vector<std::string>& notes, const CountModel& model, const Fit& reported) {
  const ParameterLayout layout = model.layout();
  const std::optional<ParameterRange> power = layout.find(BlockRole::Power);
  // A fixed power has no sampling variance to divide by, so it is not tested.
  if (model.law == NegativeBinomialP && !reported.is_fixed(power->first)) {
    for (const int form : {2, 1}) {
      // With P = 1.4 and a variance of 0.04, the statistic is 0.36 / 0.04 = 9 against NB2 and 0.16
      // / 0.04 = 4 against NB1.
      const double gap = reported.estimates[power->first] - form;
      notes.push_back(format::Text("('NegBin',I2,' (Wald test vs.)  ',F8.1,' [',I2,']')", form,
                                   gap * gap / reported.covariance(power->first, power->first), 1));
    }
  }
  // Of a generalized Poisson model the index's constant is alpha, which is not tested.
  const size_t constant = IsGeneralized(model.law) ? 1 : 0;
  const size_t count = Excess(model.w.size(), constant);
  if (count == 0) return;
  const size_t first = layout.range(BlockRole::DispersionIndex).first + constant;
  // The joint statistic is b'V^-1 b over the dispersion slopes, with as many degrees of freedom as
  // slopes. If their covariance cannot be inverted, the note is left out.
  if (const auto inverse = InvertSymmetricMatrix(SubMatrix(reported.covariance, first, count))) {
    notes.push_back(format::Text(
        "('Wald test for dispersion',1X,F9.1,' [',I2,']')",
        QuadraticForm(*inverse, VectorView(reported.estimates).subspan(first, count)), count));
  }
}

// Builds the box of notes in the order shown. It needs both scales: the reported fit for rho and
// the Wald tests, and the search's own fit for the held theta that goes to the null model.
std::vector<std::string> Notes(Engine& engine, const ModelOptions& options, const CountData& data,
                               const PoissonStage& poisson, const CountFit& fitted) {
  const auto& [model, fit] = fitted;
  const Fit reported = fitted.Reported();
  std::vector<std::string> notes;
  if (IsGeneralized(model.law)) notes.push_back("Chi-squared tests for simple Poisson");
  if (model.law == NegativeBinomial2) notes.push_back("NegBin form 2; Psi(i) = theta");
  if (model.law == NegativeBinomial1) notes.push_back("NegBin form 1;Psi(i) = theta*exp[bx(i)]");
  if (model.law == PolyaAeppli) {
    // The reported value is rho, for which a value of 0.2 gives 1.2 / 0.8 = 1.5.
    const double rho = reported.estimates[model.layout().range(BlockRole::Dispersion).first];
    notes.push_back("Overdispersion = Variance/Mean =" +
                    format::FormatToFit((1 + rho) / (1 - rho), 7, 4));
  }
  // Held by ;Dsp, the dispersion is no parameter of the fit: NB and Poisson are then not
  // nested, and the null model holds it as well.
  const std::optional<ParameterRange> dispersion = model.layout().find(BlockRole::Dispersion);
  // The 0 is a filler for laws without a dispersion block; held is then false, so it is not used
  // as a place.
  const size_t k = dispersion ? dispersion->first : 0;
  const bool held = dispersion && fit.is_fixed(k);
  std::optional<double> null;
  // Without a constant among the regressors the constant-only model would not be a special case of
  // this one, and the likelihood-ratio test would not hold.
  if (model.law == NegativeBinomial2 && HasConstant(options.variables.rhs)) {
    null = NullLogLikelihood(engine, data,
                             held ? std::optional<double>(fit.estimates[k]) : std::nullopt);
  }
  if (null) notes.push_back("For NB model, null logL=" + format::FormatToFit(*null, 12, 4));
  // When the dispersion is held, the empty label drops the row that compares the law with Poisson.
  AddRestrictionTests(notes, IsGeneralized(model.law) ? "Gen.Pois" : "Neg.Bin.", poisson,
                      held ? std::string_view() : "NB v. Poisson", fit);
  // The degrees of freedom leave out what the null model estimates too: the constant and theta, or
  // the constant alone if theta is held. With 5 free parameters that is 3, or 4 when held.
  if (null) {
    notes.push_back(TestRow("NB (b=0)", *null, 2 * (fit.log_likelihood - *null),
                            Excess(fit.free_count, held ? 1 : 2)));
  }
  AddWaldTests(notes, model, reported);
  if (model.law != GeneralizedPoissonP) return notes;
  if (model.layout().has(BlockRole::SecondIndex)) {
    notes.push_back("Zero Inflated Generalized Poisson Model");
    notes.push_back("Logit Zero Inflation Probability Model");
  }
  constexpr std::string_view kZeros = "('Zeros in Sample: ',A9,I13)";
  notes.push_back(format::Text(kZeros, "Actual   ", CountZeros(model.y)));
  // The cast cuts off the fraction, so a half is added to round to the nearest count: 41.6 becomes
  // 42.
  notes.push_back(format::Text(kZeros, "Predicted",
                               static_cast<size_t>(PredictedZeros(data.sample, fitted) + 0.5)));
  return notes;
}

struct DispersedResults {
  CountFit fitted;
  ModelReport report;
};

// Shared by the final estimation and the step towards another model. The Poisson stage serves
// twice: its coefficients start the search, and its likelihood and free parameters are the
// restricted model of the report.
DispersedResults FitAndDescribe(Engine& engine, const ModelOptions& options,
                                const FitRequest& request, const CountData& data,
                                const CountModel& model, const PoissonStage& poisson,
                                bool is_preliminary) {
  constexpr double kNegligibleAlpha = 1e-6;
  CheckModelSize(engine, model.parameter_count());
  const CountFit fitted =
      FitCountModel(engine, RequestFor(model, request), data, model,
                    StartOf(engine, options, request, data, model, poisson.fit));
  const Fit reported = fitted.Reported();
  // Dispersion variables replace the single dispersion block with an index, so w has to be empty
  // before the block is looked up. The comparison is on the reported alpha: below 0.000001, theta
  // is beyond a million and the law is practically Poisson.
  if (IsNegativeBinomial(model.law) && model.w.empty() &&
      reported.estimates[model.layout().range(BlockRole::Dispersion).first] < kNegligibleAlpha) {
    ReportWarning(engine, Message::NoOverdispersion);
  }
  ModelReport report =
      CountReport(engine, options, data, reported,
                  {.title = std::string(Describe(model.law).title),
                   .restricted = {{poisson.fit.log_likelihood, poisson.fit.free_count}},
                   .notes = Notes(engine, options, data, poisson, fitted),
                   .is_preliminary = is_preliminary});
  // The names need the law, which CountReport is not given, so the layout is set afterwards.
  report.table.layout = DispersedLayout(model);
  return {fitted, std::move(report)};
}

// ALPHA is the dispersion at the means of its variables, whose coefficients are the third matrix.
void KeepDispersion(ModelReport& report, const EstimationSample& sample, const CountFit& fitted) {
  const CountModel& model = fitted.model;
  const Fit reported = fitted.Reported();
  // DispersionPlace finds either a dispersion block or the constant of a generalized Poisson
  // index; value() throws for a law that has neither.
  double alpha = reported.estimates[DispersionPlace(model).value()];
  if (!model.w.empty()) {
    const size_t first = model.layout().range(BlockRole::DispersionIndex).first;
    report.third_matrix = EstimatesMatrix(IsGeneralized(model.law) ? "ALPHA" : "DELTANB", reported,
                                          first, model.w.size());
    // The negative binomial laws scale alpha by exp(w'd): an alpha of 0.5, a variable with mean 2
    // and a coefficient of 0.3 give 0.5 * exp(0.6) = 0.911. In a generalized Poisson model alpha
    // is the constant of the index and is kept as estimated.
    if (IsNegativeBinomial(model.law)) {
      alpha *= std::exp(Dot(sample.Means(model.w), report.third_matrix->value.elements()));
    }
  }
  report.scalars.lmda = {"ALPHA", alpha};
  if (model.layout().has(BlockRole::SecondIndex)) KeepZeroInflation(report, fitted);
}

// Only where PARTIALS would find the model's mean.
std::optional<FittedModel> Stored(const ModelOptions& options, const CountData& data,
                                  const CountFit& fitted) {
  const CountModel& model = fitted.model;
  const bool is_loglinear = IsNegativeBinomial(model.law) || model.law == GeneralizedPoisson ||
                            model.law == GeneralizedPoissonP || model.law == PoissonInverseGaussian;
  // Zero inflation changes the mean from exp(x'b), and derived regressors are not variables that a
  // later command could read by name, so neither kind is stored.
  if (!is_loglinear || model.layout().has(BlockRole::SecondIndex) || !data.derived.sources.empty())
    return {};
  const bool truncated =
      model.law == NegativeBinomial2 && model.w.empty() && IsTruncatedAtZero(model);
  // The mean of a count truncated at 0 depends on theta too, which then follows the slopes.
  const bool is_whole = truncated && model.heterogeneity.size() == 0;
  // Theta stands right after the slopes, so one more leading element takes it in, in the
  // covariance as well. Normal heterogeneity rules this out, and then just the slopes are kept.
  const size_t count = model.x.size() + (is_whole ? 1 : 0);
  FittedModel stored{
      .parameters = ToVector(VectorView(fitted.fit.estimates).first(count)),
      .covariance = SubMatrix(fitted.fit.covariance, 0, count),
      .record = StoredCounts(options, truncated ? PredictionKind::TruncatedNegativeBinomial
                                                : PredictionKind::LoglinearCount)};
  // This is the reported alpha, whereas the parameters above are in the scale of the search. A
  // truncated model adds a flag for whether theta is among them: 4 slopes and theta give 5
  // parameters and the values alpha and 1.
  stored.record.ancillary = {fitted.Reported().estimates[DispersionPlace(model).value()]};
  if (truncated) stored.record.ancillary.push_back(is_whole ? 1.0 : 0.0);
  return stored;
}

}  // namespace

CountLaw DispersedLaw(const ModelOptions& options) {
  constexpr std::pair<CountForm, CountLaw> kForms[] = {
      {CountForm::NegativeBinomial1, NegativeBinomial1},
      {CountForm::NegativeBinomialP, NegativeBinomialP},
      {CountForm::EndogenousStratification, EndogenousStratification},
      {CountForm::Gamma, Gamma},
      {CountForm::GeneralizedPoisson, GeneralizedPoisson},
      {CountForm::Consul, Consul},
      {CountForm::BoxCox, BoxCox},
      {CountForm::PolyaAeppli, PolyaAeppli},
      {CountForm::PoissonInverseGaussian, PoissonInverseGaussian}};
  // The three forms share one law and differ in whether FixedPower holds P, so they are settled
  // before the table, which pairs a form with a law of its own.
  if (IsGeneralizedPoissonP(options.count->form)) return GeneralizedPoissonP;
  for (const auto& [form, law] : kForms) {
    if (form == options.count->form) return law;
  }
  return NegativeBinomial2;
}

TermList DispersionTerms(Engine& engine, const ModelOptions& options, CountLaw law) {
  // A constant given by the user is dropped because alpha already plays that part; a second one
  // could not be told apart from it.
  const TermList given = WithoutConstant(options.heterogeneity.variance);
  // ONE has to come first: DispersionPlace and AddWaldTests take the first coefficient of this
  // index for alpha.
  if (IsGeneralized(law)) return Joined(TermList{VariableId::One}, given);
  if (!given.empty() && !IsNegativeBinomial(law) && law != EndogenousStratification) {
    FailNotAvailable(engine, ";Hfn with this count model");
  }
  return given;
}

// The Poisson coefficients keep their places at the front, and the vector is then lengthened to
// hold the law's further parameters. Values are in the scale of the search.
Vector DispersedStart(const CountModel& model, VectorView poisson) {
  Vector start = ToVector(poisson);
  start.resize(model.parameter_count());
  if (const std::optional<size_t> dispersion = DispersionPlace(model)) {
    const std::optional<double> given = Describe(model.law).start;
    // ThetaByMoments yields theta rather than alpha, which suits the laws that have no start in
    // kLaws, as those are searched in theta.
    start[*dispersion] = given ? *given : ThetaByMoments(model, poisson);
  }
  // P itself is searched here, so it starts at 2; NB-P, searched in 2 - P, has the same starting
  // power at 0.
  if (model.law == GeneralizedPoissonP) start[model.layout().range(BlockRole::Power).first] = 2;
  return start;
}

ParameterLayout DispersedLayout(const CountModel& model) {
  const std::string heading(Describe(model.law).heading);
  return Named(model.layout(), [&](BlockRole role) -> ParameterBlock {
    switch (role) {
      case BlockRole::Index:
        return Coefficients("", model.x);
      case BlockRole::Dispersion:
        return {heading, {{"Alpha"}}};
      case BlockRole::DispersionIndex:
        return Coefficients(
            IsGeneralized(model.law) ? heading : "Heterogeneity in dispersion parameter", model.w,
            "D");
      case BlockRole::SecondIndex:
        return SplitBlock("Zero Inflation Logit Probability = Logit(c*z)", model);
      case BlockRole::Power:
        return {model.law == NegativeBinomialP
                    ? "Negative Binomial. General form, NegBin P"
                    : "Nesting Parameter for P form of Generalized Poisson",
                {{"P"}}};
      default:
        // A new block role in the model's layout must get a name above, or describing the model
        // stops here.
        throw std::logic_error("A count model's block without a name");
    }
  });
}

std::string_view DispersedTitle(CountLaw law) { return Describe(law).title; }

bool IsGeneralizedPoissonP(CountForm form) {
  return form == CountForm::GeneralizedPoissonP || form == CountForm::GeneralizedPoisson1 ||
         form == CountForm::GeneralizedPoisson2;
}

CountLaw TwoPartLaw(const ModelOptions& options) {
  const CountForm form = options.count->form;
  if (form == CountForm::Poisson) return Poisson;
  return form == CountForm::Gamma ? Gamma : NegativeBinomial2;
}

// The statistics are twice the gain in ln L. If ln L is -250 with a constant, -230 for Poisson
// with 4 free parameters and -220 with a dispersion added, the rows show 40 with 3 degrees of
// freedom and 20 with 1.
void AddRestrictionTests(std::vector<std::string>& notes, std::string_view family,
                         const PoissonStage& poisson, std::string_view label, const Fit& fit) {
  const double plain = poisson.fit.log_likelihood;
  notes.push_back("Tests of Model Restrictions on " + std::string(family));
  notes.push_back("Model               Logl ChiSquared[df]");
  // The first model has nothing below it to be tested against, so stars fill its columns.
  notes.push_back("Poisson(b=0)  " + format::FormatToFit(poisson.constant_only, 10, 2) +
                  "  ******** [**]");
  notes.push_back(TestRow("Poisson", plain, 2 * (plain - poisson.constant_only),
                          Excess(poisson.fit.free_count, 1)));
  if (label.empty()) return;
  notes.push_back(TestRow(label, fit.log_likelihood, 2 * (fit.log_likelihood - plain),
                          Excess(fit.free_count, poisson.fit.free_count)));
}

// Uses the plain form of the law, without dispersion variables or a second equation, whatever the
// command asks for. The results are printed as a step, and the fit returned is in the parameters
// of the search.
CountFit FitDispersedStage(Engine& engine, const ModelOptions& options, const CountData& data,
                           CountLaw law, const PoissonStage& poisson) {
  CountModel model = data.poisson;
  model.law = law;
  const DispersedResults results = FitAndDescribe(
      engine, options, FitRequest::From(options).OnTheWay(), data, model, poisson, true);
  PrintStepResults(engine, options, results.report);
  return results.fitted;
}

// The model is completed first, with its law, dispersion variables and zero inflation, since the
// size of the start vector and the layout depend on them. Then come the Poisson stage, the fit,
// the stored results, and last the effects and the listing, which work from the fitted model.
void EstimateDispersedCounts(Engine& engine, const ModelOptions& options, const CountData& data) {
  CountModel model = data.poisson;
  model.law = DispersedLaw(options);
  TermList others = DispersionTerms(engine, options, model.law);
  model.w = GatherSeries(engine, data.sample, others);
  if (options.count->zero_inflation) {
    model.second = SecondEquation::ZeroInflation;
    model.link = LinkCdf::Logistic;
    model.z = data.sample.z;
    // The names follow the order of the parameters, w before z, because the listing pairs its
    // columns with the coefficients by position.
    others = Joined(others, options.variables.rh2);
  }
  const PoissonStage poisson = FitPoissonStage(engine, options, data);
  auto [fitted, report] =
      FitAndDescribe(engine, options, FitRequest::From(options), data, model, poisson, false);
  report.short_name = "Neg.Bin.";
  report.statistics.back().name = "Log-LPsn";
  // The stored model and the dispersion go into the report before ReportAndStore, which is what
  // passes them on.
  report.fitted = Stored(options, data, fitted);
  KeepDispersion(report, data.sample, fitted);
  ReportAndStore(engine, options, report);

  ReportCountEffects(engine, options, data.sample, fitted, UsualEffects(data, model));
  ListCountPredictions(engine, options, fitted, {options.variables.rhs, data.derived, others});
}

}  // namespace rorode
