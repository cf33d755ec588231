/*
 * Sums the observed choices of a sample into shares and reference log likelihoods, and prepares
 * the search and the covariance of a fit from them. DescribeChoices makes one pass over the
 * situations and fills a ChoiceBaseline, which must exist before the constants are counted, the
 * start values set or the choice-based weights formed. CorrectChoiceCovariance comes after the
 * search instead: it takes the scores at the final estimates and rewrites the Fit it is given.
 */
#include "tarnex/choice_fit.h"

#include <algorithm>
#include <cmath>

#include "common/model_options.h"
#include "common/options/discrete_choice_options.h"
#include "criteria/likelihood_sums.h"
#include "criteria/sandwich.h"

namespace rorode {
namespace {

// An alternative with a population share above this is left out of the choice-based weighting and
// keeps weight 1.
constexpr double kLargestShareWeighted = 0.9999;
constexpr double kSmallestSampleShare = 1e-6;
constexpr double kSmallestReferenceShare = 1e-6;

// The weight of the situation of each unit's first situation.
double WeightOf(const ChoiceSample& sample, size_t situation) {
  return sample.units.weight(situation);
}

}  // namespace

// Each kind of response is first turned into `chosen`, one number per row, so that shares and
// totals are summed by the same code below. Rankings and best-worst data add their part of
// `no_coefficients` in their own branch, amounts in the shared loop.
ChoiceBaseline DescribeChoices(const ChoiceSample& sample) {
  const ChoiceLayout& layout = sample.data.layout;
  const Responses& responses = sample.data.responses;
  const std::span<const double> amounts = AmountsOf(responses);
  ChoiceBaseline baseline;
  baseline.sample_shares.assign(layout.alternative_count, 0.0);
  baseline.choosers.assign(layout.alternative_count, 0.0);
  for (size_t s = 0; s < layout.situation_count(); ++s) {
    const Block rows = layout.situations[s];
    const double w = WeightOf(sample, s);
    const auto n = static_cast<double>(rows.size());
    baseline.chosen_rows += n;
    Vector chosen(rows.size());
    if (!amounts.empty()) {
      for (size_t i = 0; i < rows.size(); ++i) chosen[i] = amounts[rows.begin + i];
    } else if (const auto* ranks = std::get_if<Ranks>(&responses)) {
      // Rows tied at the largest rank count as not placed, so they add no stage. Ranks 1, 2, 3, 3
      // have two placed rows and subtract w * (log 4 + log 3); a full ranking 1, 2, 3 also has
      // two, as its last place is then settled.
      double largest = 0;
      for (size_t r = rows.begin; r < rows.end; ++r) largest = std::max(largest, ranks->ranks[r]);
      // The stages of the ranking, each among the alternatives not yet placed.
      const auto placed = static_cast<size_t>(
          std::ranges::count_if(ranks->ranks.begin() + static_cast<ptrdiff_t>(rows.begin),
                                ranks->ranks.begin() + static_cast<ptrdiff_t>(rows.end),
                                [&](double rank) { return rank < largest; }));
      for (size_t stage = 0; stage < placed; ++stage) {
        baseline.no_coefficients -= w * std::log(n - static_cast<double>(stage));
      }
      // Only the first place enters the shares and the total weight; the later stages count in the
      // log likelihood alone.
      for (size_t i = 0; i < rows.size(); ++i) chosen[i] = ranks->ranks[rows.begin + i] == 1;
    } else {
      const auto& best_worst = std::get<BestWorst>(responses);
      const bool sequential = best_worst.sequence != BestWorstSequence::Simultaneous;
      // In sequence the second pick is made among the rows left by the first: four rows subtract w
      // * (log 4 + log 3).
      baseline.no_coefficients -= w * (std::log(n) + std::log(sequential ? n - 1 : n));
      for (size_t i = 0; i < rows.size(); ++i) chosen[i] = best_worst.codes[rows.begin + i] == 1;
    }
    double total = 0;
    double unweighted = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
      total += w * chosen[i];
      unweighted += chosen[i];
      if (!amounts.empty() && chosen[i] != 0)
        baseline.no_coefficients -= w * chosen[i] * std::log(n);
    }
    baseline.total_weight += total;
    // A situation of choices or proportions counts once, times its weight: its own total divides
    // the choices, not the weighted total, which would count every weight above 1 as 1.
    const bool counts = std::holds_alternative<Counts>(responses);
    // The floor of 1 avoids a division by zero where nothing is chosen. Two rows chosen in a
    // situation of weight 3 add 1.5 each to the shares, while `choosers` takes the full 3 for
    // each.
    const double scale = counts ? 1.0 : 1.0 / std::max(unweighted, 1.0);
    for (size_t i = 0; i < rows.size(); ++i) {
      baseline.sample_shares[layout.alternative[rows.begin + i]] += scale * w * chosen[i];
      baseline.choosers[layout.alternative[rows.begin + i]] += w * chosen[i];
    }
  }
  double sum = 0;
  // The shares must sum to 1 before the logarithms are taken. An alternative never chosen is
  // passed over, so that 0 log 0 counts as zero.
  for (const double share : baseline.sample_shares) sum += share;
  for (double& share : baseline.sample_shares) share /= sum;
  for (const double share : baseline.sample_shares) {
    if (share > 0) baseline.constants_only += baseline.total_weight * share * std::log(share);
  }
  return baseline;
}

