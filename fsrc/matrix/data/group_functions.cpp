#include "matrix/data/group_functions.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "common/engine.h"
#include "common/text.h"
#include "common/variable_list.h"
#include "matrix/data/moments.h"
#include "matrix/fault.h"

namespace rorode::matrix {
namespace {

using Text = std::string_view;

constexpr size_t kMostGroups = 10'000;
constexpr double kSameGroup = 0.001;
constexpr double kNoExtreme = 1e10;  // the minimum of no values, and minus their maximum

void RequireGoodList(bool good) {
  Require(good, Message::MatrixGroupFunctionBadList,
          "Matrix panel function, list of vars is not right.");
}

void RequireFewGroups(bool few) {
  if (!few) throw Fault().AddLine("Group statistics matrix too large. Too many groups.");
}

Grouping GroupByValue(VectorView values) {
  std::map<double, size_t> known;
  Grouping groups;
  for (const double value : values) {
    size_t group = groups.count;
    for (auto near = known.lower_bound(value - kSameGroup);
         near != known.end() && near->first <= value + kSameGroup; ++near) {
      if (std::abs(near->first - value) < kSameGroup) group = std::min(group, near->second);
    }
    if (group == groups.count) known.emplace(value, groups.count++);
    RequireFewGroups(groups.count <= kMostGroups);
    groups.group_of_row.push_back(group);
  }
  return groups;
}

// The variables of a list but the last, over the observations to which the last gives a group.
class GroupedData {
 public:
  GroupedData(Engine& engine, const TermList& list) : missing_(engine.data().missing()) {
    DataColumns key{GatherTerm(engine, list.back())};
    const Sample sample = engine.sample().Keeping(DropIncompleteRows(missing_, {&key}));
    Require(!sample.empty(), Message::MatrixBadStrata);
    groups_ = GroupByValue(key.front());
    columns_ = GatherColumns(engine, {list.begin(), list.end() - 1}, sample);
  }

  const Grouping& groups() const { return groups_; }

  // Takes the last variable as the weight of the others.
  void TakeWeight() {
    weight_ = {columns_.back()};
    columns_.pop_back();
  }

  // A column for each variable: statistic(x, groups) of its complete, weighted observations.
  template <class Statistic>
  DataColumns OfEachVariable(Statistic statistic) const {
    RequireFewGroups(Fits(groups_.count, columns_.size()));
    DataColumns result;
    for (const SharedColumn& column : columns_) {
      DataColumns x{column};
      DataColumns weight = weight_;
      const Grouping groups = groups_.Keeping(DropIncompleteRows(missing_, {&x, &weight}));
      result.push_back(statistic(weight.empty() ? x : Weighted(x, weight.front()), groups));
    }
    return result;
  }

 private:
  MissingValue missing_;
  Grouping groups_;
  DataColumns columns_;
  DataColumns weight_;
};

using Statistic = SharedColumn (*)(const DataColumns& x, const Grouping& groups);

SharedColumn CountOf(const DataColumns&, const Grouping& groups) { return groups.sizes(); }
SharedColumn SumOf(const DataColumns& x, const Grouping& groups) { return GroupSums(x, groups)[0]; }
SharedColumn MeanOf(const DataColumns& x, const Grouping& groups) {
  return GroupMeans(x, groups)[0];
}

SharedColumn DeviationOf(const DataColumns& x, const Grouping& groups) {
  const DataColumns centred = LessGroupValues(x, GroupMeans(x, groups), groups);
  Vector deviations = GroupSums(centred, groups, centred[0])[0].ToVector();
  const Vector sizes = groups.sizes();
  for (size_t g = 0; g < groups.count; ++g) {
    deviations[g] = std::sqrt(deviations[g] / std::max(sizes[g] - 1, 1.0));
  }
  return deviations;
}

template <class Beats>
SharedColumn ExtremeOf(VectorView x, const Grouping& groups, double if_empty, Beats beats) {
  Vector extremes(groups.count, if_empty);
  std::vector<bool> met(groups.count);
  for (size_t i = 0; i < x.size(); ++i) {
    const size_t g = groups.group_of_row[i];
    if (!met[g] || beats(x[i], extremes[g])) extremes[g] = x[i];
    met[g] = true;
  }
  return extremes;
}

SharedColumn MaximumOf(const DataColumns& x, const Grouping& groups) {
  return ExtremeOf(x[0], groups, -kNoExtreme, std::greater());
}

SharedColumn MinimumOf(const DataColumns& x, const Grouping& groups) {
  return ExtremeOf(x[0], groups, kNoExtreme, std::less());
}

TermList ReadList(Engine& engine, Text text) {
  return ExpandVariableList(engine, text, {.lags = true});
}

template <Statistic statistic>
Matrix ByGroup(Context& context, Text text) {
  const TermList list = ReadList(context.engine, text);
  RequireGoodList(list.size() >= 2);
  return SideBySide(GroupedData(context.engine, list).OfEachVariable(statistic));
}

Matrix Summaries(Context& context, Text text) {
  const TermList list = ReadList(context.engine, text);
  RequireGoodList(list.size() == 2);
  const GroupedData data(context.engine, list);
  DataColumns columns;
  for (const Statistic statistic : {CountOf, MeanOf, DeviationOf, MaximumOf, MinimumOf}) {
    columns.push_back(data.OfEachVariable(statistic).front());
  }
  Matrix summaries = SideBySide(columns);
  for (size_t g = 0; g < summaries.rows(); ++g) {
    if (summaries(g, 0) == 0) std::ranges::fill(summaries.row(g), 0.0);
  }
  return summaries;
}

Matrix Sizes(Context& context, Text text) {
  const TermList list = ReadList(context.engine, text);
  RequireGoodList(list.size() == 1);
  return Matrix::Column(GroupedData(context.engine, list).groups().sizes());
}

DataColumns WeightedSums(Engine& engine, Text text) {
  const TermList list = ReadList(engine, text);
  Require(Contains(text, ","), Message::MatrixGroupFunctionNoNamelist,
          "GSUM/GMMW( spec ) must begin with a namelist then comma ....");
  const std::optional<TermList> members = FindNamelist(engine, Before(text, ','));
  Require(members.has_value(), Message::MatrixGroupFunctionUnknownNamelist,
          "Did not recognize namelist in GSUM/GMMW function.");
  RequireGoodList(list.size() > members->size());
  GroupedData data(engine, list);
  if (list.size() > members->size() + 1) data.TakeWeight();
  return data.OfEachVariable(SumOf);
}

Matrix OuterProductOfSums(Context& context, Text text) {
  const DataColumns sums = WeightedSums(context.engine, text);
  return CrossMoments(sums, sums);
}

constexpr Function kFunctions[] = {
    {"GRPS", Summaries},
    {"GXBR", ByGroup<MeanOf>},
    {"GSDV", ByGroup<DeviationOf>},
    {"GMAX", ByGroup<MaximumOf>},
    {"GMIN", ByGroup<MinimumOf>},
    {"GSIZ", Sizes},
    {"GSUM", [](Context& c, Text t) { return SideBySide(WeightedSums(c.engine, t)); }},
    {"GMMW", OuterProductOfSums},
};

}  // namespace

FunctionTable GroupFunctions() { return kFunctions; }

}  // namespace rorode::matrix
