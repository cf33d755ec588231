/*
 * Measures how far a fit without some alternatives lies from an earlier fit of the full choice
 * set, as a chi-squared statistic in the differences of their coefficients. The earlier fit is
 * read from the engine's named matrices, so its results must be there before the test runs. The
 * statistic and the reasons for not testing alike come back as lines of text.
 */
#include "tarnex/iia_test.h"

#include <algorithm>

#include "common/engine.h"
#include "common/matrix_table.h"
#include "estimation/results/test_result.h"
#include "format/format.h"
#include "numerics/factorization.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

constexpr size_t kMostNamesListed = 5;

std::string NamesLine(const ChoiceSet& choices, const std::vector<size_t>& alternatives) {
  std::string line;
  for (size_t i = 0; i < alternatives.size(); ++i) {
    const std::string& label = choices.labels[alternatives[i]];
    // Five names fill 4 x 9 + 7 = 43 columns: the fifth takes seven columns and no space after it.
    line += i < 4 ? format::Text("(A8,1X)", label) : format::Text("(A7)", label);
  }
  return line;
}

std::vector<std::string> CouldNotTest(std::string_view reason) {
  return {"Could not carry out Hausman test for IIA.", std::string(reason)};
}

const Matrix* EitherMatrix(const MatrixTable& matrices, std::string_view first,
                           std::string_view second) {
  const Matrix* found = matrices.GetNamedMatrix(first);
  return found ? found : matrices.GetNamedMatrix(second);
}

}  // namespace

std::vector<std::string> RunHausmanIiaTest(Engine& engine, const ChoiceSet& choices,
                                           const UtilitySpecification& utilities, const Fit& fit) {
  if (!choices.excluded.empty()) {
    if (choices.excluded.size() > kMostNamesListed) {
      return {"Use ;Show Tree with model to obtain list."};
    }
    return {"Restricted choice set. Excluded choices:", NamesLine(choices, choices.excluded)};
  }
  if (utilities.omitted.empty()) return {};

  const size_t k = utilities.coefficients.size();
  const Matrix* b = EitherMatrix(engine.matrices(), "BU", "B");
  const Matrix* v = EitherMatrix(engine.matrices(), "VU", "VARB");
  // The earlier model may hold further parameters after the utility coefficients: with k = 3, a B
  // of five rows and a 5 by 5 VARB pass, and only places 0 to 2 are read. The null tests come
  // first because the others dereference.
  if (!b || !v || b->rows() < k || b->columns() != 1 || !v->is_square() || v->rows() != b->rows()) {
    return CouldNotTest("Previous model is not the right dimension. ");
  }
  // Over the coefficients that the model without the alternatives estimates, D = Vr - Vu, which is
  // positive semidefinite when IIA holds (Hausman and McFadden, 1984).
  std::vector<size_t> estimated;
  for (size_t j = 0; j < k; ++j) {
    // These places index both fits, so the coefficients must stand in the same order in each.
    // Fixed ones do not count in the degrees of freedom: k = 4 with one fixed gives m = 3.
    if (!fit.is_fixed(j)) estimated.push_back(j);
  }
  const size_t m = estimated.size();
  SymmetricMatrix difference(m);
  Vector d(m);
  for (size_t a = 0; a < m; ++a) {
    d[a] = (*b)(estimated[a], 0) - fit.estimates[estimated[a]];
    for (size_t c = 0; c <= a; ++c) {
      difference(a, c) =
          fit.covariance(estimated[a], estimated[c]) - (*v)(estimated[a], estimated[c]);
    }
  }
  const std::optional<SymmetricMatrix> inverse =
      InvertSymmetricMatrix(difference, kSingularTolerance);
  if (!inverse) return CouldNotTest("Difference matrix is not positive definite.");
  const double statistic = QuadraticForm(*inverse, d);
  // Written as a negation so that NaN is refused too. A matrix that has an inverse may still be
  // indefinite, and the quadratic form can then be negative.
  if (!(statistic > 0)) return CouldNotTest("Chi-squared statistic is not positive.     ");
  const ChiSquaredTest test{statistic, m};
  return {
      "Hausman test for IIA.  Excluded choices", NamesLine(choices, utilities.omitted),
      format::Text("('ChiSqrd[',I2,'] =',F9.4,', Pr(C>c) =',F6.4)", m, statistic, test.p_value())};
}

}  // namespace rorode
