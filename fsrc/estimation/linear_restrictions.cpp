/*
 * Reads restrictions on a model's parameters as rows of R b = q, then tests or imposes them. The
 * text is cut at | into groups, at commas into restrictions and at signs into terms, and each term
 * adds its factor to a row with one place for each parameter name. WaldTest and ImposeRestrictions
 * take R and q with the estimates and their covariance matrix; the relation of each row is kept
 * beside them and plays no part in that algebra. PrintRestrictionTests goes from text to printed
 * tests.
 */
#include "estimation/linear_restrictions.h"

#include <algorithm>

#include "common/engine.h"
#include "common/messages.h"
#include "common/output.h"
#include "common/report_lines.h"
#include "common/scanning.h"
#include "common/text.h"
#include "common/variable_list.h"
#include "format/fitted_numbers.h"
#include "numerics/factorization.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

// A floor for the printed statistic only; the P value comes from the test as computed.
constexpr double kSmallestStatistic = 1e-6;
// What is left of a variance, as a share of it, when restrictions determine the parameter.
constexpr double kRoundingShare = 1e-12;

// Whether the sign at `place` belongs to the exponent of a number, as in 1.5D-3*X.
bool IsExponentSign(std::string_view text, size_t place) {
  // In 1.5D-3*X the sign is at place 4, a D stands before it and 1.5 reads as a number, so the
  // sign stays in the term. In AGE-X an E stands before it, but AG is no number, so the sum is cut
  // there.
  if (place < 2 || !IsOneOf(text[place - 1], "DE")) return false;
  return ParseNumber(text.substr(0, place - 1)).has_value();
}

// "2*X-B(3)" gives "2*X" and "-B(3)".
std::vector<std::string_view> SplitIntoSignedTerms(std::string_view sum) {
  std::vector<std::string_view> terms;
  int depth = 0;
  size_t start = 0;
  for (size_t i = 0; i < sum.size(); ++i) {
    // Round and square brackets share one depth, so a sign inside either, as in a lag, does not
    // cut the sum.
    depth += IsOneOf(sum[i], "([") - IsOneOf(sum[i], ")]");
    // The test i > start keeps a leading sign with its own term. In 2*X-B(3) the cut falls at
    // place 3, and the new term starts with the minus.
    if (depth == 0 && i > start && IsOneOf(sum[i], "+-") &&
        !IsExponentSign(sum.substr(start), i - start)) {
      terms.push_back(sum.substr(start, i - start));
      start = i;
    }
  }
  // Runs for an empty sum too, so there is at least one term, which may be empty.
  terms.push_back(sum.substr(start));
  return terms;
}

// Reads one group at a time against the parameter names, whose order is the order of the columns
// of R. It keeps a reference to the engine and a view of the names, so both must outlive it.
class RestrictionParser {
 public:
  RestrictionParser(Engine& engine, std::span<const std::string> names)
      : engine_(engine), names_(names) {}

  // Collects the rows of R one after another in a flat vector, with an entry of q and a relation
  // for each, and forms the matrix at the end when the number of rows is known.
  LinearRestrictions ReadGroup(std::string_view text) const {
    LinearRestrictions group{.text = std::string(text)};
    Vector elements;
    for (const std::string_view restriction : SplitOutsideBrackets(text, ',')) {
      // Without a relation sign this is the length of the text, so the sum is all of it.
      const size_t sign = std::min(restriction.find_first_of("<>="), restriction.size());
      const std::string_view sum = restriction.substr(0, sign);
      // A bare list of variables is tested against zero.
      const bool implies_zero = sign == restriction.size() && !Contains(sum, "B(");
      // A B(j) without a relation is not taken to be zero: its right side is then empty and goes
      // to ReadValue, which refuses what gives no value.
      const RightSide right = implies_zero ? RightSide{Vector(names_.size()), 0.0}
                                           : ReadRightSide(restriction.substr(sign));
      for (const Vector& row : ReadRows(sum)) {
        // Brings the right side's parameters to the left. B(3)=B(8) has 1 in place 2 and, after
        // this, -1 in place 7, with 0 in q.
        const Vector moved = row - right.row;
        elements.insert(elements.end(), moved.begin(), moved.end());
        group.q.push_back(right.value);
        group.relations.push_back(RelationOf(restriction));
      }
    }
    if (group.q.empty()) Fail(engine_, Message::RestrictionSyntax);
    group.r = Matrix(group.size(), names_.size(), std::move(elements));
    return group;
  }

