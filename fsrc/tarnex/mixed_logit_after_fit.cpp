/*
 * Turns a fitted mixed logit into what is kept and reported after it: values on the rows,
 * posterior moments of each individual's coefficients and terms of the log likelihood. The
 * predictor evaluates utilities at each draw and passes them through a callback to MeanOverPoints,
 * which makes probabilities of them and averages. MomentsOfIndividuals weights the draws by the
 * individual's posterior, and its result feeds both the row values and the kept matrices. A
 * parameter written -label has its attribute column turned, so signs are applied when coefficients
 * are shown and undone when they meet the sample's attributes again.
 */
#include "tarnex/mixed_logit_after_fit.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/discrete_choice_options.h"
#include "common/options/general_options.h"
#include "common/options/mixture_options.h"
#include "common/output.h"
#include "criteria/likelihood_sums.h"
#include "criteria/mixed_likelihood.h"
#include "estimation/gather_sample.h"
#include "estimation/results/model_report.h"
#include "likelihoods/situations/choice_situations.h"
#include "likelihoods/situations/mixed_situations.h"
#include "numerics/parallel.h"
#include "tarnex/alternative_statistics.h"
#include "tarnex/choice_post_estimation.h"
#include "tarnex/choice_predictions.h"
#include "tarnex/choice_results.h"
#include "tarnex/choice_sample.h"
#include "tarnex/choice_set.h"
#include "tarnex/generalized_mixed_logit.h"
#include "tarnex/random_parameters.h"

namespace rorode {
namespace {

// A simulated utility is bounded before it is exponentiated.
constexpr double kLargestUtility = 100;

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

  // The logit of each individual's situations, of the generalised mixed, scaled and random regret
  // models.
  const SituationLikelihood* individual_logit() const { return fitted_.individual_logit.get(); }

  // At other values of the covariates of the random parameters (;RPL=, ;Hfr, ;Hfe, ;Hft), with
  // the fit's draws; none of the attendance model.
  std::shared_ptr<const ChoicePredictor> WithSituationValues(
      const SituationValues& values) const override {
    const Matrix& covariates = values.covariates;
    // The shape has to match because shifters are found by position, the row being the situation
    // and the column counted from the end. A null result says that the fit is not evaluated at
    // other values.
    if (fitted_.attendance || (!fitted_.mixed && !fitted_.scaled) ||
        covariates.rows() != sample_.situation_covariates.rows() ||
        covariates.columns() != sample_.situation_covariates.columns()) {
      return nullptr;
    }
    // For the plain mixture, setting covariates_ is enough: Averages then places the shifters
    // again through MixingOn. The scaled models read their shifters from the model itself, so they
    // need a changed one in scaled_ as well.
    auto changed = std::make_shared<MixedLogitPredictor>(sample_, random_, fitted_);
    changed->covariates_ = covariates;
    if (fitted_.scaled) {
      // The shifters of the means, the scale and tau close the values of the situations.
      const ChoiceLayout& layout = sample_.data.layout;
      const size_t h = random_.mean_shifters.size();
      const size_t g = random_.spread_shifters.size();
      const size_t t = random_.scale ? random_.scale->tau_shifters.size() : 0;
      // With 6 columns, h = 2, g = 1 and t = 1, `first` is 2: the shifters of the means are
      // columns 2 and 3, that of the scale is 4 and that of tau is 5.
      const size_t first = covariates.columns() - h - g - t;
      IndividualShifters shifters = fitted_.scaled->shifters();
      shifters.means = ValuesOfIndividuals(layout, covariates, first, h);
      // Without shifters of the scale or of tau, what the fit's own set holds for them is passed
      // on as it is.
      if (g > 0) shifters.scales = ValuesOfIndividuals(layout, covariates, first + h, g);
      if (t > 0) shifters.taus = ValuesOfIndividuals(layout, covariates, first + h + g, t);
      changed->scaled_ = fitted_.scaled->WithShifters(std::move(shifters));
    }
    return changed;
  }

