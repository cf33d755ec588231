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

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/engine.h"
#include "common/export_file.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/names.h"
#include "common/options/discrete_choice_options.h"
#include "common/output.h"
#include "common/sample.h"
#include "common/scanning.h"
#include "common/text.h"
#include "estimation/gather_sample.h"
#include "format/format.h"
#include "likelihoods/situations/extreme_value_situations.h"
#include "likelihoods/situations/nested_logit.h"
#include "matrix/display.h"
#include "numerics/factorization.h"
#include "numerics/random/generator.h"
#include "tarnex/choice_changed_data.h"
#include "tarnex/choice_post_steps.h"
#include "tarnex/choice_results.h"

namespace rorode {
namespace {

constexpr size_t kMostEffectEntries = 100;
constexpr size_t kMostEffectCells = 100'000;
constexpr size_t kMostDrawAlternatives = 100;
constexpr size_t kMostDraws = 250;
constexpr size_t kFewestDraws = 10;
constexpr size_t kDefaultDraws = 50;
constexpr double kDrawSeed = 15407;
// The relative step of the central differences.
constexpr double kStep = 1.0e-5;

enum class EffectKind { Elasticity, Derivative };

struct EffectItem {
  EffectKind kind = EffectKind::Elasticity;
  VariableId variable = VariableId::One;
  std::string name;
  size_t input = 0;                  // among the variables that the utilities read
  std::vector<size_t> alternatives;  // that the attribute changes in
  // Of a covariate of the scales of the heteroscedastic model, its column among them: it is of the
  // situation, and changes for all alternatives together.
  std::optional<size_t> covariate;
  std::optional<VariableId> keep;
  // A new variable is 0 on the other rows of the sample, and missing on the situations skipped.
  bool new_keep = false;
};

std::string_view KindName(EffectKind kind) {
  return kind == EffectKind::Elasticity ? "Elasticity" : "Derivative";
}

[[noreturn]] void Refuse(Engine& engine, Message message, std::string_view text) {
  Fail(engine, message, text);
}

std::string Padded(std::string_view text, size_t width) {
  std::string shown(text.substr(0, std::min(text.size(), width)));
  shown.resize(width, ' ');
  return shown;
}

// One item of ;Effects:, name(alternatives) or name[alternatives], perhaps =variable after it.
EffectItem ReadItem(Engine& engine, const PredictedChoiceModel& fitted,
                    const ChangeableData& changeable, std::string_view item) {
  const size_t close = item.find_first_of(")]");
  if (close == std::string_view::npos) {
    Refuse(engine, Message::ChoiceEffectsNoBracket,
           "Did not find matching ( or [ in " + std::string(item.substr(0, 27)));
  }
  EffectItem read;
  read.kind = item[close] == ')' ? EffectKind::Elasticity : EffectKind::Derivative;
  const size_t open = item.rfind(item[close] == ')' ? '(' : '[', close);
  if (open == std::string_view::npos) {
    Refuse(engine, Message::ChoiceEffectsNoBracket,
           "Did not find matching ( or [ in " + std::string(item.substr(0, 27)));
  }
  const std::string name = UpperCaseText(Trim(item.substr(0, open)));
  const std::optional<VariableId> variable = LookupVariable(engine, name);
  if (!variable) {
    Refuse(
        engine, Message::ChoiceEffectsUnknownVariable,
        "Cannot recognize the name " + Padded(name, 8) + " in " + std::string(item.substr(0, 21)));
  }
  read.variable = *variable;
  read.name = name;
  const NamedAlternatives named =
      FindAlternatives(fitted.model.choices, item.substr(open + 1, close - open - 1));
  if (named.unknown || named.alternatives.empty()) {
    Refuse(engine, Message::ChoiceEffectsUnknownChoice,
           "Cannot recognize the name " + Padded(named.unknown.value_or(""), 8) + " in " +
               std::string(item.substr(0, 21)));
  }
  const TermList& covariates = fitted.model.scale_covariates;
  const auto covariate = std::ranges::find(covariates, *variable, &Term::variable);
  if (covariate != covariates.end()) {
    if (!dynamic_cast<const ExtremeValueSituations*>(fitted.predictor.situation_model()) ||
        !covariate->is_variable()) {
      FailNotAvailable(engine, "The effect of a covariate of the scales of a tree, ;Effects");
    }
    read.covariate = static_cast<size_t>(covariate - covariates.begin());
  }
  const std::optional<size_t> input = changeable.IndexOf(*variable);
  for (const size_t a : named.alternatives) {
    if (read.covariate) break;
    if (!input || !changeable.Enters(*input, a)) {
      Refuse(engine, Message::ChoiceEffectsNotInUtility,
             "The requested attribute does not appear in the selected utility");
    }
  }
  read.input = input.value_or(0);
  read.alternatives = named.alternatives;
  const std::string_view rest = Trim(item.substr(close + 1));
  if (rest.starts_with('=')) {
    const std::string keep = UpperCaseText(Trim(rest.substr(1)));
    if (read.alternatives.size() > 1) {
      engine.out().WriteOutputLine("Can only save one column of elasticities in a variable.");
    } else if (!keep.empty()) {
      read.new_keep = !LookupVariable(engine, keep);
      read.keep = GetOrCreateVariable(engine, keep);
    }
  }
  return read;
}

std::vector<EffectItem> ReadItems(Engine& engine, const PredictedChoiceModel& fitted,
                                  const ChangeableData& changeable, const std::string& text) {
  if (!text.starts_with(':')) {
    Refuse(engine, Message::ChoiceEffectsNoList,
           "Expected to find ; LIST : name_x ( choices ). Not found.");
  }
  std::vector<EffectItem> items;
  size_t start = 1;
  size_t entries = 0;
  while (start < text.size() && entries < kMostEffectEntries) {
    size_t end = text.find('/', start);
    if (end == std::string::npos) end = text.size();
    items.push_back(
        ReadItem(engine, fitted, changeable, std::string_view(text).substr(start, end - start)));
    entries += items.back().alternatives.size();
    start = end + 1;
  }
  if (items.empty()) {
    Refuse(engine, Message::ChoiceEffectsNotInUtility,
           "The requested attribute does not appear in the selected utility");
  }
  return items;
}

// The effect of the item on the probability of each row, in each situation.
class EffectOfItem {
 public:
  EffectOfItem(const PredictedChoiceModel& fitted, const ChangeableData& changeable,
               const EffectItem& item)
      : fitted_(fitted), item_(item) {
    if (item.covariate) {
      MoveCovariate();
      return;
    }
    const ChoiceLayout& layout = fitted.sample.data.layout;
    const Vector& x = changeable.values()[item.input];
    up_ = changeable.values();
    down_ = changeable.values();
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
    const double typical = sum > 0 ? sum / static_cast<double>(count) : 1.0;
    for (size_t s = 0; s < layout.situation_count(); ++s) {
      const Block rows = layout.situations[s];
      double scale = typical;
      for (size_t r = rows.begin; r < rows.end; ++r) {
        if (changes(layout.alternative[r])) scale = std::max(scale, std::abs(x[r]));
      }
      if (item.kind == EffectKind::Derivative) steps_[s] = kStep * scale;
      for (size_t r = rows.begin; r < rows.end; ++r) {
        if (!changes(layout.alternative[r])) continue;
        if (item.kind == EffectKind::Derivative) {
          up_[item.input][r] = x[r] + steps_[s];
          down_[item.input][r] = x[r] - steps_[s];
        } else {
          up_[item.input][r] = x[r] * (1 + kStep);
          down_[item.input][r] = x[r] * (1 - kStep);
        }
      }
    }
    up_data_ = changeable.DataWith(up_);
    down_data_ = changeable.DataWith(down_);
  }

