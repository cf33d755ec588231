/*
 * Turns estimates and their covariance into the printed results table. PrintEstimatesTable first
 * passes the effects through any multiple imputation, then has TableWriter write headings, rows
 * and notes. Infer supplies the error, ratio, p-value and limits of each row, and StudentDegrees
 * decides between t and z both for it and for the headings. Estimates, rows and names share one
 * order, that of the blocks in the layout, so an index means the same parameter in them all.
 */
#include "estimation/results/estimates_table.h"

#include <algorithm>
#include <cmath>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/model_options.h"
#include "common/names.h"
#include "common/options/imputation_options.h"
#include "common/output.h"
#include "common/report_lines.h"
#include "common/scanning.h"
#include "common/text.h"
#include "common/variable_list.h"
#include "estimation/replication/multiple_imputation.h"
#include "estimation/results/table_numbers.h"
#include "format/fitted_numbers.h"
#include "numerics/probability/distributions.h"
#include "numerics/probability/normal.h"

namespace rorode {
namespace {

constexpr size_t kMostObservationsForT = 500;
constexpr double kFixedRatio = 1e10;
constexpr std::string_view kSeparator = "(8('-'),'+',68('-'))";

// The degrees of freedom of t ratios; nothing if the ratios are z.
std::optional<size_t> StudentDegrees(const EstimatesTable& table) {
  // With 500 observations and 3 estimates this gives 497 degrees, and with 501 observations it
  // gives none. Degrees that the table states itself count only within the same limit. The result
  // is at least 1: the sizes are unsigned, so n - k would wrap round if k were larger.
  const std::optional<size_t>& n = table.linear_observations;
  const size_t k = table.estimates.size();
  if (!n || *n > kMostObservationsForT) return std::nullopt;
  if (table.residual_degrees) return std::max<size_t>(*table.residual_degrees, 1);
  return *n > k ? *n - k : 1;
}

std::string_view Stars(double p_value) {
  if (p_value <= 0.01) return "***";
  if (p_value <= 0.05) return "**";
  return p_value <= 0.1 ? "*" : "";
}

// "Model was estimated on Mar 07, 2026 at 02:05:09 PM"
std::string TimeOfEstimation() {
  const DateAndTime now = FormatDateAndTime();
  const int hour = ParseDigitString(Before(now.time, ':')).value_or(0);
  // Hours 0 and 12 both become 12, and 13 becomes (13 + 11) % 12 + 1 = 1.
  return format::Text("('Model was estimated on ',A12,' at ',I2.2,':',A5,1X,A2)", now.date,
                      (hour + 11) % 12 + 1, After(now.time, ':'), hour < 12 ? "AM" : "PM");
}

void AddClusterNotes(ReportLines& lines, const ClusterSummary& summary) {
  const ClusterDefinition& clusters = summary.clusters;
  // Clusters of one observation each adjust nothing for grouping, so only the robust covariance is
  // mentioned.
  if (clusters.number == 1 && summary.cluster_count == summary.observation_count) {
    lines.AddText("Robust covariance matrix, <H>*OPG*<H> is used for the estimator.");
    return;
  }
  const auto describe = [&](size_t count, std::string_view plural, std::string_view singular,
                            const ClusterDefinition& definition) {
    lines.AddLine("('Sample of ',A,' observations contained ',A,1X,A,' defined by')",
                  format::FormatCount(summary.observation_count, 6), format::FormatCount(count, 6),
                  plural);
    if (definition.variable.empty()) {
      lines.AddLine("(A,' observations (fixed number) in each ',A,'.')",
                    format::FormatCount(definition.number, 5), singular);
    } else {
      lines.AddLine("('variable ',A8,' which identifies by a value a ',A,' ID.')",
                    definition.variable, singular);
    }
    lines.AddText("");
  };
  lines.AddText("");
  lines.AddText("Covariance matrix for the model is adjusted for data clustering.");
  describe(summary.cluster_count, "clusters", "cluster", clusters);
  // The notes nest: fewer than two strata end them, and the population is mentioned only after the
  // strata.
  if (summary.stratum_count < 2) return;
  describe(summary.stratum_count, "strata", "stratum", summary.strata);
  if (!summary.population.given()) return;
  if (summary.population.variable.empty()) {
    lines.AddLine("('The population is stratified with ',A,' clusters in each stratum.'/)",
                  format::FormatCount(summary.population.number, 6));
  } else {
    lines.AddLine("('Population is stratified with ',A8,' giving the # clusters/strat'/)",
                  summary.population.variable);
  }
}

std::optional<Term> FindConstructedTerm(Engine& engine, const std::string& name) {
  const InteractionTable& terms = engine.table<InteractionTable>();
  for (const TermList* list : {&terms.in_command, &terms.in_namelists}) {
    for (const Term& term : *list) {
      // Existence is tested first, so a name is asked only of a term that the data area still has.
      // A term of the command wins over one of the same name in a namelist.
      if (TermExists(engine.data(), term) && TermName(engine.data(), term) == name) return term;
    }
  }
  return std::nullopt;
}

// Writes one table and is then spent, since Write moves the lines out. It refers to the table
// without copying it, so the table has to outlive it. The has_ members are set while rows are
// added and read by AddFootnotes, which must therefore follow the rows.
class TableWriter {
 public:
  TableWriter(Engine& engine, const EstimatesTable& table, double confidence_level)
      : engine_(engine), table_(table), confidence_level_(confidence_level) {}