  // With `all`, the utilities and the sums of exponentials too.
  DrawAverages Averages(const ChoiceData& data, VectorView b, bool all) const {
    ChoiceData turned = WithComponents(data, random_);
    // The test is on the address, not on the contents: the sample's own data are turned already,
    // and a copy of them passed in here would be turned a second time.
    if (&data != &sample_.data) TurnSignedColumns(random_, turned.attributes);
    if (fitted_.scaled || fitted_.attendance) return ScaledAverages(turned, b, all);
    const LogitSituations logit(turned);
    // The shifters are read at the first row of each individual: of data of fewer rows than the
    // sample's, or at other values, they are placed again.
    std::optional<Mixing> placed;
    if (covariates_ || turned.layout.row_count() != sample_.data.layout.row_count()) {
      placed = MixingOn(turned.layout);
    }
    // The draws are those of the fit, so at the sample's data and the estimates the averages run
    // over the same points as the estimation. Only the data, the coefficients and the placing of
    // the shifters can differ.
    const MixedLikelihood mixed(RowsOfIndividuals(turned),
                                std::make_shared<const ChoiceUnitModel>(turned, logit),
                                fitted_.mixed->draws(), placed ? *placed : fitted_.mixed->mixing());
    Vector inner(fitted_.places.size());
    // Parameter j of the mixture is read at places[j] of the estimates, and one without a place is
    // held at 0. Places (2, none, 0) with b = (5, 6, 7) give (7, 0, 5).
    for (size_t j = 0; j < inner.size(); ++j) {
      inner[j] = fitted_.places[j] ? b[*fitted_.places[j]] : 0.0;
    }
    // The visitor takes the utilities of all the individual's rows at one point, counted from the
    // individual's first row; MeanOverPoints cuts them into situations by that offset.
    // ScaledAverages fills its `utility` by the same rule.
    return MeanOverPoints(
        turned, mixed.draws().log_weights(), all, [&](size_t i, const VisitPoint& visit) {
          mixed.EachPoint(inner, i,
                          [&](IndexBatch& batch, size_t p) { visit(p, batch.indexes().row(0)); });
        });
  }

 private:
  // Those of the generalised mixed or scaled logit, of the random regret model and of the
  // attendance model, at the coefficients of each point.
  DrawAverages ScaledAverages(const ChoiceData& data, VectorView b, bool all) const {
    const ChoiceLayout& layout = data.layout;
    const size_t k_all = data.attributes.columns();
    // The regrets of a situation depend on the other alternatives present in it.
    std::optional<SituationLikelihood> regrets;
    if (const SituationLikelihood* fitted = fitted_.individual_logit.get();
        fitted && fitted->form() == UtilityForm::RandomRegret) {
      // Built on the data passed in, with the model and units of the fit: where an alternative has
      // been taken out or an attribute changed, the regrets of the others in its situation move
      // too.
      regrets.emplace(data, fitted->model(), fitted->units(), fitted->form());
    }
    const auto points = [&](size_t i, const VisitPoint& visit) {
      // One span covers all the individual's rows, so its situations must lie next to each other,
      // and there must be at least one for `end - 1` to be valid. MeanOverPoints passes over
      // individuals without situations before it calls this.
      const Block situations = layout.individuals[i];
      const Block rows{layout.situations[situations.begin].begin,
                       layout.situations[situations.end - 1].end};
      // A row for each attribute and a column for each point. The rows must reach k_all, which
      // counts the columns of the data after WithComponents.
      const Matrix beta = fitted_.attendance ? fitted_.attendance->CoefficientsAtPoints(b, i)
                                             : scaled().CoefficientsAtPoints(b, i);
      Vector utility(rows.size());
      Vector at(k_all);
      for (size_t p = 0; p < beta.columns(); ++p) {
        if (regrets) {
          for (size_t k = 0; k < k_all; ++k) at[k] = beta(k, p);
          for (size_t s = situations.begin; s < situations.end; ++s) {
            const Block own = layout.situations[s];
            const Vector of_situation = regrets->SituationUtilities(s, at);
            std::ranges::copy(of_situation, utility.begin() + (own.begin - rows.begin));
          }
          visit(p, utility);
          continue;
        }
        for (size_t r = rows.begin; r < rows.end; ++r) {
          double sum = 0;
          for (size_t k = 0; k < k_all; ++k) sum += data.attributes(r, k) * beta(k, p);
          utility[r - rows.begin] = sum;
        }
        visit(p, utility);
      }
    };
    const Draws& draws = fitted_.attendance ? fitted_.attendance->draws() : scaled().draws();
    return MeanOverPoints(data, draws.log_weights(), all, points);
  }

