// ;Effects: the effects of an attribute of some alternatives on the probabilities of all of them,
// as elasticities, name(alternatives), or as partial effects, name[alternatives], averaged over the
// situations, with their spread over the sample and, with ;K&R and ;Full, the standard errors of
// Krinsky and Robb.
//
// An effect is that of one change of the attribute in every listed alternative together; of one
// alternative the familiar own and cross effects. The model's probabilities are differentiated in
// the attribute itself, by central differences of the probabilities that it predicts with the
// attribute moved up and down, so that logs, products, Box-Cox transforms, nests and mixtures all
// enter as the model reads them.

#include <cmath>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "common/engine.h"
#include "common/export_file.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/discrete_choice_options.h"
#include "common/output.h"
#include "common/scanning.h"
#include "format/format.h"
#include "likelihoods/situations/nested_logit.h"
#include "likelihoods/situations/situation_model.h"
#include "matrix/display.h"
#include "numerics/factorization.h"
#include "numerics/random/generator.h"
#include "tarnex/choice_changed_data.h"
#include "tarnex/choice_effects_at_means.h"
#include "tarnex/choice_effects_items.h"
#include "tarnex/choice_effects_over_sample.h"
#include "tarnex/choice_effects_tables.h"
#include "tarnex/choice_post_steps.h"

