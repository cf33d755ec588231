#include "matrix/data/panel_moments.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "common/data_tables.h"
#include "common/engine.h"
#include "common/names.h"
#include "common/panel_groups.h"
#include "common/scanning.h"
#include "common/text.h"
#include "expressions/create.h"
#include "format/format.h"
#include "matrix/algebra/inverses.h"
#include "matrix/algebra/shapes.h"
#include "matrix/data/moments.h"
#include "matrix/fault.h"
#include "numerics/linear_algebra.h"

namespace rorode::matrix {
namespace {

using Text = std::string_view;

void RequirePanel(bool condition, Text complaint) {
  Require(condition, Message::SpecificationRefused, complaint);
}

// The complete observations of X, Z and perhaps a residual, in their groups.
class PanelData {
 public:
  PanelData(Engine& engine, const Sample& sample, const TermList& x, const TermList& z,
            const TermList& residual, const Grouping& groups)
      : x_(GatherColumns(engine, x, sample)),
        z_(z == x ? x_ : GatherColumns(engine, z, sample)),
        residual_(GatherColumns(engine, residual, sample)),
        groups_(
            groups.Keeping(DropIncompleteRows(engine.data().missing(), {&x_, &z_, &residual_}))) {
    Require(!groups_.group_of_row.empty(), Message::MatrixMissingData);
  }

  const Grouping& groups() const { return groups_; }
  VectorView residual() const { return residual_.empty() ? VectorView() : residual_.front(); }

  // X*'Z*, where X* = transform(X).
  template <class Transform>
  Matrix Moments(Transform transform) const {
    const DataColumns x = transform(x_);
    return CrossMoments(x, SharesValues(x_, z_) ? x : transform(z_));
  }

