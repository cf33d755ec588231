// Functions of CREATE that need the whole sample. They are computed when the command is compiled,
// and so see the data as they were before it.
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/output.h"
#include "common/report_lines.h"
#include "common/sample.h"
#include "common/scanning.h"
#include "expressions/create/compiler.h"
#include "expressions/create/errors.h"
#include "expressions/functions/registry.h"
#include "expressions/sample_summary.h"
#include "numerics/linear_algebra.h"
#include "numerics/regression/least_squares.h"
#include "numerics/series.h"
#include "numerics/transforms.h"

namespace rorode {
namespace {

// The sample's values of the variable that is the call's first argument.
std::optional<SharedColumn> FindArgumentValues(const CreateCompiler& compiler, const Node& call) {
  // An argument that is not a variable with data gives nullopt instead of failing, so each caller
  // can stop with its own message.
  const std::optional<VariableId> variable = compiler.FindVariableWithData(call.operands[0]);
  if (!variable) return std::nullopt;
  return GatherTerm(compiler.engine(), *variable);
}

// ---- Summaries.

ColumnSummary SummaryOfArgument(const CreateCompiler& compiler, const Node& call) {
  const std::optional<SharedColumn> values = FindArgumentValues(compiler, call);
  if (!values) Fail(compiler.engine(), Message::CreateSummaryNeedsVariable);
  // Missing values are dropped first, so count holds the usable observations and is 0 when the
  // whole sample is missing.
  return Summarize(WithoutMissing(*values, compiler.engine().data().missing()));
}

// The member pointer picks the statistic. Its value is fixed during compilation and emitted as a
// constant, so rows processed later cannot change it. Without usable observations there is no
// number to emit, and a Missing fault takes its place.
template <double ColumnSummary::*kStatistic>
Register Statistic(CreateCompiler& compiler, const Node& call) {
  const ColumnSummary summary = SummaryOfArgument(compiler, call);
  if (summary.count == 0) return compiler.EmitFault(Fault::Missing);
  return compiler.EmitConstant(summary.*kStatistic);
}

Register Deviation(CreateCompiler& compiler, const Node& call) {
  const Register mean = Statistic<&ColumnSummary::mean>(compiler, call);
  return compiler.EmitOperator(Operator::Subtract, compiler.Emit(call.operands[0]), mean);
}

Register Standardized(CreateCompiler& compiler, const Node& call) {
  const double scale = SummaryOfArgument(compiler, call).standard_deviation;
  // Tested here because scale becomes the divisor. The bound is absolute, so a variable in very
  // small units can fail it although its values differ.
  if (scale < 1e-9) Fail(compiler.engine(), Message::CreateZeroDeviation);
  const Register deviation = Deviation(compiler, call);
  return compiler.EmitOperator(Operator::Divide, deviation, compiler.EmitConstant(scale));
}

// ---- Ranks and codes.

// Ties are ranked in the order of their rows.
Register CreateRanks(CreateCompiler& compiler, const Node& call) {
  constexpr size_t kMostObservations = 100'000;
  Engine& engine = compiler.engine();
  const SharedColumn values = FoundOrFail(engine, FindArgumentValues(compiler, call),
                                          "Cannot locate variable in Rnk(variable) function.");
  if (values.size() > kMostObservations) {
    FailCreate(engine, "Rnk(.) can only be applied up to N = 100,000 obs.");
  }
  const MissingValue missing = engine.data().missing();
  // Rows start at the missing code, and a missing row keeps it without using up a rank: 5,
  // missing, 3, 5 gives 2, missing, 1, 3.
  Vector ranks(values.size(), missing.code);
  double rank = 0.0;
  for (const size_t i : SortOrder(values)) {
    if (!missing.Matches(values[i])) ranks[i] = ++rank;
  }
  return compiler.EmitComputed(ranks);
}

SharedColumn SequenceArgument(const CreateCompiler& compiler, const Node& call) {
  const std::optional<SharedColumn> values = FindArgumentValues(compiler, call);
  if (!values) Fail(compiler.engine(), Message::CreateTargetMustExist);
  return *values;
}

void ReportLabels(Output& out, std::string_view name, const std::vector<size_t>& counts) {
  // The minimum and maximum of an empty range are undefined, so an empty sample must leave here.
  if (counts.empty()) return;
  const auto [fewest, most] = std::ranges::minmax(counts);
  ReportLines box;
  box.AddLine("('+',45('-'),'+')");
  box.AddLine("('| Values of ',A8,' are labeled 1,...,',I6,'.|')", name, counts.size());
  box.AddLine("('| Counts range from min=',I6,' to max=',I6,'  |')", fewest, most);
  box.AddLine("('+',45('-'),'+')");
  out.FlushReportLines(box);
}

// Numbers the distinct values in the order in which they appear.
Register CreateSequence(CreateCompiler& compiler, const Node& call) {
  constexpr size_t kMostValues = 200'000;
  std::unordered_map<double, size_t> numbers;
  std::vector<size_t> counts;
  Vector labels;
  for (const double value : SequenceArgument(compiler, call)) {
    // The size is read before the insertion, so a new value gets the next number from 0 and a
    // known value keeps its own. 7, 3, 7, 9 gives labels 1, 2, 1, 3 and counts 2, 1, 1. Values
    // must match exactly, without the tolerance of CreatePeriods.
    const size_t number = numbers.try_emplace(value, numbers.size()).first->second;
    if (number == kMostValues) {
      Fail(compiler.engine(), Message::CreateSequenceTooLong,
           "Over 200,000 values for Seq(.) function. Overflow");
    }
    // Adds a zero entry when the value is new; without it the increment would write past the end.
    counts.resize(numbers.size());
    ++counts[number];
    labels.push_back(static_cast<double>(number + 1));
  }
  ReportLabels(compiler.engine().out(), call.inside, counts);
  return compiler.EmitComputed(labels);
}

// The place of each observation in its run of equal values.
Register CreatePeriods(CreateCompiler& compiler, const Node& call) {
  const SharedColumn values = SequenceArgument(compiler, call);
  Vector periods(values.size(), 1.0);
  for (size_t i = 1; i < values.size(); ++i) {
    // Each row is compared with the one before it, so a value that returns later starts again at
    // 1: 4, 4, 9, 9, 4 gives 1, 2, 1, 2, 1. Rows of a group must be adjacent to be counted
    // together.
    if (std::abs(values[i] - values[i - 1]) <= 1e-5) periods[i] += periods[i - 1];
  }
  return compiler.EmitComputed(periods);
}

// (x[, first code]): numbers the distinct whole values in ascending order.
Register CreateValueMap(CreateCompiler& compiler, const Node& call) {
  constexpr size_t kLargestValue = 32'767;
  Engine& engine = compiler.engine();
  const std::optional<int> first =
      call.operands.size() > 1 ? ParseDigitString(call.operands[1].text) : 1;
  if (!first)
    Fail(engine, Message::CreateMapRefused, "Syntax error in CREATE;newvar=Map(oldvar,[i0])$");
  const std::optional<SharedColumn> values = FindArgumentValues(compiler, call);
  if (!values)
    Fail(engine, Message::CreateMapRefused, "Did not find source variable in Map(.) function.");

  std::vector<size_t> wholes;
  // Used twice: first it flags with 1 each whole value that occurs, then the flags are overwritten
  // with ascending codes. 12, 5, 12, 40 flags 5, 12 and 40, which become 1, 2 and 3, so the rows
  // receive 2, 1, 2, 3. With a first code of 10 they receive 11, 10, 11, 12.
  Vector codes(kLargestValue + 1);
  for (const double value : *values) {
    if (!IsIntegerValue(value) || std::round(value) > kLargestValue) {
      Fail(engine, Message::CreateMapRefused, "Mapped value is noninteger, negative or > 32767.");
    }
    codes[wholes.emplace_back(std::lround(value))] = 1.0;
  }
  double next = *first;
  for (double& code : codes) code = code != 0.0 ? next++ : 0.0;
  return compiler.EmitComputed(Gather(codes, wholes));
}

// ---- RES(y, list) and FIT(y, list): least squares on the complete observations.

std::optional<Vector> SetUpCreateRegression(Engine& engine, VariableId y, TermList terms) {
  // Taken before y joins the list, so that k counts the regressors alone. The list is a copy, and
  // the caller's namelist stays as it was.
  const size_t k = terms.size();
  terms.push_back(y);
  // y goes through CompleteCases together with the regressors, so that a row missing in one column
  // leaves all of them and the rows stay matched.
  const std::vector<Vector> columns =
      CompleteCases(GatherTerms(engine, terms), engine.data().missing());
  if (k == 0 || columns.back().size() <= k) return std::nullopt;
  const std::vector<VectorView> x(columns.begin(), columns.end() - 1);
  LeastSquaresFit fit =
      ComputeLeastSquares({.x = x, .y = columns.back(), .y_may_be_constant = true});
  if (!fit.has_coefficients()) return std::nullopt;
  return std::move(fit.coefficients);
}

Register Fitted(CreateCompiler& compiler, const Node& call) {
  const std::optional<VariableId> y = compiler.FindVariableWithData(call.operands[0]);
  const TermList* regressors = compiler.FindNamelist(call.operands[1]);
  const std::optional<Vector> coefficients =
      y && regressors ? SetUpCreateRegression(compiler.engine(), *y, *regressors) : std::nullopt;
  // Coefficients exist only if y and the namelist were both found, which makes the use of
  // *regressors below valid.
  if (!coefficients) {
    compiler.engine().out().WriteOutputLine("Unable to compute regression for RES() or FIT()");
    AbandonCommand();
  }
  // The products use the regressors of each processed row and not y, so a row left out of the
  // estimation because only y is missing can still get a fit.
  return compiler.EmitInnerProduct(compiler.EmitTerms(*regressors),
                                   compiler.EmitConstants(*coefficients));
}

Register Residual(CreateCompiler& compiler, const Node& call) {
  const Register fitted = Fitted(compiler, call);
  return compiler.EmitOperator(Operator::Subtract, compiler.Emit(call.operands[0]), fitted);
}

// The handlers read operands[0], and FIT and RES also operands[1], without testing how many there
// are, so the counts given here must cover what they read. MAP tests for its second operand and
// takes one or two.
constexpr Function kFunctions[] = {
    {"XBR", kInCreate, Statistic<&ColumnSummary::mean>},
    {"SDV", kInCreate, Statistic<&ColumnSummary::standard_deviation>},
    {"MXX", kInCreate, Statistic<&ColumnSummary::largest>},
    {"MNX", kInCreate, Statistic<&ColumnSummary::smallest>},
    {"DEV", kInCreate, Deviation},
    {"STD", kInCreate, Standardized},
    {"RNK", kInCreate, CreateRanks},
    {"SEQ", kInCreate, CreateSequence},
    {"PRD", kInCreate, CreatePeriods},
    {"MAP", kInCreate, CreateValueMap, {1, 2}},
    {"FIT", kInCreate, Fitted, 2},
    {"RES", kInCreate, Residual, 2},
};

}  // namespace

std::span<const Function> CreateSampleFunctions() { return kFunctions; }

}  // namespace rorode
