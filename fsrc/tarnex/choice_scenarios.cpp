// ;Simulation and ;Scenario: the shares that the fitted model predicts with the data as they are
// and with attributes changed, their differences, and the arc elasticities of the change.

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/names.h"
#include "common/options/discrete_choice_options.h"
#include "common/options/mixture_options.h"
#include "common/output.h"
#include "common/plot_description.h"
#include "common/scanning.h"
#include "common/term.h"
#include "common/text.h"
#include "format/format.h"
#include "numerics/value_grid.h"
#include "tarnex/choice_changed_data.h"
#include "tarnex/choice_post_steps.h"
#include "tarnex/choice_predictions.h"
#include "tarnex/choice_results.h"
#include "tarnex/preference_merge.h"

namespace rorode {
namespace {

// The entry point at the end reads the scenario text into lists of items, then simulates the model
// first on the data as they are and next on each scenario's changed copy of them. Shares come from
// one path: changed data, probabilities by row, probabilities rescaled among the listed
// alternatives within a situation, and means over the situations. Those means feed the tables, the
// plot and the comparisons, while the probabilities by row feed the arc elasticities and the kept
// results. The base shares must exist before a scenario is shown, and a scenario with a plotted
// item ends the run early.
constexpr size_t kMostScenarios = 5;
constexpr size_t kMostScenarioItems = 20;
constexpr size_t kLongestScenarioValue = 100;
// The elasticities hold one number for each pair of alternatives and each attribute, so their
// storage grows with the square of the choice set: 300 alternatives already need 90,000 numbers
// per attribute.
constexpr size_t kMostArcAlternatives = 300;

constexpr size_t kMostPlotValues = 25;

// The order matters: ShowScenario uses the value of the enumerator as an index into its table of
// descriptions, so a new type needs a text at the same position there.
enum class ChangeType { Fix, Add, Multiply, Subtract, Divide, FixAfterBase, FixStarred, Plot };

// One change of one attribute. ReadItem fills it and data_of applies it to the rows whose
// alternative is in the list. The fields base and plot have a meaning only for the types named
// beside them.
struct ScenarioItem {
  VariableId attribute = VariableId::One;
  // In upper case and only for display; the changes find their data through the attribute.
  std::string name;
  // Positions in the choice set, not labels. ReadItem leaves every alternative here when the item
  // names none.
  std::vector<size_t> alternatives;
  ChangeType type = ChangeType::Fix;
  double value = 0;
  double base = 0;  // of ChangeType::FixAfterBase
  Vector plot;      // of ChangeType::Plot: the values, ascending
};

using Scenario = std::vector<ScenarioItem>;

// [PLOT]list: 4 to 25 values, or first(step)last, whose steps are made fewer to fit.
Vector ReadPlotValues(Engine& engine, std::string_view list) {
  // The checks below go on to use what they tested, so they depend on this call not coming back.
  const auto refuse = [&engine] {
    Fail(engine, Message::ChoiceScenarioBadPlot, "Problem reading [PLOT]list scenario");
  };
  const std::optional<OptionValues> read = TryReadOptionValue(engine, list);
  if (!read) refuse();
  if (read->is_grid) {
    // For a grid the three values are first, step and last, in that order.
    const double first = read->values[0];
    double step = read->values[1];
    const double last = read->values[2];
    // The division on the next step needs a step that is not close to zero.
    if (std::abs(step) <= 1.0e-5) refuse();
    // A range of more than 25 steps is cut to 20 equal ones. For 0(1)100 the quotient is 100, so
    // the step becomes 0.05 * 100 = 5. A step whose sign points away from last gives a negative
    // quotient and is left for the grid builder to judge.
    if ((last - first) / step > static_cast<double>(kMostPlotValues)) step = 0.05 * (last - first);
    ValueGrid grid = BuildValueGrid(first, step, last, kMostPlotValues);
    if (grid.status != GridStatus::Built) refuse();
    return std::move(grid.values);
  }
  Vector values = read->values;
  // Sorting lets the test below compare just the two ends, and gives the plot its axis range from
  // the first and last values.
  std::ranges::sort(values);
  // After the sort, front equal to back means that the values are all the same, which would leave
  // an axis of no width.
  if (values.size() <= 3 || values.front() >= values.back()) refuse();
  if (values.size() > kMostPlotValues) {
    Fail(engine, Message::ChoiceScenarioTooMany, "PLOT specification must be <= 25 values.");
  }
  return values;
}

// Marked as not returning, so callers can use an optional or a position straight after the check
// that guards it.
[[noreturn]] void Refuse(Engine& engine, Message message, std::string_view text) {
  Fail(engine, message, text);
}

// One item, name(alternatives)=value, of the text that runs to the next "/", "&" or the end.
ScenarioItem ReadItem(Engine& engine, const ChoiceSet& choices, std::string_view item) {
  // The first "=" divides the item, so any later one belongs to the value.
  const size_t equals = item.find('=');
  if (equals == std::string_view::npos) {
    Refuse(engine, Message::ChoiceScenarioNoEquals,
           "Expected to find Scenario: specification = value");
  }
  ScenarioItem read;
  std::string_view name = Trim(item.substr(0, equals));
  // Starts with every alternative; a list in parentheses replaces this below.
  for (size_t j = 0; j < choices.size(); ++j) read.alternatives.push_back(j);
  if (name.ends_with(')')) {
    const size_t open = name.find('(');
    if (open == std::string_view::npos) {
      Refuse(engine, Message::ChoiceScenarioUnbalanced,
             "Unbalanced parentheses in scenario specified.");
    }
    // The length leaves out the name, both parentheses and nothing else. For "price(car,bus)" the
    // size is 14 and open is 5, so 14 - 5 - 2 = 7 characters are taken from position 6: "car,bus".
    const NamedAlternatives named =
        FindAlternatives(choices, name.substr(open + 1, name.size() - open - 2));
    if (named.unknown || named.alternatives.empty()) {
      Refuse(engine, Message::ChoiceScenarioUnknownChoice,
             "Choice in scenario: attr() is not in model");
    }
    read.alternatives = named.alternatives;
    name = Trim(name.substr(0, open));
  }
  const std::optional<VariableId> attribute = LookupVariable(engine, name);
  if (!attribute) {
    Refuse(engine, Message::ChoiceScenarioUnknownAttribute,
           "Cannot identify attribute specified in scenario.");
  }
  read.attribute = *attribute;
  read.name = UpperCaseText(name);
  std::string_view value = Trim(item.substr(equals + 1));
  // Measured after trimming, so blanks around the value do not count against the limit.
  if (value.size() > kLongestScenarioValue) {
    Refuse(engine, Message::ChoiceScenarioValueTooLong,
           "Value after = in scenario spec is > 100 characters.");
  }
  // The keyword is matched in any case, but the list after its six characters is passed on as
  // written. The item returns here because a plotted item has no single number to resolve.
  if (UpperCaseText(value).starts_with("[PLOT]")) {
    read.type = ChangeType::Plot;
    read.value = 1.0e10;
    read.plot = ReadPlotValues(engine, value.substr(6));
    return read;
  }
  const size_t close = value.find('}');
  // The closing brace may stand at position 10 at the latest, which leaves room for nine
  // characters inside. With a longer content the braces stay in the value, and the whole text goes
  // to the number reading below.
  if (value.starts_with('{') && close != std::string_view::npos && close <= 10) {
    const std::string_view inside = Trim(value.substr(1, close - 1));
    // A star sets no base of its own: Changed gives the same result for this type as for a plain
    // fixed value.
    if (inside == "*") {
      read.type = ChangeType::FixStarred;
    } else {
      const std::optional<double> base = ResolveExpressionOperand(engine, inside);
      if (!base) {
        Refuse(engine, Message::ChoiceScenarioBadValue,
               "Cannot identify RHS value in scenario spec.");
      }
      read.type = ChangeType::FixAfterBase;
      read.base = *base;
    }
    // What follows the brace is the new value, read below like any other number.
    value = Trim(value.substr(close + 1));
  } else if (value.size() >= 3 && value[0] == '[' && value[2] == ']') {
    constexpr std::string_view kOperators = "+*-/";
    // The position found here also selects the type, so the characters and kTypes must stay in the
    // same order. For "[*]2" the position is 1, which gives Multiply, and "2" is left as the
    // value. A character that is not an operator changes neither the type nor the text.
    const size_t op = kOperators.find(value[1]);
    if (op != std::string_view::npos) {
      constexpr ChangeType kTypes[] = {ChangeType::Add, ChangeType::Multiply, ChangeType::Subtract,
                                       ChangeType::Divide};
      read.type = kTypes[op];
      value = Trim(value.substr(3));
    }
  }
  const std::optional<double> number = ResolveExpressionOperand(engine, value);
  if (!number) {
    Refuse(engine, Message::ChoiceScenarioBadValue, "Cannot identify RHS value in scenario spec.");
  }
  read.value = *number;
  // Checked once here, so that Changed can divide without a test for each row.
  if (read.type == ChangeType::Divide && std::abs(read.value) <= 1.0e-6) {
    Refuse(engine, Message::ChoiceScenarioBadPlot, "Transformation asks for divide by zero.");
  }
  return read;
}

// The end of an item: the next "/" or "&" outside the brackets of an operator, [/].
size_t NextDelimiter(std::string_view text, size_t start) {
  // A bracketed single character is stepped over whole, so its slash does not end the item. In
  // ":x=[/]2/y=3", starting at 1, the bracket at 3 moves the scan past 5 and the slash at 7 is
  // returned. Without a delimiter the result is the length of the text, which the caller takes as
  // the end.
  for (size_t i = start; i < text.size(); ++i) {
    if (text[i] == '[' && i + 2 < text.size() && text[i + 2] == ']') {
      i += 2;
    } else if (text[i] == '/' || text[i] == '&') {
      return i;
    }
  }
  return text.size();
}

// The scenarios of ;Scenario:, items separated by "/" and scenarios by "&". Without ;Scenario,
// one scenario of no items.
std::vector<Scenario> ReadScenarios(Engine& engine, const ChoiceSet& choices,
                                    const OptionText& text) {
  // An empty scenario still goes through the whole simulation, so ;Simulation alone gives a table
  // in which the scenario leaves the data unchanged.
  if (!text) return {Scenario{}};
  if (!text->starts_with(':')) {
    Refuse(engine, Message::ChoiceScenarioNoColon,
           "Specification error. Scenario must begin with a colon.");
  }
  // The first scenario exists from the start and "&" opens the next, so back() is valid throughout
  // the loop.
  std::vector<Scenario> scenarios(1);
  size_t start = 1;
  // Kept across the scenarios, so one plotted item is the limit for the whole option, not for each
  // scenario.
  bool plotted = false;
  while (true) {
    const size_t end = NextDelimiter(*text, start);
    // Tested before the item is read, so a 21st item is refused for the count whatever it
    // contains.
    if (scenarios.back().size() == kMostScenarioItems) {
      Refuse(engine, Message::ChoiceScenarioTooMany, "A scenario can change at most 20 items.");
    }
    // An empty piece has no "=" and is refused by ReadItem. A lone colon, or a delimiter at the
    // very end of the text, therefore stops with that message.
    scenarios.back().push_back(
        ReadItem(engine, choices, std::string_view(*text).substr(start, end - start)));
    if (scenarios.back().back().type == ChangeType::Plot) {
      if (plotted) {
        Refuse(engine, Message::ChoiceScenarioBadValue, "Scenario can only specify one [PLOT]");
      }
      plotted = true;
    }
    // Must come before the look at the delimiter, as there is no character at the position of the
    // end.
    if (end == text->size()) break;
    if ((*text)[end] == '&') {
      if (scenarios.size() == kMostScenarios) {
        Refuse(engine, Message::ChoiceScenarioTooMany, "Can only analyze 5 scenarios at a time.");
      }
      scenarios.emplace_back();
    }
    start = end + 1;
  }
  return scenarios;
}

// The alternatives of ;Simulation=list, all without a list.
std::vector<bool> SimulatedAlternatives(Engine& engine, const ChoiceSet& choices,
                                        const OptionText& text) {
  std::vector<bool> listed(choices.size(), true);
  if (!text || Trim(*text).empty()) return listed;
  const NamedAlternatives named = FindAlternatives(choices, *text);
  if (named.unknown || named.alternatives.empty()) {
    Refuse(engine, Message::ChoiceScenarioUnknownChoice,
           "Choice in ;Simulation list is not in model");
  }
  // The flags start out all true for the case without a list, so they are cleared before the named
  // alternatives are set.
  listed.assign(choices.size(), false);
  for (const size_t j : named.alternatives) listed[j] = true;
  return listed;
}

// The new value of one cell. The default covers the three types that fix the attribute, where the
// old value plays no part. A plotted item returns its input because data_of puts in the plotted
// value itself.
double Changed(const ScenarioItem& item, double x) {
  switch (item.type) {
    case ChangeType::Add:
      return x + item.value;
    case ChangeType::Multiply:
      return x * item.value;
    case ChangeType::Subtract:
      return x - item.value;
    case ChangeType::Divide:
      return x / item.value;
    case ChangeType::Plot:
      return x;
    default:
      return item.value;
  }
}

// The probabilities of the listed alternatives within each situation; 0 for the others. A
// situation of no listed alternative has none.
struct SituationShares {
  // One entry for each data row, in the order of the layout's rows, so it can be read with the
  // same row index as the attributes.
  Vector probabilities;
  std::vector<bool> counted;  // of each situation
};

// The data of a scenario, and the model at its values of the situations where it changes them.
struct ScenarioData {
  // The predictor, when there is one, must have been made from the same changed values as these
  // data; data_of builds the two together.
  ChoiceData data;
  std::shared_ptr<const ChoicePredictor> predictor;  // none: the fitted one
};

// Gets the probabilities by one of two ways, then sets the unlisted to zero and rescales the rest
// within each situation. With probabilities .5, .3 and .2 and the second alternative not listed,
// the sum is .7 and the result is .714, 0 and .286.
SituationShares SharesAmongListed(const PredictedChoiceModel& fitted, const ScenarioData& at,
                                  const std::vector<bool>& listed) {
  const ChoiceData& data = at.data;
  const ChoicePredictor& predictor = at.predictor ? *at.predictor : fitted.predictor;
  const ChoiceLayout& layout = data.layout;
  const bool all = std::ranges::find(listed, false) == listed.end();
  // No situation is counted until its sum is found to be positive.
  SituationShares shares{Vector{}, std::vector<bool>(layout.situation_count())};
  if (all || predictor.TakesListedAlternatives()) {
    shares.probabilities = predictor.ScenarioProbabilities(data, fitted.estimates, listed);
  } else {
    // The model itself on the smaller choice sets: a tree, the regrets and the mixtures depend on
    // every alternative present.
    std::vector<size_t> rows;
    const ChoiceData among = AmongAlternatives(data, listed, rows);
    const Vector within = predictor.ScenarioProbabilities(among, fitted.estimates, listed);
    // The smaller data have fewer rows. The vector rows gives the full row of each of them, so the
    // results go back to their places and the rows left out stay at 0.
    shares.probabilities.assign(layout.row_count(), 0.0);
    for (size_t i = 0; i < rows.size(); ++i) shares.probabilities[rows[i]] = within[i];
  }
  // Alternatives left out are out of every choice set: of a logit the probabilities of the
  // others are those among them. The probit's simulated probabilities are made to add up to 1.
  for (size_t s = 0; s < layout.situation_count(); ++s) {
    const Block rows = layout.situations[s];
    double sum = 0;
    for (size_t r = rows.begin; r < rows.end; ++r) {
      if (!listed[layout.alternative[r]]) shares.probabilities[r] = 0;
      sum += shares.probabilities[r];
    }
    // Written as a negation so that a sum that is not a number is turned away along with zero.
    // Such a situation is not divided and stays out of the means and the elasticities.
    if (!(sum > 0)) continue;
    shares.counted[s] = true;
    for (size_t r = rows.begin; r < rows.end; ++r) shares.probabilities[r] /= sum;
  }
  return shares;
}

// The mean probability of each alternative over the situations counted.
Vector MeanShares(const ChoiceLayout& layout, const SituationShares& shares, size_t& count) {
  Vector means(layout.alternative_count);
  count = 0;
  for (size_t s = 0; s < layout.situation_count(); ++s) {
    if (!shares.counted[s]) continue;
    ++count;
    const Block rows = layout.situations[s];
    for (size_t r = rows.begin; r < rows.end; ++r) {
      means[layout.alternative[r]] += shares.probabilities[r];
    }
  }
  // With no situation counted there is nothing to divide by; the caller sees this from a count of
  // 0.
  if (count > 0) {
    for (double& m : means) m /= static_cast<double>(count);
  }
  return means;
}

void ShowBanner(Engine& engine, const PredictedChoiceModel& fitted, bool merged) {
  // Indexed by the kind of the fitted model, so the lines must follow the order of that
  // enumeration.
  constexpr std::string_view kModels[] = {
      "|Model: Discrete Choice (One Level) Model              |",
      "|Model: FIML: Nested Multinomial Logit Model           |",
      "|Model: Heteroskedastic Extreme Value Model            |",
      "|Model: Random Parameters Logit Model                  |",
      "|Model: Covariance Heterogeneity Model                 |",
      "|Model: Multinomial Probit Model                       |",
      "|Model: Latent Class Multinomial Logit Model           |",
      "|Model: Generalized Nested Logit Model                 |",
      "|Model: Latent Class Random Parameters Logit           |",
      "|Model: Nonlinear Utility Functions Mixed Logit        |",
  };
  Output& out = engine.out();
  const std::string border = "+" + std::string(54, '-') + "+";
  out.Blank();
  out.WriteOutputLine(border);
  out.WriteOutputLine("|Simulations of Probability Model                      |");
  out.WriteOutputLine(kModels[static_cast<size_t>(fitted.kind)]);
  out.WriteOutputLine("|Simulated choice set may be a subset of the choices.  |");
  out.WriteOutputLine("|Number of individuals is the probability times the    |");
  out.WriteOutputLine("|number of observations in the simulated sample.       |");
  out.WriteOutputLine("|Column totals may be affected by rounding error.      |");
  // This is the size of the sample; the number of situations that in fact entered the shares is
  // printed with each table.
  out.Line("('|The model used was simulated with ',I6,' observations.|')",
           fitted.sample.situation_count);
  if (merged) out.WriteOutputLine("|RP and SP data are merged for this set of simulations.|");
  out.WriteOutputLine(border);
}

void ShowScenario(Engine& engine, const ChoiceSet& choices, const Scenario& scenario,
                  size_t number) {
  // In the order of ChangeType. The empty text belongs to FixAfterBase, whose description is
  // composed below because it contains the base value.
  constexpr std::string_view kChanges[] = {"Fix base at new vlu", "Add value to base  ",
                                           "Scale base by value", "Reduce base by val.",
                                           "Divide base by val.", "",
                                           "Fix base at new vlu", "Plot probabilities "};
  Output& out = engine.out();
  const std::string rule(73, '-');
  out.WriteOutputLine(rule);
  out.Line("('Specification of scenario',I2,' is:')", number);
  out.WriteOutputLine("Attribute  Alternatives affected            Change type             Value");
  out.WriteOutputLine("---------  -------------------------------  ------------------- ---------");
  for (const ScenarioItem& item : scenario) {
    std::string names;
    // At most three labels are printed. Each takes 9 columns, so after three of them "more" begins
    // at column 28 and still fits the field of 32.
    const size_t shown = item.alternatives.size() > 3 ? 3 : item.alternatives.size();
    for (size_t a = 0; a < shown; ++a)
      names += format::Text("(A8,1X)", choices.labels[item.alternatives[a]]);
    if (item.alternatives.size() > 3) names += format::Text("(A8,1X)", "more");
    const std::string change = item.type == ChangeType::FixAfterBase
                                   ? format::Text("('Chg base',F8.3,' to')", item.base)
                                   : std::string(kChanges[static_cast<size_t>(item.type)]);
    out.Line("(A8,3X,A32,1X,A19,1X,F9.3)", item.name, names, change, item.value);
  }
  out.WriteOutputLine(rule);
}

// The table of shares of a scenario against its base, or of one scenario against another.
void ShowSharesTable(Engine& engine, const ChoiceSet& choices, const std::vector<bool>& listed,
                     const Vector& base, const Vector& scenario, size_t situations,
                     std::optional<std::pair<size_t, size_t>> comparison) {
  Output& out = engine.out();
  // The count comes from the base simulation and is printed unchanged for every scenario and
  // comparison.
  out.Line("('The simulator located',I7,' observations for this scenario.')", situations);
  out.WriteOutputLine("Simulated Probabilities (shares) for this scenario:");
  if (comparison) {
    out.WriteOutputLine("Pairwise Comparisons of Specified Scenarios");
    out.Line("(A8,' for this comparison is scenario',I2,'.')", "Base    ", comparison->first);
    out.Line("(A8,' for this comparison is scenario',I2,'.')", "Scenario", comparison->second);
  }
  const std::string border = "+----------+" + std::string(14, '-') + "+" + std::string(14, '-') +
                             "+" + std::string(18, '-') + "+";
  out.WriteOutputLine(border);
  out.WriteOutputLine("|Choice    |     Base     |   Scenario   | Scenario - Base  |");
  out.WriteOutputLine("|          |%Share Number |%Share Number |ChgShare ChgNumber|");
  out.WriteOutputLine(border);
  // The sums over the listed alternatives turn mean probabilities into percentages of the listed
  // total.
  double base_sum = 0;
  double scenario_sum = 0;
  for (size_t j = 0; j < choices.size(); ++j) {
    if (!listed[j]) continue;
    base_sum += base[j];
    scenario_sum += scenario[j];
  }
  const double n = static_cast<double>(situations);
  // Adding 0.5 before the cut to an integer rounds to the nearest, which works because shares are
  // not negative. Rounding is done by alternative: with 50 situations and three shares of 33.333,
  // each number is 17 and their total is 51.
  const auto number = [n](double share) { return static_cast<int>(share * n / 100 + 0.5); };
  double total_base = 0;
  double total_scenario = 0;
  int total_base_number = 0;
  int total_scenario_number = 0;
  for (size_t j = 0; j < choices.size(); ++j) {
    if (!listed[j] || choices.is_excluded(j)) continue;
    // The test of the sum avoids a division by zero when no listed alternative has any
    // probability.
    const double sb = base_sum > 0 ? 100 * base[j] / base_sum : 0;
    const double ss = scenario_sum > 0 ? 100 * scenario[j] / scenario_sum : 0;
    const int nb = number(sb);
    const int ns = number(ss);
    out.Line("('|',A8,2X,'|',2(F7.3,I6,' |'),F7.3,'%',I9,' |')", choices.labels[j], sb, nb, ss, ns,
             ss - sb, ns - nb);
    // The totals add the printed rows, so the number column agrees with the rounded figures above
    // it.
    total_base += sb;
    total_scenario += ss;
    total_base_number += nb;
    total_scenario_number += ns;
  }
  out.Line("('|',A8,2X,'|',2(F7.3,I6,' |'),F7.3,'%',I9,' |')", "Total", total_base,
           total_base_number, total_scenario, total_scenario_number, total_scenario - total_base,
           total_scenario_number - total_base_number);
  out.WriteOutputLine(border);
  out.Blank();
}

// Arc elasticities of the scenario: of each alternative's probability with respect to each
// attribute that changed in each alternative, (dP/Pm) / (dx/xm) at the mid-points, averaged over
// the situations or, with ;Pwt, weighted by the base probabilities.
class ArcElasticities {
 public:
  // The element array is sized for every pair of alternatives and every attribute and starts at
  // zero, ready for Add to accumulate.
  ArcElasticities(size_t alternatives, size_t attributes, bool weighted)
      : j_(alternatives),
        k_(attributes),
        weighted_(weighted),
        elements_(alternatives * alternatives * attributes),
        weights_(alternatives) {}