  // The fit's mixing, its shifters on the rows of `layout` (of the sample's situations), each
  // individual's those of its first situation.
  Mixing MixingOn(const ChoiceLayout& layout) const {
    const Matrix& values = covariates_ ? *covariates_ : sample_.situation_covariates;
    Mixing mixing = fitted_.mixed->mixing();
    const size_t h = mixing.mean_shifters.size();
    const size_t g = mixing.spread_shifters.size();
    // The shifters close the columns here too, but the plain mixture has none of tau: with 5
    // columns, h = 2 and g = 1, the means read columns 2 and 3 and the spreads column 4.
    const size_t first = values.columns() - h - g;
    const auto column = [&](size_t c) {
      // `values` has a row for each situation, while the mixing reads a series over rows. The same
      // index s serves both, so `layout` must number its situations as the sample does, even where
      // some have lost rows.
      Vector placed(layout.row_count());
      for (size_t i = 0; i < layout.individuals.size(); ++i) {
        const Block situations = layout.individuals[i];
        if (situations.size() == 0) continue;
        const double value = values(situations.begin, c);
        for (size_t s = situations.begin; s < situations.end; ++s) {
          const Block rows = layout.situations[s];
          std::fill(placed.begin() + static_cast<std::ptrdiff_t>(rows.begin),
                    placed.begin() + static_cast<std::ptrdiff_t>(rows.end), value);
        }
      }
      return Series("", std::move(placed));
    };
    for (size_t m = 0; m < h; ++m) mixing.mean_shifters[m] = column(first + m);
    for (size_t m = 0; m < g; ++m) mixing.spread_shifters[m] = column(first + h + m);
    return mixing;
  }

  // The model at changed shifters, where WithSituationValues has set one, goes before the fit's.
  const GeneralizedMixedLogit& scaled() const { return scaled_ ? *scaled_ : *fitted_.scaled; }

  // These three are borrowed: they must outlive the predictor and also those that
  // WithSituationValues makes from it, which refer to the same objects.
  const ChoiceSample& sample_;
  const RandomParameters& random_;
  const MixedLogit& fitted_;
  // The values of the situations that the shifters read, where they are not the sample's, and the
  // generalised mixed, scaled or regret model at them.
  std::optional<Matrix> covariates_;
  std::shared_ptr<const GeneralizedMixedLogit> scaled_;
};

// What ;Prob=, ;Utility=, ;IVB= and the others keep of each row. On a panel, the logit of each
// situation at the coefficients of its individual, the posterior means of the random ones, of the
// attributes without the error components; of a sample of single situations, SimulatedRowValues.
// ;Cprob= keeps the probabilities simulated, and "Choice" is the alternative of the largest.
SituationPredictions RowValuesOfTheMixture(const ChoiceSample& sample,
                                           const RandomParameters& random,
                                           const MixedLogitPredictor& predictor,
                                           const Vector& estimates,
                                           const IndividualMoments* moments) {
  // The utilities and sums of exponentials are gathered only when SimulatedRowValues is going to
  // read them. With moments, they come from the logit at the individual's coefficients instead,
  // and only the probabilities are simulated.
  DrawAverages averages = predictor.Averages(sample.data, estimates, moments == nullptr);
  if (!moments) {
    return SimulatedRowValues(sample.data.layout, sample.rows, std::move(averages),
                              estimates.size());
  }
  const ChoiceLayout& layout = sample.data.layout;
  const auto constant = [](Vector values) {
    return [values = std::move(values)](VectorView) { return values; };
  };
  // The attributes of -label are turned: so are the means of the coefficients.
  Matrix coefficients(layout.individuals.size(), sample.data.attributes.columns());
  for (size_t i = 0; i < coefficients.rows(); ++i) {
    for (size_t k = 0; k < coefficients.columns(); ++k) {
      // The means from MomentsOfIndividuals carry the sign already, so a second sign takes it off:
      // a coefficient of 0.3 on a turned column is held as -0.3, and -1 * -0.3 = 0.3 fits that
      // column again. `coefficient_means` never had the sign and is used as it stands. A
      // coefficient outside both is fixed, and comes from the estimates.
      const double sign = k < random.count() ? random.random[k].sign : 1.0;
      coefficients(i, k) = !moments->coefficient_means.empty() ? moments->coefficient_means(i, k)
                           : k < moments->means.columns()      ? sign * moments->means(i, k)
                                                               : estimates[k];
    }
  }
  const SituationLikelihood* regrets = random.regret ? predictor.individual_logit() : nullptr;
  SituationPredictions predictions = LogitAtIndividualCoefficients(sample, coefficients, regrets);
  predictions.parameter_count = estimates.size();
  // A "Choice" of the logit at individual coefficients would follow other probabilities than the
  // simulated ones, so it makes way for theirs. The probabilities are moved out in the last
  // output, since "Choice" reads them first.
  std::erase_if(predictions.outputs,
                [](const SituationOutput& output) { return output.name == "Choice"; });
  predictions.outputs.push_back(
      {"Choice", constant(PredictedAlternatives(layout, averages.probabilities))});
  predictions.outputs.push_back({"P(j|branch)", constant(std::move(averages.probabilities))});
  return predictions;
}

}  // namespace

