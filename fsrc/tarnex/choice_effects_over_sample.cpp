// The effects of ;Effects in each situation and their means, spread and extremes over the sample.

#include "tarnex/choice_effects_over_sample.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace rorode {
namespace {

// The relative step of the central differences.
constexpr double kStep = 1.0e-5;

// The columns of the values of the situations that hold a covariate of the scales: the terms of
// the scales of the branches of a tree that hold the item's alternatives, or a covariate of the
// heteroscedastic model.
struct ColumnsOfCovariate {
  std::vector<size_t> nests;
  std::optional<size_t> covariate;
};

// Needs item.covariate to be set. The indices in nests serve both as positions in nest_terms and
// as columns of nest_values. The heteroscedastic covariate is considered when no term of the tree
// matched, so the two members are not filled together.
ColumnsOfCovariate ColumnsOf(const PredictedChoiceModel& fitted, const EffectItem& item) {
  const ChoiceModel& model = fitted.model;
  const Term& covariate = *item.covariate;
  ColumnsOfCovariate columns;
  const std::vector<NestUtilityTerm>& terms = model.utilities.nest_terms;
  for (size_t t = 0; t < terms.size(); ++t) {
    const bool holds = std::ranges::any_of(item.alternatives, [&](size_t a) {
      return std::ranges::find(terms[t].alternatives, a) != terms[t].alternatives.end();
    });
    if (terms[t].of_scale && terms[t].term == covariate && holds) columns.nests.push_back(t);
  }
  const auto found = std::ranges::find(model.scale_covariates, covariate);
  if (columns.nests.empty() && found != model.scale_covariates.end()) {
    columns.covariate = static_cast<size_t>(found - model.scale_covariates.begin());
  }
  return columns;
}

}  // namespace

Vector CovariateOfSituations(const PredictedChoiceModel& fitted, const EffectItem& item) {
  const ColumnsOfCovariate columns = ColumnsOf(fitted, item);
  const ChoiceSample& sample = fitted.sample;
  const Matrix& values = columns.covariate ? sample.situation_covariates : sample.nest_values;
  const size_t column = columns.covariate ? *columns.covariate : columns.nests.front();
  Vector z(values.rows());
  for (size_t s = 0; s < values.rows(); ++s) z[s] = values(s, column);
  return z;
}

// The item and the fitted model are held by reference and have to outlive this object. An
// attribute is moved in copies of the data and a covariate of the scales in copies of the model;
// UpAndDown later tells the two apart by whether the models are set.
EffectOfItem::EffectOfItem(const PredictedChoiceModel& fitted, const ChangeableData& changeable,
                           const EffectItem& item)
    : fitted_(fitted), item_(item) {
  if (item.covariate) {
    MoveCovariate();
    return;
  }
  const ChoiceLayout& layout = fitted.sample.data.layout;
  const Vector& x = changeable.values()[item.input];
  // Both copies start as the whole set of variables, so that up and down differ from the data in
  // the item's column alone, and there in the rows of its alternatives.
  up_ = changeable.values();
  down_ = changeable.values();
  // This step stays in force for an elasticity. There x is multiplied by 1 + kStep and 1 - kStep,
  // so dividing the difference of the probabilities by 2 * kStep gives x dP/dx, with no need to
  // divide by x.
  steps_.assign(layout.situation_count(), kStep);
  // A partial effect moves the attribute by a step of its scale in the situation, and at least
  // of its mean size over the sample, so that the step in the utility does not grow as the
  // attribute is measured in larger units (and its coefficient grows with them).
  double sum = 0;
  size_t count = 0;
  for (size_t r = 0; r < layout.row_count(); ++r) {
    if (!changes(layout.alternative[r])) continue;
    sum += std::abs(x[r]);
    ++count;
  }
  // The fallback of 1 covers an attribute that is 0 in all the rows counted, and a count of 0, so
  // that the step of a partial effect cannot be 0.
  const double typical = sum > 0 ? sum / static_cast<double>(count) : 1.0;
  for (size_t s = 0; s < layout.situation_count(); ++s) {
    const Block rows = layout.situations[s];
    double scale = typical;
    for (size_t r = rows.begin; r < rows.end; ++r) {
      if (changes(layout.alternative[r])) scale = std::max(scale, std::abs(x[r]));
    }
    // With a typical size of 50 and a largest value of 120 in the situation, the step is 120 *
    // 0.00001 = 0.0012. One step serves all the moved rows of the situation, as the difference is
    // divided by one number.
    if (item.kind == EffectKind::Derivative) steps_[s] = kStep * scale;
    for (size_t r = rows.begin; r < rows.end; ++r) {
      if (!changes(layout.alternative[r])) continue;
      if (item.kind == EffectKind::Derivative) {
        up_[item.input][r] = x[r] + steps_[s];
        down_[item.input][r] = x[r] - steps_[s];
      } else {
        // A value of 0 stays 0 in both copies, and thus adds nothing to the elasticity.
        up_[item.input][r] = x[r] * (1 + kStep);
        down_[item.input][r] = x[r] * (1 - kStep);
      }
    }
  }
  // The moved data are built once here, after all the rows are changed, and used again for each b
  // that At or PartsAt is given. An empty result makes computable() false.
  up_data_ = changeable.DataWith(up_);
  down_data_ = changeable.DataWith(down_);
}

