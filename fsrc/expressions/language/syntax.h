// The one parser of conditions, CREATE, CALC and user functions, and the tree that it makes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

namespace rorode {

enum class Operator : std::uint8_t {
  Add,
  Subtract,
  Multiply,
  Divide,
  Power,
  BoxCox,
  NegatedBoxCox,
  Larger,
  Smaller,
  PercentChange,
  Greater,
  GreaterOrEqual,
  Less,
  LessOrEqual,
  Equal,
  NotEqual,
  And,
  Or,
};

// From the loosest to the tightest. Operators of one level apply from left to right.
enum class Precedence : std::uint8_t { Or, And, Comparison, Sum, Product, Power };

struct OperatorSpelling {
  std::string_view text;
  Operator meaning;
  Precedence precedence;
};

// What sets the syntax of one language apart from the others.
struct Grammar {
  std::span<const OperatorSpelling> operators;  // a spelling precedes those that begin it
  std::size_t most_groups;                      // pairs of parentheses; this bounds the depth
  bool sign_belongs_to_number = false;          // -2^2 is 4
};

extern const Grammar kConditionGrammar;
extern const Grammar kCreateGrammar;
extern const Grammar kCalcGrammar;
extern const Grammar kUserFunctionGrammar;

// The texts of a tree are views of the text that was parsed.
struct Node {
  enum class Kind : std::uint8_t {
    Word,      // a number or a name, with any brackets, braces and apostrophes: X[-1], B1'X
    Negation,  // of its one operand
    Chain,     // operands joined by operators of one level
    Group,     // its one operand, in parentheses
    Call,      // name(operands): a function, or an element of a variable or a matrix
  };

  Kind kind = Kind::Word;
  std::string_view text;    // all of the node. A word is empty where an operand was left out.
  std::string_view name;    // of a call
  std::string_view inside;  // between the parentheses of a group or a call
  std::vector<Node> operands;
  std::vector<Operator> operators;  // operators[i] stands between operands i and i + 1

  bool is_word() const { return kind == Kind::Word; }
};

struct SyntaxError {
  enum class Kind { UnmatchedParentheses, UnmatchedBrackets, TooManyGroups, Malformed };

  Kind kind;
  std::string_view near;
};

std::variant<Node, SyntaxError> ParseExpression(std::string_view text, const Grammar& grammar);

}  // namespace rorode
