/*
 * Reads the text of effect requests into specifications and fixed settings, and gathers the
 * observations, weights and columns that those requests are computed from. GatherEffectsData lays
 * out one column per variable read, in the order of the list it is given, and DistinctValues and
 * ReadSettings index the data by those places, so the data must be gathered first and with the
 * function's own list of reads. ReadSettings also needs the finished specifications, since it
 * refuses a variable that one of them already sets. Requests that cannot be honoured end in
 * RefuseEffects or Fail, and the code that follows those calls relies on their not returning.
 */
#include "user_models/effects_specification.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/list_tables.h"
#include "common/matrix_table.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/names.h"
#include "common/options/partials_options.h"
#include "common/options/user_model_options.h"
#include "common/output.h"
#include "common/plot_description.h"
#include "common/report_lines.h"
#include "common/results_tables.h"
#include "common/run_control.h"
#include "common/sample.h"
#include "common/scalar_table.h"
#include "common/scanning.h"
#include "common/text.h"
#include "common/variable_list.h"
#include "criteria/delta_method.h"
#include "estimation/fitted_model.h"
#include "estimation/optimize.h"
#include "estimation/restricted_start.h"
#include "expressions/user_functions/function_evaluator.h"
#include "format/format.h"
#include "numerics/factorization.h"
#include "numerics/linear_algebra.h"
#include "numerics/parallel.h"
#include "numerics/probability/normal.h"
#include "numerics/random/generator.h"
#include "user_models/effect_functions.h"