// Numbers the nodes in the order of the walk. With one trunk, whose first limb has the branches
// {0, 1} and {2} and whose second has {3}, the branches of the alternatives are 0, 0, 1, 2 and
// their limbs 0, 0, 0, 1.
NodesOfAlternatives::NodesOfAlternatives(const ChoiceTree& tree, size_t alternatives)
    : branch(alternatives), limb(alternatives), trunk(alternatives) {
  for (const ChoiceTree::Trunk& of_trunk : tree.trunks) {
    for (const ChoiceTree::Limb& of_limb : of_trunk.limbs) {
      for (const ChoiceTree::Branch& of_branch : of_limb.branches) {
        for (const size_t a : of_branch.alternatives) {
          if (a >= alternatives) continue;
          branch[a] = branches;
          limb[a] = limbs;
          trunk[a] = trunks;
        }
        // Each counter moves on after the node's own contents, so these carry the node's number,
        // and it is not reset in the next limb or trunk. At the end the counters are the numbers
        // of nodes, which PartsAt uses as sizes.
        ++branches;
      }
      ++limbs;
    }
    ++trunks;
  }
}

// Call this when computable() holds, because the moved data are dereferenced when there is no
// moved model. A moved model is applied to the original data, and moved data to the original
// model.
std::pair<Vector, Vector> EffectOfItem::UpAndDown(VectorView b) const {
  const auto at = [&](const std::optional<ChoiceData>& data,
                      const std::shared_ptr<const ChoicePredictor>& model) {
    if (!model) return fitted_.predictor.RowProbabilities(*data, b);
    return model->RowProbabilities(fitted_.sample.data, b);
  };
  return {at(up_data_, up_model_), at(down_data_, down_model_)};
}

// Splits ln P(row) into ln P(trunk) and the logarithms of three ratios, which add up to it. A row
// of probability 0.2 in a branch of 0.4, a limb of 0.8 and a trunk of 0.8 gives 0.8 * 1 * 0.5 *
// 0.5 = 0.2.
std::array<Vector, 4> EffectOfItem::PartsAt(VectorView b, const NodesOfAlternatives& nodes) const {
  const ChoiceLayout& layout = fitted_.sample.data.layout;
  const auto [up, down] = UpAndDown(b);
  Vector probabilities;
  // The slopes of logarithms are already elasticities when x moves by a factor. A partial effect
  // also needs P(row), as dP = P dlnP; the vector left empty stands for a factor of 1 below.
  if (item_.kind == EffectKind::Derivative) {
    probabilities = fitted_.predictor.RowProbabilities(fitted_.sample.data, b);
  }
  std::array<Vector, 4> parts;
  for (Vector& part : parts) part.assign(layout.row_count(), 0.0);
  // The probabilities of the nodes, the sums over their rows present, up and down.
  struct Sums {
    Vector branch, limb, trunk;
  };
  const auto sums_of = [&](const Vector& p, Block rows) {
    Sums sums{Vector(nodes.branches), Vector(nodes.limbs), Vector(nodes.trunks)};
    for (size_t r = rows.begin; r < rows.end; ++r) {
      const size_t a = layout.alternative[r];
      sums.branch[nodes.branch[a]] += p[r];
      sums.limb[nodes.limb[a]] += p[r];
      sums.trunk[nodes.trunk[a]] += p[r];
    }
    return sums;
  };
  for (size_t s = 0; s < layout.situation_count(); ++s) {
    const Block rows = layout.situations[s];
    const Sums above = sums_of(up, rows);
    const Sums below = sums_of(down, rows);
    for (size_t r = rows.begin; r < rows.end; ++r) {
      const size_t a = layout.alternative[r];
      const size_t branch = nodes.branch[a];
      const size_t limb = nodes.limb[a];
      const size_t trunk = nodes.trunk[a];
      // The slope of ln(x / y), 0 where a probability is 0.
      const auto slope = [&](double x_up, double y_up, double x_down, double y_down) {
        // Written as a negation so that a probability that is not a number also gives 0 and does
        // not reach the logarithm.
        if (!(x_up > 0 && y_up > 0 && x_down > 0 && y_down > 0)) return 0.0;
        return (std::log(x_up / y_up) - std::log(x_down / y_down)) / (2 * steps_[s]);
      };
      const double factor = probabilities.empty() ? 1.0 : probabilities[r];
      // Without nesting the effect is all in the choice, where the probabilities of a model that
      // approximates them (by quadrature, or by simulation) need not add up to 1 exactly.
      if (nodes.branches == 1) {
        // The first three parts keep the zeros they were filled with.
        parts[3][r] = factor * slope(up[r], 1, down[r], 1);
        continue;
      }
      parts[0][r] = factor * slope(above.trunk[trunk], 1, below.trunk[trunk], 1);
      parts[1][r] = factor * slope(above.limb[limb], above.trunk[trunk], below.limb[limb],
                                   below.trunk[trunk]);
      parts[2][r] = factor * slope(above.branch[branch], above.limb[limb], below.branch[branch],
                                   below.limb[limb]);
      parts[3][r] = factor * slope(up[r], above.branch[branch], down[r], below.branch[branch]);
    }
  }
  return parts;
}