  bool computable() const { return (up_data_ && down_data_) || up_model_; }
  bool changes(size_t alternative) const {
    return std::ranges::find(item_.alternatives, alternative) != item_.alternatives.end();
  }

  // The effect on each row at the parameters b.
  Vector At(VectorView b) const {
    const ChoiceLayout& layout = fitted_.sample.data.layout;
    const auto at = [&](const std::optional<ChoiceData>& data,
                        const std::unique_ptr<SituationModel>& model) {
      if (!model) return fitted_.predictor.RowProbabilities(*data, b);
      return dynamic_cast<const SituationPredictor&>(fitted_.predictor)
          .RowProbabilitiesOf(*model, fitted_.sample.data, b);
    };
    const Vector up = at(up_data_, up_model_);
    const Vector down = at(down_data_, down_model_);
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

 private:
  // The covariate of the scales moved in each situation, as an attribute is, in the models of the
  // situations up and down.
  void MoveCovariate() {
    const auto& model =
        dynamic_cast<const ExtremeValueSituations&>(*fitted_.predictor.situation_model());
    const size_t c = *item_.covariate;
    const Matrix& z = model.scale_covariates();
    Matrix up = z;
    Matrix down = z;
    double typical = 0;
    for (size_t s = 0; s < z.rows(); ++s) typical += std::abs(z(s, c));
    typical = typical > 0 ? typical / static_cast<double>(z.rows()) : 1.0;
    steps_.assign(z.rows(), kStep);
    for (size_t s = 0; s < z.rows(); ++s) {
      if (item_.kind == EffectKind::Derivative) {
        steps_[s] = kStep * std::max(typical, std::abs(z(s, c)));
        up(s, c) = z(s, c) + steps_[s];
        down(s, c) = z(s, c) - steps_[s];
      } else {
        up(s, c) = z(s, c) * (1 + kStep);
        down(s, c) = z(s, c) * (1 - kStep);
      }
    }
    const ChoiceData& data = fitted_.sample.data;
    up_model_ = std::make_unique<ExtremeValueSituations>(data, model.rule(),
                                                         model.largest_utility(), std::move(up));
    down_model_ = std::make_unique<ExtremeValueSituations>(
        data, model.rule(), model.largest_utility(), std::move(down));
  }

  const PredictedChoiceModel& fitted_;
  const EffectItem& item_;
  std::vector<Vector> up_;
  std::vector<Vector> down_;
  std::vector<double> steps_;
  std::optional<ChoiceData> up_data_;
  std::optional<ChoiceData> down_data_;
  std::unique_ptr<SituationModel> up_model_;
  std::unique_ptr<SituationModel> down_model_;
};

// The mean over the situations of a value of each row, of each alternative; 0 where it is absent.
Vector MeanOfEachAlternative(const ChoiceLayout& layout, const Vector& of_rows) {
  Vector means(layout.alternative_count);
  for (size_t r = 0; r < layout.row_count(); ++r) means[layout.alternative[r]] += of_rows[r];
  for (double& mean : means) mean /= static_cast<double>(layout.situation_count());
  return means;
}

// ;Means of the logit and of the nested logit: the formulas of the effects at the means over the
// situations of the attribute of each alternative and of the probabilities of the tree. Of a change
// of x in the alternative J, ln P(i) moves by delta(J) F(i, J), delta(J) being the coefficient of x
// in the utility of J, and, along the path of J from its leaf up through its branch B, limb L and
// trunk R,
//
//   F = (b=B)[(i=J) - P(J|B)] t + (l=L)[(b=B) - P(B|L)] P(J|B) t s
//     + (r=R)[(l=L) - P(L|R)] P(B|L) P(J|B) t s + [(r=R) - P(R)] P(L|R) P(B|L) P(J|B) t s f,
//
// where (n=N) is 1 when the node of i at that level is that of J, and the products t, s, f are the
// slopes of the utility of each node of the path in the utility of J: of the default and RU1 forms
// 1, tau(B), tau(B) sigma(L) and tau(B) sigma(L) phi(R); in RU2, whose utilities are multiplied
// by their branch's tau, tau(B), sigma(L), 1 and phi(R). Of the logit, a tree of one branch,
// F = (i=J) - P(J). The effect sums over the alternatives J of the item: times x(J) for an
// elasticity, times P(i) for a partial effect.
class EffectAtMeans {
 public:
  EffectAtMeans(Engine& engine, const PredictedChoiceModel& fitted,
                const ChangeableData& changeable, const EffectItem& item,
                const NestedLogitData* tree)
      : fitted_(fitted), item_(item), tree_(tree) {
    means_ = MeanOfEachAlternative(fitted.sample.data.layout, changeable.values()[item.input]);
    for (const size_t a : item.alternatives) {
      std::optional<std::vector<ChangeableData::LinearEntry>> entries =
          changeable.LinearEntries(item.input, a);
      if (!entries) {
        Output& out = engine.out();
        out.WriteOutputLine("Elasticity cannot be computed at means when utility");
        out.WriteOutputLine("functions contain transformed or combined attributes.");
        out.Line("('Problem construction is attribute ',A8,' in alt.',A8)", item.name,
                 fitted.model.choices.labels[a]);
        Refuse(engine, Message::ChoiceEffectsNotComputed,
               "Could not compute elasticities. See earlier message.");
      }
      entries_.push_back(std::move(*entries));
    }
  }

