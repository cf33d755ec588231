/*
 * Evaluates matrix expressions by recursive descent, computing each part as it is read instead of
 * building a tree. WholeSum calls Product, which calls SignedTerm, which reads a primary and its
 * trailing marks through ReadTerm; a sum in parentheses or a function argument gets a Parser of
 * its own over its piece of the text. Variables and namelists stay lists of terms until Value
 * makes a matrix of them, so that moment products and brackets can still treat them as data. The
 * parsers share one Context, and with it the count of nesting.
 */
#include "matrix/language/expression.h"

#include <algorithm>
#include <cmath>

#include "common/engine.h"
#include "common/messages.h"
#include "common/names.h"
#include "common/run_control.h"
#include "common/scalar_table.h"
#include "common/scanning.h"
#include "common/scoped_value.h"
#include "common/text.h"
#include "expressions/calc.h"
#include "matrix/algebra/functions.h"
#include "matrix/algebra/inverses.h"
#include "matrix/algebra/operators.h"
#include "matrix/algebra/parts.h"
#include "matrix/algebra/shapes.h"
#include "matrix/data/data_functions.h"
#include "matrix/data/group_functions.h"
#include "matrix/data/moment_products.h"
#include "matrix/data/panel_moments.h"
#include "matrix/data/transforms.h"
#include "matrix/fault.h"
#include "matrix/language/constructors.h"
#include "matrix/language/simulation.h"
#include "numerics/linear_algebra.h"

namespace rorode::matrix {
namespace {

using Text = std::string_view;
using Kind = Operand::Kind;

constexpr int kDeepestNesting = 100;
constexpr size_t kLargeDiagonal = 100;
// Joiners end the excerpt that an error message shows, and the longer list below ends a name. The
// underscore is in neither, so 3_0.5 is read as one word and reaches ReadRepeatedValue whole.
constexpr Text kJoiners = "+&-~*|@";
constexpr Text kWordEnds = "+&-~*|@/^!=<>[]{}(),;'";

// What is not an expression at all.
constexpr Message kUnreadable = Message::PrefixNotClosed;

// The tables are searched in this order and the first match wins. The pointer stays good after the
// loop because a span only views the table behind it.
const Function* FindFunction(Text name) {
  for (const FunctionTable table : {Constructors(), SimulationFunctions(), DataFunctions(),
                                    GroupFunctions(), PanelFunctions()}) {
    const auto found = std::ranges::find(table, name, &Function::name);
    if (found != table.end()) return &*found;
  }
  return nullptr;
}

// Stops an overflow or an undefined result where it arises, before a later step can carry it into
// a stored matrix.
Matrix Finite(Matrix value) {
  Require(AllFinite(value.elements()), Message::MatrixOperandRefused,
          "Matrix result is too large to be represented.");
  return value;
}

// count_value is a row, and count|value a column, of equal elements.
std::optional<Matrix> ReadRepeatedValue(Engine& engine, Text text, char mark) {
  if (!Contains(text, {&mark, 1})) return std::nullopt;
  const std::optional<long> count = ReadSubscript(engine, Before(text, mark));
  const auto value = ResolveExpressionOperand(engine, After(text, mark));
  // Nothing is returned, rather than a fault thrown, so that the caller can still try another
  // reading of the text.
  if (!count || *count < 1 || !value) return std::nullopt;
  const Matrix column = Filled(*count, 1, *value);
  return mark == '|' ? column : Transpose(column);
}

// The order decides which meaning wins: a matrix hides a scalar of the same name, and a scalar
// hides a namelist or variable. A word that fits nothing gives an empty operand for the caller to
// judge.
Operand ResolveWord(Engine& engine, Text word) {
  if (word == "1") return {Kind::Unit, OneByOne(1)};
  if (const Matrix* named = FindMatrix(engine, word)) return Operand::Of(*named);
  if (const auto scalar = LookupName(engine, engine.scalars(), word)) {
    return {Kind::Scalar, OneByOne(engine.scalars()[*scalar])};
  }
  if (const std::optional<TermList> terms = FindNamelistOrVariable(engine, word)) {
    // A namelist with one member is treated as that variable, with the size limit that InBrackets
    // sets for variables.
    return {terms->size() == 1 ? Kind::Variable : Kind::Namelist, {}, *terms};
  }
  if (const auto number = ResolveExpressionOperand(engine, word)) {
    return {Kind::Scalar, OneByOne(*number)};
  }
  if (const auto row = ReadRepeatedValue(engine, word, '_')) return Operand::Of(*row);
  return {};
}

std::vector<long> RequireSubscripts(Engine& engine, Text text) {
  std::optional<std::vector<long>> subscripts = ReadSubscripts(engine, text);
  Require(subscripts.has_value(), Message::InvalidSubscript);
  return std::move(*subscripts);
}

// Each side must be a single subscript, so 2:5 gives the pair 2 and 5, while 1,2:5 is refused. The
// order of the two ends is not checked here.
Range ReadRange(Engine& engine, Text text) {
  const std::vector<long> first = RequireSubscripts(engine, Before(text, ':'));
  const std::vector<long> last = RequireSubscripts(engine, After(text, ':'));
  Require(first.size() == 1 && last.size() == 1, Message::InvalidSubscript);
  return {first[0], last[0]};
}

// The number of colons tells the forms apart. 1:2,3:4 is a block; 2:5 is a run of elements;
// 1,3:2,4 passes the lists 1,3 and 2,4; *,2 is a column and 2,* a row; what is left is read as
// plain subscripts.
Matrix SelectPart(Engine& engine, const Matrix& a, Text text) {
  const auto colons = std::ranges::count(text, ':');
  if (colons > 1) {
    const std::optional<Matrix> block =
        SelectBlock(a, ReadRange(engine, Before(text, ',')), ReadRange(engine, After(text, ',')));
    Require(block.has_value(), Message::MatrixOperandRefused,
            "Subscript is out of range for matrix.");
    return *block;
  }
  if (colons == 1) {
    if (!Contains(text, ",")) return SelectElements(a, ReadRange(engine, text));
    return SelectLists(a, RequireSubscripts(engine, Before(text, ':')),
                       RequireSubscripts(engine, After(text, ':')));
  }
  if (text.starts_with("*,")) {
    return SelectColumn(a, ReadSubscript(engine, After(text, ',')).value_or(0));
  }
  if (text.ends_with(",*")) {
    return SelectRow(a, ReadSubscript(engine, text.substr(0, text.size() - 2)).value_or(0));
  }
  return Select(a, RequireSubscripts(engine, text));
}

// An operand that names nothing is an unknown name in a statement; in a function's arguments or a
// list the caller's own message tells what it wanted there.
enum class UnknownNames { LeftToCaller, Reported };

class Parser {
 public:
  // The parser keeps a view of the text and a reference to the context, so both must outlive it.
  Parser(Context& context, Text text, UnknownNames unknown_names = UnknownNames::LeftToCaller)
      : context_(context), engine_(context.engine), text_(text), unknown_names_(unknown_names) {}

