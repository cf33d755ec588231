// The tables of ;Effects, their export and the variables that keep the effects.

#include "tarnex/choice_effects_tables.h"

#include <string>
#include <vector>

#include "common/report_lines.h"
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
  // Each of the four headings below is 27 characters long, blanks included, to fill the A27 field
  // and keep the name of the variable in the same column.
  const bool elasticity = item.kind == EffectKind::Elasticity;
  const std::string_view heading =
      at_means     ? (elasticity ? "Elasticity at means     of " : "Partial effect at means on ")
      : elasticity ? "Average elasticity      of "
                   : "Average partial effect  on ";
  // The rule has the length of the plain line above the heading: 8 + 1 + 68 = 77 without the
  // standard errors and 8 + 1 + 78 = 87 with them. Its plus stands under the bar of the rows.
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
    // Excluded alternatives are passed over but keep their index, so the summary and the errors
    // have to be indexed by the whole choice set and not by the lines shown.
    if (choices.is_excluded(a)) continue;
    std::string name = choices.labels[a];
    // Short labels are filled with blanks on the left, so that they end at the bar.
    if (name.size() < 8) name = std::string(8 - name.size(), ' ') + name;
    std::string line = format::Text("(A8,'|',F11.5,F17.5,F18.6,F13.5)", name, summary.means[a],
                                    summary.deviations[a], summary.smallest[a], summary.largest[a]);
    if (errors) line += format::Text("(F11.5)", (*errors)[a]);
    write(line);
  }
  write(rule);
}

// Explains the notation of the framed tables once, apart from their numbers. The box is built in
// full and then passed line by line to write. At the means the heading does not mention the
// weights, even if weighted is true.
void ShowFramedLegend(const std::function<void(std::string_view)>& write,
                      const PredictedChoiceModel& fitted, bool at_means, bool weighted,
                      bool draws) {
  const ChoiceModel& model = fitted.model;
  const bool extreme_value = model.form == ErrorForm::ExtremeValue;
  ReportLines box = ReportLines::StartFramedBox(0, draws ? 68 : 62);
  box.AddText(at_means   ? "Partial effects computed at data means."
              : weighted ? "Partial effects = prob. weighted avg.  "
                         : "Partial effects = average over observations");
  box.AddText("");
  box.AddText("dlnP[alt=j,br=b,lmb=l,tr=r]");
  box.AddText("---------------------------- = D(k:J,B,L,R) = delta(k)*F");
  box.AddText("dx(k):alt=J,br=B,lmb=L,tr=R]");
  box.AddText("");
  box.AddText("delta(k) = coefficient on x(k) in U(J|B,L,R)");
  // The generalized model is tested first because its tree may also have several branches, and the
  // formula of a plain tree would then be printed for it. The last case takes what remains, the
  // trees with no more than one branch.
  if (model.generalized) {
    box.AddText("In the GNL model, the nesting is probabilistic.");
  } else if (model.tree.branch_count() > 1) {
    box.AddText("F = (r=R)  (l=L) (b=B) [(j=J)-P(J|BLR)]");
    box.AddText(" +  (r=R)  (l=L) [(b=B) -P(B|LR)]P(J|BLR)t(B|LR)");
    box.AddText(" +  (r=R) [(l=L)-P(L|R)] P(B|LR) P(J|BLR)t(B|LR)s(L|R)");
    box.AddText(" + [(r=R) -P(R)] P(L|R)  P(B|IR) P(J|BIR)t(B|LR)s(L|R)f(R)");
    box.AddText("");
    box.AddText("P(J|BLR)=Prob[choice=J |branch=B,limb=L,trunk=R]");
    box.AddText("P(B|LR), P(L|R), P(R) defined likewise.");
    box.AddText("(n=N) = 1 if n=N, 0 else, for n=j,b,l,r and N=J,B,L,R.");
  } else {
    box.AddText("In the HEV/MNP model,#B =#L =#R = 1. No nesting.");
  }
  box.AddText("F = dP(j)/dU(J).");
  box.AddText("Elasticity = x(k) * D(j|B,L,R)");
  box.AddText("Marginal effect = P(JBLR)*D = P(J|BLR)P(B|LR)P(L|R)P(R)D");
  if (!extreme_value) box.AddText("F is decomposed into the 4 parts in the tables.");
  box.AddBoxRule();
  for (const std::string& line : box.lines()) write(line);
}

