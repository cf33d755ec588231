/*
 * Turns the limits of a command into the forms that estimation and output need. A limit is a
 * number or a variable: the numbers are used as they are, while the variables are gathered from
 * the sample in the order in which they occur among the limits, a rule that LimitVariables and
 * LimitValues share. Open ends are infinite in memory and 1e10 in written or stored values. The
 * gathering functions check the order of the limits before an outcome is handed on to the
 * likelihoods.
 */
#include "count_survival/limited/limits.h"

#include <algorithm>
#include <cmath>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/text.h"
#include "estimation/gather_sample.h"
#include "estimation/model_setup.h"
#include "format/fitted_numbers.h"
#include "format/format.h"

namespace rorode {
namespace {

// Shared by both directions of the conversion, so that a stored open end is read back as open.
constexpr double kInfinityAsWritten = 1e10;

Limit OpenIfHuge(Limit limit) {
  limit.value = LimitFromStored(limit.value);
  return limit;
}

// A variable limit has a value for each observation, a constant one a single value that stands for
// all of them.
Bound GatherBound(Engine& engine, const EstimationSample& sample, const Limit& limit) {
  return limit.variable ? Bound(GatherLimit(engine, sample, limit)) : Bound(limit.value);
}

std::string ThresholdText(Engine& engine, const Limit& limit) {
  if (limit.variable) return engine.data().name(*limit.variable);
  if (std::isinf(limit.value)) return limit.value < 0 ? "-infinity" : "+infinity";
  return format::FormatToFit(limit.value, 10, 4);
}

}  // namespace

Limits CensoringLimits(const ModelOptions& options) {
  const Limits& given = options.limits.values;
  // With two values given, their order decides which is lower and which is upper, and the flag for
  // an upper limit is not looked at.
  if (given.size() >= 2) return {OpenIfHuge(given[0]), OpenIfHuge(given[1])};
  // A single given value replaces the usual limit. For censoring, a value of 5 gives 5 to
  // +infinity, or -infinity to 5 if it is an upper limit; with no value at all, 0 takes its place.
  const auto given_or = [&](double usual) {
    return given.empty() ? Limit{usual} : OpenIfHuge(given[0]);
  };
  // The lower end is fixed at 0, so a single value can only be the upper limit.
  if (options.code == ModelCode::Lognormal) return {{0}, given_or(kNoLimit)};
  return options.limits.upper ? Limits{{-kNoLimit}, given_or(0)} : Limits{given_or(0), {kNoLimit}};
}

Limits CellLimits(const ModelOptions& options) {
  Limits limits = options.limits.values;
  // The values 10 and 20 become -infinity, 10, 20, +infinity, which bound three cells.
  limits.insert(limits.begin(), {-kNoLimit});
  limits.push_back({kNoLimit});
  return limits;
}

TermList LimitVariables(const Limits& limits) {
  TermList variables;
  for (const Limit& limit : limits) {
    if (limit.variable) variables.emplace_back(*limit.variable);
  }
  return variables;
}

Vector LimitValues(const Limits& limits, VectorView variables) {
  Vector values;
  size_t next = 0;
  for (const Limit& limit : limits) {
    // The counter moves on only at a variable, so the values must come in the order of
    // LimitVariables, one for each occurrence: a variable that serves as both limits needs two.
    values.push_back(limit.variable ? variables[next++] : limit.value);
  }
  return values;
}

Vector MeanLimits(Engine& engine, const EstimationSample& sample, const Limits& limits) {
  return LimitValues(limits, sample.Means(GatherSeries(engine, sample, LimitVariables(limits))));
}

double StorableLimit(double value) {
  return std::isinf(value) ? std::copysign(kInfinityAsWritten, value) : value;
}

double LimitFromStored(double value) {
  // Multiplying by infinity keeps the sign, so -1e10 becomes -infinity. A NaN fails the comparison
  // and is returned unchanged.
  return std::abs(value) >= kInfinityAsWritten ? value * kNoLimit : value;
}

LimitedOutcome GatherLimitedOutcome(Engine& engine, const EstimationSample& sample, LimitForm form,
                                    const Limits& limits) {
  const LimitedOutcome outcome{form, sample.y(), GatherBound(engine, sample, limits.front()),
                               GatherBound(engine, sample, limits.back())};
  // Constant limits are the same in every row, so one comparison settles them; a variable limit
  // has to be compared row by row. The negated test also ends the command on a NaN.
  const size_t distinct = LimitVariables(limits).empty() ? 1 : sample.size();
  for (size_t i = 0; i < distinct; ++i) {
    if (!(outcome.lower[i] < outcome.upper[i]))
      Fail(engine, Message::BadLimits, "The lower limit must lie below the upper limit.");
  }
  return outcome;
}

LimitedOutcome GatherCells(Engine& engine, const EstimationSample& sample, const Series& numbers,
                           const Limits& limits) {
  // Four limits allow the numbers 1 to 3. A NaN fails both comparisons, so it ends the command
  // before it could be used as a subscript.
  const auto is_cell = [&](double number) { return number >= 1 && number <= limits.size() - 1.0; };
  if (!std::ranges::all_of(numbers, is_cell)) Fail(engine, Message::GroupedValueBeyondLimits);
  std::vector<Bound> bounds;
  for (const Limit& limit : limits) bounds.push_back(GatherBound(engine, sample, limit));

  // Constant limits need be checked for one observation only.
  const EstimationSample checked =
      LimitVariables(limits).empty() ? EstimationSample{.rows = {sample.rows.front()}} : sample;
  SeriesList columns;
  for (const Limit& limit : limits) columns.push_back(GatherLimit(engine, checked, limit));
  CheckGroupedLimitsOrder(engine, columns);

  Vector lower(sample.size());
  Vector upper(sample.size());
  Vector typical(sample.size());
  for (size_t i = 0; i < sample.size(); ++i) {
    // The cast is within range because of the check above. Cell 2 lies between bounds[1] and
    // bounds[2].
    const auto cell = static_cast<size_t>(numbers[i]);
    lower[i] = bounds[cell - 1][i];
    upper[i] = bounds[cell][i];
    // A cell from 10 to 20 is represented by 15. A cell open at one end has no midpoint and takes
    // its finite limit instead.
    typical[i] = std::isinf(lower[i])   ? upper[i]
                 : std::isinf(upper[i]) ? lower[i]
                                        : (lower[i] + upper[i]) / 2;
  }
  return {LimitForm::Grouped, Series(numbers.name(), std::move(typical)),
          Series("", std::move(lower)), Series("", std::move(upper))};
}

std::vector<std::string> ThresholdLines(Engine& engine, const Limits& limits) {
  return {"Threshold values for the model:",
          format::Text("('Lower = ',A10,4X,'Upper = ',A10)", ThresholdText(engine, limits.front()),
                       ThresholdText(engine, limits.back()))};
}

std::vector<std::string> CellLines(VectorView limits, const CellTableLayout& layout) {
  const auto text = [&](double limit) {
    if (!std::isinf(limit)) return " " + format::FormatToFit(limit, layout.width, layout.decimals);
    return " " + RightJustifyText(limit < 0 ? "-inf" : "+inf", layout.width);
  };
  std::vector<std::string> lines;
  // Stops at twice the number of rows, 50 cells as the layout stands by default; cells beyond that
  // are not listed.
  for (size_t cell = 1; cell < limits.size() && cell <= 2 * layout.most_rows; ++cell) {
    // Odd cells start a line and even ones complete it, so three cells take two lines, the second
    // half filled.
    const bool opens_line = cell % 2 == 1;
    if (opens_line) lines.emplace_back();
    lines.back() += format::FormatCount(cell, opens_line ? 2 : layout.second_number_width) +
                    text(limits[cell - 1]) + text(limits[cell]);
  }
  return lines;
}

}  // namespace rorode
