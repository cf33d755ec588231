/*
 * Turns a mixed logit, described by its RandomParameters, into the text of its report. The title,
 * the headed blocks of parameters and the notes are returned or appended for the caller to place,
 * while the matrices and tables that follow go straight to the engine's output. No state is kept
 * here: the functions read the flags of RandomParameters to choose wording, and its index
 * functions to find each kind of parameter. In the vector of estimates the utility coefficients
 * come first, the random ones leading, and the parameters of `random.parameters` follow them.
 */
#include "tarnex/mixed_logit_report.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/engine.h"
#include "common/model_options.h"
#include "common/names.h"
#include "common/options/general_options.h"
#include "common/output.h"
#include "common/text.h"
#include "format/format.h"
#include "matrix/display.h"
#include "tarnex/choice_results.h"
#include "tarnex/random_parameters.h"
#include "tarnex/utility_specification.h"

namespace rorode {

// The blocks run in the order of the parameters: the utility coefficients, then ranges of
// `random.parameters`. The end of a range is usually the index function of the next kind, so a
// change in the order of the kinds must be made here too, or labels land under the wrong heading.
ParameterLayout LayoutOf(Engine& engine, const ChoiceModel& model,
                         std::optional<bool> regret_form) {
  const RandomParameters& random = *model.random;
  // The override changes the wording of the coefficient headings alone; no range depends on it.
  const bool regret = regret_form.value_or(random.regret);
  const std::vector<ChoiceCoefficient>& betas = model.utilities.coefficients;
  const std::vector<ChoiceCoefficient>& own = random.parameters;
  // Takes the half-open range [first, end) of `of`. An empty range still gives a block with its
  // heading, so a caller has to test first where that must not show.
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
    blocks.push_back(block(random.random_effects ? "Random effects in utility functions"
                           : regret              ? "Random parameters in regret functions"
                                                 : "Random parameters in utility functions",
                           betas, 0, r, BlockRole::Index));
  }
  const std::optional<ScaleHeterogeneity>& scale = random.scale;
  // One block for all the coefficients, or else a block for those left after the r random ones:
  // with 5 coefficients and r = 2, places 0 and 1 are random and 2 to 4 are shown here.
  if (scale && scale->every_coefficient) {
    blocks.push_back(block("Attributes in the Utility Functions (beta)", betas, 0, betas.size(),
                           BlockRole::Index));
  } else if (betas.size() > r) {
    blocks.push_back(block(regret ? "Nonrandom parameters in regret functions"
                                  : "Nonrandom parameters in utility functions",
                           betas, r, betas.size(), r > 0 ? BlockRole::Unnamed : BlockRole::Index));
  }
  if (!random.mean_shifters.empty()) {
    blocks.push_back(block("Heterogeneity in mean, Parameter:Variable", own, 0, random.spread(0),
                           BlockRole::MeanShift));
  }
  if (r > 0) {
    // With correlation the spread of parameter k is the diagonal element L(k, k). The standard
    // deviation then depends on the whole of row k of L, so the heading does not speak of one.
    blocks.push_back(block(random.correlated ? "Diagonal values in Cholesky matrix, L."
                           : random.random_effects
                               ? "Standard Deviations of Random Effects"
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
    // `wtp_space->parameter` is a place among the utility coefficients and serves the heading
    // only; the parameter shown comes from `own`.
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
  if (const std::optional<Attendance>& attendance = random.attendance) {
    std::vector<std::string> names;
    for (size_t j = 0; j < std::min<size_t>(attendance->items.size(), 4); ++j) {
      names.push_back(attendance->items[j].name);
    }
    // The format has four name fields, so a shorter list is filled up with empty names, whose
    // blanks are trimmed off below. With 6 items the heading names the first 4, but the block
    // still holds every parameter up to component(0).
    names.resize(4);
    const std::string heading = format::Text("('Attribute nonattendance models for ',4(A8,1X))",
                                             names[0], names[1], names[2], names[3]);
    blocks.push_back(block(std::string(TrimRight(heading)), own, random.attendance_parameter(0, 0),
                           random.component(0), BlockRole::Unnamed));
  }
  if (!random.components.empty()) {
    blocks.push_back(block("Standard deviations of latent random effects", own, random.component(0),
                           random.component_shift(0, 0), BlockRole::Heterogeneity));
  }
  // The range itself tells whether there are such shifts: where both places are, say, 12, it is
  // empty and no block is added.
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

void AddNotes(Engine& engine, const ModelOptions& options, const ChoiceSample& sample,
              const RandomParameters& random, const MixedLogit& mixed, bool outer_product_fallback,
              std::vector<std::string>& notes) {
  // The plan of the fit is asked for, not `mixed.method`: FittedDrawPlan may turn to pseudo-random
  // draws, and the note would then name sequences that the fit did not use.
  const DrawMethod method = FittedDrawPlan(random, mixed).method;
  notes.push_back(format::Text("('Replications for simulated probs. =',I4)",
                               static_cast<int>(options.settings.draws)));
  // The order of the tests matters. The Latin hypercube is a kind of shuffled draws, so it has to
  // be tested before them or its own note would not appear.
  notes.emplace_back(method == DrawMethod::PseudoRandom ? "Pseudo random draws (Mersenne twister)."
                     : mixed.latin_hypercube            ? "Used modified Latin hypercube sampling."
                     : method == DrawMethod::Shuffled ? "Used shuffled uniform draws in simulations"
                                                      : "Used Halton sequences in simulations.");
  const Grouping& periods = options.panel.periods;
  if (periods.given()) {
    // Groups are individuals, not situations: 100 individuals with 8 situations each are reported
    // as 100 groups.
    notes.push_back(format::Text("(A3,' model with panel has',I8,' groups')",
                                 random.components.empty() ? "RPL" : "ECM",
                                 static_cast<int>(sample.data.layout.individuals.size())));
    notes.push_back(periods.variable
                        ? format::Text("('Variable number of obs./group =',A8)",
                                       TermName(engine.data(), Term(*periods.variable)))
                        : format::Text("('Fixed number of obsrvs./group= ',I8)",
                                       static_cast<int>(periods.size)));
  }
  if (random.regret) notes.emplace_back("Behavioral Model: Minimum Random Regret");
  if (!random.spread_shifters.empty()) {
    notes.emplace_back(random.scale ? "Heteroscedastic scale factor in GMX"
                                    : "Heteroscedastic random parameters");
  }
  // The flags in `unscaled` matter only to the scaled logit, and one that is true is enough for
  // the note.
  if (random.scale && random.scale->scaled_logit &&
      std::ranges::find(random.scale->unscaled, true) != random.scale->unscaled.end()) {
    notes.emplace_back("ASCs are not scaled in this SMNL model");
  }
  if (random.attendance) {
    notes.emplace_back("Attendance model for attributes. For each");
    notes.emplace_back("attr. estimates are [lambda,(gamama),a,b]");
  }
  if (outer_product_fallback) {
    notes.emplace_back("BHHH estimator used for asymp. variance");
  } else if (options.covariance.robust) {
    notes.emplace_back("Robust Covariance Matrix,  VC = <H>G<H>.");
  }
}

// Only describes WTP_I; nothing is stored in it here. The columns are counted from the ratios, and
// the rows are whatever the caller passes.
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

// `estimates` must be in the order of the fit, not of the report, because the places from `random`
// are offset by the number of utility coefficients. With 5 coefficients, a parameter at place 3 of
// `random` is read from estimates[8].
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
  // Only the diagonal and the elements below it are filled, and the products below read no others.
  Matrix lower(r, r);
  for (size_t k = 0; k < r; ++k) {
    lower(k, k) = estimates[betas + random.spread(k)];
    for (size_t m = 0; m < k; ++m) lower(k, m) = estimates[betas + random.cholesky(k, m)];
  }
  Matrix correlation(r, r);
  for (size_t k = 0; k < r; ++k) {
    for (size_t m = 0; m < r; ++m) {
      double covariance = 0;
      // Column c of L adds to V(k, m) only up to the smaller of k and m, as L is zero above its
      // diagonal. Rows (2, 0) and (3, 4) of L give variances 4 and 25 and covariance 6, hence a
      // correlation of 6 / sqrt(4 * 25) = 0.6.
      for (size_t c = 0; c <= std::min(k, m); ++c) covariance += lower(k, c) * lower(m, c);
      correlation(k, m) = covariance;
    }
  }
  // `correlation` still holds the covariances V. The scaled values need a matrix of their own,
  // since each one divides by diagonal elements of V that scaling in place would already have
  // turned into 1.
  Matrix scaled = correlation;
  for (size_t k = 0; k < r; ++k) {
    for (size_t m = 0; m < r; ++m) {
      const double scale = std::sqrt(correlation(k, k) * correlation(m, m));
      // A parameter with zero variance would give 0 / 0; it is shown as uncorrelated with the
      // others and with 1 on the diagonal.
      scaled(k, m) = scale > 0 ? correlation(k, m) / scale : (k == m ? 1.0 : 0.0);
    }
  }
  DisplayCorrelationMatrix(engine, scaled, {labels, labels},
                           "Correlation Matrix for Random Parameters");
}

void ReportErrorComponents(Engine& engine, const ChoiceSet& choices,
                           const RandomParameters& random) {
  if (random.components.empty()) return;
  Output& out = engine.out();
  out.WriteOutputLine(" Random Effects Logit Model");
  out.WriteOutputLine(" Appearance of Latent Random Effects in Utilities");
  // The header, the rule and the start of each line are 15 characters wide, and each component
  // adds 4 to all three. A change of one width must be made in the others to keep the columns in
  // line.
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

// The views are of string literals, so they stay valid after `random` is gone.
std::string_view TitleOf(const RandomParameters& random) {
  // The last that applies of the generalised mixed logit, the regret form, the random effects and
  // the scaled logit.
  if (random.scale && random.scale->scaled_logit) return "Scaled Multinomial Logit Model";
  if (random.random_effects) return "Random Effects Multinomial Logit Model";
  if (random.regret) return "Random Parameters Random Regret Model";
  // Scaled logits have returned above, so a scale found here means the generalised model.
  if (random.scale) return "Generalized Mixed (RP) Logit Model";
  // With no random coefficient the title is that of error components, without a look at
  // `components`.
  return random.count() == 0         ? "Error Components (Random Effects) model"
         : random.components.empty() ? "Random Parameters Multinom. Logit Model"
                                     : "Random Parms/Error Comps. Logit Model";
}

}  // namespace rorode
