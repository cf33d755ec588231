#include "user_models/effect_functions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include "common/data_area.h"
#include "common/engine.h"
#include "common/matrix_table.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/names.h"
#include "common/options/partials_options.h"
#include "common/options/user_model_options.h"
#include "common/output.h"
#include "common/plot_description.h"
#include "common/report_lines.h"
#include "common/results_tables.h"
#include "common/run_control.h"
#include "common/sample.h"
#include "common/scalar_table.h"
#include "common/scanning.h"
#include "common/text.h"
#include "common/variable_list.h"
#include "criteria/delta_method.h"
#include "criteria/group_layout.h"
#include "estimation/fitted_model.h"
#include "estimation/gather_sample.h"
#include "estimation/optimize.h"
#include "estimation/restricted_start.h"
#include "expressions/user_functions/function_evaluator.h"
#include "format/format.h"
#include "numerics/factorization.h"
#include "numerics/linear_algebra.h"
#include "numerics/parallel.h"
#include "numerics/probability/normal.h"
#include "numerics/random/generator.h"
#include "user_models/user_function_setup.h"

namespace rorode {

void RefuseEffects(Engine& engine, std::string_view text) {
  Fail(engine, Message::PartialsSetupRefused, text);
}

namespace {

// The prediction of a fitted model at a point whose columns are computed again from the data
// variables: a variable, or a product, ratio, power or logarithm of them. A column that is not of
// these (a lag, a group mean, a group's constant) keeps its value at the observation.
class ModelPrediction final : public EffectFunction {
 public:
  // `pick` chooses the output from the model's predictions, as it chose `prediction`.
  using Pick = std::optional<IndexPrediction> (*)(const FittedModel& model, const std::string&);

  // `rows` are those of a panel model's own sample, where they are not the current sample.
  ModelPrediction(Engine& engine, const FittedModel& model, IndexPrediction prediction,
                  std::string output, Pick pick, const std::optional<RowList>& rows)
      : prediction_(std::move(prediction)),
        columns_(prediction_.variables()),
        output_(std::move(output)),
        pick_(pick) {
    parameters = model.parameters;
    covariance = model.covariance;
    const DataAreaState& data = engine.data();
    const TermList inputs = model.record.inputs();
    for (const Series& column : columns_) {
      Column place;
      const auto term = std::ranges::find_if(
          inputs, [&](const Term& t) { return TermName(data, t) == column.name(); });
      if (term != inputs.end() && !term->is_one() &&
          (term->is_variable() || term->is_constructed())) {
        place.term = *term;
        place.first = PlaceOf(term->variable);
        if (term->is_constructed() && term->second != VariableId::One) {
          place.second = PlaceOf(term->second);
        }
      }
      places_.push_back(place);
    }
    ReadFirmsAtTheirRows(engine, model.record, rows);
    point_.resize(columns_.size());
    at_ = std::make_unique<PointPrediction>(prediction_);
    // A model that predicts from rows named by their place reads them at the means too.
    if (!model.record.TiedToRows()) {
      recipe_ = engine.table<PredictionRecipes>().Find(model.record.kind);
      if (recipe_) {
        model_ = std::make_shared<const FittedModel>(model);
        inputs_ = GatherSeries(engine, model.record.inputs());
      }
    }
  }

  // The copy's own evaluation of the same prediction.
  ModelPrediction(const ModelPrediction& other)
      : EffectFunction(other),
        prediction_(other.prediction_),
        columns_(other.columns_),
        places_(other.places_),
        column_means_(other.column_means_),
        point_(other.point_),
        at_(std::make_unique<PointPrediction>(prediction_)),
        output_(other.output_),
        pick_(other.pick_),
        recipe_(other.recipe_),
        model_(other.model_),
        inputs_(other.inputs_),
        at_means_(other.at_means_) {
    if (at_means_) at_means_point_ = std::make_unique<PointPrediction>(*at_means_);
  }
  ModelPrediction& operator=(const ModelPrediction&) = delete;