  ReportLines Write() && {
    AddHeadings();
    const std::vector<Inference> rows = Infer(table_, confidence_level_);
    size_t i = 0;
    for (const ParameterBlock& block : table_.layout.blocks) {
      if (!block.heading.empty() && !block.parameters.empty()) {
        lines_.AddLine("(8X,'|',A)", block.heading);
      }
      for (const ParameterName& parameter : block.parameters) {
        if (IsShown(parameter.name)) AddRow(i, parameter, rows.at(i));
        // Hidden parameters count too; otherwise the names after them would stand beside the wrong
        // estimates.
        ++i;
      }
    }
    lines_.AddLine("(77('-'))");
    // In a table with a marked parameter the star is the mark and not a level of significance, so
    // the legend would mislead.
    if (!table_.marked_parameter) AddFootnotes();
    if (table_.clusters) AddClusterNotes(lines_, *table_.clusters);
    return std::move(lines_);
  }

 private:
  bool shows_effects() const { return table_.kind == EstimatesKind::PartialEffects; }
  bool shows_elasticities() const { return !table_.elasticities.empty(); }

  bool IsShown(std::string_view name) const {
    if (name == "ONE") return !shows_effects() && table_.kind != EstimatesKind::OddsRatios;
    return !shows_effects() || (name != "Sigma" && name != "Theta" && name != "Rho");
  }

  std::string_view EstimateHeading() const {
    switch (table_.kind) {
      case EstimatesKind::Functions:
        return "  Function";
      case EstimatesKind::OddsRatios:
        return " Odds Ratio";
      case EstimatesKind::PartialEffects:
        return "     Effect";
      case EstimatesKind::Coefficients:
        break;
    }
    return " Coefficient";
  }

  std::pair<std::string_view, std::string_view> ErrorHeadings() const {
    if (shows_elasticities()) return {"", " Elasticity"};
    if (table_.bootstrap) return {"Bootstrap", "  Std.Error"};
    if (table_.clusters) return {"Clustered", "  Std.Error"};
    return {"Standard", "    Error"};
  }

