/*
 * Evaluates a binary choice model at coefficients that the user supplies, without estimating
 * anything. The model, the scenarios and the plots are first read from the options and checked,
 * and only then is the sample gathered. Each scenario gives a table that compares predicted
 * outcomes before and after some regressors are changed, and each plot gives a curve of the
 * probability against one regressor. What ties the steps together is the position of a variable in
 * the right-hand side, which indexes the coefficients, the sample columns and the means alike.
 */
#include "choice/binary/binary_choice_analysis.h"

#include <algorithm>

#include "choice/binary/binary_model.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/names.h"
#include "common/options/choice_options.h"
#include "common/options/plot_options.h"
#include "common/output.h"
#include "common/plot_description.h"
#include "common/report_lines.h"
#include "common/run_control.h"
#include "common/scanning.h"
#include "common/text.h"
#include "estimation/gather_sample.h"
#include "estimation/restricted_start.h"

namespace rorode {
namespace {

constexpr size_t kPlotPoints = 200;

// A link with its coefficients, one for each right-hand side term and in the same order. The name
// is a view of a string literal, so nothing has to keep it alive; ScenarioBox prints it in a field
// of 8 characters.
struct GivenModel {
  LinkCdf link;
  std::string_view name;
  Vector b;
};

// One operation on one regressor. It is itself the function that is applied to each observation,
// so ScenarioBox can print the same object that Changed applies.
struct Change {
  size_t regressor;
  char operation;
  double value;

