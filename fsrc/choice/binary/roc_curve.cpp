/*
 * Turns fitted probabilities into a table of sensitivity and specificity at 201 cut-offs, draws
 * two plots from it and stores it as a matrix. PlotRocCurve checks the sample size first and
 * builds the table once with OperatingCharacteristic. RocPlot and SuccessPlot only read its
 * columns, so the area, both plots and OPERCHAR agree.
 */
#include "choice/binary/roc_curve.h"

#include <algorithm>

#include "common/engine.h"
#include "common/matrix_table.h"
#include "common/messages.h"
#include "common/plot_description.h"
#include "format/format.h"

namespace rorode {
namespace {

// The message in PlotRocCurve spells this limit out in its text, so the two must change together.
constexpr size_t kMostObservations = 375'000;
constexpr size_t kSteps = 200;

// The order here is the column order of the stored OPERCHAR.
enum Column : size_t { kCutOff, kSensitivity, kSpecificity, kColumnCount };

// For the cut-offs from 1 down to 0.
Matrix OperatingCharacteristic(VectorView outcome, VectorView probability) {
  Vector of_zeros;
  Vector of_ones;
  for (size_t i = 0; i < outcome.size(); ++i) {
    (outcome[i] > 0.5 ? of_ones : of_zeros).push_back(probability[i]);
  }
  std::ranges::sort(of_zeros);
  std::ranges::sort(of_ones);
  // Counts the values at or below the cut-off by binary search, which needs the vectors sorted.
  // The floor of 1 on the divisor makes an empty group give 0 rather than 0/0.
  const auto share_up_to = [](const Vector& sorted, double cut_off) {
    const auto count = std::ranges::upper_bound(sorted, cut_off) - sorted.begin();
    return static_cast<double>(count) / static_cast<double>(std::max<size_t>(sorted.size(), 1));
  };
  Matrix table(kSteps + 1, kColumnCount);
  for (size_t j = 0; j <= kSteps; ++j) {
    const double cut_off = table(j, kCutOff) = static_cast<double>(kSteps - j) / kSteps;
    // A one is predicted when its probability is strictly above the cut-off: with ones at 0.3, 0.5
    // and 0.9, a cut-off of 0.5 gives 1 - 2/3 = 1/3.
    table(j, kSensitivity) = 1 - share_up_to(of_ones, cut_off);
    table(j, kSpecificity) = share_up_to(of_zeros, cut_off);
  }
  return table;
}

PlotAxis UnitAxis(std::string label) { return {std::move(label), {{0, 1}}}; }

PlotDescription RocPlot(std::string_view model_name, const Matrix& table) {
  const Vector y = table.column(kSensitivity);
  Vector x = table.column(kSpecificity);
  for (double& share : x) share = 1 - share;
  double area = 0;
  // Trapezoids, with x rising as the cut-off falls: a step of x from 0.1 to 0.2 while y goes from
  // 0.6 to 0.8 adds 0.1 * 1.4 / 2 = 0.07.
  for (size_t j = 0; j < kSteps; ++j) area += (x[j + 1] - x[j]) * (y[j] + y[j + 1]) / 2;
  return {.title = format::Text("('ROC Curve for ',A,' Model. Area =',F8.6)", model_name, area),
          .x_axis = UnitAxis("1 - Spec"),
          .y_axis = UnitAxis("Recvr_Op"),
          .series = {{"%Fit=1|1", x, y}, {"No fit", x, x}}};
}

PlotDescription SuccessPlot(std::string_view model_name, const Matrix& table) {
  const Vector cut_offs = table.column(kCutOff);
  return {.title = format::Text("('Percent of Ones and Zeros Correctly Predicted by ',A,' Model.')",
                                model_name),
          .x_axis = UnitAxis("CutoffPt"),
          .y_axis = UnitAxis("PropCrct"),
          .series = {{"%Fit=1|1", cut_offs, table.column(kSensitivity)},
                     {"%Fit=0|0", cut_offs, table.column(kSpecificity)}}};
}

}  // namespace

void PlotRocCurve(Engine& engine, std::string_view model_name, VectorView outcome,
                  VectorView probability) {
  if (outcome.size() > kMostObservations) {
    return ReportNumberedMessage(
        engine, Message::RocTooManyPoints,
        format::Text("('Cannot compute ROC for > 375,000 points. N=',I7,'.')", outcome.size()));
  }
  const Matrix table = OperatingCharacteristic(outcome, probability);
  SendLinePlot(engine, RocPlot(model_name, table));
  SendLinePlot(engine, SuccessPlot(model_name, table));
  StoreNamedMatrix(engine, "OPERCHAR", table);
}

}  // namespace rorode