  // The effect on the probability of each alternative at the parameters b.
  Vector At(VectorView b) const {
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
        for (std::optional<size_t> node = layout.alternative[r]; node; node = holder(*node)) {
          of_situation[*node] += probabilities[r];
        }
      }
      for (size_t node = 0; node < of_situation.size(); ++node) {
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
    const auto scale = [&](size_t nest) { return b[k + tree_->nests[nest].scale]; };
    const bool ru2 = tree_ && tree_->form == TreeForm::RandomUtility2;
    Vector effects(alternatives);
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
          on_path[level] = *node == path[level];
        }
        double f = 0;
        for (size_t m = 0; m < path.size(); ++m) {
          const bool next = m + 1 < path.size() ? on_path[m + 1] : true;
          f += slope[m] * ((on_path[m] ? 1.0 : 0.0) - (next ? within[path[m]] : 0.0));
        }
        effects[i] += delta * f * (item_.kind == EffectKind::Elasticity ? means_[changed] : p[i]);
      }
    }
    return effects;
  }

 private:
  const PredictedChoiceModel& fitted_;
  const EffectItem& item_;
  const NestedLogitData* tree_;
  Vector means_;
  std::vector<std::vector<ChangeableData::LinearEntry>> entries_;
};

// ;Means of the other models: the derivatives of the probabilities in the attribute of each
// alternative J of the item, as the model gives them, averaged over the situations; a partial
// effect sums them over J, an elasticity sums them times the mean of the attribute of J over the
// mean probability of i.
class DerivativesAtMeans {
 public:
  DerivativesAtMeans(const PredictedChoiceModel& fitted, const ChangeableData& changeable,
                     const EffectItem& item)
      : fitted_(fitted), item_(item) {
    if (item.covariate) {
      // A covariate of the scales moves in every situation, on all alternatives together.
      const auto& model =
          dynamic_cast<const ExtremeValueSituations&>(*fitted.predictor.situation_model());
      const Matrix& z = model.scale_covariates();
      double sum = 0;
      for (size_t s = 0; s < z.rows(); ++s) sum += z(s, *item.covariate);
      changed_means_.push_back(z.rows() > 0 ? sum / static_cast<double>(z.rows()) : 0);
      EffectItem of_all = item;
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
    for (const EffectItem& of_one : of_alternative_) {
      slopes_.emplace_back(fitted, changeable, of_one);
    }
  }

  bool computable() const {
    return std::ranges::all_of(slopes_, [](const auto& slope) { return slope.computable(); });
  }

  Vector At(VectorView b) const;

 private:
  const PredictedChoiceModel& fitted_;
  const EffectItem& item_;
  std::vector<double> changed_means_;       // of what each derivative moves
  std::vector<EffectItem> of_alternative_;  // each alternative's derivative; not to grow
  std::vector<EffectOfItem> slopes_;
};

Vector DerivativesAtMeans::At(VectorView b) const {
  const ChoiceLayout& layout = fitted_.sample.data.layout;
  const size_t alternatives = layout.alternative_count;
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
        effects[i] += mean[i] * changed_means_[e] / p[i];
      }
    }
  }
  return effects;
}