// Takes the difference of the probabilities themselves and, for an elasticity, divides by the
// unmoved probability. With 0.400002 up, 0.399998 down and a step of 0.00001, the slope is
// 0.000004 / 0.00002 = 0.2, and at P = 0.4 the elasticity is 0.5.
Vector EffectOfItem::At(VectorView b) const {
  const ChoiceLayout& layout = fitted_.sample.data.layout;
  const auto [up, down] = UpAndDown(b);
  Vector probabilities;
  if (item_.kind == EffectKind::Elasticity) {
    probabilities = fitted_.predictor.RowProbabilities(fitted_.sample.data, b);
  }
  Vector effects(layout.row_count());
  for (size_t s = 0; s < layout.situation_count(); ++s) {
    const Block rows = layout.situations[s];
    for (size_t r = rows.begin; r < rows.end; ++r) {
      const double slope = (up[r] - down[r]) / (2 * steps_[s]);
      if (item_.kind == EffectKind::Derivative) {
        effects[r] = slope;
      } else {
        effects[r] = probabilities[r] > 0 ? slope / probabilities[r] : 0;
      }
    }
  }
  return effects;
}

// The covariate of the scales moved in each situation, as an attribute is, in the models of the
// situations up and down.
void EffectOfItem::MoveCovariate() {
  const ChoiceSample& sample = fitted_.sample;
  const Vector z = CovariateOfSituations(fitted_, item_);
  double typical = 0;
  for (const double value : z) typical += std::abs(value);
  // The same floor for the step as for an attribute, but here the mean is over the situations, as
  // z has one value for each.
  typical = typical > 0 ? typical / static_cast<double>(z.size()) : 1.0;
  steps_.assign(z.size(), kStep);
  SituationValues up{sample.nest_values, sample.situation_covariates};
  // The copy is taken before anything is moved, so that down starts from the values of the sample
  // and not from those already raised.
  SituationValues down = up;
  const ColumnsOfCovariate columns = ColumnsOf(fitted_, item_);
  // Each column from its own value: a branch's is read on the row of its first alternative.
  const auto move = [&](Matrix& values, size_t column, size_t s, double sign) {
    const double x = values(s, column);
    values(s, column) =
        item_.kind == EffectKind::Derivative ? x + sign * steps_[s] : x * (1 + sign * kStep);
  };
  for (size_t s = 0; s < z.size(); ++s) {
    // The step of the situation is set before the moves, since move reads it from steps_.
    if (item_.kind == EffectKind::Derivative) steps_[s] = kStep * std::max(typical, std::abs(z[s]));
    // The covariate can stand in the scales of several branches that hold the item's alternatives.
    // All those columns move together, which makes the result the effect of one change in the
    // covariate.
    for (const size_t t : columns.nests) {
      move(up.nests, t, s, 1);
      move(down.nests, t, s, -1);
    }
    if (columns.covariate) {
      move(up.covariates, *columns.covariate, s, 1);
      move(down.covariates, *columns.covariate, s, -1);
    }
  }
  up_model_ = fitted_.predictor.WithSituationValues(up);
  down_model_ = fitted_.predictor.WithSituationValues(down);
}

