#include "tarnex/choice_sample.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <map>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/discrete_choice_options.h"
#include "common/output.h"
#include "common/sample.h"
#include "common/term.h"
#include "estimation/clusters.h"
#include "format/format.h"

namespace rorode {
namespace {

constexpr double kNoChoice = 1e-4;
constexpr double kSumTolerance = 1e-3;
constexpr double kSharesLow = 0.9;
constexpr double kSharesHigh = 1.1;
constexpr double kWholeTolerance = 1e-4;
constexpr double kFractionLow = 1e-5;
constexpr double kFractionHigh = 0.9999;
constexpr double kIgnoredCode = -888;
constexpr double kIgnoredTolerance = 1e-4;

enum class Kind { Choices, Counts, Shares, Ranks, BestWorst };

// The values of the variables that the utilities read, over the current sample.
class Columns {
 public:
  explicit Columns(Engine& engine) : engine_(engine) {}

  const SharedColumn& operator[](VariableId variable) {
    auto found = columns_.find(variable);
    if (found == columns_.end()) {
      found = columns_.emplace(variable, GatherTerm(engine_, Term(variable))).first;
    }
    return found->second;
  }

  // A term that is computed from variables: a power, a ratio, a lag.
  const SharedColumn& Computed(const Term& term) {
    return computed_.emplace_back(GatherTerm(engine_, term));
  }

 private:
  Engine& engine_;
  std::map<VariableId, SharedColumn> columns_;
  std::deque<SharedColumn> computed_;
};

// A utility term with its columns found.
struct ResolvedTerm {
  size_t coefficient = 0;
  Term::Kind kind = Term::Kind::Variable;
  const SharedColumn* x = nullptr;  // none for ONE
  const SharedColumn* z = nullptr;
  double x_factor = 1;  // of a scaled variable
  double z_factor = 1;
  std::optional<size_t> box_cox;  // the number of a BCX(x) term, whose x is kept apart
};

struct Walk {
  Engine& engine;
  const ModelOptions& options;
  const ChoiceSet& choices;
  const UtilitySpecification& utilities;
  MissingValue missing;
  Columns columns;
  SharedColumn response;
  std::optional<SharedColumn> size;
  std::optional<SharedColumn> identity;
  std::optional<SharedColumn> weights;
  Kind kind = Kind::Choices;
  // The terms of each alternative, and of the nests.
  std::vector<std::vector<ResolvedTerm>> terms_of;
  std::vector<ResolvedTerm> nest_terms;
  std::vector<bool> absent;  // left out of the choice set or of the test of IIA
  size_t box_cox_terms = 0;
  // The variables of each situation that the model reads at its first row.
  std::vector<const SharedColumn*> situation_terms;
  // What a fitted model keeps to read the utilities' terms and the values of each situation
  // again, and the variables they read.
  StoredUtilityTerms kept;
  StoredSituationValues kept_values;
  TermList inputs;
  bool readable = true;