 private:
  // A factor times one parameter, or times each of those of a namelist.
  struct Summand {
    double factor = 1;
    std::vector<size_t> parameters;
  };

  // Looks for > first, and an equals sign beside it changes nothing: both > and >= give AtLeast.
  static Relation RelationOf(std::string_view restriction) {
    if (Contains(restriction, ">")) return Relation::AtLeast;
    return Contains(restriction, "<") ? Relation::AtMost : Relation::Equal;
  }

  // A parameter on the right of the relation belongs to the restriction as one on the left does:
  // B(3)=B(8) is B(3)-B(8)=0, never B(3) equal to a matrix element B(8) left by an earlier model.
  struct RightSide {
    Vector row;
    double value = 0;
  };

  RightSide ReadRightSide(std::string_view text) const {
    // The bound by the size matters when nothing follows the relation, as the search then finds no
    // place and a prefix longer than the text must not be removed.
    text.remove_prefix(std::min(text.find_first_not_of("<>="), text.size()));
    RightSide right{Vector(names_.size())};
    // A right side without a parameter is read whole, not cut at its signs.
    if (!NamesParameter(text)) {
      right.value = ReadValue(text);
      return right;
    }
    for (const std::string_view term : SplitIntoSignedTerms(text)) {
      if (!NamesParameter(term)) {
        right.value += ReadValue(term);
        continue;
      }
      const Summand summand = ReadSummand(term);
      // For 2*B(4)+1 this puts 2 in place 3 of the row, while the 1 goes to the value. ReadGroup
      // subtracts the row later.
      for (const size_t j : summand.parameters) right.row[j] += summand.factor;
    }
    return right;
  }

  // Whether a sum names a parameter B(j), alone or times a factor.
  static bool NamesParameter(std::string_view sum) {
    // Drops the sign and any factor, so -2*B(3) counts. A parameter given by its variable's name
    // does not.
    for (std::string_view term : SplitIntoSignedTerms(sum)) {
      TakeSign(term);
      if (Contains(term, "*")) term = After(term, '*');
      if (term.starts_with("B(")) return true;
    }
    return false;
  }

  double ReadValue(std::string_view text) const {
    text.remove_prefix(std::min(text.find_first_not_of("<>="), text.size()));
    // The sign is taken off first and put back on the result, so -0.5 is looked up as 0.5.
    const double sign = TakeSign(text);
    const std::optional<double> value = ResolveExpressionOperand(engine_, text);
    if (!value) Refuse("Cannot read value after = sign in test specification");
    return sign * *value;
  }

  // One row of R; but a namelist that stands alone gives a row for each of its members.
  std::vector<Vector> ReadRows(std::string_view sum) const {
    const std::vector<std::string_view> terms = SplitIntoSignedTerms(sum);
    std::vector<Vector> rows(1, Vector(names_.size()));
    for (const std::string_view term : terms) {
      const Summand summand = ReadSummand(term);
      // A single term gets a copy of the zero row for each parameter, so a namelist of three gives
      // three restrictions.
      if (terms.size() == 1) rows.resize(summand.parameters.size(), rows.front());
      for (size_t i = 0; i < summand.parameters.size(); ++i) {
        // With several terms there is one row, and the minimum sends every parameter to it: a
        // namelist of three plus X is one restriction on a sum of four. Adding rather than setting
        // makes X+X count as 2*X.
        rows[std::min(i, rows.size() - 1)][summand.parameters[i]] += summand.factor;
      }
    }
    return rows;
  }

  Summand ReadSummand(std::string_view term) const {
    double factor = TakeSign(term);
    // A star may follow a factor or join two variables. If the part before it has a value it is a
    // factor, as in 2*X. If it names variables instead, the term stays whole for FindCoefficients
    // to read as an interaction.
    if (Contains(term, "*")) {
      if (const std::optional<double> value =
              ResolveExpressionOperand(engine_, Before(term, '*'))) {
        factor *= *value;
        term = After(term, '*');
      } else if (!TryExpandVariableList(engine_, Before(term, '*'))) {
        Refuse("Cannot read value in value*variable specification");
      }
    }
    if (term.starts_with("B(")) return {factor, {ReadSubscript(term)}};
    return {factor, FindCoefficients(term)};
  }