  Matrix WholeSum() {
    Matrix sum = Product();
    while (IsOneOf(Peek(), "+&-~")) {
      // An ampersand adds and a tilde subtracts. The joiner is consumed before the next product is
      // read, and that product may have a sign of its own: A--B subtracts -B and so adds B.
      const bool minus = IsOneOf(text_[position_++], "-~");
      sum = Add(std::move(sum), minus ? -Product() : Product());
    }
    return Finished(std::move(sum));
  }

  // Reads no joiners, so an argument such as A+B leaves text behind and Finished refuses it; it
  // has to be written (A+B).
  Matrix WholeTerm() { return Finished(SignedTerm()); }

 private:
  // ---- Characters.

  char Peek() const { return position_ < text_.size() ? text_[position_] : '\0'; }

  bool Accept(Text token) {
    if (!text_.substr(position_).starts_with(token)) return false;
    position_ += token.size();
    return true;
  }

  // The text inside the brackets that open here.
  Text Enclosed() {
    // The cursor must stand on the opening bracket and ends just past the closing one. For (AB)C
    // the bracket closes at 3, the cursor moves to 4, and the two characters from 1 are returned.
    const std::optional<size_t> close = FindClosingBracket(text_, position_);
    Require(close.has_value(), kUnreadable);
    const size_t first = std::exchange(position_, *close + 1) + 1;
    return text_.substr(first, *close - first);
  }

  // A name or a number, which takes in the sign of its exponent.
  Text Word() {
    const size_t first = position_;
    const auto end_from = [&](size_t from) {
      return std::min(text_.find_first_of(kWordEnds, from), text_.size());
    };
    position_ = end_from(first);
    // In 1.5E-3*A the word first ends at the minus sign; as E comes before it and 1.5E-3 parses as
    // a number, the word is extended to the asterisk. A word that begins with a letter is never
    // extended, so RATE-2 remains a subtraction.
    if (IsOneOf(Peek(), "+-") && position_ > first && IsOneOf(text_[position_ - 1], "ED") &&
        ParseNumber(text_.substr(first, end_from(position_ + 1) - first)) &&
        !IsLetter(text_[first])) {
      position_ = end_from(position_ + 1);
    }
    return text_.substr(first, position_ - first);
  }