// Divides by the number of situations, not by the rows found. An alternative present in three of
// four situations with the values 0.2, 0.2 and 0.4 has the mean 0.8 / 4 = 0.2. Summarize divides
// by the weights of the rows present instead.
Vector MeanOfEachAlternative(const ChoiceLayout& layout, const Vector& of_rows) {
  Vector means(layout.alternative_count);
  for (size_t r = 0; r < layout.row_count(); ++r) means[layout.alternative[r]] += of_rows[r];
  for (double& mean : means) mean /= static_cast<double>(layout.situation_count());
  return means;
}

std::array<Vector, 4> PartsOfEntry(const PredictedChoiceModel& fitted,
                                   const ChangeableData& changeable, const EffectItem& entry,
                                   const NodesOfAlternatives& nodes, bool at_means,
                                   const Vector* weights) {
  const ChoiceLayout& layout = fitted.sample.data.layout;
  // The changed copy is a named local because EffectOfItem keeps a reference to it. At the means
  // the parts are first taken as partial effects, even for an elasticity, which is formed from
  // them at the end.
  EffectItem of_entry = entry;
  if (at_means) of_entry.kind = EffectKind::Derivative;
  const EffectOfItem effect(fitted, changeable, of_entry);
  const std::array<Vector, 4> parts = effect.PartsAt(fitted.estimates, nodes);
  std::array<Vector, 4> means;
  for (size_t k = 0; k < parts.size(); ++k) {
    means[k] = at_means ? MeanOfEachAlternative(layout, parts[k])
                        : Summarize(layout, parts[k], weights).means;
  }
  if (!at_means || entry.kind != EffectKind::Elasticity) return means;
  // From here the entry has to be of a covariate of the scales, since CovariateOfSituations
  // dereferences it.
  const Vector z = CovariateOfSituations(fitted, entry);
  double mean = 0;
  for (const double value : z) mean += value / static_cast<double>(z.size());
  const Vector p = MeanOfEachAlternative(
      layout, fitted.predictor.RowProbabilities(fitted.sample.data, fitted.estimates));
  for (Vector& part : means) {
    // A mean partial effect of 0.02 with a mean covariate of 5 and a mean probability of 0.25
    // becomes 0.02 * 5 / 0.25 = 0.4. All four parts are scaled by the same factor, so they still
    // add up to the total.
    for (size_t a = 0; a < part.size(); ++a) part[a] = p[a] > 0 ? part[a] * mean / p[a] : 0;
  }
  return means;
}

// A null pointer for the probabilities gives each row the weight 1. The weights act on the mean
// and the deviation, not on the extremes. Effects of 1 and 3 with weights 0.25 and 0.75 have the
// mean 2.5 and the variance 7 - 6.25 = 0.75.
EffectSummary Summarize(const ChoiceLayout& layout, const Vector& effects,
                        const Vector* probabilities) {
  const size_t j = layout.alternative_count;
  EffectSummary summary{Vector(j), Vector(j), Vector(j, 1.0e10), Vector(j, -1.0e10)};
  Vector squares(j);
  Vector weights(j);
  for (size_t s = 0; s < layout.situation_count(); ++s) {
    const Block rows = layout.situations[s];
    for (size_t r = rows.begin; r < rows.end; ++r) {
      const size_t a = layout.alternative[r];
      const double w = probabilities ? (*probabilities)[r] : 1.0;
      summary.means[a] += w * effects[r];
      squares[a] += w * effects[r] * effects[r];
      weights[a] += w;
      summary.smallest[a] = std::min(summary.smallest[a], effects[r]);
      summary.largest[a] = std::max(summary.largest[a], effects[r]);
    }
  }
  for (size_t a = 0; a < j; ++a) {
    // An alternative without weight would show the starting values of the extremes, 1e10 and
    // -1e10; it is shown as zeros, and the division by its weight is avoided.
    if (weights[a] <= 0) {
      summary.smallest[a] = summary.largest[a] = 0;
      continue;
    }
    summary.means[a] /= weights[a];
    const double variance = squares[a] / weights[a] - summary.means[a] * summary.means[a];
    // Rounding can leave the variance of equal effects slightly below 0, where the square root
    // would not be a number.
    summary.deviations[a] = variance > 0 ? std::sqrt(variance) : 0;
  }
  return summary;
}

}  // namespace rorode
