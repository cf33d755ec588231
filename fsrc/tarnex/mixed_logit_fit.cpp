#include "tarnex/mixed_logit_fit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/engine.h"
#include "common/matrix_table.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/names.h"
#include "common/options/discrete_choice_options.h"
#include "common/options/general_options.h"
#include "common/options/mixture_options.h"
#include "common/output.h"
#include "common/text.h"
#include "criteria/likelihood_sums.h"
#include "criteria/mixed_likelihood.h"
#include "estimation/draw_rules.h"
#include "estimation/estimate_mixture.h"
#include "estimation/gather_sample.h"
#include "estimation/maximum_likelihood.h"
#include "estimation/results/model_report.h"
#include "format/format.h"
#include "likelihoods/situations/mixed_situations.h"
#include "matrix/display.h"
#include "numerics/linear_algebra.h"
#include "numerics/parallel.h"
#include "tarnex/alternative_statistics.h"
#include "tarnex/autocorrelated_mixed_logit.h"
#include "tarnex/choice_post_estimation.h"
#include "tarnex/choice_predictions.h"
#include "tarnex/choice_report.h"
#include "tarnex/choice_results.h"
#include "tarnex/generalized_mixed_logit.h"
#include "tarnex/random_parameters.h"
#include "tarnex/simulation_only.h"
#include "tarnex/utility_specification.h"

namespace rorode {
namespace {

// A spread starts here, away from 0, where the likelihood is flat in it.
constexpr double kStartSpread = 0.1;

// The estimates of the last mixed logit without a scale, from which a generalised mixed logit of
// the same random parameters starts: engine.table<>.
struct KeptRandomParameterEstimates {
  std::vector<std::string> labels;
  Vector estimates;
};

// The start of a generalised mixed logit from the last mixed logit of the same coefficients, random
// parameters, shifts of their means and spreads, if there was one.
void StartFromTheLastMixedLogit(Engine& engine, const ChoiceModel& model, RestrictedStart& start) {
  const RandomParameters& random = *model.random;
  if (!random.scale || random.scale->every_coefficient) return;
  const KeptRandomParameterEstimates& kept = engine.table<KeptRandomParameterEstimates>();
  std::vector<std::string> labels = model.utilities.labels();
  const size_t shared = labels.size() + random.spread_shift(0, 0);
  for (const ChoiceCoefficient& parameter : random.parameters) labels.push_back(parameter.label);
  labels.resize(shared);
  if (kept.labels.size() < shared ||
      !std::equal(labels.begin(), labels.end(), kept.labels.begin())) {
    return;
  }
  for (size_t j = 0; j < shared; ++j) {
    if (!start.is_fixed(j)) start.values[j] = kept.estimates[j];
  }
}

// The willingness to pay space form: the scale's mean starts at the coefficient of the marked
// attribute, which is held at 1, and the means of the random parameters are divided by it.
void StartInWtpSpace(const RandomParameters& random, size_t coefficients, RestrictedStart& start) {
  const size_t marked = random.scale->wtp_space->parameter;
  const double b = start.values[marked];
  if (!start.is_fixed(coefficients + random.wtp_mean())) {
    start.values[coefficients + random.wtp_mean()] = b;
  }
  if (b != 0) {
    for (size_t k = 0; k < random.count(); ++k) start.values[k] /= b;
  }
  start.Fix(marked, 1.0);
  start.values[marked] = 1.0;
}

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

// The data with an attribute for each error component after the others: 1 in the rows of the
// alternatives that carry it.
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

// The mixture of the logit of each situation over the random coefficients, with an individual's
// draws shared by its situations.
struct MixedLogit {
  std::shared_ptr<const ChoiceData> data;
  std::shared_ptr<const SituationModel> logit;
  std::shared_ptr<const MixedLikelihood> mixed;
  std::shared_ptr<const Likelihood> likelihood;  // in the order that the report shows
  std::vector<std::optional<size_t>> places;     // of the mixture's parameters in that order
  DrawMethod method = DrawMethod::Halton;
  bool latin_hypercube = false;  // the shuffled draws of ;MLHS
  DrawPlan plan;                 // of the draws
  EstimationSample individuals;
  // The generalised mixed and the scaled logit, in place of `mixed`, over the logit of each
  // individual's situations.
  std::shared_ptr<const SituationLikelihood> individual_logit;
  std::shared_ptr<const GeneralizedMixedLogit> scaled;
};

// The generalised mixed or scaled logit: the draws of the random parameters and then w, by the
// primes of their dimensions; the scaled logit's w alone, in base 5.
void MakeScaledLogit(const ChoiceSample& sample, const RandomParameters& random, DrawPlan plan,
                     MixedLogit& made) {
  constexpr size_t kIndividualsPerThread = 16;
  constexpr std::int64_t kBaseOfTheScale = 5;
  const ChoiceData& data = *made.data;
  if (random.scale->every_coefficient) {
    plan.terms.clear();
    plan.bases = {kBaseOfTheScale};
  }
  plan.terms.push_back({.law = TermLaw::Normal});
  if (const auto& wtp = random.scale->wtp_space; wtp && wtp->letter != 'C') {
    plan.terms.push_back({.law = wtp->letter == 'N' ? TermLaw::Normal : TermLaw::Triangular});
  }
  EstimationSample situations = sample.units;
  situations.clusters.reset();
  made.individual_logit = std::make_shared<const SituationLikelihood>(
      data, *made.logit, Units::Groups(situations, GroupWeight::LastRow, kIndividualsPerThread));
  const size_t h = random.mean_shifters.size();
  const size_t g = random.spread_shifters.size();
  const size_t t = random.scale->tau_shifters.size();
  const size_t first = sample.situation_covariates.columns() - h - g - t;
  IndividualShifters shifters{.means = ValuesOfIndividuals(sample, first, h),
                              .scales = ValuesOfIndividuals(sample, first + h, g),
                              .taus = ValuesOfIndividuals(sample, first + h + g, t)};
  made.scaled = std::make_shared<const GeneralizedMixedLogit>(
      Units::Groups(made.individuals, kIndividualsPerThread), *made.individual_logit, random,
      Draws::Make(plan, data.layout.individuals.size()), std::move(shifters));
  made.likelihood = made.scaled;
  for (size_t j = 0; j < made.scaled->parameter_count(); ++j) made.places.emplace_back(j);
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
  Mixing mixing{.correlated = random.correlated};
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
  // The primes of the Halton sequences serve 25 dimensions.
  constexpr size_t kMostHaltonDimensions = 25;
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
  // An individual's sequence of choices takes the weight of its last situation.
  Vector weights;
  if (sample.weighted) {
    for (size_t i = 0; i < data.layout.individuals.size(); ++i) {
      const Block situations = data.layout.individuals[i];
      weights.insert(weights.end(), situations.size(), sample.units.weights[situations.end - 1]);
    }
  }
  made.individuals = RowsOfIndividuals(data, weights);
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
    made.individuals.clusters = std::move(of_rows);
  }
  made.logit = std::make_shared<LogitSituations>(data);
  if (random.scale) {
    MakeScaledLogit(sample, random, plan, made);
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
  return made;
}

// The attributes of the random parameters written -label turned over: coefficients that are minus
// their laws'.
void TurnSignedColumns(const RandomParameters& random, Matrix& x) {
  for (const RandomParameter& parameter : random.random) {
    if (parameter.sign > 0) continue;
    for (size_t row = 0; row < x.rows(); ++row) {
      x(row, parameter.coefficient) = -x(row, parameter.coefficient);
    }
  }
}

// A simulated utility is bounded before it is exponentiated.
constexpr double kLargestUtility = 100;

// The means over the draws of an individual, each situation on its own, of the logit's
// probability of each row, of its utility and of the sum of the exponentials of the utilities of
// its situation.
struct DrawAverages {
  Vector probabilities;
  Vector utilities;
  Vector exponential_sums;
};

// The utilities of the rows of an individual at a point of its draws, from the first row of its
// first situation on, with the number of the point.
using VisitPoint = std::function<void(size_t, std::span<const double>)>;

// The means over the points of each individual, `points(i, visit)` handing each point of
// individual i to `visit`; with `all`, of the utilities and the sums of exponentials too.
DrawAverages MeanOverPoints(const ChoiceData& data, VectorView log_weights, bool all,
                            const std::function<void(size_t, const VisitPoint&)>& points) {
  const LogitSituations logit(data);
  const ChoiceLayout& layout = data.layout;
  DrawAverages averages{.probabilities = Vector(layout.row_count())};
  if (all) {
    averages.utilities = Vector(layout.row_count());
    averages.exponential_sums = Vector(layout.row_count());
  }
  // Each individual's rows are its own, so that the sums are the same on any number of threads.
  constexpr size_t kIndividualsInABlock = 16;
  ParallelBlocks(
      layout.individuals.size(),
      [&](Block individuals) {
        Vector at_point;
        for (size_t i = individuals.begin; i < individuals.end; ++i) {
          const Block situations = layout.individuals[i];
          if (situations.size() == 0) continue;
          const size_t first_row = layout.situations[situations.begin].begin;
          points(i, [&](size_t p, std::span<const double> utility) {
            const double weight = std::exp(log_weights[p]);
            for (size_t s = situations.begin; s < situations.end; ++s) {
              const Block rows = layout.situations[s];
              if (rows.size() == 0) continue;
              // The logit's own probabilities of the situation at the point.
              const SituationPoint point{
                  .situation = s,
                  .rows = rows,
                  .situations = {s, s + 1},
                  .utility = utility.subspan(rows.begin - first_row, rows.size())};
              at_point.resize(rows.size());
              logit.Probabilities(point, at_point);
              for (size_t r = rows.begin; r < rows.end; ++r) {
                averages.probabilities[r] += weight * at_point[r - rows.begin];
              }
              if (!all) continue;
              double sum = 0;
              for (size_t r = rows.begin; r < rows.end; ++r) {
                const double bounded =
                    std::clamp(point.utility[r - rows.begin], -kLargestUtility, kLargestUtility);
                averages.utilities[r] += weight * bounded;
                sum += std::exp(bounded);
              }
              for (size_t r = rows.begin; r < rows.end; ++r) {
                averages.exponential_sums[r] += weight * sum;
              }
            }
          });
        }
      },
      kIndividualsInABlock);
  return averages;
}

// What the steps after the fit take of the mixed logit: the probability of each row, the mean of
// the logit's over the draws of its individual, each situation on its own. The sample's attributes
// are turned already where a random parameter is written -label; those read again are turned here.
class MixedLogitPredictor : public ChoicePredictor {
 public:
  MixedLogitPredictor(const ChoiceSample& sample, const RandomParameters& random,
                      const MixedLogit& fitted)
      : sample_(sample), random_(random), fitted_(fitted) {}