  // Text left over after a complete expression is an error, not something to ignore.
  Matrix Finished(Matrix value) const {
    Require(position_ == text_.size(), kUnreadable);
    return Finite(std::move(value));
  }

  // Runs a step of the algebra, and adds to its error the term in which it was found.
  template <class Step>
  auto Located(Step step) const {
    constexpr size_t kShown = 47;
    try {
      return step();
    } catch (Fault& fault) {
      // A fault that already names its term passes unchanged, so that only the innermost term is
      // reported. The unreadable message must also stay last, because EvaluateArgument looks for
      // it there.
      if (fault.EndsWith(Message::MatrixErrorIsIn) || fault.EndsWith(kUnreadable)) throw;
      // The excerpt runs from the start of the term to the first joiner at or after the cursor,
      // cut at 47 characters.
      const size_t end = std::min(text_.find_first_of(kJoiners, position_), text_.size());
      const Text term = text_.substr(term_start_, std::min(end - term_start_, kShown));
      throw fault.Add(Message::MatrixErrorIsIn, "Error is in " + std::string(term));
    }
  }

  Matrix Value(const Operand& operand) const {
    return Located([&] { return Materialised(operand); });
  }

  // The form of Value without a location, for steps that already run inside Located.
  Matrix Materialised(const Operand& operand) const {
    Require(operand.kind != Kind::Unknown || unknown_names_ == UnknownNames::LeftToCaller,
            Message::MatrixUnknownName);
    return Materialise(context_, operand);
  }

  // ---- Products and terms.

  Matrix Product() {
    // The four joiners have equal rank and work from left to right, so 39/40*A is (39/40)*A. A
    // vertical bar multiplies just as an asterisk does.
    Matrix product = SignedTerm();
    while (IsOneOf(Peek(), "*|@/")) {
      const char joiner = text_[position_++];
      const Matrix factor = SignedTerm();
      if (joiner == '/') {
        // A division by a scalar, as in 39/40*A; a matrix is inverted by 1/A or <A>.
        product = Located([&] {
          Require(IsScalar(factor), Message::MatrixSyntax);
          return Multiply(product, Reciprocal(factor(0, 0)));
        });
      } else {
        product = joiner == '@' ? MultiplyElements(product, factor) : Multiply(product, factor);
      }
    }
    return product;
  }

  Matrix SignedTerm() {
    // Checked at each term, so that a long expression can be interrupted between its steps.
    engine_.run().ThrowIfStopped();
    const bool minus = Accept("-") || Accept("~") || Accept("!");
    if (!minus) Accept("+");
    // Set after the sign, so messages show the term without it. Reading a factor moves it too, so
    // a refused division is reported at the divisor.
    term_start_ = position_;
    Matrix value = Value(ReadTerm().operand);
    if (minus) {
      for (double& element : value.elements()) element = 0 - element;  // never -0
    }
    return value;
  }

  // is_product records that the term was formed as a moment product, which Angled inverts directly
  // instead of going through InBrackets.
  struct ParsedTerm {
    Operand operand;
    bool is_product = false;
  };

  // Applies the marks after a primary in the order they stand, each to the result so far: 2^3^2 is
  // 8^2, or 64.
  ParsedTerm ReadTerm() {
    ParsedTerm term{Primary()};
    bool subscripted = false;
    while (true) {
      if (Peek() == '(') {
        term.operand = Subscripted(term.operand);
        subscripted = true;
      } else if (Peek() == '^' || Peek() == '!') {
        term.operand = Operand::Of(Raised(term.operand));
      } else if (!Accept("'")) {
        // The apostrophe is consumed by this test. What follows settles its meaning: at the end or
        // before one of the listed characters it transposes, so A'(1,2) is an element of the
        // transpose; otherwise, as in X'Y or X'[W]X, a moment product begins.
        return term;
      } else if (position_ == text_.size() || IsOneOf(Peek(), "+&-~*|@^!(>'")) {
        term.operand = Operand::Of(Transpose(Value(term.operand)));
      } else {
        term = {Operand::Of(ProductWith(term.operand, subscripted)), true};
      }
    }
  }