  // Adds the terms of one pair of simulations. The two data sets and the two sets of shares must
  // have the row order of the layout, since one row index reads all four. If a probability goes
  // from .2 to .3 while the attribute goes from 10 to 8, the term is (.1 * 9) / (.25 * -2) = -1.8.
  void Add(const ChoiceLayout& layout, const ChoiceData& base, const ChoiceData& changed,
           const SituationShares& before, const SituationShares& after,
           const std::vector<size_t>& ignored) {
    for (size_t s = 0; s < layout.situation_count(); ++s) {
      // A change of probability needs a valid value on both sides.
      if (!before.counted[s] || !after.counted[s]) continue;
      ++count_;
      const Block rows = layout.situations[s];
      for (size_t ri = rows.begin; ri < rows.end; ++ri) {
        const size_t i = layout.alternative[ri];
        const double p0 = before.probabilities[ri];
        const double p1 = after.probabilities[ri];
        // Summed once for each row of the alternative, outside the loop over changed alternatives,
        // so that it matches the weight used in each element's sum.
        if (weighted_) weights_[i] += p0;
        const double dp = p1 - p0;
        const double pm = (p0 + p1) / 2;
        // With weights the final figure is the sum of p0 times the term over the sum of p0, so
        // situations where the alternative was likely count for more.
        const double w = weighted_ ? p0 : 1.0;
        for (size_t rj = rows.begin; rj < rows.end; ++rj) {
          const size_t j = layout.alternative[rj];
          for (size_t k = 0; k < k_; ++k) {
            const double x0 = base.attributes(rj, k);
            const double x1 = changed.attributes(rj, k);
            const double dx = x1 - x0;
            const double xm = (x0 + x1) / 2;
            // The first three tests keep zeros out of the quotient, and an unchanged probability
            // would add nothing. A skipped term does not reduce the divisor, so it enters the
            // average as zero. Attributes marked in ignored get no terms.
            if (dx == 0 || xm == 0 || pm == 0 || dp == 0 || ignored[k] > 0) continue;
            elements_[(j * j_ + i) * k_ + k] += w * (dp * xm) / (pm * dx);
          }
        }
      }
    }
  }

