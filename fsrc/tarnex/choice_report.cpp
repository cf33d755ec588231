#include "tarnex/choice_report.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "estimation/results/test_result.h"
#include "format/format.h"

namespace rorode {

int TreeLevels(const ChoiceTree& tree) {
  size_t limbs = 0;
  for (const ChoiceTree::Trunk& trunk : tree.trunks) limbs += trunk.limbs.size();
  if (tree.trunks.size() > 1) return 4;
  return limbs > 1 ? 3 : 2;
}

namespace {

std::string ResponseKindText(const Responses& responses) {
  if (std::holds_alternative<Shares>(responses)) return "proportions.";
  if (std::holds_alternative<Counts>(responses)) return "frequencies.";
  return "ind. choices";
}

// The row of the fit table of a reference log likelihood: R-squared and its adjustment for the
// parameters among the free choices.
std::string FitRow(std::string_view format, std::string_view name, double reference,
                   const ChoiceSample& sample, const ChoiceBaseline& baseline, const Fit& fit) {
  const double logl = fit.log_likelihood;
  const double rows = std::max(baseline.chosen_rows - static_cast<double>(sample.used()), 1.0);
  const double less = std::max(rows - static_cast<double>(fit.free_count), 1.0);
  const double r2 = 1 - logl / reference;
  const double adjusted = less > 1 ? 1 - (logl / reference) * (rows / less) : 1.0;
  return format::Text(format, name, reference, r2, adjusted);
}

// The note under the rows of the fit table, and its rule.
void CloseFitTable(std::vector<std::string>& lines, const UtilitySpecification& utilities) {
  lines.emplace_back("Note: R-sqrd = 1 - logL/Logl(constants)");
  if (!utilities.full_constants) {
    lines.emplace_back("Warning:  Model does not contain a full");
    lines.emplace_back("set of ASCs. R-sqrd is problematic. Use");
    lines.emplace_back("model setup with ;RHS=one to get LogL0.");
  }
  lines.push_back(std::string(39, '-'));
}

// The fit table of a tree: against no coefficients, the constants and the start values, the
// multinomial logit's estimates. It is shown where the constants-only model comes from the sample
// shares, or from a run with ;ASC. Gives the pseudo R-squared against the start values when shown.
std::optional<double> TreeFitTable(std::vector<std::string>& lines, const ChoiceSample& sample,
                                   const UtilitySpecification& utilities,
                                   const ChoiceBaseline& baseline, const Fit& fit,
                                   std::optional<double> constants, bool from_shares,
                                   double start_log_likelihood) {
  if (!from_shares && !constants) return std::nullopt;
  // The two ratios stand apart, as in the table of a model without a tree.
  constexpr std::string_view kRow = "(A15,1X,F10.4,2(1X,F6.4))";
  const std::string rule(39, '-');
  lines.push_back(rule);
  lines.emplace_back("            Log likelihood R-sqrd R2Adj");
  lines.push_back(FitRow(kRow, "No coefficients", baseline.no_coefficients, sample, baseline, fit));
  if (!constants && IsIndividualChoice(sample.data.responses) && !sample.variable_sets) {
    constants = baseline.constants_only;
  }
  if (!constants) {
    lines.emplace_back("Constants only can be computed directly");
    lines.emplace_back("               Use TARNEX ;...;RHS=ONE$");
  } else if (*constants < 0) {
    lines.push_back(FitRow(kRow, "Constants only", *constants, sample, baseline, fit));
  }
  lines.push_back(FitRow(kRow, "At start values", start_log_likelihood, sample, baseline, fit));
  CloseFitTable(lines, utilities);
  lines.push_back(
      format::Text("('Response data are given as ',A12)", ResponseKindText(sample.data.responses)));
  return 1 - fit.log_likelihood / start_log_likelihood;
}

}  // namespace

FitNotes FitLines(const ModelOptions& options, const ChoiceSample& sample, const ChoiceSet& choices,
                  const UtilitySpecification& utilities, const ChoiceBaseline& baseline,
                  const Fit& fit, std::optional<double> kept_constants,
                  std::optional<double> start_log_likelihood) {
  FitNotes notes;
  std::vector<std::string>& lines = notes.lines;
  const Responses& responses = sample.data.responses;
  const bool ranked =
      std::holds_alternative<Ranks>(responses) || std::holds_alternative<BestWorst>(responses);
  const double logl = fit.log_likelihood;
  if (start_log_likelihood) {
    const bool from_shares =
        IsIndividualChoice(responses) && !sample.weighted && choices.population_shares.empty();
    notes.pseudo_r_squared = TreeFitTable(lines, sample, utilities, baseline, fit, kept_constants,
                                          from_shares, *start_log_likelihood);
  } else if (!ranked) {
    const std::string rule(39, '-');
    lines.push_back(rule);
    lines.emplace_back("            Log likelihood R-sqrd R2Adj");
    // The constants-only model from the sample shares is that of individual choices among a fixed
    // choice set, unweighted; otherwise a run with ;ASC supplies it.
    const bool from_shares = IsIndividualChoice(responses) && !sample.variable_sets &&
                             !sample.weighted && choices.population_shares.empty();
    std::optional<double> constants = kept_constants;
    if (!constants && from_shares) constants = baseline.constants_only;
    if (!constants) {
      lines.emplace_back("Constants only must be computed directly");
      lines.emplace_back("               Use TARNEX ;...;RHS=ONE$");
    } else if (*constants < 0) {
      lines.push_back(FitRow("(A15,1X,F10.4,2(1X,F6.3))", "Constants only ", *constants, sample,
                             baseline, fit));
    }
    CloseFitTable(lines, utilities);
    // Parameters held (the constants of an alternative left out of the choice set, a ;Fix) count
    // for none.
    const size_t alternatives = choices.size();
    const size_t free_constants = ConstantsOfShares(baseline);
    if (constants && utilities.constants + 1 == alternatives && fit.free_count > free_constants &&
        *constants < logl) {
      const ChiSquaredTest test{2 * (logl - *constants), fit.free_count - free_constants};
      lines.push_back(
          format::Text("('Chi-squared[',I2,']          =',F13.5)", test.degrees, test.statistic));
      lines.push_back(format::Text("('Prob [ chi squared > value ] =',F9.5)", test.p_value()));
    }
    lines.push_back(
        format::Text("('Response data are given as ',A12)", ResponseKindText(responses)));
  } else if (std::holds_alternative<Ranks>(responses)) {
    lines.emplace_back("Model estimated using RANK data for LHS");
  } else {
    lines.emplace_back("Model fit with  Best/Worst data for LHS");
    switch (std::get<BestWorst>(responses).sequence) {
      case BestWorstSequence::Simultaneous:
        lines.emplace_back("Simultaneous choices of best and worst.");
        break;
      case BestWorstSequence::BestFirst:
        lines.emplace_back("Sequential choices are best then worst.");
        break;
      case BestWorstSequence::WorstFirst:
        lines.emplace_back("Sequential choices are worst then best.");
        break;
    }
  }
  if (ranked) {
    lines.emplace_back("ASCs only model  must be fit separately");
    lines.emplace_back("to compute pseudo RSQ.  Use ;RHS = ONE$");
  }
  lines.push_back(format::Text("('Number of obs.=',I6,', skipped',I5,' obs')", sample.used(),
                               sample.skipped.size()));
  (void)options;
  return notes;
}

void KeepFitStatistics(ModelReport& report, double log_likelihood, const ChoiceBaseline& baseline,
                       std::optional<double> kept_constants, const FitNotes& notes) {
  report.statistics = {
      {"Log-L", log_likelihood},
      {"R2nocoef", 1 - log_likelihood / baseline.no_coefficients},
      {"R2consts", 1 - log_likelihood / kept_constants.value_or(baseline.constants_only)}};
  if (notes.pseudo_r_squared)
    report.scalars.others.push_back({"PSEUDOR2", *notes.pseudo_r_squared});
}

}  // namespace rorode