  bool IsMissing(double value) const { return missing.Matches(value); }
};

// One situation as it is read: the sample position of each alternative's row.
struct Reading {
  std::vector<std::optional<size_t>> position;  // by alternative
  std::vector<size_t> positions;                // of all its rows, in order
  SkipReason reason = SkipReason::None;
};

// A term's value from the values of its variables on a row (none for ONE), or the reason that it
// has none.
std::variant<double, SkipReason> ValueOfTerm(MissingValue missing, Term::Kind kind,
                                             std::optional<double> x_value, double x_factor,
                                             double z_value, double z_factor) {
  if (!x_value) return 1.0;
  const double x = *x_value * x_factor;
  if (missing.Matches(*x_value)) return SkipReason::MissingAttribute;
  if (kind == Term::Kind::Log) {
    if (!(x > 0)) return SkipReason::LogOfNonpositive;
    return std::log(x);
  }
  if (kind == Term::Kind::Product) {
    const double z = z_value * z_factor;
    if (missing.Matches(z_value)) return SkipReason::MissingAttribute;
    return x * z;
  }
  return x;
}

std::variant<double, SkipReason> TermValue(const Walk& walk, const ResolvedTerm& term,
                                           size_t position) {
  return ValueOfTerm(walk.missing, term.kind,
                     term.x ? std::optional((*term.x)[position]) : std::nullopt, term.x_factor,
                     term.z ? (*term.z)[position] : 0.0, term.z_factor);
}

// -888 marks an attribute that the individual ignored: its coefficient counts for nothing in the
// situation, whose rows' attributes are a row of k for each. Counts the situation for each such
// coefficient in `ignored`, if given.
void ZeroIgnoredAttributes(std::span<double> attributes, size_t k, std::vector<size_t>* ignored) {
  const size_t present = attributes.size() / k;
  for (size_t a = 0; a < k; ++a) {
    bool found = false;
    for (size_t i = 0; i < present; ++i) {
      found = found || std::abs(attributes[i * k + a] - kIgnoredCode) < kIgnoredTolerance;
    }
    if (!found) continue;
    if (ignored) ++(*ignored)[a];
    for (size_t i = 0; i < present; ++i) attributes[i * k + a] = 0;
  }
}

// The number of a variable that a kept term reads, from 1 among the inputs.
size_t InputOf(Walk& walk, const Term& read) {
  const auto found = std::ranges::find(walk.inputs, read);
  if (found != walk.inputs.end()) return static_cast<size_t>(found - walk.inputs.begin()) + 1;
  walk.inputs.push_back(read);
  return walk.inputs.size();
}

// A term's form and its variables as a fitted model keeps them, to read the term again.
constexpr std::array kKeptForms{Term::Kind::Variable, Term::Kind::Log, Term::Kind::Product};
struct KeptForm {
  size_t form = 0;  // 0 the value, 1 its logarithm, 2 the product with the second
  size_t first = 0;
  size_t second = 0;
};

KeptForm KeepForm(Walk& walk, const Term& term, const ResolvedTerm& resolved) {
  const bool computed = resolved.x && resolved.kind == Term::Kind::Variable && !term.is_variable();
  // A group mean is of the sample that it is taken over, which a prediction's rows are not. A lag
  // is of the data rows around its own, which it reads again as it read them.
  if (term.kind == Term::Kind::GroupMean) walk.readable = false;
  return {.form = resolved.kind == Term::Kind::Log       ? 1u
                  : resolved.kind == Term::Kind::Product ? 2u
                                                         : 0u,
          .first = !resolved.x ? 0 : InputOf(walk, computed ? term : Term(term.variable)),
          .second = resolved.z ? InputOf(walk, Term(term.second)) : 0};
}

void KeepTerm(Walk& walk, const UtilityTerm& utility, const ResolvedTerm& resolved) {
  StoredUtilityTerms& kept = walk.kept;
  const KeptForm form = KeepForm(walk, utility.term, resolved);
  kept.alternatives.push_back(utility.alternative);
  kept.coefficients.push_back(utility.coefficient);
  kept.forms.push_back(form.form);
  kept.first.push_back(form.first);
  kept.second.push_back(form.second);
  kept.first_factors.push_back(resolved.x_factor);
  kept.second_factors.push_back(resolved.z_factor);
  kept.box_cox.push_back(resolved.box_cox.has_value());
}

// A value of each situation, read at the row of the first of `alternatives` present, or at the
// situation's first data row when none are given.
void KeepSituationValue(Walk& walk, const Term& term, const ResolvedTerm& resolved,
                        std::vector<size_t> alternatives) {
  StoredSituationValues& kept = walk.kept_values;
  const KeptForm form = KeepForm(walk, term, resolved);
  kept.forms.push_back(form.form);
  kept.first.push_back(form.first);
  kept.second.push_back(form.second);
  kept.alternatives.push_back(std::move(alternatives));
}

// The columns of a term: a variable, LOG(x) and x*y are read as they stand, any other term is
// computed.
ResolvedTerm ResolveTerm(Walk& walk, const Term& term, size_t coefficient) {
  ResolvedTerm resolved{.coefficient = coefficient, .kind = term.kind};
  const bool plain_product = term.kind == Term::Kind::Product && term.power_tenths == 10;
  if (term.kind == Term::Kind::Log || plain_product || term.is_variable()) {
    if (!term.is_one()) resolved.x = &walk.columns[term.variable];
    if (term.kind == Term::Kind::Product) resolved.z = &walk.columns[term.second];
  } else {
    resolved.kind = Term::Kind::Variable;
    resolved.x = &walk.columns.Computed(term);
  }
  return resolved;
}

Kind RequestedKind(const DiscreteChoiceOptions& choice) {
  if (choice.best_worst) return Kind::BestWorst;
  if (choice.ranks) return Kind::Ranks;
  if (choice.frequencies) return Kind::Counts;
  if (choice.shares) return Kind::Shares;
  return Kind::Choices;
}

// Any count above 1 in the sample makes the responses frequencies, and any fraction proportions.
Kind DetectKind(const Walk& walk) {
  bool fraction = false;
  for (const double y : walk.response) {
    if (walk.IsMissing(y)) continue;
    if (y > 1 + kWholeTolerance && std::abs(y - std::round(y)) < kWholeTolerance)
      return Kind::Counts;
    if (y > kFractionLow && y < kFractionHigh) fraction = true;
  }
  return fraction ? Kind::Shares : Kind::Choices;
}

double ResponseCheckSum(Kind kind, double y) {
  if (kind == Kind::Choices) return y > 0.5 ? 1 : 0;
  return y;
}

SkipReason CheckResponses(const Walk& walk, const Reading& reading) {
  double sum = 0;
  for (const size_t p : reading.positions) sum += ResponseCheckSum(walk.kind, walk.response[p]);
  if (walk.kind == Kind::Ranks || walk.kind == Kind::BestWorst) return SkipReason::None;
  if (std::abs(sum) < kNoChoice) return SkipReason::NothingChosen;
  if (walk.kind == Kind::Choices && std::abs(sum - 1) > kSumTolerance) {
    return SkipReason::ChoicesDoNotSumToOne;
  }
  if (walk.kind == Kind::Shares && (sum < kSharesLow || sum > kSharesHigh)) {
    return SkipReason::SharesDoNotSumToOne;
  }
  for (const size_t p : reading.positions) {
    const double y = walk.response[p];
    if (walk.size && (*walk.size)[p] != (*walk.size)[reading.positions.front()]) {
      return SkipReason::SizeDiffersAmongRows;
    }
    if (walk.kind == Kind::Choices && std::abs(y) > kNoChoice && std::abs(y - 1) > kNoChoice) {
      return SkipReason::ChoiceNotZeroOrOne;
    }
    if (walk.kind == Kind::Shares && (y < 0 || y > 1)) return SkipReason::NotAProportion;
    if (walk.kind == Kind::Counts && (y < 0 || std::abs(y - std::trunc(y)) > kWholeTolerance)) {
      return SkipReason::NotACount;
    }
  }
  return SkipReason::None;
}

// The rows of the next situation of the long layout, from sample position `first` on.
Reading ReadLongSituation(Walk& walk, size_t first, size_t rows) {
  const size_t alternatives = walk.choices.size();
  Reading reading;
  reading.position.resize(alternatives);
  bool bad_row = false;
  bool twice = false;
  for (size_t r = 0; r < rows; ++r) {
    const size_t p = first + r;
    reading.positions.push_back(p);
    size_t alternative = r;
    if (walk.identity) {
      const double id = std::trunc((*walk.identity)[p]);
      if (!(id >= 1 && id <= static_cast<double>(alternatives))) {
        bad_row = true;
        continue;
      }
      alternative = static_cast<size_t>(id) - 1;
    }
    if (reading.position[alternative]) twice = true;
    reading.position[alternative] = p;
  }
  const auto set = [&](SkipReason reason) {
    if (reading.reason == SkipReason::None) reading.reason = reason;
  };
  if (walk.weights && walk.IsMissing((*walk.weights)[reading.positions.back()])) {
    set(SkipReason::MissingWeight);
  }
  if (bad_row) set(SkipReason::AlternativeOutOfRange);
  for (const size_t p : reading.positions) {
    if (walk.IsMissing(walk.response[p])) set(SkipReason::MissingResponse);
  }
  if (twice) set(SkipReason::AlternativeTwice);
  return reading;
}

class Gatherer {
 public:
  explicit Gatherer(Walk& walk) : walk_(walk) {}