  // Turns the sums into averages and prints them. The division is done in place, so this is to be
  // called once, after the last Add.
  void Show(Engine& engine, const ChoiceSet& choices, const std::vector<std::string>& labels) {
    if (count_ == 0) return;
    for (size_t j = 0; j < j_; ++j) {
      for (size_t i = 0; i < j_; ++i) {
        const double divisor = weighted_ ? weights_[i] : static_cast<double>(count_);
        for (size_t k = 0; k < k_; ++k) {
          double& e = elements_[(j * j_ + i) * k_ + k];
          // An alternative whose base probabilities add up to zero has no weight, and its elements
          // become 0.
          e = divisor > 0 ? e / divisor : 0;
        }
      }
    }
    Output& out = engine.out();
    size_t rows_shown = 0;
    for (size_t j = 0; j < j_; ++j) {
      // Absolute values, so that a rise for one alternative and a fall for another cannot cancel
      // and hide a row that did change.
      const auto row_sum = [&](size_t k) {
        double sum = 0;
        for (size_t i = 0; i < j_; ++i) sum += std::abs(elements_[(j * j_ + i) * k_ + k]);
        return sum;
      };
      double total = 0;
      for (size_t k = 0; k < k_; ++k) total += row_sum(k);
      if (total <= 1.0e-6) continue;
      // Six alternatives fit on a line. With 8 of them the first block has columns 0 to 5 and the
      // second 6 and 7, and the later blocks leave the labels at the left blank.
      for (size_t first = 0; first < j_; first += 6) {
        const size_t last = std::min(j_, first + 6);
        std::string head = first == 0 ? format::Text("('Choice ',A8,' | ')", choices.labels[j])
                                      : std::string(15, ' ') + " | ";
        for (size_t i = first; i < last; ++i) head += format::Text("(A8,2X)", choices.labels[i]);
        out.WriteOutputLine(head);
        for (size_t k = 0; k < k_; ++k) {
          if (row_sum(k) <= 1.0e-6) continue;
          // Counted in the first block only, so a row continued over several blocks counts once.
          if (first == 0) ++rows_shown;
          std::string line = first == 0 ? format::Text("('   x = ',A8,' | ')", labels[k])
                                        : std::string(15, ' ') + " | ";
          for (size_t i = first; i < last; ++i) {
            line += format::Text("(F8.3,2X)", elements_[(j * j_ + i) * k_ + k]);
          }
          out.WriteOutputLine(line);
        }
      }
    }
    // Two rows mean that two attributes, or one attribute in two alternatives, changed together.
    // The change in probability then results from both and cannot be assigned to either.
    if (rows_shown > 1) {
      out.WriteOutputLine(
          "Note, results above aggregate more than one change. They are not elasticities.");
    }
  }

