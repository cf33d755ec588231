/*
 * Translates the terms of lists and models to the numbers in a project file and back. For writing,
 * the object is made from the data area and the interactions, Encode is called for each term and
 * collects those that need a row of their own, and AddCarriers then stores both matrices. For
 * reading, the constructor takes the matrices out of the image and Decode looks the numbers up.
 * Both ways rest on the order of the data area's variables, copied at construction.
 */
#include "data/project/term_codes.h"

#include <algorithm>

#include "common/data_area.h"
#include "common/names.h"
#include "common/text.h"
#include "data/project/project_image.h"

namespace rorode {
namespace {

// The interactions have the 60 codes from 941 to 1000; a longer list would run into the codes of
// the other terms.
constexpr std::size_t kFirstInteraction = 941;
constexpr std::size_t kFirstOther = 1001;
constexpr std::string_view kInteractionsCarrier = "ProdTabl";
constexpr std::string_view kOthersCarrier = "TermTabl";
constexpr std::size_t kInteractionColumns = 3 + kNameLength;
constexpr std::size_t kOtherColumns = 7;
constexpr std::size_t kRatioCode = 100;
constexpr std::size_t kLargestField = 999;

// A missing matrix, a wrong column count or one unreadable row gives an empty list. Skipping just
// the bad row would shift the rows after it, and codes refer to terms by row.
template <class Read>
TermList ReadRows(const std::optional<Matrix>& carrier, std::size_t columns, Read read) {
  TermList terms;
  for (std::size_t i = 0; carrier && carrier->columns() == columns && i < carrier->rows(); ++i) {
    const std::optional<Term> term = read(carrier->row(i));
    if (!term) return {};
    terms.push_back(*term);
  }
  return terms;
}

}  // namespace

TermCodes::TermCodes(const DataAreaState& data, TermList interactions)
    : variables_(data.ids().begin(), data.ids().end()), interactions_(std::move(interactions)) {
  // Done before codes are given out, so that codes and matrix rows count the same remaining terms.
  std::erase_if(interactions_, [&](const Term& term) { return !TermExists(data, term); });
}

// The delegated constructor fills the variables first, because reading the rows looks them up.
TermCodes::TermCodes(const DataAreaState& data, ProjectImage& image) : TermCodes(data, TermList()) {
  interactions_ = ReadRows(image.TakeCarrier(kInteractionsCarrier), kInteractionColumns,
                           [&](VectorView row) { return ReadInteraction(row); });
  if (interactions_.size() > InteractionTable::kMaxInNamelists) interactions_.clear();
  for (std::size_t i = 0; i < interactions_.size(); ++i) {
    // The row does not store the number, so it is set from the row's place, from 1.
    interactions_[i].number = static_cast<int>(i + 1);
    interactions_[i].in_namelist = true;
  }
  others_ = ReadRows(image.TakeCarrier(kOthersCarrier), kOtherColumns,
                     [&](VectorView row) { return ReadOtherTerm(row); });
}

// Counts from 1, which leaves 0 to mean that the variable is not there.
std::int32_t TermCodes::Position(VariableId variable) const {
  const auto found = std::ranges::find(variables_, variable);
  return found == variables_.end() ? 0 : static_cast<std::int32_t>(found - variables_.begin()) + 1;
}

std::optional<VariableId> TermCodes::VariableAt(double position) const {
  const std::size_t place = CountIn(position, variables_.size()).value_or(0);
  return place == 0 ? std::nullopt : std::optional(variables_[place - 1]);
}

// The second interaction becomes 942 and the third other term 1003. Other terms are not compared
// with earlier ones, so encoding the same term twice takes two rows.
std::int32_t TermCodes::Encode(const Term& term) {
  if (Position(term.second) == 0 || Position(term.variable) == 0) return 0;
  if (term.is_variable()) return Position(term.variable);
  const auto kept = std::ranges::find(interactions_, term);
  if (term.in_namelist && kept != interactions_.end()) {
    return static_cast<std::int32_t>(kFirstInteraction + (kept - interactions_.begin()));
  }
  others_.push_back(term);
  return static_cast<std::int32_t>(kFirstOther + others_.size() - 1);
}

std::vector<std::int32_t> TermCodes::Encode(const TermList& terms) {
  std::vector<std::int32_t> codes;
  for (const Term& term : terms) codes.push_back(Encode(term));
  return codes;
}

// A row of interactions holds the variable that is raised to the power (ONE in a term of one
// variable), the other variable, the power in tenths plus 100 for a ratio, and the name.
void TermCodes::AddCarriers(const DataAreaState& data, ProjectImage& image) const {
  Matrix interactions(interactions_.size(), kInteractionColumns);
  for (std::size_t i = 0; i < interactions_.size(); ++i) {
    const Term& term = interactions_[i];
    // A power of 10 tenths is written as 0 except for a power term. That 0 is how ReadInteraction
    // tells a log from a power when the second variable is ONE.
    const bool is_plain = term.kind != Term::Kind::Power && term.power_tenths == 10;
    interactions(i, 0) = Position(term.second);
    interactions(i, 1) = Position(term.variable);
    // A product with power 2 gives 20, the same as a ratio 120, and a plain ratio 100.
    interactions(i, 2) = (is_plain ? 0 : term.power_tenths) +
                         static_cast<double>(term.kind == Term::Kind::Ratio ? kRatioCode : 0);
    // One character to a column. ReadInteraction does not use the name.
    std::ranges::copy(LeftJustifyText(TermName(data, term), kNameLength), &interactions(i, 3));
  }
  if (!interactions.empty()) image.AddCarrier(kInteractionsCarrier, std::move(interactions));

  Vector others;
  for (const Term& term : others_) {
    // ReadOtherTerm takes the fields by place, so both must keep this order.
    for (const int field :
         {static_cast<int>(term.kind), Position(term.variable), Position(term.second), term.shift,
          term.power_tenths, term.number, int{term.in_namelist}}) {
      others.push_back(field);
    }
  }
  if (others.empty()) return;
  image.AddCarrier(kOthersCarrier, Matrix(others_.size(), kOtherColumns, std::move(others)));
}

// A code of 120 splits into power 20 and a ratio; codes above 199 are refused. A power of 0 leaves
// the term's default.
std::optional<Term> TermCodes::ReadInteraction(VectorView row) const {
  const std::optional<VariableId> second = VariableAt(row[0]);
  const std::optional<VariableId> first = VariableAt(row[1]);
  const std::optional<std::size_t> code = CountIn(row[2], 2 * kRatioCode - 1);
  if (!first || !second || !code) return std::nullopt;
  Term term(*first);
  term.second = *second;
  const auto power = static_cast<int>(*code % kRatioCode);
  if (power != 0) term.power_tenths = power;
  if (*second == VariableId::One) {
    term.kind = power == 0 ? Term::Kind::Log : Term::Kind::Power;
  } else {
    term.kind = *code < kRatioCode ? Term::Kind::Product : Term::Kind::Ratio;
  }
  return term;
}

std::optional<Term> TermCodes::ReadOtherTerm(VectorView row) const {
  const auto kind = CountIn(row[0], static_cast<std::size_t>(Term::Kind::Ratio));
  const std::optional<VariableId> first = VariableAt(row[1]);
  const std::optional<VariableId> second = VariableAt(row[2]);
  // Tests the size without the sign, since a shift may be negative, and so bounds the values
  // before they are cast to int.
  const auto fits = [](double field) {
    return CountIn(std::abs(field), kLargestField).has_value();
  };
  if (!kind || !first || !second || !std::ranges::all_of(row.subspan(3), fits)) return std::nullopt;
  Term term(*first);
  term.kind = static_cast<Term::Kind>(*kind);
  term.second = *second;
  term.shift = static_cast<int>(row[3]);
  term.power_tenths = static_cast<int>(row[4]);
  term.number = static_cast<int>(row[5]);
  term.in_namelist = row[6] != 0;
  return term;
}

// Variables are tried first. With two other terms 1002 is the last code, and numbers between the
// last interaction and 1001 give nothing.
std::optional<Term> TermCodes::Decode(double code) const {
  if (const std::optional<VariableId> variable = VariableAt(code)) return Term(*variable);
  const std::size_t number = CountIn(code, kFirstOther + others_.size() - 1).value_or(0);
  if (number >= kFirstOther) return others_[number - kFirstOther];
  if (number < kFirstInteraction || number >= kFirstInteraction + interactions_.size()) {
    return std::nullopt;
  }
  return interactions_[number - kFirstInteraction];
}

// One bad code voids the whole list, while an empty list decodes to an empty one.
std::optional<TermList> TermCodes::Decode(const std::vector<std::int32_t>& codes) const {
  TermList terms;
  for (const std::int32_t code : codes) {
    const std::optional<Term> term = Decode(code);
    if (!term) return std::nullopt;
    terms.push_back(*term);
  }
  return terms;
}

}  // namespace rorode
