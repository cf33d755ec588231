// ;TVC=[subject:][condition]expression: covariates of the proportional hazards model whose value
// for a spell depends on the exit whose risk set is formed. A variable written in parentheses is
// read at the row of that exit.
#pragma once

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
  std::optional<CovariateOperand> subject;  // its value when the condition fails; else 0
  // Comparisons joined left to right by & and + (a sum of products); empty when there is none.
  struct Comparison {
    CovariateOperand left, right;
    char relation = '>';   // > G(>=) < L(<=) = #
    char joined_by = ']';  // & + ] to the next
  };
  std::vector<Comparison> condition;
  // operand, then the operator that follows it: + - * / ^ @ ! # & % _ and ; at the end
  std::vector<std::pair<CovariateOperand, char>> terms;
  Outer outer = Outer::None;
  std::vector<Term> variables;
};

std::vector<TimeVaryingCovariate> ParseTimeVaryingCovariates(Engine& engine,
                                                             const std::vector<std::string>& texts);

TimeVaryingValues TimeVaryingEvaluator(Engine& engine, const EstimationSample& sample,
                                       const std::vector<TimeVaryingCovariate>& covariates);

void ListTimeVaryingCovariates(ReportLines& box, const std::vector<std::string>& texts);

}  // namespace rorode