// Prints the effects of one attribute in one alternative, the first of the entry, on all the
// alternatives shown. Whether drawn_errors is set decides the width of the frame and the last
// column. A branch name that is not empty marks the entry as a covariate of that branch's scale
// and changes the line that names the attribute.
void ShowFramedEffect(const std::function<void(std::string_view)>& write, const EffectItem& entry,
                      const ChoiceModel& model, const FramedEffect& effect, bool at_means,
                      std::string_view branch) {
  const bool draws = effect.drawn_errors.has_value();
  const ChoiceSet& choices = model.choices;
  // The right edge: a column more with the standard errors of Krinsky and Robb.
  const std::string_view edge = draws ? "      |" : "|      ";
  // The rule is 1 + 71 + 7 = 79 characters with the blanks at its end. In the narrow table its
  // closing plus is in column 73, where the bars of the other lines have to be.
  const std::string rule = format::Text("('+',71('-'),A)", draws ? "------+" : "+      ");
  write(rule);
  write(format::Text("('| ',A10,1X,A12,A27,20X,A7)", KindName(entry.kind), "",
                     at_means ? "computed at sample means.  " : "averaged over observations.",
                     edge));
  write(
      format::Text("('| Effects on probabilities of all choices in the',' model:',17X,A7)", edge));
  write(format::Text("('| * indicates direct ',A10,' effect of the',' attribute.',16X,A7)",
                     KindName(entry.kind), edge));
  write(format::Text("('| Total effect mean and standard deviation averaged over sample. ',7X,A7)",
                     edge));
  if (draws) {
    write(format::Text(
        "('| Std. error is the standard error of the estimator of the mean.  ',6X,A7)", edge));
  }
  write(format::Text("('|',24X,'Decomposition of Effect if Nest',2X,'Total--Effect ',A7)",
                     draws ? "  Std.|" : "|      "));
  // Without the column of the standard errors every line closes where the rule does.
  write(format::Text("('|',24X,'Trunk   Limb   Branch   Choice ',3X,'Mean  St.Dev ',A7)",
                     draws ? " Error|" : "|      "));
  write(rule);
  const std::string& own = choices.labels[entry.alternatives.front()];
  // An attribute is named with its alternative, and a covariate of a scale with the branch whose
  // parameter it moves.
  write(branch.empty()
            ? format::Text("('| Attribute is ',A8,' in choice ',A8,A12,18X,A7)",
                           Padded(entry.name, 8), Padded(own, 8), "", edge)
            : format::Text("('| Attribute is ',A8,' in IV parm in P(',A8,' )',A12,10X,A7)",
                           Padded(entry.name, 8), Padded(branch, 8), "", edge));
  const auto leaf = [&](size_t a) {
    // The star marks the alternative in which the attribute itself changes, which is the direct
    // effect; the other lines are cross effects.
    const char* mark = a == entry.alternatives.front() ? "*" : " ";
    const std::array<Vector, 4>& parts = effect.parts;
    if (draws) {
      // The four parts are in the order of PartsAt: trunk, limb, branch, choice. effect.errors
      // fills the column of the standard deviation, while drawn_errors is the standard error of
      // the mean in the column after the bar.
      write(format::Text("('| ',A1,5X,A7,A8,2F7.3,2F8.3,F11.3,1X,F6.3,' |',F6.3)", mark,
                         "Choice=", Padded(choices.labels[a], 8), parts[0][a], parts[1][a],
                         parts[2][a], parts[3][a], effect.means[a], effect.errors[a],
                         (*effect.drawn_errors)[a]));
    } else {
      // The mean is one column narrower than in the wide line. The widths add up to 2 + 1 + 5 + 7
      // + 8 + 14 + 16 + 10 + 1 + 6 + 3 = 73, which puts the closing bar under the plus of the
      // rule; a change in one field has to be made good in another.
      write(format::Text("('| ',A1,5X,A7,A8,2F7.3,2F8.3,F10.3,1X,F6.3,'  |')", mark,
                         "Choice=", Padded(choices.labels[a], 8), parts[0][a], parts[1][a],
                         parts[2][a], parts[3][a], effect.means[a], effect.errors[a]));
    }
  };
  for (const ChoiceTree::Trunk& trunk : model.tree.trunks) {
    // A trunk is named when it has more than one limb, and a limb when it has more than one
    // branch. With one trunk, one limb and the branches {AIR} and {BUS, CAR}, the limb gets a
    // line, the trunk none.
    if (trunk.limbs.size() > 1) {
      write(format::Text("('| Trunk=',A8,56X,A7)", Padded(trunk.name, 8), edge));
    }
    for (const ChoiceTree::Limb& limb : trunk.limbs) {
      if (limb.branches.size() > 1) {
        write(format::Text("('| Limb=',A8,57X,A7)", Padded(limb.name, 8), edge));
      }
      for (const ChoiceTree::Branch& of_branch : limb.branches) {
        // A branch of a single alternative would add nothing to the line of that alternative. A
        // tree of one branch has no nesting to show, however many alternatives are in it.
        if (of_branch.alternatives.size() > 1 && model.tree.branch_count() > 1) {
          write(format::Text("('|    Branch=',A8,52X,A7)", Padded(of_branch.name, 8), edge));
        }
        for (const size_t a : of_branch.alternatives) {
          if (!choices.is_excluded(a)) leaf(a);
        }
      }
    }
  }
  write(rule);
}