  std::optional<double> Value(VectorView b, VectorView values, size_t observation) override {
    for (size_t c = 0; c < columns_.size(); ++c) {
      const Column& place = places_[c];
      if (!place.term) {
        point_[c] = observation == kAtMeans ? column_means_[c] : columns_[c][observation];
        continue;
      }
      const double x = values[*place.first];
      if (place.term->is_variable()) {
        point_[c] = x;
      } else {
        point_[c] = ConstructedValue(*place.term, x, place.second ? values[*place.second] : 1.0);
        if (!std::isfinite(point_[c])) return std::nullopt;
      }
    }
    // The data that the prediction reads beside its indexes (an exposure, a limit, a treatment)
    // are the observation's, and at the means their means.
    const double value = observation != kAtMeans ? at_->At(b, point_, observation)
                         : at_means_point_       ? at_means_point_->At(b, point_, 0)
                                                 : at_->At(b, point_, 0);
    if (!std::isfinite(value)) return std::nullopt;
    return value;
  }

  std::unique_ptr<EffectFunction> Copy() const override {
    return std::make_unique<ModelPrediction>(*this);
  }

  // A lag or a group mean at the means is its mean, as the variables are.
  void TakeMeans(VectorView weights, const MissingValue& missing) override {
    column_means_.assign(columns_.size(), missing.code);
    for (size_t c = 0; c < columns_.size(); ++c) {
      if (places_[c].term) continue;
      double sum = 0;
      double total = 0;
      for (size_t i = 0; i < weights.size() && i < columns_[c].size(); ++i) {
        const double x = columns_[c][i];
        if (weights[i] <= 0 || missing.Matches(x)) continue;
        sum += weights[i] * x;
        total += weights[i];
      }
      if (total > 0) column_means_[c] = sum / total;
    }
    TakeDataMeans(weights, missing);
  }

 private:
  struct Column {
    std::optional<Term> term;
    std::optional<size_t> first;
    std::optional<size_t> second;
  };
  // A panel model that keeps a firm's variables at its last row (the mean and the variances of a
  // frontier's u(i)) predicts every row of the firm from that row: the variables whose columns
  // all hold it are read there, and move there under settings and effects. A variable whose
  // columns hold the row's own values too is read at the row.
  void ReadFirmsAtTheirRows(Engine& engine, const ModelRecord& record,
                            const std::optional<RowList>& rows) {
    if (columns_.empty()) return;
    const std::optional<GroupLayout> groups = record.GroupsOver(columns_.front().size());
    if (!groups) return;
    auto last = std::make_shared<std::vector<size_t>>(columns_.front().size());
    for (size_t g = 0; g < groups->size(); ++g) {
      const Block rows = (*groups)[g];
      for (size_t i = rows.begin; i < rows.end; ++i) (*last)[i] = rows.end - 1;
    }
    // Of each read: whether some column holds it at the last rows, and whether some does not.
    std::vector<std::pair<bool, bool>> held(reads().size());
    for (size_t c = 0; c < columns_.size(); ++c) {
      const Column& place = places_[c];
      if (!place.term) continue;
      const Series own = rows ? GatherSeries(engine, EstimationSample{.rows = *rows}, *place.term)
                              : GatherSeries(engine, TermList{*place.term}).front();
      if (own.size() != last->size()) return;
      bool moved = false;
      bool at_last = true;
      for (size_t i = 0; i < own.size() && at_last; ++i) {
        moved = moved || columns_[c][i] != own[i];
        at_last = columns_[c][i] == own[(*last)[i]];
      }
      for (const std::optional<size_t>& read : {place.first, place.second}) {
        if (!read) continue;
        (moved && at_last ? held[*read].first : held[*read].second) = true;
      }
    }
    for (size_t j = 0; j < held.size(); ++j) {
      if (held[j].first && !held[j].second) ReadAtRows(j, last);
    }
  }
  // The prediction at the means of every variable that the model reads, its exposure, limits and
  // indicators among them: the observation of Value at the means.
  void TakeDataMeans(VectorView weights, const MissingValue& missing) {
    at_means_.reset();
    at_means_point_.reset();
    if (!recipe_) return;
    SeriesList means;
    for (const Series& input : inputs_) {
      double sum = 0;
      double total = 0;
      for (size_t i = 0; i < weights.size() && i < input.size(); ++i) {
        if (weights[i] <= 0 || missing.Matches(input[i])) continue;
        sum += weights[i] * input[i];
        total += weights[i];
      }
      means.push_back(Series(input.name(), Vector{total > 0 ? sum / total : missing.code}));
    }
    std::optional<IndexPrediction> found =
        pick_(FittedModel{.parameters = model_->parameters,
                          .covariance = model_->covariance,
                          .layout = model_->layout,
                          .record = model_->record,
                          .predictions = recipe_(model_->record, means)},
              output_);
    if (!found || found->indexes.size() != prediction_.indexes.size()) return;
    at_means_ = std::make_shared<const IndexPrediction>(std::move(*found));
    at_means_point_ = std::make_unique<PointPrediction>(*at_means_);
  }