DrawAverages MeanOverPoints(const ChoiceData& data, VectorView log_weights, bool all,
                            const EachPointOf& points, const GivenChoices* given) {
  const LogitSituations logit(data);
  const ChoiceLayout& layout = data.layout;
  // Of the choices of the data averaged, the probabilities at each point are taken with theirs; of
  // other data, before.
  const bool own_choices = given && &given->data == &data;
  const std::span<const double> amounts =
      own_choices ? AmountsOf(data.responses) : std::span<const double>{};
  std::optional<LogitSituations> given_logit;
  if (given && !own_choices) given_logit.emplace(given->data);
  const std::span<const double> given_amounts =
      given_logit ? AmountsOf(given->data.responses) : std::span<const double>{};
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
        // Scratch space local to the block, so that no two threads write to the same buffer.
        Vector at_point;
        Vector weight_sums;
        Matrix given_terms;  // ln P of each situation's choice at each point, of `given`
        for (size_t i = individuals.begin; i < individuals.end; ++i) {
          const Block situations = layout.individuals[i];
          if (situations.size() == 0) continue;
          const size_t first_row = layout.situations[situations.begin].begin;
          weight_sums.assign(situations.size(), 0.0);
          if (given_logit) {
            // Terms are stored by the position of the situation within its individual and read
            // back by the same position below. So `given` must hold the same individuals in the
            // same order, with their situations aligned and no more of them than here, and its
            // points must be numbered as those of `points`. The table is filled first because the
            // main pass needs the term as it reaches each point.
            given_terms = Matrix(situations.size(), log_weights.size());
            const ChoiceLayout& of_given = given->data.layout;
            const Block own = of_given.individuals[i];
            const size_t given_first = of_given.situations[own.begin].begin;
            given->points(i, [&](size_t p, std::span<const double> utility) {
              for (size_t s = own.begin; s < own.end; ++s) {
                const Block rows = of_given.situations[s];
                if (rows.size() == 0) continue;
                const SituationPoint point{
                    .situation = s,
                    .rows = rows,
                    .situations = {s, s + 1},
                    .utility = utility.subspan(rows.begin - given_first, rows.size())};
                at_point.resize(rows.size());
                given_logit->Probabilities(point, at_point);
                double term = 0;
                for (size_t r = rows.begin; r < rows.end && !given_amounts.empty(); ++r) {
                  // Rows not chosen are passed over, not multiplied by 0: where a probability
                  // underflows to 0, 0 * ln 0 would turn the term into NaN. The same test guards
                  // the weights below.
                  if (given_amounts[r] > 0) {
                    term += given_amounts[r] * std::log(at_point[r - rows.begin]);
                  }
                }
                given_terms(s - own.begin, p) = term;
              }
            });
          }
          points(i, [&](size_t p, std::span<const double> utility) {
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
              double log_weight = log_weights[p];
              for (size_t r = rows.begin; r < rows.end && !amounts.empty(); ++r) {
                if (amounts[r] > 0) log_weight += amounts[r] * std::log(at_point[r - rows.begin]);
              }
              if (given_logit) log_weight += given_terms(s - situations.begin, p);
              // The logs are added up before this one exponential, so the weight of the point and
              // the probabilities of the choices are not multiplied as small numbers one by one.
              const double weight = std::exp(log_weight);
              weight_sums[s - situations.begin] += weight;
              for (size_t r = rows.begin; r < rows.end; ++r) {
                averages.probabilities[r] += weight * at_point[r - rows.begin];
              }
              if (!all) continue;
              double sum = 0;
              for (size_t r = rows.begin; r < rows.end; ++r) {
                // exp(100) is about 2.7e43, so the sum stays finite. The bound touches only the
                // two further averages; the probabilities are computed from the utilities as they
                // were passed.
                const double bounded =
                    std::clamp(point.utility[r - rows.begin], -kLargestUtility, kLargestUtility);
                averages.utilities[r] += weight * bounded;
                sum += std::exp(bounded);
              }
              // Each row of the situation carries the same sum, which SimulatedRowValues reads row
              // by row.
              for (size_t r = rows.begin; r < rows.end; ++r) {
                averages.exponential_sums[r] += weight * sum;
              }
            }
          });
          if (!given) continue;
          for (size_t s = situations.begin; s < situations.end; ++s) {
            // The total is that of one situation, so each is conditioned on its own choice and not
            // on the individual's others. A total of 0, where the weights have all underflowed, or
            // of NaN fails the test, and the sums are left undivided.
            const double total = weight_sums[s - situations.begin];
            if (!(total > 0)) continue;
            for (size_t r = layout.situations[s].begin; r < layout.situations[s].end; ++r) {
              averages.probabilities[r] /= total;
              if (!all) continue;
              averages.utilities[r] /= total;
              averages.exponential_sums[r] /= total;
            }
          }
        }
      },
      kIndividualsInABlock);
  return averages;
}

