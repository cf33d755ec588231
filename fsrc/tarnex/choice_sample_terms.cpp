/*
 * Finds the columns that the terms of the utilities, the nests and the situation covariates read,
 * evaluates a term at a row, and evaluates the same terms again from a kept record. SetUpTerms
 * treats each term twice in one pass: it resolves it to columns for TermValue, and it records its
 * form and inputs in terms.reading. ReadAttributesAgain and ReadSituationValuesAgain take such
 * records with a layout and input series and rebuild the matrices. Both paths evaluate through
 * ValueOfTerm, so a change there reaches first reading and rereading alike. Input numbers start at
 * 1 throughout, and 0 stands for no variable.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <span>

#include "common/engine.h"
#include "common/term.h"
#include "tarnex/choice_sample.h"
#include "tarnex/choice_sample_steps.h"

namespace rorode::choice_steps {
namespace {

constexpr double kIgnoredCode = -888;
constexpr double kIgnoredTolerance = 1e-4;

// A term's value from the values of its variables on a row (none for ONE), or the reason that it
// has none.
std::variant<double, SkipReason> ValueOfTerm(MissingValue missing, Term::Kind kind,
                                             std::optional<double> x_value, double x_factor,
                                             double z_value, double z_factor) {
  // ONE is 1 whatever the factors and the kind, so it can be neither missing nor scaled.
  if (!x_value) return 1.0;
  const double x = *x_value * x_factor;
  // The raw value is compared, not the scaled one: were the missing code -999 and the factor
  // 0.001, the product -0.999 would pass for data.
  if (missing.Matches(*x_value)) return SkipReason::MissingAttribute;
  if (kind == Term::Kind::Log) {
    // The test is on the scaled x, and as a negation it turns away NaN as well.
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

// A term's form as a fitted model keeps it, to read the term again.
constexpr std::array kKeptForms{Term::Kind::Variable, Term::Kind::Log, Term::Kind::Product};

// The variables that the terms read, each gathered once over the current sample.
class Columns {
 public:
  explicit Columns(Engine& engine) : engine_(engine) {}

  // Gathers a variable at its first use and finds it in the map afterwards. The reference stays
  // valid while other variables are added, as insertion does not move the elements of a std::map.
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

// The number of a variable that a kept term reads, from 1 among the inputs.
size_t InputOf(TermList& inputs, const Term& read) {
  // The same term is entered once: with inputs {A}, asking for B appends it and returns 2, and
  // asking for A again returns 1. The numbers stay good because inputs are only appended.
  const auto found = std::ranges::find(inputs, read);
  if (found != inputs.end()) return static_cast<size_t>(found - inputs.begin()) + 1;
  inputs.push_back(read);
  return inputs.size();
}

// A term's form and its variables as a fitted model keeps them.
struct KeptForm {
  size_t form = 0;  // 0 the value, 1 its logarithm, 2 the product with the second
  // A number among the inputs as InputOf gives it; 0 for ONE.
  size_t first = 0;
  // 0 unless the form is a product.
  size_t second = 0;
};

KeptForm KeepForm(ChoiceTerms& terms, const Term& term, const ResolvedTerm& resolved) {
  // A term that ResolveTerm computed has the kind Variable without being a plain variable. It is
  // kept whole as one input, so rereading takes the finished value with form 0 instead of
  // rebuilding it.
  const bool computed = resolved.x && resolved.kind == Term::Kind::Variable && !term.is_variable();
  // A group mean is of the sample that it is taken over, which a prediction's rows are not. A lag
  // is of the data rows around its own, which it reads again as it read them.
  if (term.kind == Term::Kind::GroupMean) terms.readable = false;
  TermList& inputs = terms.reading.inputs;
  // The form numbers index kKeptForms, so the two must change together. The braces are evaluated
  // in order, which numbers the first variable before the second; x*x gives the same number to
  // both.
  return {.form = resolved.kind == Term::Kind::Log       ? 1u
                  : resolved.kind == Term::Kind::Product ? 2u
                                                         : 0u,
          .first = !resolved.x ? 0 : InputOf(inputs, computed ? term : Term(term.variable)),
          .second = resolved.z ? InputOf(inputs, Term(term.second)) : 0};
}

void KeepTerm(ChoiceTerms& terms, const UtilityTerm& utility, const ResolvedTerm& resolved) {
  const KeptForm form = KeepForm(terms, utility.term, resolved);
  // The vectors run in parallel, and entry t of each belongs to the same term. ReadAttributesAgain
  // refuses a record whose vectors differ in length, so a new field needs a push here and a check
  // there.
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
  // No factors are kept, since the terms of nests and the covariates are never scaled; rereading
  // uses 1 for both.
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
  // A product with any other power_tenths takes the computed branch below, because ValueOfTerm can
  // only multiply the two columns as they are.
  const bool plain_product = term.kind == Term::Kind::Product && term.power_tenths == 10;
  if (term.kind == Term::Kind::Log || plain_product || term.is_variable()) {
    if (!term.is_one()) resolved.x = columns[term.variable];
    if (term.kind == Term::Kind::Product) resolved.z = columns[term.second];
  } else {
    // The column already holds the finished value. Under its own kind the term would be
    // transformed a second time by ValueOfTerm.
    resolved.kind = Term::Kind::Variable;
    resolved.x = columns.Computed(term);
  }
  return resolved;
}

// ;SCALE's factor on the variables of a term that it lists, in the rows of the alternatives that it
// names. A term computed from its variables is not scaled.
ResolvedTerm Scaled(ResolvedTerm resolved, const UtilityTerm& utility, const DataScaling& scaling) {
  // An empty list of alternatives means that the scaling applies to the rows of all of them.
  const bool scaled_row = scaling.alternatives.empty() || scaling.alternatives[utility.alternative];
  const auto factor = [&](VariableId variable) {
    return scaled_row && std::ranges::find(scaling.variables, variable) != scaling.variables.end()
               ? scaling.factor
               : 1.0;
  };
  const Term& term = utility.term;
  // Tells a column that holds the variable itself from a computed one, as both have the kind
  // Variable. A logarithm or a plain product keeps its raw variables and can be scaled: LOG(x)
  // becomes the logarithm of x times the factor.
  const bool read_as_it_stands =
      resolved.kind == Term::Kind::Variable ? term.is_variable() : resolved.x.has_value();
  if (read_as_it_stands) resolved.x_factor = factor(term.variable);
  if (resolved.z) resolved.z_factor = factor(term.second);
  return resolved;
}

}  // namespace

ChoiceTerms SetUpTerms(Engine& engine, const ChoiceSet& choices,
                       const UtilitySpecification& utilities, const DataScaling& scaling,
                       const TermList& situation_covariates) {
  Columns columns(engine);
  ChoiceTerms terms;
  terms.of_alternative.resize(choices.size());
  for (const UtilityTerm& utility : utilities.terms) {
    ResolvedTerm resolved =
        Scaled(ResolveTerm(columns, utility.term, utility.coefficient), utility, scaling);
    // Numbered from 0 in the order of the utility terms. ReadAttributesAgain counts them in the
    // same order, so the columns agree only while the record keeps that order.
    if (utility.box_cox) resolved.box_cox = terms.box_cox_count++;
    // Must come before the next line, which moves the resolved term away.
    KeepTerm(terms, utility, resolved);
    terms.of_alternative[utility.alternative].push_back(std::move(resolved));
  }
  for (const NestUtilityTerm& nest : utilities.nest_terms) {
    // Entry t matches nest_terms[t], which SituationReader relies on when it reads the nests.
    // ;SCALE is not applied here.
    terms.of_nests.push_back(ResolveTerm(columns, nest.term, nest.coefficient));
    KeepSituationValue(terms, nest.term, terms.of_nests.back(), nest.alternatives);
  }
  for (const Term& term : situation_covariates) {
    // A covariate is gathered whole, even a logarithm or a product, so the resolved term below
    // keeps the kind Variable and has only its x set.
    terms.of_situation.push_back(columns.Computed(term));
    ResolvedTerm resolved;
    if (!term.is_one()) resolved.x = terms.of_situation.back();
    // The empty list of alternatives marks a value read at the situation's first data row.
    // Covariates are recorded after all the nest terms, and nest_term_count below tells where they
    // begin.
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

std::variant<double, SkipReason> TermValue(MissingValue missing, const ResolvedTerm& term,
                                           size_t position) {
  // A term without a second variable passes 0 for it, which ValueOfTerm reads only for a product.
  return ValueOfTerm(missing, term.kind, term.x ? std::optional((*term.x)[position]) : std::nullopt,
                     term.x_factor, term.z ? (*term.z)[position] : 0.0, term.z_factor);
}

std::vector<size_t> ZeroIgnoredAttributes(std::span<double> attributes, size_t k) {
  // k must not be 0, and the span must hold whole rows of k values for a single situation.
  const size_t present = attributes.size() / k;
  std::vector<size_t> ignored;
  for (size_t a = 0; a < k; ++a) {
    bool found = false;
    for (size_t i = 0; i < present; ++i) {
      // One marked row is enough to zero the attribute in all rows of the situation. With k = 2,
      // the rows {-888, 5} and {3, 7} become {0, 5} and {0, 7}, and the result is {0}.
      found = found || std::abs(attributes[i * k + a] - kIgnoredCode) < kIgnoredTolerance;
    }
    if (!found) continue;
    ignored.push_back(a);
    for (size_t i = 0; i < present; ++i) attributes[i * k + a] = 0;
  }
  return ignored;
}

}  // namespace rorode::choice_steps

namespace rorode {

using choice_steps::kKeptForms;
using choice_steps::ValueOfTerm;
using choice_steps::ZeroIgnoredAttributes;

std::optional<ReadAttributes> ReadAttributesAgain(const StoredUtilityTerms& terms,
                                                  const ChoiceLayout& layout,
                                                  const SeriesList& inputs) {
  const size_t count = terms.alternatives.size();
  const size_t k = terms.coefficient_count;
  const size_t n = layout.row_count();
  const auto below = [](const std::vector<size_t>& values, size_t bound) {
    return std::ranges::all_of(values, [bound](size_t v) { return v < bound; });
  };
  // Checks the record against the layout and the inputs before any of its numbers is used as an
  // index. Input numbers may equal inputs.size(), as they count from 1. An input may be longer
  // than the layout's rows, since ReadSituationValuesAgain expects further rows after them.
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
    // A product needs both of its variables. Without the second, 0 would be used in its place and
    // the term would silently vanish.
    if (terms.forms[t] == 2 && (terms.first[t] == 0 || terms.second[t] == 0)) return std::nullopt;
    terms_of[terms.alternatives[t]].push_back(t);
    // The column of the term in read.box_cox. For other terms the entry stays 0 and is not read.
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
        // Situations are not skipped on rereading: the layout is fixed, so one term without a
        // value gives up the whole result.
        if (!std::holds_alternative<double>(value)) return std::nullopt;
        const double v = std::get<double>(value);
        if (!terms.box_cox[t]) {
          // Terms sharing a coefficient add up, as they do in SituationReader::ReadRowValues.
          read.attributes(r, terms.coefficients[t]) += v;
        } else if (v > 0) {
          read.box_cox(r, transformed[t]) = v;
        } else {
          return std::nullopt;
        }
      }
    }
    if (k > 0) {
      // Done one situation at a time, because an attribute ignored in one situation still counts
      // in the others. The list returned is not needed here.
      ZeroIgnoredAttributes(
          std::span(read.attributes.elements()).subspan(rows.begin * k, rows.size() * k), k);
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
  // Each input must have exactly n + situations values: first one for each row of the layout, then
  // one for each situation's first data row. With 6 rows and 2 situations that makes 8, and the
  // second situation's value is at index 7.
  if (values.first_rows.size() != situations || values.first.size() != count ||
      values.second.size() != count || values.alternatives.size() != count ||
      !below(values.forms, 3) || !below(values.first, inputs.size() + 1) ||
      !below(values.second, inputs.size() + 1) ||
      std::ranges::any_of(inputs, [&](const Series& x) { return x.size() != n + situations; })) {
    return std::nullopt;
  }
  // Settled before the matrix is built, as it depends on the record alone and not on the data.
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
      // No alternatives means a covariate, whose value stands after the layout's rows.
      if (values.alternatives[c].empty()) row = n + s;
      // The outer loop follows the order of the nest's list, not that of the rows, as
      // ReadNestValues does. For a nest {3, 1} and rows of alternatives 1 and 3, the row of 3 is
      // read.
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
      // A missing value or a logarithm that cannot be taken ends the whole read, so a caller gets
      // a complete matrix or none.
      if (!std::holds_alternative<double>(value)) return std::nullopt;
      read(s, c) = std::get<double>(value);
    }
  }
  return read;
}

}  // namespace rorode
