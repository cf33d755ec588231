/*
 * Handles the matrix statements that report statistics or set a procedure's exit criteria.
 * RunStatisticsStatement recognises a statement by how it begins, strips it to its arguments and
 * passes them to one handler. The handlers evaluate and check their operands before printing,
 * collect their lines in a ReportLines and flush it to the engine's output. Setting an exit
 * criterion prints nothing and writes to the running procedure instead. Names in the reports are
 * cut from the statement's own text, so they must line up with the evaluated matrices.
 */
#include "matrix/statements/statistics.h"

#include <algorithm>
#include <cmath>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/matrix_table.h"
#include "common/output.h"
#include "common/report_lines.h"
#include "common/run_control.h"
#include "common/scanning.h"
#include "common/text.h"
#include "matrix/algebra/functions.h"
#include "matrix/algebra/shapes.h"
#include "matrix/data/moments.h"
#include "matrix/fault.h"
#include "matrix/language/expression.h"
#include "numerics/eigenvalues.h"
#include "numerics/linear_algebra.h"
#include "numerics/probability/distributions.h"

namespace rorode::matrix {
namespace {

using Text = std::string_view;

// Turns STAT(b,V) into b,V. One closing bracket is removed, so brackets inside the last argument
// survive.
Text ArgumentsOf(Text call) {
  Text arguments = After(call, '(');
  if (arguments.ends_with(')')) arguments.remove_suffix(1);
  return arguments;
}

// ---- STAT(b,V) and STAT(b,V,namelist).

std::vector<std::string> NamesOfEstimates(Engine& engine, const std::vector<Text>& items,
                                          size_t k) {
  std::vector<std::string> names;
  // The third item, if given, is a namelist whose terms name the first estimates.
  if (items.size() > 2) {
    const std::optional<TermList> list = FindNamelist(engine, items[2]);
    Require(list.has_value(), Message::MatrixStatNames);
    names = TermNames(engine.data(), *list);
  }
  // Numbers go on from the names already there: two names for four estimates are followed by
  // numbers 3 and 4. Both formats make 8 characters, 5+1+2 up to 99 and 4+1+3 from 100.
  while (names.size() < k) {
    const size_t number = names.size() + 1;
    names.push_back(format::Text(number < 100 ? "(A5,'_',I2)" : "(A4,'_',I3)", items[0], number));
  }
  // Cuts a namelist that is longer than the estimates. The degrees of freedom in TabulateEstimates
  // rely on there being exactly k names.
  names.resize(k);
  return names;
}

void TabulateEstimates(Context& context, Text arguments, EstimatesPrinter print_estimates) {
  constexpr Text kFrame = "+---------------------------------------------------+";
  Engine& engine = context.engine;
  const std::vector<Text> items = SplitOutsideBrackets(arguments, ',');
  Require(items.size() == 2 || items.size() == 3, Message::MatrixStatNames);
  const Matrix b = EvaluateArgument(context, items[0], Message::MatrixStatNames);
  const Matrix v = EvaluateArgument(context, items[1], Message::MatrixStatNames);
  // Compares with the number of elements in b, so b may be a row or a column.
  Require(v.is_square() && v.rows() == b.size(), Message::MatrixStatDimensions);
  const std::vector<std::string> names = NamesOfEstimates(engine, items, b.size());

  const auto n = static_cast<long>(engine.sample().size());
  ReportLines box;
  box.AddText(kFrame);
  box.AddLine("('|Number of observations in current sample = ',I7,' |')", n);
  box.AddLine("('|Number of parameters computed here       = ',I7,' |')", b.size());
  // Both counts are signed, so fewer observations than parameters gives a negative number: 2
  // observations and 3 parameters print -1.
  box.AddLine("('|Number of degrees of freedom             = ',I7,' |')", n - std::ssize(names));
  box.AddText(kFrame);
  engine.out().WriteResultsPageHeader(Output::PageNote::None);
  engine.out().FlushReportLines(box);
  // Only the lower triangle of v is used; its upper half is not compared with it.
  print_estimates(engine, names, b.elements(), SymmetricMatrix::FromLowerTriangle(v));
}

// ---- DSTA(list).

void DescribeElements(Context& context, Text arguments) {
  constexpr size_t kMatricesInBlock = 23;
  constexpr size_t kPageLength = 52;
  Output& out = context.engine.out();
  // All operands are evaluated before the first line is printed, so a bad one leaves no partial
  // table.
  const std::vector<Matrix> matrices =
      EvaluateArguments(context, arguments, Message::MatrixStatNames);
  // Names are matched to matrices by position, which depends on one matrix for each item between
  // commas.
  const std::vector<Text> names = SplitOutsideBrackets(arguments, ',');
  ReportLines table;
  for (size_t i = 0; i < matrices.size(); ++i) {
    // The heading is repeated at matrices 0, 23, 46 and so on.
    if (i % kMatricesInBlock == 0) {
      table.AddText("DESCRIPTIVE STATISTICS FOR MATRIX ELEMENTS");
      table.AddText("Matrix        Mean     Standard Deviation     Rows    Columns     Elements");
    }
    const Matrix& a = matrices[i];
    // Treats all the elements as one column of data, so that the moment functions for variables
    // can be used.
    const DataColumns elements{ToVector(a.elements())};
    table.AddLine("(A8,D14.5,D16.5,I12,I10,I12)", names[i], Means(elements),
                  StandardDeviations(Centred(elements), DegreesOfFreedom(elements)), a.rows(),
                  a.columns(), a.size());
    // Flushes a full block or the last one. Thirty matrices make blocks of 23 and 7.
    if (i + 1 == matrices.size() || (i + 1) % kMatricesInBlock == 0) {
      // A full block is 25 lines, two of heading and 23 of figures, which makes the argument 27.
      out.BreakPageAfter(kPageLength - table.lines().size());
      // The exchange leaves an empty table for the next block.
      out.FlushReportLines(std::exchange(table, {}));
    }
  }
}

// ---- C(j)=value, C(j)=NORM(v), C(j)=CHNG(v) and C(j)=CHNG(old,new).

double LargestRelativeChange(const Matrix& before, const Matrix& after) {
  constexpr double kSmallestBase = 1e-9;
  constexpr double kFarFromConverged = 1000;
  Require(SameShape(before, after), Message::MatrixChangeDimensions);
  double largest = 0;
  for (size_t i = 0; i < before.size(); ++i) {
    const double base = before.elements()[i];
    // One old value this close to zero settles the result at once, whatever the other elements
    // did, and avoids a division by almost nothing.
    if (std::abs(base) <= kSmallestBase) return kFarFromConverged;
    largest = std::max(largest, std::abs((after.elements()[i] - base) / base));
  }
  return largest;
}

double ExitCriterion(Context& context, Text text) {
  const bool is_norm = text.starts_with("NORM(");
  // Anything but the two functions must resolve to a plain number.
  if (!is_norm && !text.starts_with("CHNG(")) {
    const std::optional<double> value = ResolveExpressionOperand(context.engine, text);
    Require(value.has_value(), Message::MatrixCriterionFunction);
    return *value;
  }
  const std::vector<Matrix> vectors =
      EvaluateArguments(context, ArgumentsOf(text), Message::MatrixCriterionUndefined);
  Require(std::ranges::all_of(vectors, IsVector), Message::MatrixCriterionNeedsVectors);
  if (is_norm) return Norm(vectors[0].elements());
  // A single vector is taken as the change itself, so its largest element in magnitude is the
  // criterion.
  if (vectors.size() == 1) return LargestMagnitude(vectors[0].elements());
  return LargestRelativeChange(vectors[0], vectors[1]);
}

// C(1)=... always is; C(1,2)=... is not, if there is a matrix C.
bool SetsExitCriterion(Engine& engine, Text statement) {
  if (!statement.starts_with("C(")) return false;
  const Text subscript = Before(statement, '=');
  // With a matrix C in the table, only the form with an equals sign and one digit counts, such as
  // C(1)=0.5. C(1) alone or C(12)=0.5 is left for the matrix.
  return !engine.matrices().Find("C") ||
         (subscript != statement && subscript.size() == Text("C(j)").size() &&
          IsDigit(subscript[2]));
}

void SetExitCriterion(Context& context, Text statement) {
  // A subscript that is not a plain number becomes 0 and is refused by the range check.
  const int j = ParseDigitString(ArgumentsOf(Before(statement, '='))).value_or(0);
  Require(j >= 1 && j <= 3, Message::MatrixCriterionNumber);
  const double value = ExitCriterion(context, After(statement, '='));
  // Outside a procedure the value is still evaluated, and can still fail, but is not kept.
  if (auto& procedure = context.engine.run().procedure) {
    procedure->exit_criteria[static_cast<size_t>(j - 1)] = value;
  }
}

// ---- HSMN(b1,v1,b2,v2).

struct HausmanStatistic {
  double chi_squared = 0;
  size_t degrees_of_freedom = 0;
};

// d'D⁺d, in units of the standard errors, so that no coefficient is lost for being small. Nothing
// if D has a negative root.
std::optional<HausmanStatistic> ComputeHausmanTest(const Matrix& b1, const Matrix& v1,
                                                   const Matrix& b2, const Matrix& v2) {
  constexpr double kNegligibleRoot = 1e-10;
  Vector units(b1.size());
  Vector d(b1.size());
  for (size_t i = 0; i < units.size(); ++i) {
    // The larger of the two variances gives the unit. Variances of 4 and 9 give 3, and a
    // difference of 1.5 becomes 0.5. A zero variance gives 1, to avoid dividing by zero.
    const double variance = std::max(std::abs(v1(i, i)), std::abs(v2(i, i)));
    units[i] = variance > 0 ? std::sqrt(variance) : 1;
    d[i] = (b2.elements()[i] - b1.elements()[i]) / units[i];
  }
  const SymmetricEigensystem difference =
      EigenSymmetricJacobi(SymmetricMatrix::FromLowerTriangle(Correlations(v2 - v1, units, units)));
  // This test and the loop below need the roots in descending order, with the smallest last. Roots
  // within the tolerance of zero are taken as rounding and pass.
  if (difference.values.back() < -kNegligibleRoot) return std::nullopt;
  HausmanStatistic statistic;
  // Stops at the first negligible root, so the degrees of freedom are the rank and not the number
  // of coefficients. Roots 1.5, 0.3 and 1e-12 give 2.
  for (size_t i = 0; i < d.size() && difference.values[i] > kNegligibleRoot; ++i) {
    // Adds the squared projection of d on the root's vector, divided by the root. A projection of
    // 3 with a root of 1.5 adds 6.
    statistic.chi_squared += std::pow(Dot(difference.vectors.row(i), d), 2) / difference.values[i];
    ++statistic.degrees_of_freedom;
  }
  return statistic;
}

std::vector<Matrix> ReadEstimators(Context& context, Text arguments) {
  std::vector<Matrix> a;
  try {
    a = EvaluateArguments(context, arguments, Message::MatrixUnknownOperand);
  } catch (const Fault& fault) {
    // Gives an unknown name the wording for this statement. Other faults are passed on as they
    // came.
    Require(!fault.EndsWith(Message::MatrixUnknownOperand), Message::SpecificationRefused,
            "List in HSMN(b1,v1,b2,v2) unidentified name");
    throw;
  }
  Require(a.size() == 4, Message::SpecificationRefused,
          "Hausman test HSMN(...) requires 4 matrices");
  Require(IsVector(a[0]) && IsVector(a[2]), Message::SpecificationRefused,
          "HSMN(b1,v1,b2,v2) b1 and b2 must be vectors");
  // The fourth matrix is checked through the second, which must be square and match the first
  // vector.
  Require(a[2].size() == a[0].size() && a[1].rows() == a[0].size() && a[1].is_square() &&
              SameShape(a[1], a[3]),
          Message::SpecificationRefused, "HSMN(b1,v1,b2,v2) Matrices are not conformable");
  return a;
}

void RunHausmanTest(Context& context, Text arguments) {
  constexpr size_t kRuleWidth = 49;
  Output& out = context.engine.out();
  const std::vector<Matrix> a = ReadEstimators(context, arguments);
  const std::optional<HausmanStatistic> test = ComputeHausmanTest(a[0], a[1], a[2], a[3]);
  // The explanation goes to the output before the fault ends the statement.
  if (!test) {
    out.WriteOutputLine("Difference of covariance matrices has a negative root.");
    out.WriteOutputLine("The Hausman chi squared test cannot be computed.");
    out.WriteOutputLine("(This does not imply that the chi squared is zero.)");
    throw Fault(Message::SpecificationRefused,
                "Matrix for Hausman test is not PD. It has a negative root.");
  }
  // Written as a negation so that a NaN also ends here. This ends the statement without a fault.
  if (!(test->chi_squared > 0)) return out.WriteOutputLine("nonpostive Hausman statistic");

  const std::vector<Text> names = SplitOutsideBrackets(arguments, ',');
  ReportLines box;
  box.AddText(std::string(kRuleWidth, '-'));
  box.AddText("Hausman Test Statistic");
  box.AddText("                        Estimator      Covariance");
  // The format takes three values and six are given, so it is run through twice and makes one line
  // for each estimator.
  box.AddLine("(A11,' Estimator   ',A8,7X,A8)", "Efficient", names[0], names[1], "Inefficient",
              names[2], names[3]);
  box.AddLine("('Degrees of freedom',I3,'   Chi squared    P value')", test->degrees_of_freedom);
  box.AddLine("(21X,F11.2,F12.4)", test->chi_squared,
              ChiSquaredPValue(static_cast<double>(test->degrees_of_freedom), test->chi_squared));
  box.AddText(std::string(kRuleWidth, '-'));
  out.FlushReportLines(box);
}

}  // namespace

// False means that the statement is none of these kinds and that nothing was done, so the caller
// may try it as something else. Errors leave as faults, not as false.
bool RunStatisticsStatement(Context& context, Text statement, EstimatesPrinter print_estimates) {
  if (SetsExitCriterion(context.engine, statement)) {
    SetExitCriterion(context, statement);
  } else if (statement.starts_with("STAT(")) {
    TabulateEstimates(context, ArgumentsOf(statement), print_estimates);
  } else if (statement.starts_with("DSTA(")) {
    DescribeElements(context, ArgumentsOf(statement));
  } else if (statement.starts_with("HSMN(")) {
    RunHausmanTest(context, ArgumentsOf(statement));
  } else {
    return false;
  }
  return true;
}

}  // namespace rorode::matrix