namespace rorode {

// Observation i has the same index in the rows, weights and columns. An observation that is not to
// count gets weight 0 instead of being removed, which keeps these arrays aligned. The order of
// steps matters: the weights are final before the columns are summarized, because the means,
// extremes and steps skip observations without positive weight.
EffectsData GatherEffectsData(Engine& engine, const ModelOptions& options,
                              const std::vector<VariableId>& reads,
                              std::optional<VariableId> treated, const RowList* rows) {
  EffectsData data;
  const DataAreaState& area = engine.data();
  data.missing = area.missing();
  const Sample& sample = engine.sample();
  // A given list of rows replaces the current sample altogether; the two are not intersected.
  if (rows) {
    data.rows.assign(rows->begin(), rows->end());
  } else {
    for (size_t i = 0; i < sample.size(); ++i) data.rows.push_back(sample[i]);
  }
  const std::optional<VariableId>& weight = options.weights.variable;
  data.weights.assign(data.size(), 1.0);
  if (weight) {
    data.weight_name = area.name(*weight);
    double sum = 0;
    size_t count = 0;
    for (size_t i = 0; i < data.size(); ++i) {
      const double w = area.GetDataCell(data.rows[i], *weight);
      // A missing weight becomes 0, so it enters neither the sum nor the count used for the
      // scaling below.
      data.weights[i] = area.IsMissingValue(w) ? 0.0 : w;
      if (data.weights[i] > 0) {
        sum += data.weights[i];
        ++count;
      }
    }
    // The positive weights are scaled to average 1, so that they add up to the number of
    // observations carrying them. Weights 2, 0 and 6 give sum 8 and count 2, hence a factor of
    // 0.25 and weights 0.5, 0 and 1.5. Without a positive weight there is nothing to divide by and
    // the weights stay as they are.
    if (sum > 0) {
      for (double& w : data.weights) w *= static_cast<double>(count) / sum;
    }
  }
  // This comes after the scaling, so the factor reflects the treated and the others together, and
  // the weights left here need not average 1. Any value other than exactly 1 drops the
  // observation.
  if (treated) {
    for (size_t i = 0; i < data.size(); ++i) {
      if (area.GetDataCell(data.rows[i], *treated) != 1) data.weights[i] = 0;
    }
  }
  for (const VariableId variable : reads) {
    std::vector<double> column(data.size());
    double sum = 0;
    double weights = 0;
    double least = 1e10;
    double largest = -1e10;
    double absolute = 0;
    for (size_t i = 0; i < data.size(); ++i) {
      // The cell is stored before the test for missing values, so the column keeps missing cells
      // in their places and later readers have to test for them again.
      column[i] = area.GetDataCell(data.rows[i], variable);
      if (data.weights[i] <= 0 || area.IsMissingValue(column[i])) continue;
      sum += data.weights[i] * column[i];
      absolute += data.weights[i] * std::abs(column[i]);
      weights += data.weights[i];
      least = std::min(least, column[i]);
      largest = std::max(largest, column[i]);
    }
    data.columns.push_back(std::move(column));
    // With no usable observation the mean is the missing code, while the minimum and maximum keep
    // their starting values of 1e10 and -1e10.
    data.means.push_back(weights > 0 ? sum / weights : data.missing.code);
    data.minimums.push_back(least);
    data.maximums.push_back(largest);
    // The step follows the weighted mean of absolute values, not the mean itself, which could be
    // near 0 for a variable that takes both signs. kLeastStep is the upper bound: a variable of
    // small size gets a smaller step, and one that is 0 throughout gets kLeastStep.
    const double scale = weights > 0 ? absolute / weights : 0.0;
    data.least_steps.push_back(scale > 0 ? std::min(kLeastStep, kRelativeStep * scale)
                                         : kLeastStep);
  }
  return data;
}

// The dummies of the categories times a variable that the last model command made (#g*x), which
// the function reads with that variable: their places among its values.
std::vector<std::pair<size_t, size_t>> ReadInteractions(Engine& engine,
                                                        const std::vector<VariableId>& reads) {
  // Gives the position of a variable in `reads`, or nothing if the function does not read it;
  // pairs with an unread member are left out below.
  const auto place = [&](VariableId v) -> std::optional<size_t> {
    const auto found = std::ranges::find(reads, v);
    if (found == reads.end()) return std::nullopt;
    return static_cast<size_t>(found - reads.begin());
  };
  std::vector<std::pair<size_t, size_t>> interactions;
  for (const ExpandTable::List& list : engine.table<ExpandTable>().lists) {
    if (list.factors.empty()) continue;
    // The created dummies stand in consecutive sets of equal length, one set per factor. With 6
    // created and 2 factors, count is 3, and the dummies of factor 1 are at places 3 to 5.
    const size_t count = list.created.size() / list.factors.size();
    for (size_t f = 0; f < list.factors.size(); ++f) {
      // A set whose factor is One holds the plain dummies, which multiply no variable.
      if (list.factors[f] == VariableId::One) continue;
      const std::optional<size_t> factor = place(list.factors[f]);
      if (!factor) continue;
      for (size_t c = 0; c < count; ++c) {
        if (const std::optional<size_t> dummy = place(list.created[f * count + c])) {
          interactions.emplace_back(*dummy, *factor);
        }
      }
    }
  }
  return interactions;
}

// ;Fix: name=value, value, ...: a variable set to a value, or with SIMULATE multiplied by it, or
// moved by it.

namespace {

// The name is put in upper case and shortened before the lookup. The caller supplies the refusal,
// so that the message names the part of the request that failed.
VariableId FindVariable(Engine& engine, std::string_view name, std::string_view refusal) {
  const std::optional<VariableId> variable = engine.data().Find(ShortName(UpperCaseText(name)));
  if (!variable) RefuseEffects(engine, refusal);
  return *variable;
}

// The text of a section up to the next section mark; "K&R" is no mark.
size_t NextMark(std::string_view text, size_t from) {
  // The result is the length of the text when no mark is found, so callers can use it directly as
  // the end of a section. The search includes `from` itself, so a caller standing on a mark must
  // start one place later.
  for (size_t at = from; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '|' || c == '@') return at;
    if (c == '&' &&
        !(at >= 1 && at + 1 < text.size() && text[at - 1] == 'K' && text[at + 1] == 'R')) {
      return at;
    }
  }
  return text.size();
}

// The dummies that the last model command made of the categorical variable of #name, with their
// interactions.
EffectSpecification::Categories ReadCategories(Engine& engine, std::string_view name) {
  constexpr std::string_view kRefusal = "Setup for #cat.var. is incorrect.";
  const std::optional<VariableId> source = engine.data().Find(ShortName(UpperCaseText(name)));
  if (!source) RefuseEffects(engine, kRefusal);
  EffectSpecification::Categories categories{.source = *source};
  for (const ExpandTable::List& list : engine.table<ExpandTable>().lists) {
    if (list.source != *source || list.factors.empty()) continue;
    const size_t count = list.created.size() / list.factors.size();
    for (size_t f = 0; f < list.factors.size(); ++f) {
      // The dummies of each set stand with the base category last.
      for (size_t c = 0; c < count; ++c) {
        // Turns each set round by one place so that the base category comes first: with count 3, c
        // = 0, 1, 2 picks places 2, 0, 1. Adding count before subtracting 1 keeps the unsigned
        // arithmetic from wrapping at c = 0.
        const VariableId dummy = list.created[f * count + (c + count - 1) % count];
        categories.dummies.push_back(dummy);
        if (list.factors[f] == VariableId::One) {
          categories.main.push_back(dummy);
        } else {
          categories.interactions.resize(count);
          categories.interactions[c].push_back({dummy, list.factors[f]});
          // Each factor is recorded once per set, at the first category, so that factors[k]
          // belongs to the k-th entry of each category's interactions.
          if (c == 0) categories.factors.push_back(list.factors[f]);
        }
      }
    }
  }
  // An effect of a category needs another to compare with. This also refuses a variable for which
  // no list of dummies was found.
  if (categories.main.size() < 2) RefuseEffects(engine, kRefusal);
  // Gives every category an entry, empty if there are no interactions, so that interactions can be
  // indexed by the same places as main.
  categories.interactions.resize(categories.main.size());
  return categories;
}

}  // namespace