  // Adds the present rows of a situation to the layout, or tells why it cannot be used.
  SkipReason Add(const Reading& reading, const std::vector<double>& responses) {
    const size_t k = walk_.utilities.coefficients.size();
    const size_t alternatives = walk_.choices.size();
    std::vector<size_t> present;
    for (size_t j = 0; j < alternatives; ++j) {
      if (reading.position[j] && !walk_.absent[j]) present.push_back(j);
    }
    // A choice of an alternative that is not in the choice set.
    if (walk_.kind == Kind::Choices) {
      for (size_t j = 0; j < alternatives; ++j) {
        if (!reading.position[j] || !walk_.absent[j] || responses[j] <= 0.5) continue;
        const bool excluded = walk_.choices.is_excluded(j);
        return excluded ? SkipReason::ChoseExcludedAlternative
                        : SkipReason::ChoseOmittedAlternative;
      }
    }
    const size_t transformed = walk_.box_cox_terms;
    attributes_.assign(present.size() * k, 0.0);
    box_cox_.assign(present.size() * transformed, 0.0);
    for (size_t i = 0; i < present.size(); ++i) {
      const size_t j = present[i];
      for (const ResolvedTerm& term : walk_.terms_of[j]) {
        const auto value = TermValue(walk_, term, *reading.position[j]);
        if (const auto* reason = std::get_if<SkipReason>(&value)) return *reason;
        if (term.box_cox) {
          const double x = std::get<double>(value);
          if (!(x > 0)) return SkipReason::BoxCoxOfNonpositive;
          box_cox_[i * transformed + *term.box_cox] = x;
        } else {
          attributes_[i * k + term.coefficient] += std::get<double>(value);
        }
      }
    }
    const bool chose = std::ranges::any_of(present, [&](size_t j) { return responses[j] > 0; });
    if (!chose) return SkipReason::NoChoice;
    nest_values_.assign(walk_.nest_terms.size(), 0.0);
    for (size_t t = 0; t < walk_.nest_terms.size(); ++t) {
      const NestUtilityTerm& nest = walk_.utilities.nest_terms[t];
      const auto first = std::ranges::find_if(
          nest.alternatives, [&](size_t j) { return reading.position[j] && !walk_.absent[j]; });
      if (first == nest.alternatives.end()) continue;
      const auto value = TermValue(walk_, walk_.nest_terms[t], *reading.position[*first]);
      if (const auto* reason = std::get_if<SkipReason>(&value)) return NestReason(nest, *reason);
      nest_values_[t] = std::get<double>(value);
    }
    const size_t first = reading.positions.front();
    for (const SharedColumn* column : walk_.situation_terms) {
      if (walk_.IsMissing((*column)[first])) return SkipReason::MissingScaleCovariate;
    }
    for (const SharedColumn* column : walk_.situation_terms) {
      situation_values.push_back((*column)[first]);
    }
    ignored.resize(k);
    if (k > 0) ZeroIgnoredAttributes(attributes_, k, &ignored);
    for (size_t i = 0; i < present.size(); ++i) {
      const size_t j = present[i];
      layout_alternatives.push_back(static_cast<uint16_t>(j));
      rows.push_back(walk_.engine.sample()[*reading.position[j]]);
      values.push_back(responses[j]);
      all_attributes.insert(all_attributes.end(),
                            attributes_.begin() + static_cast<ptrdiff_t>(i * k),
                            attributes_.begin() + static_cast<ptrdiff_t>((i + 1) * k));
      all_box_cox.insert(all_box_cox.end(),
                         box_cox_.begin() + static_cast<ptrdiff_t>(i * transformed),
                         box_cox_.begin() + static_cast<ptrdiff_t>((i + 1) * transformed));
    }
    sizes.push_back(present.size());
    all_nest_values.insert(all_nest_values.end(), nest_values_.begin(), nest_values_.end());
    return SkipReason::None;
  }

