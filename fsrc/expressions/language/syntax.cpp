/*
 * Turns a text into a tree of Nodes by recursive descent, with a Grammar to say which operators
 * the language has and how a sign before a number is read. ParseExpression first has
 * CheckParentheses count the parentheses, which keeps the recursion of the parser bounded.
 * ParseChain and ParseOperandOf step down the levels of Precedence to ParsePrimary, which starts
 * again at the loosest level inside parentheses. They share the position at_, which only moves
 * forward. A fault is thrown as a SyntaxError and comes back as the other alternative of the
 * variant.
 */
#include "expressions/language/syntax.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace rorode {
namespace {

using enum Operator;
using std::size_t;

// OperatorHere takes the first spelling that matches, so >= has to stand before >. The other way
// round, A>=B would be read as > with an empty operand and then =.
constexpr OperatorSpelling kConditionOperators[] = {
    {"^", Power, Precedence::Power},
    {"*", Multiply, Precedence::Product},
    {"/", Divide, Precedence::Product},
    {"+", Add, Precedence::Sum},
    {"-", Subtract, Precedence::Sum},
    {">=", GreaterOrEqual, Precedence::Comparison},
    {">", Greater, Precedence::Comparison},
    {"<=", LessOrEqual, Precedence::Comparison},
    {"<", Less, Precedence::Comparison},
    {"=", Equal, Precedence::Comparison},
    {"#", NotEqual, Precedence::Comparison},
    {"!=", NotEqual, Precedence::Comparison},
    {"&", And, Precedence::And},
    {"|", Or, Precedence::Or},
};

// Each of the other languages takes a stretch of this table.
constexpr OperatorSpelling kFormulaOperators[] = {
    {"&", NegatedBoxCox, Precedence::Power}, {"^", Power, Precedence::Power},
    {"@", BoxCox, Precedence::Power},        {"*", Multiply, Precedence::Product},
    {"/", Divide, Precedence::Product},      {"+", Add, Precedence::Sum},
    {"-", Subtract, Precedence::Sum},        {"!", Larger, Precedence::Product},
    {"~", Smaller, Precedence::Product},     {">=", GreaterOrEqual, Precedence::Product},
    {">", Greater, Precedence::Product},     {"<=", LessOrEqual, Precedence::Product},
    {"<", Less, Precedence::Product},        {"=", Equal, Precedence::Product},
    {"#", NotEqual, Precedence::Product},    {"%", PercentChange, Precedence::Product},
};

// The stretch of kFormulaOperators from one operator to another.
constexpr std::span<const OperatorSpelling> FormulaOperators(Operator first, Operator last) {
  // The 1 that is added makes the last operator part of the stretch.
  return {std::ranges::find(kFormulaOperators, first, &OperatorSpelling::meaning),
          std::ranges::find(kFormulaOperators, last, &OperatorSpelling::meaning) + 1};
}

bool IsDigitOrPoint(char c) { return (c >= '0' && c <= '9') || c == '.'; }

// "1.5E" or "2D": a sign after it belongs to the exponent.
bool AwaitsExponent(std::string_view word) {
  // A bare "E" and "X2E" are names and fail here, so X2E-3 stays a subtraction while 2E-3 is one
  // number.
  if (word.size() < 2 || (word.back() != 'E' && word.back() != 'D')) return false;
  return std::all_of(word.begin(), word.end() - 1, IsDigitOrPoint);
}

// A closing parenthesis without an opening one returns at once, so the count never goes on from a
// wrapped depth. Parentheses within brackets or braces count as well.
std::optional<SyntaxError> CheckParentheses(std::string_view text, size_t most_groups) {
  size_t depth = 0;
  size_t groups = 0;
  for (const char c : text) {
    if (c == '(') {
      ++depth;
      ++groups;
    } else if (c == ')' && depth-- == 0) {
      return SyntaxError{SyntaxError::Kind::UnmatchedParentheses, text};
    }
  }
  if (depth != 0) return SyntaxError{SyntaxError::Kind::UnmatchedParentheses, text};
  if (groups > most_groups) return SyntaxError{SyntaxError::Kind::TooManyGroups, text};
  return std::nullopt;
}

// Recursive descent. Runs of operators and of signs are loops, so only parentheses nest.
class Parser {
 public:
  Parser(std::string_view text, const Grammar& grammar) : text_(text), grammar_(grammar) {}

  Node ParseAll() {
    Node tree = ParseChain(Precedence::Or);
    // Text is left over where no operator joins it to the tree, as in "A B", or at a comma outside
    // a call.
    if (at_ < text_.size()) ThrowMalformed();
    return tree;
  }

 private:
  Node ParseChain(Precedence level) {
    SkipBlanks();
    const size_t start = at_;
    Node first = level == Precedence::Power ? ParsePrimary() : ParseOperandOf(level);
    std::optional<Operator> next = TakeOperator(level);
    // A lone operand is returned as it is, so A+B*C becomes a chain of A and the chain B*C, with
    // no chains of one operand for the levels between.
    if (!next) return first;

    Node chain{.kind = Node::Kind::Chain};
    chain.operands.push_back(std::move(first));
    for (; next; next = TakeOperator(level)) {
      chain.operators.push_back(*next);
      chain.operands.push_back(ParseOperandOf(level));
    }
    chain.text = Since(start);
    return chain;
  }