// The refusals of a transition matrix, in their order: a later one is the one reported.
void RefuseTransitionRequests(Engine& engine, const ModelOptions& options) {
  const PartialsOptions& partials = *options.partials;
  std::string_view refusal;
  // Each test overwrites the text set by the ones before it, so moving a test changes what the
  // user is told. With both a simulation and ;List requested, the message about ;List is the one
  // given.
  if (partials.simulate) refusal = "Transition matrix is only for PARTIALS.";
  if (partials.plot != EffectsPlot::None) refusal = "PE/transition matrix cannot plot results.";
  if (options.output.save || options.predictions.fitted) {
    refusal = "PE/transition matrix cannot save results.";
  }
  if (options.user_model->krinsky_robb) refusal = "PE/transition matrix uses the delta mthd.";
  if (!partials.difference_in_differences.empty()) {
    refusal = "PE/transition matrix cannot compute DiD";
  }
  if (partials.every_outcome) refusal = ";Outcome=* not available with TransMtrx.";
  if (options.predictions.list) refusal = ";List not available with Trans. Matrix.";
  if (partials.quantiles) refusal = ";Quantiles not available with TransMtrx.";
  if (!refusal.empty()) RefuseEffects(engine, refusal);
}

namespace {

// ;Effects:namelist of a transition matrix: at most 10 dummies, without sections or enclosure.
EffectSpecification ReadTransitions(Engine& engine, std::string_view text,
                                    std::string_view variable_part) {
  // The whole text is searched here, since `variable_part` was already cut at the first mark and
  // could not show one.
  if (NextMark(text, 0) < text.size()) {
    RefuseEffects(engine, "@, | and & not available with TransMtrx.");
  }
  // Testing the opening character is enough to refuse, whether or not the enclosure is closed.
  if (variable_part.size() >= 2 &&
      std::string_view("[<{(").find(variable_part.front()) != std::string_view::npos) {
    RefuseEffects(engine, "<var> or {} or [] not used with TrnsMtrx");
  }
  const std::optional<NamelistId> list =
      LookupName(engine, engine.namelists(), UpperCaseText(variable_part));
  if (!list) RefuseEffects(engine, "Transition Matrix requires Effects:Namelist");
  const TermList& terms = engine.namelists()[*list];
  constexpr size_t kMostCategories = 10;
  if (terms.size() > kMostCategories) {
    RefuseEffects(engine, "Transition can only analyse up to 10 vars.");
  }
  EffectSpecification spec;
  spec.type = EffectSpecification::Type::Transition;
  spec.members_name = engine.namelists().name(*list);
  // The members keep the order of the namelist. The constant and terms that are not plain
  // variables are refused, as they cannot mark membership of a group.
  for (const Term& term : terms) {
    if (!term.is_variable() || term.is_one()) {
      RefuseEffects(engine, "Transition requires a set of group dummies.");
    }
    spec.members.push_back(term.variable);
  }
  if (spec.members.size() < 2) RefuseEffects(engine, "Transition requires a set of group dummies.");
  return spec;
}

}  // namespace

