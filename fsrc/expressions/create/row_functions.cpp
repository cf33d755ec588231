// Functions of CREATE that depend on the place of the row, or that run across a namelist.
#include <algorithm>
#include <cmath>
#include <utility>

#include "common/calendar.h"
#include "common/data_area.h"
#include "common/engine.h"
#include "expressions/create/compiler.h"
#include "expressions/create/errors.h"
#include "expressions/functions/registry.h"
#include "format/format.h"

namespace rorode {
namespace {

using In = const Arguments&;

// ---- Trends, dummies and runs.

// (start, step). With a step of 0, (k, 0) numbers blocks of k and (-k, 0) counts within them.
Register Trend(CreateCompiler& compiler, const Node& call) {
  // A start of 10 with a step of 2 gives 10, 12, 14. (4, 0) gives 1 for the first four
  // observations and 2 for the fifth; (-4, 0) gives 1, 2, 3, 4 and then 1 again.
  return compiler.EmitOfPosition(call, [](In x, Position at) -> Outcome {
    const double elapsed = at.observation - 1.0;
    const double block = std::abs(std::trunc(x.a));
    // A step below 1e-7 in size counts as 0. A block below 1 takes this way out too, which keeps
    // the divisions below from dividing by zero, so (0.5, 0) is the constant 0.5.
    if (std::abs(x.b) >= 1e-7 || block < 1.0) return x.a + elapsed * x.b;
    return 1.0 + (x.a > 0.0 ? std::floor(elapsed / block) : std::fmod(elapsed, block));
  });
}

// Converts dates to rows, from 1. It reports the first date that it cannot convert.
class DateConverter {
 public:
  // The calendar is copied into the converter, which the compiled function then carries along.
  explicit DateConverter(Engine& engine) : engine_(&engine), calendar_(engine.table<Calendar>()) {}

  bool dated() const { return calendar_.dated(); }

  std::optional<double> RowOf(double date) {
    if (const auto row = DateToObservationNumber(calendar_, date)) {
      // The calendar's result counts from 0, while positions in the pass count from 1.
      return static_cast<double>(*row + 1);
    }
    // The conversion is repeated for each row, so the flag limits the message to one per
    // converter; the rows still get an empty result.
    if (!std::exchange(reported_, true)) {
      ReportNumberedMessage(*engine_, Message::CreateRefused,
                            format::Text("('Error attempting to convert date: ',F7.2)", date));
    }
    return std::nullopt;
  }

