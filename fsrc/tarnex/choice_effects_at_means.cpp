// The effects of ;Effects at the means: the formulas of the tree, and the means of the derivatives.

#include "tarnex/choice_effects_at_means.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "common/engine.h"
#include "common/messages.h"
#include "common/output.h"

namespace rorode {

// Fixes what does not depend on the coefficients, namely the mean of the attribute in each
// alternative and the linear terms that carry it, so that At can be called again for each draw of
// the parameters. A null `tree` means a logit without nests. The tree is kept as a pointer and
// must outlive this object.
EffectAtMeans::EffectAtMeans(Engine& engine, const PredictedChoiceModel& fitted,
                             const ChangeableData& changeable, const EffectItem& item,
                             const NestedLogitData* tree)
    : fitted_(fitted), item_(item), tree_(tree) {
  means_ = MeanOfEachAlternative(fitted.sample.data.layout, changeable.values()[item.input]);
  for (const size_t a : item.alternatives) {
    std::optional<std::vector<ChangeableData::LinearEntry>> entries =
        changeable.LinearEntries(item.input, a);
    // No formula applies where a term reads the attribute other than linearly. Fail must not
    // return, since the list is dereferenced below.
    if (!entries) {
      Output& out = engine.out();
      out.WriteOutputLine("Elasticity cannot be computed at means when utility");
      out.WriteOutputLine("functions contain transformed or combined attributes.");
      out.Line("('Problem construction is attribute ',A8,' in alt.',A8)", item.name,
               fitted.model.choices.labels[a]);
      Fail(engine, Message::ChoiceEffectsNotComputed,
           "Could not compute elasticities. See earlier message.");
    }
    // entries_[e] belongs to item.alternatives[e], and At relies on this order. An empty list is
    // accepted and gives an effect of zero.
    entries_.push_back(std::move(*entries));
  }
}

// Probabilities, shares and scales are all taken at `b`, not at the estimates. Nodes share one
// numbering: the alternatives come first, then nest n at alternatives + n.
Vector EffectAtMeans::At(VectorView b) const {
  const ChoiceLayout& layout = fitted_.sample.data.layout;
  const Vector probabilities = fitted_.predictor.RowProbabilities(fitted_.sample.data, b);
  const size_t alternatives = layout.alternative_count;
  const size_t nests = tree_ ? tree_->nests.size() : 0;
  // The mean probability of each alternative, then of each nest; and the mean of each one's
  // probability within the node that holds it (the alternative's branch, the nest's parent), of
  // the trunks among all.
  Vector p(alternatives + nests);
  Vector within(alternatives + nests);
  Vector of_situation(alternatives + nests);
  const auto holder = [&](size_t node) -> std::optional<size_t> {
    if (!tree_) return std::nullopt;
    if (node < alternatives) return alternatives + tree_->branch[node];
    const std::optional<size_t> parent = tree_->nests[node - alternatives].parent;
    return parent ? std::optional(alternatives + *parent) : std::nullopt;
  };
  for (size_t s = 0; s < layout.situation_count(); ++s) {
    const Block rows = layout.situations[s];
    std::ranges::fill(of_situation, 0.0);
    for (size_t r = rows.begin; r < rows.end; ++r) {
      // Each row's probability goes to its alternative and to every nest above it, so a nest holds
      // the sum of its members.
      for (std::optional<size_t> node = layout.alternative[r]; node; node = holder(*node)) {
        of_situation[*node] += probabilities[r];
      }
    }
    for (size_t node = 0; node < of_situation.size(); ++node) {
      // A node without probability in this situation is skipped, which also avoids 0/0 in its
      // share. It still counts in the divisor below: an alternative with 0.4 in half of the
      // situations and absent from the rest has a mean of 0.2.
      if (!(of_situation[node] > 0)) continue;
      p[node] += of_situation[node];
      const std::optional<size_t> up = holder(node);
      within[node] += up ? of_situation[node] / of_situation[*up] : of_situation[node];
    }
  }
  const auto situations = static_cast<double>(layout.situation_count());
  for (size_t node = 0; node < p.size(); ++node) {
    p[node] /= situations;
    within[node] /= situations;
  }
  const size_t k = fitted_.sample.data.attributes.columns();
  // The scales follow the k attribute coefficients in `b`.
  const auto scale = [&](size_t nest) { return b[k + tree_->nests[nest].scale]; };
  const bool ru2 = tree_ && tree_->form == TreeForm::RandomUtility2;
  Vector effects(alternatives);
  // The listed alternatives change together, so their effects add up.
  for (size_t e = 0; e < item_.alternatives.size(); ++e) {
    const size_t changed = item_.alternatives[e];
    double delta = 0;
    for (const ChangeableData::LinearEntry& entry : entries_[e]) {
      delta += b[entry.coefficient] * entry.factor;
    }
    // The path of J, and the slope of the utility of each of its nodes in that of J.
    std::vector<size_t> path{changed};
    for (std::optional<size_t> up = holder(changed); up; up = holder(*up)) path.push_back(*up);
    std::vector<double> slope(path.size());
    // Under RandomUtility2 the slope starts at the scale of the branch, which the division at the
    // branch's own step cancels. With a scale of 2, a share of 0.4 and a parent's scale of 1.5,
    // the branch has the slope 0.4 * 2 / 2 * 1.5 = 0.6.
    slope[0] = ru2 ? scale(tree_->branch[changed]) : 1.0;
    for (size_t m = 1; m < path.size(); ++m) {
      const size_t nest = path[m] - alternatives;
      const ChoiceNest& node = tree_->nests[nest];
      const double in_node = within[path[m - 1]] * slope[m - 1];
      if (ru2 && node.level != TreeLevel::Trunk) {
        slope[m] = in_node / scale(nest);
        if (node.level == TreeLevel::Branch && node.parent) slope[m] *= scale(*node.parent);
      } else {
        slope[m] = in_node * scale(nest);
      }
    }
    for (size_t i = 0; i < alternatives; ++i) {
      // Whether the node of i at each level is that of J.
      std::vector<bool> on_path(path.size());
      size_t level = 0;
      for (std::optional<size_t> node = i; node; node = holder(*node), ++level) {
        // Nodes are compared level by level, so every alternative must have as many nodes above it
        // as J has.
        on_path[level] = *node == path[level];
      }
      double f = 0;
      for (size_t m = 0; m < path.size(); ++m) {
        const bool next = m + 1 < path.size() ? on_path[m + 1] : true;
        // Sums the change of the log probability of i's node within its parent over the levels. A
        // level counts only where i and J share that parent; the top level always does. With a
        // share of 0.4 in a branch of scale 0.5 and share 0.25 at the top, outside RandomUtility2,
        // the slopes are 1 and 0.2: f is 0.6 + 0.15 = 0.75 for J, -0.4 + 0.15 = -0.25 for another
        // alternative of its branch, and -0.05 elsewhere.
        f += slope[m] * ((on_path[m] ? 1.0 : 0.0) - (next ? within[path[m]] : 0.0));
      }
      // f is the slope of a log probability, so the mean attribute turns it into an elasticity and
      // the probability of i into a derivative.
      effects[i] += delta * f * (item_.kind == EffectKind::Elasticity ? means_[changed] : p[i]);
    }
  }
  return effects;
}

// Splits the item into derivatives of one alternative each, because each needs the mean of its own
// attribute for the elasticity. Slopes, items and means stay in the same order.
DerivativesAtMeans::DerivativesAtMeans(const PredictedChoiceModel& fitted,
                                       const ChangeableData& changeable, const EffectItem& item)
    : fitted_(fitted), item_(item) {
  if (item.covariate) {
    // A covariate of the scales moves in every situation, on all alternatives together.
    const Vector z = CovariateOfSituations(fitted, item);
    double sum = 0;
    for (const double value : z) sum += value;
    changed_means_.push_back(z.empty() ? 0 : sum / static_cast<double>(z.size()));
    EffectItem of_all = item;
    // The slopes are always derivatives, even for an elasticity, which At forms from the means
    // afterwards.
    of_all.kind = EffectKind::Derivative;
    of_alternative_.push_back(std::move(of_all));
  } else {
    const Vector means =
        MeanOfEachAlternative(fitted.sample.data.layout, changeable.values()[item.input]);
    for (const size_t a : item.alternatives) {
      EffectItem of_one = item;
      of_one.kind = EffectKind::Derivative;
      of_one.alternatives = {a};
      of_alternative_.push_back(std::move(of_one));
      changed_means_.push_back(means[a]);
    }
  }
  // The slopes are built once the list of items is complete, so no later push_back can move an
  // item already handed to one.
  for (const EffectItem& of_one : of_alternative_) {
    slopes_.emplace_back(fitted, changeable, of_one);
  }
}

// An elasticity here is the mean derivative times the mean attribute over the mean probability,
// not a mean of elasticities: -0.01 * 20 / 0.25 = -0.8.
Vector DerivativesAtMeans::At(VectorView b) const {
  const ChoiceLayout& layout = fitted_.sample.data.layout;
  const size_t alternatives = layout.alternative_count;
  // A derivative needs no probabilities, and the zeros are then not read.
  const Vector p = item_.kind == EffectKind::Elasticity
                       ? MeanOfEachAlternative(
                             layout, fitted_.predictor.RowProbabilities(fitted_.sample.data, b))
                       : Vector(alternatives);
  Vector effects(alternatives);
  for (size_t e = 0; e < slopes_.size(); ++e) {
    const Vector mean = MeanOfEachAlternative(layout, slopes_[e].At(b));
    for (size_t i = 0; i < alternatives; ++i) {
      if (item_.kind == EffectKind::Derivative) {
        effects[i] += mean[i];
      } else if (p[i] > 0) {
        // An alternative whose mean probability is zero keeps an elasticity of zero instead of a
        // division by zero.
        effects[i] += mean[i] * changed_means_[e] / p[i];
      }
    }
  }
  return effects;
}

// There is one value for each alternative and no spread over situations, so the second field is
// zero and the others repeat the effect.
EffectSummary SummaryAtMeans(const Vector& effects) {
  return {effects, Vector(effects.size()), effects, effects};
}

}  // namespace rorode
