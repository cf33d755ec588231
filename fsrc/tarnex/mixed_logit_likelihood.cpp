#include "tarnex/mixed_logit_likelihood.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/mixture_options.h"
#include "common/output.h"
#include "criteria/mixed_likelihood.h"
#include "estimation/draw_rules.h"
#include "likelihoods/situations/mixed_situations.h"
#include "tarnex/autocorrelated_mixed_logit.h"
#include "tarnex/choice_sample.h"
#include "tarnex/generalized_mixed_logit.h"
#include "tarnex/random_parameters.h"

namespace rorode {
namespace {

// The first values of each individual's first situation, as series over the rows of the layout:
// the columns of `sample.situation_covariates` from `first` on.
SeriesList IndividualValues(const ChoiceSample& sample, size_t first, size_t count) {
  const ChoiceLayout& layout = sample.data.layout;
  SeriesList values;
  for (size_t c = first; c < first + count; ++c) {
    Vector column(layout.row_count());
    for (size_t s = 0; s < layout.situation_count(); ++s) {
      const Block rows = layout.situations[s];
      for (size_t r = rows.begin; r < rows.end; ++r) column[r] = sample.situation_covariates(s, c);
    }
    values.emplace_back("", std::move(column));
  }
  return values;
}

// The primes of the Halton sequences serve 25 dimensions.
constexpr size_t kMostHaltonDimensions = 25;

// The draws with the latent attention of each item of ;Attendance, a normal term after the others.
DrawPlan WithAttention(const RandomParameters& random, DrawPlan plan) {
  if (!random.attendance) return plan;
  plan.terms.insert(plan.terms.end(), random.attendance->items.size(), {.law = TermLaw::Normal});
  if (plan.method == DrawMethod::Halton && plan.terms.size() > kMostHaltonDimensions) {
    plan.method = DrawMethod::PseudoRandom;
  }
  return plan;
}

// The logit of each situation, in the form of the utilities of the model, over the situations of
// the sample as groups of its individuals.
std::shared_ptr<const SituationLikelihood> IndividualLogit(const ChoiceSample& sample,
                                                           const MixedLogit& made,
                                                           UtilityForm form) {
  constexpr size_t kIndividualsPerThread = 16;
  EstimationSample situations = sample.units;
  situations.clusters.reset();
  return std::make_shared<const SituationLikelihood>(
      *made.data, *made.logit,
      Units::Groups(situations, GroupWeight::LastRow, kIndividualsPerThread), form);
}

// The mixture's parameters, each one of the report's or held at 0: the means of the error
// components and their correlations, which are not parameters of the model.
class HeldParameters : public Likelihood {
 public:
  HeldParameters(std::shared_ptr<const Likelihood> inner,
                 std::vector<std::optional<size_t>> sources, size_t count)
      : Likelihood(inner->units(), count), inner_(std::move(inner)), sources_(std::move(sources)) {}

  TileFunction At(VectorView b) const override {
    const auto full = std::make_shared<Vector>(sources_.size());
    for (size_t j = 0; j < sources_.size(); ++j) (*full)[j] = sources_[j] ? b[*sources_[j]] : 0.0;
    return [this, full, fill = inner_->At(*full)](Tile& tile) {
      Tile inner = tile;
      inner.gradient = {};
      inner.hessian = nullptr;
      inner.scores.resize(sources_.size());
      std::vector<Vector> spare;
      spare.reserve(sources_.size());
      for (size_t j = 0; j < sources_.size(); ++j) {
        if (sources_[j]) {
          inner.scores[j] = tile.scores[*sources_[j]];
        } else {
          inner.scores[j] = spare.emplace_back(tile.units.size());
        }
      }
      fill(inner);
    };
  }