  Vector RowProbabilities(const ChoiceData& data, VectorView b) const override {
    return Averages(data, b, false).probabilities;
  }

  // With `all`, the utilities and the sums of exponentials too.
  DrawAverages Averages(const ChoiceData& data, VectorView b, bool all) const {
    ChoiceData turned = WithComponents(data, random_);
    if (&data != &sample_.data) TurnSignedColumns(random_, turned.attributes);
    if (fitted_.scaled) return ScaledAverages(turned, b, all);
    const LogitSituations logit(turned);
    const MixedLikelihood mixed(RowsOfIndividuals(turned),
                                std::make_shared<const ChoiceUnitModel>(turned, logit),
                                fitted_.mixed->draws(), fitted_.mixed->mixing());
    Vector inner(fitted_.places.size());
    for (size_t j = 0; j < inner.size(); ++j) {
      inner[j] = fitted_.places[j] ? b[*fitted_.places[j]] : 0.0;
    }
    return MeanOverPoints(
        turned, mixed.draws().log_weights(), all, [&](size_t i, const VisitPoint& visit) {
          mixed.EachPoint(inner, i,
                          [&](IndexBatch& batch, size_t p) { visit(p, batch.indexes().row(0)); });
        });
  }

 private:
  // Those of the generalised mixed or scaled logit, at the coefficients of each point.
  DrawAverages ScaledAverages(const ChoiceData& data, VectorView b, bool all) const {
    const ChoiceLayout& layout = data.layout;
    const size_t k_all = data.attributes.columns();
    const auto points = [&](size_t i, const VisitPoint& visit) {
      const Block situations = layout.individuals[i];
      const Block rows{layout.situations[situations.begin].begin,
                       layout.situations[situations.end - 1].end};
      const Matrix beta = fitted_.scaled->CoefficientsAtPoints(b, i);
      Vector utility(rows.size());
      for (size_t p = 0; p < beta.columns(); ++p) {
        for (size_t r = rows.begin; r < rows.end; ++r) {
          double sum = 0;
          for (size_t k = 0; k < k_all; ++k) sum += data.attributes(r, k) * beta(k, p);
          utility[r - rows.begin] = sum;
        }
        visit(p, utility);
      }
    };
    return MeanOverPoints(data, fitted_.scaled->draws().log_weights(), all, points);
  }