 private:
  Engine* engine_;
  Calendar calendar_;
  bool reported_ = false;
};

// (first, last): dates, or in undated data places in the sample.
Register RangeDummy(CreateCompiler& compiler, const Node& call) {
  return compiler.EmitOfPosition(
      call, [dates = DateConverter(compiler.engine())](In x, Position at) mutable -> Outcome {
        const std::optional<double> first = dates.RowOf(x.a);
        const std::optional<double> last = dates.RowOf(x.b);
        if (!first || !last) return Fault::BadValue;
        // Converted dates are rows of the data, so they are compared with the row; undated limits
        // are compared with the place in the sample. Both ends are included, so (3, 5) marks the
        // third to the fifth observation.
        const double now = dates.dated() ? at.row : at.observation;
        return now >= *first && now <= *last ? 1.0 : 0.0;
      });
}

// (period, first date)
Register SeasonalDummy(CreateCompiler& compiler, const Node& call) {
  return compiler.EmitOfPosition(
      call, [dates = DateConverter(compiler.engine())](In x, Position at) mutable -> Outcome {
        const std::optional<double> first = dates.RowOf(x.b);
        // Adding 0.25 absorbs a value slightly under a whole number: 11.9 becomes 12, but 11.7
        // becomes 11. A period of 0.5 becomes 0 and is refused, as fmod by 0 is not a number.
        const double period = std::trunc(x.a + 0.25);
        if (!first || period == 0.0) return Fault::BadValue;
        // A period of 4 from row 3 marks rows 3, 7 and 11. Without the first test, earlier rows at
        // a whole number of periods would be marked as well.
        return at.row >= *first && std::fmod(at.row - *first, period) == 0.0 ? 1.0 : 0.0;
      });
}

// (x, 0) numbers the runs of equal values of x, and (x, 1) counts within them.
Register RunIndex(CreateCompiler& compiler, const Node& call) {
  // For 3, 3, 7, 7, 7 the runs are 1, 1, 2, 2, 2 and the places 1, 2, 1, 2, 3. The counters live
  // in the function between calls, so it has to be run once per row, in order.
  const MissingValue missing = compiler.engine().data().missing();
  return compiler.EmitOfPosition(
      call, [missing, run = 0.0, place = 0.0, previous = 0.0](In x, Position) mutable -> Outcome {
        // Returning before the counters change lets a run continue across a gap: 5, missing, 5 is
        // a single run with places 1 and 2.
        if (missing.Matches(x.a)) return Fault::Missing;
        // The test for 0 opens the first run even if x starts at 0, the initial value of previous.
        // Each value is compared with the one just before it, so a slow drift does not start a new
        // run.
        if (run == 0.0 || std::abs(x.a - previous) > 0.01) {
          ++run;
          place = 0.0;
        }
        ++place;
        previous = x.a;
        return x.b > 0.5 ? place : run;
      });
}

// ---- Across the members of a namelist.

Register DotProduct(CreateCompiler& compiler, const Node& call) {
  // A single operand with an apostrophe in its text is compiled as an ordinary expression, whose
  // register is the result.
  if (call.operands.size() == 1 && call.inside.find('\'') != call.inside.npos) {
    return compiler.Emit(call.operands[0]);
  }
  const TermList* terms = compiler.FindNamelist(call.operands[0]);
  // With one operand, back() is the same node as the first, so its name must be found both as a
  // namelist and as a matrix.
  const Matrix* matrix = compiler.FindMatrix(call.operands.back());
  if (terms == nullptr || matrix == nullptr) return compiler.EmitFault(Fault::BadParameter);
  // Compares the number of elements, so a row and a column serve alike. A mismatch fails during
  // compilation and not row by row.
  if (matrix->size() != terms->size()) Fail(compiler.engine(), Message::CreateDotNotConformable);
  return compiler.EmitInnerProduct(compiler.EmitTerms(*terms),
                                   compiler.EmitConstants(matrix->elements()));
}

// The members stand on both sides of the matrix, giving x'Ax: with x = (1, 2) and the identity the
// result is 5.
Register Quadratic(CreateCompiler& compiler, const Node& call) {
  const std::optional<ListAndSquare> operands = compiler.EmitListAndSquare(call);
  if (!operands) return compiler.EmitFault(Fault::BadParameter);
  return compiler.EmitBilinearForm(
      operands->members, compiler.EmitConstants(operands->matrix->elements()), operands->members);
}

// The mean, the standard deviation, or a standardised moment of a higher order.
Outcome MomentAcross(std::span<const Register> members, Registers registers, double order) {
  if (order < 1.0 || order > 25.0) return Fault::BadParameter;
  const auto count = static_cast<double>(members.size());
  const auto sum_of = [&](auto transform) {
    double sum = 0.0;
    for (const Register member : members) sum += transform(registers[member]);
    return sum;
  };
  const double mean = sum_of([](double x) { return x; }) / count;
  if (order == 1.0) return mean;
  // With one member the divisor count - 1 would be 0.
  if (members.size() < 2) return 0.0;
  const double variance = sum_of([&](double x) { return (x - mean) * (x - mean); }) / (count - 1.0);
  // Members that are nearly equal give 0 for the deviation and for higher orders, which avoids
  // dividing by a deviation close to 0.
  if (variance < 1e-12) return 0.0;
  const double deviation = std::sqrt(variance);
  if (order == 2.0) return deviation;
  // The divisor is count - 1 here too: 1, 2, 3 have a mean of 2 and a deviation of 1, so order 4
  // gives (1 + 0 + 1) / 2 = 1.
  return sum_of([&](double x) { return std::pow((x - mean) / deviation, order); }) / (count - 1.0);
}

Register Moment(CreateCompiler& compiler, const Node& call) {
  const TermList* terms = compiler.FindNamelist(call.operands[0]);
  if (terms == nullptr) return compiler.EmitFault(Fault::BadParameter);
  // The order is an expression in a register, so it may differ from row to row; it is truncated
  // when used, which makes 2.9 the standard deviation.
  const Register order[] = {compiler.Emit(call.operands[1])};
  return compiler.EmitRoutine(
      [members = compiler.EmitTerms(*terms)](In x, Registers registers) {
        return MomentAcross(members, registers, std::trunc(x.a));
      },
      order);
}

// DTA moves a matrix into the data only as a whole right side.
Register MisplacedMove(CreateCompiler& compiler, const Node&) {
  // DTA has an entry in the table so that a misplaced use meets this message. No register is
  // returned because the failure does not come back.
  FailCreate(compiler.engine(), "DTA(matrix) must be the whole right side of a statement.");
}

// The last item is the number of operands, or the least and the most. The functions index their
// operands on the strength of it: Moment reads operands[1] without a test of its own.
constexpr Function kFunctions[] = {
    {"TRN", kInCreate, Trend, 2},           {"IND", kInCreate, RangeDummy, 2},
    {"DMY", kInCreate, SeasonalDummy, 2},   {"NDX", kInCreate, RunIndex, 2},
    {"DOT", kInCreate, DotProduct, {1, 2}}, {"QFR", kInCreate, Quadratic, 2},
    {"XMT", kInCreate, Moment, 2},          {"DTA", kInCreate, MisplacedMove},
};

}  // namespace

std::span<const Function> CreateRowFunctions() { return kFunctions; }

}  // namespace rorode