  IndexPrediction prediction_;
  SeriesList columns_;
  std::vector<Column> places_;
  Vector column_means_;  // of the columns that keep their values, at the means
  Vector point_;
  std::unique_ptr<PointPrediction> at_;
  std::string output_;
  Pick pick_;
  PredictionRecipe recipe_ = nullptr;
  std::shared_ptr<const FittedModel> model_;
  SeriesList inputs_;
  std::shared_ptr<const IndexPrediction> at_means_;
  std::unique_ptr<PointPrediction> at_means_point_;
};

// The user's ;Function=, in the parameters of ;Labels.
class UserFunction final : public EffectFunction {
 public:
  UserFunction(Engine& engine, UserFunctionSpecification specification)
      : functions_(std::make_shared<const UserFunctions>(engine, std::move(specification))),
        evaluator_(*functions_) {
    for (const Term& term : functions_->variables()) {
      if (!term.is_variable()) RefuseEffects(engine, "PARTIALS;Function= reads only variables");
      places_.push_back(PlaceOf(term.variable));
    }
    point_.resize(places_.size());
  }

  std::optional<double> Value(VectorView b, VectorView values, size_t observation) override {
    for (size_t j = 0; j < places_.size(); ++j) point_[j] = values[places_[j]];
    evaluator_.SetParameters(b);
    const Outcome outcome = evaluator_.EvaluateFunction(
        point_, {.observation = observation == kAtMeans ? 0 : observation});
    if (!outcome.ok()) return std::nullopt;
    return outcome.value;
  }

  // The functions are shared; the evaluator is the copy's own.
  UserFunction(const UserFunction& other)
      : EffectFunction(other),
        functions_(other.functions_),
        evaluator_(*functions_),
        places_(other.places_),
        point_(other.point_) {}
  UserFunction& operator=(const UserFunction&) = delete;

  std::unique_ptr<EffectFunction> Copy() const override {
    return std::make_unique<UserFunction>(*this);
  }

 private:
  std::shared_ptr<const UserFunctions> functions_;
  FunctionEvaluator evaluator_;
  std::vector<size_t> places_;
  Vector point_;
};

// The output that stands for all the outcomes of a model of several, in its title.
constexpr std::string_view kEveryOutcome = "P(y=*)";
// Of a recursive bivariate probit, whose first outcome is the treatment of the second: the
// probability of the outcome, whose effect of the treatment averages to the average treatment
// effect, and the same given the treatment, which averages over the treated to the effect on them.
constexpr std::string_view kAverageEffect = "ATE";
constexpr std::string_view kEffectOnTheTreated = "ATET";

// A function's difference in differences over three dummies, which it reads after its own
// variables.
class DifferenceInDifferences final : public EffectFunction {
 public:
  DifferenceInDifferences(std::unique_ptr<EffectFunction> function,
                          const std::array<VariableId, 3>& dummies)
      : function_(std::move(function)) {
    for (const VariableId variable : function_->reads()) PlaceOf(variable);
    for (size_t k = 0; k < dummies.size(); ++k) places_[k] = PlaceOf(dummies[k]);
    parameters = function_->parameters;
    covariance = function_->covariance;
    title = function_->title;
  }

  DifferenceInDifferences(const DifferenceInDifferences& other)
      : EffectFunction(other), function_(other.function_->Copy()), places_(other.places_) {}
  DifferenceInDifferences& operator=(const DifferenceInDifferences&) = delete;

  std::optional<double> Value(VectorView b, VectorView values, size_t observation) override {
    point_.assign(values.begin(), values.end());
    const VectorView own = VectorView(point_).first(function_->reads().size());
    // The treated and the controls after, then before: with dummy k at 1, or none.
    std::array<double, 4> at{};
    for (size_t pass = 0; pass < at.size(); ++pass) {
      for (size_t k = 0; k < places_.size(); ++k) point_[places_[k]] = k == pass ? 1.0 : 0.0;
      const std::optional<double> value = function_->Value(b, own, observation);
      if (!value) return std::nullopt;
      at[pass] = *value;
    }
    return (at[0] - at[1]) - (at[2] - at[3]);
  }

