// GROUPMEAN, GROUPLAGS and their like: statistics of the groups of consecutive observations.
#include <algorithm>
#include <cmath>
#include <string>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/list_tables.h"
#include "common/names.h"
#include "common/run_control.h"
#include "common/sample.h"
#include "common/scanning.h"
#include "common/text.h"
#include "expressions/create.h"
#include "expressions/create/errors.h"
#include "expressions/create/forms.h"
#include "expressions/create/targets.h"
#include "format/format.h"
#include "numerics/factorization.h"
#include "numerics/linear_algebra.h"
#include "numerics/parallel.h"

namespace rorode {
namespace {

// Bounds both the group sizes given by the user and the length of a stratum.
constexpr size_t kLargestGroup = 200'000;

// ---- The groups.

using Groups = std::vector<Block>;

// size_at(i) is the size of the group that begins at observation i. The last may be cut short, and
// no group may hold the whole sample: so this walk differs from CutAtGroupSizes
// (common/panel_groups.h), whose groups must fill the sample exactly.
template <class SizeAt>
Groups CutIntoGroups(Engine& engine, SizeAt size_at) {
  const size_t n = engine.sample().size();
  Groups groups;
  // Each group begins where the one before ended, so the groups cover the sample without gaps or
  // overlaps. An empty sample never enters the loop and gives no groups.
  for (size_t begin = 0; begin < n; begin = groups.back().end) {
    // The small addition keeps a size such as 2.9999999 from being truncated to 2.
    const double size = std::trunc(size_at(begin) + 1e-6);
    // The limit of n - 1 is what refuses a group holding the whole sample. A sample of one
    // observation therefore always fails.
    if (size < 1.0 || size > static_cast<double>(std::min(n - 1, kLargestGroup))) {
      FailCreate(engine, "Nonsense value for group size. Cannot continue");
    }
    // With 10 observations and size 4 the groups are rows 0 to 3, 4 to 7, and 8 to 9.
    groups.push_back({begin, std::min(begin + static_cast<size_t>(size), n)});
  }
  return groups;
}

// Strata that agree to two decimals are the same.
Groups RunsOfStratum(Engine& engine, VariableId stratum) {
  const SharedColumn values = GatherTerm(engine, stratum);
  const MissingValue missing = engine.data().missing();
  const auto key = [&](size_t i) {
    if (missing.Matches(values[i])) {
      FailCreate(engine, "STR/SET variable has missing values. Cannot continue.");
    }
    // The 0.3 absorbs rounding error before the truncation: 1.15 * 100 can come out just below 115
    // and must still give 115. 1.25 and 1.251 both give 125.
    return std::trunc(values[i] * 100.0 + 0.3);
  };
  return CutIntoGroups(engine, [&](size_t begin) {
    // A group is a run of neighbours, so a stratum that returns later starts a new group: 1, 1, 2,
    // 1 gives sizes 2, 1, 1. The data must be sorted by stratum if each is to be one group.
    const double first = key(begin);
    size_t size = 1;
    while (begin + size < values.size() && key(begin + size) == first) ++size;
    // Checked here so that an overlong stratum gets its own message rather than the general one in
    // CutIntoGroups.
    if (size > kLargestGroup) FailCreate(engine, "Stratum > 200,000 obs. Table has overflowed.");
    return static_cast<double>(size);
  });
}

// Says how a variable's values are read: as labels whose runs form the groups, or as the group
// sizes themselves.
enum class Grouping { ByStratum, BySizes };

Groups ReadGroups(Engine& engine, std::string_view word, Grouping grouping) {
  // A variable takes precedence over a number. For a number the grouping makes no difference, so
  // STR=5 and PDS=5 both cut groups of five.
  if (const auto variable = LookupVariable(engine, word)) {
    if (grouping == Grouping::ByStratum) return RunsOfStratum(engine, *variable);
    const SharedColumn sizes = GatherTerm(engine, *variable);
    // A size is read at the first observation of each group and the rest are ignored: 3, 9, 9, 2,
    // 2 gives groups of 3 and 2.
    return CutIntoGroups(engine, [&](size_t begin) { return sizes[begin]; });
  }
  const double size = FoundOrFail(engine, ResolveExpressionOperand(engine, word),
                                  "GroupMeans(Variable,pds). Pds is not a # or variable.");
  return CutIntoGroups(engine, [size](size_t) { return size; });
}

// STR=spec, PDS=spec or SET=spec; or a bare spec, if `if_bare` says what that means.
Groups ReadPanelSpecification(Engine& engine, std::string_view text,
                              std::optional<Grouping> if_bare) {
  if (text.starts_with("STR=")) return ReadGroups(engine, After(text, '='), Grouping::ByStratum);
  if (text.starts_with("PDS=") || text.starts_with("SET=")) {
    return ReadGroups(engine, After(text, '='), Grouping::BySizes);
  }
  // Without a prefix the meaning depends on the function; when `if_bare` is empty, the command
  // fails.
  return ReadGroups(
      engine, text,
      FoundOrFail(engine, if_bare, "Group means panel spec must be ;STR=spec or ;PDS=spec"));
}

// ---- The functions. Here a missing value is NaN, so that it carries through to the results.

const double kMissing = std::nan("");

// Views of one group's rows, refilled for each group by ComputeOverGroups. `x` is empty for a
// function without a source, and `weights` is empty when none were given.
struct Group {
  size_t number;  // from 1
  VectorView x;
  VectorView weights;
  std::vector<VectorView> regressors;
  size_t period;  // the k of OBSk and CHGk
};

using Results = std::span<double>;

// Gives each observation that has a value the same statistic.
void FillValid(const Group& group, Results results, double statistic) {
  // The statistic may rest on the other observations, but a row whose own value is missing stays
  // missing: a mean over 2, NaN, 4 gives 3, NaN, 3.
  for (size_t t = 0; t < results.size(); ++t) {
    results[t] = std::isnan(group.x[t]) ? kMissing : statistic;
  }
}

// Works in place: `results` must already hold what is to be subtracted. A NaN on either side
// leaves the result missing.
void SubtractFromValues(const Group& group, Results results) {
  for (size_t t = 0; t < results.size(); ++t) results[t] = group.x[t] - results[t];
}

// Counts the results because `x` is empty here. A last group that was cut short reports its actual
// size.
void Size(const Group&, Results results) {
  std::ranges::fill(results, static_cast<double>(results.size()));
}

void Number(const Group& group, Results results) {
  std::ranges::fill(results, static_cast<double>(group.number));
}

void Index(const Group&, Results results) {
  for (size_t t = 0; t < results.size(); ++t) results[t] = static_cast<double>(t + 1);
}

// Without weights each observation counts as one, so the total weight is the number of valid
// observations.
double WeightOf(const Group& group, size_t t) {
  return group.weights.empty() ? 1.0 : group.weights[t];
}

struct WeightedSum {
  double sum = 0.0;
  double weight = 0.0;
};

WeightedSum SumValid(const Group& group) {
  WeightedSum total;
  for (size_t t = 0; t < group.x.size(); ++t) {
    // Testing the product catches a missing value and a missing weight alike. Both totals skip the
    // same rows, which keeps the mean consistent.
    const double term = WeightOf(group, t) * group.x[t];
    if (std::isnan(term)) continue;
    total.sum += term;
    total.weight += WeightOf(group, t);
  }
  return total;
}

void Sums(const Group& group, Results results) { FillValid(group, results, SumValid(group).sum); }

void Mean(const Group& group, Results results) {
  const auto [sum, weight] = SumValid(group);
  // A group whose weights sum to zero has no mean; dividing would give an infinity or a NaN.
  FillValid(group, results, weight != 0.0 ? sum / weight : kMissing);
}

void Deviations(const Group& group, Results results) {
  Mean(group, results);
  for (size_t t = 0; t < results.size(); ++t) results[t] *= WeightOf(group, t);
  SubtractFromValues(group, results);
}

void Lags(const Group& group, Results results) {
  // The lag never reaches into the group before: 5, 7, 4 gives NaN, 5, 7. CutIntoGroups makes no
  // empty group, so the first element exists, and a group of one copies nothing.
  results[0] = kMissing;
  std::copy(group.x.begin(), group.x.end() - 1, results.begin() + 1);
}

// One that overflows is infinite.
void Product(const Group& group, Results results) {
  const double largest = std::exp(300.0);
  double product = 1.0;
  for (const double value : group.x) {
    // Once the product has passed exp(300) it is no longer multiplied, so a later small factor
    // cannot bring it back into range.
    if (!std::isnan(value) && std::abs(product) <= largest) product *= value;
  }
  // The infinity is a signal to Store, which turns it into a missing value and reports the
  // overflow.
  FillValid(group, results, std::abs(product) <= largest ? product : HUGE_VAL);
}

// Period 0 is the last.
void AtPeriod(const Group& group, Results results) {
  // LAST arrives with period 0 because its code ends in no digit; OBS0 and CHG0 take the same
  // path.
  const size_t period = group.period == 0 ? group.x.size() : group.period;
  // A group shorter than the period has no such observation: OBS5 in a group of three is missing
  // throughout.
  FillValid(group, results, period <= group.x.size() ? group.x[period - 1] : kMissing);
}

// Finds the index of the first extreme value. Comparisons with NaN are false, so a NaN never
// displaces a number, while a NaN in the lead gives way to whatever comes next. With std::greater,
// NaN, 3, 5, 5 gives index 2. If everything is missing, the index returned points at a NaN.
template <class Precedes>
size_t PlaceOfExtreme(VectorView x) {
  size_t best = 0;
  for (size_t t = 1; t < x.size(); ++t) {
    if (std::isnan(x[best]) || Precedes()(x[t], x[best])) best = t;
  }
  return best;
}

template <class Precedes>
void ExtremeValue(const Group& group, Results results) {
  FillValid(group, results, group.x[PlaceOfExtreme<Precedes>(group.x)]);
}

template <class Precedes>
void ExtremePeriod(const Group& group, Results results) {
  // Periods are counted from 1, indexes from 0. Among ties the earliest period is given.
  FillValid(group, results, static_cast<double>(PlaceOfExtreme<Precedes>(group.x) + 1));
}

void LogitShares(const Group& group, Results results) {
  // Subtracting the largest value keeps each exponent at or below zero, so exp cannot overflow,
  // and the shift cancels in the ratio: 1000 and 1000 give 0.5 and 0.5.
  const double largest = group.x[PlaceOfExtreme<std::greater<>>(group.x)];
  double sum = 0.0;
  for (size_t t = 0; t < results.size(); ++t) {
    results[t] = std::exp(group.x[t] - largest);
    // Missing values stay out of the sum but remain NaN in the results. In a group with no valid
    // value the sum is zero, and scaling leaves the NaNs as they are.
    if (!std::isnan(results[t])) sum += results[t];
  }
  Scale(results, 1.0 / sum);
}

// From least squares on the group's complete observations; missing if that is singular.
void Predictions(const Group& group, Results results) {
  // The columns are just the members of the namelist. No constant is added, so the list must
  // include one if the regression is to have it.
  Matrix x(results.size(), group.regressors.size());
  for (size_t j = 0; j < x.columns(); ++j) SetColumn(x, j, group.regressors[j]);
  SymmetricMatrix moments(x.columns());
  Vector products(x.columns());
  for (size_t t = 0; t < x.rows(); ++t) {
    // A single NaN would spoil all the sums below, so a row with a missing source or regressor is
    // left out of the fit.
    if (std::isnan(group.x[t]) || !AllFinite(x.row(t))) continue;
    AddOuterProduct(moments, 1.0, x.row(t));
    AddScaled(products, group.x[t], x.row(t));
  }
  // Too few complete rows, or collinear regressors, leave no usable factor, and the whole group
  // becomes missing.
  const std::optional<Cholesky> factor = Cholesky::Of(moments, kSingularTolerance);
  // Predicts for all rows, not just those fitted: a row missing its source value still gets a
  // prediction, while one missing a regressor gets NaN.
  std::ranges::copy(factor ? x * factor->Solve(products) : Vector(x.rows(), kMissing),
                    results.begin());
}

// Builds the "value minus something" functions: DIFF subtracts the lag, CHG the value at a given
// period, RESL the prediction.
template <void (*subtrahend)(const Group&, Results)>
void ValueLess(const Group& group, Results results) {
  subtrahend(group, results);
  SubtractFromValues(group, results);
}

// One row of the table: the code to match, the form of arguments that ComputeGroupFunction must
// read, and the routine run on each group.
struct GroupFunction {
  // What it takes besides the panel specification. One that takes nothing has a bare one.
  enum class Takes { Stratum, Sizes, Source, WeightedSource, SourceAndRegressors };