namespace rorode {
namespace {

constexpr size_t kMostEffectCells = 100'000;
constexpr size_t kMostDrawAlternatives = 100;
constexpr size_t kMostDraws = 250;
constexpr size_t kFewestDraws = 10;
constexpr size_t kDefaultDraws = 50;
constexpr double kDrawSeed = 15407;

// The Krinsky and Robb standard errors of the means: their spread over draws of the parameters
// from their estimated distribution.
struct ParameterDraws {
  std::vector<Vector> parameters;
};

std::optional<ParameterDraws> MakeDraws(Engine& engine, const ModelOptions& options,
                                        const PredictedChoiceModel& fitted) {
  const DiscreteChoiceOptions& choice = *options.discrete_choice;
  if (!choice.krinsky_robb || !choice.full_output) return std::nullopt;
  Output& out = engine.out();
  const SymmetricMatrix& v = fitted.covariance;
  const size_t k = fitted.estimates.size();
  // Parameters held fixed have no variance, and take no draws.
  std::vector<size_t> free;
  for (size_t i = 0; i < std::min(k, v.order()); ++i) {
    if (v(i, i) > 0) free.push_back(i);
  }
  SymmetricMatrix of_free(free.size());
  for (size_t a = 0; a < free.size(); ++a) {
    for (size_t c = 0; c <= a; ++c) of_free(a, c) = v(free[a], free[c]);
  }
  const std::optional<Matrix> factor = free.empty() ? std::nullopt : FactorSymmetricMatrix(of_free);
  if (!factor) {
    out.WriteOutputLine("Unable to construct covariance matrix for K&R");
    return std::nullopt;
  }
  if (fitted.model.choices.size() > kMostDrawAlternatives) {
    out.WriteOutputLine("Insufficient workspace to compute standard errors");
    return std::nullopt;
  }
  size_t count = kDefaultDraws;
  if (const std::optional<double> asked = ResolveExpressionOperand(engine, *choice.krinsky_robb)) {
    if (*asked == std::floor(*asked) && *asked > kFewestDraws && *asked <= kMostDraws) {
      count = static_cast<size_t>(*asked);
    }
  }
  RandomGenerator generator;
  generator.SetRandomSeed(kDrawSeed);
  ParameterDraws draws;
  Vector z(free.size());
  for (size_t r = 0; r < count; ++r) {
    for (double& value : z) value = generator.DrawStandardNormal();
    Vector b = fitted.estimates;
    for (size_t a = 0; a < free.size(); ++a) {
      double d = 0;
      for (size_t c = 0; c <= a; ++c) d += (*factor)(a, c) * z[c];
      b[free[a]] += d;
    }
    draws.parameters.push_back(std::move(b));
  }
  return draws;
}

}  // namespace

void ComputeChoiceEffects(Engine& engine, const ModelOptions& options,
                          const PredictedChoiceModel& fitted) {
  const DiscreteChoiceOptions& choice = *options.discrete_choice;
  const ChoiceSet& choices = fitted.model.choices;
  const ChoiceLayout& layout = fitted.sample.data.layout;
  Output& out = engine.out();
  const size_t j = choices.size();
  const size_t k = fitted.sample.data.attributes.columns();
  if (j * j * k > kMostEffectCells) {
    out.WriteOutputLine("There is insufficient workspace to compute effects.");
    out.WriteOutputLine("The limit is NALT*NALT*NX < 100,000");
    out.Line("('NALT and NX for this model are',I4,' and',I4)", j, k);
    return;
  }
  const bool at_means = options.output.at_means;
  // At the means the logit and the nested logit take their formulas; the others, whose derivatives
  // have none, the mean of the derivatives that they give.
  const SituationModel* situation_model = fitted.predictor.situation_model();
  const auto* tree = dynamic_cast<const NestedLogitSituations*>(situation_model);
  const bool logit = fitted.kind == PredictedModelKind::OneLevel && !choice.random_regret &&
                     (dynamic_cast<const LogitSituations*>(situation_model) ||
                      dynamic_cast<const EntropySituations*>(situation_model));
  const bool of_formula = logit || (fitted.kind == PredictedModelKind::Nested && tree);
  const ChangeableData changeable(engine, fitted.sample, "The effects");
  const std::vector<EffectItem> items = ReadItems(engine, fitted, changeable, *choice.effects);
  // At the means a component of a sum of attributes has no effect of its own: its coefficient is
  // that of the sum.
  for (const EffectItem& item : items) {
    if (!at_means || !item.component) continue;
    out.WriteOutputLine("Elasticity cannot be computed at means when utility");
    out.WriteOutputLine("functions contain equality constrained coefficients.");
    out.Line("('Problem construction is attribute ',A8,' in alt.',A8)", item.name,
             choices.labels[item.alternatives.front()]);
    Fail(engine, Message::ChoiceEffectsNotComputed,
         "Could not compute elasticities. See earlier message.");
  }
  const std::optional<ParameterDraws> draws = MakeDraws(engine, options, fitted);
  const bool weighted = choice.probability_weighted;
  const Vector probabilities =
      fitted.predictor.RowProbabilities(fitted.sample.data, fitted.estimates);
  // Without ;Full the tables go to the output file alone.
  const std::function<void(std::string_view)> write = [&](std::string_view line) {
    if (out.is_off()) return;
    if (choice.full_output) {
      out.WriteOutputLine(line);
    } else {
      out.WriteLineToOutputFile(line);
    }
  };
  ExportFile& file = engine.table<ExportFile>();
  const bool exporting = choice.export_kind != ExportKind::None;
  if (exporting && !file.is_open()) {
    out.WriteOutputLine("No export (csv) file is open. Unable to export results.");
  } else if (exporting) {
    file.WriteLine("Partial Effects for Multinomial Choice Model");
  }
  // The effect of an item: of each situation, over the sample, and with ;K&R the standard errors
  // of its means.
  struct Measured {
    Vector effects;  // of each row; none at the means
    EffectSummary summary;
    std::optional<Vector> errors;
  };
  const auto measure = [&](const EffectItem& item) {
    std::optional<EffectOfItem> effect;
    std::optional<EffectAtMeans> at_means_effect;
    std::optional<DerivativesAtMeans> mean_derivatives;
    // A covariate of the scales takes the mean of its derivatives.
    if (at_means && of_formula && !item.covariate) {
      at_means_effect.emplace(engine, fitted, changeable, item, logit ? nullptr : &tree->tree());
    } else {
      bool computable = true;
      if (at_means) {
        computable = mean_derivatives.emplace(fitted, changeable, item).computable();
      } else {
        computable = effect.emplace(fitted, changeable, item).computable();
      }
      if (!computable && item.covariate) {
        FailNotAvailable(engine, "The effect of a covariate of the scales of this model, ;Effects");
      }
      if (!computable) {
        out.WriteOutputLine("Elasticity cannot be computed where the attribute, moved a little,");
        out.WriteOutputLine("takes a logarithm or Box-Cox transform of a value not positive.");
        Fail(engine, Message::ChoiceEffectsNotComputed,
             "Could not compute elasticities. See earlier message.");
      }
    }
    const auto at_means_of = [&](VectorView b) {
      return SummaryAtMeans(at_means_effect ? at_means_effect->At(b) : mean_derivatives->At(b));
    };
    const auto summary_at = [&](VectorView b, const Vector& at) {
      if (at_means) return at_means_of(b);
      return Summarize(layout, effect->At(b), weighted ? &at : nullptr);
    };
    Measured measured;
    if (!at_means) measured.effects = effect->At(fitted.estimates);
    measured.summary =
        at_means ? at_means_of(fitted.estimates)
                 : Summarize(layout, measured.effects, weighted ? &probabilities : nullptr);
    if (draws) {
      Vector sums(j);
      Vector squares(j);
      for (const Vector& b : draws->parameters) {
        const Vector at = weighted && !at_means
                              ? fitted.predictor.RowProbabilities(fitted.sample.data, b)
                              : Vector{};
        const EffectSummary drawn = summary_at(b, at);
        for (size_t a = 0; a < j; ++a) {
          sums[a] += drawn.means[a];
          squares[a] += drawn.means[a] * drawn.means[a];
        }
      }
      Vector& errors = measured.errors.emplace(j);
      const auto r = static_cast<double>(draws->parameters.size());
      for (size_t a = 0; a < j; ++a) {
        const double mean = sums[a] / r;
        errors[a] = std::sqrt(std::abs(squares[a] / r - mean * mean));
      }
    }
    return measured;
  };
  // The standard error of each mean over the sample; none at the means.
  const auto errors_of = [&](const Measured& measured) {
    Vector errors(j);
    const auto used = static_cast<double>(layout.situation_count());
    for (size_t a = 0; a < j && !at_means; ++a) {
      errors[a] = measured.summary.deviations[a] / std::sqrt(used);
    }
    return errors;
  };
  // The export of an item; false where the file refused it, which ends the effects.
  const auto exported = [&](const std::function<void()>& write_item) {
    if (!exporting || !file.is_open()) return true;
    write_item();
    if (file.Flush()) return true;
    out.WriteOutputLine("An error occurred attempting to export to the file. Make sure");
    out.WriteOutputLine("the export file is not in use by Excel or some other program.");
    return false;
  };
  const NodesOfAlternatives nodes(fitted.model.tree, j);
  bool legend_shown = false;
  for (size_t number = 1; const EffectItem& item : items) {
    if (item.covariate || item.component) {
      // A covariate of the scales, or a component of a sum of attributes, forms no group: an entry
      // of each alternative named, each the change of the covariate in the scale of that
      // alternative's branch or of the component in its utility, in a framed table of its parts
      // through the tree.
      std::vector<EffectItem> entries;
      for (const size_t a : item.alternatives) {
        EffectItem& entry = entries.emplace_back(item);
        entry.alternatives = {a};
      }
      std::vector<FramedEffect> framed;
      for (const EffectItem& entry : entries) {
        const Measured measured = measure(entry);
        FramedEffect& shown = framed.emplace_back();
        shown.means = measured.summary.means;
        shown.drawn_errors = measured.errors;
        shown.errors = errors_of(measured);
        shown.parts = PartsOfEntry(fitted, changeable, entry, nodes, at_means,
                                   weighted ? &probabilities : nullptr);
        if (!legend_shown) {
          ShowFramedLegend(write, fitted, at_means, weighted, draws.has_value());
          legend_shown = true;
        }
        const ChoiceTree& of_tree = fitted.model.tree;
        std::string_view branch;
        if (item.covariate && of_tree.branch_count() > 1) {
          for (const ChoiceTree::Trunk& trunk : of_tree.trunks) {
            for (const ChoiceTree::Limb& limb : trunk.limbs) {
              for (const ChoiceTree::Branch& nest : limb.branches) {
                if (std::ranges::find(nest.alternatives, entry.alternatives.front()) !=
                    nest.alternatives.end()) {
                  branch = nest.name;
                }
              }
            }
          }
        }
        ShowFramedEffect(write, entry, fitted.model, shown, at_means, branch);
        if (entry.keep && !at_means) KeepOwnEffects(engine, fitted, entry, measured.effects);
      }
      if (!exported(
              [&] { ExportEntries(file, choice.export_kind, number, entries, choices, framed); })) {
        return;
      }
      number += entries.size();
      MatrixLabels labels;
      Matrix means(entries.size(), ShownAlternatives(choices).size());
      for (size_t e = 0; e < entries.size(); ++e) {
        labels.rows.push_back(choices.labels[entries[e].alternatives.front()]);
        size_t column = 0;
        for (const size_t a : ShownAlternatives(choices)) means(e, column++) = framed[e].means[a];
      }
      for (const size_t a : ShownAlternatives(choices)) labels.columns.push_back(choices.labels[a]);
      DisplayCorrelationMatrix(
          engine, means, labels,
          format::Text("(A10,' wrt change of X',' in row choice on Prob[column choice]')",
                       KindName(item.kind)));
      continue;
    }
    const Measured measured = measure(item);
    const EffectSummary& summary = measured.summary;
    const bool written = fitted.kind == PredictedModelKind::NonlinearUtilities;
    ShowSummary(write, item, choices, summary, measured.errors, at_means,
                written && item.alternatives.size() == 1
                    ? std::string_view(choices.labels[item.alternatives[0]])
                    : std::string_view());
    // At the means there is no effect of a situation to keep.
    if (item.keep && !at_means) KeepOwnEffects(engine, fitted, item, measured.effects);
    // The file has the group of a variable of the nonlinear utilities; of the other models, each
    // alternative named is an entry of its own, the change of the attribute in it alone.
    const auto export_entries = [&] {
      std::vector<EffectItem> entries;
      std::vector<FramedEffect> effects;
      for (const size_t a : item.alternatives) {
        EffectItem& entry = entries.emplace_back(item);
        entry.alternatives = {a};
        const Measured own = item.alternatives.size() == 1 ? measured : measure(entry);
        effects.push_back({.means = own.summary.means, .errors = errors_of(own)});
      }
      ExportEntries(file, choice.export_kind, number, entries, choices, effects);
    };
    if (!exported([&] {
          if (written) {
            ExportItem(file, choice.export_kind, number, item, choices, summary);
          } else {
            export_entries();
          }
        })) {
      return;
    }
    MatrixLabels labels{
        .rows = {item.alternatives.size() == 1 ? choices.labels[item.alternatives[0]] : item.name}};
    Vector means;
    for (const size_t a : ShownAlternatives(choices)) {
      labels.columns.push_back(choices.labels[a]);
      means.push_back(summary.means[a]);
    }
    DisplayCorrelationMatrix(engine, Matrix(1, means.size(), means), labels,
                             format::Text("(A10,' of Choice Probabilities with Respect to ',A8)",
                                          KindName(item.kind), item.name));
    number += written ? 1 : item.alternatives.size();
  }
}

}  // namespace rorode