  // The whole matrix is formed first and the result is a plain matrix, so a subscripted variable
  // or namelist no longer counts as data.
  Operand Subscripted(const Operand& operand) {
    const Matrix whole = Value(operand);
    return Operand::Of(SelectPart(engine_, whole, Enclosed()));
  }

  Matrix Raised(const Operand& base) {
    const bool by_element = text_[position_++] == '!';
    const bool minus = Accept("-");
    // The exponent is one primary with its subscripts. In A^2' the apostrophe is left to ReadTerm
    // and transposes the power.
    Operand exponent = Primary();
    if (Peek() == '(') exponent = Subscripted(exponent);
    return Located([&] {
      const Matrix a = Materialised(base);
      // An unknown exponent is refused here even when unknown names are left to the caller;
      // variables and namelists are refused as well.
      Require(exponent.kind != Kind::Unknown && !exponent.is_data(),
              Message::MatrixPowerExponentUnresolved, "Cannot resolve exponent in matrix power.");
      const Matrix p = minus ? -exponent.value : exponent.value;
      return Finite(by_element ? PowerOfElements(a, p) : Power(a, p));
    });
  }

  // ---- Moment products. Subscripts after A'B are the product's, unless A has its own.

  Matrix ProductWith(const Operand& left, bool left_is_subscripted) {
    // The opening mark is noted before ReadMiddle moves past it, since it later tells [1] from <1>
    // and whether the middle is inverted.
    const char opening = Peek();
    const std::optional<Text> middle = ReadMiddle();
    Operand right = Primary();
    if (left_is_subscripted && Peek() == '(') right = Subscripted(right);
    return Located([&] {
      if (!middle) return Finite(MomentProduct(context_, left, std::nullopt, right));
      // A 1 in square brackets, or a list with commas in either kind, asks for a panel product;
      // X'<1>X is an ordinary one.
      if ((opening == '[' && *middle == "1") || SplitOutsideBrackets(*middle, ',').size() > 1) {
        return PanelProduct(left, *middle, right);
      }
      return Finite(MomentProduct(context_, left, ResolveMiddle(*middle, opening == '<'), right));
    });
  }

  std::optional<Text> ReadMiddle() {
    if (!IsOneOf(Peek(), "[<")) return std::nullopt;
    const size_t first = position_ + 1;
    // The middle ends at the first closing mark, so it cannot contain a bracket of its own kind.
    const size_t close = text_.find(Peek() == '[' ? ']' : '>', first);
    Located([&] { Require(close != Text::npos, Message::MatrixBracketNotClosed); });
    position_ = close + 1;
    return text_.substr(first, close - first);
  }

  Middle ResolveMiddle(Text text, bool inverted) const {
    if (text.ends_with("^2")) {
      const Operand base = ResolveWord(engine_, text.substr(0, text.size() - 2));
      // Data followed by ^2 is handed on unsquared with a flag. The power of anything else, such
      // as a matrix, is evaluated as a term below.
      if (base.is_data()) return {base, inverted, true};
    }
    // A lone word is resolved but not evaluated, so that a variable reaches MomentProduct as data.
    if (text.find_first_of(kWordEnds) == Text::npos) return {ResolveWord(engine_, text), inverted};
    return {Operand::Of(EvaluateArgument(context_, text, Message::MatrixUnknownName)), inverted};
  }

  Matrix PanelProduct(const Operand& left, Text middle, const Operand& right) const {
    try {
      return ComputePanelMoments(context_, left.terms, middle, right.terms);
    } catch (Fault& fault) {
      // The fault is caught by reference, so the added message is part of what the bare throw
      // sends on.
      if (middle != "1") fault.Add(Message::MatrixBracketNotClosed);
      throw;
    }
  }

  // ---- Primaries.

