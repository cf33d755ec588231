/*
 * Reads the texts of time-varying covariates into conditions and terms, then computes their values
 * for a given spell and exit. Each covariate keeps its own list of variables, and its operands
 * hold places in that list; the evaluator gathers the series in the same order, so the two must
 * stay in step. The function that Values hands out shares the evaluator's state and raises no
 * error itself: it notes the first value it could not compute, and RequireComputed, called
 * afterwards, turns that note into an error.
 */
#include "count_survival/survival/time_varying_covariates.h"

#include <algorithm>
#include <cmath>

#include "common/messages.h"
#include "common/names.h"
#include "common/scanning.h"
#include "common/text.h"
#include "estimation/gather_sample.h"
#include "format/format.h"

namespace rorode {
namespace {

constexpr size_t kMostOperations = 15;
constexpr size_t kListedLines = 20;
constexpr double kTolerance = 1e-6;
constexpr std::string_view kOperators = "+-*/^@!#&%_;$";

[[noreturn]] void FailOperand(Engine& engine, size_t item, size_t covariate) {
  Fail(engine, Message::TimeVaryingCovariateRefused,
       format::Text("('Unable to ID oprnd.',I3,' in TVC',I2)", item, covariate));
}

// A name in parentheses, as (t), is read at the exit row and a plain t at the spell's own row; a
// number or other operand that resolves to a value becomes a constant. A variable is listed once:
// in x*t+x the places are 0, 1 and 0.
CovariateOperand ReadOperand(Engine& engine, std::string_view text, TimeVaryingCovariate& tvc,
                             size_t item, size_t covariate) {
  std::string word(Trim(text));
  CovariateOperand operand;
  if (word.size() > 2 && word.front() == '(' && word.back() == ')') {
    word = std::string(Trim(std::string_view(word).substr(1, word.size() - 2)));
    operand.kind = CovariateOperand::Kind::AtExit;
  } else if (const std::optional<double> value = ResolveExpressionOperand(engine, word)) {
    return {.kind = CovariateOperand::Kind::Constant, .value = *value};
  } else {
    operand.kind = CovariateOperand::Kind::OfSpell;
  }
  const std::optional<VariableId> variable = LookupVariable(engine, word);
  if (!variable) FailOperand(engine, item, covariate);
  const auto known = std::ranges::find(tvc.variables, Term(*variable));
  operand.variable = static_cast<size_t>(known - tvc.variables.begin());
  if (known == tvc.variables.end()) tvc.variables.emplace_back(*variable);
  return operand;
}

// "t>1&t<=4+t>9]": comparisons joined by connectives, up to the closing bracket.
void ReadCondition(Engine& engine, std::string_view text, TimeVaryingCovariate& tvc,
                   size_t covariate) {
  // Counts the marks: odd ones must be relations and even ones connectives or the closing bracket.
  // In the example above t>1 is joined by &, t<=4 by + and t>9 by the bracket.
  size_t item = 0;
  size_t start = 0;
  TimeVaryingCovariate::Comparison comparison;
  for (size_t p = 0; p < text.size(); ++p) {
    char code = text[p];
    if (!IsOneOf(code, "><=#&+]")) continue;
    const std::string_view operand = text.substr(start, p - start);
    if ((code == '>' || code == '<') && p + 1 < text.size() && text[p + 1] == '=') {
      // Two-character relations are stored as one letter, and p moves past the = so that it is not
      // read as a relation of its own.
      code = code == '>' ? 'G' : 'L';
      ++p;
    }
    ++item;
    const bool relation = IsOneOf(code, "><=#GL");
    if (item % 2 == 1 && !relation) Fail(engine, Message::ConditionExpectedRelation);
    if (item % 2 == 0 && relation) Fail(engine, Message::ConditionExpectedConnective);
    const CovariateOperand value = ReadOperand(engine, operand, tvc, item, covariate);
    if (relation) {
      comparison.left = value;
      comparison.relation = code;
    } else {
      comparison.right = value;
      comparison.joined_by = code;
      tvc.condition.push_back(comparison);
    }
    start = p + 1;
    if (code == ']') break;
  }
  if (item % 2 == 1) Fail(engine, Message::ConditionOperatorsMismatched);
}

void ReadExpression(Engine& engine, std::string_view text, TimeVaryingCovariate& tvc,
                    size_t covariate) {
  const std::string upper = UpperCaseText(Trim(text));
  std::string expression(Trim(text));
  // The function name takes three characters and its bracket one: LOG(a*t) has 8, and the 3 from
  // place 4 on leave a*t.
  if (expression.size() > 4 && expression.back() == ')' && expression[3] == '(') {
    const std::string_view name = std::string_view(upper).substr(0, 3);
    const TimeVaryingCovariate::Outer outer = name == "LOG"   ? TimeVaryingCovariate::Outer::Log
                                              : name == "EXP" ? TimeVaryingCovariate::Outer::Exp
                                              : name == "ABS" ? TimeVaryingCovariate::Outer::Abs
                                                              : TimeVaryingCovariate::Outer::None;
    if (outer != TimeVaryingCovariate::Outer::None) {
      tvc.outer = outer;
      expression = expression.substr(4, expression.size() - 5);
    }
  }
  // The added mark closes the last operand, so that it is stored like the others.
  expression += ';';
  size_t start = 0;
  int depth = 0;
  for (size_t p = 0; p < expression.size(); ++p) {
    const char c = expression[p];
    if (c == '(') ++depth;
    if (c == ')') --depth;
    // Within parentheses nothing splits, so a name in them reaches ReadOperand whole.
    if (depth > 0 || kOperators.find(c) == std::string_view::npos) continue;
    // A sign that begins an operand, as in a*-3, is no operation.
    if ((c == '-' || c == '+') &&
        Trim(std::string_view(expression).substr(start, p - start)).empty()) {
      continue;
    }
    if (tvc.terms.size() == kMostOperations) {
      Fail(engine, Message::TimeVaryingCovariateRefused,
           format::Text("('TVC',I2,1X,'has too many operations (max=15).')", covariate));
    }
    const std::string_view operand = std::string_view(expression).substr(start, p - start);
    // Each operand is stored with the operator that follows it: a*t+b becomes a with *, t with +
    // and b with the end mark.
    tvc.terms.emplace_back(ReadOperand(engine, operand, tvc, tvc.terms.size() + 1, covariate),
                           c == '$' ? ';' : c);
    start = p + 1;
    if (c == ';' || c == '$') break;
  }
}

// Accepts an expression alone, [condition]expression, or subject:[condition]expression, where the
// subject is the value given when the condition fails.
TimeVaryingCovariate ParseOne(Engine& engine, std::string_view text, size_t covariate) {
  TimeVaryingCovariate tvc;
  const size_t close = text.find(']');
  if (close == std::string_view::npos) {
    ReadExpression(engine, text, tvc, covariate);
    return tvc;
  }
  std::string_view condition = text.substr(0, close + 1);
  if (const size_t colon = condition.find(':'); colon != std::string_view::npos) {
    tvc.subject = ReadOperand(engine, condition.substr(0, colon), tvc, 0, covariate);
    if (colon + 1 >= condition.size() || condition[colon + 1] != '[') {
      FailOperand(engine, 0, covariate);
    }
    condition = condition.substr(colon + 2);
  } else {
    condition = condition.substr(1);
  }
  ReadCondition(engine, condition, tvc, covariate);
  ReadExpression(engine, text.substr(close + 1), tvc, covariate);
  return tvc;
}

// The tolerance absorbs rounding at a limit: 3.9999995 passes as >= 4, but > and < have none. The
// default case is #, not equal by more than the tolerance.
bool Compare(double a, char relation, double b) {
  switch (relation) {
    case '>':
      return a > b;
    case 'G':
      return a > b - kTolerance;
    case '<':
      return a < b;
    case 'L':
      return a < b + kTolerance;
    case '=':
      return b - kTolerance < a && a < b + kTolerance;
    default:
      return a > b + kTolerance || a < b - kTolerance;
  }
}

// v op w, or nothing where it is not defined.
std::optional<double> Apply(double v, char op, double w) {
  switch (op) {
    case '*':
      return v * w;
    case '/':
      if (std::abs(w) < 1e-20) return std::nullopt;
      return v / w;
    case '^':
      if (v <= 0) return std::nullopt;
      return std::pow(v, w);
    case '@':
      // Bounds the exponent, so the result cannot pass e^63.
      if (std::abs(v * w) > 63) return std::nullopt;
      return std::exp(v * w);
    case '!':
      return std::max(v, w);
    case '#':
      return std::min(v, w);
    case '&':
      return v > w ? 1.0 : 0.0;
    // % keeps the positive part of the difference and _ the negative: 5 % 3 is 2 and 3 % 5 is 0,
    // while 3 _ 5 is -2.
    case '%':
      return std::max(v - w, 0.0);
    case '_':
      return std::min(v - w, 0.0);
    default:
      return v;
  }
}

}  // namespace

std::vector<TimeVaryingCovariate> ParseTimeVaryingCovariates(
    Engine& engine, const std::vector<std::string>& texts) {
  std::vector<TimeVaryingCovariate> covariates;
  for (size_t i = 0; i < texts.size(); ++i) {
    covariates.push_back(ParseOne(engine, texts[i], i + 1));
  }
  return covariates;
}

struct TimeVaryingEvaluator::State {
  std::vector<TimeVaryingCovariate> covariates;
  std::vector<SeriesList> values;                            // of each covariate's variables
  std::vector<size_t> rows;                                  // of the data, for the message
  // Only the first failure is kept, with the row in the data rather than the place in the sample.
  mutable std::optional<std::pair<size_t, size_t>> failure;  // covariate, row