  void AddHeadings() {
    // A long name of the dependent variable is split over two heading lines: the first shows its
    // first eight characters and the next the rest.
    const std::string corner =
        LeftJustifyText(table_.dependent.empty() ? "LHS Var." : table_.dependent, 2 * kNameLength);
    const std::string_view qualifier = shows_effects()    ? "     Partial"
                                       : table_.bootstrap ? "   Estimated"
                                                          : "";
    const auto [above_error, error] = ErrorHeadings();
    const bool is_t = StudentDegrees(table_).has_value();
    lines_.AddLine(kSeparator);
    // Adding 0.005 before the cut to an integer rounds to the nearest percent, so 0.95 gives 95
    // even if its product falls just short. The limit of 99 fits the two digits of the format.
    lines_.AddLine("(A8,'|',A18,A9,11X,'Prob.',6X,I2,'% Confidence')", corner, qualifier,
                   above_error, std::min(static_cast<int>((confidence_level_ + 0.005) * 100), 99));
    lines_.AddLine("(A8,'|',1X,A12,3X,A11,3X,A6,1X,A6,9X,'Interval')", corner.substr(kNameLength),
                   EstimateHeading(), error, is_t ? "  t" : "  z", is_t ? "|t|>T*" : "|z|>Z*");
    lines_.AddLine(kSeparator);
  }

  void AddRow(size_t i, const ParameterName& parameter, const Inference& row) {
    // This may write a line of its own above the row, so it comes before the row.
    const std::string label = Label(parameter.name);
    const std::string estimate = Noted(FormatEstimate(row.estimate));
    if (row.is_fixed()) {
      has_fixed_parameter_ = true;
      lines_.AddLine("(A8,'|',A11,4X,'.....(Fixed Parameter).....')", label, estimate);
    } else {
      has_dummy_ |= parameter.is_dummy;
      const std::optional<size_t>& marked = table_.marked_parameter;
      const double second = shows_elasticities() ? table_.elasticities.at(i) : row.standard_error;
      lines_.AddLine("(A8,'|',A11,A3,1X,A11,1X,A8,1X,F6.4,1X,A11,2X,A11,A1)", label, estimate,
                     !marked ? Stars(row.p_value) : (*marked == i ? " *" : ""),
                     Noted(FormatStandardError(second)), format::FormatToFit(row.ratio, 8, 2),
                     row.p_value, Noted(FormatConfidenceLimit(row.lower, row.estimate)),
                     Noted(FormatConfidenceLimit(row.upper, row.estimate)),
                     parameter.is_dummy ? "#" : "");
    }
    AddBaseCategory(parameter.name);
  }

  std::string Noted(std::string number) {
    has_exponent_ |= format::HasExponent(number);
    return number;
  }

  // A formula that is too long for the row stands on a line above it.
  std::string Label(const std::string& name) {
    const std::string label = RowLabel(engine_, name);
    // The lookup is by the label. If RowLabel gave back the bare name of a term, the term is found
    // and its formula goes above; a formula that was short enough to be the label normally matches
    // no name.
    if (const std::optional<Term> term = FindConstructedTerm(engine_, label)) {
      lines_.AddLine("(8X,'|',A,1X,A)",
                     term->kind == Term::Kind::Product ? "Interaction" : "Constructed variable",
                     TermFormula(engine_.data(), *term));
    }
    return label;
  }

  // After the last dummy of an EXPAND list, the category that was left out.
  void AddBaseCategory(const std::string& name) {
    const DataAreaState& data = engine_.data();
    for (const ExpandTable::List& list : engine_.table<ExpandTable>().lists) {
      // Only the row of the last listed dummy goes on, so the base stands once, below the whole
      // list.
      if (list.listed.empty() || data.Find(name) != list.listed.back()) continue;
      for (const VariableId dummy : list.created) {
        // The base is what was created but not listed. From a name such as REGION=3 the line takes
        // REGION as its label and 3 as the base.
        if (!data.Contains(dummy) || std::ranges::count(list.listed, dummy) > 0) continue;
        lines_.AddLine("(A8,'| Base = ',A)", Before(data.name(dummy), '='),
                       After(data.name(dummy), '='));
      }
    }
  }