// The mean of the effect on each alternative over the situations, its standard deviation and its
// extremes; with ;Pwt each situation weighted by the alternative's probability.
struct EffectSummary {
  Vector means;
  Vector deviations;
  Vector smallest;
  Vector largest;
};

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
    if (weights[a] <= 0) {
      summary.smallest[a] = summary.largest[a] = 0;
      continue;
    }
    summary.means[a] /= weights[a];
    const double variance = squares[a] / weights[a] - summary.means[a] * summary.means[a];
    summary.deviations[a] = variance > 0 ? std::sqrt(variance) : 0;
  }
  return summary;
}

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

// Of effects at the means: each is its mean, smallest and largest, with no spread.
EffectSummary SummaryAtMeans(const Vector& effects) {
  return {effects, Vector(effects.size()), effects, effects};
}

// The table of one item, through the summary of each alternative's effect.
void ShowSummary(const std::function<void(std::string_view)>& write, const EffectItem& item,
                 const ChoiceSet& choices, const EffectSummary& summary,
                 const std::optional<Vector>& errors, bool at_means) {
  const bool elasticity = item.kind == EffectKind::Elasticity;
  const std::string_view heading =
      at_means     ? (elasticity ? "Elasticity at means     of " : "Partial effect at means on ")
      : elasticity ? "Average elasticity      of "
                   : "Average partial effect  on ";
  const std::string rule = std::string(8, '-') + "+" + std::string(errors ? 78 : 68, '-');
  write(std::string(errors ? 87 : 77, '-'));
  write(format::Text("(A27,'choice probabilities with respect to ',A8)", heading, item.name));
  write(rule);
  write(std::string("        |    Average       Sample Standard      Sample       Sample") +
        (errors ? "   K&R Std." : ""));
  write(std::string(at_means ? "At means" : "  Choice") + "|  Elasticity" +
        "         Deviation         Minimum      Maximum" + (errors ? "      Error" : ""));
  write(rule);
  for (size_t a = 0; a < choices.size(); ++a) {
    if (choices.is_excluded(a)) continue;
    std::string name = choices.labels[a];
    if (name.size() < 8) name = std::string(8 - name.size(), ' ') + name;
    std::string line = format::Text("(A8,'|',F11.5,F17.5,F18.6,F13.5)", name, summary.means[a],
                                    summary.deviations[a], summary.smallest[a], summary.largest[a]);
    if (errors) line += format::Text("(F11.5)", (*errors)[a]);
    write(line);
  }
  write(rule);
}