  double OperandValue(const CovariateOperand& operand, const SeriesList& x, size_t j,
                      size_t r) const {
    switch (operand.kind) {
      case CovariateOperand::Kind::Constant:
        return operand.value;
      case CovariateOperand::Kind::OfSpell:
        return x[operand.variable][j];
      case CovariateOperand::Kind::AtExit:
        return x[operand.variable][r];
    }
    return 0;
  }

  std::optional<double> Value(size_t c, size_t j, size_t r) const {
    const TimeVaryingCovariate& tvc = covariates[c];
    const SeriesList& x = values[c];
    if (!tvc.condition.empty()) {
      double total = 0, product = 1;
      for (const TimeVaryingCovariate::Comparison& comparison : tvc.condition) {
        product *= Compare(OperandValue(comparison.left, x, j, r), comparison.relation,
                           OperandValue(comparison.right, x, j, r));
        // & multiplies, and + or the bracket closes a product and adds it, so & binds tighter than
        // +. For t = 3, t>1&t<=4+t>9 gives 1*1 + 0 = 1, and a total above 0 means true.
        if (comparison.joined_by != '&') total += product, product = 1;
      }
      // When the condition fails the expression is not computed, so it cannot cause a failure
      // there, such as the logarithm of 0.
      if (total == 0) return tvc.subject ? OperandValue(*tvc.subject, x, j, r) : 0.0;
    }
    double total = 0;
    double v = OperandValue(tvc.terms.front().first, x, j, r);
    char pending = tvc.terms.front().second;
    for (size_t m = 1; m < tvc.terms.size(); ++m) {
      const double w = OperandValue(tvc.terms[m].first, x, j, r);
      // + and - close the running product into total; the other operators work on v at once, from
      // left to right and with equal rank. a-b*c sets total to a and v to -b, then v to -b*c, and
      // the sum is taken at the end.
      if (pending == '+' || pending == '-') {
        total += v;
        v = pending == '-' ? -w : w;
      } else {
        const std::optional<double> result = Apply(v, pending, w);
        if (!result) return std::nullopt;
        v = *result;
      }
      pending = tvc.terms[m].second;
    }
    const double value = total + v;
    switch (tvc.outer) {
      case TimeVaryingCovariate::Outer::Log:
        if (value <= 0) return std::nullopt;
        return std::log(value);
      case TimeVaryingCovariate::Outer::Exp:
        if (std::abs(value) >= 63) return std::nullopt;
        return std::exp(value);
      case TimeVaryingCovariate::Outer::Abs:
        return std::abs(value);
      default:
        return value;
    }
  }
};

TimeVaryingEvaluator::TimeVaryingEvaluator(Engine& engine, const EstimationSample& sample,
                                           std::vector<TimeVaryingCovariate> covariates)
    : state_(std::make_shared<State>()) {
  for (const TimeVaryingCovariate& tvc : covariates) {
    state_->values.push_back(GatherSeries(engine, sample, tvc.variables));
  }
  // Moved only after the loop has read the variables from the list.
  state_->covariates = std::move(covariates);
  state_->rows.assign(sample.rows.begin(), sample.rows.end());
}

TimeVaryingValues TimeVaryingEvaluator::Values() const {
  // The function holds a share of the state, so it can outlive the evaluator.
  return [state = state_](size_t j, size_t r, std::span<double> values) {
    for (size_t c = 0; c < values.size(); ++c) {
      const std::optional<double> value = state->Value(c, j, r);
      // A value that cannot be computed is given as 0 and noted, so a caller can finish its loop
      // before the error is raised.
      if (!value && !state->failure) state->failure = std::pair{c, state->rows[j]};
      values[c] = value.value_or(0);
    }
  };
}

void TimeVaryingEvaluator::RequireComputed(Engine& engine) const {
  if (!state_->failure) return;
  const auto [covariate, row] = *state_->failure;
  Fail(engine, Message::TimeVaryingCovariateNotComputable,
       format::Text("('Cannot compute TVC',I2,', Observation=',I6)", covariate + 1, row + 1));
}

void ListTimeVaryingCovariates(ReportLines& box, const std::vector<std::string>& texts) {
  box.AddLine("('Total Number of time dependent covariates=',I2)", texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    // The limit counts the lines already in the box as well, not just the covariates.
    if (box.lines().size() > kListedLines) {
      box.AddLine("('TVCs',I3,' to',I3,' not shown.')", i + 1, texts.size());
      return;
    }
    box.AddLine("(I2,'.',2X,A)", i + 1, texts[i].substr(0, 40));
  }
}

}  // namespace rorode
