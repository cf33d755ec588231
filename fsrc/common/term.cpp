/*
 * Gives a term its name in tables, its formula and its values. Values take three paths: GatherTerm
 * hands a plain variable straight to the data area, averages a group mean over the sample, and
 * sends the other kinds row by row through TermReader. TermReader works out shifts and LogOrZero
 * itself and leaves the constructed kinds to ConstructedValue, whose NaN or infinite results it
 * turns into the missing code. ConstructedValue is plain arithmetic and relies on its caller to
 * have screened out missing inputs.
 */
#include "common/term.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "common/data_area.h"
#include "common/data_tables.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/names.h"
#include "common/sample.h"
#include "common/text.h"
#include "format/format.h"

namespace rorode {
namespace {

using Kind = Term::Kind;

// NaN fails std::isfinite, which is how TermReader::Constructed knows to put the missing code in
// its place.
constexpr double kNotComputable = std::numeric_limits<double>::quiet_NaN();

// Powers 1 and 2 avoid std::pow. With tenths = 5, x = 9 gives 3, and x = -9 gives NaN, which ends
// up as a missing value.
double RaiseToTenths(double x, int tenths) {
  if (tenths == 10) return x;
  return tenths == 20 ? x * x : std::pow(x, tenths / 10.0);
}

// Written from the integer tenths, so no rounding shows: 20 gives "^2", 15 gives "^1.5" and 5
// gives "^0.5".
std::string PowerSuffix(int tenths) {
  if (tenths == 10) return "";
  const std::string whole = '^' + std::to_string(tenths / 10);
  return tenths % 10 == 0 ? whole : whole + '.' + std::to_string(tenths % 10);
}

// Only the plus sign has to be added, since std::to_string writes the minus: 2 gives "[+2]" and -1
// gives "[-1]".
std::string ShiftSuffix(int shift) {
  return (shift > 0 ? "[+" : "[") + std::to_string(shift) + ']';
}

// Computes a term row by row, with its columns looked up once.
class TermReader {
 public:
  TermReader(const DataAreaState& data, const Term& term)
      : term_(term),
        x_(data.column(term.variable)),
        y_(data.column(term.second)),
        rows_(data.rows()),
        missing_(data.missing()) {}

  double operator()(size_t row) const {
    switch (term_.kind) {
      case Kind::Variable:
        return x_[row];
      case Kind::Shift: {
        // A value before the first row or after the last is not observed, and SKIP drops its row.
        const size_t shifted = row + term_.shift;  // wraps round above rows_ before the first row
        // One comparison covers both ends: with 100 rows, row 0 shifted by -1 and row 99 shifted
        // by +1 both give the missing code.
        return shifted < rows_ ? x_[shifted] : missing_.code;
      }
      case Kind::LogOrZero:
        // This test must come first: a negative missing code would otherwise become 0 and pass for
        // an observed value.
        if (missing_.Matches(x_[row])) return missing_.code;
        return x_[row] > 0.0 ? std::log(x_[row]) : 0.0;
      case Kind::GroupMean:
        // GatherTerm sends group means to GroupMeans before it makes a reader, so only TermValue
        // can lead here.
        throw std::logic_error("a group mean has no value outside a sample");
      default:
        return Constructed(x_[row], y_[row]);
    }
  }

 private:
  double Constructed(double x, double y) const {
    if (missing_.Matches(x) || missing_.Matches(y)) return missing_.code;
    const double value = ConstructedValue(term_, x, y);
    return std::isfinite(value) ? value : missing_.code;
  }

