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
  kAdd,
  kSubtract,
  kMultiply,
  kDivide,
  kPower,
  kBoxCox,
  kNegatedBoxCox,
  kLarger,
  kSmaller,
  kPercentChange,
  kGreater,
  kGreaterOrEqual,
  kLess,
  kLessOrEqual,
  kEqual,
  kNotEqual,
  kAnd,
  kOr,
};

// From the loosest to the tightest. Operators of one level apply from left to right.
enum class Precedence : std::uint8_t { kOr, kAnd, kComparison, kSum, kProduct, kPower };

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
    kWord,      // a number or a name, with any brackets, braces and apostrophes: X[-1], B1'X
    kNegation,  // of its one operand
    kChain,     // operands joined by operators of one level
    kGroup,     // its one operand, in parentheses
    kCall,      // name(operands): a function, or an element of a variable or a matrix
  };

  Kind kind = Kind::kWord;
  std::string_view text;    // all of the node. A word is empty where an operand was left out.
  std::string_view name;    // of a call
  std::string_view inside;  // between the parentheses of a group or a call
  std::vector<Node> operands;
  std::vector<Operator> operators;  // operators[i] stands between operands i and i + 1

  bool is_word() const { return kind == Kind::kWord; }
};

struct SyntaxError {
  enum class Kind { kUnmatchedParentheses, kUnmatchedBrackets, kTooManyGroups, kMalformed };

  Kind kind;
  std::string_view near;
};

std::variant<Node, SyntaxError> ParseExpression(std::string_view text, const Grammar& grammar);

// The position of the ")" that matches the "(" at `open`, or npos.
std::size_t FindMatchingParenthesis(std::string_view text, std::size_t open);

// The pairs of parentheses in a tree.
std::size_t CountGroups(const Node& tree);

}  // namespace rorode