// `averages` must have been made with `all`, since the sums of exponentials are read on every row.
// The outputs are fixed vectors: their functions ignore the coefficients passed and return the
// values computed here.
SituationPredictions SimulatedRowValues(const ChoiceLayout& layout, std::vector<size_t> rows,
                                        DrawAverages averages, size_t parameter_count) {
  const size_t count = layout.row_count();
  const auto constant = [](Vector values) {
    return [values = std::move(values)](VectorView) { return values; };
  };
  Vector utility(count);
  Vector inclusive(count);
  const Vector& probability = averages.probabilities;
  for (size_t r = 0; r < count; ++r) {
    const double sum = averages.exponential_sums[r];
    inclusive[r] = sum > 0 ? std::log(sum) : 0.0;
    // The utility is derived from the other two averages so that P(j) = exp(U(j)) / exp(IV) holds
    // among the kept values. With a sum of 8 and a probability of 0.25, U is ln 2 = 0.693 and IV
    // is ln 8 = 2.079, and exp(0.693 - 2.079) = 0.25. Where the probability or the sum is 0, the
    // averaged utility is kept instead of ln 0.
    utility[r] =
        sum > 0 && probability[r] > 0 ? std::log(sum * probability[r]) : averages.utilities[r];
  }
  SituationPredictions predictions{.rows = std::move(rows), .parameter_count = parameter_count};
  // `probability` refers to the vector that the last entry moves away. The entries of a braced
  // list are evaluated from left to right, so the copies for "P(j)" and "Choice" are made before
  // that; the moving entry has to stay last.
  predictions.outputs = {{"P(j)", constant(probability)},
                         {"U(j)", constant(std::move(utility))},
                         {"IV(branch)", constant(std::move(inclusive))},
                         {"Choice", constant(PredictedAlternatives(layout, probability))},
                         {"P(j|branch)", constant(std::move(averages.probabilities))}};
  return predictions;
}

// An option given with an empty name asks for nothing. `discrete_choice` is read without a test,
// so it must be set.
bool KeepsRowValues(const ModelOptions& options) {
  const PredictionOptions& asked = options.predictions;
  const DiscreteChoiceOptions& choice = *options.discrete_choice;
  const auto given = [](const OptionText& name) { return name && !name->empty(); };
  return given(asked.probabilities) || given(asked.utility) ||
         given(asked.conditional_probabilities) || given(asked.residuals) ||
         given(choice.limb_values) || given(choice.trunk_values);
}

