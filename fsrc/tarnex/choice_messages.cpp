#include "tarnex/choice_messages.h"

#include <array>

#include "common/messages.h"

namespace rorode {
namespace {

constexpr int kFirstNumber = 1000;

constexpr std::array<std::string_view, 19> kStatusTexts{
    "Syntax problem in tree spec or expected ; or $ not found.",
    "Model defines too many alternatives (more than 500).",
    "A choice label appears more than once in the tree spec.",
    "Number of observations not a multiple of # of alternatives.",
    "Problem reading labels, or weights for choice based sample.",
    "Number of c.b.wts does not match number of alternatives.",
    "A weight given is not between zero and one.",
    "The weights given do not sum to one.",
    "Expected [ in limb specification was not found.",
    "Expected ( in branch specification was not found.",
    "A branch label appears more than once in the tree.",
    "A choice label in a branch spec. is not in ;CHOICES list",
    "Branch specifications are not separated by commas.",
    "One or more ;CHOICE labels does not appear in the tree.",
    "One or more ;CHOICE labels appears more than once in tree.",
    "The model must have either 1 or 3 LHS variables. Check spec",
    "Nested logit model must include ;MODEL:... or ;RHS spec.",
    "There is an unidentified variable name in the equation.",
    "Model spec. exceeds an internal limit. See documentation.",
};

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

void FailChoiceModel(Engine& engine, int status, std::string_view text) {
  if (status >= 1 && status <= static_cast<int>(kStatusTexts.size())) {
    text = kStatusTexts[static_cast<size_t>(status - 1)];
  }
  Fail(engine, kFirstNumber + status, text);
}

std::string_view SkipReasonText(SkipReason reason) {
  const auto number = static_cast<size_t>(reason);
  return number >= 1 && number <= kSkipReasonTexts.size() ? kSkipReasonTexts[number - 1] : "";
}

}  // namespace rorode