 private:
  DataColumns x_;
  DataColumns z_;
  DataColumns residual_;
  Grouping groups_;
};

// Each group's size stands at its first observation, rounded where ;Pds= truncates it.
Grouping GroupsOfSizes(VectorView sizes) {
  const PanelGroups cut =
      CutAtGroupSizes(sizes.size(), [&](size_t first) { return std::round(sizes[first]); });
  if (cut.fault == PanelFault::NonpositiveSize) {
    const size_t first = std::reduce(cut.sizes.begin(), cut.sizes.end(), size_t{0});
    throw Fault(
        Message::SpecificationRefused,
        format::Text("('counter <=0:',I6,'. Row=',I6,', group=',I6)",
                     WholeNumber(std::round(sizes[first])), first + 1, cut.sizes.size() + 1));
  }
  RequirePanel(!cut.fault, "Sum of variable group sizes is > sample size");
  Grouping groups;
  for (const size_t size : cut.sizes) groups.AddRun(size);
  return groups;
}

Grouping ReadGroups(const Context& context, Text panel) {
  if (const auto sizes = LookupVariable(context.engine, panel)) {
    return GroupsOfSizes(GatherTerm(context.engine, *sizes, context.sample));
  }
  const std::optional<int> size = ResolveInteger(context.engine, panel);
  RequirePanel(size.has_value(), "In [residual,panel # or name], cannot ID panel spec");
  RequirePanel(*size > 0, "Fixed panel group size given is not positive");
  RequirePanel(context.sample.size() % static_cast<size_t>(*size) == 0,
               "Sample size is not a multiple of fixed group size");
  return GroupsOfSizes(Vector(context.sample.size(), *size));
}

DataColumns WithoutResidual(const DataColumns& x, char sign, const Grouping& groups) {
  switch (sign) {
    case '-':
      return LessGroupValues(x, GroupMeans(x, groups), groups);
    case '+':
      return Centred(SpreadOverRows(GroupMeans(x, groups), groups));
    case '*':
      return Centred(x);
    default:
      return x;
  }
}

// A sign turns the group's sum e'X into the mean e'X/T.
DataColumns WithResidual(const DataColumns& x, char sign, const Grouping& groups, VectorView e) {
  if (sign == ' ') return GroupSums(x, groups, e);
  const DataColumns means = GroupMeans(x, groups, e);
  return sign == '-' ? GroupMeans(LessGroupValues(x, means, groups), groups, e) : means;
}

// The share θ of its mean that each group loses: all, a1, or that of random effects with the
// variances a1 and a2.
Vector Shares(VectorView a, const Grouping& groups) {
  if (a.size() < 2) return Vector(groups.count, a.empty() ? 1 : a[0]);
  Vector shares = groups.sizes();
  for (double& share : shares) share = 1 - std::sqrt(a[0] / (share * a[1] + a[0]));
  return shares;
}

Vector ReadShareParameters(Engine& engine, Text text) {
  if (!Contains(text, "|")) return {};
  const std::optional<OptionValues> a = TryReadOptionValue(engine, After(text, '|'));
  RequirePanel(a && (a->values.size() == 1 || a->values.size() == 2),
               "XTXP(...|a1,a2) needs 1 or 2 values");
  RequirePanel(std::ranges::min(a->values) > 0, "XTXP(...|a1[a2]). Both terms must be positive.");
  return a->values;
}

// Also brings the variable of group sizes up to date with the sample.
Grouping GroupsOfPanel(Engine& engine, PanelSetup::Variables panel) {
  const Vector sizes = GroupSizeOfEachObservation(engine, panel.group);
  engine.data().Scatter(panel.group_size, engine.sample(), sizes);
  return GroupsOfSizes(sizes);
}

Matrix QuasiWithinMoments(Context& context, Text text) {
  constexpr size_t kMostNames = 3;
  Engine& engine = context.engine;
  const std::optional<PanelSetup::Variables> panel = CurrentPanel(engine);
  RequirePanel(panel.has_value(), "XTXP command must be preceded by SETPANEL.");
  const Vector parameters = ReadShareParameters(engine, text);

  std::vector<TermList> lists;
  for (const Text name : Split(Before(text, '|'), ',')) {
    const std::optional<TermList> list = FindNamelistOrVariable(engine, name);
    RequirePanel(list && lists.size() < kMostNames, "Unknown name in XTXP( list ...)");
    lists.push_back(*list);
    RequirePanel(lists.size() < kMostNames || !FindNamelist(engine, name),
                 "Third name in XTXP(**,**,**...) must be a variable");
  }
  if (lists.size() == 1) lists.push_back(lists.front());
  lists.resize(kMostNames);

  const PanelData data(engine, engine.sample(), lists[0], lists[1], lists[2],
                       GroupsOfPanel(engine, *panel));
  const Grouping& groups = data.groups();
  const Vector shares = Shares(parameters, groups);
  return data.Moments([&](const DataColumns& x) {
    const DataColumns within = LessGroupValues(x, Weighted(GroupMeans(x, groups), shares), groups);
    return data.residual().empty() ? within : GroupSums(within, groups, data.residual());
  });
}

Matrix InverseOfQuasiWithinMoments(Context& context, Text text) {
  const Matrix moments = QuasiWithinMoments(context, text);
  RequirePanel(moments.is_square(), "Result of this function is not square. Cannot invert.");
  return GeneralisedInverse(moments);
}

constexpr Function kFunctions[] = {
    {"XTXP", QuasiWithinMoments},
    {"XTXI", InverseOfQuasiWithinMoments},
};

}  // namespace

Matrix ComputePanelMoments(const Context& context, const TermList& left, Text middle,
                           const TermList& right) {
  RequirePanel(!left.empty(), "Panel moments. Cannot ID left side matrix");
  RequirePanel(!right.empty(), "Variable or list name on RHS of moment is not recognized.");
  if (middle == "1") middle = "*,1";
  const char sign = IsOneOf(middle.front(), "-+*") ? middle.front() : ' ';
  TermList residual;
  if (const Text name = Before(middle, ',').substr(sign == ' ' ? 0 : 1); !name.empty()) {
    const std::optional<VariableId> variable = LookupVariable(context.engine, name);
    RequirePanel(variable.has_value(), "Variable name after [ is not recognized.");
    residual = {*variable};
  }
  const PanelData data(context.engine, context.sample, left, right, residual,
                       ReadGroups(context, After(middle, ',')));
  return data.Moments([&](const DataColumns& x) {
    return residual.empty() ? WithoutResidual(x, sign, data.groups())
                            : WithResidual(x, sign, data.groups(), data.residual());
  });
}

FunctionTable PanelFunctions() { return kFunctions; }

}  // namespace rorode::matrix