  void AddFootnotes() {
    const auto add_if = [&](bool condition, std::string_view text) {
      if (condition) lines_.AddText(text);
    };
    add_if(has_dummy_, "#  Partial effect for dummy variable is E[y|x,d=1] - E[y|x,d=0]");
    add_if(shows_elasticities(),
           "z, prob values and confidence intervals are given for the partial effect");
    add_if(has_exponent_, "nnnnn.D-xx or D+xx => multiply by 10 to -xx or +xx.");
    lines_.AddText("***, **, * ==>  Significance at 1%, 5%, 10% level.");
    if (const auto& summary = table_.clusters; summary && !summary->clusters.variable.empty()) {
      lines_.AddLine("('Standard errors clustered on ',A8,' (',A,' clusters)')",
                     summary->clusters.variable, format::FormatCount(summary->cluster_count, 5));
    }
    if (table_.bootstrap) {
      lines_.AddLine("('Standard errors based on',A,' bootstrap replications.')",
                     " " + format::FormatCount(table_.bootstrap->replications, 3));
      lines_.AddLine("('Bootstrap replications use',A,' draws.')",
                     " " + format::FormatCount(table_.bootstrap->draws, 4));
    }
    add_if(table_.kind == EstimatesKind::OddsRatios,
           "Odds ratio = exp(beta); z is computed for the original beta");
    add_if(has_fixed_parameter_, "Fixed parameter ... is constrained to equal the value or");
    add_if(has_fixed_parameter_, "had a nonpositive st.error because of an earlier problem.");
    for (const std::string& footnote : table_.footnotes) lines_.AddText(footnote);
    lines_.AddText(TimeOfEstimation());
    lines_.AddLine("(77('-'))");
  }