  // A term of a nest that cannot be evaluated is a fault of its level.
  static SkipReason NestReason(const NestUtilityTerm& nest, SkipReason reason) {
    constexpr SkipReason kMissing[] = {SkipReason::MissingBranchAttribute,
                                       SkipReason::MissingLimbAttribute,
                                       SkipReason::MissingTrunkAttribute};
    constexpr SkipReason kLog[] = {SkipReason::BranchLogOfNonpositive,
                                   SkipReason::LimbLogOfNonpositive,
                                   SkipReason::TrunkLogOfNonpositive};
    if (nest.of_scale) return SkipReason::MissingScaleCovariate;
    const auto level = static_cast<size_t>(nest.level);
    return reason == SkipReason::LogOfNonpositive ? kLog[level] : kMissing[level];
  }

  std::vector<uint16_t> layout_alternatives;
  std::vector<size_t> rows;
  Vector values;
  Vector all_attributes;
  Vector all_box_cox;  // the untransformed x of each BCX(x) term, a row for each row
  std::vector<size_t> sizes;
  std::vector<size_t> ignored;  // situations in which each coefficient's attribute was ignored
  Vector all_nest_values;
  Vector situation_values;  // a row for each situation

 private:
  Walk& walk_;
  Vector attributes_;
  Vector box_cox_;
  Vector nest_values_;
};

Responses MakeResponses(Kind kind, Vector values, BestWorstSequence sequence) {
  switch (kind) {
    case Kind::Choices:
      for (double& y : values) y = y > 0.5 ? 1 : 0;
      return Choices{std::move(values)};
    case Kind::Counts:
      return Counts{std::move(values)};
    case Kind::Shares:
      return Shares{std::move(values)};
    case Kind::Ranks:
      return Ranks{std::move(values)};
    case Kind::BestWorst:
      return BestWorst{std::move(values), sequence};
  }
  return Choices{};
}

BestWorstSequence SequenceOf(BestWorstOrder order) {
  switch (order) {
    case BestWorstOrder::BestFirst:
      return BestWorstSequence::BestFirst;
    case BestWorstOrder::WorstFirst:
      return BestWorstSequence::WorstFirst;
    case BestWorstOrder::Simultaneous:
      break;
  }
  return BestWorstSequence::Simultaneous;
}

}  // namespace

std::optional<ReadAttributes> ReadAttributesAgain(const StoredUtilityTerms& terms,
                                                  const ChoiceLayout& layout,
                                                  const SeriesList& inputs) {
  const size_t count = terms.alternatives.size();
  const size_t k = terms.coefficient_count;
  const size_t n = layout.row_count();
  const auto below = [](const std::vector<size_t>& values, size_t bound) {
    return std::ranges::all_of(values, [bound](size_t v) { return v < bound; });
  };
  if (k > kMostChoiceCoefficients || terms.coefficients.size() != count ||
      terms.forms.size() != count || terms.first.size() != count || terms.second.size() != count ||
      terms.first_factors.size() != count || terms.second_factors.size() != count ||
      terms.box_cox.size() != count || !below(terms.coefficients, k) ||
      !below(terms.alternatives, layout.alternative_count) || !below(terms.forms, 3) ||
      !below(terms.first, inputs.size() + 1) || !below(terms.second, inputs.size() + 1) ||
      std::ranges::any_of(inputs, [n](const Series& x) { return x.size() < n; })) {
    return std::nullopt;
  }
  std::vector<std::vector<size_t>> terms_of(layout.alternative_count);
  std::vector<size_t> transformed(count);
  size_t box_cox_terms = 0;
  for (size_t t = 0; t < count; ++t) {
    if (terms.forms[t] == 2 && (terms.first[t] == 0 || terms.second[t] == 0)) return std::nullopt;
    terms_of[terms.alternatives[t]].push_back(t);
    if (terms.box_cox[t]) transformed[t] = box_cox_terms++;
  }
  const MissingValue missing{terms.missing};
  ReadAttributes read{Matrix(n, k), Matrix(n, box_cox_terms)};
  for (size_t s = 0; s < layout.situation_count(); ++s) {
    const Block rows = layout.situations[s];
    for (size_t r = rows.begin; r < rows.end; ++r) {
      for (const size_t t : terms_of[layout.alternative[r]]) {
        const size_t x = terms.first[t];
        const size_t z = terms.second[t];
        const auto value = ValueOfTerm(
            missing, kKeptForms[terms.forms[t]], x ? std::optional(inputs[x - 1][r]) : std::nullopt,
            terms.first_factors[t], z ? inputs[z - 1][r] : 0.0, terms.second_factors[t]);
        if (!std::holds_alternative<double>(value)) return std::nullopt;
        const double v = std::get<double>(value);
        if (!terms.box_cox[t]) {
          read.attributes(r, terms.coefficients[t]) += v;
        } else if (v > 0) {
          read.box_cox(r, transformed[t]) = v;
        } else {
          return std::nullopt;
        }
      }
    }
    if (k > 0) {
      ZeroIgnoredAttributes(
          std::span(read.attributes.elements()).subspan(rows.begin * k, rows.size() * k), k,
          nullptr);
    }
  }
  return read;
}

std::optional<Matrix> ReadSituationValuesAgain(const StoredSituationValues& values,
                                               const ChoiceLayout& layout, const SeriesList& inputs,
                                               double missing_code) {
  const size_t count = values.forms.size();
  const size_t n = layout.row_count();
  const size_t situations = layout.situation_count();
  const auto below = [](const std::vector<size_t>& numbers, size_t bound) {
    return std::ranges::all_of(numbers, [bound](size_t v) { return v < bound; });
  };
  if (values.first_rows.size() != situations || values.first.size() != count ||
      values.second.size() != count || values.alternatives.size() != count ||
      !below(values.forms, 3) || !below(values.first, inputs.size() + 1) ||
      !below(values.second, inputs.size() + 1) ||
      std::ranges::any_of(inputs, [&](const Series& x) { return x.size() != n + situations; })) {
    return std::nullopt;
  }
  for (size_t c = 0; c < count; ++c) {
    if (values.forms[c] == 2 && (values.first[c] == 0 || values.second[c] == 0)) {
      return std::nullopt;
    }
  }
  const MissingValue missing{missing_code};
  Matrix read(situations, count);
  for (size_t s = 0; s < situations; ++s) {
    const Block rows = layout.situations[s];
    for (size_t c = 0; c < count; ++c) {
      // The row of the first alternative of the nest that is present; a nest of none has 0.
      std::optional<size_t> row;
      if (values.alternatives[c].empty()) row = n + s;
      for (const size_t j : values.alternatives[c]) {
        for (size_t r = rows.begin; r < rows.end && !row; ++r) {
          if (layout.alternative[r] == j) row = r;
        }
        if (row) break;
      }
      if (!row) continue;
      const size_t x = values.first[c];
      const size_t z = values.second[c];
      const auto value = ValueOfTerm(missing, kKeptForms[values.forms[c]],
                                     x ? std::optional(inputs[x - 1][*row]) : std::nullopt, 1.0,
                                     z ? inputs[z - 1][*row] : 0.0, 1.0);
      if (!std::holds_alternative<double>(value)) return std::nullopt;
      read(s, c) = std::get<double>(value);
    }
  }
  return read;
}

std::optional<double> LargestChoiceSetSize(Engine& engine, const ModelOptions& options) {
  if (options.variables.lhs.size() < 2) return std::nullopt;
  const SharedColumn size = GatherTerm(engine, options.variables.lhs[1]);
  double largest = 0;
  for (const double n : size) {
    if (!engine.data().missing().Matches(n)) largest = std::max(largest, std::trunc(n));
  }
  return largest;
}

ChoiceSample GatherChoiceSample(Engine& engine, const ModelOptions& options,
                                const ChoiceSet& choices, const UtilitySpecification& utilities,
                                const DataScaling& scaling, const TermList& situation_covariates) {
  const DiscreteChoiceOptions& choice = *options.discrete_choice;
  const TermList& lhs = options.variables.lhs;
  if (lhs.size() != 1 && lhs.size() != 3) Fail(engine, Message::ChoiceLhsCount);
  const size_t alternatives = choices.size();
  const bool one_row = choices.one_row_codes.has_value();

  Walk walk{.engine = engine,
            .options = options,
            .choices = choices,
            .utilities = utilities,
            .missing = engine.data().missing(),
            .columns = Columns(engine),
            .response = GatherTerm(engine, lhs.front())};
  if (lhs.size() == 3) {
    walk.size = GatherTerm(engine, lhs[1]);
    if (!lhs[2].is_one()) walk.identity = GatherTerm(engine, lhs[2]);
  }
  if (options.weights.variable) walk.weights = GatherTerm(engine, Term(*options.weights.variable));
  walk.kind = RequestedKind(choice);
  if (walk.kind == Kind::Choices && !one_row) walk.kind = DetectKind(walk);
  walk.terms_of.resize(alternatives);
  for (const UtilityTerm& utility : utilities.terms) {
    const Term& term = utility.term;
    ResolvedTerm resolved = ResolveTerm(walk, term, utility.coefficient);
    const bool scaled_row =
        scaling.alternatives.empty() || scaling.alternatives[utility.alternative];
    const auto factor = [&](VariableId variable) {
      return scaled_row && std::ranges::find(scaling.variables, variable) != scaling.variables.end()
                 ? scaling.factor
                 : 1.0;
    };
    if (resolved.x && resolved.kind != Term::Kind::Variable)
      resolved.x_factor = factor(term.variable);
    if (resolved.kind == Term::Kind::Variable && term.is_variable()) {
      resolved.x_factor = factor(term.variable);
    }
    if (resolved.z) resolved.z_factor = factor(term.second);
    if (utility.box_cox) resolved.box_cox = walk.box_cox_terms++;
    KeepTerm(walk, utility, resolved);
    walk.terms_of[utility.alternative].push_back(resolved);
  }
  for (const NestUtilityTerm& nest : utilities.nest_terms) {
    walk.nest_terms.push_back(ResolveTerm(walk, nest.term, nest.coefficient));
    KeepSituationValue(walk, nest.term, walk.nest_terms.back(), nest.alternatives);
  }
  for (const Term& term : situation_covariates) {
    walk.situation_terms.push_back(&walk.columns.Computed(term));
    const ResolvedTerm resolved{.x = term.is_one() ? nullptr : walk.situation_terms.back()};
    KeepSituationValue(walk, term, resolved, {});
  }
  walk.absent.resize(alternatives);
  for (size_t j = 0; j < alternatives; ++j) {
    walk.absent[j] = choices.is_excluded(j) ||
                     std::ranges::find(utilities.omitted, j) != utilities.omitted.end();
  }

  ChoiceSample sample;
  sample.response_name = TermName(engine.data(), lhs.front());
  sample.one_row = one_row;
  sample.variable_sets = walk.size.has_value();
  sample.weighted = walk.weights.has_value();
  Gatherer gatherer(walk);
  std::vector<size_t> first_positions;
  Vector weights;
  const size_t n = engine.sample().size();
  std::vector<double> responses(alternatives);
  for (size_t first = 0; first < n;) {
    Reading reading;
    size_t rows = 1;
    if (one_row) {
      reading.position.assign(alternatives, first);
      reading.positions = {first};
      const double y = walk.response[first];
      if (walk.IsMissing(y)) {
        reading.reason = SkipReason::MissingOneLineResponse;
      } else {
        const int code = static_cast<int>(std::trunc(y));
        for (size_t j = 0; j < alternatives; ++j)
          responses[j] = (*choices.one_row_codes)[j] == code;
        if (std::ranges::none_of(responses, [](double r) { return r > 0; })) {
          reading.reason = SkipReason::CodeNotAmongChoices;
        }
      }
      if (reading.reason == SkipReason::None && walk.weights &&
          walk.IsMissing((*walk.weights)[first])) {
        reading.reason = SkipReason::MissingWeight;
      }
    } else {
      rows = alternatives;
      if (walk.size) {
        const double count = std::trunc((*walk.size)[first]);
        if (walk.IsMissing((*walk.size)[first]) || count < 1 ||
            count > static_cast<double>(alternatives)) {
          Fail(engine, Message::ChoiceBadChoiceSetSize,
               format::Text("('Count variable ',A8,' at row',I6,' equals  ',I4)",
                            TermName(engine.data(), lhs[1]), engine.sample()[first] + 1,
                            static_cast<int>(count)));
        }
        rows = static_cast<size_t>(count);
      }
      if (first + rows > n) Fail(engine, Message::ChoiceObservationsNotMultiple);
      reading = ReadLongSituation(walk, first, rows);
      std::ranges::fill(responses, 0.0);
      for (size_t j = 0; j < alternatives; ++j) {
        if (reading.position[j]) responses[j] = walk.response[*reading.position[j]];
      }
      if (reading.reason == SkipReason::None) reading.reason = CheckResponses(walk, reading);
    }
    ++sample.situation_count;
    SkipReason reason = reading.reason;
    if (reason == SkipReason::None) reason = gatherer.Add(reading, responses);
    if (reason != SkipReason::None) {
      sample.skipped.push_back({sample.situation_count, engine.sample()[first] + 1, reason});
    } else {
      first_positions.push_back(first);
      weights.push_back(walk.weights ? (*walk.weights)[reading.positions.back()] : 1.0);
    }
    first += rows;
  }
  if (first_positions.empty()) {
    ReportSkippedSituations(engine, options, sample);
    Fail(engine, Message::ChoiceUnusableResponse, "Unusable LHS variable in choice model setup");
  }

  ChoiceData& data = sample.data;
  data.layout.situations = GroupLayout::OfSizes(gatherer.sizes);
  data.layout.alternative = std::move(gatherer.layout_alternatives);
  data.layout.alternative_count = alternatives;
  data.attributes = Matrix(data.layout.row_count(), utilities.coefficients.size(),
                           std::move(gatherer.all_attributes));
  for (const UtilityTerm& term : utilities.terms) {
    if (!term.box_cox) continue;
    data.box_cox.coefficient.push_back(term.coefficient);
    data.box_cox.lambda.push_back(term.lambda);
    data.box_cox.alternative.push_back(static_cast<uint16_t>(term.alternative));
  }
  data.box_cox.values =
      Matrix(data.layout.row_count(), walk.box_cox_terms, std::move(gatherer.all_box_cox));
  data.responses =
      MakeResponses(walk.kind, std::move(gatherer.values), SequenceOf(choice.best_worst_order));
  sample.rows = std::move(gatherer.rows);
  sample.ignored = std::move(gatherer.ignored);
  sample.nest_values = Matrix(data.layout.situation_count(), utilities.nest_terms.size(),
                              std::move(gatherer.all_nest_values));
  sample.situation_covariates = Matrix(data.layout.situation_count(), walk.situation_terms.size(),
                                       std::move(gatherer.situation_values));
  EstimationSample& units = sample.units;
  for (const size_t p : first_positions) units.rows.push_back(engine.sample()[p]);
  walk.kept.coefficient_count = utilities.coefficients.size();
  walk.kept.missing = walk.missing.code;
  walk.kept_values.first_rows = units.rows;
  if (walk.readable) {
    sample.reading = ChoiceReading{.inputs = std::move(walk.inputs),
                                   .terms = std::move(walk.kept),
                                   .situation_values = std::move(walk.kept_values),
                                   .nest_term_count = utilities.nest_terms.size()};
  }
  units.lhs = {Series(sample.response_name, Vector(first_positions.size()))};
  if (walk.weights) {
    double scale = 1;
    if (!options.weights.unscaled) {
      double sum = 0;
      for (const double w : weights) sum += w;
      scale = static_cast<double>(weights.size()) / sum;
    }
    for (double& w : weights) w *= scale;
    units.weights = Series(TermName(engine.data(), Term(*options.weights.variable)), weights);
  }
  if (options.panel.periods.size > 0) {
    // Individuals of a fixed number of situations.
    const GroupLayout all =
        GroupLayout::Balanced(sample.situation_count, options.panel.periods.size);
    std::vector<size_t> used;
    size_t s = 0;
    for (const SkippedSituation& skipped : sample.skipped) {
      for (; s + 1 < skipped.number; ++s) used.push_back(s);
      s = skipped.number;
    }
    for (; s < sample.situation_count; ++s) used.push_back(s);
    units.groups = all.Select(used);
    data.layout.individuals = units.groups;
  } else {
    data.layout.individuals = GroupLayout::Balanced(first_positions.size(), 1);
  }
  if (options.covariance.cluster.given()) {
    CovarianceOptions covariance = options.covariance;
    // A cluster of n situations holds n situations' rows.
    if (covariance.cluster.size > 0 && !one_row) covariance.cluster.size *= alternatives;
    if (const std::optional<ClusterLayout> clusters =
            ConfigureStratifiedSample(engine, covariance)) {
      units.clusters = clusters->Select(first_positions);
    }
  }
  return sample;
}

}  // namespace rorode
