/*
 * Turns the reason for which an observation is skipped into its message, by looking up the number
 * of the enumerator in a fixed table.
 */
#include "tarnex/choice_messages.h"

#include <array>

namespace rorode {
namespace {

// The position is the link to the reason: the text of reason n stands at index n - 1, so a text
// inserted or moved shifts the messages of the reasons after it. New texts need the array size
// raised too; a size larger than the list would leave empty texts at the end.
constexpr std::array<std::string_view, 30> kSkipReasonTexts{
    "No choice was made by this individual",
    "Sum of LHS variable for individual should equal 1. Does not",
    "Sum of proportions does not equal 1.",
    "Sum of LHS variable for all alts is zero",
    "Missing value found for LHS variable",
    "Missing value found for weighting variable",
    "Missing value found for characteristic or attribute in utility",
    "Missing value found for utility in branch equation",
    "Missing value found for utility in limb equation",
    "Missing value found for utility in trunk equation",
    "Missing value found for LHS variable, one line format",
    "Restricted choice set. Indiv. chose one of the excluded alts.",
    "Missing value found for RPL=variable or MNP variance variable",
    "Trying to take log of nonpositive value in twig utility",
    "Box-Cox transformation is applied to nonpositive value in twig",
    "Trying to take log of nonpositive value in branch utility",
    "Box-Cox transformation applied to nonpositive value in branch",
    "Trying to take log of nonpositive value in limb utility",
    "Box-Cox transformation is applied to nonpositive value in limb",
    "Trying to take log of nonpositive value in trunk utility",
    "Box-Cox transformation is applied to nonpositive value in trunk",
    "IIA excluded choices. Individual chose one of excluded alts.",
    "Missing value for variables in covariance heterogeneity",
    "One line setup. LHS variable value is not in choices list.",
    "Individual data, LHS variable is not 0 or 1",
    "Universal choice set, ID var. (3rd LHS) takes same value twice",
    "Proportions data for LHS. Value found not a proportion [0 to 1]",
    "Frequency data for LHS. Value found not a nonnegative integer",
    "Universal choice set. LHS variable is < 0 or > no. of alts.",
    "Variable choice set size.2nd LHS var. must be same for all alts",
};

}  // namespace

// The view points into string literals, so it stays valid for the whole run and the caller owns
// nothing.
std::string_view SkipReasonText(SkipReason reason) {
  const auto number = static_cast<size_t>(reason);
  // Reason 1 reads index 0 and reason 30 index 29. Zero and numbers above 30 give an empty text
  // instead of a read outside the table; testing for 1 first also keeps number - 1 from wrapping
  // around.
  return number >= 1 && number <= kSkipReasonTexts.size() ? kSkipReasonTexts[number - 1] : "";
}

}  // namespace rorode