 private:
  size_t j_;
  size_t k_;
  bool weighted_;
  // The attribute runs fastest. With 3 alternatives and 2 attributes, a change in alternative 1,
  // the probability of alternative 2 and attribute 0 are at (1 * 3 + 2) * 2 + 0 = 10.
  std::vector<double> elements_;  // (changed alternative, probability, attribute)
  std::vector<double> weights_;
  size_t count_ = 0;
};

void ShowArcHeading(Engine& engine) {
  Output& out = engine.out();
  const std::string rule(76, '-');
  out.WriteOutputLine(rule);
  out.WriteOutputLine(
      "Estimated Arc Elasticities Based on the Specified Scenario. Rows in the table");
  out.WriteOutputLine("report 0.00 if the indicated attribute did not change in the scenario");
  out.WriteOutputLine("or if the average probability or average attribute was zero in the sample.");
  out.WriteOutputLine("Estimated values are averaged over all individuals used in the simulation.");
  out.WriteOutputLine("Rows of the table in which no changes took place are not shown.");
  out.WriteOutputLine(rule);
  out.WriteOutputLine("Attr Changed in | Change in Probability of Alternative");
  out.WriteOutputLine(rule);
}

// What ;Prob= and the other keep options keep, at the first scenario's data. Of a choice set of
// the listed alternatives alone, their probabilities there and the most probable of them. The
// latent class logit keeps its probabilities, utilities and inclusive values of the fit, at each
// individual's posterior coefficients, and of the scenario only the most probable alternative.
void KeepScenarioValues(Engine& engine, const ModelOptions& options,
                        const PredictedChoiceModel& fitted, const ScenarioData& at,
                        const Vector& probabilities, bool all_listed) {
  const ChoiceData& data = at.data;
  // The same choice of predictor as in SharesAmongListed, so that the kept values and the shares
  // come from the same model.
  const ChoicePredictor& predictor = at.predictor ? *at.predictor : fitted.predictor;
  // The data are copied into shared ownership, so the predictions need not depend on the caller's
  // scenario data.
  std::optional<SituationPredictions> predictions =
      predictor.PredictionsAt(std::make_shared<const ChoiceData>(data), fitted.sample.rows);
  // A predictor may offer no predictions of its own. The outputs are then built from the simulated
  // probabilities, under the same two names that are looked for below.
  if (!predictions) {
    predictions = SituationPredictions{.rows = fitted.sample.rows,
                                       .parameter_count = fitted.estimates.size()};
    // The function holds its own copy of the probabilities and ignores the parameters it is given,
    // so the values stay those of the scenario.
    predictions->outputs.push_back({"P(j)", [probabilities](VectorView) { return probabilities; }});
    predictions->outputs.push_back(
        {"Choice", [predicted = PredictedAlternatives(data.layout, probabilities)](VectorView) {
           return predicted;
         }});
  }
  // The predictor's own outputs are for full choice sets, so with a shorter list these two are
  // replaced by values among the listed alternatives. Other outputs stay as they are.
  if (!all_listed) {
    for (SituationOutput& output : predictions->outputs) {
      if (output.name == "P(j)") {
        output.values = [probabilities](VectorView) { return probabilities; };
      } else if (output.name == "Choice") {
        output.values = [predicted = PredictedAlternatives(data.layout, probabilities)](
                            VectorView) { return predicted; };
      }
    }
  }
  if (fitted.kind == PredictedModelKind::LatentClass ||
      fitted.kind == PredictedModelKind::LatentClassRandomParameters) {
    // A copy, because the requests cleared here must remain in the caller's options.
    ModelOptions of_scenario = options;
    of_scenario.predictions.probabilities.reset();
    of_scenario.predictions.utility.reset();
    of_scenario.predictions.residuals.reset();
    KeepRowResults(engine, of_scenario, fitted.sample, *predictions, fitted.estimates, fitted.full);
    return;
  }
  KeepRowResults(engine, options, fitted.sample, *predictions, fitted.estimates, fitted.full);
}

// The mean probabilities of the alternatives at each plotted value of the attribute, as lines.
// The axis of the probabilities runs to 1, or to .5 or .4 when none is larger.
void PlotSimulatedProbabilities(Engine& engine, const ModelOptions& options, const Vector& x,
                                const std::vector<Vector>& shares, const ChoiceSet& choices,
                                const std::vector<bool>& included) {
  // Makes one line for each included alternative. The vectors in shares follow the plotted values
  // one for one, and x must not be empty, since its first and last values become the range of the
  // axis.
  PlotDescription plot{.title = "Choice Probabilities Simulated Over Scenario"};
  double largest = 0;
  for (size_t j = 0; j < choices.size(); ++j) {
    if (!included[j]) continue;
    PlotSeries series{.name = choices.labels[j], .x = {x.begin(), x.end()}};
    for (const Vector& at : shares) {
      series.y.push_back(at[j]);
      largest = std::max(largest, at[j]);
    }
    plot.series.push_back(std::move(series));
  }
  plot.x_axis.range = PlotRange{x.front(), x.back()};
  // A largest share of .45 gives an axis to .5, and one of .35 an axis to .4.
  const double top = largest > 0.5 ? 1.0 : largest > 0.4 ? 0.5 : 0.4;
  plot.y_axis = {.label = "Choice Probabilities", .range = PlotRange{0, top}};
  const std::vector<std::string_view> marks =
      top == 1.0   ? std::vector<std::string_view>{"0", ".2", ".4", ".6", ".8", "1"}
      : top == 0.5 ? std::vector<std::string_view>{"0", ".1", ".2", ".3", ".4", ".5"}
                   : std::vector<std::string_view>{"0", ".08", ".16", ".24", ".32", ".40"};
  for (size_t t = 0; t < marks.size(); ++t) {
    // Six marks make five equal intervals. With a top of .4, mark 2 is at .4 * 2 / 5 = .16, the
    // text at that position. The texts must therefore change if the heights do.
    plot.y_axis.ticks.push_back({top * static_cast<double>(t) / 5, std::string(marks[t])});
  }
  SendLinePlot(engine, options, std::move(plot));
}

}  // namespace

// Returns false as soon as a plotted scenario has been drawn, without going on to later scenarios
// or comparisons, and true when the tables have been shown for all of them.
bool SimulateScenarios(Engine& engine, const ModelOptions& options,
                       const PredictedChoiceModel& estimated) {
  const DiscreteChoiceOptions& choice = *options.discrete_choice;
  const ChoiceSet& choices = estimated.model.choices;
  // With ;MergeRPSP the stated preference situations are simulated at the attributes of the
  // revealed preference situations of their individuals, and the others are not counted.
  const std::optional<MergedPreferences> merged =
      MergeRevealedPreferences(engine, options, estimated.sample);
  // Merging replaces just the sample; the estimates and the predictor remain those of the fit. The
  // references and functions below refer to this object, so it has to live until the end of the
  // run.
  const PredictedChoiceModel fitted = merged
                                          ? PredictedChoiceModel{.model = estimated.model,
                                                                 .sample = merged->sample,
                                                                 .predictor = estimated.predictor,
                                                                 .kind = estimated.kind,
                                                                 .estimates = estimated.estimates,
                                                                 .covariance = estimated.covariance,
                                                                 .draws = estimated.draws,
                                                                 .full = estimated.full}
                                          : estimated;
  const ChoiceSample& sample = fitted.sample;
  const ChoiceLayout& layout = sample.data.layout;
  const std::vector<bool> listed = SimulatedAlternatives(engine, choices, choice.simulation);
  // Every simulation below goes through this function, so that the base and the scenarios are
  // counted by the same rule. Without merging the loop does not run and the counts stay as they
  // came.
  const auto shares_among_listed = [&](const ScenarioData& at) {
    SituationShares shares = SharesAmongListed(fitted, at, listed);
    for (size_t s = 0; merged && s < shares.counted.size(); ++s) {
      shares.counted[s] = shares.counted[s] && merged->simulated[s];
    }
    return shares;
  };
  ShowBanner(engine, estimated, merged.has_value());
  const std::vector<Scenario> scenarios = ReadScenarios(engine, choices, choice.scenario);
  // Holds the values that scenarios may change. It is built on the merged sample when there is
  // one, so its rows agree with the layout used below.
  const ChangeableData changeable(engine, sample, "The simulation");
  // The utilities of the nests and the covariates of the scales, of the class probabilities and of
  // the random parameters are read once of each situation: a scenario that changes them takes
  // the model at their changed values.
  const auto reads_once = [&](const Scenario& scenario) {
    return std::ranges::any_of(scenario, [&](const ScenarioItem& item) {
      const std::optional<size_t> index = changeable.IndexOf(item.attribute);
      return index && changeable.ReadOnce(*index);
    });
  };
  // Tries the present, unchanged values to learn whether the model can be remade at other values
  // at all; an empty pointer means that it cannot.
  const auto takes_others = [&] {
    const std::optional<SituationValues> once = changeable.SituationValuesWith(changeable.values());
    return once && fitted.predictor.WithSituationValues(*once);
  };
  const auto not_taken = [&] {
    FailNotAvailable(engine,
                     "A scenario on a variable that this model reads once of each situation");
  };
  // Checked for every scenario before the first simulation, so a request that the model cannot
  // meet stops before any table is printed.
  for (const Scenario& scenario : scenarios) {
    if (reads_once(scenario) && !takes_others()) not_taken();
  }
  // Merged, the values read once of each situation are read again from its merged rows, those of
  // the base as those of every scenario, where the fit read them from its own.
  const bool read_again = merged && takes_others();
  const auto predictor_at = [&](const std::vector<Vector>& values) {
    const std::optional<SituationValues> once = changeable.SituationValuesWith(values);
    return once ? fitted.predictor.WithSituationValues(*once) : nullptr;
  };
  // The base follows the same rule as the scenarios: if their values are read again from the
  // merged rows, so are its own. Otherwise a scenario without changes would differ from the base.
  const SituationShares base =
      shares_among_listed({sample.data, read_again ? predictor_at(changeable.values()) : nullptr});
  size_t situations = 0;
  const Vector base_shares = MeanShares(layout, base, situations);
  // Without this stop the tables would show shares averaged over nothing.
  if (situations < 1) {
    Refuse(engine, Message::ChoiceScenarioNoObservations,
           "Did not find any valid observations for simulation.");
  }
  // Used as the names of the attribute columns, in the order in which the elasticities index them.
  const std::vector<std::string> labels = fitted.model.utilities.labels();
  // The data of a scenario, at the value of its plotted item if it has one. The base of items
  // {b} is set first, and the changes are made on it in their order.
  const auto data_of = [&](const Scenario& scenario, bool to_base, std::optional<double> plotted) {
    // A fresh copy at each call, so that no scenario or plotted value builds on the changes of the
    // one before.
    std::vector<Vector> values = changeable.values();
    const auto apply = [&](const ScenarioItem& item, bool base_only) {
      const std::optional<size_t> index = changeable.IndexOf(item.attribute);
      if (!index) return;
      Vector& x = values[*index];
      // Rows of alternatives that the item does not name keep their values.
      for (size_t r = 0; r < layout.row_count(); ++r) {
        if (std::ranges::find(item.alternatives, layout.alternative[r]) ==
            item.alternatives.end()) {
          continue;
        }
        // Works on the current value, so the order of the items counts. From 10, [*]2 followed by
        // [+]1 gives 21, and the reverse gives 22. The plotted value is used as it is, and without
        // one the row is unchanged.
        x[r] = base_only                       ? item.base
               : item.type == ChangeType::Plot ? plotted.value_or(x[r])
                                               : Changed(item, x[r]);
      }
    };
    // All the bases are set before any change, even if the {b} item stands last in the scenario.
    for (const ScenarioItem& item : scenario) {
      if (item.type == ChangeType::FixAfterBase) apply(item, true);
    }
    // With to_base the data stop here, with just the bases set, which is the starting point of the
    // arc elasticities.
    if (!to_base) {
      for (const ScenarioItem& item : scenario) apply(item, false);
    }
    std::optional<ChoiceData> data = changeable.DataWith(values);
    std::shared_ptr<const ChoicePredictor> predictor;
    // The model is remade only if the scenario touches values read once of each situation, or if
    // merging requires it. Otherwise the pointer stays empty and the fitted predictor is used.
    if (data && (reads_once(scenario) || read_again)) {
      const std::optional<SituationValues> once = changeable.SituationValuesWith(values);
      if (once) {
        predictor = fitted.predictor.WithSituationValues(*once);
        if (!predictor) not_taken();
      } else {
        // Values that cannot be formed are treated like data that cannot be, so that both end in
        // the message below.
        data.reset();
      }
    }
    if (!data) {
      Fail(engine, Message::ChoiceNotSimulated,
           "Could not compute probabilities for simulation: the scenario makes an attribute "
           "missing, or one that enters by its logarithm or Box-Cox transform not positive.");
    }
    return ScenarioData{std::move(*data), std::move(predictor)};
  };
  std::vector<Vector> shares_of_scenarios;
  bool arc = choice.arc_elasticities;
  for (size_t number = 1; number <= scenarios.size(); ++number) {
    const Scenario& scenario = scenarios[number - 1];
    const auto plot = std::ranges::find(scenario, ChangeType::Plot, &ScenarioItem::type);
    if (plot != scenario.end()) {
      std::vector<Vector> shares;
      // Each plotted value is a full simulation from unchanged data, so 21 values cost 21 of them.
      // The other items of the scenario are applied each time.
      for (const double value : plot->plot) {
        const SituationShares at = shares_among_listed(data_of(scenario, false, value));
        // Required by MeanShares but not used, as the plot shows no numbers of situations.
        size_t counted = 0;
        shares.push_back(MeanShares(layout, at, counted));
      }
      ShowScenario(engine, choices, scenario, number);
      PlotSimulatedProbabilities(engine, options, plot->plot, shares, choices, listed);
      return false;
    }
    if (arc && (choices.size() > kMostArcAlternatives || number > 1)) {
      engine.out().WriteOutputLine(
          "NALT > 300. Insufficient workspace to compute arc elasticities.");
      arc = false;
    }
    const ScenarioData changed = data_of(scenario, false, std::nullopt);
    const SituationShares scenario_shares = shares_among_listed(changed);
    if (arc) {
      ShowArcHeading(engine);
      // Differs from the base of the tables when the scenario has {b} items: their bases are set
      // here, so the arc runs from b to the new value and not from the observed one.
      const ScenarioData base_data = data_of(scenario, true, std::nullopt);
      ArcElasticities elasticities(choices.size(), sample.data.attributes.columns(),
                                   choice.probability_weighted);
      const SituationShares at_base = shares_among_listed(base_data);
      elasticities.Add(layout, base_data.data, changed.data, at_base, scenario_shares,
                       sample.ignored);
      elasticities.Show(engine, choices, labels);
    }
    // One set of kept values is possible for a run, and the first scenario provides it.
    if (number == 1) {
      KeepScenarioValues(engine, options, fitted, changed, scenario_shares.probabilities,
                         std::ranges::find(listed, false) == listed.end());
    }
    size_t counted = 0;
    // Stored in the order of the scenarios, so scenario number n is at n - 1 for the comparisons
    // below.
    shares_of_scenarios.push_back(MeanShares(layout, scenario_shares, counted));
    ShowScenario(engine, choices, scenario, number);
    if (merged) ShowMergedPreferences(engine, *merged);
    ShowSharesTable(engine, choices, listed, base_shares, shares_of_scenarios.back(), situations,
                    std::nullopt);
  }
  // Each pair is compared once, with the earlier scenario as the base: three scenarios give 1 with
  // 2, 1 with 3 and 2 with 3. The indices are raised by 1 to match the numbers printed above, and
  // a single scenario gives no comparison.
  for (size_t b = 0; b + 1 < scenarios.size(); ++b) {
    for (size_t s = b + 1; s < scenarios.size(); ++s) {
      ShowSharesTable(engine, choices, listed, shares_of_scenarios[b], shares_of_scenarios[s],
                      situations, std::pair(b + 1, s + 1));
    }
  }
  return true;
}

}  // namespace rorode