  Operand Primary() {
    // The count is in the shared Context, so parsers started inside brackets or arguments add to
    // it, and the 101st level is refused before the recursion can exhaust the stack.
    const ScopedValue nested(context_.nesting, context_.nesting + 1);
    Require(context_.nesting <= kDeepestNesting, Message::MatrixSyntax);
    if (Peek() == '(') return Operand::Of(Parser(context_, Enclosed(), unknown_names_).WholeSum());
    if (Peek() == '[') return Operand::Of(Bracketed(Enclosed()));
    if (Accept("<")) return Operand::Of(Angled());
    if (Accept("./")) return Operand::Of(ReciprocalsOfElements(Value(Primary())));
    // This must be tested before Word, which would stop at the slash and return a plain 1.
    if (Accept("1/")) return Operand::Of(OneOver(Primary()));
    if (Peek() == '{') {
      const double value = EvaluateCalcExpression(engine_, Enclosed());
      // A size in brackets after the number fills a matrix with it: {2*3}[2,2] is two rows of two
      // sixes.
      return Peek() == '[' ? FilledWith(value) : Operand{Kind::Scalar, OneByOne(value)};
    }
    const size_t first = position_;
    const Text word = Word();
    // The word is empty when an operator or the end of the text stands where an operand should, as
    // after the plus in A+.
    Require(!word.empty(), kUnreadable);
    if (Peek() == '(') return Call(word, first);
    if (Peek() != '[') return ResolveWord(engine_, word);
    if (word == "I") return Operand::Of(IdentityOrUnitVector(context_, Enclosed()));
    const std::optional<double> value = ResolveExpressionOperand(engine_, word);
    Require(value.has_value(), kUnreadable);
    return FilledWith(*value);
  }

  Operand FilledWith(double value) {
    const std::optional<std::vector<long>> size = ReadSubscripts(engine_, Enclosed());
    Require(size && size->size() == 2, Message::MatrixInitBadList);
    return Operand::Of(Filled(size->front(), size->back(), value));
  }

  // A function, or else a matrix or a variable whose subscripts follow.
  Operand Call(Text name, size_t name_start) {
    // Functions are tried before names, so a matrix called like a function cannot be subscripted
    // directly. Algebra functions receive evaluated arguments, while those found by FindFunction
    // receive the bare text.
    if (const AlgebraFunction* function = FindAlgebraFunction(name)) {
      return Operand::Of(Finite(
          (*function)(EvaluateArguments(context_, Enclosed(), Message::MatrixUnknownOperand))));
    }
    if (const Function* function = FindFunction(name)) {
      return Operand::Of(Finite(function->compute(context_, Enclosed())));
    }
    Require(!FindTransform(text_.substr(name_start)), Message::MatrixNeedsDataMatrix);
    Operand named = ResolveWord(engine_, name);
    Require(named.kind != Kind::Unknown, Message::MatrixUnknownFunction);
    const size_t open = position_;
    // X(3) with a variable is looked up as a cell, name and subscript together, and gives a scalar
    // without gathering the column. For other subscripts the cursor goes back to the bracket, and
    // ReadTerm applies them.
    if (named.kind == Kind::Variable && ReadSubscript(engine_, Enclosed()).value_or(0) > 0) {
      const Text cell = text_.substr(name_start, position_ - name_start);
      const std::optional<double> value = ResolveExpressionOperand(engine_, cell);
      Require(value.has_value(), kUnreadable);
      return {Kind::Scalar, OneByOne(*value)};
    }
    position_ = open;
    return named;
  }

  Matrix OneOver(Operand operand) {
    // The subscripts are taken before inverting, so 1/A(2,2) is the reciprocal of an element, not
    // an element of the inverse.
    if (Peek() == '(') operand = Subscripted(operand);
    const Matrix a = Value(operand);
    return Located([&] { return IsScalar(a) ? Reciprocal(a(0, 0)) : InverseOfSquare(a); });
  }

  // The opening mark has already been consumed. A scalar gives its reciprocal, so <4> is 0.25; a
  // moment product is inverted as a square matrix; other operands follow the rules of InBrackets.
  Matrix Angled() {
    const bool minus = Accept("-");
    const ParsedTerm inside = ReadTerm();
    const Matrix inverse = Located([&] {
      Require(Accept(">"), Message::MatrixBracketNotClosed);
      if (inside.operand.kind == Kind::Scalar) return Reciprocal(inside.operand.value(0, 0));
      if (inside.is_product) return InverseOfSquare(inside.operand.value);
      return InBrackets(inside.operand, InAngleBrackets);
    });
    return minus ? -inverse : inverse;
  }

