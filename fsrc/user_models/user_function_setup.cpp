/*
 * Turns the options of a user's model into the functions, labels and start values that its
 * evaluation needs. SetUpUserFunctions directs the work: it collects either numbered functions or
 * one text that CutFunctionText divides into subfunctions and a main function, then reads the
 * start values and labels. SetUpIntegration may then add parameters, appending a label and a start
 * value together so that the two lists stay parallel. The limit on parameters and the name
 * conflicts are therefore tested after it, and WALD functions are named last, against the finished
 * labels. The helpers rely on Fail not returning.
 */
#include "user_models/user_function_setup.h"

#include <algorithm>

#include "common/engine.h"
#include "common/list_tables.h"
#include "common/matrix_table.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/names.h"
#include "common/options/mixture_options.h"
#include "common/options/user_model_options.h"
#include "common/output.h"
#include "common/scalar_table.h"
#include "common/scanning.h"
#include "common/text.h"
#include "estimation/restricted_start.h"
#include "format/format.h"
#include "numerics/linear_algebra.h"
#include "numerics/quadrature.h"
#include "numerics/random/generator.h"

namespace rorode {
namespace {

// What else a name stands for, in the words of the messages; nothing if it is free.
// The results that every model leaves (B, VARB, S, RHO, ...) are no conflict for a parameter, whose
// label the function reads first: they would refuse the commonest labels.
std::string_view KindOfName(Engine& engine, std::string_view name, bool parameter) {
  // Each test overwrites the one before, so a name found in several tables is reported as the last
  // kind found: a variable that is also a scalar is called a scalar. The words fill the A8 field
  // of the messages, and callers take an empty result to mean that the name is free. The name must
  // come in upper case to match PI and N.
  std::string_view kind;
  if (name == "PI" || name == "N") kind = parameter ? "scalar  " : "RsvdWord";
  if (engine.data().Find(name)) kind = parameter ? "variable" : "Variable";
  const std::optional<ScalarId> scalar = engine.scalars().Find(name);
  if (scalar && !(parameter && ScalarTable::IsReserved(*scalar))) {
    kind = parameter ? "scalar  " : "ScalarNm";
  }
  const std::optional<MatrixId> matrix = engine.matrices().Find(name);
  if (matrix && !(parameter && MatrixTable::IsReserved(*matrix))) {
    kind = parameter ? "matrix  " : "MatrixNm";
  }
  if (!parameter && engine.namelists().Find(name)) kind = "Namelist";
  return kind;
}

// Only the first four characters decide, so the blanks must be squeezed out beforehand. SUM(x)
// gives Sum, but 2*SUM(x) gives None. The text itself is left as it is.
UserFunctionText::OverGroup OverGroupOf(std::string_view expression) {
  using enum UserFunctionText::OverGroup;
  const std::string head = UpperCaseText(expression.substr(0, 4));
  if (head == "SUM(") return Sum;
  if (head == "GMN(") return Mean;
  if (head == "PRD(") return Product;
  return None;
}

std::vector<std::string> DefaultLabels(size_t count) {
  std::vector<std::string> labels;
  for (size_t k = 1; k <= count; ++k) labels.push_back("B" + std::to_string(k));
  return labels;
}

// Runs after the integration is set up, so the labels added for scales and correlations are tested
// as well. The first conflict ends the run.
void CheckLabels(Engine& engine, const std::vector<std::string>& labels) {
  for (const std::string& label : labels) {
    const std::string name = UpperCaseText(label);
    const std::string_view kind = KindOfName(engine, name, true);
    if (!kind.empty()) {
      Fail(engine, Message::ParameterNameConflict,
           format::Text("('Conflict: param. and ',A8,' have the same name: ',A8)", kind, label));
    }
  }
}

// The variable of integration, and for ;SDV its scales and correlations, which join the parameters.
void SetUpIntegration(Engine& engine, const ModelOptions& options, UserFunctionSetup& setup) {
  constexpr double kFirstScale = 0.0001;
  const UserModelOptions& user = *options.user_model;
  // If several are given, the Laguerre variable comes before the Hermite one, and that before the
  // simulated one.
  const OptionText& given = user.laguerre_variable  ? user.laguerre_variable
                            : user.hermite_variable ? user.hermite_variable
                                                    : user.simulation_variable;
  if (!given) return;
  const std::string name = ShortName(UpperCaseText(SqueezeBlanks(*given)));
  UserFunctionSpecification& specification = setup.specification;
  // A name of integration must be unused everywhere, because the function's text refers to it like
  // any other name. The parameter test sees the labels added so far, those of earlier scales
  // included.
  const auto check = [&](const std::string& variable) {
    if (engine.data().Find(variable)) {
      Fail(engine, Message::QuadratureNameTaken,
           "Variable name for quadrature equals a variable name.");
    }
    if (engine.matrices().Find(variable)) {
      Fail(engine, Message::QuadratureNameTaken,
           "Variable name for quadrature equals a matrix name.");
    }
    if (engine.scalars().Find(variable)) {
      Fail(engine, Message::QuadratureNameTaken,
           "Variable name for quadrature equals a scalar name.");
    }
    if (FindParameter(specification, variable)) {
      Fail(engine, Message::QuadratureNameTaken,
           "Variable name for quadrature equals a parameter name.");
    }
  };
  RandomPart& random = specification.random;
  const EstimationSettings& settings = options.settings;
  random.seed = engine.table<RandomGenerator>().seed();
  random.source = options.simulation.draw_type == DrawType::Halton
                      ? RandomPart::Draws::Halton
                      : RandomPart::Draws::PseudoRandom;
  const OptionText& deviations = options.mixture->standard_deviations;
  if (user.simulation_variable && deviations) {
    setup.integration = IntegrationKind::CorrelatedSimulation;
    const std::vector<std::string_view> items = SplitOutsideBrackets(*deviations, ',');
    if (items.size() > RandomPart::kMostComponents) {
      Fail(engine, Message::TooManyRandomSpecifications,
           "Expected no more than 5 specifications in ;SDV=list of 1 or *s");
    }
    for (size_t k = 1; k <= items.size(); ++k) {
      // The name is cut to seven characters to leave room for the digit, and the limit on items
      // keeps that digit single. With the variable V and ;SDV=1,* the components are V1 and V2,
      // and only V2 gets a parameter, S_V2.
      RandomPart::Component component{SqueezeBlanks(format::Text("(A7,I1)", name.substr(0, 7), k))};
      check(component.name);
      if (SqueezeBlanks(items[k - 1]) == "*") {
        // The index is taken before the label is appended, so it is the position the label is
        // about to get: after B1 and B2 it is 2. An item other than * adds no parameter.
        component.scale = specification.labels.size();
        specification.labels.push_back(
            SqueezeBlanks(format::Text("('S_',A5,I1)", name.substr(0, 5), k)));
        setup.start.push_back(kFirstScale);
      }
      random.components.push_back(std::move(component));
    }
    if (items.size() > 1 && options.heterogeneity.correlated) {
      // The correlations form one block after all the scales, which is why they wait until the
      // loop over the items has ended. Three components add c_(1,2), c_(1,3) and c_(2,3) in that
      // order, so a reader of the block must count the pairs in the same way.
      random.first_correlation = specification.labels.size();
      for (size_t k = 2; k <= items.size(); ++k) {
        for (size_t j = 1; j < k; ++j) {
          specification.labels.push_back(format::Text("('c_(',I1,',',I1,')')", j, k));
          setup.start.push_back(0.0);
        }
      }
    }
  } else {
    // Without a list in ;SDV there is one variable of integration, and no parameter is added.
    check(name);
    random.components.push_back({name});
    if (user.laguerre_variable) {
      setup.integration = IntegrationKind::Laguerre;
      random.rule = GaussLaguerre(LaguerreRuleSize(settings.laguerre_points));
    } else if (user.hermite_variable) {
      setup.integration = IntegrationKind::Hermite;
      random.rule = NormalExpectationRule(HermiteRuleSize(settings.hermite_points));
    } else {
      setup.integration = IntegrationKind::Simulation;
    }
  }
  // At least one draw is kept, whatever the setting.
  random.draws = std::max<size_t>(settings.draws, 1);
}

// ;Fn*=name=text(j1:j2) stands for the functions text<j1> to text<j2>, named name<j>.
void AddRepeatedFunctions(Engine& engine, const OptionText& given,
                          std::vector<UserFunctionText>& functions) {
  if (!given) return;
  const auto refuse = [&] {
    Fail(engine, Message::PartialsSetupRefused, "Error in construction FN*=label*vector(j1:j2)");
  };
  std::string text = SqueezeBlanks(*given);
  std::string name;
  constexpr size_t kNameWithin = 10;
  // Only an equals sign among the first ten characters ends a name; a later one stays in the text.
  if (const size_t equals = text.find('='); equals != std::string::npos && equals < kNameWithin) {
    name = UpperCaseText(text.substr(0, equals));
    text = text.substr(equals + 1);
  }
  const size_t open = text.find('(');
  // Without an opening bracket the colon counts as missing too, so one test refuses both.
  const size_t colon = open == std::string::npos ? open : text.find(':', open);
  if (colon == std::string::npos || !text.ends_with(')')) refuse();
  // In X(1:3) the bracket is at 1 and the colon at 3, so the limits are cut out as 1 and 3, and
  // the functions become X1, X2 and X3.
  const std::optional<int> first = ResolveInteger(engine, text.substr(open + 1, colon - open - 1));
  const std::optional<int> last =
      ResolveInteger(engine, text.substr(colon + 1, text.size() - colon - 2));
  // The range must ascend from at least 1, so 2:2 is refused. The signs and the order are tested
  // before the cast to an unsigned count, which a negative difference would turn into a huge
  // number.
  if (!first || !last || *first <= 0 || *first >= *last ||
      functions.size() + static_cast<size_t>(*last - *first + 1) >
          UserFunctionSpecification::kMostFunctions) {
    refuse();
  }
  const std::string stem = text.substr(0, open);
  for (int j = *first; j <= *last; ++j) {
    const std::string index = std::to_string(j);
    UserFunctionText function{.text = stem + index};
    // The name gives up one or two characters to the index, so that together they take no more
    // than eight for indices up to 99.
    if (!name.empty()) function.alternative_name = name.substr(0, j >= 10 ? 6 : 7) + index;
    functions.push_back(std::move(function));
  }
}

// A WALD function written name=expression is labelled by the name, if that is free and is no
// parameter's label.
void NameWaldFunctions(Engine& engine, UserFunctionSpecification& specification) {
  constexpr size_t kNameWithin = 9;
  for (UserFunctionText& function : specification.functions) {
    // The first equals sign decides, and it must follow one to eight characters. ME=b1*b2 becomes
    // the function b1*b2 named ME, while a<=b and a==b are left whole.
    const size_t equals = function.text.find('=');
    if (equals == std::string::npos || equals == 0 || equals >= kNameWithin) continue;
    // a comparison, not a name
    if (std::string_view("<>!=").find(function.text[equals - 1]) != std::string_view::npos ||
        (equals + 1 < function.text.size() && function.text[equals + 1] == '=')) {
      continue;
    }
    const std::string name = ShortName(UpperCaseText(function.text.substr(0, equals)));
    // The name is removed from the text before it is tested, so a name that is refused still
    // leaves a plain expression, only without its alternative name.
    function.text = function.text.substr(equals + 1);
    if (FindParameter(specification, name)) {
      engine.out().WriteOutputLine("Alternative function name may not equal a label.");
    } else if (CheckNameAvailable(engine, name, NameKind::Function)) {
      function.alternative_name = name;
    }
  }
}

// WALD without ;Start takes the values of B; there are none before a model has been fitted, when B
// and VARB hold a zero each.
std::optional<Vector> LastEstimates(Engine& engine) {
  const Matrix& b = engine.matrices()[matrix_id::kB];
  const Matrix& v = engine.matrices()[matrix_id::kVarb];
  const auto is_zero = [](double value) { return value == 0; };
  // Both matrices must be zero for the estimates to count as absent: a B of zeros beside a VARB
  // with a nonzero element is a genuine result and is used.
  if (b.elements().empty() ||
      (std::ranges::all_of(b.elements(), is_zero) && std::ranges::all_of(v.elements(), is_zero))) {
    return std::nullopt;
  }
  return ToVector(b.elements());
}

}  // namespace

// Every piece but the last has to be name=expression; the last is the main function. The text
// u=b1*x|exp(u) gives the subfunction u with b1*x, then exp(u) without a name. With panel set, the
// head of each piece is examined for an operation over the group; with integrals set, for NTG.
std::vector<UserFunctionText> CutFunctionText(Engine& engine, std::string_view text, bool panel,
                                              bool integrals) {
  std::vector<std::string_view> pieces;
  size_t begin = 0;
  for (size_t at = 0; at < text.size(); ++at) {
    // Both characters separate pieces wherever they stand, inside brackets too.
    if (text[at] != '|' && text[at] != ':') continue;
    if (pieces.size() == kMostSubfunctions) {
      Fail(engine, Message::FunctionSetup, "Number of subfunctions must be less than 51.=");
    }
    pieces.push_back(text.substr(begin, at - begin));
    begin = at + 1;
  }
  // The last piece is added even when it is empty, so the result has at least one function and the
  // caller can subtract one from its size to find the main function.
  pieces.push_back(text.substr(begin));

  constexpr size_t kMostDerivativeBlocks = 9;
  size_t derivative_blocks = 0;
  std::vector<UserFunctionText> functions;
  for (size_t i = 0; i < pieces.size(); ++i) {
    UserFunctionText function;
    std::string_view expression = pieces[i];
    if (i + 1 < pieces.size()) {
      const size_t equals = expression.find('=');
      if (equals == std::string_view::npos) {
        Fail(engine, Message::FunctionSetup, "Expected subfunction name to appear in FCN=....");
      }
      const std::string name = UpperCaseText(SqueezeBlanks(expression.substr(0, equals)));
      function.name = ShortName(name);
      // _D(label'namelist): the derivative with respect to the index whose coefficients begin at
      // the label and multiply the namelist's variables, named g1 to g9. The derivatives that the
      // estimation uses are computed from the function itself.
      const bool is_block = name.starts_with("_D(") && name.ends_with(')') && Contains(name, "'") &&
                            derivative_blocks < kMostDerivativeBlocks &&
                            engine.namelists().Find(Before(After(name, '\''), ')'));
      // If X is a namelist, _D(b1'X) becomes g1 and the next such name g2. These made names skip
      // the conflict test, while a _D name that fails one of the conditions goes through it like
      // any other.
      if (is_block) function.name = "g" + std::to_string(++derivative_blocks);
      const std::string_view kind = is_block ? "" : KindOfName(engine, function.name, false);
      if (!kind.empty()) {
        Fail(engine, Message::FunctionSetup,
             format::Text("('Invalid subfunction name ',A8,' is a ',A8,'.')", function.name, kind));
      }
      expression = expression.substr(equals + 1);
    }
    function.text = SqueezeBlanks(expression);
    if (panel) function.over_group = OverGroupOf(function.text);
    if (integrals && UpperCaseText(function.text.substr(0, 4)) == "NTG(") {
      function.integrated = true;
      // Dropping three characters keeps the opening bracket, so NTG(f*g) becomes (f*g) with its
      // brackets still in balance.
      function.text = function.text.substr(3);
    }
    functions.push_back(std::move(function));
  }
  return functions;
}

UserFunctionSetup SetUpUserFunctions(Engine& engine, const ModelOptions& options, bool numbered) {
  const UserModelOptions& user = *options.user_model;
  UserFunctionSetup setup;
  UserFunctionSpecification& specification = setup.specification;
  // A request for numbered functions falls back to the single function if that is the only one
  // given, and the rest of the setup then treats it as such, integration included.
  if (numbered && user.function && user.functions.empty()) numbered = false;
  const bool wald = options.code == ModelCode::Wald;
  if (numbered) {
    for (const std::string& text : user.functions) {
      specification.functions.push_back({.text = SqueezeBlanks(text)});
    }
    if (wald) AddRepeatedFunctions(engine, user.repeated_function, specification.functions);
    if (specification.functions.empty()) Fail(engine, Message::FunctionsRequired);
    setup.equations = specification.functions.size();
  } else {
    const bool integrals =
        user.laguerre_variable || user.hermite_variable || user.simulation_variable;
    specification.functions = CutFunctionText(engine, user.function.value_or(""),
                                              options.panel.periods.given(), integrals);
    // The functions keep the order of the text, so the main function is the last.
    specification.main_function = specification.functions.size() - 1;
  }

  // WALD turns to the last estimates only where no start values are given; every other model must
  // have its own. An empty vector is refused just like a missing one.
  std::optional<Vector> start = wald && !options.parameters.start
                                    ? LastEstimates(engine)
                                    : TryReadGivenStart(engine, options.parameters);
  if (!start || start->empty()) Fail(engine, Message::MinimizeBadStartValues);
  setup.start = std::move(*start);
  specification.labels = options.output.labels ? ReadParameterLabels(options.output.labels)
                                               : DefaultLabels(setup.start.size());

  // Must come before the integration, which appends to both lists: compared here, the counts are
  // those that the user gave.
  if (specification.labels.size() != setup.start.size()) {
    Fail(engine, Message::NonlinearStartCount);
  }
  if (!numbered) SetUpIntegration(engine, options, setup);
  // Tested after the integration so that its scales and correlations count towards the limit.
  if (specification.labels.size() > kMostParameters) Fail(engine, Message::ModelTooLarge);
  CheckLabels(engine, specification.labels);
  if (wald) NameWaldFunctions(engine, specification);
  return setup;
}

// Empty items are dropped, so a,,b gives two labels; with three start values the setup then fails
// on the count. The case is kept for the tables, and the comparisons convert it themselves.
std::vector<std::string> ReadParameterLabels(const OptionText& text) {
  std::vector<std::string> labels;
  if (!text) return labels;
  for (const std::string_view item : SplitOutsideBrackets(*text, ',')) {
    const std::string label = SqueezeBlanks(item);
    if (!label.empty()) labels.push_back(ShortName(label));
  }
  return labels;
}

// Case and blanks are ignored on the wanted label, case alone on the stored ones, which were
// squeezed when read. If a label occurs twice, the first position is returned.
std::optional<size_t> FindParameter(const UserFunctionSpecification& specification,
                                    std::string_view label) {
  const std::string wanted = UpperCaseText(SqueezeBlanks(label));
  const auto found = std::ranges::find_if(
      specification.labels, [&](const std::string& name) { return UpperCaseText(name) == wanted; });
  if (found == specification.labels.end()) return std::nullopt;
  return static_cast<size_t>(found - specification.labels.begin());
}

}  // namespace rorode
