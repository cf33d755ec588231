#include "tarnex/choice_sample.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <span>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/discrete_choice_options.h"
#include "common/output.h"
#include "common/panel_groups.h"
#include "common/sample.h"
#include "common/term.h"
#include "estimation/clusters.h"
#include "format/format.h"
#include "tarnex/error_structure.h"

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

// A utility term with its columns found.
struct ResolvedTerm {
  size_t coefficient = 0;
  Term::Kind kind = Term::Kind::Variable;
  std::optional<SharedColumn> x;  // none for ONE
  std::optional<SharedColumn> z;
  double x_factor = 1;  // of a scaled variable
  double z_factor = 1;
  std::optional<size_t> box_cox;  // the number of a BCX(x) term, whose x is kept apart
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

std::variant<double, SkipReason> TermValue(MissingValue missing, const ResolvedTerm& term,
                                           size_t position) {
  return ValueOfTerm(missing, term.kind, term.x ? std::optional((*term.x)[position]) : std::nullopt,
                     term.x_factor, term.z ? (*term.z)[position] : 0.0, term.z_factor);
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

// A term's form as a fitted model keeps it, to read the term again.
constexpr std::array kKeptForms{Term::Kind::Variable, Term::Kind::Log, Term::Kind::Product};

// ---- The responses: what was observed of each row, and what tells the situations apart.

struct ObservedColumns {
  SharedColumn response;
  std::optional<SharedColumn> size;      // the rows of each situation: the second ;Lhs variable
  std::optional<SharedColumn> identity;  // the alternative of each row: the third, unless ONE
  std::optional<SharedColumn> weights;
  Kind kind = Kind::Choices;
};

Kind RequestedKind(const DiscreteChoiceOptions& choice) {
  if (choice.best_worst) return Kind::BestWorst;
  if (choice.ranks) return Kind::Ranks;
  if (choice.frequencies) return Kind::Counts;
  if (choice.shares) return Kind::Shares;
  return Kind::Choices;
}

// Any count above 1 in the sample makes the responses frequencies, and any fraction proportions.
Kind DetectKind(const SharedColumn& response, MissingValue missing) {
  bool fraction = false;
  for (const double y : response) {
    if (missing.Matches(y)) continue;
    if (y > 1 + kWholeTolerance && std::abs(y - std::round(y)) < kWholeTolerance)
      return Kind::Counts;
    if (y > kFractionLow && y < kFractionHigh) fraction = true;
  }
  return fraction ? Kind::Shares : Kind::Choices;
}

// The ;Lhs variables and the weights over the current sample, and the kind of the responses: the
// one that the options name, else what the values of a long layout show.
ObservedColumns GatherObserved(Engine& engine, const ModelOptions& options, bool one_row) {
  const TermList& lhs = options.variables.lhs;
  SharedColumn response = GatherTerm(engine, lhs.front());
  ObservedColumns observed{.response = std::move(response)};
  if (lhs.size() == 3) {
    observed.size = GatherTerm(engine, lhs[1]);
    if (!lhs[2].is_one()) observed.identity = GatherTerm(engine, lhs[2]);
  }
  if (options.weights.variable) {
    observed.weights = GatherTerm(engine, Term(*options.weights.variable));
  }
  observed.kind = RequestedKind(*options.discrete_choice);
  if (observed.kind == Kind::Choices && !one_row) {
    observed.kind = DetectKind(observed.response, engine.data().missing());
  }
  return observed;
}

// ---- Setting up the terms: the columns of the utilities' terms, and how a fitted model reads
// them again.

// The variables that the terms read, each gathered once over the current sample.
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
  SharedColumn Computed(const Term& term) { return GatherTerm(engine_, term); }

 private:
  Engine& engine_;
  std::map<VariableId, SharedColumn> columns_;
};

// The terms of each alternative's utility and of the nests, with their columns found, and the
// covariates of each situation.
struct ChoiceTerms {
  std::vector<std::vector<ResolvedTerm>> of_alternative;
  std::vector<ResolvedTerm> of_nests;      // in the order of UtilitySpecification::nest_terms
  std::vector<SharedColumn> of_situation;  // the covariates read at each situation's first row
  std::vector<bool> absent;                // left out of the choice set or of the test of IIA
  size_t box_cox_count = 0;
  // What a fitted model keeps to read the terms and the values of each situation again (all but
  // the situations' first rows, which the layout gives), unless a term is a group mean.
  ChoiceReading reading;
  bool readable = true;
};

// The number of a variable that a kept term reads, from 1 among the inputs.
size_t InputOf(TermList& inputs, const Term& read) {
  const auto found = std::ranges::find(inputs, read);
  if (found != inputs.end()) return static_cast<size_t>(found - inputs.begin()) + 1;
  inputs.push_back(read);
  return inputs.size();
}

// A term's form and its variables as a fitted model keeps them.
struct KeptForm {
  size_t form = 0;  // 0 the value, 1 its logarithm, 2 the product with the second
  size_t first = 0;
  size_t second = 0;
};

KeptForm KeepForm(ChoiceTerms& terms, const Term& term, const ResolvedTerm& resolved) {
  const bool computed = resolved.x && resolved.kind == Term::Kind::Variable && !term.is_variable();
  // A group mean is of the sample that it is taken over, which a prediction's rows are not. A lag
  // is of the data rows around its own, which it reads again as it read them.
  if (term.kind == Term::Kind::GroupMean) terms.readable = false;
  TermList& inputs = terms.reading.inputs;
  return {.form = resolved.kind == Term::Kind::Log       ? 1u
                  : resolved.kind == Term::Kind::Product ? 2u
                                                         : 0u,
          .first = !resolved.x ? 0 : InputOf(inputs, computed ? term : Term(term.variable)),
          .second = resolved.z ? InputOf(inputs, Term(term.second)) : 0};
}

void KeepTerm(ChoiceTerms& terms, const UtilityTerm& utility, const ResolvedTerm& resolved) {
  const KeptForm form = KeepForm(terms, utility.term, resolved);
  StoredUtilityTerms& kept = terms.reading.terms;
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
void KeepSituationValue(ChoiceTerms& terms, const Term& term, const ResolvedTerm& resolved,
                        std::vector<size_t> alternatives) {
  const KeptForm form = KeepForm(terms, term, resolved);
  StoredSituationValues& kept = terms.reading.situation_values;
  kept.forms.push_back(form.form);
  kept.first.push_back(form.first);
  kept.second.push_back(form.second);
  kept.alternatives.push_back(std::move(alternatives));
}

// The columns of a term: a variable, LOG(x) and x*y are read as they stand, any other term is
// computed.
ResolvedTerm ResolveTerm(Columns& columns, const Term& term, size_t coefficient) {
  ResolvedTerm resolved{.coefficient = coefficient, .kind = term.kind};
  const bool plain_product = term.kind == Term::Kind::Product && term.power_tenths == 10;
  if (term.kind == Term::Kind::Log || plain_product || term.is_variable()) {
    if (!term.is_one()) resolved.x = columns[term.variable];
    if (term.kind == Term::Kind::Product) resolved.z = columns[term.second];
  } else {
    resolved.kind = Term::Kind::Variable;
    resolved.x = columns.Computed(term);
  }
  return resolved;
}

// ;SCALE's factor on the variables of a term that it lists, in the rows of the alternatives that it
// names. A term computed from its variables is not scaled.
ResolvedTerm Scaled(ResolvedTerm resolved, const UtilityTerm& utility, const DataScaling& scaling) {
  const bool scaled_row = scaling.alternatives.empty() || scaling.alternatives[utility.alternative];
  const auto factor = [&](VariableId variable) {
    return scaled_row && std::ranges::find(scaling.variables, variable) != scaling.variables.end()
               ? scaling.factor
               : 1.0;
  };
  const Term& term = utility.term;
  const bool read_as_it_stands =
      resolved.kind == Term::Kind::Variable ? term.is_variable() : resolved.x.has_value();
  if (read_as_it_stands) resolved.x_factor = factor(term.variable);
  if (resolved.z) resolved.z_factor = factor(term.second);
  return resolved;
}

// Each term's columns found once, its factor of ;SCALE and its number among the Box-Cox terms.
ChoiceTerms SetUpTerms(Engine& engine, const ChoiceSet& choices,
                       const UtilitySpecification& utilities, const DataScaling& scaling,
                       const TermList& situation_covariates) {
  Columns columns(engine);
  ChoiceTerms terms;
  terms.of_alternative.resize(choices.size());
  for (const UtilityTerm& utility : utilities.terms) {
    ResolvedTerm resolved =
        Scaled(ResolveTerm(columns, utility.term, utility.coefficient), utility, scaling);
    if (utility.box_cox) resolved.box_cox = terms.box_cox_count++;
    KeepTerm(terms, utility, resolved);
    terms.of_alternative[utility.alternative].push_back(std::move(resolved));
  }
  for (const NestUtilityTerm& nest : utilities.nest_terms) {
    terms.of_nests.push_back(ResolveTerm(columns, nest.term, nest.coefficient));
    KeepSituationValue(terms, nest.term, terms.of_nests.back(), nest.alternatives);
  }
  for (const Term& term : situation_covariates) {
    terms.of_situation.push_back(columns.Computed(term));
    ResolvedTerm resolved;
    if (!term.is_one()) resolved.x = terms.of_situation.back();
    KeepSituationValue(terms, term, resolved, {});
  }
  terms.absent.resize(choices.size());
  for (size_t j = 0; j < choices.size(); ++j) {
    terms.absent[j] = choices.is_excluded(j) ||
                      std::ranges::find(utilities.omitted, j) != utilities.omitted.end();
  }
  terms.reading.terms.coefficient_count = utilities.coefficients.size();
  terms.reading.terms.missing = engine.data().missing().code;
  terms.reading.nest_term_count = utilities.nest_terms.size();
  return terms;
}

// ---- Reading the situations: the rows of each, checked, and the values of those that can be used.

// One situation as it is read: the sample position of each alternative's row, and its response.
struct Reading {
  std::vector<std::optional<size_t>> position;  // by alternative
  std::vector<size_t> positions;                // of all its rows, in order
  std::vector<double> responses;                // by alternative; 0 for one not present
  SkipReason reason = SkipReason::None;
};

// A situation of one row, whose response is the code of the alternative chosen.
Reading ReadOneRowSituation(const ObservedColumns& observed, const ChoiceSet& choices,
                            MissingValue missing, size_t position) {
  const size_t alternatives = choices.size();
  Reading reading{.position = std::vector<std::optional<size_t>>(alternatives, position),
                  .positions = {position},
                  .responses = std::vector<double>(alternatives)};
  const double y = observed.response[position];
  if (missing.Matches(y)) {
    reading.reason = SkipReason::MissingOneLineResponse;
  } else {
    const int code = static_cast<int>(std::trunc(y));
    for (size_t j = 0; j < alternatives; ++j) {
      reading.responses[j] = (*choices.one_row_codes)[j] == code;
    }
    if (std::ranges::none_of(reading.responses, [](double r) { return r > 0; })) {
      reading.reason = SkipReason::CodeNotAmongChoices;
    }
  }
  if (reading.reason == SkipReason::None && observed.weights &&
      missing.Matches((*observed.weights)[position])) {
    reading.reason = SkipReason::MissingWeight;
  }
  return reading;
}

// The rows of the situation of the long layout that begins at sample position `first`: one for each
// alternative, or the choice-set size variable's value there.
size_t RowsOfSituation(Engine& engine, const ModelOptions& options, const ObservedColumns& observed,
                       size_t alternatives, size_t first) {
  size_t rows = alternatives;
  if (observed.size) {
    const double count = std::trunc((*observed.size)[first]);
    if (engine.data().missing().Matches((*observed.size)[first]) || count < 1 ||
        count > static_cast<double>(alternatives)) {
      Fail(engine, Message::ChoiceBadChoiceSetSize,
           format::Text("('Count variable ',A8,' at row',I6,' equals  ',I4)",
                        TermName(engine.data(), options.variables.lhs[1]),
                        engine.sample()[first] + 1, static_cast<int>(count)));
    }
    rows = static_cast<size_t>(count);
  }
  if (first + rows > engine.sample().size()) Fail(engine, Message::ChoiceObservationsNotMultiple);
  return rows;
}

double ResponseCheckSum(Kind kind, double y) {
  if (kind == Kind::Choices) return y > 0.5 ? 1 : 0;
  return y;
}

SkipReason CheckResponses(const ObservedColumns& observed, const Reading& reading) {
  const Kind kind = observed.kind;
  double sum = 0;
  for (const size_t p : reading.positions) sum += ResponseCheckSum(kind, observed.response[p]);
  if (kind == Kind::Ranks || kind == Kind::BestWorst) return SkipReason::None;
  if (std::abs(sum) < kNoChoice) return SkipReason::NothingChosen;
  if (kind == Kind::Choices && std::abs(sum - 1) > kSumTolerance) {
    return SkipReason::ChoicesDoNotSumToOne;
  }
  if (kind == Kind::Shares && (sum < kSharesLow || sum > kSharesHigh)) {
    return SkipReason::SharesDoNotSumToOne;
  }
  for (const size_t p : reading.positions) {
    const double y = observed.response[p];
    if (observed.size && (*observed.size)[p] != (*observed.size)[reading.positions.front()]) {
      return SkipReason::SizeDiffersAmongRows;
    }
    if (kind == Kind::Choices && std::abs(y) > kNoChoice && std::abs(y - 1) > kNoChoice) {
      return SkipReason::ChoiceNotZeroOrOne;
    }
    if (kind == Kind::Shares && (y < 0 || y > 1)) return SkipReason::NotAProportion;
    if (kind == Kind::Counts && (y < 0 || std::abs(y - std::trunc(y)) > kWholeTolerance)) {
      return SkipReason::NotACount;
    }
  }
  return SkipReason::None;
}

// The `rows` rows of the situation of the long layout that begins at sample position `first`,
// and its responses checked.
Reading ReadLongSituation(const ObservedColumns& observed, size_t alternatives,
                          MissingValue missing, size_t first, size_t rows) {
  Reading reading{.position = std::vector<std::optional<size_t>>(alternatives),
                  .responses = std::vector<double>(alternatives)};
  bool bad_row = false;
  bool twice = false;
  for (size_t r = 0; r < rows; ++r) {
    const size_t p = first + r;
    reading.positions.push_back(p);
    size_t alternative = r;
    if (observed.identity) {
      const double id = std::trunc((*observed.identity)[p]);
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
  if (observed.weights && missing.Matches((*observed.weights)[reading.positions.back()])) {
    set(SkipReason::MissingWeight);
  }
  if (bad_row) set(SkipReason::AlternativeOutOfRange);
  for (const size_t p : reading.positions) {
    if (missing.Matches(observed.response[p])) set(SkipReason::MissingResponse);
  }
  if (twice) set(SkipReason::AlternativeTwice);
  for (size_t j = 0; j < alternatives; ++j) {
    if (reading.position[j]) reading.responses[j] = observed.response[*reading.position[j]];
  }
  if (reading.reason == SkipReason::None) reading.reason = CheckResponses(observed, reading);
  return reading;
}

// The rows of the situations that can be used, as the layout holds them.
struct SituationRows {
  std::vector<size_t> sizes;           // the rows of each situation
  std::vector<uint16_t> alternatives;  // of each row
  Vector responses;                    // of each row
  Vector attributes;                   // of each row, a value for each coefficient
  Vector box_cox;                      // of each row, the untransformed x of each BCX(x) term
};

// The situations that can be used, and those skipped.
struct SituationsRead {
  SituationRows rows;
  std::vector<size_t> data_rows;  // of each row
  Vector nest_values;             // of each situation, a value for each term of the nests
  Vector situation_values;        // of each situation, a value for each covariate
  std::vector<size_t> ignored;    // situations in which each coefficient's attribute was ignored
  std::vector<size_t> first_positions;  // the sample position of each situation's first row
  Vector weights;                       // of each situation; 1 unweighted
  size_t situation_count = 0;           // those skipped too
  std::vector<SkippedSituation> skipped;
};

// Reads the values of each situation from the columns of the terms, and lays out those that can be
// used.
class SituationReader {
 public:
  SituationReader(const Sample& sample, MissingValue missing, const ChoiceSet& choices,
                  const UtilitySpecification& utilities, const ObservedColumns& observed,
                  const ChoiceTerms& terms)
      : sample_(sample),
        missing_(missing),
        choices_(choices),
        utilities_(utilities),
        observed_(observed),
        terms_(terms),
        k_(utilities.coefficients.size()) {
    read_.ignored.resize(k_);
  }

  // Lays out the next situation, or counts it among those skipped for its first reason.
  void Take(const Reading& reading) {
    ++read_.situation_count;
    const size_t first = reading.positions.front();
    SkipReason reason = reading.reason;
    if (reason == SkipReason::None) reason = Add(reading);
    if (reason != SkipReason::None) {
      read_.skipped.push_back({read_.situation_count, sample_[first] + 1, reason});
      return;
    }
    read_.first_positions.push_back(first);
    read_.weights.push_back(observed_.weights ? (*observed_.weights)[reading.positions.back()]
                                              : 1.0);
  }

  SituationsRead Read() && { return std::move(read_); }

 private:
  // Adds the present rows of a situation to the layout, or tells why it cannot be used.
  SkipReason Add(const Reading& reading) {
    std::vector<size_t> present;
    for (size_t j = 0; j < choices_.size(); ++j) {
      if (reading.position[j] && !terms_.absent[j]) present.push_back(j);
    }
    if (const SkipReason reason = ChoiceOutsideTheSet(reading); reason != SkipReason::None) {
      return reason;
    }
    if (const SkipReason reason = ReadRowValues(reading, present); reason != SkipReason::None) {
      return reason;
    }
    if (std::ranges::none_of(present, [&](size_t j) { return reading.responses[j] > 0; })) {
      return SkipReason::NoChoice;
    }
    if (const SkipReason reason = ReadNestValues(reading); reason != SkipReason::None) {
      return reason;
    }
    const size_t first = reading.positions.front();
    for (const SharedColumn& column : terms_.of_situation) {
      if (missing_.Matches(column[first])) return SkipReason::MissingScaleCovariate;
    }
    LayOut(reading, present);
    return SkipReason::None;
  }

  // A choice of an alternative that is not in the choice set.
  SkipReason ChoiceOutsideTheSet(const Reading& reading) const {
    if (observed_.kind != Kind::Choices) return SkipReason::None;
    for (size_t j = 0; j < choices_.size(); ++j) {
      if (!reading.position[j] || !terms_.absent[j] || reading.responses[j] <= 0.5) continue;
      return choices_.is_excluded(j) ? SkipReason::ChoseExcludedAlternative
                                     : SkipReason::ChoseOmittedAlternative;
    }
    return SkipReason::None;
  }

  // The attributes of each present row, and the untransformed values of its Box-Cox terms.
  SkipReason ReadRowValues(const Reading& reading, const std::vector<size_t>& present) {
    const size_t transformed = terms_.box_cox_count;
    attributes_.assign(present.size() * k_, 0.0);
    box_cox_.assign(present.size() * transformed, 0.0);
    for (size_t i = 0; i < present.size(); ++i) {
      const size_t j = present[i];
      for (const ResolvedTerm& term : terms_.of_alternative[j]) {
        const auto value = TermValue(missing_, term, *reading.position[j]);
        if (const auto* reason = std::get_if<SkipReason>(&value)) return *reason;
        if (term.box_cox) {
          const double x = std::get<double>(value);
          if (!(x > 0)) return SkipReason::BoxCoxOfNonpositive;
          box_cox_[i * transformed + *term.box_cox] = x;
        } else {
          attributes_[i * k_ + term.coefficient] += std::get<double>(value);
        }
      }
    }
    return SkipReason::None;
  }

  // Each term of the nests, at the row of the first alternative of its nest present.
  SkipReason ReadNestValues(const Reading& reading) {
    nest_values_.assign(terms_.of_nests.size(), 0.0);
    for (size_t t = 0; t < terms_.of_nests.size(); ++t) {
      const NestUtilityTerm& nest = utilities_.nest_terms[t];
      const auto first = std::ranges::find_if(
          nest.alternatives, [&](size_t j) { return reading.position[j] && !terms_.absent[j]; });
      if (first == nest.alternatives.end()) continue;
      const auto value = TermValue(missing_, terms_.of_nests[t], *reading.position[*first]);
      if (const auto* reason = std::get_if<SkipReason>(&value)) return NestReason(nest, *reason);
      nest_values_[t] = std::get<double>(value);
    }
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

  // Appends the situation's rows, with the attributes that its individual ignored set to zero.
  void LayOut(const Reading& reading, const std::vector<size_t>& present) {
    const size_t first = reading.positions.front();
    for (const SharedColumn& column : terms_.of_situation) {
      read_.situation_values.push_back(column[first]);
    }
    if (k_ > 0) ZeroIgnoredAttributes(attributes_, k_, &read_.ignored);
    const size_t transformed = terms_.box_cox_count;
    for (size_t i = 0; i < present.size(); ++i) {
      const size_t j = present[i];
      read_.rows.alternatives.push_back(static_cast<uint16_t>(j));
      read_.data_rows.push_back(sample_[*reading.position[j]]);
      read_.rows.responses.push_back(reading.responses[j]);
      SituationRows& rows = read_.rows;
      rows.attributes.insert(rows.attributes.end(),
                             attributes_.begin() + static_cast<ptrdiff_t>(i * k_),
                             attributes_.begin() + static_cast<ptrdiff_t>((i + 1) * k_));
      rows.box_cox.insert(rows.box_cox.end(),
                          box_cox_.begin() + static_cast<ptrdiff_t>(i * transformed),
                          box_cox_.begin() + static_cast<ptrdiff_t>((i + 1) * transformed));
    }
    read_.rows.sizes.push_back(present.size());
    read_.nest_values.insert(read_.nest_values.end(), nest_values_.begin(), nest_values_.end());
  }

  const Sample& sample_;
  const MissingValue missing_;
  const ChoiceSet& choices_;
  const UtilitySpecification& utilities_;
  const ObservedColumns& observed_;
  const ChoiceTerms& terms_;
  const size_t k_;
  SituationsRead read_;
  // The values of the situation being read, before it is laid out.
  Vector attributes_;
  Vector box_cox_;
  Vector nest_values_;
};

// Walks the current sample once, a situation at a time.
SituationsRead ReadSituations(Engine& engine, const ModelOptions& options, const ChoiceSet& choices,
                              const UtilitySpecification& utilities,
                              const ObservedColumns& observed, const ChoiceTerms& terms) {
  const MissingValue missing = engine.data().missing();
  SituationReader reader(engine.sample(), missing, choices, utilities, observed, terms);
  const size_t n = engine.sample().size();
  for (size_t first = 0; first < n;) {
    if (choices.one_row_codes) {
      reader.Take(ReadOneRowSituation(observed, choices, missing, first));
      ++first;
    } else {
      const size_t rows = RowsOfSituation(engine, options, observed, choices.size(), first);
      reader.Take(ReadLongSituation(observed, choices.size(), missing, first, rows));
      first += rows;
    }
  }
  return std::move(reader).Read();
}

// ---- Laying out the units: the situations used as the models see them, and an observation for
// each, with its weight, its individual and its cluster.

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

// The rows of the situations, their alternatives, attributes and responses (each situation its
// individual's own, until the panel's periods group them).
ChoiceData LayOutSituations(const UtilitySpecification& utilities, size_t alternatives, Kind kind,
                            BestWorstOrder order, size_t box_cox_count, SituationRows rows) {
  ChoiceData data;
  data.layout.situations = GroupLayout::OfSizes(rows.sizes);
  data.layout.alternative = std::move(rows.alternatives);
  data.layout.alternative_count = alternatives;
  const size_t n = data.layout.row_count();
  data.attributes = Matrix(n, utilities.coefficients.size(), std::move(rows.attributes));
  for (const UtilityTerm& term : utilities.terms) {
    if (!term.box_cox) continue;
    data.box_cox.coefficient.push_back(term.coefficient);
    data.box_cox.lambda.push_back(term.lambda);
    data.box_cox.alternative.push_back(static_cast<uint16_t>(term.alternative));
  }
  data.box_cox.values = Matrix(n, box_cox_count, std::move(rows.box_cox));
  data.responses = MakeResponses(kind, std::move(rows.responses), SequenceOf(order));
  return data;
}

// The weights of the situations, scaled to a mean of 1 unless ;Wts=...,Noscale.
Series SituationWeights(const DataAreaState& data, const ModelOptions& options, Vector weights) {
  double scale = 1;
  if (!options.weights.unscaled) {
    double sum = 0;
    for (const double w : weights) sum += w;
    scale = static_cast<double>(weights.size()) / sum;
  }
  for (double& w : weights) w *= scale;
  return Series(TermName(data, Term(*options.weights.variable)), std::move(weights));
}

// The number of each situation used, from 0, among all those read.
std::vector<size_t> UsedSituations(const ChoiceSample& sample) {
  std::vector<size_t> used;
  auto skipped = sample.skipped.begin();
  for (size_t s = 0; s < sample.situation_count; ++s) {
    if (skipped != sample.skipped.end() && skipped->number == s + 1) {
      ++skipped;
    } else {
      used.push_back(s);
    }
  }
  return used;
}

// The situations used of each individual: T of them each (;Pds=T), or as many as ;Pds=name has on
// the first row of the individual's first situation, counting those skipped too. The probit's
// individuals must end with the last situation; those of the other models may end short.
GroupLayout Individuals(Engine& engine, const Grouping& periods, const ChoiceSample& sample,
                        std::span<const size_t> first_positions, bool whole) {
  const std::vector<size_t> used = UsedSituations(sample);
  if (!whole) return GroupLayout::Balanced(sample.situation_count, periods.size).Select(used);
  // The first data row of every situation.
  std::vector<size_t> first_rows(sample.situation_count);
  for (const SkippedSituation& skipped : sample.skipped)
    first_rows[skipped.number - 1] = skipped.row - 1;
  for (size_t k = 0; k < used.size(); ++k)
    first_rows[used[k]] = engine.sample()[first_positions[k]];
  const ColumnView sizes =
      periods.variable ? engine.data().column(*periods.variable) : ColumnView();
  const PanelGroups individuals = CutAtGroupSizes(first_rows.size(), [&](size_t s) {
    return periods.variable ? std::trunc(sizes[first_rows[s]]) : static_cast<double>(periods.size);
  });
  if (individuals.fault) {
    Fail(engine, Message::ChoicePanelMismatch,
         "Mismatch of # indivs. and number implied by groups");
  }
  return GroupLayout::OfSizes(individuals.sizes).Select(used);
}

// Clusters of n situations each, counting those skipped too, where the situations have rows of
// their own number: n situations' rows are no fixed number of rows.
ClusterLayout ClustersOfSituations(Engine& engine, const CovarianceOptions& covariance,
                                   const ChoiceSample& sample) {
  if (covariance.strata.given() || covariance.population.given()) {
    FailNotAvailable(engine,
                     "Strata and clusters of a fixed number of situations of variable "
                     "choice sets");
  }
  const size_t size = covariance.cluster.size;
  const size_t count = sample.situation_count;
  if (count % size != 0) {
    Fail(engine, Message::SurveyDesignFault,
         "Sample is not an even multiple of fixed cluster size.");
  }
  if (count / size < 2) {
    Fail(engine, Message::SurveyDesignFault,
         "Cluster correction needs a stratum with 2 or more clusters.");
  }
  ClusterLayout clusters = ClusterLayout::OfGroups(GroupLayout::Balanced(count, size));
  clusters.summary.clusters = {.number = size};
  return clusters.Select(UsedSituations(sample));
}

// With no situation to lay out, the report of why each was skipped ends the command.
ChoiceSample LayOutUnits(Engine& engine, const ModelOptions& options, const ChoiceSet& choices,
                         const UtilitySpecification& utilities, const ObservedColumns& observed,
                         ChoiceTerms terms, SituationsRead read) {
  ChoiceSample sample;
  sample.situation_count = read.situation_count;
  sample.skipped = std::move(read.skipped);
  if (read.first_positions.empty()) {
    ReportSkippedSituations(engine, options, sample);
    Fail(engine, Message::ChoiceUnusableResponse, "Unusable LHS variable in choice model setup");
  }
  const TermList& lhs = options.variables.lhs;
  const bool one_row = choices.one_row_codes.has_value();
  sample.response_name = TermName(engine.data(), lhs.front());
  sample.one_row = one_row;
  sample.variable_sets = observed.size.has_value();
  sample.weighted = observed.weights.has_value();
  sample.data = LayOutSituations(utilities, choices.size(), observed.kind,
                                 options.discrete_choice->best_worst_order, terms.box_cox_count,
                                 std::move(read.rows));
  const size_t used = sample.used();
  sample.rows = std::move(read.data_rows);
  sample.ignored = std::move(read.ignored);
  sample.nest_values = Matrix(used, utilities.nest_terms.size(), std::move(read.nest_values));
  sample.situation_covariates =
      Matrix(used, terms.of_situation.size(), std::move(read.situation_values));

  EstimationSample& units = sample.units;
  for (const size_t p : read.first_positions) units.rows.push_back(engine.sample()[p]);
  if (terms.readable) {
    terms.reading.situation_values.first_rows = units.rows;
    sample.reading = std::move(terms.reading);
  }
  units.lhs = {Series(sample.response_name, Vector(used))};
  if (observed.weights)
    units.weights = SituationWeights(engine.data(), options, std::move(read.weights));
  const Grouping& periods = options.panel.periods;
  const bool probit = ErrorFormOf(options) == ErrorForm::Probit;
  if ((probit && periods.given()) || periods.size > 0) {
    units.groups = Individuals(engine, periods, sample, read.first_positions, probit);
    sample.data.layout.individuals = units.groups;
  } else {
    sample.data.layout.individuals = GroupLayout::Balanced(used, 1);
  }
  if (options.covariance.cluster.given()) {
    CovarianceOptions covariance = options.covariance;
    if (covariance.cluster.size > 0 && sample.variable_sets) {
      units.clusters = ClustersOfSituations(engine, covariance, sample);
    } else {
      // A cluster of n situations holds n situations' rows.
      if (covariance.cluster.size > 0 && !one_row) covariance.cluster.size *= choices.size();
      if (const std::optional<ClusterLayout> clusters =
              ConfigureStratifiedSample(engine, covariance)) {
        units.clusters = clusters->Select(read.first_positions);
      }
    }
  }
  return sample;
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
  const TermList& lhs = options.variables.lhs;
  if (lhs.size() != 1 && lhs.size() != 3) Fail(engine, Message::ChoiceLhsCount);
  const ObservedColumns observed =
      GatherObserved(engine, options, choices.one_row_codes.has_value());
  ChoiceTerms terms = SetUpTerms(engine, choices, utilities, scaling, situation_covariates);
  SituationsRead read = ReadSituations(engine, options, choices, utilities, observed, terms);
  return LayOutUnits(engine, options, choices, utilities, observed, std::move(terms),
                     std::move(read));
}

}  // namespace rorode
