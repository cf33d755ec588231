/*
 * Presents responses as amounts per row. The span points into `responses`, which must outlive it,
 * and is empty for Ranks and BestWorst.
 */
#include "likelihoods/situations/choice_situations.h"

namespace rorode {

std::span<const double> AmountsOf(const Responses& responses) {
  if (const auto* choices = std::get_if<Choices>(&responses)) return choices->chosen;
  if (const auto* counts = std::get_if<Counts>(&responses)) return counts->counts;
  if (const auto* shares = std::get_if<Shares>(&responses)) return shares->shares;
  return {};
}

bool IsIndividualChoice(const Responses& responses) {
  return std::holds_alternative<Choices>(responses);
}

}  // namespace rorode