// The alternatives of the choice set, which the tables and matrices show.
std::vector<size_t> ShownAlternatives(const ChoiceSet& choices) {
  std::vector<size_t> shown;
  for (size_t a = 0; a < choices.size(); ++a) {
    if (!choices.is_excluded(a)) shown.push_back(a);
  }
  return shown;
}

// ;Export: the table of the item, and its row of means as a matrix, in the export file.
void ExportItem(ExportFile& file, ExportKind kind, size_t number, const EffectItem& item,
                const ChoiceSet& choices, const EffectSummary& summary) {
  const bool tables = kind == ExportKind::Table || kind == ExportKind::Output;
  const bool matrices = kind == ExportKind::Matrix || kind == ExportKind::Output;
  const std::string heading = format::Text(
      "('Table ',I3,': Partial effects of ',A8,' on all choice probabilities')", number, item.name);
  const std::vector<size_t> shown = ShownAlternatives(choices);
  if (tables) {
    file.WriteLine(heading);
    file.WriteLine("Choice,Mean,Standard Deviation");
    for (const size_t a : shown) {
      file.WriteLine(format::Text("(A8,',',2(F10.5,','))", choices.labels[a], summary.means[a],
                                  summary.deviations[a]));
    }
  }
  if (matrices) {
    file.WriteLine("");
    file.WriteLine(heading);
    std::string labels = Padded("Choice", 8) + ",";
    std::string values = std::string(KindName(item.kind)) + ",";
    for (const size_t a : shown) {
      labels += Padded(choices.labels[a], 8) + (a != shown.back() ? "," : " ");
      values += format::Text("(F9.5,A1)", summary.means[a], ",");
    }
    file.WriteLine(labels);
    file.WriteLine(values);
    file.WriteLine("");
    file.WriteLine("");
  }
}

