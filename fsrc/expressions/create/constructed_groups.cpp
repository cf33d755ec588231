// REGION=GROUPS(STATE)=1(1,2,3)/2(4,5): a coarser classification, of numbers or of tags.
#include <cmath>
#include <map>
#include <string>

#include "common/data_area.h"
#include "common/data_tables.h"
#include "common/engine.h"
#include "common/names.h"
#include "common/output.h"
#include "common/sample.h"
#include "common/scanning.h"
#include "common/text.h"
#include "common/variable_list.h"
#include "expressions/create/errors.h"
#include "expressions/create/forms.h"
#include "expressions/create/targets.h"

namespace rorode {
namespace {

constexpr size_t kMostGroups = 50;
constexpr size_t kMostComponents = 20;
constexpr std::string_view kSyntaxError = "Syntax error setting up groups.";

// A variable or a set of tags. A tag is held as its packed number.
struct Classification {
  VariableId variable;
  bool is_tags;

  // Numbers are rounded to an integer for the layout, and tags are unpacked to their names.
  std::string Label(double code, std::string_view number_layout) const {
    return is_tags ? UnpackNumberToName(code) : format::Text(number_layout, std::lround(code));
  }
};

// The id is of the target's kind and the components are of the source's: a packed name for tags, a
// whole number otherwise.
struct ConstructedGroup {
  double id;
  Vector components;
};

// Accepts 2.00005 but not 2.001. Callers round what passes, so that codes can serve as exact map
// keys.
bool IsWhole(double value) { return std::abs(value - std::round(value)) <= 1e-4; }

Classification ReadSource(Engine& engine, std::string_view name) {
  const bool is_tags = name.starts_with('[');
  return {FoundOrFail(engine, is_tags ? FindTagSet(engine, name) : LookupVariable(engine, name),
                      kSyntaxError),
          is_tags};
}

// Tags go to the second set, which takes the new name.
Classification MakeTarget(Engine& engine, std::string_view name) {
  constexpr std::string_view kInUse = "Variable created by GROUPS(.) already used elsewhere.";
  if (!name.starts_with('[')) {
    // An ordinary target must have a name that nothing objects to; for tags, only the name of the
    // first set is ruled out.
    if (name.empty() || FindNameObjection(engine, ShortName(name), NameKind::Variable)) {
      FailCreate(engine, kInUse);
    }
    return {CreateTarget(engine, name), false};
  }
  if (!name.ends_with(']') || name.size() > kNameLength) FailCreate(engine, kSyntaxError);
  const auto& [first_set, second_set] = engine.table<ObservationTagTable>().names;
  if (name == first_set) FailCreate(engine, kInUse);
  // If the second set exists and nothing bears the new name, its column is renamed and used again,
  // so FindOrAddVariable below finds it instead of adding another.
  if (const auto variable = FindTagSet(engine, second_set); variable && !engine.data().Find(name)) {
    engine.data().Rename(*variable, name);
  }
  const std::optional<VariableId> variable = FindOrAddVariable(engine, name);
  if (!variable) Fail(engine, Message::NoRoomForVariable);
  return {*variable, true};
}

double ReadId(Engine& engine, std::string_view text, const Classification& target) {
  const std::optional<double> number = ResolveExpressionOperand(engine, text);
  // A value that is not whole, such as 1.5, counts as no number, so a numeric target refuses it.
  // With a numeric target the id 2 becomes 2.0; with tags, an id such as EAST is packed.
  const bool is_number = number && IsWhole(*number);
  if (is_number && target.is_tags) {
    FailCreate(engine, "Cannot move numeric values into character tags.");
  }
  if (!is_number && !target.is_tags) {
    FailCreate(engine, "Cannot move character tages into a variable");
  }
  return is_number ? std::round(*number) : PackNameToNumber(ShortName(text));
}

Vector ReadComponents(Engine& engine, std::string_view list, const Classification& source) {
  // Tried for both kinds. With tags the result serves only to refuse a list such as 1,2; the digit
  // test lets through a list whose names merely resolve to numbers. ReadGroups has already refused
  // an empty list, which list.front() depends on.
  const std::optional<OptionValues> numbers = TryReadOptionValue(engine, list);
  Vector components;
  if (source.is_tags) {
    if (numbers && IsDigit(list.front())) {
      FailCreate(engine, "Expected a new set of character tags in spec.");
    }
    for (const std::string& tag : ReadListFromCommand(engine, list)) {
      components.push_back(PackNameToNumber(tag));
    }
  } else {
    for (const double value :
         FoundOrFail(engine, numbers, "Expected a set of integers in this group spec.").values) {
      if (!IsWhole(value))
        FailCreate(engine, "Expected integers in specification for group values");
      components.push_back(std::round(value));
    }
  }
  // Counts the values after the list has been expanded: 20 pass and 21 fail.
  if (components.size() > kMostComponents) {
    FailCreate(engine, "Table for groups setup is full. More than 20 values");
  }
  return components;
}

std::vector<ConstructedGroup> ReadGroups(Engine& engine, std::string_view text,
                                         const Classification& source,
                                         const Classification& target) {
  std::vector<ConstructedGroup> groups;
  for (const std::string_view group : Split(text, '/')) {
    // Tested before a group is added, so the 50th is accepted and the 51st fails.
    if (groups.size() == kMostGroups) {
      FailCreate(engine, "Table for GROUPS is full. More than 50 members.");
    }
    // From 1(1,2,3) this takes 1,2,3, and the part before the parenthesis is the id.
    const std::string_view list = Before(After(group, '('), ')');
    if (!group.ends_with(')') || list.empty()) FailCreate(engine, kSyntaxError);
    const double id = ReadId(engine, Before(group, '('), target);
    groups.push_back({id, ReadComponents(engine, list, source)});
  }
  return groups;
}

// For each observation, the last group that lists its value.
std::vector<std::optional<size_t>> Classify(Engine& engine, const Classification& source,
                                            const std::vector<ConstructedGroup>& groups) {
  std::map<double, size_t> group_of;
  for (size_t g = 0; g < groups.size(); ++g) {
    // A later group overwrites an earlier one: with 1(1,2)/2(2,3) the value 2 belongs to the
    // second group.
    for (const double component : groups[g].components) group_of[component] = g;
  }
  // Starts with every listed code and loses those met in the sample. Whatever remains is listed
  // but absent from the sample, and that refuses the whole definition.
  std::map<double, size_t> unseen = group_of;
  std::vector<std::optional<size_t>> memberships;
  for (const double value : GatherTerm(engine, source.variable)) {
    // The fraction is dropped, not rounded, so a data value of 2.7 falls in the group that lists
    // 2.
    const auto found = group_of.find(std::trunc(value));
    memberships.push_back(found != group_of.end() ? std::optional(found->second) : std::nullopt);
    unseen.erase(std::trunc(value));
  }
  if (!unseen.empty()) {
    // The map is ordered, so the code reported is the smallest of those not found.
    FailCreate(engine, format::Text("('Value >',A8,'< of ',A8,' does not exist in the data.')",
                                    source.Label(unseen.begin()->first, "(I5)"),
                                    engine.data().name(source.variable)));
  }
  return memberships;
}

void ListConstructedGroups(Engine& engine, const Classification& source,
                           const Classification& target,
                           const std::vector<ConstructedGroup>& groups) {
  constexpr size_t kPerLine = 6;
  const auto kind = [](const Classification& c) { return c.is_tags ? "Tags" : "Variable"; };
  Output& out = engine.out();
  out.Line("(/,72('-'),/,'Constructed Groups',/,72('-'))");
  out.Line("('Constructed from ',A8,' Stored as ',A8)", kind(source), kind(target));
  out.Line("(12X,A8,6X,A8)", engine.data().name(source.variable),
           engine.data().name(target.variable));
  out.Line("(72('-'),/,'Group ID   Components',/,'--------',3X,61('-'))");
  for (const auto& [id, components] : groups) {
    // Fourteen components take lines of 6, 6 and 2, with the id on the first line only.
    for (size_t first = 0; first < components.size(); first += kPerLine) {
      std::vector<std::string> labels;
      for (size_t k = first; k < std::min(first + kPerLine, components.size()); ++k) {
        labels.push_back(source.Label(components[k], "(I4)"));
      }
      out.Line("(A8,3X,6A10)", first == 0 ? target.Label(id, "(I6)") : "", labels);
    }
  }
  out.Rule(72);
}

}  // namespace

void DefineConstructedGroups(Engine& engine, std::string_view target_name,
                             std::string_view definition) {
  // The definition starts inside the parentheses of GROUPS, as in STATE)=1(1,2,3)/2(4,5), so the
  // text up to the first closing parenthesis names the source.
  if (!After(definition, ')').starts_with('=')) FailCreate(engine, kSyntaxError);
  // The source is resolved before MakeTarget runs, because that may rename the second tag set,
  // which can be the source itself. The target in turn comes before the groups, since ReadId
  // depends on its kind.
  const Classification source = ReadSource(engine, Before(definition, ')'));
  const Classification target = MakeTarget(engine, target_name);
  const std::vector<ConstructedGroup> groups =
      ReadGroups(engine, After(definition, '='), source, target);

  DataAreaState& data = engine.data();
  // An observation in no group gets the tag NONE or, for a numeric target, the missing code.
  const double unclassified = target.is_tags ? PackNameToNumber("NONE") : data.missing().code;
  Vector ids, numbers;
  for (const std::optional<size_t> group : Classify(engine, source, groups)) {
    // With 5(1,2)/9(3), a source value of 3 stores the id 9 and the group number 2, while a value
    // of 4 is unclassified and has a missing group number.
    ids.push_back(group ? groups[*group].id : unclassified);
    numbers.push_back(group ? static_cast<double>(*group + 1) : data.missing().code);
  }
  // Both columns are complete before either is stored, so a failure in Classify leaves the values
  // of the target as they were.
  data.Scatter(target.variable, engine.sample(), ids);
  data.Scatter(CreateTarget(engine, kGroupSetVariable), engine.sample(), numbers);
  // Recorded so that the next tag target finds this set as the second one and can rename its
  // column.
  if (target.is_tags) engine.table<ObservationTagTable>().names[1] = target_name;
  ListConstructedGroups(engine, source, target, groups);
}

}  // namespace rorode