  Engine& engine_;
  const EstimatesTable& table_;
  double confidence_level_;
  ReportLines lines_;
  bool has_dummy_ = false;
  bool has_exponent_ = false;
  bool has_fixed_parameter_ = false;
};

}  // namespace

ParameterBlock Coefficients(std::string heading, std::span<const std::string> variables,
                            std::string_view prefix, BlockRole role) {
  ParameterBlock block{.heading = std::move(heading), .role = role};
  for (const std::string& name : variables) {
    // The full name serves the printed row, while the label joins the prefix to it, as b_AGE for
    // the prefix b, and is cut by ShortName.
    block.parameters.push_back({name, ShortName(std::string(prefix) + "_" + name)});
  }
  return block;
}

ParameterBlock Coefficients(std::string heading, const SeriesList& x, std::string_view prefix,
                            BlockRole role) {
  return Coefficients(std::move(heading), NamesOf(x), prefix, role);
}

std::vector<std::string> EstimatesTable::names() const { return layout.names(); }

std::vector<std::string> EstimatesTable::labels() const {
  std::vector<std::string> labels;
  for (const ParameterBlock& block : layout.blocks) {
    for (const ParameterName& parameter : block.parameters) {
      labels.push_back(UpperCaseText(parameter.label.empty() ? parameter.name : parameter.label));
    }
  }
  return labels;
}

std::string RowLabel(Engine& engine, const std::string& name) {
  if (name == "ONE") return "Constant";
  const std::optional<Term> term = FindConstructedTerm(engine, name);
  const std::string formula = term ? TermFormula(engine.data(), *term) : name;
  return formula.size() <= kNameLength ? formula : name;
}

std::vector<Inference> Infer(const EstimatesTable& table, double confidence_level) {
  // exp overflows a double a little above 709, so the exponent is held within 300 either way.
  constexpr double kLargestExponent = 300;
  const std::optional<size_t> degrees = StudentDegrees(table);
  // Both tails are equal: a level of 0.95 gives 0.975, and without degrees a critical value of
  // about 1.96.
  const double upper_tail = (1 + confidence_level) / 2;
  const double critical =
      degrees ? StudentTQuantile(upper_tail, *degrees) : InverseNormalCdf(upper_tail);
  std::vector<Inference> rows(table.estimates.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    Inference& row = rows[i];
    const double variance = table.covariance(i, i);
    row.estimate = table.estimates[i];
    // A variance that is zero, negative or not a number gives an error of 0 instead of a root that
    // is not a number.
    row.standard_error = variance > 0 ? std::sqrt(variance) : 0;
    // The set ratio avoids a division by zero; being huge, it makes the p-value practically 0.
    row.ratio = row.is_fixed() ? kFixedRatio : row.estimate / row.standard_error;
    row.p_value = degrees ? StudentTPValue(row.ratio, *degrees) : NormalPValue(row.ratio);
    // Ratio and p-value are taken before the change, as they test the coefficient. The error
    // follows by the delta method: 0.5 with error 0.1 has a ratio of 5, then becomes 1.649 with
    // error 0.165. The limits below are thus symmetric about the odds ratio, 1.326 to 1.972 with a
    // critical value of 1.96.
    if (table.kind == EstimatesKind::OddsRatios) {
      row.estimate = std::exp(std::clamp(row.estimate, -kLargestExponent, kLargestExponent));
      row.standard_error *= row.estimate;
    }
    row.lower = row.estimate - critical * row.standard_error;
    row.upper = row.estimate + critical * row.standard_error;
  }
  return rows;
}

EstimatesTable CombinedOverImputations(Engine& engine, const ModelOptions& options,
                                       EstimatesTable table) {
  MultipleImputation* const imputation = MultipleImputation::Current(engine);
  // The options are dereferenced only once an imputation is known to run, so they must hold
  // imputation settings by then.
  if (!imputation || !options.imputation->label || table.kind != EstimatesKind::PartialEffects) {
    return table;
  }
  return imputation->AccumulateEffects(*options.imputation->label, std::move(table));
}

Vector AveragedOverImputations(Engine& engine, const ModelOptions& options, VectorView effects) {
  return CombinedOverImputations(engine, options,
                                 {.estimates = ToVector(effects),
                                  .covariance = SymmetricMatrix(effects.size()),
                                  .kind = EstimatesKind::PartialEffects})
      .estimates;
}

void PrintEstimatesTable(Engine& engine, const ModelOptions& options, const EstimatesTable& table) {
  // This comes before the test of the output, so that the effects reach the imputation even when
  // nothing is printed.
  const EstimatesTable shown = CombinedOverImputations(engine, options, table);
  if (engine.out().is_off()) return;
  engine.out().FlushReportLines(
      TableWriter(engine, shown, options.settings.confidence_level).Write());
}

void MakeLabelsUnique(Engine& engine, std::vector<std::string>& labels, size_t first,
                      size_t digit_at) {
  constexpr size_t kMostChanges = 5;
  size_t changes = 0;
  // Labels before `first` are compared with but not changed, and the very first has none before it
  // to clash with.
  for (size_t i = std::max<size_t>(first, 1); i < labels.size(); ++i) {
    const auto before = labels.begin() + static_cast<ptrdiff_t>(i);
    // Each round tests the label against those before it and puts in the next digit if it clashes.
    // With kAfterName, A, A, A becomes A, A1, A12: the third turns into A1, clashes again and has
    // 2 appended. The limit of five changes holds for the whole call, so later duplicates may
    // stay.
    for (char digit = '1'; digit <= '9' && changes < kMostChanges; ++digit) {
      if (std::find(labels.begin(), before, labels[i]) == before) break;
      std::string changed = labels[i];
      constexpr size_t kLongest = 8;
      // With kAfterName the eighth character is the last that may hold the digit, so a label of
      // eight characters loses its last one.
      const size_t at = digit_at == kAfterName ? std::min(changed.size(), kLongest - 1) : digit_at;
      changed.resize(std::max(changed.size(), at + 1), ' ');
      changed[at] = digit;
      engine.out().Line("('Constructed name ',A8,' was not unique. Changed to ',A8)", labels[i],
                        changed);
      labels[i] = changed;
      ++changes;
    }
  }
}

}  // namespace rorode