// The regret of an alternative has, in its own attribute k, a slope of size b(k) times the sum
// over the others of 1 / (1 + exp(-b(k) (x_other - x_own))). A ratio of coefficients therefore
// lacks the ratio of these sums, which is returned here as its mean over the individual's
// situations. `attribute` and `cost` are the coefficients that go with the columns as `data` holds
// them.
double RegretSlopeRatio(const ChoiceData& data, const ChoiceSet& choices, const WtpRatio& ratio,
                        size_t i, double attribute, double cost) {
  const ChoiceLayout& layout = data.layout;
  const std::span<const double> amounts = AmountsOf(data.responses);
  // Empty means the alternative chosen, which is looked up afresh in each situation.
  const std::optional<size_t> named =
      ratio.alternative == "Chosen" ? std::nullopt : choices.Find(ratio.alternative);
  const auto logistic_sum = [&](Block rows, size_t own, size_t k, double b) {
    double sum = 0;
    for (size_t r = rows.begin; r < rows.end; ++r) {
      if (r == own) continue;
      sum += 1 / (1 + std::exp(-b * (data.attributes(r, k) - data.attributes(own, k))));
    }
    return sum;
  };
  double total = 0;
  size_t counted = 0;
  const Block situations = layout.individuals[i];
  for (size_t s = situations.begin; s < situations.end; ++s) {
    const Block rows = layout.situations[s];
    std::optional<size_t> own;
    for (size_t r = rows.begin; r < rows.end; ++r) {
      // For the chosen alternative, the row of the largest positive amount, the first of equals. A
      // situation without such a row, or without the named alternative, does not count.
      if (named ? layout.alternative[r] == *named
                : !amounts.empty() && amounts[r] > 0 && (!own || amounts[r] > amounts[*own])) {
        own = r;
      }
    }
    if (!own) continue;
    const double of_cost = logistic_sum(rows, *own, ratio.denominator, cost);
    // The sum is 0 where no other alternative is present, and the situation is then left out of
    // the count as well as of the total. Two alternatives of equal cost give 1 / (1 + 1) = 0.5;
    // with 0.75 for the attribute the situation adds 1.5.
    if (of_cost == 0) continue;
    total += logistic_sum(rows, *own, ratio.numerator, attribute) / of_cost;
    ++counted;
  }
  return counted == 0 ? 0.0 : total / static_cast<double>(counted);
}

