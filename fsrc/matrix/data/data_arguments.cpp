/*
 * Reads the argument text of a data function into lists of terms, then loads their columns for the
 * sample and removes the incomplete rows. ReadDataArguments only resolves names; values are read
 * when Observations is constructed, so a caller can alter the lists in between. An empty list of
 * weights means no weighting. Once constructed, an Observations has at least one row.
 */
#include "matrix/data/data_arguments.h"

#include <algorithm>

#include "common/engine.h"
#include "common/names.h"
#include "common/run_control.h"
#include "common/text.h"
#include "common/variable_list.h"
#include "format/format.h"
#include "matrix/fault.h"
#include "numerics/linear_algebra.h"

namespace rorode::matrix {
namespace {

// Text that cannot be expanded and a list that comes out empty raise the same fault, chosen by the
// caller.
TermList ReadList(Engine& engine, std::string_view text, Message if_bad) {
  std::optional<TermList> terms = TryExpandVariableList(engine, text, {.lags = true});
  Require(terms && !terms->empty(), if_bad);
  return std::move(*terms);
}

DataArguments ReadPlainList(Engine& engine, std::string_view text, LoneVariable lone) {
  const TermList terms = ReadList(engine, text, Message::MatrixMomentFirstOperand);
  // Unless the last variable is the dependent one, the whole list is both X and Z. Otherwise a,b,y
  // gives x = a,b and z = y, and a single name is refused because X would be empty.
  if (lone != LoneVariable::Dependent) return {terms, terms};
  Require(terms.size() > 1, Message::MatrixMomentSecondOperand);
  return {{terms.begin(), terms.end() - 1}, {terms.back()}};
}

// Reads the terms again, one by one, to name the first that is missing. The break leaves just the
// inner loop, but once a name is found the later lists stop at their first term. The observation
// is a position in the sample; the message gives the row that it stands for, counted from 1.
[[noreturn]] void RefuseObservation(Engine& engine, const DataArguments& arguments,
                                    const Sample& sample, size_t observation) {
  std::string name;
  for (const TermList* terms : {&arguments.x, &arguments.z, &arguments.weights}) {
    for (const Term& term : *terms) {
      if (!name.empty()) break;
      const double value = GatherTerm(engine, term, sample)[observation];
      if (engine.data().IsMissingValue(value)) name = TermName(engine.data(), term);
    }
  }
  throw Fault(Message::MatrixObservationMissing,
              format::Text("('Observation ',I7,', variable ',A8,' is missing.')",
                           sample[observation] + 1, name));
}

}  // namespace

DataArguments ReadDataArguments(Engine& engine, std::string_view text, LoneVariable lone) {
  const std::optional<TermList> x = FindNamelist(engine, Before(text, ','));
  if (!x) return ReadPlainList(engine, text, lone);
  DataArguments arguments{*x, *x};
  const std::string_view rest = After(text, ',');
  if (rest.empty()) return arguments;

  const std::string_view second = Before(rest, ',');
  const std::string_view weights = After(rest, ',');
  const std::optional<TermList> z = FindNamelistOrVariable(engine, second);
  Require(z.has_value(), Message::MatrixMomentSecondOperand);
  const bool is_namelist = FindNamelist(engine, second).has_value();
  // A second namelist is Z. A lone variable is a weight or Z as the caller says, but with a third
  // argument it is Z in any case. Under WeightUnlessOne, X,w makes w a weight, while X,ONE and
  // X,w,e make ONE and w the Z.
  const bool is_weight = !is_namelist && weights.empty() &&
                         (lone == LoneVariable::Weight ||
                          (lone == LoneVariable::WeightUnlessOne && !z->front().is_one()));
  (is_weight ? arguments.weights : arguments.z) = *z;
  if (!weights.empty()) {
    arguments.weights = ReadList(engine, weights, Message::MatrixMomentThirdOperand);
    // The third argument may expand to more than e1 and e2; the rest is dropped.
    if (arguments.weights.size() > 2) arguments.weights.resize(2);
  }
  // The comma is looked for in the text, so a single name that expands to two weights does not
  // count as a second list.
  arguments.has_second_list = is_namelist || Contains(weights, ",");
  return arguments;
}

Observations::Observations(const Context& context, const DataArguments& arguments)
    : x_(GatherColumns(context.engine, arguments.x, context.sample)),
      z_(arguments.z == arguments.x ? x_
                                    : GatherColumns(context.engine, arguments.z, context.sample)),
      weights_(GatherColumns(context.engine, arguments.weights, context.sample)) {
  Engine& engine = context.engine;
  // The three sets are thinned together, so their rows stay aligned and a missing weight removes a
  // row just as a missing X does. The flags in kept refer to the rows before thinning, which is
  // what RefuseObservation needs.
  const std::vector<bool> kept = DropIncompleteRows(engine.data().missing(), {&x_, &z_, &weights_});
  if (count() < kept.size() && !engine.run().skip_missing) {
    const auto first = static_cast<size_t>(std::ranges::find(kept, false) - kept.begin());
    RefuseObservation(engine, arguments, context.sample, first);
  }
  Require(count() > 0, Message::MatrixMissingData);
}

double Observations::total_weight() const {
  // Given weights can add up to zero, so callers that divide by this must check it.
  return weights_.empty() ? static_cast<double>(count()) : Sum(first_weight());
}

}  // namespace rorode::matrix