  void TakeMeans(VectorView weights, const MissingValue& missing) override {
    function_->TakeMeans(weights, missing);
  }

  std::unique_ptr<EffectFunction> Copy() const override {
    return std::make_unique<DifferenceInDifferences>(*this);
  }

 private:
  std::unique_ptr<EffectFunction> function_;
  std::array<size_t, 3> places_{};
  Vector point_;
};

// j of "P(y=j)".
int OutcomeOf(std::string_view output) {
  return output.size() > 5 ? std::atoi(std::string(output.substr(4)).c_str()) : 0;
}

// The titles of the predictions of the fitted models, by kind.
std::string ModelTitle(const FittedModel& model, std::string_view output, const DataAreaState& data,
                       TreatmentEffect treatment = TreatmentEffect::None) {
  using enum PredictionKind;
  struct Title {
    PredictionKind kind;
    std::string_view text;
  };
  static constexpr Title kTitles[] = {
      {Linear, "Linear Regression Function"},
      {FixedEffectsLinear, "Fixed Effects Linear Regression"},
      {Exponential, "Exponential Regression Function"},
      {LoglinearCount, "Loglinear, Exponential Mean"},
      {HurdleCount, "Two Part Hurdle Model for Counts"},
      {ZeroInflatedCount, "Zero Inflation Model for Counts"},
      {NegativeBinomialX, "Negative Binomial Model (Type=X)"},
      {ExogenousUnderreporting, "Poisson with Exogenous Underreport"},
      {EndogenousUnderreporting, "Poisson with Enogenous Underreport"},
      {RandomParametersZeroInflated, "Zero Inflation RP Model for Counts"},
      {RandomParametersHurdle, "Two Part Hurdle RP Model for Counts"},
      {Tobit, "Tobit (Censored) Regression Function"},
      {TruncatedRegression, "Truncated Normal Linear Regression"},
      {TruncatedPoisson, "Truncated at Zero Poisson Regression"},
      {TruncatedNegativeBinomial, "Truncated at Zero NegBin Regression"},
      {ExponentialRegression, "Exponential Regression Function"},
      {GammaRegression, "Gamma Regression Function"},
      {BetaRegression, "Beta Regression Function"},
      {GeometricRegression, "Geometric Regression Function"},
      {WeibullRegression, "Weibull Loglinear Regression Model"},
      {RayleighRegression, "Rayleigh Loglinear Regression Model"},
      {InverseGaussRegression, "Inverse Gauss Loglinear Regress. Model"},
      {BinomialRegression, "Binomial Loglinear Regression Model"},
      {GeneralizedGammaRegression, "Generalized Gamma Regression Model"},
      {GeneralizedBetaRegression, "Generalized Beta 2nd Kind Regr. Model"},
      {PowerRegression, "Power Law Exponential Regression Model"},
      {NormalLoglinearRegression, "Exponential Mean Nrml Regression Model"},
      {TwoStepSelection, "Sample Selection (2 Step) Prediction"},
      {MaximumLikelihoodSelection, "Sample Selection (MLE) Prediction"},
      {HeteroscedasticSelection, "Sample Selection / Heteroscedasticity"},
      {BivariateSelection, "Selection with Bivariate Probit Sel."},
      {UserFunction, "User Defined Nonlinear Function"},
      {HalfNormalFrontier, "JLMS Efficiency estimator in SF Model"},
      {HeteroscedasticHalfNormalFrontier, "JLMS Estimator in Normal/het SF Model"},
      {FixedEffectsFrontier, "JLMS Efficiency estim. in SF-FE Model"},
      {ExponentialFrontier, "JLMS Estimator in Expon/het SF Model"},
      {TruncatedNormalFrontier, "Eff. Est. in Trunc. Half Normal Model"},
      {GammaFrontier, "Efficiency in Normal-Gamma SF Model"},
      {HeteroscedasticTruncatedFrontier, "Efficiency in Normal-Trunc/Hetero Mdl"},
      {BatteseCoelliFrontier, "Eff. in B&C 1995 Normal-Truncation."},
      {RayleighFrontier, "Efficiency in Normal-RayleighSF model"},
      {SelectionFrontier, "Eff. in Stoc.Frontier/Selection model"},
      {CountTreatment, "Treatment Effects Count Data Model "},
      {ProbitTreatment, "Probit w/ Endogenous Treatment Effect"},
      {LinearTreatment, "Linear Model w/ Endog. Trtment Effect"},
      {SwitchingRegression, "Switching Regressions"},
      {LoglogisticHazard, "Hazard function for loglogistic model"},
      {WeibullHazard, "Hazard function for Weibull model"},
      {LognormalHazard, "Hazard function for lognormal model"},
      {ExponentialHazard, "Hazard function for exponential model"},
      {GompertzHazard, "Hazard function for Gompertz model"},
      {GammaHazard, "Hazard function for gamma model"},
      {GeneralizedFHazard, "Hazard function, generalized F model"},
      {HeterogeneousWeibullHazard, "Hazard function, Weibull/heterogeneity"},
      {HeterogeneousExponentialHazard, "Hazard function, exponential/heterog"},
      {SequentialLogit, "E[Outcome] in Sequential Logit Model"},
  };
  const PredictionKind kind = model.record.kind;
  for (const Title& title : kTitles) {
    if (title.kind == kind) return std::string(title.text);
  }
  struct Link {
    PredictionKind kind;
    std::string_view name;
  };
  static constexpr Link kBinaryLinks[] = {
      {Probit, "Probit"},
      {HeteroscedasticProbit, "Probit/Het"},
      {ComplementaryLogLog, "CompLogLog"},
      {Gompertz, "Gompertz"},
      {RandomEffectsProbit, "RE Probit"},
      {Logit, "Logit"},
      {HeteroscedasticLogit, "Logit/Het"},
      {Burr, "Burr"},
      {Arctangent, "Arctangent"},
  };
  const std::string outcome = TermName(data, model.record.outcome);
  for (const Link& link : kBinaryLinks) {
    if (link.kind == kind) {
      const int value = output == "P(y=0)" ? 0 : 1;
      return SqueezeBlanks(
          format::Text("(A10,':Probability(',A8,'=',I1,')')", link.name, outcome, value));
    }
  }
  static constexpr Link kOrderedLinks[] = {
      {OrderedProbit, "Probit"},
      {OrderedProbitWithSelection, "Probit"},
      {ZeroInflatedOrderedProbit, "Probit"},
      {OrderedLogit, "Logit"},
      {OrderedComplementaryLogLog, "CompLogLog"},
      {OrderedGompertz, "Gompertz"},
      {OrderedArctangent, "ArcTangent"},
  };
  for (const Link& link : kOrderedLinks) {
    if (link.kind == kind) {
      const std::string_view qualifier = kind == OrderedProbitWithSelection  ? "(Sel)"
                                         : kind == ZeroInflatedOrderedProbit ? "(0 +)"
                                                                             : "     ";
      const std::string outcome =
          output == kEveryOutcome ? "All" : format::Text("(I3)", OutcomeOf(output));
      return format::Text("('Ordered ',A10,1X,A5,' Prob[Y =',A3,']')", link.name, qualifier,
                          outcome);
    }
  }
  if (kind == BivariateProbit || kind == RecursiveBivariateProbit) {
    // "P(y1=1|y2=0)" names the variables and values of the title, in its order.
    if (treatment != TreatmentEffect::None) {
      return format::Text("('RcrsvBvProb:',A4,' of ',A8,' on ',A8)",
                          treatment == TreatmentEffect::Average ? "ATE " : "ATET",
                          TermName(data, model.record.outcome),
                          TermName(data, model.record.second_outcome));
    }
    const std::string_view name = kind == BivariateProbit ? "Biv.Probit" : "RcsrvBvPrb";
    const std::string event(output.empty() ? "P(y1=1,y2=1)" : output);
    const auto variable = [&](size_t at) {
      return TermName(data, event[at] == '1' ? model.record.outcome : model.record.second_outcome);
    };
    const auto value = [&](size_t at) { return event[at] == '1' ? 1 : 0; };
    if (event.size() < 12) {
      return SqueezeBlanks(
          format::Text("(A10,',Marginal_Prob(',A8,'=',I1,')')", name, variable(3), value(5)));
    }
    return SqueezeBlanks(format::Text("(A10,',Prob(',A8,'=',I1,A1,A8,'=',I1,')')", name,
                                      variable(3), value(5), std::string(1, event[6]), variable(8),
                                      value(10)));
  }
  if (kind == MultinomialLogit && output == kEveryOutcome) {
    return format::Text("('Multinomial Logit Prob[Y = 0,...,',I1,']')",
                        model.record.highest_outcome);
  }
  if (kind == MultinomialLogit) {
    return format::Text("('Multinomial Logit Probability Y = ',I2)", OutcomeOf(output));
  }
  return output.empty() ? "Prediction of the Last Model" : std::string(output);
}

// The multinomial logit and the ordered models, whose predictions are of each outcome.
bool PredictsOutcomes(PredictionKind kind) {
  using enum PredictionKind;
  return kind == MultinomialLogit || kind == OrderedProbit || kind == OrderedLogit ||
         kind == OrderedComplementaryLogLog || kind == OrderedGompertz ||
         kind == OrderedArctangent || kind == OrderedProbitWithSelection ||
         kind == ZeroInflatedOrderedProbit;
}

// The bivariate probits, whose predictions are of the events of their two outcomes.
bool PredictsEvents(PredictionKind kind) {
  return kind == PredictionKind::BivariateProbit ||
         kind == PredictionKind::RecursiveBivariateProbit;
}

// The output that ;Prob(name=j), ;Prob(name1=j1,name2=j2) or ;Prob(name1=j1|name2=j2) names:
// "P(y=0)" after a binary model; "P(y2=0)", "P(y1=1,y2=0)" or "P(y2=1|y1=0)" after a bivariate
// probit.
std::string ProbabilityOutput(Engine& engine, const FittedModel& model, std::string_view given) {
  const std::string text = UpperCaseText(SqueezeBlanks(given));
  const auto refuse = [&](std::string_view why) {
    Fail(engine, Message::SpecificationRefused, why);
  };
  const auto value_before = [&](size_t end) {
    if (end < 2 || text[end - 2] != '=' || (text[end - 1] != '0' && text[end - 1] != '1')) {
      refuse("Partials...;Prob(name = value) value not 0 or 1");
    }
    return text[end - 1] == '1';
  };
  const bool bivariate = PredictsEvents(model.record.kind);
  const DataAreaState& data = engine.data();
  // 1 or 2: which outcome of the model the name is.
  const auto outcome_of = [&](std::string_view name) {
    if (!data.Find(ShortName(std::string(name)))) {
      refuse("Partials...;Prob(name...) name not recognized");
    }
    const std::string shown = ShortName(std::string(name));
    if (TermName(data, model.record.outcome) == shown) return 1;
    if (bivariate && TermName(data, model.record.second_outcome) == shown) return 2;
    refuse("Partials...;Prob(name...) name not in the model");
    return 0;
  };
  const bool last = value_before(text.size());
  const size_t separator = text.find_first_of(",|");
  const auto event = [](int y, bool value) {
    return "y" + std::to_string(y) + (value ? "=1" : "=0");
  };
  if (separator == std::string::npos) {
    const int y = outcome_of(text.substr(0, text.size() - 2));
    if (!bivariate) return last ? "P(y=1)" : "P(y=0)";
    return "P(" + event(y, last) + ")";
  }
  if (!bivariate) refuse("Bivariate Prob(...) not permitted for this model");
  const bool first = value_before(separator);
  const int y1 = outcome_of(text.substr(0, separator - 2));
  const int y2 = outcome_of(text.substr(separator + 1, text.size() - 2 - separator - 1));
  if (y1 == y2) refuse("Partials...;Prob(name...) name not in the model");
  if (text[separator] == '|') return "P(" + event(y1, first) + "|" + event(y2, last) + ")";
  return y1 == 1 ? "P(" + event(1, first) + "," + event(2, last) + ")"
                 : "P(" + event(1, last) + "," + event(2, first) + ")";
}

// The prediction that the effects are of: the model's mean, or the output that ;Prob(y=0) or
// ;Outcome=j names.
std::string ChosenOutput(Engine& engine, const ModelOptions& options, const FittedModel& model) {
  const PartialsOptions& partials = *options.partials;
  if (partials.treatment_effect != TreatmentEffect::None) {
    // A probit with an endogenous treatment predicts the effect itself.
    if (model.record.kind == PredictionKind::ProbitTreatment &&
        model.predictions.Find("Treatment effect")) {
      return partials.treatment_effect == TreatmentEffect::Average
                 ? "Treatment effect"
                 : "Treatment effect on the treated";
    }
    // A Poisson model with a treatment: the mean if the treatment were assigned at random, and the
    // mean given the treatment.
    if (model.record.kind == PredictionKind::CountTreatment && model.predictions.Find("E[y|d=1]")) {
      return partials.treatment_effect == TreatmentEffect::Average ? "exp(x'b+s^2/2)" : "E[y|d=1]";
    }
    if (model.record.kind != PredictionKind::RecursiveBivariateProbit) {
      Fail(engine, Message::SpecificationRefused,
           ";ATE and ;ATET require a recursive bivariate probit or a model with a treatment");
    }
    // The outcome's probability with the treatment as its regressor; on the treated, given
    // that they are treated.
    return std::string(partials.treatment_effect == TreatmentEffect::Average ? kAverageEffect
                                                                             : kEffectOnTheTreated);
  }
  if (PredictsOutcomes(model.record.kind)) {
    // The highest outcome unless ;Outcome names one of them.
    const size_t highest = model.record.highest_outcome;
    const size_t j = partials.outcome.empty() || partials.outcome.front() < 0 ||
                             static_cast<size_t>(partials.outcome.front()) > highest
                         ? highest
                         : static_cast<size_t>(partials.outcome.front());
    return "P(y=" + std::to_string(j) + ")";
  }
  if (!partials.outcome.empty()) return "P(y=" + std::to_string(partials.outcome.front()) + ")";
  if (partials.joint_outcome) return ProbabilityOutput(engine, model, *partials.joint_outcome);
  return {};
}

// The output that PARTIALS takes without ;Prob or ;Outcome: the mean, or the highest outcome of a
// model of several.
std::string DefaultOutput(const FittedModel& model) {
  return PredictsOutcomes(model.record.kind)
             ? "P(y=" + std::to_string(model.record.highest_outcome) + ")"
             : "";
}

// The prediction of the output of the model's predictions; none if it has no such output.
std::optional<IndexPrediction> PredictionOf(const FittedModel& model, const std::string& output) {
  const bool binary = !model.record.outcome.is_one() && !model.predictions.outputs.empty() &&
                      (output == "P(y=0)" || output == "P(y=1)") &&
                      model.predictions.Find(output) == nullptr;
  if (binary && output == "P(y=1)") return model.predictions.mean();
  if (binary) {
    // A binary model predicts P(y=1) as its mean.
    IndexPrediction prediction = model.predictions.mean();
    prediction.formula = [formula = prediction.formula](DensityPoint& at) {
      const double p = formula(at);
      return 1 - p;
    };
    return prediction;
  }
  if (!output.empty()) {
    const IndexPrediction* found = model.predictions.Find(output);
    if (!found) return std::nullopt;
    return *found;
  }
  if (model.predictions.outputs.empty() || model.predictions.mean().rows > 0) return std::nullopt;
  return model.predictions.mean();
}

// The prediction of the last model; of P(y = outcome) where one is given.
std::unique_ptr<EffectFunction> ModelFunction(Engine& engine, const ModelOptions& options,
                                              std::optional<size_t> outcome = std::nullopt) {
  const FittedModel* kept = FindFittedModel(engine);
  if (!kept) {
    Output& out = engine.out();
    ReportLines box;
    box.AddText(std::string(54, '-'));
    box.AddText("Previous model did not store model setup for PARTIALS.");
    box.AddText("Check model setup and output for errors. Setup does   ");
    box.AddText("not occur if model command contains Expand(variable). ");
    box.AddText(std::string(54, '-'));
    out.FlushReportLines(box);
    SetExitCode(engine, ExitStatus::NotComputable);
    return nullptr;
  }
  FittedModel model = *kept;
  RebuildPredictions(engine, model);
  // A panel model fitted to fewer rows than the sample holds predicts at its own.
  std::optional<RowList> own_rows;
  if (model.predictions.empty()) own_rows = RebuildPredictionsOnItsRows(engine, model);
  const std::string output =
      outcome ? "P(y=" + std::to_string(*outcome) + ")" : ChosenOutput(engine, options, model);
  std::optional<IndexPrediction> prediction = PredictionOf(model, output);
  if (!prediction && !output.empty()) {
    RefuseEffects(engine, ";Outcome=value in PARTIALS. Value is unreadable or < 0");
  }
  // The firms of a panel model are those of its rows, which a sample without some of them
  // cannot lay out again.
  if (!prediction && !model.record.group_rows.empty() &&
      engine.table<PredictionRecipes>().Find(model.record.kind)) {
    RefuseEffects(engine, "Sample lacks rows that the panel model was fitted to.");
  }
  if (!prediction) FailNotAvailable(engine, "PARTIALS after this model");
  auto function = std::make_unique<ModelPrediction>(engine, model, std::move(*prediction), output,
                                                    &PredictionOf, own_rows);
  const TreatmentEffect treatment = options.partials->treatment_effect;
  function->title = ModelTitle(model, output, engine.data(), treatment);
  function->rows = std::move(own_rows);
  // The treatment is the first outcome of a recursive bivariate probit, the second of a probit or
  // a Poisson model with a treatment.
  const Term& treated = model.record.kind == PredictionKind::ProbitTreatment ||
                                model.record.kind == PredictionKind::CountTreatment
                            ? model.record.second_outcome
                            : model.record.outcome;
  if (treatment == TreatmentEffect::OnTheTreated && treated.is_variable()) {
    function->treated = treated.variable;
  }
  return function;
}

std::unique_ptr<EffectFunction> UserFunctionOf(Engine& engine, const ModelOptions& options) {
  const PartialsOptions& partials = *options.partials;
  UserFunctionSpecification specification;
  if (!options.output.labels && !options.parameters.start) {
    // The estimates that LASTMODEL gave, in their labels.
    const FittedModel* model = FindFittedModel(engine);
    if (!model) RefuseEffects(engine, "No model has been stored yet.");
    if (model->record.kind != PredictionKind::UserFunction) {
      RefuseEffects(engine, "PARTIALS or DECOMPOSE w/ ;Function... must provide Labels");
    }
    specification.labels = model->layout.names();
  } else if (!options.output.labels) {
    Fail(engine, Message::FunctionSetup, "PARTIALS or DECOMPOSE;Function... must provide ;Labels");
  }
  if (options.output.labels) {
    specification.labels = ReadParameterLabels(options.output.labels);
  }
  specification.functions.push_back({.text = SqueezeBlanks(*partials.function)});
  specification.main_function = 0;
  Vector b;
  SymmetricMatrix v;
  if (options.parameters.start) {
    b = ReadGivenStart(engine, options.parameters);
    const OptionText& named = options.user_model->covariance;
    const Matrix* given = named ? engine.matrices().GetNamedMatrix(UpperCaseText(*named))
                                : &engine.matrices()[matrix_id::kVarb];
    if (named && !given) Fail(engine, Message::WaldUnknownMatrix);
    if (given->rows() != b.size() || given->columns() != b.size()) {
      Fail(engine, Message::WaldCovarianceWrongSize);
    }
    v = SymmetricMatrix(b.size());
    for (size_t i = 0; i < b.size(); ++i) {
      for (size_t j = 0; j <= i; ++j) v(i, j) = (*given)(i, j);
    }
  } else {
    const FittedModel* model = FindFittedModel(engine);
    if (!model) RefuseEffects(engine, "No model has been stored yet.");
    b = model->parameters;
    v = model->covariance;
  }
  if (specification.labels.size() != b.size()) Fail(engine, Message::NonlinearStartCount);
  auto function = std::make_unique<UserFunction>(engine, std::move(specification));
  function->parameters = std::move(b);
  function->covariance = std::move(v);
  function->title = "User Specified Function";
  return function;
}

}  // namespace

std::vector<std::unique_ptr<EffectFunction>> EffectFunctionsFor(Engine& engine,
                                                                const ModelOptions& options) {
  std::vector<std::unique_ptr<EffectFunction>> functions;
  if (options.partials->function) {
    functions.push_back(UserFunctionOf(engine, options));
    return functions;
  }
  const FittedModel* model = FindFittedModel(engine);
  if (!options.partials->every_outcome || !model || !PredictsOutcomes(model->record.kind)) {
    functions.push_back(ModelFunction(engine, options));
    if (!functions.front()) functions.clear();
    return functions;
  }
  const std::string title = ModelTitle(*model, kEveryOutcome, engine.data());
  for (size_t j = 0; j <= model->record.highest_outcome; ++j) {
    functions.push_back(ModelFunction(engine, options, j));
    functions.back()->title = title;
  }
  return functions;
}

std::unique_ptr<EffectFunction> DifferenceInDifferencesOf(
    std::unique_ptr<EffectFunction> function, const std::array<VariableId, 3>& dummies) {
  return std::make_unique<DifferenceInDifferences>(std::move(function), dummies);
}

std::string PredictionTitle(const FittedModel& model, const DataAreaState& data) {
  return ModelTitle(model, DefaultOutput(model), data);
}

}  // namespace rorode