IndividualMoments MomentsOfIndividuals(const MixedLogit& mixed, const RandomParameters& random,
                                       const ChoiceSet& choices, const Vector& estimates) {
  Vector b(mixed.places.size());
  for (size_t j = 0; j < b.size(); ++j) b[j] = mixed.places[j] ? estimates[*mixed.places[j]] : 0;
  const size_t individuals = mixed.individuals.groups.size();
  // The scaled logit's coefficients all vary, by their scale.
  const bool every = random.scale && random.scale->every_coefficient;
  // The columns of the moments are the random coefficients, or all those of the utilities where
  // the scale makes them all vary: 9 estimates, 4 of them in random.parameters, leave 5.
  const size_t r = every ? estimates.size() - random.parameters.size() : random.count();
  IndividualMoments moments{.means = Matrix(individuals, r),
                            .deviations = Matrix(individuals, r),
                            .ratio_means = Matrix(individuals, random.ratios.size()),
                            .ratio_deviations = Matrix(individuals, random.ratios.size())};
  if (random.attendance)
    moments.coefficient_means = Matrix(individuals, estimates.size() - random.parameters.size());
  const bool wtp_space = random.scale && random.scale->wtp_space;
  // Otherwise these two stay without columns, by which KeepIndividualEstimates knows to keep the
  // moments of the coefficients.
  if (wtp_space) {
    moments.wtp_means = Matrix(individuals, r);
    moments.wtp_deviations = Matrix(individuals, r);
  }
  // The posterior weights are taken to add to 1. Weights 0.25 and 0.75 on the values 1 and 3 give
  // a mean of 2.5 and a second moment of 7, so a deviation of sqrt(7 - 6.25) = 0.866. The absolute
  // value keeps a difference that rounds to just below 0 from becoming NaN.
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
  // at_points lists the random coefficients, then the error components, then a row for each skewed
  // one in the order of `skewed`. With r = 2 and one component, the first skew part is row 3.
  const size_t skew_row = r + random.components.size();
  for (size_t i = 0; i < individuals; ++i) {
    // The attendance model goes before the scaled one and that before the plain mixture. The
    // weights and the coefficients must come from the same model, as they are paired by point.
    const Vector posterior = mixed.attendance ? mixed.attendance->Posterior(b, i)
                             : mixed.scaled   ? mixed.scaled->Posterior(b, i)
                                              : mixed.mixed->Posterior(b, i);
    const Matrix at_points = mixed.attendance ? mixed.attendance->CoefficientsAtPoints(b, i)
                             : mixed.scaled   ? mixed.scaled->CoefficientsAtPoints(b, i)
                                              : mixed.mixed->CoefficientsAtPoints(b, i);
    // The coefficient of the utilities `k` at point p; of the attendance model, each as its
    // attention scales it.
    const auto coefficient = [&](size_t k, size_t p) {
      if (random.attendance) {
        return k < random.count() ? random.random[k].sign * at_points(k, p) : at_points(k, p);
      }
      // A coefficient that does not vary is the same at every point, so a ratio may mix a random
      // numerator with a fixed cost.
      if (k >= r) return estimates[k];
      double value = at_points(k, p);
      if (mixed.scaled) return k < random.count() ? random.random[k].sign * value : value;
      // The skew part is a coefficient of its own, of the same mean.
      if (const auto at = std::ranges::find(skewed, k); at != skewed.end()) {
        // Both parts contain the mean, so one is taken off: with an estimate of 1, a value of 1.4
        // and a skew part of 1.3, the coefficient is 1.7.
        value += at_points(skew_row + static_cast<size_t>(at - skewed.begin()), p) - estimates[k];
      }
      return random.random[k].sign * value;
    };
    for (size_t k = 0; k < r; ++k) {
      moments_of(
          posterior, [&](size_t p) { return coefficient(k, p); }, moments.means(i, k),
          moments.deviations(i, k));
    }
    // Runs only for the attendance model, as the matrix has no columns otherwise. The values are
    // left without the sign, to fit the turned attributes in RowValuesOfTheMixture, and the
    // deviation is dropped.
    for (size_t k = 0; k < moments.coefficient_means.columns(); ++k) {
      double deviation = 0;
      moments_of(
          posterior, [&](size_t p) { return at_points(k, p); }, moments.coefficient_means(i, k),
          deviation);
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
            // A cost coefficient of exactly 0 at a point gives a ratio of 0 there, so that one
            // draw does not make the mean infinite. Otherwise 0.6 over a cost of -0.2 gives 3.
            if (cost == 0) return 0.0;
            const double ratio_of_coefficients = -coefficient(ratio.numerator, p) / cost;
            if (!random.regret) return ratio_of_coefficients;
            // The regrets take the attributes as the data hold them.
            const auto held = [&](size_t k) {
              // `coefficient` has applied the sign, and applying it again takes it off.
              const double b = coefficient(k, p);
              return k < random.count() ? random.random[k].sign * b : b;
            };
            return ratio_of_coefficients * RegretSlopeRatio(*mixed.data, choices, ratio, i,
                                                            held(ratio.numerator),
                                                            held(ratio.denominator));
          },
          moments.ratio_means(i, q), moments.ratio_deviations(i, q));
      // The size of the mean is kept and its sign dropped; the deviation was computed before this
      // and still belongs to the signed ratios.
      moments.ratio_means(i, q) = std::abs(moments.ratio_means(i, q));
    }
  }
  return moments;
}

void KeepIndividualEstimates(Engine& engine, const ModelOptions& options,
                             const ChoiceSample& sample, const MixedLogit& mixed,
                             const RandomParameters& random, const IndividualMoments& moments,
                             ModelReport& report) {
  const bool parameters = options.parameters.keep_all;
  // Ratios are kept even if ;Par is absent, so both must be missing for there to be nothing to do.
  if (!parameters && random.ratios.empty()) return;
  std::vector<size_t> kept;
  for (size_t k = 0; k < random.count(); ++k) {
    if (random.random[k].keep_individual) kept.push_back(k);
  }
  // If no parameter is marked, every column of the moments is kept, which may be more than the
  // random parameters where the scale makes all coefficients vary.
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
    // Variables and columns are paired in order up to the shorter of the two, so a surplus of
    // either is left alone.
    for (size_t m = 0; m < std::min(variables.size(), values_of_individuals.columns()); ++m) {
      Vector values(rows.size());
      for (size_t i = 0; i < individuals; ++i) {
        const Block of = mixed.individuals.groups[i];
        // Groups are blocks of positions in the sample, not row numbers of the data; StoreSeries
        // gets sample.rows along with the values.
        for (size_t row = of.begin; row < of.end; ++row) values[row] = values_of_individuals(i, m);
      }
      StoreSeries(engine, rows, variables[m].variable, values);
    }
  };
  // The series must be stored before the matrices go to the report, which moves `means` away.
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