  // One name, or a list of numbers or blocks.
  Matrix Bracketed(Text text) {
    if (text.ends_with('/')) text.remove_suffix(1);
    const Text name = text.ends_with('\'') ? text.substr(0, text.size() - 1) : text;
    if (name.find_first_of(kWordEnds) == Text::npos) {
      Operand named = ResolveWord(engine_, name);
      // The second lookup keeps out a repeated value such as 3_1, which resolves to a matrix but
      // is not a stored one; it is read as a list below.
      if (named.is_data() || (named.kind == Kind::Matrix && FindMatrix(engine_, name))) {
        if (name != text) named.value = Transpose(named.value);
        return Located([&] { return InBrackets(named, InSquareBrackets); });
      }
    }
    BlockRows rows;
    // Slashes separate rows here and commas the items in a row: [1/2] is a column of 1 and 2, not
    // a half. Items may themselves be matrices, which Assemble fits together.
    for (const Text row : SplitOutsideBrackets(text, '/')) {
      rows.push_back(EvaluateArguments(context_, row, Message::MatrixListBadValue));
    }
    Require(!rows.empty(), Message::MatrixListBadValue);
    const bool lone_item = rows.size() == 1 && rows.front().size() == 1;
    Located([&] {
      // A single item with an inner apostrophe, such as [X'Y], is refused, though only after it
      // has been evaluated, so its own errors come first.
      Require(!lone_item || !Contains(name, "'") || text.starts_with('{'),
              Message::MatrixNotMeaningful);
    });
    return Assemble(rows);
  }

  Matrix InBrackets(const Operand& operand, Matrix (*apply)(const Matrix&)) const {
    // Tested against the sample size, before the column is gathered.
    if (operand.kind == Kind::Variable && context_.sample.size() > kLargestBracketedVector) {
      throw Fault(Message::MatrixDiagonalTooLarge).Add(Message::MatrixAvoidHuge);
    }
    const Matrix a = Materialise(context_, operand);
    // A namelist whose data matrix is not square is returned as it is, without the bracket
    // operation.
    if (operand.kind == Kind::Namelist && !a.is_square()) return a;
    if (!operand.is_data() && IsVector(a) && a.size() > kLargeDiagonal) {
      ReportWarning(engine_, Message::MatrixAvoidHuge);
    }
    return Finite(apply(a));
  }

  Context& context_;
  Engine& engine_;
  Text text_;
  UnknownNames unknown_names_;
  size_t position_ = 0;
  size_t term_start_ = 0;
};

}  // namespace

Matrix EvaluateMatrixExpression(Context& context, Text text) {
  // Only commas outside parentheses make a list: 1,2,3 becomes a column of three, while A(1,2)
  // goes to the parser.
  if (text.find_first_of("<[{") == Text::npos && SplitOutsideBrackets(text, ',').size() > 1) {
    const std::optional<OptionValues> list = TryReadOptionValue(context.engine, text);
    Require(list && !list->values.empty(), kUnreadable);
    return Matrix::Column(list->values);
  }
  return Parser(context, text, UnknownNames::Reported).WholeSum();
}

Matrix EvaluateArgument(Context& context, Text text, Message if_bad) {
  try {
    // Tried first because the parser takes a vertical bar for multiplication; 3|0 is a column of
    // three zeros.
    if (auto column = ReadRepeatedValue(context.engine, text, '|')) return std::move(*column);
    return Parser(context, text).WholeTerm();
  } catch (Fault& fault) {
    // An unreadable argument is replaced by the caller's message alone. A fault with a location
    // keeps its diagnostics and gets the message added, and others pass unchanged.
    if (fault.EndsWith(kUnreadable)) throw Fault(if_bad);
    if (fault.EndsWith(Message::MatrixErrorIsIn)) fault.Add(if_bad);
    throw;
  }
}

std::vector<Matrix> EvaluateArguments(Context& context, Text text, Message if_bad) {
  std::vector<Matrix> arguments;
  for (const Text item : SplitOutsideBrackets(text, ',')) {
    arguments.push_back(EvaluateArgument(context, item, if_bad));
  }
  Require(!arguments.empty(), if_bad);
  return arguments;
}

std::optional<long> ReadSubscript(Engine& engine, Text text) {
  const bool minus = text.starts_with('-');
  const std::optional<double> value = ResolveExpressionOperand(engine, text.substr(minus ? 1 : 0));
  if (!value) return std::nullopt;
  // Rounded to the nearest whole number, so a computed 2.9999999 selects 3. Halves go away from
  // zero: 2.5 gives 3.
  return WholeNumber(std::round(minus ? -*value : *value));
}

// One unreadable item discards the whole list, and an empty list counts as unreadable, so callers
// may take the first element unchecked.
std::optional<std::vector<long>> ReadSubscripts(Engine& engine, Text text) {
  std::vector<long> subscripts;
  for (const Text item : SplitOutsideBrackets(text, ',')) {
    const std::optional<long> subscript = ReadSubscript(engine, item);
    if (!subscript) return std::nullopt;
    subscripts.push_back(*subscript);
  }
  if (subscripts.empty()) return std::nullopt;
  return subscripts;
}

}  // namespace rorode::matrix