// The part before the first mark says whose effect is wanted, and the sections after it give the
// group, range and scenario. For example, "<x> | g=1,2 & z=0(5)20" asks for the log derivative for
// x, at g = 1 and 2, with z at 0, 5, 10, 15 and 20.
EffectSpecification ReadSpecification(Engine& engine, const ModelOptions& options,
                                      std::string_view text) {
  const bool simulate = options.partials->simulate;
  EffectSpecification spec;
  const size_t first_mark = NextMark(text, 0);
  std::string variable_part = SqueezeBlanks(text.substr(0, first_mark));
  // Transitions leave here with their own rules, so nothing below applies to them, including the
  // demand of ;PLOT for a range.
  if (options.partials->transitions) return ReadTransitions(engine, text, variable_part);
  if (variable_part.starts_with('#')) {
    spec.category = ReadCategories(engine, variable_part.substr(1));
    spec.type = EffectSpecification::Type::Category;
    // Emptying the text makes the enclosure tests below fail, so the name of a category is not
    // read a second time as a variable.
    variable_part.clear();
  }
  const auto enclosed = [&](char open, char close) {
    return variable_part.size() >= 2 && variable_part.front() == open &&
           variable_part.back() == close;
  };
  using enum EffectSpecification::Scale;
  if (enclosed('[', ']')) spec.scale = Elasticity;
  if (enclosed('<', '>')) spec.scale = LogDerivative;
  if (enclosed('{', '}')) spec.scale = SemiElasticity;
  if (enclosed('(', ')')) spec.in_parentheses = true;
  // Strips the one pair of enclosing characters found above, so that the list reader sees bare
  // names.
  if (spec.scale != None || spec.in_parentheses) {
    variable_part = variable_part.substr(1, variable_part.size() - 2);
  }
  // SIMULATE moves no variable of its own, but what stands before its sections is still read, so
  // that a scenario such as x=5, which only a section sets, is refused rather than left out.
  const auto variables = [&](size_t most) {
    const std::optional<TermList> list = TryExpandVariableList(engine, variable_part);
    if (!list || list->empty() || list->size() > most ||
        !std::ranges::all_of(*list, &Term::is_variable)) {
      RefuseEffects(engine, "Cannot locate X variable for effects");
    }
    if (std::ranges::any_of(*list, &Term::is_one)) {
      RefuseEffects(engine, ";Effects: ONE ... is not a valid spec.");
    }
    return *list;
  };
  if (simulate) {
    // The type Function replaces Category under SIMULATE, but spec.category stays filled, so the
    // type alone does not tell whether categories were given.
    spec.type = EffectSpecification::Type::Function;
    if (!spec.category && !variable_part.empty()) variables(std::numeric_limits<size_t>::max());
  } else if (!spec.category) {
    const TermList list = variables(2);
    spec.x = list.front().variable;
    // Two names ask for a switch between them, in the order written: x is the first and w the
    // second.
    if (list.size() == 2) {
      spec.w = list.back().variable;
      spec.type = EffectSpecification::Type::Switch;
    }
  }

  // Here `at` stands on a mark, and the section runs to the next one. Searching from at + 1 steps
  // over the current mark, and `at` reaches the length of the text after the last section, which
  // ends the loop.
  for (size_t at = first_mark; at < text.size();) {
    const char mark = text[at];
    const size_t end = NextMark(text, at + 1);
    const std::string section = SqueezeBlanks(text.substr(at + 1, end - at - 1));
    at = end;
    const std::string_view name = Before(section, '=');
    const bool has_value = section.find('=') != std::string::npos;
    const std::string_view values = After(section, '=');
    if (mark == '|') {
      if (!has_value) RefuseEffects(engine, "| variable W = ... is badly specified.");
      spec.group = FindVariable(engine, name, "| variable W ... cannot find the var.");
      // Whatever follows an opening parenthesis is not part of the list of group values.
      const std::string_view numbers = Before(values, '(');
      const std::optional<OptionValues> read = TryReadOptionValue(engine, numbers);
      if (!read || read->values.empty() || read->values.size() > kMostGroupValues) {
        RefuseEffects(engine, "| variable W = list...  Bad list.");
      }
      spec.group_values = read->values;
    } else if (mark == '&') {
      if (!has_value) RefuseEffects(engine, "& variable Z = ... Cannot find Z.");
      spec.range = FindVariable(engine, name, "& variable Z = ... Cannot find Z.");
      // L(D)U is cut at its parentheses: 0(5)20 gives lower 0, step 5 and upper 20. Each piece may
      // be any operand that the resolver accepts.
      const std::string_view lower = Before(values, '(');
      const std::string_view step = Before(After(values, '('), ')');
      const std::string_view upper = After(values, ')');
      const std::optional<double> l = ResolveExpressionOperand(engine, lower);
      const std::optional<double> d = ResolveExpressionOperand(engine, step);
      const std::optional<double> u = ResolveExpressionOperand(engine, upper);
      if (!l || !d || !u || *u <= *l)
        RefuseEffects(engine, "& variable Z = L(D)U. Bad list found.");
      // A step that is not a number passes this comparison. The negated test below catches it,
      // because a comparison with NaN is false; turning that test into a plain > would let it
      // through.
      if (*d <= 0) RefuseEffects(engine, "Nonpositive increment D in L(D)U");
      // A step too small for the range would never reach U.
      if (!((*u - *l) / *d <= kMostRangeSteps)) {
        RefuseEffects(engine, "& variable Z = L(D)U. Bad list found.");
      }
      // The allowance of a billionth of a step keeps U in the list despite rounding. For 0(0.1)0.3
      // the third addition gives slightly more than 0.3, which would otherwise be dropped. When
      // the steps do not land on U, the list stops below it: 0(5)12 gives 0, 5 and 10.
      for (double z = *l; z <= *u + 1e-9 * std::abs(*d); z += *d) spec.range_values.push_back(z);
    } else {
      // A section without "=" is the name alone. The scenario values then stay empty, which leaves
      // them to be taken from the sample.
      spec.scenario = FindVariable(engine, has_value ? name : std::string_view(section),
                                   ";Effects:...@ D. Cannot find D in table");
      if (has_value) {
        const std::optional<OptionValues> read = TryReadOptionValue(engine, values);
        if (!read || read->values.empty() || read->values.size() > kMostScenarioValues) {
          RefuseEffects(engine, "in @D=values, unreadable or > 10 values");
        }
        spec.scenario_values = read->values;
      }
    }
  }
  if (options.partials->plot != EffectsPlot::None && !spec.range) {
    RefuseEffects(engine, ";PLOT requires & Z = L(D)U in spec.");
  }
  return spec;
}

