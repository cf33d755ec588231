/*
 * Computes and prints the partial effects or simulated values of a model's prediction or a user's
 * function, with standard errors and confidence limits. RunEffectsAnalysis drives it: it obtains
 * the functions, reads the specifications, gathers one data set, then makes an EffectsPass for
 * each function. Each specification becomes a table of outcomes, groups and rows, and each row is
 * a call of EffectsPass::Run with its own fixed values. Standard errors come from Krinsky and Robb
 * draws or from the delta method. Results gather in shared lists during the loop, and the
 * quantiles, the summary, the saved variables and the results table are made from them afterwards,
 * so the order of the stages matters.
 */
#include "user_models/effects_analysis.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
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
#include "estimation/fitted_model.h"
#include "estimation/optimize.h"
#include "estimation/restricted_start.h"
#include "expressions/user_functions/function_evaluator.h"
#include "format/format.h"
#include "numerics/factorization.h"
#include "numerics/linear_algebra.h"
#include "numerics/probability/normal.h"
#include "numerics/random/generator.h"
#include "user_models/effect_functions.h"
#include "user_models/effects_categories.h"
#include "user_models/effects_pass.h"
#include "user_models/effects_specification.h"

namespace rorode {
namespace {

// EXITCODE until the effects have been computed.
constexpr double kNoResultYet = 5.0;

// The result of one printed row, copied into the summary so that the closing table can be written
// after all the specifications have run.
struct EffectEstimate {
  double estimate = 0;
  double standard_error = 0;
  bool computed = false;
  bool binary = false;         // a first difference, starred in the summary
  std::optional<int> outcome;  // of ;Outcome=*
  // With ;Adjust: the variance of the estimation (delta method) and of the random sampling of the
  // observations, which the standard error adds.
  std::optional<std::pair<double, double>> decomposition;
};

// "(Var. Decomp.: Estimation 0.12345D-03   Random sampling 0.12345D-02)"
std::string DecompositionLine(const std::pair<double, double>& parts) {
  // Both parts are variances, not standard errors: their sum is the square of the printed standard
  // error. Parts of 0.01 and 0.01 belong to a standard error of 0.1414.
  return format::Text("('(Var. Decomp.: Estimation',D12.5,'   Random sampling ',D12.5,')')",
                      parts.first, parts.second);
}

// The settings of a row of a table: the values of the range or of the scenario variable, or a
// category; the label and value that the row shows.
struct RowSetting {
  // What this row holds fixed, passed to EffectsPass::Run. It is empty for the single row of a
  // table without range, scenario or category.
  std::vector<EffectsPass::Fixed> fixed;
  std::string label;
  double value = 0;
  // Of a category, its dummy, or none for the base.
  std::optional<VariableId> category;
  // Tells the row of category 0 apart. CategoryRows makes that row for SIMULATE only, and gives it
  // a dummy in `category` like the others.
  bool base = false;
};

// The rows of #x: for each row of the range or scenario, one for each category (SIMULATE) or each
// but the base (PARTIALS, whose effects are against the base), with that category's dummy 1 and
// its interactions the variables that they multiply.
template <class ColumnOf>
std::vector<RowSetting> CategoryRows(const EffectSpecification::Categories& categories,
                                     const EffectsPass& pass, const ColumnOf& column_of,
                                     const std::vector<RowSetting>& rows, bool simulate) {
  // The result is the cross of the given rows and the categories, with the category varying
  // fastest. Two scenario values and three categories give six rows for SIMULATE and four for
  // PARTIALS, which starts at category 1.
  std::vector<RowSetting> made;
  for (const RowSetting& row : rows) {
    for (size_t c = simulate ? 0 : 1; c < categories.main.size(); ++c) {
      // Copying the row first keeps its range or scenario value, and its label, beside the
      // category values appended below.
      RowSetting setting = row;
      for (size_t k = 0; k < categories.main.size(); ++k) {
        // All the dummies are set in each row, not just the chosen one, so no observation keeps a
        // category of its own. With three categories, c = 2 sets 0, 0, 1, and the base c = 0 sets
        // 0, 0, 0.
        const double in = k == c && c > 0 ? 1.0 : 0.0;
        setting.fixed.push_back({pass.PlaceOf(categories.main[k]), in});
        for (const auto& [dummy, factor] : categories.interactions[k]) {
          // An interaction must follow its dummy, or the function would see a category switched on
          // with its product terms still at the data. The entry carries the factor's column in the
          // gathered data and its place in the pass, so the factor has to be among the gathered
          // variables.
          setting.fixed.push_back(
              {pass.PlaceOf(dummy), in, column_of(factor), pass.PlaceOf(factor)});
        }
      }
      setting.category = categories.main[c];
      setting.base = c == 0;
      made.push_back(std::move(setting));
    }
  }
  return made;
}

// Prints which dummy plays which part. The roles go by position, so the array must keep the order
// that DifferenceInDifferencesOf takes: post-period treated, post-period controls, pre-period
// treated.
void ReportDifferenceInDifferences(Engine& engine, const std::array<VariableId, 3>& dummies) {
  const DataAreaState& area = engine.data();
  ReportLines box;
  box.AddText(std::string(kRuleWidth, '-'));
  box.AddText("Simulation is computing difference in difference");
  box.AddText("Specified settings for simulation");
  // The texts are padded to the widths A4 and A9 of the format, which keeps the three lines
  // aligned.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kRoles{
      {{"post", "treatment"}, {"post", "controls "}, {"pre ", "treatment"}}};
  for (size_t k = 0; k < dummies.size(); ++k) {
    box.AddLine("(A8,' = ',A4,' effect ',A9,' dummy')", area.name(dummies[k]), kRoles[k].first,
                kRoles[k].second);
  }
  box.AddText("Base category is pre-effect controls");
  box.AddText("D-i-D result is");
  box.AddText("{E[outcome|post treatment - E[outcome|post controls]} -");
  box.AddText("{E[outcome|pre  treatment - E[outcome|pre  controls]}");
  box.AddText(std::string(kRuleWidth, '-'));
  engine.out().FlushReportLines(box);
}

}  // namespace