 private:
  std::shared_ptr<const Likelihood> inner_;
  std::vector<std::optional<size_t>> sources_;
};

// The answers of each individual to the items of ;Attendance, read on the first row of each of its
// situations from column `first` of `sample.situation_covariates` on: the share of its situations
// whose answer is positive, a row for each individual.
Matrix SharesOfPositiveAnswers(const ChoiceSample& sample, size_t first, size_t items) {
  const ChoiceLayout& layout = sample.data.layout;
  Matrix shares(layout.individuals.size(), items);
  for (size_t i = 0; i < layout.individuals.size(); ++i) {
    const Block situations = layout.individuals[i];
    double answered = 0;
    for (size_t s = situations.begin; s < situations.end; ++s) {
      if (layout.situations[s].size() == 0) continue;
      ++answered;
      for (size_t j = 0; j < items; ++j) {
        if (sample.situation_covariates(s, first + j) > 0) shares(i, j) += 1;
      }
    }
    for (size_t j = 0; j < items && answered > 0; ++j) shares(i, j) /= answered;
  }
  return shares;
}

// Of the answers of the individuals of `sample` (a row each, a column for each item, the share of
// its situations answered yes), each individual weighted as its sequence of choices.
AnswersAlone AnswersAloneOf(const ChoiceSample& sample, const Matrix& answers) {
  const ChoiceLayout& layout = sample.data.layout;
  AnswersAlone alone;
  for (size_t j = 0; j < answers.columns(); ++j) {
    double total = 0;
    double positive = 0;
    for (size_t i = 0; i < layout.individuals.size(); ++i) {
      const Block situations = layout.individuals[i];
      if (situations.size() == 0) continue;
      const double w = sample.weighted ? sample.units.weights[situations.end - 1] : 1.0;
      total += w;
      positive += w * answers(i, j);
    }
    alone.even += total * std::log(0.5);
    for (const double part : {positive, total - positive}) {
      if (part > 0) alone.shares += part * std::log(part / total);
    }
  }
  return alone;
}

// The generalised mixed, the scaled and the random regret logit, over the logit of each
// individual's situations: the draws of the random parameters (and the |w| of the skew normal
// ones), then with a scale its w and the d of the willingness to pay space form, by the primes of
// their dimensions (the scaled logit's w alone, in base 5), then the attention of each item of
// ;Attendance.
// The answers to the items of ;Attendance and the z of the attention, which stand in the sample
// before its last `shifters` columns.
AttendanceOfIndividuals AttendanceOf(const ChoiceSample& sample, const RandomParameters& random,
                                     size_t shifters) {
  const size_t n = random.attendance->items.size();
  const size_t z = random.attendance->covariates.size();
  const size_t answers = sample.situation_covariates.columns() - shifters - n - z;
  return {.answers = SharesOfPositiveAnswers(sample, answers, n),
          .covariates = ValuesOfIndividuals(sample, answers + n, z)};
}

void MakeIndividualMixture(const ChoiceSample& sample, const RandomParameters& random,
                           DrawPlan plan, MixedLogit& made) {
  constexpr size_t kIndividualsPerThread = 16;
  constexpr std::int64_t kBaseOfTheScale = 5;
  const ChoiceData& data = *made.data;
  if (const std::optional<ScaleHeterogeneity>& scale = random.scale) {
    if (scale->every_coefficient) {
      plan.terms.clear();
      plan.bases = {kBaseOfTheScale};
    }
    plan.terms.push_back({.law = TermLaw::Normal});
    if (const auto& wtp = scale->wtp_space; wtp && wtp->letter != 'C') {
      plan.terms.push_back({.law = wtp->letter == 'N' ? TermLaw::Normal : TermLaw::Triangular});
    }
  }
  const size_t items = random.attendance ? random.attendance->items.size() : 0;
  plan.terms.insert(plan.terms.end(), items, {.law = TermLaw::Normal});
  made.individual_logit = IndividualLogit(
      sample, made, random.regret ? UtilityForm::RandomRegret : UtilityForm::Linear);
  const size_t h = random.mean_shifters.size();
  const size_t g = random.spread_shifters.size();
  const size_t t = random.scale ? random.scale->tau_shifters.size() : 0;
  const size_t first = sample.situation_covariates.columns() - h - g - t;
  IndividualShifters shifters{.means = ValuesOfIndividuals(sample, first, h),
                              .scales = ValuesOfIndividuals(sample, first + h, g),
                              .taus = ValuesOfIndividuals(sample, first + h + g, t)};
  // The attendance model's variables stand before the shifters.
  if (items > 0) {
    AttendanceOfIndividuals attendance = AttendanceOf(sample, random, h + g + t);
    made.answers_alone = AnswersAloneOf(sample, attendance.answers);
    shifters.answers = std::move(attendance.answers);
    shifters.attention = std::move(attendance.covariates);
  }
  made.scaled = std::make_shared<const GeneralizedMixedLogit>(
      Units::Groups(made.individuals, kIndividualsPerThread), *made.individual_logit, random,
      Draws::Make(plan, data.layout.individuals.size()), std::move(shifters));
  made.likelihood = made.scaled;
  for (size_t j = 0; j < made.scaled->parameter_count(); ++j) made.places.emplace_back(j);
}

// The attendance model: its variables stand in the sample before the shifters of the random
// parameters, which close its columns. With ;AR1, the model of the stationary coefficients, which
// the steps after the fit take.
void MakeAttendanceModel(Engine& engine, const ChoiceSample& sample, const RandomParameters& random,
                         size_t coefficients, MixedLogit& made) {
  const DrawPlan plan = WithAttention(random, made.plan);
  if (plan.method != made.plan.method && !random.autocorrelated) {
    engine.out().WriteOutputLine("Halton method is limited to 25 random parameters.");
  }
  const size_t h = random.mean_shifters.size();
  const size_t g = random.spread_shifters.size();
  const size_t q = random.component_shifters.size();
  const size_t shifters = sample.situation_covariates.columns() - h - g - q;
  AttendanceOfIndividuals attendance = AttendanceOf(sample, random, h + g + q);
  made.answers_alone = AnswersAloneOf(sample, attendance.answers);
  IndividualAttendanceValues values{
      .mean_shifters = ValuesOfIndividuals(sample, shifters, h),
      .spread_shifters = ValuesOfIndividuals(sample, shifters + h, g),
      .component_shifters = ValuesOfIndividuals(sample, shifters + h + g, q),
      .answers = std::move(attendance.answers),
      .covariates = std::move(attendance.covariates)};
  made.attendance = std::make_shared<const AttendanceMixedLogit>(
      made.individuals, *made.data, random, coefficients, std::move(values),
      Draws::Make(plan, made.data->layout.individuals.size()));
  made.likelihood = made.attendance;
  made.places.clear();
  for (size_t j = 0; j < made.attendance->parameter_count(); ++j) made.places.emplace_back(j);
}

}  // namespace

double SituationLogitAt(const SituationModel& logit, const ChoiceData& data, size_t s,
                        VectorView coefficients, SituationRoom& room) {
  const Block rows = data.layout.situations[s];
  room.utility.assign(rows.size(), 0.0);
  room.gradient.assign(rows.size(), 0.0);
  for (size_t row = rows.begin; row < rows.end; ++row) {
    double u = 0;
    for (size_t c = 0; c < coefficients.size(); ++c) u += data.attributes(row, c) * coefficients[c];
    room.utility[row - rows.begin] = u;
  }
  SituationPoint point{.situation = s,
                       .rows = rows,
                       .situations = {s, s + 1},
                       .utility = room.utility,
                       .gradient = room.gradient,
                       .work = &room.work,
                       .order = &room.order};
  return logit.LogProbability(point);
}

ChoiceData WithComponents(const ChoiceData& data, const RandomParameters& random) {
  if (random.components.empty()) return data;
  ChoiceData extended = data;
  const size_t columns = data.attributes.columns();
  extended.attributes = Matrix(data.attributes.rows(), columns + random.components.size());
  for (size_t row = 0; row < data.attributes.rows(); ++row) {
    for (size_t k = 0; k < columns; ++k) extended.attributes(row, k) = data.attributes(row, k);
    for (size_t e = 0; e < random.components.size(); ++e) {
      extended.attributes(row, columns + e) =
          random.components[e].carried[data.layout.alternative[row]] ? 1.0 : 0.0;
    }
  }
  return extended;
}

MixedLogit MakeMixedLogit(Engine& engine, const ModelOptions& options, const ChoiceSample& sample,
                          const RandomParameters& random, size_t coefficients) {
  MixedLogit made;
  made.data = std::make_shared<const ChoiceData>(WithComponents(sample.data, random));
  const ChoiceData& data = *made.data;
  const size_t r = random.count();
  const size_t e = random.components.size();
  DrawPlan plan = DrawPlanInForce(engine, options);
  // The modified Latin hypercube draws are a table of stratified uniforms in random order, made
  // once for each individual, as the shuffled ones are.
  const DrawType type = options.simulation.draw_type;
  if (type == DrawType::Shuffled || type == DrawType::LatinHypercube) {
    plan.method = DrawMethod::Shuffled;
  }
  // ;Hfr moves the own spread of each random parameter, not its Cholesky terms.
  Mixing mixing{.correlated = random.correlated, .shifters_move_cholesky_terms = false};
  for (size_t k = 0; k < r; ++k) {
    const RandomParameter& parameter = random.random[k];
    plan.terms.push_back({.law = parameter.law.term});
    mixing.coefficients.push_back({.regressor = k,
                                   .dimension = k,
                                   .form = parameter.law.form,
                                   .scale = parameter.spread_factor.value_or(1.0)});
  }
  // An error component is a normal coefficient of mean 0 on its attribute of ones.
  for (size_t c = 0; c < e; ++c) {
    plan.terms.push_back({.law = TermLaw::Normal});
    mixing.coefficients.push_back({.regressor = coefficients + c, .dimension = r + c});
  }
  // The skew part lambda |w| of a skew normal coefficient is another on the same attribute.
  const std::vector<size_t> skewed = random.skewed();
  for (size_t j = 0; j < skewed.size(); ++j) {
    plan.terms.push_back({.law = TermLaw::HalfNormal});
    mixing.coefficients.push_back({.regressor = skewed[j], .dimension = r + e + j});
  }
  if (plan.method == DrawMethod::Halton && plan.terms.size() > kMostHaltonDimensions) {
    engine.out().WriteOutputLine("Halton method is limited to 25 random parameters.");
    plan.method = DrawMethod::PseudoRandom;
  }
  made.method = plan.method;
  made.plan = plan;
  made.latin_hypercube = plan.method == DrawMethod::Shuffled && type == DrawType::LatinHypercube;
  const size_t situation_columns = sample.situation_covariates.columns();
  // The spreads of the random parameters are shifted by the ;Hfr variables, the deviations of the
  // error components by the ;Hfe variables, which follow them.
  const size_t q = random.component_shifters.size();
  const size_t shifters = random.mean_shifters.size() + random.spread_shifters.size() + q;
  const size_t first = situation_columns - shifters;
  mixing.mean_shifters = IndividualValues(sample, first, random.mean_shifters.size());
  mixing.spread_shifters = IndividualValues(sample, first + random.mean_shifters.size(),
                                            random.spread_shifters.size() + q);
  made.individuals = IndividualsOf(sample, data);
  made.logit = std::make_shared<LogitSituations>(data);
  if (random.regret && !random.components.empty()) {
    FailNotAvailable(engine, "Error components, ;ECM, in the random regret model");
  }
  if (random.scale || random.regret) {
    MakeIndividualMixture(sample, random, plan, made);
    return made;
  }
  made.mixed = std::make_shared<MixedLikelihood>(
      made.individuals, std::make_shared<ChoiceUnitModel>(data, *made.logit),
      Draws::Make(plan, data.layout.individuals.size()), std::move(mixing));
  // The mixture's order: the coefficients and the means of the components, the spreads, the
  // Cholesky elements, the shifts of the means and those of the spreads, of the random parameters
  // and then the components. The report's: the coefficients, then of the random parameters the
  // shifts of the means, the spreads, the Cholesky elements and the shifts of the spreads, then
  // the deviations of the components.
  const size_t h = random.mean_shifters.size();
  const size_t g = random.spread_shifters.size();
  const size_t all = r + e + skewed.size();
  std::vector<std::optional<size_t>>& places = made.places;
  for (size_t k = 0; k < coefficients; ++k) places.emplace_back(k);
  places.resize(coefficients + e);
  for (size_t k = 0; k < all; ++k) {
    places.emplace_back(coefficients + (k < r       ? random.spread(k)
                                        : k < r + e ? random.component(k - r)
                                                    : random.skewness(k - r - e)));
  }
  for (size_t k = 1; random.correlated && k < all; ++k) {
    for (size_t m = 0; m < k; ++m) {
      places.push_back(k < r ? std::optional(coefficients + random.cholesky(k, m)) : std::nullopt);
    }
  }
  for (size_t k = 0; k < all; ++k) {
    for (size_t m = 0; m < h; ++m) {
      places.push_back(k < r ? std::optional(coefficients + random.mean_shift(k, m))
                             : std::nullopt);
    }
  }
  for (size_t k = 0; k < all; ++k) {
    for (size_t m = 0; m < g; ++m) {
      places.push_back(k < r ? std::optional(coefficients + random.spread_shift(k, m))
                             : std::nullopt);
    }
    for (size_t m = 0; m < q; ++m) {
      places.push_back(k >= r && k < r + e
                           ? std::optional(coefficients + random.component_shift(k - r, m))
                           : std::nullopt);
    }
  }
  made.likelihood =
      std::make_shared<HeldParameters>(made.mixed, places, coefficients + random.parameters.size());
  if (random.attendance) MakeAttendanceModel(engine, sample, random, coefficients, made);
  return made;
}

EstimationSample IndividualsOf(const ChoiceSample& sample, const ChoiceData& data) {
  // An individual's sequence of choices takes the weight of its last situation.
  Vector weights;
  if (sample.weighted) {
    for (size_t i = 0; i < data.layout.individuals.size(); ++i) {
      const Block situations = data.layout.individuals[i];
      weights.insert(weights.end(), situations.size(), sample.units.weights[situations.end - 1]);
    }
  }
  EstimationSample individuals = RowsOfIndividuals(data, weights);
  // The clusters of the situations are those of the rows of the individuals.
  if (const std::optional<ClusterLayout>& clusters = sample.units.clusters) {
    ClusterLayout of_rows = *clusters;
    of_rows.cluster_of_observation.assign(data.layout.row_count(), 0);
    for (size_t s = 0; s < data.layout.situation_count(); ++s) {
      const Block rows = data.layout.situations[s];
      for (size_t row = rows.begin; row < rows.end; ++row) {
        of_rows.cluster_of_observation[row] = clusters->cluster_of_observation[s];
      }
    }
    individuals.clusters = std::move(of_rows);
  }
  return individuals;
}

void TurnSignedColumns(const RandomParameters& random, Matrix& x) {
  for (const RandomParameter& parameter : random.random) {
    if (parameter.sign > 0) continue;
    for (size_t row = 0; row < x.rows(); ++row) {
      x(row, parameter.coefficient) = -x(row, parameter.coefficient);
    }
  }
}

DrawPlan FittedDrawPlan(const RandomParameters& random, const MixedLogit& mixed) {
  if (!random.autocorrelated) return WithAttention(random, mixed.plan);
  const size_t periods = mixed.data->layout.individuals.largest_size();
  DrawPlan plan = mixed.plan;
  plan.terms.clear();
  for (size_t t = 0; t < periods; ++t) {
    for (const RandomParameter& parameter : random.random) {
      plan.terms.push_back({.law = parameter.law.term});
    }
    plan.terms.insert(plan.terms.end(), random.skewed().size(), {.law = TermLaw::Normal});
  }
  plan.terms.insert(plan.terms.end(), random.components.size(), {.law = TermLaw::Normal});
  if (plan.method == DrawMethod::Halton && plan.terms.size() > kMostHaltonDimensions) {
    plan.method = DrawMethod::PseudoRandom;
  }
  return WithAttention(random, plan);
}

std::shared_ptr<const Likelihood> FittedLikelihood(Engine& engine, const RandomParameters& random,
                                                   const MixedLogit& mixed, size_t coefficients,
                                                   const ChoiceSample& sample) {
  if (!random.autocorrelated) return mixed.likelihood;
  const ChoiceLayout& layout = mixed.data->layout;
  const DrawPlan plan = FittedDrawPlan(random, mixed);
  if (plan.method != mixed.plan.method) {
    engine.out().WriteOutputLine("Halton method is limited to 25 random parameters.");
  }
  // ;AR1 is set aside with shifted spreads: the shifters of the means close the columns.
  const size_t h = random.mean_shifters.size();
  const size_t columns = sample.situation_covariates.columns();
  std::shared_ptr<const SituationLikelihood> situations =
      mixed.individual_logit ? mixed.individual_logit
                             : IndividualLogit(sample, mixed, UtilityForm::Linear);
  return std::make_shared<const AutocorrelatedMixedLogit>(
      mixed.individuals, std::move(situations), random, coefficients,
      IndividualValues(sample, columns - h, h), Draws::Make(plan, layout.individuals.size()),
      sample.ignored_attributes,
      random.attendance ? AttendanceOf(sample, random, h) : AttendanceOfIndividuals{});
}

}  // namespace rorode