void KeepLogLikelihoodTerms(Engine& engine, const ModelOptions& options, const ChoiceSample& sample,
                            const MixedLogit& mixed, const Likelihood& likelihood,
                            VectorView estimates) {
  const std::optional<VariableId> variable = options.log_likelihood_variable;
  if (!variable) return;
  const Vector terms = LogLikelihoodTermsAt(likelihood, estimates);
  const VectorView weights = likelihood.units().weights().values();
  const Responses& responses = sample.data.responses;
  // Only an individual choice without a panel is searched for its chosen row; otherwise the span
  // stays empty and the term goes on the individual's last row.
  const std::span<const double> chosen =
      IsIndividualChoice(responses) && !options.panel.periods.given() ? AmountsOf(responses)
                                                                      : std::span<const double>();
  Vector values(sample.rows.size());
  for (size_t i = 0; i < mixed.individuals.groups.size(); ++i) {
    const Block rows = mixed.individuals.groups[i];
    if (rows.size() == 0) continue;
    // One row carries the whole term and the others stay 0, so the series adds up to the weighted
    // sum of the terms. For rows 10 to 13 with the choice on 11, the walk starts at 13 and stops
    // at 11; if nothing is chosen it ends on the first row.
    size_t row = rows.end - 1;
    while (!chosen.empty() && row > rows.begin && chosen[row] == 0) --row;
    values[row] = (weights.empty() ? 1.0 : weights[i]) * terms[i];
  }
  EstimationSample rows;
  rows.rows.assign(sample.rows.begin(), sample.rows.end());
  StoreSeries(engine, rows, *variable, values);
}

// ;Cprob= alone does not count here, since its probabilities are simulated with or without the
// moments.
bool KeepsRowsAtIndividuals(const ModelOptions& options) {
  const PredictionOptions& asked = options.predictions;
  const auto given = [](const OptionText& name) { return name && !name->empty(); };
  return options.panel.periods.given() &&
         (given(asked.probabilities) || given(asked.utility) || given(asked.residuals));
}

void RunStepsAfterTheFit(Engine& engine, const ModelOptions& options, const ChoiceModel& model,
                         const ChoiceSample& sample, const MixedLogit& mixed,
                         const Vector& estimates, const SymmetricMatrix& covariance,
                         const IndividualMoments* moments) {
  // model.random must be set. The predictor lives on the stack and is passed by reference to the
  // steps below, which use it within this call.
  const RandomParameters& random = *model.random;
  const MixedLogitPredictor predictor(sample, random, mixed);
  if (KeepsRowValues(options)) {
    // The moments are passed on only for a panel with such values asked for; a null pointer
    // selects the simulated values.
    KeepRowResults(engine, options, sample,
                   RowValuesOfTheMixture(sample, random, predictor, estimates,
                                         KeepsRowsAtIndividuals(options) ? moments : nullptr),
                   estimates, true);
  }
  ReportAlternativeStatistics(engine, options, model, sample, predictor, estimates);
  // The draws are chosen in the same order of models as in MomentsOfIndividuals, so the plain
  // mixture must be there when the other two are not.
  RunChoiceModelPostEstimation(engine, options,
                               {.model = model,
                                .sample = sample,
                                .predictor = predictor,
                                .kind = PredictedModelKind::RandomParameters,
                                .estimates = estimates,
                                .covariance = covariance,
                                .draws = mixed.attendance ? mixed.attendance->draws().points()
                                         : mixed.scaled   ? mixed.scaled->draws().points()
                                                          : mixed.mixed->draws().points()});
}

}  // namespace rorode
