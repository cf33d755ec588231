// ;TVC=subject:[condition]expression: covariates of the proportional hazards model whose value for
// a spell may depend on the exit whose risk set is formed. A variable in parentheses is read at the
// row of that exit. Without the condition the covariate is the expression; where the condition
// fails it is the subject, or 0.
//
// The expression is a sum of terms; the operators * / ^ @ (exp(v w)) ! (larger) # (smaller)
// & (v > w) % (v - w if positive) and _ (v - w if negative) bind tighter than + and -, and apply
// from left to right. It may be wrapped in one LOG(), EXP() or ABS(). The condition is
// comparisons > >= < <= = # joined by & (and) and + (or), and as a sum of products.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/report_lines.h"
#include "common/term.h"
#include "criteria/estimation_sample.h"
#include "likelihoods/survival/cox_partial_likelihood.h"

namespace rorode {

class Engine;

// A constant, a variable of the spell, or a variable at the row of the exit.
struct CovariateOperand {
  enum class Kind { Constant, OfSpell, AtExit };
  Kind kind = Kind::Constant;
  double value = 0;
  size_t variable = 0;  // in TimeVaryingCovariate::variables
};

struct TimeVaryingCovariate {
  enum class Outer { None, Log, Exp, Abs };
  struct Comparison {
    CovariateOperand left, right;
    char relation = '>';   // > G (>=) < L (<=) = #
    char joined_by = ']';  // & or + to the next comparison; ] after the last
  };

  std::optional<CovariateOperand> subject;
  std::vector<Comparison> condition;  // empty when there is none
  // Each operand with the operator after it; the last has ';'.
  std::vector<std::pair<CovariateOperand, char>> terms;
  Outer outer = Outer::None;
  std::vector<Term> variables;
};

// Refuses a specification that cannot be read, with the messages of a condition and 486.
std::vector<TimeVaryingCovariate> ParseTimeVaryingCovariates(Engine& engine,
                                                             const std::vector<std::string>& texts);

// The covariates' values over a sample. An operation that cannot be done (a logarithm of 0, a
// division by 0) is kept, and the first is reported by RequireComputed.
class TimeVaryingEvaluator {
 public:
  TimeVaryingEvaluator(Engine& engine, const EstimationSample& sample,
                       std::vector<TimeVaryingCovariate> covariates);

  TimeVaryingValues Values() const;
  // Message 674 for the first value that could not be computed.
  void RequireComputed(Engine& engine) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

void ListTimeVaryingCovariates(ReportLines& box, const std::vector<std::string>& texts);

}  // namespace rorode