  double operator()(double x) const {
    switch (operation) {
      case '+':
        return x + value;
      case '-':
        return x - value;
      case '*':
        return x * value;
      // Subtracts the regressor from the value, the reverse of '-': with value 10, an observation
      // of 3 becomes 7.
      case '>':
        return value - x;
      case '=':
        return value;
      default:
        return x;
    }
  }
};

using Scenario = std::vector<Change>;

// Without a range, the plot runs from the smallest to the largest value in the sample.
struct PlotRequest {
  size_t regressor;
  std::optional<PlotRange> range;
};

// Refuses the command unless there is one start value for each right-hand side term and a link
// this analysis knows. Here and in the other readers, Fail must not return, as the code after it
// relies on the condition that was tested.
GivenModel ReadModel(Engine& engine, const ModelOptions& options) {
  if (!options.parameters.start) {
    Fail(engine, Message::BinaryChoiceAnalysisRefused,
         "BINARY CHOICE ANALYSIS requires ;Start = values.");
  }
  Vector b = ReadGivenStart(engine, options.parameters);
  if (b.size() != options.variables.rhs.size()) {
    Fail(engine, Message::BinaryChoiceAnalysisRefused,
         "Number of start values must match # vars. in RHS.");
  }
  const ChoiceLink link = options.choice->link;
  if (link == ChoiceLink::Logistic) return {LinkCdf::Logistic, "Logit", b};
  if (link == ChoiceLink::ExtremeValue) return {LinkCdf::ComplementaryLogLog, "ComplmLg", b};
  if (link == ChoiceLink::Gompertz) return {LinkCdf::Gompertz, "Gompertz", b};
  // The normal link alone is not enough: with a model code of 0 the command falls through to the
  // refusal below.
  if (link == ChoiceLink::Normal && options.model.code != 0) return {LinkCdf::Normal, "Probit", b};
  Fail(engine, Message::BinaryChoiceAnalysisRefused,
       "Model must be LOGIT, PROBIT, GOMPERTZ or COMPLOG.");
}

// Gives the position of the variable in the right-hand side, not its id, because coefficients and
// sample columns are found by position.
size_t FindRegressor(Engine& engine, const TermList& rhs, std::string_view name) {
  const std::optional<VariableId> variable = LookupVariable(engine, name);
  if (!variable)
    Fail(engine, Message::BinaryChoiceAnalysisRefused,
         "Unknown variable name in scenario specification.");
  const auto place = std::ranges::find(rhs, Term(*variable));
  if (place == rhs.end()) {
    Fail(engine, Message::BinaryChoiceAnalysisRefused,
         "Variable in scenario does not appear in the RHS.");
  }
  return static_cast<size_t>(place - rhs.begin());
}

Change ReadChange(Engine& engine, const TermList& rhs, std::string_view text) {
  // The first operator found splits the text, so a sign may follow it: x1=-2 is read as x1, '='
  // and -2.
  const size_t at = text.find_first_of("+-*>=#");
  if (at == text.npos) {
    Fail(engine, Message::BinaryChoiceAnalysisRefused,
         "Did not find */-+ or > in scenario specification.");
  }
  const size_t regressor = FindRegressor(engine, rhs, text.substr(0, at));
  const std::optional<double> value = ResolveExpressionOperand(engine, text.substr(at + 1));
  if (!value)
    Fail(engine, Message::BinaryChoiceAnalysisRefused,
         "Bad value found in scenario specification after = sign");
  return {regressor, text[at], *value};
}

// A slash separates scenarios and a comma separates the changes in one: x1+1,x2=0/x1*2 gives two
// scenarios, the first with two changes. Commas inside brackets do not split, so a value may
// contain them. Without the option the list is empty and no table is printed.
std::vector<Scenario> ReadScenarios(Engine& engine, const ModelOptions& options) {
  std::vector<Scenario> scenarios;
  if (!options.choice->scenarios) return scenarios;
  for (const std::string_view text : Split(*options.choice->scenarios, '/')) {
    Scenario& scenario = scenarios.emplace_back();
    for (const std::string_view change : SplitOutsideBrackets(text, ',')) {
      scenario.push_back(ReadChange(engine, options.variables.rhs, change));
    }
  }
  return scenarios;
}

std::vector<PlotRequest> ReadPlots(Engine& engine, const ModelOptions& options) {
  std::vector<PlotRequest> plots;
  if (!options.choice->plots) return plots;
  for (const std::string_view text : Split(*options.choice->plots, '/')) {
    plots.push_back({FindRegressor(engine, options.variables.rhs, Before(text, '('))});
    // A bare name is a complete request; its range stays unset and is taken from the sample later.
    if (!Contains(text, "(")) continue;
    const std::string_view inside = After(text, '(');
    const std::optional<OptionValues> limits =
        TryReadOptionValue(engine, inside.substr(0, inside.rfind(')')));
    // The count is tested before the values are read. The limits must be strictly rising, so
    // age(20,60) is accepted but age(20,20) is refused, as it would leave the curve no width.
    if (!limits || limits->values.size() != 2 || limits->values[0] >= limits->values[1]) {
      Fail(engine, Message::BinaryChoiceAnalysisRefused,
           "Expected PLOT: Name (lower limit,upper limit)");
    }
    plots.back().range = {limits->values[0], limits->values[1]};
  }
  return plots;
}

// The comparison is strict: a probability exactly equal to the threshold counts as a 0.
long long PredictedOnes(const GivenModel& model, const SeriesList& x, double threshold) {
  return std::ranges::count_if(LinkProbability(model.link, x).ForEachObservation(model.b),
                               [&](double p) { return p > threshold; });
}

// Works on its own copy of the columns, so the caller's sample stays as the base case for the next
// scenario. Changes are applied in the order given and build on each other: for x1+1,x1*2 an
// observation of 3 becomes 8.
SeriesList Changed(SeriesList x, const Scenario& scenario) {
  for (const Change& change : scenario) {
    Series& regressor = x[change.regressor];
    Vector values(regressor.size());
    std::ranges::transform(regressor, values.begin(), change);
    // The new series keeps the name of the old one, so the column can still be recognised by it.
    regressor = Series(regressor.name(), std::move(values));
  }
  return x;
}

ReportLines ScenarioBox(const GivenModel& model, const SeriesList& x, double threshold,
                        size_t number, const Scenario& scenario) {
  constexpr std::string_view kRule = "(61('-'))";
  ReportLines box;
  box.AddLine(kRule);
  box.AddLine("('Scenario',I2,'. Effect on aggregate proportions. ',A8,' Model')", number,
              model.name);
  box.AddLine("('Threshold T* for computing Fit = 1[Prob > T*] is ',F10.5)", threshold);
  for (const Change& change : scenario) {
    box.AddLine("('Variable changing = ',A8,', Operation = ',A1,', value =',F7.3)",
                RightJustifyText(x[change.regressor].name(), kNameLength), change.operation,
                change.value);
  }
  box.AddLine(kRule);
  box.AddText("Outcome           Base case       Under Scenario     Change");
  // The number of observations is taken from the first column, so there must be at least one
  // regressor.
  const auto n = static_cast<long long>(x.front().size());
  const auto add_row = [&](std::string_view outcome, long long base, long long changed) {
    // The 100.0 comes first so that the whole quotient is computed in floating point and not cut
    // to an integer.
    box.AddLine("('  ',A5,4X,I6,' = ',F6.2,'%    ',I6,' = ',F7.2,'%   ',I8)", outcome, base,
                100.0 * base / n, changed, 100.0 * changed / n, changed - base);
  };
  const long long base = PredictedOnes(model, x, threshold);
  const long long changed = PredictedOnes(model, Changed(x, scenario), threshold);
  // Only the ones are counted; the zeros are what remains. With 200 observations and ones rising
  // from 40 to 50, the rows show 160 (80%) to 150 (75%), change -10, and 40 (20%) to 50 (25%),
  // change 10.
  add_row("    0", n - base, n - changed);
  add_row("    1", base, changed);
  add_row("Total", n, n);
  box.AddLine(kRule);
  return box;
}

// The probability as one regressor varies, with the others at their means.
PlotDescription ProbabilityPlot(const ModelOptions& options, const GivenModel& model,
                                const EstimationSample& sample, const PlotRequest& request) {
  const Series& x = sample.x[request.regressor];
  const auto [smallest, largest] = std::ranges::minmax(x);
  const auto [low, high] = request.range.value_or(PlotRange{smallest, largest});
  const IndexPrediction probability = LinkProbability(model.link, sample.x);
  // Starts at the means of all regressors. The loop overwrites only the plotted one, so the others
  // stay fixed along the curve.
  Vector point = sample.Means(sample.x);
  PlotSeries curve{"PR[Y=1]"};
  for (size_t m = 0; m < kPlotPoints; ++m) {
    // Dividing by one less than the number of points puts both ends on the curve: m = 0 gives
    // `low` and m = 199 gives `high`.
    point[request.regressor] = low + (high - low) * m / (kPlotPoints - 1);
    curve.x.push_back(point[request.regressor]);
    curve.y.push_back(probability.AtPoint(model.b, point));
  }
  const auto limit = [](double value) { return SqueezeBlanks(format::Text("(F10.4)", value)); };
  return {.title = format::Text("('Probability(',A,'=1|',A,' = [',A,' to ',A,'])')",
                                sample.y().name(), x.name(), limit(low), limit(high)),
          .subtitle = options.plot->subtitle.value_or(
              std::string(model.name) +
              " probability simulated with other variables fixed at the means"),
          .x_axis = {x.name()},
          .y_axis = {"PR[Y=1]", {{0, 1}}},
          .series = {curve}};
}

}  // namespace

void AnalyzeBinaryChoice(Engine& engine, const ModelOptions& options) {
  // A replicate pass leaves before anything is read, so it neither prints nor plots.
  if (engine.run().IsReplicatePass()) return;
  const GivenModel model = ReadModel(engine, options);
  const std::vector<Scenario> scenarios = ReadScenarios(engine, options);
  // All requests are read before the sample is gathered and before anything is printed, so a
  // mistake in the last plot stops the command with no tables already out.
  const std::vector<PlotRequest> plots = ReadPlots(engine, options);
  const EstimationSample sample = GatherSample(engine, options);
  for (size_t s = 0; s < scenarios.size(); ++s) {
    // Scenarios are numbered from 1 in the report, in the order in which they were typed.
    engine.out().FlushReportLines(
        ScenarioBox(model, sample.x, PredictionThreshold(options), s + 1, scenarios[s]));
  }
  for (const PlotRequest& plot : plots) {
    SendLinePlot(engine, ProbabilityPlot(options, model, sample, plot));
  }
}

}  // namespace rorode