  const ChoiceSample& sample_;
  const RandomParameters& random_;
  const MixedLogit& fitted_;
};

// Whether the command keeps a value of each row: ;Prob=, ;Utility=, ;Cprob=, ;IVB=, ;IVL=, ;IVT=.
bool KeepsRowValues(const ModelOptions& options) {
  const PredictionOptions& asked = options.predictions;
  const DiscreteChoiceOptions& choice = *options.discrete_choice;
  const auto given = [](const OptionText& name) { return name && !name->empty(); };
  return given(asked.probabilities) || given(asked.utility) ||
         given(asked.conditional_probabilities) || given(asked.residuals) ||
         given(choice.limb_values) || given(choice.trunk_values);
}

// The blocks of the table, with the labels of the parameters.
ParameterLayout LayoutOf(Engine& engine, const ChoiceModel& model) {
  const RandomParameters& random = *model.random;
  const std::vector<ChoiceCoefficient>& betas = model.utilities.coefficients;
  const std::vector<ChoiceCoefficient>& own = random.parameters;
  const auto block = [&](std::string heading, const std::vector<ChoiceCoefficient>& of,
                         size_t first, size_t end, BlockRole role) {
    ParameterBlock added{.heading = std::move(heading), .role = role};
    for (size_t k = first; k < end; ++k) {
      added.parameters.push_back({of[k].label, KeptLabel(engine, of[k].label)});
    }
    return added;
  };
  const size_t r = random.count();
  ParameterLayout layout;
  std::vector<ParameterBlock>& blocks = layout.blocks;
  if (r > 0) {
    blocks.push_back(
        block("Random parameters in utility functions", betas, 0, r, BlockRole::Index));
  }
  const std::optional<ScaleHeterogeneity>& scale = random.scale;
  if (scale && scale->every_coefficient) {
    blocks.push_back(block("Attributes in the Utility Functions (beta)", betas, 0, betas.size(),
                           BlockRole::Index));
  } else if (betas.size() > r) {
    blocks.push_back(block("Nonrandom parameters in utility functions", betas, r, betas.size(),
                           r > 0 ? BlockRole::Unnamed : BlockRole::Index));
  }
  if (!random.mean_shifters.empty()) {
    blocks.push_back(block("Heterogeneity in mean, Parameter:Variable", own, 0, random.spread(0),
                           BlockRole::MeanShift));
  }
  if (r > 0) {
    blocks.push_back(block(random.correlated ? "Diagonal values in Cholesky matrix, L."
                                             : "Distns. of RPs. Std.Devs or limits of triangular",
                           own, random.spread(0), random.spread(r), BlockRole::CoefficientSpread));
  }
  if (random.correlated) {
    blocks.push_back(block("Below diagonal values in L matrix. V = L*Lt", own, random.spread(r),
                           random.autocorrelation(0), BlockRole::Correlation));
  }
  if (random.autocorrelated) {
    blocks.push_back(block("Autocorrelation parameters for AR(1) model", own,
                           random.autocorrelation(0), random.spread_shift(0, 0),
                           BlockRole::Correlation));
  }
  if (!random.spread_shifters.empty()) {
    blocks.push_back(block(scale ? "Heteroscedasticity in GMX scale factor"
                                 : "Heteroscedasticity in random parameters",
                           own, random.spread_shift(0, 0), random.tau(), BlockRole::Variance));
  }
  if (scale) {
    const bool logit = scale->scaled_logit;
    blocks.push_back(block(logit ? "Variance parameter tau in scaled MNL model"
                                 : "Variance parameter tau in GMX scale parameter",
                           own, random.tau(), random.tau_shift(0), BlockRole::Scale));
    if (!scale->tau_shifters.empty()) {
      blocks.push_back(block("Heterogeneity in tau(i)", own, random.tau_shift(0), random.gamma(),
                             BlockRole::Unnamed));
    }
    if (!logit) {
      blocks.push_back(block("Weighting parameter gamma in GMX model", own, random.gamma(),
                             random.gamma() + 1, BlockRole::Shape));
    }
    if (scale->wtp_space) {
      blocks.push_back(block(format::Text("('Coefficient on ',A8,' in preference space form')",
                                          betas[scale->wtp_space->parameter].label),
                             own, random.wtp_mean(), random.scale_covariance(0), BlockRole::Shape));
    }
    if (!logit && scale->covariances) {
      blocks.push_back(block("Covariance terms between RPs and sigma(i)", own,
                             random.scale_covariance(0), random.scale_end(), BlockRole::Unnamed));
    }
  }
  if (!random.components.empty()) {
    blocks.push_back(block("Standard deviations of latent random effects", own, random.component(0),
                           random.component_shift(0, 0), BlockRole::Heterogeneity));
  }
  if (random.component_shift(0, 0) < random.skewness(0)) {
    blocks.push_back(block("Heterogeneity in variance of latent random effects", own,
                           random.component_shift(0, 0), random.skewness(0), BlockRole::Variance));
  }
  if (random.skewness(0) < own.size()) {
    blocks.push_back(block("Skewness parameters of skew normal random parameters", own,
                           random.skewness(0), own.size(), BlockRole::Shape));
  }
  return layout;
}

// The notes of the box after its fit table: the draws and the panel.
void AddNotes(Engine& engine, const ModelOptions& options, const ChoiceSample& sample,
              const RandomParameters& random, const MixedLogit& mixed,
              std::vector<std::string>& notes) {
  const DrawMethod method = mixed.method;
  notes.push_back(format::Text("('Replications for simulated probs. =',I4)",
                               static_cast<int>(options.settings.draws)));
  notes.emplace_back(method == DrawMethod::PseudoRandom ? "Pseudo random draws (Mersenne twister)."
                     : mixed.latin_hypercube            ? "Used modified Latin hypercube sampling."
                     : method == DrawMethod::Shuffled ? "Used shuffled uniform draws in simulations"
                                                      : "Used Halton sequences in simulations.");
  const Grouping& periods = options.panel.periods;
  if (periods.given()) {
    notes.push_back(format::Text("(A3,' model with panel has',I8,' groups')",
                                 random.components.empty() ? "RPL" : "ECM",
                                 static_cast<int>(sample.data.layout.individuals.size())));
    notes.push_back(periods.variable
                        ? format::Text("('Variable number of obs./group =',A8)",
                                       TermName(engine.data(), Term(*periods.variable)))
                        : format::Text("('Fixed number of obsrvs./group= ',I8)",
                                       static_cast<int>(periods.size)));
  }
  if (!random.spread_shifters.empty()) {
    notes.emplace_back(random.scale ? "Heteroscedastic scale factor in GMX"
                                    : "Heteroscedastic random parameters");
  }
  if (random.scale && random.scale->scaled_logit &&
      std::ranges::find(random.scale->unscaled, true) != random.scale->unscaled.end()) {
    notes.emplace_back("ASCs are not scaled in this SMNL model");
  }
  if (options.covariance.robust) notes.emplace_back("Robust Covariance Matrix,  VC = <H>G<H>.");
}

// The posterior means and standard deviations, over the points of each individual, of each random
// coefficient, as it multiplies the attribute that the data hold, and of minus the ratio of the
// coefficients of each ;WTP= ratio, whose means are kept as absolute values.
struct IndividualMoments {
  Matrix means;  // a row for each individual, a column for each random parameter
  Matrix deviations;
  Matrix ratio_means;  // a column for each ratio
  Matrix ratio_deviations;
  // Of the willingness to pay space form, the means and deviations of b + eta of each random
  // parameter, which it keeps in place of those of the coefficients.
  Matrix wtp_means;
  Matrix wtp_deviations;
};

IndividualMoments MomentsOfIndividuals(const MixedLogit& mixed, const RandomParameters& random,
                                       const Vector& estimates) {
  Vector b(mixed.places.size());
  for (size_t j = 0; j < b.size(); ++j) b[j] = mixed.places[j] ? estimates[*mixed.places[j]] : 0;
  const size_t individuals = mixed.individuals.groups.size();
  // The scaled logit's coefficients all vary, by their scale.
  const bool every = random.scale && random.scale->every_coefficient;
  const size_t r = every ? estimates.size() - random.parameters.size() : random.count();
  IndividualMoments moments{.means = Matrix(individuals, r),
                            .deviations = Matrix(individuals, r),
                            .ratio_means = Matrix(individuals, random.ratios.size()),
                            .ratio_deviations = Matrix(individuals, random.ratios.size())};
  const bool wtp_space = random.scale && random.scale->wtp_space;
  if (wtp_space) {
    moments.wtp_means = Matrix(individuals, r);
    moments.wtp_deviations = Matrix(individuals, r);
  }
  const auto moments_of = [](VectorView posterior, const auto& value, double& mean,
                             double& deviation) {
    double first = 0;
    double second = 0;
    for (size_t p = 0; p < posterior.size(); ++p) {
      const double x = value(p);
      first += posterior[p] * x;
      second += posterior[p] * x * x;
    }
    mean = first;
    deviation = std::sqrt(std::abs(second - first * first));
  };
  const std::vector<size_t> skewed = random.skewed();
  const size_t skew_row = r + random.components.size();
  for (size_t i = 0; i < individuals; ++i) {
    const Vector posterior =
        mixed.scaled ? mixed.scaled->Posterior(b, i) : mixed.mixed->Posterior(b, i);
    const Matrix at_points = mixed.scaled ? mixed.scaled->CoefficientsAtPoints(b, i)
                                          : mixed.mixed->CoefficientsAtPoints(b, i);
    // The coefficient of the utilities `k` at point p.
    const auto coefficient = [&](size_t k, size_t p) {
      if (k >= r) return estimates[k];
      double value = at_points(k, p);
      if (mixed.scaled) return k < random.count() ? random.random[k].sign * value : value;
      // The skew part is a coefficient of its own, of the same mean.
      if (const auto at = std::ranges::find(skewed, k); at != skewed.end()) {
        value += at_points(skew_row + static_cast<size_t>(at - skewed.begin()), p) - estimates[k];
      }
      return random.random[k].sign * value;
    };
    for (size_t k = 0; k < r; ++k) {
      moments_of(
          posterior, [&](size_t p) { return coefficient(k, p); }, moments.means(i, k),
          moments.deviations(i, k));
    }
    if (wtp_space) {
      const Matrix at = mixed.scaled->WtpAtPoints(b, i);
      for (size_t k = 0; k < r; ++k) {
        moments_of(
            posterior, [&](size_t p) { return at(k, p); }, moments.wtp_means(i, k),
            moments.wtp_deviations(i, k));
      }
    }
    for (size_t q = 0; q < random.ratios.size(); ++q) {
      const WtpRatio& ratio = random.ratios[q];
      moments_of(
          posterior,
          [&](size_t p) {
            const double cost = coefficient(ratio.denominator, p);
            return cost == 0 ? 0.0 : -coefficient(ratio.numerator, p) / cost;
          },
          moments.ratio_means(i, q), moments.ratio_deviations(i, q));
      moments.ratio_means(i, q) = std::abs(moments.ratio_means(i, q));
    }
  }
  return moments;
}

// Of the random coefficients that ;Fcn= marks for keeping (all if it marks none), the posterior
// means and deviations in BETA_I and SDBETA_I with ;Par, and of the ;WTP= ratios, WTP_I and
// SDWTP_I.
void KeepIndividualEstimates(Engine& engine, const ModelOptions& options,
                             const ChoiceSample& sample, const MixedLogit& mixed,
                             const RandomParameters& random, const IndividualMoments& moments,
                             ModelReport& report) {
  const bool parameters = options.parameters.keep_all;
  if (!parameters && random.ratios.empty()) return;
  std::vector<size_t> kept;
  for (size_t k = 0; k < random.count(); ++k) {
    if (random.random[k].keep_individual) kept.push_back(k);
  }
  if (kept.empty()) {
    for (size_t k = 0; k < moments.means.columns(); ++k) kept.push_back(k);
  }
  const size_t individuals = mixed.individuals.groups.size();
  const bool wtp_space = moments.wtp_means.columns() > 0;
  const Matrix& of_means = wtp_space ? moments.wtp_means : moments.means;
  const Matrix& of_deviations = wtp_space ? moments.wtp_deviations : moments.deviations;
  Matrix means(individuals, kept.size());
  Matrix deviations(individuals, kept.size());
  for (size_t i = 0; i < individuals; ++i) {
    for (size_t c = 0; c < kept.size(); ++c) {
      means(i, c) = of_means(i, kept[c]);
      deviations(i, c) = of_deviations(i, kept[c]);
    }
  }
  // ;Par=namelist and ;WTP(namelist)=: the variables take the means of the kept parameters, or the
  // ratios, in turn, on every row of the individual's situations.
  const auto store = [&](const TermList& variables, const Matrix& values_of_individuals) {
    EstimationSample rows;
    rows.rows.assign(sample.rows.begin(), sample.rows.end());
    for (size_t m = 0; m < std::min(variables.size(), values_of_individuals.columns()); ++m) {
      Vector values(rows.size());
      for (size_t i = 0; i < individuals; ++i) {
        const Block of = mixed.individuals.groups[i];
        for (size_t row = of.begin; row < of.end; ++row) values[row] = values_of_individuals(i, m);
      }
      StoreSeries(engine, rows, variables[m].variable, values);
    }
  };
  if (parameters) store(options.mixture->parameter_variables, means);
  store(options.discrete_choice->willingness_variables, moments.ratio_means);
  if (parameters) {
    report.matrices.push_back({"BETA_I", std::move(means)});
    report.matrices.push_back({"SDBETA_I", std::move(deviations)});
  }
  if (!random.ratios.empty()) {
    report.matrices.push_back({"WTP_I", moments.ratio_means});
    report.matrices.push_back({"SDWTP_I", moments.ratio_deviations});
  }
}

// What ;Prob=, ;Utility=, ;IVB= and the others keep of each row. On a panel, the logit of each
// situation at the coefficients of its individual, the posterior means of the random ones, of the
// attributes without the error components; of a sample of single situations, the probabilities
// simulated, the inclusive value ln E, E the mean over the draws of the sum of the exponentials of
// the utilities, and the utility ln(E P), or the mean over the draws where E P is not positive.
// ;Cprob= keeps the probabilities simulated, and "Choice" is the alternative of the largest.
SituationPredictions RowValuesOfTheMixture(const ChoiceSample& sample,
                                           const RandomParameters& random,
                                           const MixedLogitPredictor& predictor,
                                           const Vector& estimates,
                                           const IndividualMoments* moments) {
  const ChoiceLayout& layout = sample.data.layout;
  const size_t rows = layout.row_count();
  DrawAverages averages = predictor.Averages(sample.data, estimates, moments == nullptr);
  const auto constant = [](Vector values) {
    return [values = std::move(values)](VectorView) { return values; };
  };
  SituationPredictions predictions;
  if (moments) {
    // The attributes of -label are turned: so are the means of the coefficients.
    Matrix coefficients(layout.individuals.size(), sample.data.attributes.columns());
    for (size_t i = 0; i < coefficients.rows(); ++i) {
      for (size_t k = 0; k < coefficients.columns(); ++k) {
        const double sign = k < random.count() ? random.random[k].sign : 1.0;
        coefficients(i, k) =
            k < moments->means.columns() ? sign * moments->means(i, k) : estimates[k];
      }
    }
    predictions = LogitAtIndividualCoefficients(sample, coefficients);
  } else {
    Vector utility(rows);
    Vector inclusive(rows);
    const Vector& probability = averages.probabilities;
    for (size_t r = 0; r < rows; ++r) {
      const double sum = averages.exponential_sums[r];
      inclusive[r] = sum > 0 ? std::log(sum) : 0.0;
      utility[r] =
          sum > 0 && probability[r] > 0 ? std::log(sum * probability[r]) : averages.utilities[r];
    }
    predictions.rows = sample.rows;
    predictions.outputs = {{"P(j)", constant(probability)},
                           {"U(j)", constant(std::move(utility))},
                           {"IV(branch)", constant(std::move(inclusive))}};
  }
  predictions.parameter_count = estimates.size();
  std::erase_if(predictions.outputs,
                [](const SituationOutput& output) { return output.name == "Choice"; });
  predictions.outputs.push_back(
      {"Choice", constant(PredictedAlternatives(layout, averages.probabilities))});
  predictions.outputs.push_back({"P(j|branch)", constant(std::move(averages.probabilities))});
  return predictions;
}

// LOGL_OBS of the mixed logit, on the data rows of the sample: on a panel each individual's
// weighted ln L on the last row of its last situation, of single choices each situation's on the
// row of the alternative chosen (of counts or shares, on its last row), and 0 on the other rows.
void KeepLogLikelihoodTerms(Engine& engine, const ModelOptions& options, const ChoiceSample& sample,
                            const MixedLogit& mixed, const Likelihood& likelihood,
                            VectorView estimates) {
  const std::optional<VariableId> variable = options.log_likelihood_variable;
  if (!variable) return;
  const Vector terms = LogLikelihoodTermsAt(likelihood, estimates);
  const VectorView weights = likelihood.units().weights().values();
  const Responses& responses = sample.data.responses;
  const std::span<const double> chosen =
      IsIndividualChoice(responses) && !options.panel.periods.given() ? AmountsOf(responses)
                                                                      : std::span<const double>();
  Vector values(sample.rows.size());
  for (size_t i = 0; i < mixed.individuals.groups.size(); ++i) {
    const Block rows = mixed.individuals.groups[i];
    if (rows.size() == 0) continue;
    size_t row = rows.end - 1;
    while (!chosen.empty() && row > rows.begin && chosen[row] == 0) --row;
    values[row] = (weights.empty() ? 1.0 : weights[i]) * terms[i];
  }
  EstimationSample rows;
  rows.rows.assign(sample.rows.begin(), sample.rows.end());
  StoreSeries(engine, rows, *variable, values);
}

// What the report says of the kept ratios, after the table.
void ReportSavedWtp(Engine& engine, const RandomParameters& random, size_t individuals) {
  if (random.ratios.empty()) return;
  Output& out = engine.out();
  out.Line("('Saved Individual Estimates of WTP in matrix ','WTP_I [',I4,'x',I1,']')",
           static_cast<int>(individuals), static_cast<int>(random.ratios.size()));
  out.WriteOutputLine("Alternative   Attribute   Income/Cost");
  for (const WtpRatio& ratio : random.ratios) {
    out.Line("(3X,A8,4X,A8,5X,A8)", RightJustifyText(ratio.alternative, 8),
             RightJustifyText(ratio.attribute, 8), RightJustifyText(ratio.cost, 8));
  }
  out.WriteOutputLine("(Saved absolute values. Check signs of coefficients.)");
}

// After the table: the matrix of the shifts of the means, "Delta_RP", and the correlations of the
// random parameters, from V = L L'.
void ShowMatricesOfTheMixture(Engine& engine, const ChoiceModel& model, VectorView estimates) {
  const RandomParameters& random = *model.random;
  const size_t r = random.count();
  const size_t betas = model.utilities.coefficients.size();
  std::vector<std::string> labels;
  for (size_t k = 0; k < r; ++k) labels.push_back(model.utilities.coefficients[k].label);
  if (!random.mean_shifters.empty() && r > 0) {
    Matrix delta(r, random.mean_shifters.size());
    for (size_t k = 0; k < r; ++k) {
      for (size_t m = 0; m < delta.columns(); ++m) {
        delta(k, m) = estimates[betas + random.mean_shift(k, m)];
      }
    }
    engine.out().WriteOutputLine("Parameter Matrix for Heterogeneity in Means.");
    DisplayChoiceCrossTabulation(engine, delta, "Delta_RP",
                                 {labels, TermNames(engine.data(), random.mean_shifters)});
  }
  if (!random.correlated) return;
  Matrix lower(r, r);
  for (size_t k = 0; k < r; ++k) {
    lower(k, k) = estimates[betas + random.spread(k)];
    for (size_t m = 0; m < k; ++m) lower(k, m) = estimates[betas + random.cholesky(k, m)];
  }
  Matrix correlation(r, r);
  for (size_t k = 0; k < r; ++k) {
    for (size_t m = 0; m < r; ++m) {
      double covariance = 0;
      for (size_t c = 0; c <= std::min(k, m); ++c) covariance += lower(k, c) * lower(m, c);
      correlation(k, m) = covariance;
    }
  }
  Matrix scaled = correlation;
  for (size_t k = 0; k < r; ++k) {
    for (size_t m = 0; m < r; ++m) {
      const double scale = std::sqrt(correlation(k, k) * correlation(m, m));
      scaled(k, m) = scale > 0 ? correlation(k, m) / scale : (k == m ? 1.0 : 0.0);
    }
  }
  DisplayCorrelationMatrix(engine, scaled, {labels, labels},
                           "Correlation Matrix for Random Parameters");
}

// Which alternatives carry which error component.
void ReportErrorComponents(Engine& engine, const ChoiceSet& choices,
                           const RandomParameters& random) {
  if (random.components.empty()) return;
  Output& out = engine.out();
  out.WriteOutputLine(" Random Effects Logit Model");
  out.WriteOutputLine(" Appearance of Latent Random Effects in Utilities");
  std::string header = " Alternative   ";
  std::string rule = "+-------------+";
  for (size_t e = 0; e < random.components.size(); ++e) {
    header += format::Text("(A1,I2.2,1X)", "E", static_cast<int>(e + 1));
    rule += "---+";
  }
  out.WriteOutputLine(header);
  out.WriteOutputLine(rule);
  for (size_t j = 0; j < choices.size(); ++j) {
    std::string line = format::Text("('|  ',A8,'   |')", choices.labels[j]);
    for (const ErrorComponent& component : random.components) {
      line += component.carried[j] ? " * |" : "   |";
    }
    out.WriteOutputLine(line);
    out.WriteOutputLine(rule);
  }
}

// A spread tied to its mean by a factor is that factor times the mean.
Fit WithTiedSpreads(Fit fit, const RandomParameters& random, size_t coefficients) {
  for (size_t k = 0; k < random.count(); ++k) {
    const double factor = random.random[k].spread_factor.value_or(1.0);
    if (factor == 1.0) continue;
    const size_t j = coefficients + random.spread(k);
    fit.estimates[j] *= factor;
    for (size_t m = 0; m < fit.estimates.size(); ++m) fit.covariance(j, m) *= factor;
    fit.covariance(j, j) *= factor;
  }
  return fit;
}

// On a panel ;Prob=, ;Utility= and ;IVB= keep the values at the individual's coefficients.
bool KeepsRowsAtIndividuals(const ModelOptions& options) {
  const PredictionOptions& asked = options.predictions;
  const auto given = [](const OptionText& name) { return name && !name->empty(); };
  return options.panel.periods.given() &&
         (given(asked.probabilities) || given(asked.utility) || given(asked.residuals));
}

// After the fit, or at previous estimates: the values kept of each row, the descriptive tables and
// the steps of TARNEX. `moments` are of the individuals at `estimates`, if any were taken.
void RunStepsAfterTheFit(Engine& engine, const ModelOptions& options, const ChoiceModel& model,
                         const ChoiceSample& sample, const MixedLogit& mixed,
                         const Vector& estimates, const SymmetricMatrix& covariance,
                         const IndividualMoments* moments) {
  const RandomParameters& random = *model.random;
  const MixedLogitPredictor predictor(sample, random, mixed);
  if (KeepsRowValues(options)) {
    KeepRowResults(engine, options,
                   RowValuesOfTheMixture(sample, random, predictor, estimates,
                                         KeepsRowsAtIndividuals(options) ? moments : nullptr),
                   estimates, true);
  }
  ReportAlternativeStatistics(engine, options, model, sample, predictor, estimates);
  RunChoiceModelPostEstimation(
      engine, options,
      {.model = model,
       .sample = sample,
       .predictor = predictor,
       .kind = PredictedModelKind::RandomParameters,
       .estimates = estimates,
       .covariance = covariance,
       .draws = mixed.scaled ? mixed.scaled->draws().points() : mixed.mixed->draws().points()});
}

// The title of the box of the model.
std::string_view TitleOf(const RandomParameters& random) {
  if (random.scale) {
    return random.scale->scaled_logit ? "Scaled Multinomial Logit Model"
                                      : "Generalized Mixed (RP) Logit Model";
  }
  return random.count() == 0         ? "Error Components (Random Effects) model"
         : random.components.empty() ? "Random Parameters Multinom. Logit Model"
                                     : "Random Parms/Error Comps. Logit Model";
}

// The likelihood that the fit maximises: with ;AR1, that of the random coefficients that wander
// over the situations of an individual, with draws afresh for each situation.
std::shared_ptr<const Likelihood> FittedLikelihood(Engine& engine, const RandomParameters& random,
                                                   const MixedLogit& mixed) {
  if (!random.autocorrelated) return mixed.likelihood;
  if (random.correlated || !random.spread_shifters.empty() || !random.components.empty() ||
      !random.skewed().empty()) {
    FailNotAvailable(engine,
                     "Autocorrelated random parameters with ;Cor, ;Hfr, ;ECM or skew normal laws");
  }
  const ChoiceLayout& layout = mixed.data->layout;
  const size_t periods = layout.individuals.largest_size();
  DrawPlan plan = mixed.plan;
  plan.terms.clear();
  for (size_t t = 0; t < periods; ++t) {
    for (const RandomParameter& parameter : random.random) {
      plan.terms.push_back({.law = parameter.law.term});
    }
  }
  constexpr size_t kMostHaltonDimensions = 25;
  if (plan.method == DrawMethod::Halton && plan.terms.size() > kMostHaltonDimensions) {
    engine.out().WriteOutputLine("Halton method is limited to 25 random parameters.");
    plan.method = DrawMethod::PseudoRandom;
  }
  std::vector<CoefficientForm> forms;
  for (const RandomParameter& parameter : random.random) forms.push_back(parameter.law.form);
  return std::make_shared<const AutocorrelatedMixedLogit>(
      mixed.individuals, *mixed.data, std::move(forms), mixed.mixed->mixing().mean_shifters,
      Draws::Make(plan, layout.individuals.size()));
}

// The estimates as the steps after the fit take them: with ;AR1, those of random coefficients that
// stay the same over an individual's situations, each of spread s/sqrt(1 - rho^2), the deviation
// of the stationary process.
Vector StationaryEstimates(const RandomParameters& random, size_t coefficients, Vector estimates) {
  for (size_t k = 0; random.autocorrelated && k < random.count(); ++k) {
    const double rho = estimates[coefficients + random.autocorrelation(k)];
    estimates[coefficients + random.spread(k)] /= std::sqrt(1 - rho * rho);
  }
  return estimates;
}

}  // namespace

void TurnSignedAttributes(const RandomParameters& random, ChoiceSample& sample) {
  TurnSignedColumns(random, sample.data.attributes);
}

void FitMixedLogit(Engine& engine, const ModelOptions& options, const ChoiceModel& model,
                   const ChoiceSample& sample, const ChoiceBaseline& baseline,
                   const SituationLikelihood& logit, const RestrictedStart& start,
                   FitRequest request, std::optional<double> kept_constants) {
  const RandomParameters& random = *model.random;
  const size_t coefficients = model.utilities.coefficients.size();
  const MixedLogit mixed = MakeMixedLogit(engine, options, sample, random, coefficients);
  const std::shared_ptr<const Likelihood> likelihood = FittedLikelihood(engine, random, mixed);
  std::vector<size_t> spreads;
  for (size_t k = 0; k < random.count(); ++k) {
    spreads.push_back(coefficients + random.spread(k));
  }
  for (size_t c = 0; c < random.components.size(); ++c) {
    spreads.push_back(coefficients + random.component(c));
  }
  // The scale's spread, unless it is tied to its mean.
  if (random.scale && random.scale->wtp_space && random.scale->wtp_space->letter != 'O') {
    spreads.push_back(coefficients + random.wtp_spread());
  }
  // The terms of LOGL_OBS go to the rows of the data after the fit.
  request.contributions.reset();
  // White's sandwich is of the individuals' scores.
  request.covariance.sandwich = options.covariance.robust;
  // The clusters' correction is G/(G - 1) alone, as for the other choice models.
  request.covariance.cluster_sample_size_correction = false;
  std::optional<double> logit_log_likelihood;
  const MixtureRecipe recipe{
      .pooled =
          [&] {
            if (start.given || start.constraints) return Fit{};
            const auto first = [&](const auto& all) {
              return std::vector(all.begin(), all.begin() + static_cast<ptrdiff_t>(coefficients));
            };
            RestrictedStart logit_start(Vector(first(start.values)));
            logit_start.rules = first(start.rules);
            std::optional<Fit> fit = FitQuietly(engine, logit, logit_start);
            if (fit) logit_log_likelihood = fit->log_likelihood;
            return fit.value_or(Fit{});
          },
      .mixture =
          [&](const Fit&) {
            return MixedModel{likelihood, spreads};
          },
      .start =
          [&](const Fit& pooled) {
            RestrictedStart from = start;
            if (!pooled.estimates.empty()) {
              std::copy_n(pooled.estimates.begin(), coefficients, from.values.begin());
            }
            // The willingness to pay space form's division comes before the logarithms.
            const auto& wtp = random.scale ? random.scale->wtp_space : std::nullopt;
            if (wtp) StartInWtpSpace(random, coefficients, from);
            if (!pooled.estimates.empty()) {
              // The log-transformed laws take the logarithm of a positive start.
              for (const RandomParameter& parameter : random.random) {
                double& value = from.values[parameter.coefficient];
                if (parameter.law.form == CoefficientForm::BoundedExponential && value > 0 &&
                    !from.is_fixed(parameter.coefficient)) {
                  value = std::log(value);
                }
              }
            }
            if (!start.given && !wtp) StartFromTheLastMixedLogit(engine, model, from);
            return from;
          },
      .least_spread = kStartSpread,
      .spreads_have_a_free_sign = false,
      .report =
          [&](const MixtureFit& fitted) {
            const Fit fit = WithTiedSpreads(fitted.fit, random, coefficients);
            FitNotes fit_notes =
                FitLines(options, sample, model.choices, model.utilities, baseline, fit,
                         kept_constants, logit_log_likelihood.value_or(fit.start_log_likelihood));
            std::vector<std::string> notes = std::move(fit_notes.lines);
            AddNotes(engine, options, sample, random, mixed, notes);
            const bool components_only = random.count() == 0 && !random.scale;
            const bool scaled_logit = random.scale && random.scale->scaled_logit;
            ModelSummary summary{.title = std::string(TitleOf(random)),
                                 .restricted = RestrictedModel{baseline.no_coefficients, 0},
                                 .notes = std::move(notes)};
            summary.sample = {.dependent = "Choice",
                              .weights = sample.weighted ? sample.units.weights.name() : "",
                              .observations = sample.used()};
            ModelReport report = LikelihoodReport(engine, options, sample.units, fit, summary);
            report.table.layout = LayoutOf(engine, model);
            report.table.dependent = sample.response_name;
            report.short_name = scaled_logit      ? "SclLogit"
                                : random.scale    ? "GMXLogit"
                                : components_only ? "EC Logit"
                                                  : "RP Logit";
            const double logl = fit.log_likelihood;
            report.statistics = {
                {"Log-L", logl},
                {"R2nocoef", 1 - logl / baseline.no_coefficients},
                {"R2consts", 1 - logl / kept_constants.value_or(baseline.constants_only)}};
            if (fit_notes.pseudo_r_squared) {
              report.scalars.others.push_back({"PSEUDOR2", *fit_notes.pseudo_r_squared});
            }
            const Vector after = StationaryEstimates(random, coefficients, fitted.fit.estimates);
            std::optional<IndividualMoments> moments;
            if (options.parameters.keep_all || !random.ratios.empty() ||
                KeepsRowsAtIndividuals(options)) {
              moments = MomentsOfIndividuals(mixed, random, after);
              KeepIndividualEstimates(engine, options, sample, mixed, random, *moments, report);
            }
            ReportAndStore(engine, options, report);
            KeepLogLikelihoodTerms(engine, options, sample, mixed, *likelihood,
                                   fitted.fit.estimates);
            ShowMatricesOfTheMixture(engine, model, fit.estimates);
            ReportErrorComponents(engine, model.choices, random);
            ReportSavedWtp(engine, random, mixed.individuals.groups.size());
            RunStepsAfterTheFit(engine, options, model, sample, mixed, after, fitted.fit.covariance,
                                moments ? &*moments : nullptr);
            std::vector<std::string> labels = model.utilities.labels();
            for (const ChoiceCoefficient& parameter : random.parameters) {
              labels.push_back(parameter.label);
            }
            if (!random.scale) {
              engine.table<KeptRandomParameterEstimates>() = {labels, fitted.fit.estimates};
            }
            engine.table<KeptChoiceEstimates>() = {std::move(labels), fit.estimates};
          }};
  EstimateMixture(engine, std::move(request), mixed.individuals, recipe);
}

void SimulateMixedLogit(Engine& engine, const ModelOptions& options, const ChoiceModel& model,
                        const ChoiceSample& sample) {
  const RandomParameters& random = *model.random;
  const size_t coefficients = model.utilities.coefficients.size();
  const KeptChoiceEstimates& previous = engine.table<KeptChoiceEstimates>();
  if (previous.estimates.size() != coefficients + random.parameters.size()) {
    Fail(engine, Message::ChoiceMismatchedModel, "Mismatch between current and last models.");
  }
  const MixedLogit mixed = MakeMixedLogit(engine, options, sample, random, coefficients);
  // The estimates as the report gave them: a spread tied to its mean is the factor times the mean.
  Vector estimates = previous.estimates;
  for (size_t k = 0; k < random.count(); ++k) {
    const double factor = random.random[k].spread_factor.value_or(1.0);
    if (factor != 0) estimates[coefficients + random.spread(k)] /= factor;
  }
  const std::shared_ptr<const Likelihood> likelihood = FittedLikelihood(engine, random, mixed);
  ReportPreviousEstimates(engine, *likelihood, estimates, TitleOf(random), sample.used());
  KeepLogLikelihoodTerms(engine, options, sample, mixed, *likelihood, estimates);
  estimates = StationaryEstimates(random, coefficients, std::move(estimates));
  std::optional<IndividualMoments> moments;
  if (options.parameters.keep_all || !random.ratios.empty() || KeepsRowsAtIndividuals(options)) {
    moments = MomentsOfIndividuals(mixed, random, estimates);
    // ;Par and ;WTP= keep the individuals' estimates here as after a fit.
    ModelReport kept;
    KeepIndividualEstimates(engine, options, sample, mixed, random, *moments, kept);
    for (NamedMatrix& matrix : kept.matrices) {
      StoreNamedMatrix(engine, matrix.name, std::move(matrix.value));
    }
    ReportSavedWtp(engine, random, mixed.individuals.groups.size());
  }
  RunStepsAfterTheFit(engine, options, model, sample, mixed, estimates, SymmetricMatrix(),
                      moments ? &*moments : nullptr);
}

}  // namespace rorode
