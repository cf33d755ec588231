/*
 * Checks the arguments of one CALC function against the rules in its Function record, runs its
 * body and refuses a result that is not finite. CheckArguments has to come first, because the
 * bodies may rely on the ranges it enforces. A body takes plain numbers, numbers with the engine's
 * random generator, or the call itself, through which it reaches the sample, its columns and the
 * output. Fail does not return, so no error value travels back to the expression.
 */
#include "expressions/calc/call.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "common/engine.h"
#include "common/messages.h"
#include "common/text.h"
#include "expressions/functions/registry.h"
#include "expressions/sample_summary.h"
#include "format/fitted_numbers.h"
#include "format/format.h"
#include "numerics/random/generator.h"

namespace rorode {
namespace {

// Why a value does not pass; nothing if it does.
std::optional<std::string_view> FindObjection(Check check, double x) {
  const auto label_if = [](bool refused, std::string_view label) {
    return refused ? std::optional(label) : std::nullopt;
  };
  switch (check) {
    case Check::None:
      break;
    case Check::Positive:
      return label_if(x <= 0.0, kNotPositiveLabel);
    case Check::NonNegative:
      return label_if(x < 0.0, "< 0");
    case Check::NonZero:
      return label_if(std::abs(x) < 1e-7, "=1");
    case Check::AtLeastOne:
    case Check::DegreesOfFreedom:
      // Degrees of freedom must also be whole, which CheckArguments tests in a second pass.
      return label_if(x < 1.0, kBelowOneLabel);
    case Check::Probability:
      return label_if(x <= 0.0 || x >= 1.0, "not 0-1");
    case Check::Correlation:
      return label_if(std::abs(x) >= 1.0, "absvl.>1");
    case Check::Moderate:
      return label_if(std::abs(x) > 70.0, kTooBigLabel);
    case Check::PositiveModerate:
      // Size is judged before sign: -80 is "too big", while -5 is "< = 0".
      if (const auto objection = FindObjection(Check::Moderate, x)) return objection;
      return FindObjection(Check::Positive, x);
  }
  return std::nullopt;
}

}  // namespace

void FailNotANumber(Engine& engine, const CalcArgument& argument) {
  Fail(engine, Message::CalcDataNotAllowed,
       format::Text("(A8,' may not appear in an expression.')", argument.name));
}

double CalcCall::Evaluate(const Function& function) const {
  CheckArguments(function);
  Outcome outcome = 0.0;
  if (const auto* scalar = std::get_if<ScalarFunction>(&function.body)) {
    outcome = (*scalar)(numbers());
  } else if (const auto* draw = std::get_if<RandomFunction>(&function.body)) {
    // The same generator that CALC;RAN(seed)$ seeds.
    outcome = (*draw)(numbers(), engine().table<RandomGenerator>());
  } else {
    outcome = std::get<CalcFunction>(function.body)(*this);
  }
  // Catches an overflow or a NaN from a body that itself reported success.
  if (!outcome.ok() || !std::isfinite(outcome.value)) Fail(Message::CalcNotComputable);
  return outcome.value;
}

void CalcCall::CheckArguments(const Function& function) const {
  if (size() < function.arity.least) Fail(Message::CalcBadArguments);
  // Arguments that were left out are not checked; they read as 0, which a check such as Positive
  // would refuse.
  const size_t checked = std::min(size(), function.checks.size());
  for (size_t i = 0; i < checked; ++i) {
    // Asking for the number would fail on a variable or namelist, so an argument that may be data
    // has to carry Check::None.
    if (function.checks[i] == Check::None) continue;
    if (const auto objection = FindObjection(function.checks[i], number(i))) {
      FailCheck(i, *objection);
    }
  }
  constexpr double kMostDegreesOfFreedom = 1e8;  // IsWholeNumber's largest
  // A separate pass, so that an argument out of range is reported before one that is not whole. It
  // starts at the second argument: 2.5 there is refused as parameter 1.
  for (size_t i = 1; i < checked; ++i) {
    if (function.checks[i] != Check::DegreesOfFreedom) continue;
    const double x = number(i);
    if (IsWholeNumber(x)) continue;
    if (x > kMostDegreesOfFreedom) {
      ReportNumberedMessage(engine(), Message::NonintegerDegreesOfFreedom,
                            "Degrees of freedom above 1E+08 given for t, F, or chi-sqrd.");
    } else {
      ReportNumberedMessage(engine(), Message::NonintegerDegreesOfFreedom);
    }
    FailCheck(i - 1, format::FormatToFit(x, 8, 2));  // numbered among the degrees of freedom
  }
}

Output& CalcCall::out() const { return engine().out(); }

double CalcCall::number(size_t i) const {
  if ((*this)[i].is_data()) FailNotANumber(engine(), (*this)[i]);
  return (*this)[i].value;
}

Arguments CalcCall::numbers() const {
  // A missing third number is 1, the others 0; the size lets a function tell an omitted argument
  // from a given one. Data among the first four fails.
  return {number(0), number(1), size() > 2 ? number(2) : 1.0, number(3), size()};
}

SharedColumn CalcCall::Values(const Term& term) const {
  return GatherTerm(engine(), term, sample());
}

Vector CalcCall::ValidValues(const Term& term) const {
  return WithoutMissing(Values(term), missing());
}

std::vector<Vector> CalcCall::CompleteCases(const TermList& terms) const {
  std::vector<SharedColumn> columns;
  for (const Term& term : terms) columns.push_back(Values(term));
  // Qualified because the member of the same name hides the free function, as it does for Fail
  // below.
  return rorode::CompleteCases(columns, missing());
}

MissingValue CalcCall::missing() const { return engine().data().missing(); }

std::string CalcCall::NameOf(const Term& term) const { return TermName(engine().data(), term); }

void CalcCall::Fail(Message message) const { rorode::Fail(engine(), message); }

void CalcCall::Fail(Message message, std::string_view text) const {
  rorode::Fail(engine(), message, text);
}

void CalcCall::FailCheck(size_t argument, std::string_view label) const {
  // Arguments are counted from 0 here and from 1 in the message.
  Fail(Message::CalcBadParameter, format::Text("('Cannot compute ',A3,'; parameter',I2,' is ',A8)",
                                               name_, argument + 1, label));
}

}  // namespace rorode
