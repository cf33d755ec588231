/*
 * Turns the rows of the current sample into choice situations, lays out those that can be used and
 * lists the rest with a reason. GatherObserved comes first: it gathers the response, size,
 * identity and weight columns and settles the kind of the responses. ReadSituations then walks the
 * sample from front to back, makes a Reading of each situation and hands it to
 * SituationReader::Take. A reason other than None keeps a situation out of the layout; otherwise
 * its values pass through scratch vectors and are appended to one SituationsRead as the last step.
 * A bad choice-set size, or a sample that ends inside a situation, goes to Fail instead of being
 * skipped.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/discrete_choice_options.h"
#include "common/sample.h"
#include "format/format.h"
#include "tarnex/choice_sample_steps.h"

namespace rorode::choice_steps {
namespace {

constexpr double kNoChoice = 1e-4;
constexpr double kSumTolerance = 1e-3;
constexpr double kSharesLow = 0.9;
constexpr double kSharesHigh = 1.1;
constexpr double kWholeTolerance = 1e-4;
// Values outside these bounds are taken as whole when the kind is detected: 0.000005 counts as 0
// and 0.99995 as 1, so rounding noise in 0/1 data does not turn it into shares.
constexpr double kFractionLow = 1e-5;
constexpr double kFractionHigh = 0.9999;

// The order of the tests is the precedence when several options are set. Choices is also the
// answer when none is set, and GatherObserved relies on that to decide whether to look at the
// data.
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
    // A count settles the kind at once, even after fractions: 0.5 followed by 3 gives Counts. A
    // value such as 2.5 is neither a count nor a fraction here and leaves the kind as it was;
    // CheckResponses turns its situation away later.
    if (y > 1 + kWholeTolerance && std::abs(y - std::round(y)) < kWholeTolerance)
      return Kind::Counts;
    if (y > kFractionLow && y < kFractionHigh) fraction = true;
  }
  return fraction ? Kind::Shares : Kind::Choices;
}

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
  // All alternatives share the one row, so each position is filled with it and the terms of every
  // alternative are read from the same place.
  Reading reading{.position = std::vector<std::optional<size_t>>(alternatives, position),
                  .positions = {position},
                  .responses = std::vector<double>(alternatives)};
  const double y = observed.response[position];
  if (missing.Matches(y)) {
    reading.reason = SkipReason::MissingOneLineResponse;
  } else {
    // The fraction is dropped before the comparison, so a response of 2.9 picks the alternative
    // whose code is 2.
    const int code = static_cast<int>(std::trunc(y));
    for (size_t j = 0; j < alternatives; ++j) {
      reading.responses[j] = (*choices.one_row_codes)[j] == code;
    }
    if (std::ranges::none_of(reading.responses, [](double r) { return r > 0; })) {
      reading.reason = SkipReason::CodeNotAmongChoices;
    }
  }
  // The weight is looked at last, so a situation with both a bad response and a missing weight is
  // reported for its response.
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
    // The size is truncated before it is tested: 3.7 gives three rows, while 0.9 gives 0 and is
    // refused.
    const double count = std::trunc((*observed.size)[first]);
    if (engine.data().missing().Matches((*observed.size)[first]) ||
        !(count >= 1 && count <= static_cast<double>(alternatives))) {
      // A count far out of range fills its field with stars, as any number too wide for it.
      constexpr double kWidest = 1e15;
      Fail(engine, Message::ChoiceBadChoiceSetSize,
           format::Text("('Count variable ',A8,' at row',I6,' equals  ',I4)",
                        TermName(engine.data(), options.variables.lhs[1]),
                        engine.sample()[first] + 1,
                        static_cast<std::int64_t>(std::clamp(count, -kWidest, kWidest))));
    }
    rows = static_cast<size_t>(count);
  }
  // The last situation must fit whole. With 4 alternatives and 10 rows the third situation would
  // begin at position 8 and need 12 rows, so it fails.
  if (first + rows > engine.sample().size()) Fail(engine, Message::ChoiceObservationsNotMultiple);
  return rows;
}

double ResponseCheckSum(Kind kind, double y) {
  // A choice adds 1 or 0 whatever its exact value, so the sum counts the alternatives chosen. A
  // lone 2.5 thus passes the test of the sum and is caught by the test of each row.
  if (kind == Kind::Choices) return y > 0.5 ? 1 : 0;
  return y;
}

SkipReason CheckResponses(const ObservedColumns& observed, const Reading& reading) {
  const Kind kind = observed.kind;
  // The tests of the sum come before those of the rows, so a fault of the whole situation is
  // reported ahead of a fault in one row. Ranks and best-worst responses leave before any of these
  // tests and are not checked here, nor are their sizes compared.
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
    // The raw sizes are compared, not the truncated ones: 3 and 3.2 within a situation differ,
    // although both would give three rows.
    if (observed.size && (*observed.size)[p] != (*observed.size)[reading.positions.front()]) {
      return SkipReason::SizeDiffersAmongRows;
    }
    if (kind == Kind::Choices && std::abs(y) > kNoChoice && std::abs(y - 1) > kNoChoice) {
      return SkipReason::ChoiceNotZeroOrOne;
    }
    // The sum alone does not settle this: shares of 1.05 and 0 add up to 1.05, which is within the
    // band, yet 1.05 is no proportion.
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
    // The row is recorded before its alternative is checked, so a skipped situation still lists
    // all of its rows, and front() and back() refer to its true first and last rows.
    reading.positions.push_back(p);
    // Without an identity column the rows follow the order of the choice set, so row r is
    // alternative r. With one, the codes run from 1: a code of 3 becomes index 2.
    size_t alternative = r;
    if (observed.identity) {
      const double id = std::trunc((*observed.identity)[p]);
      // Written as a negation so that a NaN code fails it too and never reaches the cast.
      if (!(id >= 1 && id <= static_cast<double>(alternatives))) {
        bad_row = true;
        continue;
      }
      alternative = static_cast<size_t>(id) - 1;
    }
    // A repeated alternative overwrites the earlier position. That does no harm to the layout,
    // because the flag gives the situation a reason below.
    if (reading.position[alternative]) twice = true;
    reading.position[alternative] = p;
  }
  // Keeps the first reason given, so the order of the calls below is the order of precedence:
  // weight, alternative out of range, missing response, repeated alternative.
  const auto set = [&](SkipReason reason) {
    if (reading.reason == SkipReason::None) reading.reason = reason;
  };
  // The weight is that of the situation's last row, the same row that SituationReader::Take reads
  // it from; the two must stay in step.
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
  // Runs only when no reason was found, so the code for a missing response never enters the sum.
  if (reading.reason == SkipReason::None) reading.reason = CheckResponses(observed, reading);
  return reading;
}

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
    // One counter for each coefficient, sized here because LayOut increments them by index.
    read_.ignored.resize(k_);
  }

  // Lays out the next situation, or counts it among those skipped for its first reason.
  void Take(const Reading& reading) {
    // Counted before anything can fail, so a skipped situation carries its number from 1 among all
    // situations, used or not.
    ++read_.situation_count;
    const size_t first = reading.positions.front();
    SkipReason reason = reading.reason;
    // Add appends nothing to the result unless it returns None. The first position and the weight
    // are appended after that, which keeps them parallel to rows.sizes.
    if (reason == SkipReason::None) reason = Add(reading);
    if (reason != SkipReason::None) {
      std::vector<size_t> rows;
      for (const size_t p : reading.positions) rows.push_back(sample_[p]);
      read_.skipped.push_back({read_.situation_count, sample_[first] + 1, reason, std::move(rows)});
      return;
    }
    read_.first_positions.push_back(first);
    read_.weights.push_back(observed_.weights ? (*observed_.weights)[reading.positions.back()]
                                              : 1.0);
  }

  // Moves the result out, so it can be called only on an rvalue and the reader is not to be used
  // afterwards.
  SituationsRead Read() && { return std::move(read_); }

 private:
  // Adds the present rows of a situation to the layout, or tells why it cannot be used.
  SkipReason Add(const Reading& reading) {
    std::vector<size_t> present;
    for (size_t j = 0; j < choices_.size(); ++j) {
      if (reading.position[j] && !terms_.absent[j]) present.push_back(j);
    }
    // Comes before the other tests because `present` has already dropped the absent alternatives:
    // a choice of one of them would otherwise surface below as NoChoice, without the cause.
    if (const SkipReason reason = ChoiceOutsideTheSet(reading); reason != SkipReason::None) {
      return reason;
    }
    if (const SkipReason reason = ReadRowValues(reading, present); reason != SkipReason::None) {
      return reason;
    }
    // Reached by kinds that ChoiceOutsideTheSet passes over. Shares of 0 and 1 where the second
    // alternative is absent leave no positive response among those present.
    if (std::ranges::none_of(present, [&](size_t j) { return reading.responses[j] > 0; })) {
      return SkipReason::NoChoice;
    }
    if (const SkipReason reason = ReadNestValues(reading); reason != SkipReason::None) {
      return reason;
    }
    // Covariates come from the situation's first row, whether or not that row's alternative is in
    // the choice set.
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
      // SetUpTerms marks an alternative absent when it is excluded or omitted, so one that is not
      // excluded must have been omitted.
      return choices_.is_excluded(j) ? SkipReason::ChoseExcludedAlternative
                                     : SkipReason::ChoseOmittedAlternative;
    }
    return SkipReason::None;
  }

  // The attributes of each present row, and the untransformed values of its Box-Cox terms.
  SkipReason ReadRowValues(const Reading& reading, const std::vector<size_t>& present) {
    const size_t transformed = terms_.box_cox_count;
    // One row of k_ values for each present alternative, one after the other. The zeros matter,
    // since terms are added into them and the vectors are reused from one situation to the next.
    attributes_.assign(present.size() * k_, 0.0);
    box_cox_.assign(present.size() * transformed, 0.0);
    for (size_t i = 0; i < present.size(); ++i) {
      const size_t j = present[i];
      for (const ResolvedTerm& term : terms_.of_alternative[j]) {
        const auto value = TermValue(missing_, term, *reading.position[j]);
        if (const auto* reason = std::get_if<SkipReason>(&value)) return *reason;
        // The value of a Box-Cox term goes to its own column, and the term adds nothing to the
        // attribute of its coefficient.
        if (term.box_cox) {
          const double x = std::get<double>(value);
          if (!(x > 0)) return SkipReason::BoxCoxOfNonpositive;
          box_cox_[i * transformed + *term.box_cox] = x;
        } else {
          // Terms that share a coefficient are summed: x1 = 2 and x2 = 3 under the same
          // coefficient give an attribute of 5.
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
      // A nest with no alternative present keeps the 0 assigned above and gives no reason to skip.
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
    // Tested before the level is used: a term of the scale gets this one reason, for a logarithm
    // that cannot be taken as well.
    if (nest.of_scale) return SkipReason::MissingScaleCovariate;
    // The level indexes both arrays, so its enumerators must keep the order branch, limb, trunk.
    const auto level = static_cast<size_t>(nest.level);
    return reason == SkipReason::LogOfNonpositive ? kLog[level] : kMissing[level];
  }

  // Appends the situation's rows, with the attributes that its individual ignored set to zero.
  void LayOut(const Reading& reading, const std::vector<size_t>& present) {
    const size_t first = reading.positions.front();
    for (const SharedColumn& column : terms_.of_situation) {
      read_.situation_values.push_back(column[first]);
    }
    // ZeroIgnoredAttributes divides by k, so it is not called when there are no coefficients. It
    // changes attributes_ in place and has to run before the rows are copied below.
    if (k_ > 0) {
      for (const size_t k : ZeroIgnoredAttributes(attributes_, k_)) {
        ++read_.ignored[k];
        // The size of this situation is not pushed yet, so sizes.size() is its index from 0 among
        // the situations laid out, unlike the number kept for skipped ones.
        read_.ignored_attributes.push_back(
            {.situation = read_.rows.sizes.size(), .coefficient = k});
      }
    }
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

}  // namespace

ObservedColumns GatherObserved(Engine& engine, const ModelOptions& options, bool one_row) {
  const TermList& lhs = options.variables.lhs;
  SharedColumn response = GatherTerm(engine, lhs.front());
  ObservedColumns observed{.response = std::move(response)};
  // With three variables they are the response, the size and the alternative of each row. ONE as
  // the third leaves identity empty, and the rows are then taken in the order of the choice set.
  if (lhs.size() == 3) {
    observed.size = GatherTerm(engine, lhs[1]);
    if (!lhs[2].is_one()) observed.identity = GatherTerm(engine, lhs[2]);
  }
  if (options.weights.variable) {
    observed.weights = GatherTerm(engine, Term(*options.weights.variable));
  }
  observed.kind = RequestedKind(*options.discrete_choice);
  // The responses of one-row situations are codes, and a code of 3 would look like a count, so
  // their kind is not detected.
  if (observed.kind == Kind::Choices && !one_row) {
    observed.kind = DetectKind(observed.response, engine.data().missing());
  }
  return observed;
}

SituationsRead ReadSituations(Engine& engine, const ModelOptions& options, const ChoiceSet& choices,
                              const UtilitySpecification& utilities,
                              const ObservedColumns& observed, const ChoiceTerms& terms) {
  const MissingValue missing = engine.data().missing();
  SituationReader reader(engine.sample(), missing, choices, utilities, observed, terms);
  const size_t n = engine.sample().size();
  // The step is the number of rows just read, so each start depends on the sizes before it: sizes
  // 3, 3, 3, 2, 2 give situations at positions 0 and 3.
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

}  // namespace rorode::choice_steps
