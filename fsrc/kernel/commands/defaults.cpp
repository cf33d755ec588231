/*
 * Keeps the starting settings for estimation and the plot pens in tables of the engine. DEFAULTS
 * without an equals sign prints the settings; otherwise its specifications are taken from left to
 * right, their values evaluated and stored by the leading letters of the key. PENS replaces the
 * stored pens with what is read from the command.
 */
#include "kernel/commands/defaults.h"

#include "common/command.h"
#include "common/engine.h"
#include "common/estimation_settings.h"
#include "common/messages.h"
#include "common/options/plot_pens.h"
#include "common/output.h"
#include "common/report_lines.h"
#include "common/scanning.h"
#include "common/text.h"

namespace rorode {
namespace {

// Upper limits that SetDefault accepts for the P and O settings.
constexpr int kMaxDraws = 5000;
constexpr int kHighestOutputLevel = 4;

void ListDefaults(Engine& engine) {
  const EstimationSettings& settings = engine.table<DefaultSettings>().values;
  const std::string rule(51, '-');
  // The lines are collected first and go to the output together at the end.
  ReportLines box;
  box.AddText("Current Settings of Program Defaults for Estimation");
  box.AddText(rule);
  box.AddText("Convergence criteria for optimization program");
  constexpr std::string_view kCriterion = "(12X,A20,3X,F10.7)";
  box.AddLine(kCriterion, "Change in function", settings.function_tolerance);
  box.AddLine(kCriterion, "Change in parameters", settings.parameter_tolerance);
  box.AddLine(kCriterion, "Derivative criterion", settings.gradient_tolerance);
  constexpr std::string_view kCount = "(A40,I5)";
  box.AddLine(kCount, "Maximum iterations", settings.maximum_iterations);
  box.AddLine(kCount, "Technical output during iterations", settings.technical_output);
  box.AddLine(kCount, "Information criteria beyond AIC", settings.information_criteria);
  box.AddLine(kCount, "Hermite quadrature points", settings.hermite_points);
  box.AddLine(kCount, "Gauss Laguerre quadrature points", settings.laguerre_points);
  box.AddLine(kCount, "Number of draws for simulations", settings.draws);
  // The cast cuts off decimals, so 0.005 is added first: 100 * 0.29 comes out just below 29 in
  // floating point and would otherwise print as 28.
  box.AddLine("(A40,2X,I2,'%')", "Confidence level in confidence intervals",
              static_cast<int>(100 * settings.confidence_level + 0.005));
  box.AddLine("(A40,F5.1)", "Maximum utility in multinomial choice", settings.maximum_utility);
  box.AddText(rule);
  engine.out().Blank();
  engine.out().FlushReportLines(box);
}

// An unknown key, or a value outside the range of its setting, changes nothing.
void SetDefault(EstimationSettings& settings, std::string_view key, double value) {
  // A value that can't be rounded to an integer becomes -1, which lies below the range of each
  // whole-number setting and so is ignored there.
  const int whole = RoundToInteger(value).value_or(-1);
  // The key is the whole specification, such as "M=50", and is matched by its first letters, so
  // longer spellings work too. No two of the prefixes below can match the same key.
  const auto is = [&](std::string_view letters, bool in_range) {
    return in_range && key.starts_with(letters);
  };
  const auto within = [&](int least, size_t most) {
    // The lower bound is tested first and is never negative in the calls below, so a negative
    // number doesn't reach the cast, where it would turn into a huge one.
    return whole >= least && static_cast<size_t>(whole) <= most;
  };
  if (is("TOLB", value >= 0)) settings.parameter_tolerance = value;
  if (is("TOLF", value >= 0)) settings.function_tolerance = value;
  if (is("TOLG", value >= 0)) settings.gradient_tolerance = value;
  if (is("C", value >= 0.1 && value <= 0.99)) settings.confidence_level = value;
  if (is("U", value > 0 && value <= kLargestMaximumUtility)) settings.maximum_utility = value;
  if (is("M", whole >= 0)) settings.maximum_iterations = whole;
  if (is("H", within(2, kMaxHermitePoints))) settings.hermite_points = whole;
  if (is("L", within(2, kMaxLaguerrePoints))) settings.laguerre_points = whole;
  if (is("P", within(1, kMaxDraws))) settings.draws = whole;
  if (is("O", within(0, kHighestOutputLevel))) settings.technical_output = whole;
  if (is("I", within(0, 1))) settings.information_criteria = whole == 1;
}

}  // namespace

void RunDefaultsCommand(Engine& engine, const Command& command) {
  // Decided on the whole text: one equals sign anywhere means that settings are being changed, and
  // then a specification without one is an error.
  if (!Contains(command.text, "=")) return ListDefaults(engine);
  DefaultSettings& defaults = engine.table<DefaultSettings>();
  for (const std::string_view specification : SplitSpecifications(command.text)) {
    if (!Contains(specification, "=")) {
      Fail(engine, Message::DefaultRefused, "Did not find expected equals sign.");
    }
    const std::optional<double> value = ResolveExpressionOperand(engine, After(specification, '='));
    if (!value) Fail(engine, Message::DefaultRefused, "Unreadable value given in DEFAULT command.");
    // Stored at once, so when a later specification fails, the settings before it stay changed.
    SetDefault(defaults.values, specification, *value);
    // Set even when SetDefault ignored the key or the value.
    defaults.changed = true;
  }
}

void RunPensCommand(Engine& engine, const Command& command) {
  PlotPens& pens = engine.table<PlotPens>();
  // The present pens are passed in along with the text, and the result takes their place.
  pens = ReadPlotPens(engine, command.text, pens);
}

}  // namespace rorode