  // Turns B(j) into a place counted from 0. B(12) has five characters, so the two from place 2 are
  // read, and 11 is returned. The subscript must lie between 1 and the number of parameters.
  size_t ReadSubscript(std::string_view element) const {
    const std::optional<int> j =
        element.ends_with(')') ? ResolveInteger(engine_, element.substr(2, element.size() - 3))
                               : std::nullopt;
    if (!j || *j < 1) Fail(engine_, Message::RestrictionSyntax);
    if (static_cast<size_t>(*j) > names_.size()) Fail(engine_, Message::RestrictionIndexTooLarge);
    return *j - 1;
  }

  // Tries the text as the name of one parameter first, and only then as a list of variables. Each
  // variable of a list must be in the model; one that is not refuses the whole specification.
  std::vector<size_t> FindCoefficients(std::string_view list) const {
    // A parameter that no variable names, such as a label of NLSQ or MAXIMIZE, or a row of the
    // table such as Alpha(1) or Rho, whose letters the command has in capitals.
    const auto named = std::ranges::find_if(
        names_, [&](const std::string& name) { return UpperCaseText(name) == list; });
    if (named != names_.end()) return {static_cast<size_t>(named - names_.begin())};
    const ListRules rules{.lags = true, .interactions = ListRules::Interactions::InCommand};
    const std::optional<TermList> terms = TryExpandVariableList(engine_, list, rules);
    if (!terms || terms->empty()) {
      Refuse("Variable name in test specification is not recognized", list);
    }
    std::vector<size_t> places;
    for (const std::string& name : TermNames(engine_.data(), *terms)) {
      const auto found = std::ranges::find(names_, name);
      if (found == names_.end()) {
        Refuse("Variable in test spec. does not appear in the model", name);
      }
      places.push_back(found - names_.begin());
    }
    return places;
  }

  // Shortens the caller's view by at most one sign. No sign counts as plus.
  static double TakeSign(std::string_view& text) {
    const bool negative = text.starts_with('-');
    if (negative || text.starts_with('+')) text.remove_prefix(1);
    return negative ? -1 : 1;
  }

  [[noreturn]] void Refuse(std::string_view why) const {
    Fail(engine_, Message::RestrictionsRefused, why);
  }
  // A word of the restrictions that is no parameter: it may be an option whose first three letters
  // are those of ;CLS, ;RLS, ;Test or ;Wald, as ;Clsuter is.
  [[noreturn]] void Refuse(std::string_view why, std::string_view word) const {
    ReportNumberedMessage(engine_, Message::RestrictionsRefused, why);
    engine_.out().WriteOutputLine(std::string(word) + " is no parameter of the model.");
    engine_.out().WriteOutputLine(
        "A specification that begins CLS, RLS, TES or WAL is read as restrictions.");
    AbandonCommand();
  }

  Engine& engine_;
  std::span<const std::string> names_;
};

// A restriction on a single parameter gives it a value that rounding must not blur.
void SetFixedValues(const LinearRestrictions& restrictions, Vector& estimates) {
  const auto is_used = [](double factor) { return factor != 0; };
  for (size_t i = 0; i < restrictions.size(); ++i) {
    const VectorView row = restrictions.r.row(i);
    // Only a row with a single nonzero factor fixes a parameter by itself. For 2*B(1)=3 the
    // estimate becomes 3 / 2 = 1.5, free of the error of the matrix algebra.
    if (std::ranges::count_if(row, is_used) != 1) continue;
    const size_t j = std::ranges::find_if(row, is_used) - row.begin();
    estimates[j] = restrictions.q[i] / row[j];
  }
}

void ClearFixedRows(const SymmetricMatrix& unrestricted, SymmetricMatrix& restricted) {
  for (size_t i = 0; i < restricted.order(); ++i) {
    // The limit is relative, so it does not depend on the units of the variable: a variance of 4
    // counts as used up at 4e-12 or less. A remainder that rounding has made negative is cleared
    // too.
    if (restricted(i, i) > kRoundingShare * unrestricted(i, i)) continue;
    for (size_t j = 0; j < restricted.order(); ++j) restricted(i, j) = 0;
  }
}

}  // namespace

bool LinearRestrictions::has_inequality() const {
  return std::ranges::any_of(relations, [](Relation r) { return r != Relation::Equal; });
}

