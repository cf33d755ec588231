/*
 * Prints two reports on a fitted choice model: boxes that describe the attributes behind the
 * coefficients of each alternative, and tables that cross actual with predicted choices. Both
 * first reduce the responses, whatever their kind, to one observed amount per row of the layout.
 * The descriptions then read attributes from the data area and accumulate weighted sums before a
 * box is laid out. The tables take probabilities from the predictor and accumulate them over the
 * situations.
 */
#include "tarnex/alternative_statistics.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/discrete_choice_options.h"
#include "common/output.h"
#include "common/report_lines.h"
#include "common/run_control.h"
#include "common/term.h"
#include "matrix/display.h"
#include "numerics/transforms.h"
#include "tarnex/choice_model.h"
#include "tarnex/choice_post_estimation.h"
#include "tarnex/choice_sample.h"

namespace rorode {
namespace {

constexpr size_t kRowsInABox = 15;
constexpr size_t kLastLineOfABox = 48;
constexpr size_t kMostTabulatedAlternatives = 100;
constexpr double kIgnoredCode = -888;
constexpr double kIgnoredTolerance = 1e-4;

// What ;Describe and ;Crosstab ask for.
struct AlternativeStatistics {
  bool describe = false;
  bool tabulate = false;
};

// A coefficient of an alternative's utility, and the attribute it multiplies there: the terms of
// one coefficient and alternative add up.
struct DescribedCoefficient {
  size_t coefficient = 0;
  std::vector<const UtilityTerm*> terms;
};

// Weighted sums of an attribute over the situations and over the choosers.
struct AttributeSums {
  // Counts just the situations where the attribute could be read, so it can be smaller than the
  // weight in the heading of the box.
  double all = 0;
  double all_x = 0;
  double all_xx = 0;
  double chose = 0;
  double chose_x = 0;
  double chose_xx = 0;
};

std::string FirstCharacters(const std::string& name, size_t count) {
  return name.substr(0, std::min(name.size(), count));
}

// The column of the box holds eight characters, so a prefix of three leaves five for the variable:
// Income becomes BcxIncom.
std::string AttributeName(const DataAreaState& data, const DescribedCoefficient& described) {
  if (described.terms.size() > 1) return "SumofVrs";
  const UtilityTerm& term = *described.terms.front();
  const std::string variable = data.name(term.term.variable);
  if (term.box_cox) return "Bcx" + FirstCharacters(variable, 5);
  if (term.term.kind == Term::Kind::Log) return "Log" + FirstCharacters(variable, 5);
  return TermName(data, term.term);
}

// The value of the attribute on a data row, as the situations were read: a sum of terms adds the
// values of their variables as they stand; a single term is its logarithm or its Box-Cox transform
// at the estimated lambda. None where a value is missing or marks an ignored attribute.
std::optional<double> AttributeValue(const DataAreaState& data,
                                     const DescribedCoefficient& described, size_t row,
                                     VectorView estimates) {
  const auto usable = [&](double x) {
    return !data.IsMissingValue(x) && std::abs(x - kIgnoredCode) > kIgnoredTolerance;
  };
  if (described.terms.size() > 1) {
    double sum = 0;
    for (const UtilityTerm* term : described.terms) {
      const double x = data.GetDataCell(row, term->term.variable);
      // One unusable term drops the whole sum, since a partial sum would describe a different
      // attribute.
      if (!usable(x)) return std::nullopt;
      sum += x;
    }
    return sum;
  }
  const UtilityTerm& term = *described.terms.front();
  if (term.box_cox) {
    const double x = data.GetDataCell(row, term.term.variable);
    if (!usable(x)) return std::nullopt;
    return BoxCoxTransform(x, estimates[term.lambda]);
  }
  const double x = TermValue(data, term.term, row);
  // A logarithm of zero or of a negative number is not finite and would spoil the sums it entered.
  if (!std::isfinite(x) || !usable(x)) return std::nullopt;
  return x;
}

// Of each row, the amount of what was observed: 1 for the alternative chosen (the best of ranks),
// the count of choosers, or the share.
Vector ObservedAmounts(const Responses& responses, size_t rows) {
  // The result is indexed by row of the layout, not of the data. Ranks and best-worst codes count
  // as chosen where they equal 1 and as 0 elsewhere.
  Vector amounts(rows, 0.0);
  if (const auto* ranks = std::get_if<Ranks>(&responses)) {
    for (size_t r = 0; r < rows; ++r) amounts[r] = ranks->ranks[r] == 1 ? 1 : 0;
  } else if (const auto* codes = std::get_if<BestWorst>(&responses)) {
    for (size_t r = 0; r < rows; ++r) amounts[r] = codes->codes[r] == 1 ? 1 : 0;
  } else {
    const std::span<const double> observed = AmountsOf(responses);
    for (size_t r = 0; r < rows; ++r) amounts[r] = observed[r];
  }
  return amounts;
}

// Divides by the weight less one, so callers pass a weight above 1. The values 1, 2 and 3 give
// sqrt((14 - 3 * 4) / 2) = 1. The absolute value keeps a difference that rounding makes slightly
// negative from turning into NaN.
double SampleDeviation(double sum_xx, double mean, double weight) {
  return std::sqrt(std::abs((sum_xx - weight * mean * mean) / (weight - 1)));
}

// The box of one alternative, in blocks of 15 attributes, each after the first marked "(cont.)".
void ShowAlternative(Engine& engine, const std::string& name, double sampling_weight,
                     double all_weight, double chose_weight, const std::vector<std::string>& labels,
                     const std::vector<double>& values, const std::vector<std::string>& attributes,
                     const std::vector<AttributeSums>& sums, bool first) {
  Output& out = engine.out();
  for (size_t begin = 0; begin < labels.size(); begin += kRowsInABox) {
    const size_t end = std::min(labels.size(), begin + kRowsInABox);
    ReportLines box;
    box.AddLine("(A1,73('-'),A1)", "+", "+");
    box.AddLine("('|',13X,'Descriptive Statistics for Alternative ',A8,2X,A7,4X,'|')", name,
                begin == 0 ? "       " : "(cont.)");
    box.AddLine("('|',5X,'Utility Function',10X,'| (CBS wt = ',F7.5,') |',1X,F8.1,' observs.  |')",
                sampling_weight, chose_weight);
    box.AddLine("('|',5X,'Coefficient',15X,'| All ',F10.1,' obs.|','that chose ',A8,' |')",
                all_weight, name);
    box.AddLine("('| Name',10X,'Value  Variable | Mean      Std. Dev.|','Mean      Std. Dev. |')");
    box.AddLine("('| ',19('-'),2X,8('-'),' | ',19('-'),'+',19('-'),' |')");
    for (size_t i = begin; i < end; ++i) {
      const AttributeSums& s = sums[i];
      const double all_mean = s.all > 0 ? s.all_x / s.all : 0;
      const double all_deviation = s.all > 1 ? SampleDeviation(s.all_xx, all_mean, s.all) : 0;
      // Over the choosers whose value was read, as over all: those who ignored the attribute do
      // not count. With one chooser or none the mean is left as the sum.
      const bool several = s.chose > 1;
      const double chose_mean = several ? s.chose_x / s.chose : s.chose_x;
      const double chose_deviation = several ? SampleDeviation(s.chose_xx, chose_mean, s.chose) : 0;
      box.AddLine("('| ',A8,F11.4,2X,A8,' | ',F8.3,F11.3,'| ',F8.3,F10.3,' |')", labels[i],
                  values[i], attributes[i], all_mean, all_deviation, chose_mean, chose_deviation);
    }
    box.AddLine("(A1,73('-'),A1)", "+", "+");
    // The page header goes before the first box of the first alternative; a later box starts a new
    // page or follows a blank line. A full box has 22 lines, so the unsigned subtraction leaves 26
    // and cannot wrap.
    if (first && begin == 0) {
      out.WriteResultsPageHeader();
    } else if (!out.BreakPageAfter(kLastLineOfABox - box.lines().size())) {
      out.Blank();
    }
    out.FlushReportLines(box);
  }
}

// Works alternative by alternative: groups the utility terms by coefficient, passes once over the
// situations to sum the attributes, and hands the sums to ShowAlternative. The lists `sums`,
// `labels`, `values` and `attributes` follow the order of `described`, which must not change after
// the sort.
void DescribeAlternatives(Engine& engine, const ChoiceModel& model, const ChoiceSample& sample,
                          VectorView estimates) {
  const DataAreaState& data = engine.data();
  const ChoiceLayout& layout = sample.data.layout;
  const UtilitySpecification& utilities = model.utilities;
  const Vector amounts = ObservedAmounts(sample.data.responses, layout.row_count());
  const bool counts = std::holds_alternative<Counts>(sample.data.responses);
  bool first = true;
  for (size_t j = 0; j < model.choices.size(); ++j) {
    std::vector<DescribedCoefficient> described;
    for (const UtilityTerm& term : utilities.terms) {
      if (term.alternative != j) continue;
      // Terms that share a coefficient within the alternative become one line of the box, whose
      // attribute is their sum.
      auto same = std::find_if(described.begin(), described.end(),
                               [&](const auto& d) { return d.coefficient == term.coefficient; });
      if (same == described.end()) {
        described.push_back({term.coefficient, {}});
        // push_back may have moved the elements, so the iterator is taken afresh.
        same = described.end() - 1;
      }
      same->terms.push_back(&term);
    }
    std::sort(described.begin(), described.end(),
              [](const auto& a, const auto& b) { return a.coefficient < b.coefficient; });
    // An attribute by its logarithm alone has no box of its own.
    const bool some_positive = std::any_of(described.begin(), described.end(), [](const auto& d) {
      return d.terms.size() > 1 || d.terms.front()->term.kind != Term::Kind::Log;
    });
    // This also leaves out an alternative without terms, for which any_of is false.
    if (!some_positive) continue;

    std::vector<AttributeSums> sums(described.size());
    double all_weight = 0;
    double chose_weight = 0;
    for (size_t s = 0; s < layout.situation_count(); ++s) {
      const Block rows = layout.situations[s];
      // Stays empty when the situation did not offer the alternative. The loop still runs to the
      // end, because the total needs the amounts of the other rows.
      std::optional<size_t> present;
      double situation_amount = 0;
      for (size_t r = rows.begin; r < rows.end; ++r) {
        if (layout.alternative[r] == j) present = r;
        situation_amount += amounts[r];
      }
      if (!present) continue;
      // With counts of 3, 5 and 2 in a situation, the second alternative gets 10 here and 5 below.
      // With other kinds of response the situation weighs 1.
      const double w_all = counts ? situation_amount : 1;
      const double w_chose = amounts[*present];
      // Added before the attributes are read, so the heading includes situations whose values turn
      // out to be unusable.
      all_weight += w_all;
      chose_weight += w_chose;
      const size_t data_row = sample.rows[*present];
      for (size_t i = 0; i < described.size(); ++i) {
        const std::optional<double> x = AttributeValue(data, described[i], data_row, estimates);
        if (!x) continue;
        AttributeSums& sum = sums[i];
        sum.all += w_all;
        sum.all_x += *x * w_all;
        sum.all_xx += *x * *x * w_all;
        sum.chose += w_chose;
        sum.chose_x += *x * w_chose;
        sum.chose_xx += *x * *x * w_chose;
      }
    }
    std::vector<std::string> labels;
    std::vector<double> values;
    std::vector<std::string> attributes;
    for (const DescribedCoefficient& d : described) {
      labels.push_back(utilities.coefficients[d.coefficient].label);
      values.push_back(estimates[d.coefficient]);
      attributes.push_back(AttributeName(data, d));
    }
    const double sampling_weight =
        sample.data.alternative_weights.empty() ? 1.0 : sample.data.alternative_weights[j];
    ShowAlternative(engine, model.choices.labels[j], sampling_weight, all_weight, chose_weight,
                    labels, values, attributes, sums, first);
    // Set here and not at the top of the loop, so that alternatives skipped above do not use up
    // the page header.
    first = false;
  }
}

// The name both labels the table and selects the wording of the box: XTab_Prb gets the text on
// summed probabilities, another name the text on the likeliest alternative.
void ShowCrossTabulation(Engine& engine, const Matrix& table, std::string_view name,
                         const MatrixLabels& labels) {
  const bool probabilities = name == "XTab_Prb";
  ReportLines box = ReportLines::StartFramedBox(0, 57);
  box.AddText(probabilities ? "Cross tabulation of actual choice vs. predicted P(j)"
                            : "Cross tabulation of actual y(ij) vs. predicted y(ij)");
  box.AddText("Row indicator is actual, column is predicted.");
  if (probabilities) {
    box.AddText("Predicted total is F(k,j,i)=Sum(i=1,...,N) P(k,j,i).");
    box.AddText("Column totals may be subject to rounding error.");
  } else {
    box.AddText("Predicted total is N(k,j,i)=Sum(i=1,...,N) Y(k,j,i).");
    box.AddText("Predicted y(ij)=1 is the j with largest probability.");
  }
  box.AddBoxRule();
  engine.out().FlushReportLines(box);
  DisplayChoiceCrossTabulation(engine, table, name, labels);
  DisplayMatrix(engine, table, name, labels);
}

// Actual against predicted: the probabilities, and the choice of the likeliest alternative, each
// times what was observed, with a row and a column of totals.
void TabulateChoices(Engine& engine, const ChoiceModel& model, const ChoiceSample& sample,
                     const ChoicePredictor& predictor, VectorView estimates) {
  const size_t alternatives = model.choices.size();
  if (alternatives > kMostTabulatedAlternatives) {
    return ReportNumberedMessage(engine, Message::ChoiceCrosstabTooBig);
  }
  engine.out().WriteResultsPageHeader();
  const ChoiceLayout& layout = sample.data.layout;
  const Vector amounts = ObservedAmounts(sample.data.responses, layout.row_count());
  const Vector probabilities = predictor.RowProbabilities(sample.data, estimates);
  const Vector& sampling = sample.data.alternative_weights;
  const size_t total = alternatives;
  // The extra row and column hold the totals, at the index after the last alternative. Both
  // matrices must start at zero, since the loop adds to their cells.
  Matrix predicted(alternatives + 1, alternatives + 1);
  Matrix frequencies(alternatives + 1, alternatives + 1);
  Vector y(alternatives + 1);
  Vector p(alternatives + 1);
  for (size_t s = 0; s < layout.situation_count(); ++s) {
    const Block rows = layout.situations[s];
    // An alternative absent from this situation must hold zero, not what the previous situation
    // left.
    std::fill(y.begin(), y.end(), 0.0);
    std::fill(p.begin(), p.end(), 0.0);
    double sum = 0;
    for (size_t r = rows.begin; r < rows.end; ++r) {
      const size_t j = layout.alternative[r];
      const double weight = sampling.empty() ? 1.0 : sampling[j];
      y[j] = amounts[r] * weight;
      y[total] += y[j];
      p[j] = probabilities[r];
      sum += p[j];
    }
    // Without a positive, finite sum the probabilities cannot be rescaled, and the situation is
    // left out of both tables.
    if (!(sum > 0) || !std::isfinite(sum)) continue;
    size_t likeliest = 0;
    for (size_t j = 0; j < alternatives; ++j) {
      p[j] /= sum;
      // The strict comparison gives a tie to the earlier alternative. The likeliest so far has
      // already been divided by the sum, so like is compared with like.
      if (p[j] > p[likeliest]) likeliest = j;
    }
    p[total] = 1;
    const double w = sample.units.weight(s);
    for (size_t k = 0; k <= total; ++k) {
      if (y[k] == 0) continue;
      for (size_t j = 0; j <= total; ++j) {
        // Suppose w is 1, the second of two alternatives was chosen with amount 1, and the
        // probabilities are 0.2 and 0.8. Its row gains 0.2, 0.8 and 1 here, and 0, 1 and 1 in
        // `frequencies`. The row of totals gains the same, because y[total] is 1 too.
        predicted(k, j) += w * y[k] * p[j];
        if (j == likeliest || j == total) frequencies(k, j) += w * y[k];
      }
    }
  }
  // Cells are rounded one by one after the summing, so a total can differ from the sum of its
  // cells: 1.4 and 1.4 print as 1 and 1 beside 3.
  for (double& x : predicted.elements()) x = std::trunc(x + 0.5);
  MatrixLabels labels;
  for (const std::string& label : model.choices.labels) labels.rows.push_back(label);
  labels.rows.push_back("Total");
  labels.columns = labels.rows;
  ShowCrossTabulation(engine, predicted, "XTab_Prb", labels);
  ShowCrossTabulation(engine, frequencies, "XTab_Frq", labels);
}

}  // namespace

// `discrete_choice` must be set. Nothing is printed in a replicate pass. A nonlinear utility loses
// the description but keeps the cross tabulation, which needs just probabilities and observed
// amounts.
void ReportAlternativeStatistics(Engine& engine, const ModelOptions& options,
                                 const ChoiceModel& model, const ChoiceSample& sample,
                                 const ChoicePredictor& predictor, VectorView estimates) {
  const DiscreteChoiceOptions& choice = *options.discrete_choice;
  const AlternativeStatistics asked{.describe = choice.describe,
                                    .tabulate = choice.cross_tabulation};
  if (!asked.describe && !asked.tabulate) return;
  if (engine.run().IsReplicatePass()) return;
  // A utility of the user's own has no attributes to describe.
  if (asked.describe && !choice.nonlinear) DescribeAlternatives(engine, model, sample, estimates);
  if (asked.tabulate) TabulateChoices(engine, model, sample, predictor, estimates);
}

}  // namespace rorode