  Term term_;
  ColumnView x_;
  ColumnView y_;
  size_t rows_;
  MissingValue missing_;
};

// The groups are the runs of equal identifiers, so the means are right in any subsample.
Vector GroupMeans(Engine& engine, VariableId variable, const Sample& sample) {
  const auto panel = CurrentPanel(engine);
  if (!panel)
    Fail(engine, Message::GroupMeanNeedsPanel,
         "Found GMN(variable). You must SETPANEL first to use this.");
  const DataAreaState& data = engine.data();
  const SharedColumn group = data.Gather(panel->group, sample);
  // Both columns are gathered over the same sample, so one index means the same row in each.
  Vector values = data.Gather(variable, sample).ToVector();

  // The inner loop leaves `end` just past the run. Identifiers 1 1 2 1 with values 2 4 5 7 give 3
  // 3 5 7: the later 1 is a group of its own.
  for (size_t begin = 0, end = 0; begin < values.size(); begin = end) {
    double sum = 0.0;
    size_t count = 0;
    for (; end < values.size() && group[end] == group[begin]; ++end) {
      if (data.IsMissingValue(values[end])) continue;
      sum += values[end];
      ++count;
    }
    // The whole run is filled, so a row whose own value is missing also gets the mean. A run with
    // no observed value gets the missing code.
    std::fill(values.begin() + begin, values.begin() + end,
              count > 0 ? sum / count : data.missing().code);
  }
  return values;
}

}  // namespace

// A search with a freshly built term therefore finds the equal one already in a table, and with it
// the number it was given.
bool Term::operator==(const Term& other) const {
  return kind == other.kind && variable == other.variable && second == other.second &&
         shift == other.shift && power_tenths == other.power_tenths;
}

std::string TermName(const DataAreaState& data, const Term& term) {
  const std::string& x = data.name(term.variable);
  switch (term.kind) {
    case Kind::Variable:
      return x;
    case Kind::Shift: {
      const std::string suffix = ShiftSuffix(term.shift);
      // The name gives way to the suffix, not the reverse: in 8 characters INCOME shifted by -1
      // becomes "INCO[-1]".
      return LeftJustifyText(x, kNameLength - suffix.size()) + suffix;
    }
    case Kind::GroupMean:
      return ShortName("gmn" + x);
    case Kind::LogOrZero:
    case Kind::Log:
      return ShortName("log" + x);
    default:
      // Powers, products and ratios go by number. Two digits are enough because InteractionTable
      // allows 20 in a command and 50 in namelists.
      return format::Text("(A6,I2.2)", term.in_namelist ? "_ntrct" : "Intrct", term.number);
  }
}

std::vector<std::string> TermNames(const DataAreaState& data, const TermList& terms) {
  std::vector<std::string> names;
  for (const Term& term : terms) names.push_back(TermName(data, term));
  return names;
}

std::string TermFormula(const DataAreaState& data, const Term& term) {
  const std::string& x = data.name(term.variable);
  switch (term.kind) {
    case Kind::Shift:
      return x + ShiftSuffix(term.shift);
    case Kind::GroupMean:
      return "GMN(" + x + ')';
    case Kind::LogOrZero:
    case Kind::Log:
      return "LOG(" + x + ')';
    case Kind::Product:
      return x + '*' + data.name(term.second) + PowerSuffix(term.power_tenths);
    case Kind::Ratio:
      return x + '/' + data.name(term.second) + PowerSuffix(term.power_tenths);
    // Serves Variable as well as Power: at the default of 10 tenths the suffix is empty.
    default:
      return x + PowerSuffix(term.power_tenths);
  }
}

bool TermExists(const DataAreaState& data, const Term& term) {
  return data.Contains(term.variable) && data.Contains(term.second);
}

SharedColumn GatherTerm(Engine& engine, const Term& term, const Sample& sample) {
  if (term.is_variable()) return engine.data().Gather(term.variable, sample);
  if (term.kind == Kind::GroupMean) return GroupMeans(engine, term.variable, sample);
  const TermReader read(engine.data(), term);
  Vector values(sample.size());
  // sample[i] is a row of the data area, so a shift counts data rows and not observations: a
  // sample of rows 5 and 9 shifted by -1 reads rows 4 and 8.
  for (size_t i = 0; i < values.size(); ++i) values[i] = read(sample[i]);
  return values;
}

SharedColumn GatherTerm(Engine& engine, const Term& term) {
  return GatherTerm(engine, term, engine.sample());
}

std::vector<SharedColumn> GatherTerms(Engine& engine, const TermList& terms) {
  std::vector<SharedColumn> columns;
  for (const Term& term : terms) columns.push_back(GatherTerm(engine, term));
  return columns;
}

// Makes a new reader, and so looks the columns up again, at each call; GatherTerm does this once
// for a whole sample.
double TermValue(const DataAreaState& data, const Term& term, size_t row) {
  return TermReader(data, term)(row);
}

double ConstructedValue(const Term& term, double x, double y) {
  switch (term.kind) {
    case Kind::Log:
      return x > 0.0 ? std::log(x) : kNotComputable;
    case Kind::Power:
      return RaiseToTenths(x, term.power_tenths);
    case Kind::Product:
      return x * RaiseToTenths(y, term.power_tenths);
    case Kind::Ratio: {
      const double divisor = RaiseToTenths(y, term.power_tenths);
      // Written so that a NaN divisor fails the test too. With y = 1e-6 and power 2 the divisor is
      // 1e-12, and the ratio counts as not computable.
      return std::abs(divisor) > 1e-10 ? x / divisor : kNotComputable;
    }
    default:
      return x;
  }
}

}  // namespace rorode
