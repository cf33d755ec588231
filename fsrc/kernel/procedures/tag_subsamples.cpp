/*
 * Cuts the observations into one subsample for each tag asked for. SelectTagSubsamples splits the
 * specification into a tag set and a list, Keys turns the list into numeric keys, and
 * CutSubsamples picks the observations. An unknown tag set, an empty list or a tag without
 * observations refuses the whole specification before the summary is written.
 */
#include "kernel/procedures/tag_subsamples.h"

#include <algorithm>

#include "common/data_tables.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/names.h"
#include "common/output.h"
#include "common/text.h"
#include "common/variable_list.h"

namespace rorode {
namespace {

constexpr size_t kMaxTags = 2'500;

// It does not return, so callers may use an optional straight after checking it.
[[noreturn]] void Refuse(Engine& engine, std::string_view reason) {
  Fail(engine, Message::ExecuteRefused, reason);
}

std::vector<double> Keys(Engine& engine, VariableId tags, std::string_view list) {
  if (list.starts_with('*')) {
    const auto keys = DistinctKeys(engine, tags, kMaxTags);
    if (!keys) Refuse(engine, "Table overflow. More than 2500 groups found.");
    return *keys;
  }
  if (Contains(list, ".")) Refuse(engine, "Period found in tag list. Should it be a comma?");
  std::vector<double> keys;
  for (const std::string& tag : ReadListFromCommand(engine, list, kMaxTags)) {
    // Keys are names packed into numbers, the form that the summary and the messages unpack again.
    keys.push_back(PackNameToNumber(tag));
  }
  return keys;
}

void WriteSummary(Output& out, const TagLoop& loop, bool within_group_set) {
  constexpr size_t kWidth = 60;
  constexpr size_t kMostShown = 30;
  const size_t count = loop.subsamples.size();
  out.Rule(kWidth);
  out.Line("('Execute procedure over ',I4,' subsamples defined by ',A8)", count, loop.name);
  if (within_group_set) out.WriteOutputLine("(Subsamples restricted to GROUPSET = 1)");
  out.Rule(kWidth);
  const std::string heading = format::Text("(A8,A11)", loop.name, "  ---#Obs  ");
  // The heading stands once above each column in use: two subsamples give two headings, and the 30
  // shown at most fill ten rows of three.
  out.Line("(3A19)", std::vector(std::min<size_t>(count, 3), heading));
  out.Rule(kWidth);
  std::vector<std::string> entries;
  for (size_t i = 0; i < std::min(count, kMostShown); ++i) {
    const Subsample& part = loop.subsamples[i];
    entries.push_back(format::Text("(A8,2X,I7)", UnpackNumberToName(part.key), part.sample.size()));
  }
  out.Line("(3A19)", entries);
  if (count > kMostShown) out.WriteOutputLine("(more...)");
  out.Rule(kWidth);
  out.Blank();
}

}  // namespace

TagLoop SelectTagSubsamples(Engine& engine, std::string_view specification) {
  TagLoop loop{std::string(Before(specification, '='))};
  if (!IsOneOf(loop.name.back(), "]}")) {
    Refuse(engine, "Expected [name]=list or {name}=list. No = sign found.");
  }
  const bool within_group_set = loop.name.starts_with('{');
  // Tag sets are looked up in square brackets, so {FIRM} is sought as [FIRM], while loop.name
  // keeps its braces for the messages and the summary.
  const auto tags = FindTagSet(engine, '[' + loop.name.substr(1, loop.name.size() - 2) + ']');
  if (!tags) {
    Refuse(engine,
           format::Text("(A8,' is not the name of a set of observation tags.')", loop.name));
  }
  // Without an equals sign the list is taken as *, that is, every distinct key of the tag set.
  const std::vector<double> keys =
      Keys(engine, *tags, Contains(specification, "=") ? After(specification, '=') : "*");
  if (keys.empty()) Refuse(engine, "Syntax error in [name]=list. Problem in list.");

  loop.subsamples = CutSubsamples(engine, *tags, keys, within_group_set);
  for (const Subsample& part : loop.subsamples) {
    // One empty subsample refuses them all: for the list A,B,C with no observation tagged C,
    // nothing is returned for A and B either.
    if (!part.sample.empty()) continue;
    Refuse(engine, format::Text("('No Observations match ',A8,' = ',A8)", loop.name,
                                UnpackNumberToName(part.key)));
  }
  WriteSummary(engine.out(), loop, within_group_set);
  return loop;
}

}  // namespace rorode