std::vector<LinearRestrictions> ParseTestSpecification(Engine& engine, std::string_view text,
                                                       std::span<const std::string> names) {
  const RestrictionParser parser(engine, names);
  std::vector<LinearRestrictions> groups;
  // Restrictions in one group are tested jointly, and groups apart: X=0,Z=0 is one test with two
  // degrees of freedom, X=0|Z=0 is two with one each.
  for (const std::string_view group : Split(text, '|')) groups.push_back(parser.ReadGroup(group));
  return groups;
}

LinearRestrictions ParseRestrictions(Engine& engine, std::string_view text,
                                     std::span<const std::string> names) {
  if (Contains(text, "|")) {
    Fail(engine, Message::RestrictionsRefused,
         ";CLS can only be done once per command. | is not available");
  }
  return RestrictionParser(engine, names).ReadGroup(text);
}

// Forms d = R b - q and its variance R V R', and solves with the Cholesky factor, so that the sum
// of squares is d' (R V R')^-1 d without an inverse. An estimate of 2 with variance 4, tested
// against 0, gives 2 / 2 = 1 and a statistic of 1. Restrictions that repeat each other make the
// variance singular, and there is no result.
std::optional<ChiSquaredTest> WaldTest(const LinearRestrictions& restrictions, VectorView b,
                                       const SymmetricMatrix& v) {
  const auto variance = Cholesky::Of(SandwichProduct(restrictions.r, v), kSingularTolerance);
  if (!variance) return std::nullopt;
  const Vector distance = restrictions.r * b - restrictions.q;
  return ChiSquaredTest{SumOfSquares(variance->SolveLower(distance)), restrictions.size()};
}

// Moves b by the least distance, measured by V, that meets the restrictions. With b = (3, 1), V
// the identity and B(1)=B(2), d is 2, R V R' is 2 and the multiplier 1, so the estimates become
// (2, 2) and the Wald statistic 2. Singular restrictions end the command here, where WaldTest just
// returns nothing.
RestrictedEstimates ImposeRestrictions(Engine& engine, const LinearRestrictions& restrictions,
                                       VectorView b, const SymmetricMatrix& v) {
  const Matrix& r = restrictions.r;
  const auto precision = InvertSymmetricMatrix(SandwichProduct(r, v), kSingularTolerance);
  if (!precision) Fail(engine, Message::RestrictionsSingular);
  const Vector distance = r * b - restrictions.q;
  // V is symmetric, so the transpose of R V is V R', with a row for each parameter.
  const Matrix vr = Transpose(r * v);
  const Vector multipliers = *precision * distance;
  RestrictedEstimates restricted{.estimates = b - vr * multipliers,
                                 .covariance = v - SandwichProduct(vr, *precision),
                                 .multipliers = multipliers,
                                 .wald = {Dot(distance, multipliers), restrictions.size()}};
  // The two corrections come last, as they replace results of the formulas above; the second needs
  // the unrestricted matrix to judge what is left.
  SetFixedValues(restrictions, restricted.estimates);
  ClearFixedRows(v, restricted.covariance);
  return restricted;
}

void PrintRestrictionTests(Engine& engine, std::string_view text,
                           std::span<const std::string> names, VectorView b,
                           const SymmetricMatrix& v) {
  std::vector<LinearRestrictions> groups;
  // All groups are read before the first test, so one that cannot be read leaves out all the
  // tests, but the command goes on.
  try {
    groups = ParseTestSpecification(engine, text, names);
  } catch (const CommandError&) {
    return;
  }
  ReportLines report;
  report.AddText("Chi squared tests of linear restrictions. Degrees of freedom shown");
  report.AddText("in [.]. Equals zero is implied if no specific value was given.");
  size_t tested = 0;
  for (size_t i = 0; i < groups.size(); ++i) {
    const std::optional<ChiSquaredTest> test = WaldTest(groups[i], b, v);
    if (!test) {
      ReportNumberedMessage(engine, Message::RestrictionsSingular);
      continue;
    }
    // Numbered by place in the text: if the first group is singular, the next is still printed as
    // 2.
    report.AddLine("(I2,'. Restriction:',A51)", i + 1, groups[i].text);
    report.AddLine("(4X,'Chi squared[',A,'] = ',A12,', P value = ',F6.4)",
                   format::FormatCount(test->degrees, 2),
                   format::FormatToFit(std::max(test->statistic, kSmallestStatistic), 12, 3),
                   test->p_value());
    ++tested;
  }
  report.AddLine("(77('-'))");
  // If no group could be tested, the heading is not printed either.
  if (tested > 0) engine.out().FlushReportLines(report);
}

}  // namespace rorode