// The alternatives of the choice set, which the tables and matrices show.
std::vector<size_t> ShownAlternatives(const ChoiceSet& choices) {
  // Holds indices into the whole choice set, in its order, so that they can be used directly on
  // the labels and the effects. The exports compare with its last element to end a row.
  std::vector<size_t> shown;
  for (size_t a = 0; a < choices.size(); ++a) {
    if (!choices.is_excluded(a)) shown.push_back(a);
  }
  return shown;
}

// ;Export: the table of the item, and its row of means as a matrix, in the export file.
void ExportItem(ExportFile& file, ExportKind kind, size_t number, const EffectItem& item,
                const ChoiceSet& choices, const EffectSummary& summary) {
  // ExportKind::Output writes both forms, and the other two kinds one each.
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
    // The row of labels and the row of values are built in the same pass, so that their columns
    // stay in step.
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

// The entries and the effects are parallel: effects[e] belongs to entries[e], so there must be at
// least as many effects. Each entry gets a table number of its own, counted up from the one given.
void ExportEntries(ExportFile& file, ExportKind kind, size_t number,
                   const std::vector<EffectItem>& entries, const ChoiceSet& choices,
                   const std::vector<FramedEffect>& effects) {
  const bool tables = kind == ExportKind::Table || kind == ExportKind::Output;
  const bool matrices = kind == ExportKind::Matrix || kind == ExportKind::Output;
  const std::vector<size_t> shown = ShownAlternatives(choices);
  for (size_t e = 0; e < entries.size(); ++e, ++number) {
    const EffectItem& entry = entries[e];
    const FramedEffect& effect = effects[e];
    // Each entry is read as one of a single alternative, the first in its list, which also labels
    // the row of the matrices.
    const size_t own = entry.alternatives.front();
    const std::string heading =
        format::Text("('Table ',I3,': Attribute is ',A8,' in choice ',A8)", number,
                     Padded(entry.name, 8), Padded(choices.labels[own], 8));
    const bool elasticity = entry.kind == EffectKind::Elasticity;
    if (tables) {
      file.WriteLine(heading);
      file.WriteLine(
          format::Text("('Partial effects with respect to attribute ',A8)", Padded(entry.name, 8)));
      file.WriteLine(elasticity ? "Elasticity: * = own" : "Derivative: * = own");
      file.WriteLine("  ,Choice,Mean,Standard Deviation");
      for (const size_t a : shown) {
        file.WriteLine(format::Text("(A1,',',A8,',',F12.5,',',F12.5)", a == own ? "*" : " ",
                                    Padded(choices.labels[a], 8), effect.means[a],
                                    effect.errors[a]));
      }
    }
    // The table is complete at this point; the rest of the pass builds the matrices.
    if (!matrices) continue;
    std::string labels = Padded(entry.name, 8) + ",";
    std::string values = Padded(choices.labels[own], 8) + ",";
    // Copied while values holds just the label of the row, so that both rows begin alike before
    // the effects are added to each.
    std::string ratios = values;
    for (const size_t a : shown) {
      const std::string_view after = a == shown.back() ? " " : ",";
      labels += Padded(choices.labels[a], 8) + std::string(after);
      values += format::Text("(F9.5,A1)", effect.means[a], after);
      // A mean without spread has no ratio: the field shows its overflow.
      constexpr double kNoRatio = 1e10;
      // A mean of 0.5 with a deviation of 0.25 gives the ratio 2.00 in the brackets. With a
      // deviation of 0 the value 1e10 is too wide for F6.2, which fills the field with asterisks;
      // the note written below the heading explains them.
      const double z = effect.errors[a] > 0 ? effect.means[a] / effect.errors[a] : kNoRatio;
      ratios += format::Text("(F9.5,A1,F6.2,A2)", effect.means[a], "(", z,
                             a == shown.back() ? ") " : "),");
    }
    // The matrix is written twice under the same heading and labels, first with the means alone
    // and then with the ratios in brackets after them.
    for (const bool of_ratios : {false, true}) {
      file.WriteLine("");
      file.WriteLine(heading);
      std::string entry_line = elasticity ? "Entry = dlogPr(Col_alt) / dlog(x|Row_alt)"
                                          : "Entry = dPr(Col_alt)/d(x|Row_alt)";
      if (of_ratios) entry_line += " (z ratio)";
      file.WriteLine(entry_line);
      if (of_ratios) {
        file.WriteLine("(******) => a std. dev. of zero when the effect is always zero.");
      }
      file.WriteLine(labels);
      file.WriteLine(of_ratios ? ratios : values);
      file.WriteLine("");
      file.WriteLine("");
    }
    file.WriteLine("");
  }
}

// Needs item.keep to be set. ReadItem sets it for items of a single alternative, so the first
// alternative is the whole list here. The effects are indexed by the rows of the layout, as At
// returns them.
void KeepOwnEffects(Engine& engine, const PredictedChoiceModel& fitted, const EffectItem& item,
                    const Vector& effects) {
  const ChoiceLayout& layout = fitted.sample.data.layout;
  EstimationSample rows;
  Vector kept;
  for (size_t r = 0; r < layout.row_count(); ++r) {
    if (layout.alternative[r] != item.alternatives.front()) continue;
    // The row of the layout is translated into the row of the data set, where the variable is
    // stored. Both lists grow together, so that each effect stays with its row.
    rows.rows.push_back(fitted.sample.rows[r]);
    kept.push_back(effects[r]);
  }
  // The clearing of a new variable has to come before the storing, or it would wipe out the
  // effects just written. A variable that existed before is not cleared.
  if (item.new_keep) ClearKeptVariable(engine, fitted.sample, *item.keep);
  StoreSeries(engine, rows, *item.keep, kept);
}

}  // namespace rorode