// Runs one PARTIALS or SIMULATE command from reading its options to storing its results. Requires
// options.partials and options.user_model, which are dereferenced without a test. A refusal does
// not return here, so what is stored at the end is stored only by a run that got through all its
// tables.
void RunEffectsAnalysis(Engine& engine, const ModelOptions& options) {
  const PartialsOptions& partials = *options.partials;
  const bool simulate = partials.simulate;
  // Set before anything can refuse or return early, so that those exits leave this code. Only the
  // last statement of the function replaces it.
  engine.scalars()[scalar::kExitCode] = kNoResultYet;
  std::vector<std::unique_ptr<EffectFunction>> functions = EffectFunctionsFor(engine, options);
  if (functions.empty()) return;
  // The wrapping has to come before `function` is taken and before its reads are listed: from here
  // on the pointers, the variables read and the title are those of the wrapped function.
  const std::optional<std::array<VariableId, 3>> dummies = DifferenceDummies(engine, partials);
  if (dummies) {
    for (std::unique_ptr<EffectFunction>& f : functions) {
      f = DifferenceInDifferencesOf(std::move(f), *dummies);
    }
  }
  // The first: of the only outcome, or of outcome 0 of ;Outcome=*, which read the same variables.
  EffectFunction* const function = functions.front().get();
  const bool every_outcome = functions.size() > 1;
  if (partials.transitions) RefuseTransitionRequests(engine, options);
  const std::string specification_text = partials.scenario.value_or("");
  std::vector<std::string> texts;
  // PARTIALS takes several specifications parted by slashes outside brackets, so X1/X2 gives two
  // tables. SIMULATE takes the whole text as one specification, and an empty text still gives one,
  // for the function without a scenario.
  for (const std::string_view item : simulate ? std::vector<std::string_view>{specification_text}
                                              : SplitOutsideBrackets(specification_text, '/')) {
    texts.emplace_back(SqueezeBlanks(item));
  }
  if (texts.empty() || (!simulate && texts.front().empty())) {
    if (!simulate) RefuseEffects(engine, "Cannot locate X variable for effects");
  }
  std::vector<EffectSpecification> specifications;
  for (const std::string& text : texts) {
    specifications.push_back(ReadSpecification(engine, options, text));
  }
  const bool average = !options.output.at_means;
  // Saving needs a value for each observation, which a computation at the means does not have;
  // hence the refusal below. In SIMULATE, naming a variable for the fitted values also asks for
  // saving.
  const bool saves = options.output.save || (simulate && options.predictions.fitted);
  if (saves && !average) RefuseEffects(engine, "SAVE cannot be used with ;Means.");

  // The variables that the specifications name are read too, after the function's own.
  std::vector<VariableId> extra;
  for (const EffectSpecification& spec : specifications) {
    for (const std::optional<VariableId>& v :
         {spec.x, spec.w, spec.group, spec.range, spec.scenario}) {
      if (v) extra.push_back(*v);
    }
    extra.insert(extra.end(), spec.members.begin(), spec.members.end());
    if (spec.category) {
      extra.push_back(spec.category->source);
      extra.insert(extra.end(), spec.category->dummies.begin(), spec.category->dummies.end());
      extra.insert(extra.end(), spec.category->factors.begin(), spec.category->factors.end());
    }
  }
  // The function's own variables keep the first columns, so column j is its read j, and the others
  // follow without duplicates. With reads A, B and extra B, C the columns are A, B, C, and C is
  // column 2.
  std::vector<VariableId> reads = function->reads();
  for (const VariableId v : extra) {
    if (std::ranges::find(reads, v) == reads.end()) reads.push_back(v);
  }
  // One data set serves all the functions, so the treated variable and the rows are taken from the
  // first. A null row list stands for the current sample.
  EffectsData data = GatherEffectsData(engine, options, reads, function->treated,
                                       function->rows ? &*function->rows : nullptr);
  data.interactions = ReadInteractions(engine, function->reads());
  // The functions are separate evaluators, so each one takes the means for itself, and before any
  // pass runs at kAtMeans.
  if (!average) {
    for (const std::unique_ptr<EffectFunction>& f : functions)
      f->TakeMeans(data.weights, data.missing);
  }
  // Gives the column of a variable in the gathered data. A variable that is not in `reads` would
  // get reads.size(), one past the last column, so whatever is looked up here must have been added
  // to `extra` or be read by the function.
  const auto column_of = [&](VariableId v) {
    return static_cast<size_t>(std::ranges::find(reads, v) - reads.begin());
  };
  for (EffectSpecification& spec : specifications) {
    for (const VariableId member : spec.category ? spec.category->main : spec.members) {
      spec.member_columns.push_back(column_of(member));
    }
  }
  const std::vector<Setting> settings =
      ReadSettings(engine, options, *function, data, specifications);
  if (dummies) ReportDifferenceInDifferences(engine, *dummies);

  const double confidence = options.settings.confidence_level;
  // The two-sided normal limit: a confidence of 0.95 gives the probability 0.975 and z of about
  // 1.96.
  const double z = InverseNormalCdf((1 + confidence) / 2);
  // The half percent added before the cut to an integer keeps a product that falls just under a
  // whole number from losing one: 0.95 gives 95.5, shown as 95.
  const int percent = static_cast<int>(100 * (confidence + 0.005));
  // Has a value only when Krinsky and Robb was asked for. A number of points that is absent or not
  // positive becomes 1000.
  const std::optional<size_t> draws =
      options.user_model->krinsky_robb
          ? std::optional<size_t>(
                options.simulation.points.value_or(0) > 0 ? *options.simulation.points : 1000)
          : std::nullopt;
  std::optional<Matrix> factor;
  Output& out = engine.out();
  if (draws) {
    // If the covariance cannot be factored the run goes on: later choices test both `draws` and
    // `factor`, so the headings of the tables and the standard errors fall back to the delta
    // method.
    factor = FactorSymmetricMatrix(function->covariance);
    if (!factor) out.WriteOutputLine("Unable to compute Cholesky matrix for K&R");
  }
  // The parameters of the first function are used for all outcomes, in the draws as in the final
  // run. The delta method below takes the covariance of the outcome's own function.
  const Vector& b = function->parameters;
  RandomGenerator& generator = engine.table<RandomGenerator>();
  std::vector<EffectsPass> passes;
  passes.reserve(functions.size());
  size_t missing_reports = 0;
  for (const std::unique_ptr<EffectFunction>& f : functions) {
    passes.emplace_back(engine, *f, data, settings, average, missing_reports);
  }
  EffectsPass& pass = passes.front();

  ResultsTable kept_table{.name = "PartlFct"};
  // Grows over all the specifications, as kept_table does, and is printed once after the loop.
  std::vector<std::pair<std::string, EffectEstimate>> summary;
  std::vector<std::string> category_notes;  // of the summary, for each categorical variable
  // Unlike the summary, this and per_observation are replaced as rows are computed, so after the
  // loop they hold the last row that supplied them.
  std::vector<double> simulated_values;
  std::vector<std::pair<size_t, std::pair<double, double>>> per_observation;

  // The specification is taken by reference to non-const because its type and its scenario values
  // may be settled here, before the headings and the rows use them.
  for (EffectSpecification& spec : specifications) {
    using enum EffectSpecification::Type;
    // Transitions have a report of their own and add nothing to the summary, the kept table or the
    // saved values.
    if (spec.type == Transition) {
      ReportTransitions(engine, *function, pass, data, spec, column_of);
      continue;
    }
    if (spec.category) {
      const std::vector<int> values = ReportCategories(engine, data, *spec.category, column_of);
      if (!simulate) {
        // The first value returned is the base category that the note names. The notes wait for
        // the summary table of PARTIALS.
        category_notes.push_back(format::Text(
            "('Effect is function with category variable = 1',' vs. base, ',A8,' =',I3)",
            engine.data().name(spec.category->source), values.front()));
      }
    }
    // Decides between a derivative and a first difference. Averaging looks at the data: 0, 1, 1
    // makes the variable binary, 0, 1, 2 does not, and neither does a column of zeros, which never
    // takes the value 1.
    if (spec.type == Continuous && !spec.w) {
      const std::optional<size_t> x = spec.x ? std::optional(column_of(*spec.x)) : std::nullopt;
      bool binary = true;
      if (average) {
        // A dummy takes the value 1 somewhere: a variable whose values all lie within 0.0001 of 0
        // is of a tiny scale.
        bool takes_one = false;
        for (size_t i = 0; i < data.size() && binary; ++i) {
          const double v = data.columns[*x][i];
          // Observations without positive weight and missing values have no say, so a missing code
          // does not turn a dummy into a continuous variable.
          if (data.weights[i] <= 0 || data.missing.Matches(v)) continue;
          if (std::abs(v) > 0.0001 && std::abs(v - 1) > 0.0001) binary = false;
          if (std::abs(v - 1) <= 0.0001) takes_one = true;
        }
        binary = binary && takes_one;
      } else {
        // At the means the data are not examined; the parentheses in the specification decide.
        binary = spec.in_parentheses;
      }
      if (binary) spec.type = Binary;
    }
    // Without a list of values the scenario runs over those found in the data. This comes before
    // the check for integers, so found values are held to the same rule as given ones: 2.00005
    // passes and 2.5 is refused.
    if (spec.scenario && spec.scenario_values.empty()) {
      spec.scenario_values = DistinctValues(engine, data, column_of(*spec.scenario));
    }
    for (const double value : spec.scenario_values) {
      if (std::abs(value - std::round(value)) > 0.0001) {
        RefuseEffects(engine, "in @D=values or @D, not a set of integers");
      }
    }

    // The headings.
    ReportLines head;
    head.AddText(std::string(kRuleWidth, '-'));
    head.AddLine("(A16,' Analysis for ',A40)", simulate ? "Model Simulation" : "Partial Effects",
                 function->title);
    if (partials.treatment_effect == TreatmentEffect::Average) {
      head.AddText("Analysis of Average Treatment Effects (ATE)");
    } else if (partials.treatment_effect == TreatmentEffect::OnTheTreated) {
      head.AddText("Analysis of Average Treatment Effects on the Treated (ATET)");
    }
    const DataAreaState& area = engine.data();
    const std::string x_name = spec.x ? area.name(*spec.x) : "";
    // A switch moves from its second variable to its first, which the labels say in that order.
    const std::string w_name = spec.w ? area.name(*spec.w) : "";
    if (!simulate) {
      if (spec.type == Switch) {
        head.AddLine("('Effect is for switch between ',A8,' and ',A8,' = (1,0) to (0,1)')", w_name,
                     x_name);
      } else if (spec.category) {
        head.AddLine("('Effects of switches between categories in ',A8,' (dummy variables)')",
                     area.name(spec.category->source));
      } else {
        head.AddLine("('Effects on function with respect to ',A8,1X,A3,1X,A8)", x_name, "", "");
      }
      head.AddText(average ? "Results are computed by average over sample observations"
                           : "Results are computed at sample means of all variables");
    } else {
      head.AddText(average ? "Simulations are computed by average over sample observations"
                           : "Simulations are computed at sample means of all variables");
      if (!settings.empty()) {
        head.AddText("Value reported is change in function after the scenario is run.");
      }
    }
    if (!data.weight_name.empty()) {
      head.AddLine("('Average results (means, APE, Functions)',' are weighted by ',A8)",
                   data.weight_name);
    }
    // The fixed settings, four to a line.
    constexpr size_t kSettingsInLine = 4;
    // Six settings print as one line of four and one of two; with no settings the loop prints
    // nothing.
    for (size_t first = 0; first < settings.size(); first += kSettingsInLine) {
      std::string line;
      for (size_t j = first; j < std::min(settings.size(), first + kSettingsInLine); ++j) {
        line +=
            format::Text("(A8,'=',F6.4,3X)", area.name(settings[j].variable), settings[j].value);
      }
      head.AddText(line);
    }
    if (spec.category) {
      head.AddText("Categorical variable equals value for all observations (others zero).");
    }
    if (!simulate && spec.type != Switch && spec.type != Category) {
      const bool binary = spec.type == Binary;
      head.AddLine("('Partial effects for ',A10,1X,A8,' computed by ',A16)",
                   binary ? "binary var" : "continuous", x_name,
                   binary ? "first difference" : "differentiation ");
      using enum EffectSpecification::Scale;
      // For a dummy the change is divided by the midpoint of the two function values: 0.6 with the
      // dummy at 1 and 0.4 at 0 give 0.2 / 0.5 = 0.4.
      if (binary && (spec.scale == Elasticity || spec.scale == LogDerivative)) {
        head.AddText("Arc elasticity is computed for effects of a dummy variable.");
        head.AddText("[F(x|d=1)-F(x|d=0)] / {(1/2)[F(x|d=1)+F(x|d=0)]}");
      } else {
        const std::pair<std::string_view, std::string_view> kind =
            spec.scale == Elasticity       ? std::pair{"elasticity", " = dlnf(.)/dlnx"}
            : spec.scale == LogDerivative  ? std::pair{"log derivative", " = dlnf(.)/dx"}
            : spec.scale == SemiElasticity ? std::pair{"semielasticity", " = df(.)/dlnx"}
                                           : std::pair{"derivative", " = df(.)/dx"};
        head.AddLine("('Effect is computed as ',A14,A15)", kind.first, kind.second);
      }
    }
    if (saves) {
      // The name is worked out again where the values are stored, after the loop. The two must
      // stay alike, or the heading would announce a variable that is not the one written.
      const std::string kept_name =
          simulate ? ShortName(UpperCaseText(options.predictions.fitted.value_or("FUNCTION")))
                   : "PARTLFCT";
      head.AddLine("(A7,' are saved as variable ',A8,'.',' Std.Errors as ',A8)",
                   simulate ? "Results" : "Effects", kept_name.empty() ? "FUNCTION" : kept_name,
                   simulate ? "SE_FNCTN" : "SE_PARTL");
    }
    head.AddLine("(A13,6X,A8,'   Standard')", "", simulate ? "Function" : "Partial ");
    // Names the method really in use: Krinsky and Robb only if the factorization succeeded. The
    // adjusted label belongs to the delta method, since the sampling variance is added only there.
    const std::string method = draws && factor     ? format::Text("('(K&R ',I4,' pts)')", *draws)
                               : partials.adjusted ? "Delta method|a"
                                                   : "(Delta Method)";
    head.AddLine("(A14,5X,A6,6X,'Error     |t|  ',I2,'% Confidence Interval')",
                 spec.type == Switch ? "From --> To   " : method, simulate ? " Value" : "Effect",
                 percent);
    head.AddText(std::string(kRuleWidth, '-'));
    out.FlushReportLines(head);

    // The settings of the rows: the values of the range or of the scenario variable, or one.
    std::vector<RowSetting> rows;
    // A range takes precedence: if a scenario variable is given too, its values make no rows. With
    // neither, one empty row makes the loop below run once.
    if (spec.range) {
      for (const double value : spec.range_values) {
        rows.push_back({{{pass.PlaceOf(spec.range), value}}, area.name(*spec.range), value});
      }
    } else if (spec.scenario) {
      for (const double value : spec.scenario_values) {
        rows.push_back({{{pass.PlaceOf(spec.scenario), value}}, area.name(*spec.scenario), value});
      }
    } else {
      rows.push_back({});
    }
    // Done last because it multiplies the rows already made by the categories.
    if (spec.category) rows = CategoryRows(*spec.category, pass, column_of, rows, simulate);
    std::vector<std::optional<std::pair<size_t, double>>> groups;
    if (spec.group) {
      for (const double value : spec.group_values)
        groups.emplace_back(std::pair{column_of(*spec.group), value});
    } else {
      // An empty entry stands for the whole sample, so the loop over groups also runs once without
      // ;Outcome or group settings.
      groups.emplace_back(std::nullopt);
    }

    // The series of the plot: of each outcome with ;Outcome=*.
    struct PlotSeries {
      std::vector<double> x;
      std::vector<double> estimate;
      std::vector<double> lower;
      std::vector<double> upper;
    };
    std::vector<PlotSeries> plotted(functions.size());
    // In these tables a row shows a value, a group or the switched variables in place of the
    // outcome's label, so with several outcomes the label is written above the section.
    const bool sectioned = spec.range || spec.group || spec.scenario || spec.type == Switch;
    for (size_t o = 0; o < functions.size(); ++o) {
      const EffectFunction& outcome_function = *functions[o];
      EffectsPass& outcome_pass = passes[o];
      // The label of the rows of an outcome of ;Outcome=*, or of the function.
      const std::string label =
          every_outcome
              ? format::Text(simulate
                                 ? (average ? "('Avg.Prob(y=',I2,')')" : "('Pr(y=',I2,'|means)')")
                                 : (average ? "('APE Prob(y=',I2,')')" : "('PE P(y=',I2,'|mns)')"),
                             static_cast<int>(o))
              : std::string(simulate ? (average ? "Avrg. Function" : "Func. at means ")
                                     : (average ? "APE. Function " : "PE.Func(means)"));
      if (every_outcome && sectioned) out.WriteOutputLine(label);
      for (const auto& group : groups) {
        if (group) {
          size_t count = 0;
          for (size_t i = 0; i < data.size(); ++i) {
            // Counts for the printed line only. The selection itself is left to the pass, which
            // receives the column and the value of the group.
            if (data.weights[i] > 0 && data.columns[group->first][i] == group->second) ++count;
          }
          out.Line("('Subsample for this iteration is ',A8,' = ',I2,3X,'Observations: ',I7)",
                   area.name(*spec.group), static_cast<int>(group->second), count);
        }
        // The group's column is among those of the data, not always among the function's own.
        std::optional<std::pair<size_t, double>> in_pass;
        if (group) in_pass = group;
        for (const RowSetting& row : rows) {
          // With a range the row prints its own value, so this line is needed only for a scenario
          // alone.
          if (spec.scenario && !spec.range) {
            out.Line("(A8,'=',F6.2,1X,53('-'))", row.label, row.value);
          }
          if (row.category) {
            if (row.base) {
              out.WriteOutputLine(
                  "Base case has all category variables set to zero for all observs.");
            }
            out.Line("(A8,'= ',A8,1X,50('-'))", area.name(spec.category->source),
                     area.name(*row.category));
          }
          // Krinsky and Robb: the averages at R draws of the parameters.
          EffectEstimate estimate;
          std::vector<double> simulated;
          // Each draw is a full pass over the data, so the time grows with the draws times the
          // rows, groups and outcomes. The generator is the engine's own and moves on with each
          // row, so changing the order of the rows changes the simulated results.
          if (draws && factor) {
            const size_t k = b.size();
            Vector shifted(k);
            Vector draw(k);
            for (size_t r = 0; r < *draws; ++r) {
              for (double& value : draw) value = generator.DrawStandardNormal();
              for (size_t p = 0; p < k; ++p) {
                double value = b[p];
                // Adds the lower triangular factor times independent normals to the estimates,
                // which gives the draws the covariance of the estimates. With factor rows (2, 0)
                // and (1, 3) and normals 1 and -1, the parameters move by 2 and by 1 - 3 = -2.
                for (size_t q = 0; q <= p; ++q) value += (*factor)(p, q) * draw[q];
                shifted[p] = value;
              }
              const EffectsPass::Result result =
                  outcome_pass.Run(spec, shifted, row.fixed, in_pass, false, nullptr);
              // A draw at which too little weight could be computed is left out, so there may be
              // fewer simulated values than draws.
              if (result.weights >= kLeastWeights) simulated.push_back(result.sum / result.weights);
            }
          }
          std::vector<std::pair<size_t, std::pair<double, double>>> kept;
          // The estimate is taken at the estimated parameters even with Krinsky and Robb, whose
          // draws give only the spread. The gradient is wanted only where no usable draws replace
          // the delta method, and `kept` is filled only for saving.
          const EffectsPass::Result result = outcome_pass.Run(
              spec, b, row.fixed, in_pass, !draws || !factor, saves ? &kept : nullptr);
          if (!average && result.weights < kLeastWeights) {
            // At the means the one point where the function cannot be computed has a row that
            // says so.
            if (spec.type == Switch) {
              out.Line("(A8,' to ',A8,'  Unable to compute function')", w_name, x_name);
            } else {
              out.Line("(A14,'  Unable to compute function.')",
                       spec.range || spec.scenario
                           ? format::Text("(A8,'=',F6.2)", row.label, row.value)
                           : label);
            }
            // The row is left out of the plot, the kept table and the summary, and the table goes
            // on with the next one.
            continue;
          }
          if (result.weights < kLeastWeights)
            RefuseEffects(engine, "Insufficient observations to get APE.");
          estimate.estimate = result.sum / result.weights;
          if (draws && factor && !simulated.empty()) {
            double mean = 0;
            double squares = 0;
            for (const double s : simulated) {
              mean += s / static_cast<double>(simulated.size());
              squares += s * s / static_cast<double>(simulated.size());
            }
            // The mean square less the squared mean, with the number of draws as divisor: 1, 2, 3
            // give 14/3 - 4 = 2/3 and a standard error of 0.816. The absolute value guards the
            // root against a tiny negative difference from rounding.
            estimate.standard_error = std::sqrt(std::abs(squares - mean * mean));
            simulated_values = simulated;
          } else {
            Vector g = result.gradient;
            // The pass returns a weighted sum, so the gradient is divided by the weights as the
            // estimate was. A sum of 50 over weights of 100 gives 0.5; with a parameter variance
            // of 0.04 the variance is 0.01 and the standard error 0.1.
            for (double& value : g) value /= result.weights;
            const double variance = std::max(QuadraticForm(outcome_function.covariance, g), 0.0);
            estimate.standard_error = std::sqrt(variance);
            if (partials.adjusted) {
              const double mean = estimate.estimate;
              // The variance of the individual effects divided by the total weight, that is, the
              // variance of their mean. Squares of 500 over weights of 100 with a mean of 2 give 5
              // - 4 = 1, then 0.01. Rounding below zero is cut to 0.
              const double sampling =
                  std::max((result.squares / result.weights - mean * mean) / result.weights, 0.0);
              estimate.standard_error = std::sqrt(variance + sampling);
              estimate.decomposition = std::pair{variance, sampling};
            }
          }
          estimate.computed = true;
          estimate.binary = spec.type == Binary || spec.type == Category;
          // Later rows overwrite earlier ones, so the values saved at the end are those of the
          // last row that produced any.
          if (!kept.empty()) per_observation = std::move(kept);
          const double se = estimate.standard_error;
          // A standard error of zero shows t as 0 instead of dividing by it.
          const double t = se > 0 ? std::abs(estimate.estimate / se) : 0.0;
          const double lower = estimate.estimate - z * se;
          const double upper = estimate.estimate + z * se;
          // The order of these tests settles the layout when several apply: a range row inside a
          // group shows the range value, as the group has its own line above. Only range rows give
          // points to the plot.
          if (spec.range) {
            out.Line("(A8,'=',F6.2,F11.5,F11.5,F8.2,2F12.5)", row.label, row.value,
                     estimate.estimate, se, t, lower, upper);
            plotted[o].x.push_back(row.value);
            plotted[o].estimate.push_back(estimate.estimate);
            plotted[o].lower.push_back(lower);
            plotted[o].upper.push_back(upper);
          } else if (group) {
            out.Line("(A8,I7,F11.5,F11.5,F8.2,2F12.5)", area.name(*spec.group),
                     static_cast<int>(group->second), estimate.estimate, se, t, lower, upper);
          } else if (spec.type == Switch) {
            out.Line("(A8,' ',A8,F9.5,F11.5,F8.2,2F12.5)", w_name, x_name, estimate.estimate, se, t,
                     lower, upper);
          } else {
            out.Line("(A14,F12.5,F11.5,F8.2,2F12.5)", label, estimate.estimate, se, t, lower,
                     upper);
          }
          if (estimate.decomposition)
            out.WriteOutputLine(DecompositionLine(*estimate.decomposition));
          std::string row_name = row.category                  ? area.name(*row.category)
                                 : spec.range || spec.scenario ? format::Text("(A8)", row.label)
                                                               : x_name;
          if (row_name.empty()) row_name = "Function";
          // In the kept table the outcome takes the place of the variable's name, P(y=1) for
          // outcome 1. The summary keeps the variable's name and holds the outcome in its own
          // field.
          if (every_outcome) row_name = format::Text("('P(y=',I0,')')", static_cast<int>(o));
          kept_table.rows.push_back(
              {.name = row_name, .estimate = estimate.estimate, .standard_error = se});
          summary.push_back({row.category     ? area.name(*row.category)
                             : x_name.empty() ? "Function"
                                              : x_name,
                             estimate});
          if (every_outcome) summary.back().second.outcome = static_cast<int>(o);
        }
      }
    }
    out.WriteOutputLine(std::string(kRuleWidth, '-'));

    const std::vector<double>& plot_x = plotted.front().x;
    // The table made below has a single column for the range, so the outcomes must share the same
    // points. They can differ at the means, where a row that cannot be computed is skipped for one
    // outcome and not for another.
    if (partials.plot != EffectsPlot::None && !plot_x.empty() &&
        std::ranges::all_of(plotted, [&](const PlotSeries& p) { return p.x == plot_x; })) {
      PlotDescription plot;
      plot.title = function->title;
      plot.x_axis.label = area.name(*spec.range);
      plot.y_axis.label = simulate ? "Function" : "PrtlEfct";
      // A table of the range and the estimate and limits of each outcome.
      Matrix table(plot_x.size(), 1 + 3 * plotted.size());
      for (size_t o = 0; o < plotted.size(); ++o) {
        const PlotSeries& series = plotted[o];
        const std::string name = every_outcome
                                     ? format::Text("('P(y=',I1,'|x)')", static_cast<int>(o))
                                     : std::string(simulate ? "AvgFnctn" : "Avg.P.E.");
        plot.series.push_back({.name = name, .x = plot_x, .y = series.estimate});
        // Limits are drawn for a single function only; the stored matrix has them for each
        // outcome.
        if (partials.plot == EffectsPlot::WithIntervals && !every_outcome) {
          plot.series.push_back({.name = "Lower CL", .x = plot_x, .y = series.lower});
          plot.series.push_back({.name = "Upper CL", .x = plot_x, .y = series.upper});
        }
        for (size_t r = 0; r < plot_x.size(); ++r) {
          table(r, 0) = plot_x[r];
          // Each outcome takes three columns after the range: outcome 0 has columns 1 to 3 and
          // outcome 1 columns 4 to 6, so two outcomes make a matrix of seven.
          table(r, 1 + 3 * o) = series.estimate[r];
          table(r, 2 + 3 * o) = series.lower[r];
          table(r, 3 + 3 * o) = series.upper[r];
        }
      }
      SendLinePlot(engine, options, std::move(plot));
      StoreNamedMatrix(engine, simulate ? "_FUNCTN_" : "_PARTLS_", std::move(table));
    }
  }

  // The simulated distribution of the last function.
  if (partials.quantiles && !summary.empty()) {
    static constexpr double kProbabilities[] = {0.005, 0.01, 0.025, 0.05, 0.1,   0.25, 0.4,  0.5,
                                                0.6,   0.75, 0.9,   0.95, 0.975, 0.99, 0.995};
    ReportLines box;
    box.AddText("Quantiles for Distribution of Simulated Function");
    const bool simulated = !simulated_values.empty();
    box.AddText(simulated ? "Based on empirical simulation" : "Based on normal distribution");
    box.AddText(simulated ? "Variance based on Krinsky and Robb"
                          : "Variance estimated by delta method");
    box.AddText("         Quantile   Function Value");
    std::vector<double> sorted = simulated_values;
    std::ranges::sort(sorted);
    const EffectEstimate& last = summary.back().second;
    for (const double p : kProbabilities) {
      double value = 0;
      if (simulated) {
        const long double position = static_cast<long double>(p) * sorted.size();
        // The rank is p times the number of draws, cut to an integer and at least 1: with 1000
        // draws 0.25 takes the 250th smallest, sorted[249], and with 100 draws 0.005 gives 0.5,
        // hence the smallest.
        const size_t at = std::max<size_t>(static_cast<size_t>(position), 1);
        value = sorted[std::min(at, sorted.size()) - 1];
      } else {
        // Without draws the quantile is that of a normal around the last estimate: at 0.025 about
        // 1.96 standard errors below it.
        value = last.estimate + InverseNormalCdf(p) * last.standard_error;
      }
      box.AddLine("(F14.3,F20.5)", p, value);
    }
    out.FlushReportLines(box);
    if (simulated) {
      // Stores the values in the order in which they were drawn; only the copy used for the
      // quantiles is sorted.
      StoreNamedMatrix(engine, "K_R_SIM", Matrix(sorted.size(), 1, Vector(simulated_values)));
    }
  }

  if (options.output.summary && !simulate) {
    out.Blank();
    out.Line("('Partial Effects for ',A40)", function->title);
    out.WriteOutputLine(average ? "Partial Effects Averaged Over Observations"
                                : "Partial Effects Computed at data Means");
    out.WriteOutputLine("* ==> Partial Effect for a Binary Variable");
    out.Line("(A13,6X,A8,'   Standard')", "", "Partial ");
    out.Line("(A14,5X,'Effect',6X,'Error     |t|  ',I2,'% Confidence Interval')",
             partials.adjusted && !(draws && factor) ? "Delta method|a" : "(Delta method)",
             percent);
    // The prefix fills six columns before the name, as in "y= 1 *" for a first difference of
    // outcome 1, so the names line up with and without it.
    for (const auto& [name, effect] : summary) {
      const double se = effect.standard_error;
      out.Line("(A14,F12.5,F11.5,F8.2,2F12.5)",
               format::Text("(a6,a8)",
                            effect.outcome  ? format::Text("('y=',I2,A2)", *effect.outcome,
                                                          effect.binary ? " *" : "")
                            : effect.binary ? "     *"
                                            : "",
                            name),
               effect.estimate, se, se > 0 ? std::abs(effect.estimate / se) : 0.0,
               effect.estimate - z * se, effect.estimate + z * se);
      if (effect.decomposition) out.WriteOutputLine(DecompositionLine(*effect.decomposition));
    }
    for (const std::string& note : category_notes) out.WriteOutputLine(note);
  }

  if (saves && !per_observation.empty()) {
    const std::string name =
        simulate ? ShortName(UpperCaseText(options.predictions.fitted.value_or("FUNCTION")))
                 : "PARTLFCT";
    const VariableId value = GetOrCreateNamedVariable(engine, name.empty() ? "FUNCTION" : name);
    const VariableId error = GetOrCreateNamedVariable(engine, simulate ? "SE_FNCTN" : "SE_PARTL");
    for (const auto& [i, pair] : per_observation) {
      // The pairs are indexed by position in the gathered data, which data.rows turns into the row
      // of the data area. Rows without a pair are not written here.
      engine.data().SetDataCell(data.rows[i], value, pair.first);
      engine.data().SetDataCell(data.rows[i], error, pair.second);
    }
  }
  // A replicate pass leaves the stored results table as it was, so repeated runs do not replace it
  // with their own.
  if (!engine.run().IsReplicatePass()) {
    engine.table<ResultsTableStore>().KeepResultsTable(std::move(kept_table));
  }
  SetExitCode(engine, ExitStatus::Converged);
}

}  // namespace rorode