void KeepOwnEffects(Engine& engine, const PredictedChoiceModel& fitted, const EffectItem& item,
                    const Vector& effects) {
  const ChoiceLayout& layout = fitted.sample.data.layout;
  EstimationSample rows;
  Vector kept;
  for (size_t r = 0; r < layout.row_count(); ++r) {
    if (layout.alternative[r] != item.alternatives.front()) continue;
    rows.rows.push_back(fitted.sample.rows[r]);
    kept.push_back(effects[r]);
  }
  if (item.new_keep) ClearKeptVariable(engine, fitted.sample, *item.keep);
  StoreSeries(engine, rows, *item.keep, kept);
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
  for (size_t number = 1; const EffectItem& item : items) {
    std::optional<EffectOfItem> effect;
    std::optional<EffectAtMeans> at_means_effect;
    std::optional<DerivativesAtMeans> mean_derivatives;
    if (at_means && of_formula) {
      at_means_effect.emplace(engine, fitted, changeable, item, logit ? nullptr : &tree->tree());
    } else {
      bool computable = true;
      if (at_means) {
        computable = mean_derivatives.emplace(fitted, changeable, item).computable();
      } else {
        computable = effect.emplace(fitted, changeable, item).computable();
      }
      if (!computable) {
        out.WriteOutputLine("Elasticity cannot be computed where the attribute, moved a little,");
        out.WriteOutputLine("takes a logarithm or Box-Cox transform of a value not positive.");
        Refuse(engine, Message::ChoiceEffectsNotComputed,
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
    const Vector effects = at_means ? Vector{} : effect->At(fitted.estimates);
    const EffectSummary summary =
        at_means ? at_means_of(fitted.estimates)
                 : Summarize(layout, effects, weighted ? &probabilities : nullptr);
    std::optional<Vector> errors;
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
      errors.emplace(j);
      const auto r = static_cast<double>(draws->parameters.size());
      for (size_t a = 0; a < j; ++a) {
        const double mean = sums[a] / r;
        (*errors)[a] = std::sqrt(std::abs(squares[a] / r - mean * mean));
      }
    }
    ShowSummary(write, item, choices, summary, errors, at_means);
    // At the means there is no effect of a situation to keep.
    if (item.keep && !at_means) KeepOwnEffects(engine, fitted, item, effects);
    if (exporting && file.is_open()) {
      ExportItem(file, choice.export_kind, number, item, choices, summary);
      if (!file.Flush()) {
        out.WriteOutputLine("An error occurred attempting to export to the file. Make sure");
        out.WriteOutputLine("the export file is not in use by Excel or some other program.");
        return;
      }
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
    ++number;
  }
}

}  // namespace rorode
