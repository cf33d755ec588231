/*
 * Splits the gap between two groups' average predictions into a part due to data and a part due to
 * coefficients. The command takes the three models of the last subsample loop, evaluates one
 * function under each of their coefficient vectors over the whole current sample, and averages the
 * results by group into a table of three sets by two groups. The printed decompositions are all
 * differences of those six averages, so the averages must be final before the first report line is
 * built. The function is either the pooled model's prediction or the user's expression; both end
 * as one series per coefficient set, and the rest of the code treats them alike.
 */
#include "user_models/decompose.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/names.h"
#include "common/options/partials_options.h"
#include "common/output.h"
#include "common/report_lines.h"
#include "common/sample.h"
#include "common/scanning.h"
#include "common/text.h"
#include "estimation/fitted_model.h"
#include "estimation/gather_sample.h"
#include "estimation/optimize.h"
#include "expressions/user_functions/function_evaluator.h"
#include "format/format.h"
#include "user_models/effect_functions.h"
#include "user_models/user_function_setup.h"

namespace rorode {
namespace {

constexpr size_t kFewestInGroup = 4;
// The 67 dashes match the full width of a component line: the fields of kComponent also add up to
// 67 columns, so a change to one calls for a change to the other.
constexpr std::string_view kSeparator = "(67('-'),13X)";
constexpr std::string_view kComponent =
    "(A9,' | ','Due to ',A8,1X,A3,2A1,' - ',A3,A1,A4,A12,1X,'(',F7.2,'%)')";

// The averages F(s, d) of the prediction under coefficient set s (a, b, the pooled or weighted
// one) over the observations of group d, each over the observations at which the pooled
// prediction can be computed.
struct Averages {
  // The set comes first and the group second: f[0][1] is the second group's data under the first
  // group's coefficients. Until the division by n, the cells hold sums.
  std::array<std::array<double, 2>, 3> f{};
  std::array<size_t, 2> n{};
};

// The group's label: its value if that is one digit, else "1" or "0".
std::string GroupLabel(double key, std::string_view otherwise) {
  // Labels go into one-character A1 fields, so just one digit fits. A key of 3 gives "3", while 12
  // or -1 gives the fallback.
  return key >= 0 && key < 10 ? std::to_string(static_cast<int>(key)) : std::string(otherwise);
}

}  // namespace

void RunDecomposeCommand(Engine& engine, const ModelOptions& options) {
  // The code after a refusal uses what was just tested, as with found below, so it relies on Fail
  // not returning.
  const auto refuse = [&](std::string_view text) {
    Fail(engine, Message::DecompositionRefused, text);
  };
  const FittedModelSetup* found = FindSubsampleModels(engine);
  if (!found) refuse("DECOMPOSE must be preceded by model setup");
  const FittedModelSetup& setup = *found;
  const std::array<std::optional<FittedModel>, 3>& sets = setup.subsample_models;
  const std::optional<double> theta = options.partials->theta;
  std::array<Vector, 3> parameters{sets[0]->parameters, sets[1]->parameters, sets[2]->parameters};
  // Only the third vector is replaced; the pooled model still supplies the form of the prediction.
  // With theta 0.25 and coefficients 2 and 6 the blend is 0.5 + 4.5 = 5.
  if (theta) {
    for (size_t k = 0; k < parameters[2].size(); ++k) {
      parameters[2][k] = *theta * parameters[0][k] + (1 - *theta) * parameters[1][k];
    }
  }
  // The function of each observation of the current sample under each set: the pooled model's
  // prediction, or the user's ;Function= in the parameters of ;Labels. NaN where it cannot be
  // computed.
  std::array<Vector, 3> values;
  SeriesList inputs;
  std::string title;
  if (options.partials->function) {
    if (!options.output.labels) {
      Fail(engine, Message::FunctionSetup,
           "PARTIALS or DECOMPOSE;Function... must provide ;Labels");
    }
    UserFunctionSpecification specification;
    specification.labels = ReadParameterLabels(options.output.labels);
    // The labels stand for the model's coefficients by position, so their number must equal the
    // length of the vectors passed to SetParameters.
    if (specification.labels.size() != parameters[0].size()) {
      Fail(engine, Message::NonlinearStartCount);
    }
    specification.functions.push_back({.text = SqueezeBlanks(*options.partials->function)});
    specification.main_function = 0;
    const UserFunctions functions(engine, std::move(specification));
    inputs = GatherSeries(engine, functions.variables());
    FunctionEvaluator evaluator(functions);
    const size_t n = engine.sample().size();
    Vector point(inputs.size());
    for (size_t s = 0; s < 3; ++s) {
      values[s] = Vector(n, std::numeric_limits<double>::quiet_NaN());
      evaluator.SetParameters(parameters[s]);
      for (size_t i = 0; i < n; ++i) {
        for (size_t j = 0; j < inputs.size(); ++j) point[j] = inputs[j][i];
        const Outcome outcome = evaluator.EvaluateFunction(point, {.observation = i});
        // A failed evaluation leaves the NaN in place, and the averaging loop skips it, so one bad
        // observation does not stop the command.
        if (outcome.ok()) values[s][i] = outcome.value;
      }
    }
    title = "User Specified Function";
  } else {
    // Rebuilding changes the model, so it works on a copy and leaves the stored setup as it was.
    FittedModel pooled = *sets[2];
    RebuildPredictions(engine, pooled);
    if (pooled.predictions.outputs.empty() || pooled.predictions.mean().rows > 0) {
      FailNotAvailable(engine, "DECOMPOSE after this model");
    }
    const IndexPrediction& prediction = pooled.predictions.mean();
    inputs = GatherSeries(engine, pooled.record.inputs());
    // One formula serves all three sets, so values differ between sets through the coefficients
    // alone.
    for (size_t s = 0; s < 3; ++s) values[s] = prediction.ForEachObservation(parameters[s]);
    title = PredictionTitle(pooled, engine.data());
  }
  const Sample& sample = engine.sample();
  const DataAreaState& data = engine.data();
  const VariableId group = *setup.subsample_variable;
  const std::array<double, 2> keys = setup.subsample_keys;

  // The observations of each group with every value that the function reads.
  std::array<std::vector<bool>, 2> in_group{std::vector<bool>(sample.size()),
                                            std::vector<bool>(sample.size())};
  for (size_t i = 0; i < sample.size(); ++i) {
    const double g = data.GetDataCell(sample[i], group);
    if (data.IsMissingValue(g)) continue;
    const bool complete =
        std::ranges::none_of(inputs, [&](const Series& x) { return data.IsMissingValue(x[i]); });
    if (!complete) continue;
    // The fraction is dropped before the comparison: 1.9 belongs to key 1. An observation that
    // matches neither key stays out of both groups.
    for (size_t d = 0; d < 2; ++d) in_group[d][i] = std::trunc(g) == keys[d];
  }
  Averages averages;
  for (size_t s = 0; s < 3; ++s) {
    std::array<double, 2> sums{};
    std::array<size_t, 2> counts{};
    for (size_t i = 0; i < values[s].size(); ++i) {
      for (size_t d = 0; d < 2; ++d) {
        if (!in_group[d][i] || !std::isfinite(values[s][i])) continue;
        sums[d] += values[s][i];
        ++counts[d];
      }
    }
    averages.f[s] = sums;
    if (s == 2) averages.n = counts;
  }
  // This test must come before the division, since it also rules out a zero count.
  if (averages.n[0] < kFewestInGroup || averages.n[1] < kFewestInGroup) {
    refuse("Sample size too small for decomposition");
  }
  for (auto& row : averages.f) {
    for (size_t d = 0; d < 2; ++d) row[d] /= static_cast<double>(averages.n[d]);
  }

  const std::string c1 = GroupLabel(keys[0], "1");
  const std::string c2 = GroupLabel(keys[1], "0");
  const auto& f = averages.f;
  // The first group with its own coefficients less the second group with its own. Each block below
  // splits this same number, so its percentages add up to 100 apart from rounding; a part that
  // works against the total is negative.
  const double total = f[0][0] - f[1][1];
  const auto percent = [&](double value) { return 100 * value / total; };
  const std::string name = TermName(data, Term(group));
  const auto pair = [](char set) { return std::string("(") + set + ","; };

  ReportLines lines;
  lines.AddLine(kSeparator);
  lines.AddText("Decomposition of Changes in Average Functions");
  lines.AddLine("('Model Used in Computations = ',A40)", title);
  lines.AddLine(kSeparator);
  lines.AddLine("(15X,'Sample is',1X,A8,'=',I2,9X,A8,'=',I2,5X,'Sample')", name,
                static_cast<int>(keys[0]), name, static_cast<int>(keys[1]));
  lines.AddLine("('Estimates Based on',16X,'(',A1,')',17X,'(',A1,')',6X,'Size')", c1, c2);
  constexpr std::string_view kRow = "(A8,' =',I2,' (',A1,')',3X,2(A12,1X,A3,2A1,2X),I8)";
  const std::array<char, 3> letters{'a', 'b', '*'};
  for (size_t s = 0; s < 3; ++s) {
    const std::string label = s < 2 ? name : theta ? "Weighted" : "Pooled  ";
    // 9999 cannot fit the two columns of I2, and Fortran's rules fill such a field with asterisks,
    // so the pooled row shows no group value.
    const int value = s < 2 ? static_cast<int>(keys[s]) : 9999;
    const std::string letter(1, letters[s]);
    // The size column comes from the stored setup, not from the counts behind the averages, so the
    // two can differ when observations were skipped.
    lines.AddLine(kRow, label, value, letter, FormatNumberField(f[s][0]), pair(letters[s]), c1, ")",
                  FormatNumberField(f[s][1]), pair(letters[s]), c2, ")", setup.subsample_sizes[s]);
  }
  lines.AddLine(kSeparator);
  if (setup.subsample_test && setup.subsample_test->degrees > 1) {
    lines.AddText("Wald Test of Difference in the Two Coefficient Vectors");
    lines.AddLine("('Chi squared[',I3,'] = ',F15.4,3X,', P Value = ',F6.4)",
                  setup.subsample_test->degrees, setup.subsample_test->statistic,
                  setup.subsample_test->p_value());
  }
  lines.AddLine(kSeparator);
  lines.AddLine("('Total Change in Function    (a,',A1,') - (b,',A1,') = ',A12,' ( 100.00%)')", c1,
                c2, FormatNumberField(total));
  lines.AddLine(kSeparator);
  // The joint closes the second bracket and shows what follows: ") = " before a value that
  // completes the expression, ") + " when the expression runs on to the next line.
  const auto component = [&](std::string_view method, std::string_view word, char first,
                             const std::string& first_group, char second,
                             const std::string& second_group, std::string_view joint,
                             double value) {
    lines.AddLine(kComponent, method, word, pair(first), first_group, ")", pair(second),
                  second_group, joint, FormatNumberField(value), percent(value));
  };
  // How much the effect of the coefficients differs between the two groups' data. With f = {10, 7}
  // for set a and {8, 6} for set b, the total is 4 and this is 10 - 8 - 7 + 6 = 1.
  const double interaction = f[0][0] - f[1][0] - f[0][1] + f[1][1];
  // Data valued at a, coefficients at the second group's data: in the example 3 + 1 = 4, or 75%
  // and 25%.
  component("Oaxaca   ", "data is ", 'a', c1, 'a', c2, ") = ", f[0][0] - f[0][1]);
  component("Blinder  ", "beta is ", 'a', c2, 'b', c2, ") = ", f[0][1] - f[1][1]);
  lines.AddLine(kSeparator);
  component("Daymont  ", "data is ", 'b', c1, 'b', c2, ") = ", f[1][0] - f[1][1]);
  // Adding the interaction turns the coefficient effect at the second group's data into f[0][0] -
  // f[1][0], the one at the first group's: 1 + 1 = 2, which with the data part of 2 again makes 4.
  component("Andrisani", "beta is ", 'a', c1, 'b', c1, ") = ", (f[0][1] - f[1][1]) + interaction);
  lines.AddLine(kSeparator);
  // The three-fold split keeps the interaction as a part of its own: 2 + 1 + 1 = 4.
  component("Daymont  ", "data is ", 'b', c1, 'b', c2, ") = ", f[1][0] - f[1][1]);
  component("Andrisani", "beta is ", 'a', c2, 'b', c2, ") = ", f[0][1] - f[1][1]);
  lines.AddLine("('(3 Fold)  ','| Due to function (a,',A1,') - (b,',A1,') -')", c1, c1);
  lines.AddLine("(A9,' | ','               ',1X,A3,2A1,' - ',A3,2A1,' = ',A12,1X,'(',F7.2,'%)')",
                std::string(9, ' '), pair('a'), c2, ")", pair('b'), c2, ")",
                FormatNumberField(interaction), percent(interaction));
  lines.AddLine(kSeparator);
  component("Ransom   ", "data is ", '*', c1, '*', c2, ") = ", f[2][0] - f[2][1]);
  // Each group's departure from the reference coefficients, taken on its own data. With a third
  // row of {9, 6.5} this is 1 + 0.5 = 1.5, and the data part of 2.5 completes 4. The value covers
  // both terms, so the next line prints just the second term's labels.
  component("Oaxaca   ", "beta is ", 'a', c1, '*', c1, ") + ",
            (f[0][0] - f[2][0]) + (f[2][1] - f[1][1]));
  lines.AddLine("(A9,' | ','       ',A8,1X,A3,2A1,' - ',A3,2A1)", "Neumark  ", std::string(8, ' '),
                pair('*'), c2, ")", pair('b'), c2, ")");
  lines.AddLine(kSeparator);
  // The lines are written together at the end, so a refusal above leaves no partial table.
  Output& out = engine.out();
  out.Blank();
  out.FlushReportLines(lines);
  SetExitCode(engine, ExitStatus::Converged);
}

}  // namespace rorode
