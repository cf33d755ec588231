/*
 * Holds what the binary estimators share: the names and codes of the three links, least squares
 * starting values, and notes for the results box. LinkOf turns the options into one of three
 * constants, and BinaryStartValues uses its distribution to transform proportions before the
 * regression. The functions for notes only append to the caller's list, so the order of calls is
 * the order of printing.
 */
#include "choice/binary/probit_forms.h"

#include <algorithm>
#include <cmath>

#include "common/model_options.h"
#include "common/options/choice_options.h"
#include "criteria/link.h"
#include "format/fitted_numbers.h"
#include "format/format.h"
#include "linear/start_values.h"

namespace rorode {
namespace {

constexpr ProbitLink kNormal{
    LinkCdf::Normal, "Binomial Probit Model", "Random Effects Binary Probit Model", "Probit",
    "Probit",        PredictionKind::Probit,  PredictionKind::RandomEffectsProbit};
constexpr ProbitLink kExtremeValue{LinkCdf::ComplementaryLogLog,
                                   "Binomial CompLogLog Model",
                                   "Random Effects Complement.Log Log Model",
                                   "ExtValue",
                                   "Compl.LogLog",
                                   PredictionKind::ComplementaryLogLog,
                                   PredictionKind::RandomEffectsComplementaryLogLog};
constexpr ProbitLink kGompertz{
    LinkCdf::Gompertz, "Binomial LogLog Model",  "Random Effects Gompit Prob. Model.", "Gompertz",
    "Log Log",         PredictionKind::Gompertz, PredictionKind::RandomEffectsGompertz};

// F^-1(p), with p kept away from 0 and 1.
Series TransformedProportions(LinkCdf link, const Series& y) {
  // A proportion of 0 would go to minus infinity under the normal link and spoil the regression;
  // held at .0001 it gives about -3.72.
  Vector values;
  for (const double p : y) values.push_back(LinkQuantile(link, std::clamp(p, 0.0001, 0.9999)));
  return {"InvF(P)", std::move(values)};
}

}  // namespace

// The reference is to a constant that lasts as long as the program, so callers may keep it. Any
// link but the two named here, the logistic included, gets the normal one.
const ProbitLink& LinkOf(const ModelOptions& options) {
  if (options.choice->link == ChoiceLink::ExtremeValue) return kExtremeValue;
  return options.choice->link == ChoiceLink::Gompertz ? kGompertz : kNormal;
}

Vector BinaryStartValues(Engine& engine, const ModelOptions& options,
                         const EstimationSample& sample, bool has_proportions) {
  const bool fractional = has_proportions;
  // Declared outside the branch because `regression` below refers to it until the function
  // returns.
  std::optional<EstimationSample> transformed;
  if (fractional) {
    transformed =
        sample.WithEquation(TransformedProportions(LinkOf(options).cdf, sample.y()), sample.x);
  }
  const EstimationSample& regression = fractional ? *transformed : sample;
  LeastSquaresFit fit = FitLeastSquares(engine, regression, OnPerfectFit::Accept);
  if (options.output.show_least_squares) {
    // The latent scale of transformed proportions is 1.
    if (fractional) fit.variance = 1;
    PrintLeastSquares(engine, options, regression, fit,
                      fractional ? "Minimum Chi-squared Estimates. Y is transformed."
                                 : "Dependent variable is binary, y=0 or y not equal 0");
  }
  return fit.coefficients;
}

void AddPanelNotes(std::vector<std::string>& notes, const Grouping& periods, size_t groups,
                   size_t skipped) {
  // A variable that gives the periods means groups of differing size; otherwise one fixed size is
  // shown.
  notes.push_back(periods.variable
                      ? format::Text("('Unbalanced panel has',I7,' individuals')", groups)
                      : format::Text("('Sample is',I3,' pds and',A,' individuals.')", periods.size,
                                     format::FormatSpacedCount(groups, 6)));
  if (skipped > 0) {
    notes.push_back(format::Text("('Missing data: Skipped',I9,' individuals.')", skipped));
  }
}

void AddSandwichNotes(std::vector<std::string>& notes, const ModelOptions& options,
                      const Fit& fit) {
  if (!fit.robust) return;
  if (options.covariance.robust) notes.push_back("Robust VC=<H>G<H> used for estimates.");
  notes.push_back("Choice based sampling correction made");
}

}  // namespace rorode
