// The tables of ;Effects, their export and the variables that keep the effects.

#include "tarnex/choice_effects_tables.h"

#include <string>
#include <vector>

#include "common/sample.h"
#include "estimation/gather_sample.h"
#include "format/format.h"
#include "tarnex/choice_results.h"

namespace rorode {
// The table of one item, through the summary of each alternative's effect.
void ShowSummary(const std::function<void(std::string_view)>& write, const EffectItem& item,
                 const ChoiceSet& choices, const EffectSummary& summary,
                 const std::optional<Vector>& errors, bool at_means,
                 std::string_view in_alternative) {
  const bool elasticity = item.kind == EffectKind::Elasticity;
  const std::string_view heading =
      at_means     ? (elasticity ? "Elasticity at means     of " : "Partial effect at means on ")
      : elasticity ? "Average elasticity      of "
                   : "Average partial effect  on ";
  const std::string rule = std::string(8, '-') + "+" + std::string(errors ? 78 : 68, '-');
  write(std::string(errors ? 87 : 77, '-'));
  write(in_alternative.empty()
            ? format::Text("(A27,'choice probabilities with respect to ',A8)", heading, item.name)
            : format::Text("(A27,'prob(alt) wrt ',A8,' in ',A8)", heading, item.name,
                           in_alternative));
  write(rule);
  write(std::string("        |    Average       Sample Standard      Sample       Sample") +
        (errors ? "   K&R Std." : ""));
  write(std::string(at_means ? "At means" : "  Choice") + "|  Elasticity" +
        "         Deviation         Minimum      Maximum" + (errors ? "      Error" : ""));
  write(rule);
  for (size_t a = 0; a < choices.size(); ++a) {
    if (choices.is_excluded(a)) continue;
    std::string name = choices.labels[a];
    if (name.size() < 8) name = std::string(8 - name.size(), ' ') + name;
    std::string line = format::Text("(A8,'|',F11.5,F17.5,F18.6,F13.5)", name, summary.means[a],
                                    summary.deviations[a], summary.smallest[a], summary.largest[a]);
    if (errors) line += format::Text("(F11.5)", (*errors)[a]);
    write(line);
  }
  write(rule);
}

// The alternatives of the choice set, which the tables and matrices show.
std::vector<size_t> ShownAlternatives(const ChoiceSet& choices) {
  std::vector<size_t> shown;
  for (size_t a = 0; a < choices.size(); ++a) {
    if (!choices.is_excluded(a)) shown.push_back(a);
  }
  return shown;
}

// ;Export: the table of the item, and its row of means as a matrix, in the export file.
void ExportItem(ExportFile& file, ExportKind kind, size_t number, const EffectItem& item,
                const ChoiceSet& choices, const EffectSummary& summary) {
  const bool tables = kind == ExportKind::Table || kind == ExportKind::Output;
  const bool matrices = kind == ExportKind::Matrix || kind == ExportKind::Output;
  const std::string heading = format::Text(
      "('Table ',I3,': Partial effects of ',A8,' on all choice probabilities')", number, item.name);
  const std::vector<size_t> shown = ShownAlternatives(choices);
  if (tables) {
    file.WriteLine(heading);
    file.WriteLine("Choice,Mean,Standard Deviation");
    for (const size_t a : shown) {
      file.WriteLine(format::Text("(A8,',',2(F10.5,','))", choices.labels[a], summary.means[a],
                                  summary.deviations[a]));
    }
  }
  if (matrices) {
    file.WriteLine("");
    file.WriteLine(heading);
    std::string labels = Padded("Choice", 8) + ",";
    std::string values = std::string(KindName(item.kind)) + ",";
    for (const size_t a : shown) {
      labels += Padded(choices.labels[a], 8) + (a != shown.back() ? "," : " ");
      values += format::Text("(F9.5,A1)", summary.means[a], ",");
    }
    file.WriteLine(labels);
    file.WriteLine(values);
    file.WriteLine("");
    file.WriteLine("");
  }
}

void KeepOwnEffects(Engine& engine, const PredictedChoiceModel& fitted, const EffectItem& item,
                    const Vector& effects) {
  const ChoiceLayout& layout = fitted.sample.data.layout;
  EstimationSample rows;
  Vector kept;
  for (size_t r = 0; r < layout.row_count(); ++r) {
    if (layout.alternative[r] != item.alternatives.front()) continue;
    rows.rows.push_back(fitted.sample.rows[r]);
    kept.push_back(effects[r]);
  }
  if (item.new_keep) ClearKeptVariable(engine, fitted.sample, *item.keep);
  StoreSeries(engine, rows, *item.keep, kept);
}

}  // namespace rorode