// The three dummies of ;DiD=post_t,post_c,pre_t, or none.
std::optional<std::array<VariableId, 3>> DifferenceDummies(Engine& engine,
                                                           const PartialsOptions& partials) {
  const TermList& list = partials.difference_in_differences;
  // No list means that the option was not given; a list of any length other than 3 is refused. The
  // array keeps the order in which the dummies were written.
  if (list.empty()) return std::nullopt;
  if (list.size() != 3 || !std::ranges::all_of(list, &Term::is_variable) ||
      std::ranges::any_of(list, &Term::is_one)) {
    Fail(engine, Message::SpecificationRefused,
         ";DiD = setup requires 3 dummy variables,post_t,post_c,pre_t");
  }
  return std::array{list[0].variable, list[1].variable, list[2].variable};
}

// The distinct values of D over the sample, for @D without values.
std::vector<double> DistinctValues(Engine& engine, const EffectsData& data, size_t column) {
  // `column` is a place among the variables the function reads, not a column of the data area.
  // Values found only at observations without positive weight are not listed.
  std::vector<double> values;
  for (size_t i = 0; i < data.size(); ++i) {
    const double d = data.columns[column][i];
    if (data.weights[i] <= 0 || data.missing.Matches(d)) continue;
    if (std::ranges::find(values, d) != values.end()) continue;
    // The limit is tested after the search for duplicates, so a full list still accepts repeats
    // and the refusal comes at the first new value beyond it. The limit also keeps the linear
    // search short.
    if (values.size() == kMostScenarioValues)
      RefuseEffects(engine, "in @D=values, unreadable or > 10 values");
    values.push_back(d);
  }
  std::ranges::sort(values);
  return values;
}