// Shares 0.5, 0.3, 0.2 and 0 give 2. With nothing chosen the result is 0, since 0 - 1 would wrap
// around in an unsigned type.
size_t ConstantsOfShares(const ChoiceBaseline& baseline) {
  const auto chosen = static_cast<size_t>(
      std::ranges::count_if(baseline.sample_shares, [](double share) { return share > 0; }));
  return chosen > 0 ? chosen - 1 : 0;
}

UtilityForm UtilityFormOf(const ModelOptions& options, const UtilitySpecification& utilities) {
  // Random regret takes precedence: Box-Cox terms do not change the form once it is asked for.
  if (options.discrete_choice->random_regret) return UtilityForm::RandomRegret;
  return utilities.has_box_cox() ? UtilityForm::BoxCox : UtilityForm::Linear;
}

Vector LogitStartValues(const UtilitySpecification& utilities, const ChoiceBaseline& baseline) {
  Vector start;
  for (const ChoiceCoefficient& coefficient : utilities.coefficients) {
    start.push_back(coefficient.start);
  }
  double squares = 0;
  for (const double b : start) squares += b * b;
  // Starts this close to zero count as not given. A single 0.02 has square 0.0004 and is kept as
  // it stands, along with all the others.
  if (squares > 1e-4 || !utilities.full_constants) return start;
  // The reference is the alternative without a constant.
  const size_t alternatives = baseline.sample_shares.size();
  // Holds the index of each alternative's constant among the coefficients; an empty entry marks an
  // alternative without one.
  std::vector<std::optional<size_t>> constant_of(alternatives);
  for (const UtilityTerm& term : utilities.terms) {
    if (term.term.is_one()) constant_of[term.alternative] = term.coefficient;
  }
  const auto reference = std::ranges::find_if(constant_of, [](const auto& k) { return !k; });
  if (reference == constant_of.end()) return start;
  const double reference_share =
      baseline.sample_shares[static_cast<size_t>(reference - constant_of.begin())];
  // A reference hardly ever chosen would give huge log odds, or a division by zero, so the plain
  // starts are returned.
  if (reference_share < kSmallestReferenceShare) return start;
  for (size_t j = 0; j < alternatives; ++j) {
    const double share = baseline.sample_shares[j];
    // Shares 0.6 against a reference of 0.3 start the constant at log 2, about 0.69. Fixed
    // coefficients keep their value, and so do constants of alternatives never chosen, whose
    // logarithm would be infinite.
    if (constant_of[j] && share > 0 && !utilities.coefficients[*constant_of[j]].fixed) {
      start[*constant_of[j]] = std::log(share / reference_share);
    }
  }
  return start;
}

// Call it once per fit: the covariance is both input and result, so a second call would apply the
// sandwich twice. An empty return does not mean that nothing changed, since clusters correct the
// covariance and leave their summary in `fit.clusters` without a line.
std::optional<std::string> CorrectChoiceCovariance(const ModelOptions& options,
                                                   const ChoiceSample& sample,
                                                   const SituationLikelihood& likelihood,
                                                   bool choice_based, Fit& fit) {
  const bool clustered = sample.units.clusters.has_value();
  const bool robust = options.covariance.robust;
  if (!clustered && !robust && !choice_based) return std::nullopt;
  // The outer product that stood in for a singular Hessian is not corrected by White's sandwich.
  if (!clustered && fit.outer_product_fallback) return std::nullopt;
  const SeriesList scores = ScoresAt(likelihood, fit.estimates);
  const Units& units = likelihood.units();
  if (clustered) {
    // Clusters are picked at the leader of each unit, to line up with scores and weights that are
    // held by unit.
    const ClusterLayout clusters = sample.units.clusters->Select(units.leaders());
    fit.covariance =
        Sandwich(fit.covariance, ClusterMeat(scores, units.weights(), clusters, false));
    fit.clusters = sample.units.clusters->summary;
    return std::nullopt;
  }
  fit.covariance = Sandwich(fit.covariance, WhiteMeat(scores, units.weights()));
  // A choice-based sample without the robust option gets the same sandwich but is not marked
  // robust, and its line differs.
  fit.robust = robust;
  return robust ? "Using robust VC matrix, V = <H>*GtG<<G>"
                : "V[b] adjusted for choice based sampling";
}

// The weights keep the total of the weighted alternatives when their population shares sum to 1.
// Population shares 0.3, 0.7 and 1 with sample shares 0.4, 0.4 and 0.2 give `sampled` = 0.8 and
// weights 0.6, 1.4 and 1; then 0.4 * 0.6 + 0.4 * 1.4 is again 0.8.
Vector ChoiceBasedWeights(const ChoiceSet& choices, const ChoiceBaseline& baseline) {
  const Vector& population = choices.population_shares;
  Vector weights(population.size(), 1.0);
  double sampled = 0;
  for (size_t j = 0; j < population.size(); ++j) {
    if (population[j] <= kLargestShareWeighted) sampled += baseline.sample_shares[j];
  }
  for (size_t j = 0; j < population.size(); ++j) {
    const double share = baseline.sample_shares[j];
    // A sample share near zero would make the quotient explode, so such an alternative keeps
    // weight 1.
    if (share > kSmallestSampleShare && population[j] <= kLargestShareWeighted) {
      weights[j] = population[j] * sampled / share;
    }
  }
  return weights;
}

}  // namespace rorode
