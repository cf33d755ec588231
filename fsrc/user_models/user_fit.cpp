/*
 * Separates the parameters of a user's function into those held at their start values and those
 * left free, and converts vectors and matrices between the two sizes. ReadFixedParameters makes
 * the flags, one for each label, that FreeBlock, Expanded and FreeParameters take, so all of them
 * agree on which position is free and keep the free parameters in their original order. The rest
 * serves the reports of a fit: its table names, its title, the box of a GMM fit and an inverse
 * that ends the run when the matrix is singular.
 */
#include "user_models/user_fit.h"

#include <algorithm>

#include "common/engine.h"
#include "common/messages.h"
#include "common/output.h"
#include "common/report_lines.h"
#include "common/scanning.h"
#include "common/text.h"
#include "estimation/optimize.h"
#include "numerics/factorization.h"
#include "numerics/linear_algebra.h"
#include "numerics/probability/distributions.h"
#include "user_models/user_function_setup.h"
#include "user_models/user_model_data.h"

namespace rorode {
namespace {

constexpr size_t kTitleWidth = 38;
constexpr size_t kGmmBoxWidth = 47;

}  // namespace

std::vector<ParameterName> ParameterNames(const UserFunctionSpecification& specification) {
  std::vector<ParameterName> names;
  for (const std::string& label : specification.labels) names.push_back({label, label});
  return names;
}

// Items are matched to the labels by FindParameter, so case and blanks do not matter. The start
// vector must hold a value for each label, because the held ones are read from it by position.
FixedParameters ReadFixedParameters(Engine& engine, const OptionText& fix,
                                    const UserFunctionSpecification& specification,
                                    VectorView start) {
  constexpr size_t kMostFixed = 20;
  const size_t k = specification.labels.size();
  std::vector<bool> fixed(k, false);
  if (fix) {
    const std::string text = UpperCaseText(SqueezeBlanks(*fix));
    if (text == "ALL" || text.empty()) {
      fixed.assign(k, true);
    } else {
      size_t count = 0;
      for (const std::string_view item : SplitOutsideBrackets(text, ',')) {
        const std::optional<size_t> parameter = FindParameter(specification, item);
        // An item that is no label fails, and so does the 21st item. A label given twice counts
        // twice towards that limit but sets the same flag.
        if (!parameter || ++count > kMostFixed) Fail(engine, Message::MinimizeBadFixedValues);
        fixed[*parameter] = true;
      }
    }
  }
  // With all of them held there is nothing to estimate: the function is evaluated at the start
  // values, which are shown with their covariance there.
  const bool all = std::ranges::all_of(fixed, [](bool f) { return f; });
  // The flags are cleared so that the map and the helpers treat every parameter as free, and the
  // returned all tells the caller that nothing is to be estimated. Listing every label has the
  // same effect as ALL.
  if (all) fixed.assign(k, false);
  std::vector<ParameterRule> rules;
  for (size_t p = 0; p < k; ++p) {
    // A held parameter gets an empty name and its value, a free one a name made from its position.
    // With three labels, the second of them held and start values 1, 2, 3, the rules are P0, the
    // value 2, and P2.
    rules.push_back(fixed[p] ? ParameterRule{"", start[p]}
                             : ParameterRule{"P" + std::to_string(p)});
  }
  return {ParameterMap(rules), std::move(fixed), all};
}

SymmetricMatrix FreeBlock(const SymmetricMatrix& full, const std::vector<bool>& fixed) {
  std::vector<size_t> free;
  for (size_t p = 0; p < fixed.size(); ++p) {
    if (!fixed[p]) free.push_back(p);
  }
  return SubMatrix(full, free);
}

SymmetricMatrix Expanded(const SymmetricMatrix& free, const std::vector<bool>& fixed) {
  SymmetricMatrix full(fixed.size());
  std::vector<size_t> at;
  for (size_t p = 0; p < fixed.size(); ++p) {
    if (!fixed[p]) at.push_back(p);
  }
  for (size_t i = 0; i < at.size(); ++i) {
    // The positions in at ascend, so each element written stays on or below the diagonal. With
    // only the middle one of three parameters fixed, at is 0, 2 and free(1, 0) goes to full(2, 0).
    for (size_t j = 0; j <= i; ++j) full(at[i], at[j]) = free(i, j);
  }
  return full;
}

Vector FreeParameters(VectorView b, const std::vector<bool>& fixed) {
  Vector free;
  for (size_t p = 0; p < b.size(); ++p) {
    if (!fixed[p]) free.push_back(b[p]);
  }
  return free;
}

void PrintTitle(Engine& engine, std::string_view title) {
  ReportLines box = ReportLines::StartFramedBox(0, kTitleWidth);
  box.AddText(std::string(title));
  box.AddBoxRule();
  engine.out().WriteResultsPageHeader();
  engine.out().FlushReportLines(box);
}

// Fail must not return here, since the inverse is dereferenced straight after the test.
SymmetricMatrix InvertOrFail(Engine& engine, const SymmetricMatrix& a) {
  std::optional<SymmetricMatrix> inverse = InvertSymmetricMatrix(a, kSingularTolerance);
  if (!inverse) {
    Fail(engine, Message::CovarianceSingular, ExitStatus::SingularCovariance);
  }
  return std::move(*inverse);
}

ReportLines GmmBox(const MomentWeights& gmm, const GmmSummary& summary) {
  ReportLines box = ReportLines::StartFramedBox(0, kGmmBoxWidth);
  box.AddText(gmm.of_instruments_only ? "Instrumental Variables (NLIV)"
                                      : "Instrumental Variables (NLGMM)");
  box.AddLine("('GMM Estimator - Lags',6X,'=',I3,' Periods')", gmm.lags);
  box.AddText("Value of the GMM criterion:");
  // The apostrophes are passed as A1 arguments because the format's own literals are delimited by
  // apostrophes. The line reads e(b)'Z inv(Z'WZ) Z'e(b).
  box.AddLine("('e(b)',A1,'Z inv(Z',A1,'WZ) Z',A1,'e(b)     =',G14.7)", "'", "'", "'",
              summary.criterion);
  if (summary.sum_of_squares) {
    // Both labels are eight characters wide, the second padded with blanks, to fill the A8 field
    // and keep the equals sign in place.
    box.AddLine("('Sum of functions ',A8,' = ',G15.7)", summary.has_lhs ? "[e(b)]^2" : "f(x,b)  ",
                *summary.sum_of_squares);
  }
  box.AddLine("('Criterion is computed with',I4,' moments.')", summary.moments);
  if (summary.tests_moments) {
    // The criterion is chi-squared with as many degrees of freedom as moments over parameters.
    const size_t degrees = summary.moments - std::min(summary.moments, summary.parameters);
    // With no degrees of freedom, or a criterion that is zero but for rounding, the distribution
    // is not called and the level is shown as 1.
    const double p_value = summary.criterion <= 1e-4 || degrees == 0
                               ? 1.0
                               : ChiSquaredPValue(static_cast<double>(degrees), summary.criterion);
    box.AddLine("('Degrees of freedom = #eqn-#parms = ',I4)", degrees);
    box.AddLine("('Significance level',11X,F10.5)", p_value);
  }
  if (gmm.of_instruments_only) {
    box.AddText("Note: True GMM weight matrix was singular.");
    box.AddText("Used inv(S Kronecker ZtZ) for wt matrix.");
    box.AddText("This wt. matrix is NL3SLS, not true gmm.");
  }
  box.AddLine("('Estimation problem for',I3,' parameters.')", summary.parameters);
  box.AddLine("('Sample size is',I6,' observations.')", summary.observations);
  box.AddBoxRule();
  return box;
}

}  // namespace rorode