// Each entry of the list is checked, printed and stored in turn, so the settings come back in the
// order written. An absent or empty option gives no settings and prints nothing.
std::vector<Setting> ReadSettings(Engine& engine, const ModelOptions& options,
                                  const EffectFunction& function, const EffectsData& data,
                                  const std::vector<EffectSpecification>& specifications) {
  std::vector<Setting> settings;
  // The fixed values held with the partials options take precedence; FIX is looked up only when
  // they are absent.
  const OptionText& given =
      options.partials->fixed_values ? options.partials->fixed_values : options.Find("FIX");
  if (!given || given->empty()) return settings;
  std::string text(*given);
  if (text.starts_with(':')) text = text.substr(1);
  Output& out = engine.out();
  bool changes = false;
  for (const std::string_view item : SplitOutsideBrackets(text, ',')) {
    const std::string entry = SqueezeBlanks(item);
    const size_t equals = entry.find('=');
    // The position of "=" bounds the length of the name together with its change sign. The count
    // is tested before the entry is added, so at most kMostSettings are kept.
    if (equals == std::string::npos || equals > 11 || settings.size() == kMostSettings) {
      RefuseEffects(engine, "Conflict between ;Fix=... and scenario");
    }
    Setting setting;
    size_t name_end = equals;
    // A sign just before "=" makes the entry a change instead of a value. In "x*=2" the "=" is at
    // place 2 and "*" at place 1, so name_end drops to 1 and the name is "x". Testing equals > 0
    // first keeps the index from wrapping.
    if (equals > 0 && std::string_view("*+-").find(entry[equals - 1]) != std::string_view::npos) {
      if (!options.partials->simulate)
        RefuseEffects(engine, "Dscrt chg scenarios are only for SIMULATE");
      setting.change = entry[equals - 1] == '*'   ? Setting::Change::Multiply
                       : entry[equals - 1] == '+' ? Setting::Change::Add
                                                  : Setting::Change::Subtract;
      --name_end;
      changes = true;
    }
    const std::string name = ShortName(UpperCaseText(entry.substr(0, name_end)));
    const std::optional<VariableId> variable = engine.data().Find(name);
    if (!variable) RefuseEffects(engine, ";Fix:variable =...Cannot identify variable");
    for (const EffectSpecification& spec : specifications) {
      // A variable cannot be held fixed while a specification moves it through its own values.
      // `variable` holds a value here, so a part that the specification leaves out does not match.
      if (spec.group == variable || spec.range == variable || spec.scenario == variable) {
        RefuseEffects(engine, ";Fix:variable... Variable cannot be fixed");
      }
    }
    setting.variable = *variable;
    const std::string value = UpperCaseText(entry.substr(equals + 1));
    const auto& reads = function.reads();
    const auto place = std::ranges::find(reads, *variable);
    // An empty column means that the function does not read the variable. Such a variable can
    // still be set to a number, but not to its mean, minimum or maximum, which are gathered for
    // the variables read.
    const std::optional<size_t> column =
        place == reads.end() ? std::nullopt
                             : std::optional<size_t>(static_cast<size_t>(place - reads.begin()));
    // The text is 17 characters wide in every case, to fill the A17 field of the line printed
    // below and keep the figures aligned.
    std::string saying = std::string(17, ' ');
    if (value == "MEAN" || value == "MIN" || value == "MAX") {
      if (!column) RefuseEffects(engine, ";Fix:variable=value. Cannot read value");
      // These figures cover the observations of positive weight, so a restriction to the treated,
      // if it was applied when the data were gathered, carries over to them.
      setting.value = value == "MEAN"  ? data.means[*column]
                      : value == "MIN" ? data.minimums[*column]
                                       : data.maximums[*column];
      saying = value == "MEAN"  ? "sample mean     ="
               : value == "MIN" ? "sample minimum  ="
                                : "sample maximum  =";
    } else {
      const std::optional<double> read = ResolveExpressionOperand(engine, value);
      if (!read) RefuseEffects(engine, ";Fix:variable=value. Cannot read value");
      setting.value = *read;
    }
    if (setting.change != Setting::Change::Set) {
      const char sign = setting.change == Setting::Change::Multiply ? '*'
                        : setting.change == Setting::Change::Add    ? '+'
                                                                    : '-';
      // Replaces the text chosen above, so a change by a sample figure such as "x*=MEAN" is
      // printed as a change, with the mean as its amount.
      saying = format::Text("('change by ',A1,'     =')", std::string(1, sign));
    }
    // The heading waits for the first accepted setting, so it is printed once and not at all if
    // the first entry is refused.
    if (settings.empty()) {
      out.Rule(kRuleWidth);
      out.WriteOutputLine("Simulation and partial effects are computed with fixed settings");
    }
    out.Line("(A8,' = ',A17,1X,F11.4)", name, saying, setting.value);
    settings.push_back(setting);
  }
  if (changes)
    out.WriteOutputLine("Simulation is computed with fixed settings and discrete changes");
  out.Rule(kRuleWidth);
  return settings;
}

// One row of a table: an effect averaged over the sample (or at the means) with its standard
// error.

}  // namespace rorode
