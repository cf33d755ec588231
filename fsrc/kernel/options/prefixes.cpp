/*
 * Handles the parts of a command that come before the model itself: the IF[...] prefix that
 * narrows the sample, the (scalar relation value) condition that decides whether the model is
 * estimated, and the opening of IMPUTE. The prefix is cut from the text and changes the engine's
 * sample, so it must be applied before the rest is split and read. The condition changes nothing
 * and either returns or fails. For IMPUTE, the action and the model code are settled here, and the
 * sample is opened to all rows before a prefix can narrow it.
 */
#include "kernel/options/prefixes.h"

#include <cmath>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/names.h"
#include "common/options/imputation_options.h"
#include "common/run_control.h"
#include "common/sample.h"
#include "common/scalar_table.h"
#include "common/scanning.h"
#include "common/text.h"
#include "data/sample_commands.h"
#include "expressions/condition.h"
#include "format/format.h"

namespace rorode {
namespace {

// Lets the tag command build its sample in the engine, copies that, and then keeps the rows of the
// current sample that are in it. The inner block ends the guard first, so the last line works on
// the sample the caller had and not on the tagged one.
Sample RowsWithTags(Engine& engine, std::string_view tags) {
  Sample tagged;
  {
    const SampleGuard guard(engine);
    DefineSampleTags(engine, SampleChange::Include, "NEW;" + std::string(tags));
    tagged = engine.sample();
  }
  ResetSampleVariable(engine);
  return engine.sample().Where([&](size_t row) { return tagged.Contains(row); });
}

// Text in brackets of its own is a list of tags, anything else a condition. `observation` counts
// the rows visited from 0, while `row` is the place in the data; the two differ as soon as the
// sample has gaps.
Sample RowsWhere(Engine& engine, std::string_view text) {
  if (text.starts_with('[')) return RowsWithTags(engine, text);
  Condition condition(engine, text);
  size_t observation = 0;
  return engine.sample().Where([&](size_t row) { return condition.HoldsAt(row, observation++); });
}

// Equality allows for rounding: 0.9999999 = 1 holds, as the two differ by 1e-7. The comparisons >
// and < are exact. Whatever is not =, # or > is taken as <, so the caller must pass one of the
// four.
bool Holds(double scalar, char relation, double value) {
  constexpr double kTolerance = 1e-6;
  if (relation == '=') return std::abs(scalar - value) < kTolerance;
  if (relation == '#') return std::abs(scalar - value) > kTolerance;
  return relation == '>' ? scalar > value : scalar < value;
}

// FI is tested before the single letters, because F alone is a valid type of an equation. Filling
// leaves the model code as it is.
void ReadImputationType(Engine& engine, std::string_view type, ModelOptions& options) {
  ImputationOptions& imputation = *options.imputation;
  if (type.starts_with("FI")) {
    imputation.action = ImputeAction::Fill;
    return;
  }
  imputation.action = ImputeAction::Fit;
  imputation.type = type.empty() ? ' ' : type.front();
  if (!IsOneOf(imputation.type, "MBFTCO")) {
    Fail(engine, Message::ImputeSetupRefused, "TYPE must be M, B, F, C, T or O in IMPUTE command");
  }
  // The types B, F and T share the last branch and are fitted as Logit.
  options.code = imputation.type == 'M'   ? ModelCode::Regress
                 : imputation.type == 'C' ? ModelCode::Poisson
                 : imputation.type == 'O' ? ModelCode::Ordered
                                          : ModelCode::Logit;
}

// The three that an equation needs come first; any after them are options of its model.
void ReadImputationEquation(Engine& engine, ModelOptions& options) {
  // Entries are struck off as they are found, in any order, and the loop ends when none is left.
  // With LHS, RHS and TYPE first, a following ;PTS=20 is not looked at; placed between them, it
  // fails.
  std::vector<std::string_view> needed{"LHS", "RHS", "TYP"};
  for (const std::string& specification : options.specifications) {
    if (needed.empty()) break;
    if (!BeginsWithOneOf(specification, "LHS RHS TYP")) {
      Fail(engine, Message::ImputeSetupRefused,
           "IMPUTE allows only LHS, RHS and Type specifications");
    }
    std::erase(needed, specification.substr(0, 3));
    if (specification.starts_with("TYP")) {
      ReadImputationType(engine, SpecificationValue(specification), options);
    }
  }
  if (!needed.empty()) {
    Fail(engine, Message::ImputeSetupRefused,
         "IMPUTE must contain LHS, RHS and Type specifications");
  }
  // The type has been used by now and is taken out before the rules for model options read the
  // rest.
  std::erase_if(options.specifications,
                [](const std::string& specification) { return specification.starts_with("TYP"); });
}

}  // namespace

// Returns the text without its first IF[...]. For LHS=Y;IF[X>0];RHS=ONE the brackets are at 8 and
// 12, the condition is X>0 and the result is LHS=Y;;RHS=ONE. Without a prefix, the text comes back
// as it was and the sample is not touched.
std::string ApplySamplePrefix(Engine& engine, std::string_view text) {
  const size_t start = text.starts_with("IF[") ? 0 : text.find(";IF[");
  if (start == std::string_view::npos) return std::string(text);
  size_t open = text.find('[', start);
  std::optional<size_t> close = FindClosingBracket(text, open);
  if (close && text.substr(*close).starts_with("]=")) {
    // IF[tags]=list]: the bracket of the prefix serves the name of the tags as well.
    const size_t second = text.find(']', *close + 1);
    // In IF[tags]=list] the first ] is at 7 and the second at 13. Moving `open` back from 2 to 1
    // keeps the bracket in the text, giving [tags]=list, and that bracket is what sends RowsWhere
    // to the tags.
    close = second == std::string_view::npos ? std::nullopt : std::optional(second);
    --open;
  }
  if (!close) {
    Fail(engine, Message::ConditionalModelRefused,
         "Did not find closing ] for MODEL;IF[sample setting]...");
  }

  // The rows are chosen and checked for being empty before the engine's sample is replaced.
  Sample chosen = RowsWhere(engine, text.substr(open + 1, *close - open - 1));
  if (chosen.empty()) Fail(engine, Message::SampleWouldBeEmpty);
  // Marks the sample as it is before the narrowing, so this has to come ahead of the move below.
  MarkSample(engine, "MDLSMPL_", engine.sample(), engine.data().missing().code);
  engine.sample() = std::move(chosen);
  return std::string(text.substr(0, start)) + ';' + std::string(text.substr(*close + 1));
}

bool IsCondition(const Option& option) {
  return option.text.starts_with('(') && option.text.ends_with(')');
}

// Needs a text that IsCondition has accepted: its two brackets guarantee a length of at least 2,
// so the subtraction cannot wrap. (A>0.5) is split at the first relation sign into the scalar A
// and the value 0.5. When the relation does not hold, the model is given up with a message that
// states it.
void RequireCondition(const Option& option) {
  Engine& engine = option.engine;
  const std::string_view text = option.text.substr(1, option.text.size() - 2);
  const size_t at = text.find_first_of("=#><");
  if (at == std::string_view::npos) {
    Fail(engine, Message::ConditionalModelRefused,
         "Setup for conditional model command has an error.");
  }
  const ScalarTable& scalars = engine.scalars();
  const auto scalar = LookupName(engine, scalars, text.substr(0, at));
  if (!scalar)
    Fail(engine, Message::ConditionalModelRefused,
         "Model ; (scalar reln value) ... $. Scalar unknown");
  const auto value = ResolveExpressionOperand(engine, text.substr(at + 1));
  if (!value)
    Fail(engine, Message::ConditionalModelRefused,
         "Model ; (scalar reln value) ... $ Bad value given.");
  if (Holds(scalars[*scalar], text[at], *value)) return;
  Fail(engine, Message::ConditionalModelRefused,
       format::Text("(A8,' is not ',A1,F12.5,'. Model is not estimated.')", scalars.name(*scalar),
                    text[at], *value));
}

// Looks at the first specification alone to tell DELETE and LIST from an equation. DELETE keeps
// the rest of that specification as it stands and returns with the sample unchanged.
void ReadImputeCommand(Engine& engine, ModelOptions& options) {
  constexpr std::string_view kDelete = "DELETE";
  ImputationOptions& imputation = *options.imputation;
  const std::string first = options.specifications.empty() ? "" : options.specifications.front();
  if (first.starts_with(kDelete)) {
    imputation.action = ImputeAction::Delete;
    imputation.deleted = first.substr(kDelete.size());
    return;
  }
  if (first.starts_with("LIST")) {
    imputation.action = ImputeAction::List;
  } else if (engine.run().IsReplicationActive()) {
    Fail(engine, Message::ImputeSetupRefused, "IMPUTE;Lhs= . . . must precede EXEC;Imputation ...");
  } else {
    ReadImputationEquation(engine, options);
    options.output.quiet = true;
  }
  // Reached for LIST and for equations. ReadCommand applies the prefix afterwards, so IF[...] of
  // an equation chooses from all rows and not from the sample that was current.
  SampleAllRows(engine);
}

}  // namespace rorode