  std::string_view code;  // three letters are followed by the period
  Takes takes;
  void (*compute)(const Group&, Results);
};

using enum GroupFunction::Takes;

// Matching is on the exact code, so the order of the rows does not matter. A new function with the
// same kinds of argument needs just a row here and its compute routine.
constexpr GroupFunction kGroupFunctions[] = {
    {"SIZE", Stratum, Size},
    {"INDX", Stratum, Index},
    {"TIME", Stratum, Index},
    {"NMBR", Sizes, Number},
    {"IDNO", Sizes, Number},
    {"SUMS", WeightedSource, Sums},
    {"MEAN", WeightedSource, Mean},
    {"DEVS", WeightedSource, Deviations},
    {"LAGS", Source, Lags},
    {"DIFF", Source, ValueLess<Lags>},
    {"PROD", Source, Product},
    {"OBS", Source, AtPeriod},
    {"LAST", Source, AtPeriod},
    {"CHG", Source, ValueLess<AtPeriod>},
    {"XMAX", Source, ExtremeValue<std::greater<>>},
    {"TMAX", Source, ExtremePeriod<std::greater<>>},
    {"XMIN", Source, ExtremeValue<std::less<>>},
    {"TMIN", Source, ExtremePeriod<std::less<>>},
    {"ROBS", Source, LogitShares},
    {"PRED", SourceAndRegressors, Predictions},
    {"RESL", SourceAndRegressors, ValueLess<Predictions>},
};

const GroupFunction* FindGroupFunction(std::string_view code) {
  // OBS3 is looked up as OBS, with the digit left for the caller to read. Plain OBS has three
  // letters and is refused, so a period must be given.
  if (code.size() != 4) return nullptr;
  if (IsDigit(code.back())) code.remove_suffix(1);
  const auto* found = std::ranges::find(kGroupFunctions, code, &GroupFunction::code);
  return found != std::end(kGroupFunctions) ? found : nullptr;
}

// ---- The command.

Vector ValuesWithNan(Engine& engine, const Term& term) {
  // Works on a copy of the sample's values; the stored column keeps its own missing-value code.
  Vector values = GatherTerm(engine, term).ToVector();
  const MissingValue missing = engine.data().missing();
  std::ranges::replace_if(
      values, [missing](double v) { return missing.Matches(v); }, kMissing);
  return values;
}

// What stands in brackets after the source.
struct Companions {
  Vector weights;
  std::vector<Vector> regressors;
};

Companions ReadCompanions(Engine& engine, const GroupFunction& function, std::string_view source) {
  const bool given = Contains(source, "[");
  // For "X[W]" this is W: a namelist for PRED and RESL, a weighting variable for SUMS, MEAN and
  // DEVS.
  const std::string_view name = Before(After(source, '['), ']');
  Companions companions;
  if (function.takes == SourceAndRegressors) {
    if (!given) FailCreate(engine, "Group fns PRED and RESL must provide [list].");
    if (!source.ends_with(']')) FailCreate(engine, "Did not find closing ] in Pred...[list]");
    const NamelistId list = FoundOrFail(engine, LookupName(engine, engine.namelists(), name),
                                        "Did not find namelist in [list] in table.");
    for (const Term& term : engine.namelists()[list]) {
      companions.regressors.push_back(ValuesWithNan(engine, term));
    }
  } else if (given) {
    // Refused rather than ignored, so that a user does not take an unweighted result for a
    // weighted one.
    if (function.takes != WeightedSource) {
      FailCreate(engine, "Weights in Group... only used for SUMS/MEAN/DEVS.");
    }
    if (!source.ends_with(']')) FailCreate(engine, "Did not find closing ] in Sums...[weights]");
    companions.weights =
        ValuesWithNan(engine, FoundOrFail(engine, LookupVariable(engine, name),
                                          "Did not find weighting variable in table."));
  }
  return companions;
}

struct Job {
  Term source;
  VariableId target;
};

VariableId GroupTarget(Engine& engine, std::string_view word) {
  // An existing target is overwritten and needs no room; a full data area matters just for a new
  // name.
  if (!LookupVariable(engine, word) && !engine.data().HasRoomFor(1)) {
    FailCreate(engine, "Data area is full. No room to store group means var.");
  }
  return CreateTarget(engine, word);
}

// One job, or one for each member if the target is a namelist.
std::vector<Job> ReadJobs(Engine& engine, std::string_view target, std::string_view source) {
  const NamelistTable& lists = engine.namelists();
  const auto target_list = LookupName(engine, lists, target);
  if (!target_list) {
    // The source is looked up before the target is created. Otherwise a new name used for both
    // would find the column just made.
    const VariableId from = FoundOrFail(engine, LookupVariable(engine, source),
                                        "Group means: Variable does not exist in data set yet.");
    const VariableId to = GroupTarget(engine, target);
    if (to == from) FailCreate(engine, "Cannot replace variable with own means. Use a new name.");
    return {{from, to}};
  }
  const auto source_list = LookupName(engine, lists, source);
  // Sources and targets are paired by position, so the lists must have the same length.
  if (!source_list || lists[*source_list].size() != lists[*target_list].size()) {
    FailCreate(engine, "NewList=Group...(OldList,...) Lists must be same size.");
  }
  std::vector<Job> jobs;
  for (const VariableId to : WritableMembers(engine, lists[*target_list])) {
    // The number of jobs so far is the position in the source list, so exactly one job must be
    // added per pass.
    const Term& from = lists[*source_list][jobs.size()];
    if (from == Term(to)) {
      FailCreate(engine, format::Text("('Cannot replace ',A8,' with its own group means.')",
                                      engine.data().name(to)));
    }
    jobs.push_back({from, to});
  }
  return jobs;
}

// `x` is empty for a function that has no source.
Vector ComputeOverGroups(const GroupFunction& function, const Groups& groups, VectorView x,
                         const Companions& companions, size_t period) {
  // The last group ends at the end of the sample, so this is one result for each observation.
  Vector results(groups.empty() ? 0 : groups.back().end);
  Group group{.period = period};
  for (const Block& rows : groups) {
    // An empty view stays empty instead of being cut, which would go out of range; the functions
    // rely on this to see that there are no weights.
    const auto part = [&](VectorView all) {
      return all.empty() ? all : all.subspan(rows.begin, rows.size());
    };
    // Starts from zero, so the first group is number 1.
    ++group.number;
    group.x = part(x);
    group.weights = part(companions.weights);
    group.regressors.clear();
    for (const Vector& regressor : companions.regressors) {
      group.regressors.push_back(part(regressor));
    }
    // Each function writes straight into its own rows of the full column and must set all of them.
    function.compute(group, std::span(results).subspan(rows.begin, rows.size()));
  }
  return results;
}

void Store(Engine& engine, VariableId target, Vector results) {
  const auto overflowed = [](double value) { return std::isinf(value); };
  // Overflow does not fail the command: the infinite values become missing, one message is
  // written, and the column is still stored.
  if (std::ranges::any_of(results, overflowed)) {
    std::ranges::replace_if(results, overflowed, kMissing);
    ReportNumberedMessage(engine, Message::CreateRefused,
                          "Overflow. Cannot compute product of variables.");
  }
  engine.data().Scatter(target, engine.sample(), results);
}

}  // namespace

bool IsGroupFunction(std::string_view code) { return FindGroupFunction(code) != nullptr; }

void ComputeGroupFunction(Engine& engine, std::string_view target, std::string_view code,
                          std::string_view arguments) {
  if (engine.data().variable_count() == 0) {
    FailCreate(engine, "No variables exist yet. Cannot compute group variables");
  }
  // FindGroupFunction returns null for an unknown code, so callers must have checked it with
  // IsGroupFunction, as ReadWholeColumnCall does.
  const GroupFunction& function = *FindGroupFunction(code);
  if (function.takes == Stratum || function.takes == Sizes) {
    // The groups are formed before the target is created or written.
    const Groups groups = ReadPanelSpecification(
        engine, arguments, function.takes == Stratum ? Grouping::ByStratum : Grouping::BySizes);
    const VariableId variable = GroupTarget(engine, target);
    if (variable == LookupVariable(engine, arguments)) {
      FailCreate(engine, "Cannot replace variable with own means. Use a new name.");
    }
    return Store(engine, variable, ComputeOverGroups(function, groups, {}, {}, 0));
  }
  if (!Contains(arguments, ",")) {
    FailCreate(engine, "Group means fn. must provide variable and panel spec.");
  }
  // "M=GROUPMEAN(X[W],STR=ID)" arrives here as "X[W],STR=ID": the source is X[W], and the rest is
  // the panel specification.
  const std::string_view source = Before(arguments, ',');
  const Companions companions = ReadCompanions(engine, function, source);
  const std::vector<Job> jobs = ReadJobs(engine, target, Before(source, '['));
  // PRED and RESL accept a bare specification and read it as group sizes; the other functions with
  // a source require STR=, PDS= or SET=.
  const Groups groups = ReadPanelSpecification(
      engine, After(arguments, ','),
      function.takes == SourceAndRegressors ? std::optional(Grouping::BySizes) : std::nullopt);
  // OBS3 gives 3; a code without a digit gives 0, which AtPeriod takes as the last observation.
  const size_t period = IsDigit(code.back()) ? static_cast<size_t>(code.back() - '0') : 0;
  // Groups and companions were read before the loop, so no job can alter them. Each source is read
  // when its job runs, so it includes whatever an earlier job stored there.
  for (const Job& job : jobs) {
    engine.run().ThrowIfStopped();
    Store(
        engine, job.target,
        ComputeOverGroups(function, groups, ValuesWithNan(engine, job.source), companions, period));
  }
}

Vector GroupSizeOfEachObservation(Engine& engine, VariableId stratum) {
  // Uses the SIZE row of the table, which needs no source, weights or period. Every observation
  // receives the length of the run it belongs to: strata 7, 7, 9 give 2, 2, 1.
  return ComputeOverGroups(*FindGroupFunction("SIZE"), RunsOfStratum(engine, stratum), {}, {}, 0);
}

}  // namespace rorode
