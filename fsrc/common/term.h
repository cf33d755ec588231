// One item of a variable list: a variable, or a column that is computed from variables.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "common/handles.h"
#include "numerics/shared_column.h"

namespace rorode {

class DataAreaState;
class Engine;
class Sample;

struct Term {
  enum class Kind {
    Variable,
    Shift,      // x[-1], x[+2]: x that many data rows away, and 0 outside the data
    GroupMean,  // GMN(x): the mean of x over the groups of SETPANEL
    LogOrZero,  // LOG(x) outside a model's lists: 0 where x is not positive
    // The constructed terms, which are missing where they cannot be computed:
    Log,      // LOG(x)
    Power,    // x^p
    Product,  // x*y, x*y^p
    Ratio,    // x/y, x/y^p
  };

  Term() = default;
  Term(VariableId x) : variable(x) {}

  Kind kind = Kind::Variable;
  VariableId variable = VariableId::One;  // x
  VariableId second = VariableId::One;    // y
  int shift = 0;
  int power_tenths = 10;  // 10 p

  // A constructed term is named by its number in its command ("Intrct01") or among those of the
  // namelists ("_ntrct01"). The name takes no part in comparisons.
  int number = 0;
  bool in_namelist = false;

  bool is_variable() const { return kind == Kind::Variable; }
  bool is_one() const { return is_variable() && variable == VariableId::One; }
  bool is_constructed() const { return kind >= Kind::Log; }
  bool Uses(VariableId id) const { return variable == id || second == id; }
  bool operator==(const Term& other) const;
};

using TermList = std::vector<Term>;

// The name in tables, of at most 8 characters.
std::string TermName(const DataAreaState& data, const Term& term);
std::vector<std::string> TermNames(const DataAreaState& data, const TermList& terms);
// The term as one would write it: "X*Y^2".
std::string TermFormula(const DataAreaState& data, const Term& term);

// False when one of its variables has been deleted.
bool TermExists(const DataAreaState& data, const Term& term);

// The term's values over a sample (by default the current one), missing values included.
SharedColumn GatherTerm(Engine& engine, const Term& term, const Sample& sample);
SharedColumn GatherTerm(Engine& engine, const Term& term);
std::vector<SharedColumn> GatherTerms(Engine& engine, const TermList& terms);

// Its value in one data row. Not for a group mean, which depends on the sample.
double TermValue(const DataAreaState& data, const Term& term, std::size_t row);

// The value of a constructed term at given values of x and y, neither of them missing; NaN where it
// cannot be computed.
double ConstructedValue(const Term& term, double x, double y);

// The computed terms in use, which gives them their numbers and their limits:
// engine.table<InteractionTable>().
struct InteractionTable {
  static constexpr std::size_t kMaxInCommand = 20;
  static constexpr std::size_t kMaxInNamelists = 50;
  static constexpr std::size_t kMaxDerived = 40;

  TermList in_namelists;
  // Of the current command; the command loop empties these two.
  TermList in_command;
  TermList derived;  // shifts, group means and logarithms
};

}  // namespace rorode