  // A sign covers a whole power (-x^2), but in an exponent only the next operand (x^-2).
  Node ParseOperandOf(Precedence level) {
    if (level < Precedence::Product) {
      return ParseChain(static_cast<Precedence>(static_cast<int>(level) + 1));
    }
    SkipBlanks();
    const size_t start = at_;
    bool negative = false;
    // Signs cancel in pairs: --X is just X. Where a sign belongs to a number the loop stops before
    // it, so -2^2 is a power of the word -2; in the other grammars it is the negation of 2^2.
    for (; AtSign() && !AtSignedNumber(); SkipBlanks()) negative ^= text_[at_++] == '-';
    Node operand = level == Precedence::Power ? ParsePrimary() : ParseChain(Precedence::Power);
    if (!negative) return operand;

    Node negation{.kind = Node::Kind::Negation, .text = Since(start)};
    negation.operands.push_back(std::move(operand));
    return negation;
  }

  Node ParsePrimary() {
    const size_t start = at_;
    const std::string_view word = TakeWord();
    SkipBlanks();
    if (!Take('(')) return Node{.kind = Node::Kind::Word, .text = word};

    Node node{.kind = word.empty() ? Node::Kind::Group : Node::Kind::Call, .name = word};
    const size_t inside = at_;
    do {
      // F() gets one empty word as its operand. A group takes no comma, so (A,B) fails at the
      // check for the closing parenthesis.
      node.operands.push_back(ParseChain(Precedence::Or));
    } while (node.kind == Node::Kind::Call && Take(','));
    node.inside = Since(inside);
    if (!Take(')')) ThrowMalformed();
    node.text = Since(start);
    return node;
  }

  std::string_view TakeWord() {
    const size_t start = at_;
    if (AtSignedNumber()) ++at_;
    const size_t unsigned_start = at_;
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c == '[' || c == '{') {
        // Brackets and braces are passed over whole, so the sign in X[-1] does not end the word.
        SkipPast(c == '[' ? ']' : '}');
      } else if (EndsWord(c) && !(AtSign() && AwaitsExponent(Since(unsigned_start)))) {
        break;
      } else {
        ++at_;
      }
    }
    return Since(start);
  }

  bool EndsWord(char c) const {
    // An operator that the grammar lacks is an ordinary character of a word: A>B is a single word
    // in CALC.
    return c == '(' || c == ')' || c == ',' || c == ' ' || OperatorHere() != nullptr;
  }

  const OperatorSpelling* OperatorHere() const {
    for (const OperatorSpelling& spelling : grammar_.operators) {
      if (text_.substr(at_).starts_with(spelling.text)) return &spelling;
    }
    return nullptr;
  }

  std::optional<Operator> TakeOperator(Precedence level) {
    SkipBlanks();
    // (A)(B) is a product with no operator written, so nothing is consumed for it. A blank between
    // the two parentheses prevents this.
    const bool adjacent_groups = at_ > 0 && text_.substr(at_ - 1).starts_with(")(");
    if (adjacent_groups && level == Precedence::Product) return Multiply;
    const OperatorSpelling* spelling = OperatorHere();
    // An operator of another level is left in place for the chain whose level it is.
    if (spelling == nullptr || spelling->precedence != level) return std::nullopt;
    at_ += spelling->text.size();
    return spelling->meaning;
  }

  bool At(char c) const { return at_ < text_.size() && text_[at_] == c; }
  bool AtSign() const { return At('+') || At('-'); }
  bool AtSignedNumber() const {
    return grammar_.sign_belongs_to_number && AtSign() && at_ + 1 < text_.size() &&
           IsDigitOrPoint(text_[at_ + 1]);
  }

  bool Take(char c) {
    if (!At(c)) return false;
    ++at_;
    return true;
  }

  void SkipBlanks() {
    while (At(' ')) ++at_;
  }

  void SkipPast(char closing) {
    // The first closing character ends the stretch, so brackets of one kind do not nest.
    const size_t found = text_.find(closing, at_);
    if (found == text_.npos)
      throw SyntaxError{SyntaxError::Kind::UnmatchedBrackets, text_.substr(at_)};
    at_ = found + 1;
  }

  std::string_view Since(size_t start) const { return text_.substr(start, at_ - start); }

  [[noreturn]] void ThrowMalformed() const {
    throw SyntaxError{SyntaxError::Kind::Malformed, text_.substr(at_)};
  }

  std::string_view text_;
  const Grammar& grammar_;
  size_t at_ = 0;
};

}  // namespace

const Grammar kConditionGrammar{kConditionOperators, 24, true};
const Grammar kCreateGrammar{FormulaOperators(Power, PercentChange), 99};
const Grammar kCalcGrammar{FormulaOperators(Power, Subtract), 26};
const Grammar kUserFunctionGrammar{FormulaOperators(NegatedBoxCox, NotEqual), 99};

std::variant<Node, SyntaxError> ParseExpression(std::string_view text, const Grammar& grammar) {
  if (const auto error = CheckParentheses(text, grammar.most_groups)) return *error;
  try {
    return Parser(text, grammar).ParseAll();
  } catch (const SyntaxError& error) {
    return error;
  }
}

}  // namespace rorode
