/*
 * Turns the text of ;CHOICES= into a ChoiceSet and finds alternatives in it again.
 * ParseChoicesSpecification splits the text at a "[", or else at a "/", gives the front to
 * ScanNames and the rest to ReadCodes or ReadShares. ScanNames appends to one NameScan, so the
 * place of a label in that list is the number by which shares, codes and exclusions refer to its
 * alternative. The names have to be read first, since their count decides how many shares or codes
 * are accepted.
 */
#include "tarnex/choice_set.h"

#include <algorithm>
#include <cmath>

#include "common/engine.h"
#include "common/list_tables.h"
#include "common/messages.h"
#include "common/scalar_table.h"
#include "common/scanning.h"
#include "format/format.h"

namespace rorode {
namespace {

constexpr size_t kLabelLength = 8;
// Five characters of stem leave three for the number within a label of eight, enough for the 500
// that kMostAlternatives allows.
constexpr size_t kStemLength = 5;
constexpr size_t kLongestNumberText = 3;
constexpr double kLargestShare = 0.9999;
constexpr double kShareSumTolerance = 0.001;

// The entries of excluded are positions in labels, so labels may only be appended to while a scan
// runs.
struct NameScan {
  std::vector<std::string> labels;
  std::vector<size_t> excluded;
};

// number_name: that many alternatives, named by the stem and their numbers.
void AddNumberedNames(Engine& engine, std::string_view name, size_t underscore, size_t capacity,
                      NameScan& scan) {
  const std::string count_text(name.substr(0, std::min(underscore, kLabelLength)));
  const auto fail = [&] {
    Fail(engine, Message::ChoiceBadNumberedName,
         "In ;CHOICES=number_name. Expected a number before _");
  };
  std::optional<double> count;
  // A scalar of that name comes first and loses its fraction: with n = 4.7, n_alt makes four
  // names. Other text is evaluated only if it has at most three characters.
  if (const auto scalar = engine.scalars().Find(count_text)) {
    count = std::trunc(engine.scalars()[*scalar]);
  } else if (count_text.size() <= kLongestNumberText) {
    count = ResolveExpressionOperand(engine, count_text);
  }
  // The limit counts the names already read as well, and is checked before any of the new ones is
  // added.
  if (!count || *count < 1 || scan.labels.size() + static_cast<size_t>(*count) > capacity) fail();
  // The stem is cut before the number is joined to it: 3_transit gives trans1, trans2 and trans3.
  const std::string stem(name.substr(underscore + 1, kStemLength));
  for (size_t k = 1; k <= static_cast<size_t>(*count); ++k) {
    std::string label = stem + std::to_string(k);
    if (std::ranges::find(scan.labels, label) != scan.labels.end()) {
      Fail(engine, Message::ChoiceRepeatedLabel);
    }
    scan.labels.push_back(std::move(label));
  }
}

void AddPlainName(Engine& engine, std::string name, bool excluded, size_t capacity,
                  NameScan& scan) {
  if (scan.labels.size() + 1 > capacity) Fail(engine, Message::ChoiceTooManyAlternatives);
  // Cutting comes before the search for a repeat, so two names that agree in their first eight
  // characters count as the same label.
  name.resize(std::min(name.size(), kLabelLength));
  if (std::ranges::find(scan.labels, name) != scan.labels.end()) {
    Fail(engine, Message::ChoiceRepeatedLabel);
  }
  // The size before the push is the position that the name is about to take.
  if (excluded) scan.excluded.push_back(scan.labels.size());
  scan.labels.push_back(std::move(name));
}

// Goes through the pieces between commas. Each is a numbered name, the name of a label list or a
// plain name, tried in that order.
NameScan ScanNames(Engine& engine, std::string_view list, size_t capacity) {
  NameScan scan;
  size_t begin = 0;
  while (begin <= list.size()) {
    const size_t end = std::min(list.find(',', begin), list.size());
    std::string name;
    bool excluded = false;
    // Parentheses are dropped from the name and mark the piece they stand in, wherever in it they
    // are.
    for (const char c : list.substr(begin, end - begin)) {
      if (c == '(' || c == ')') {
        excluded = true;
      } else {
        name += c;
      }
    }
    begin = end + 1;
    // Empty pieces are passed over, so "a,,b" names two alternatives.
    if (name.empty()) continue;
    if (const size_t underscore = name.find('_');
        underscore != std::string::npos && underscore > 0) {
      AddNumberedNames(engine, name, underscore, capacity, scan);
    } else if (const auto list_id = engine.label_lists().Find(name)) {
      // The members of a list are added as plain names: an underscore or the name of another list
      // has no special meaning in them. They share the mark of the list's own piece.
      const std::vector<std::string> members = engine.label_lists()[*list_id];
      for (const std::string& member : members)
        AddPlainName(engine, member, excluded, capacity, scan);
    } else {
      AddPlainName(engine, std::move(name), excluded, capacity, scan);
    }
  }
  return scan;
}

// Reads one share for each alternative, excluded ones too, in the order of the labels.
Vector ReadShares(Engine& engine, std::string_view text, size_t count) {
  const std::optional<OptionValues> read = TryReadOptionValue(engine, text);
  if (!read) Fail(engine, Message::ChoiceBadSampleWeights);
  const Vector& shares = read->values;
  if (shares.size() != count) Fail(engine, Message::ChoiceWrongWeightCount);
  double sum = 0;
  for (const double share : shares) {
    if (!(share > 0 && share <= 1)) Fail(engine, Message::ChoiceWeightOutOfRange);
    // A share above 0.9999 passes the range check but stays out of the sum, which the others must
    // bring to 1. Three shares of 0.3333 pass, three of 0.33 do not.
    if (share <= kLargestShare) sum += share;
  }
  if (std::abs(sum - 1) > kShareSumTolerance) Fail(engine, Message::ChoiceWeightsDoNotSumToOne);
  return shares;
}

// The text begins just after "[". One value is the code of the first alternative and the others
// count up from it: [0] with three alternatives gives 0, 1, 2. Otherwise there is one code for
// each, cut to a whole number.
std::vector<int> ReadCodes(Engine& engine, std::string_view text, size_t count) {
  const size_t close = text.find(']');
  if (close == std::string_view::npos ||
      text.substr(0, close).find('/') != std::string_view::npos) {
    Fail(engine, Message::ChoiceNoClosingBracket, "Did not find closing ] in labels[list].");
  }
  const std::optional<OptionValues> read = TryReadOptionValue(engine, text.substr(0, close));
  if (!read) {
    Fail(engine, Message::ChoiceBadCodes,
         "Error in specification of list in ;Choices=...labels[list]");
  }
  const Vector& values = read->values;
  if (values.size() != 1 && values.size() != count) {
    Fail(engine, Message::ChoiceWrongCodeCount,
         "list in ;Choices=...labels[list] must be 1 or NALT values.");
  }
  std::vector<int> codes;
  for (size_t j = 0; j < count; ++j) {
    codes.push_back(values.size() == 1 ? static_cast<int>(values[0]) + static_cast<int>(j)
                                       : static_cast<int>(values[j]));
  }
  return codes;
}

}  // namespace

std::optional<size_t> ChoiceSet::Find(std::string_view label) const {
  // Labels are stored with at most eight characters, so a longer spelling has to be cut the same
  // way to match.
  const std::string_view key = label.substr(0, std::min(label.size(), kLabelLength));
  const auto found = std::ranges::find(labels, key);
  if (found == labels.end()) return std::nullopt;
  return static_cast<size_t>(found - labels.begin());
}

bool ChoiceSet::is_excluded(size_t alternative) const {
  return std::ranges::find(excluded, alternative) != excluded.end();
}

ChoiceSet ParseChoicesSpecification(Engine& engine, const std::optional<std::string>& text,
                                    size_t lhs_count, std::optional<double> largest_size) {
  ChoiceSet set;
  if (!text) {
    if (lhs_count < 2) {
      Fail(engine, Message::ChoiceListMissing,
           ";CHOICES=list - DISCRETE CHOICE requires this spec.");
    }
    // A missing size counts as 0 and so ends in the failure below. The limit is tested on the
    // double, before it is converted to an integer.
    const double count = std::trunc(largest_size.value_or(0));
    if (count > static_cast<double>(kMostAlternatives)) {
      Fail(engine, Message::ChoiceTooManyAlternatives);
    }
    if (count < 2)
      Fail(engine, Message::ChoiceListMissing,
           ";CHOICES=list - DISCRETE CHOICE requires this spec.");
    for (size_t j = 1; j <= static_cast<size_t>(count); ++j) {
      set.labels.push_back("Alt." + std::to_string(j));
    }
    return set;
  }
  const std::string_view value = *text;
  const size_t slash = value.find('/');
  const size_t bracket = value.find('[');
  // A bracket takes precedence over a slash as the end of the names.
  const size_t list_end =
      bracket != std::string_view::npos ? bracket : std::min(slash, value.size());
  NameScan scan = ScanNames(engine, value.substr(0, list_end), kMostAlternatives);
  // A specification that names no alternative, as ;Choices/... for ;Choices=..., reads nothing.
  if (scan.labels.empty()) Fail(engine, Message::ChoiceBadSampleWeights);
  set.labels = std::move(scan.labels);
  set.excluded = std::move(scan.excluded);
  if (bracket != std::string_view::npos) {
    set.one_row_codes = ReadCodes(engine, value.substr(bracket + 1), set.size());
  } else if (slash != std::string_view::npos && slash > 0) {
    set.population_shares = ReadShares(engine, value.substr(slash + 1), set.size());
    if (!set.excluded.empty()) {
      // The alternatives left in the choice set keep their shares among themselves.
      double kept = 0;
      // Shares of 0.2, 0.3 and 0.5 with the third excluded leave 0.5 in kept, and the division
      // below turns them into 0.4, 0.6 and 0.
      for (size_t j = 0; j < set.size(); ++j) {
        if (set.is_excluded(j)) {
          set.population_shares[j] = 0;
        } else {
          kept += set.population_shares[j];
        }
      }
      for (double& share : set.population_shares) share /= kept;
    }
  }
  return set;
}

// Numbered names and label lists are expanded here as they are for ;Choices=, but under the lower
// limit of kMostConvertedAlternatives.
std::optional<std::vector<std::string>> ParseNameList(Engine& engine, std::string_view text) {
  if (text.find_first_of("/[()") != std::string_view::npos) return std::nullopt;
  return ScanNames(engine, text, kMostConvertedAlternatives).labels;
}

}  // namespace rorode
