/*
 * Lists a model's fitted values row by row and keeps chosen columns as variables.
 * ListPredictedValues gathers the data, prepares the variables to be kept, calls the listing's
 * predict function for each row, prints the line and collects the kept values, which are written
 * back after the last row. The model supplies just the predict function and headings;
 * LinearPredictions builds such a listing for a linear index with a forecast interval. Preparing a
 * kept variable wipes old values, so the data must be gathered before that.
 */
#include "estimation/results/predictions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "common/calendar.h"
#include "common/data_area.h"
#include "common/data_tables.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/names.h"
#include "common/output.h"
#include "common/run_control.h"
#include "common/sample.h"
#include "estimation/results/table_numbers.h"
#include "numerics/linear_algebra.h"
#include "numerics/probability/distributions.h"

namespace rorode {
namespace {

// Stands for a value that does not exist. It passes through arithmetic, so a missing y gives a
// missing residual, and Body prints it as text.
constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();
constexpr double kNegligibleResidual = 1e-8;

using Fields = std::array<double, 5>;

// Fills the five columns, with the observed value and the residual standing in where the model
// leaves the first and third unset. With y = 3 and a prediction of 2.5 they are 3, 2.5 and 0.5.
Fields FieldsOf(const Prediction& prediction, std::optional<double> y) {
  const double observed = y.value_or(kNoValue);
  double residual = observed - prediction.predicted;
  // Rounding noise from a perfect fit becomes an exact 0. A NaN fails the comparison and stays.
  if (std::abs(residual) < kNegligibleResidual) residual = 0;
  return {prediction.first.value_or(observed), prediction.predicted,
          prediction.third.value_or(residual), prediction.fourth,
          prediction.fifth.value_or(kNoValue)};
}

std::string Body(Prediction::Status status, const Fields& columns) {
  if (status == Prediction::Status::MissingData) return "Missing data; no computations done.";
  if (status == Prediction::Status::NotSelected) return "Observation was not in selected sample.";
  std::string body;
  for (const double value : columns) {
    body += std::isfinite(value) ? FormatListedValue(value) : "      No data";
  }
  return body;
}

void PrintLine(Engine& engine, size_t row, const std::string& body) {
  // Rows outside the current sample turn up here with ;Fill.
  const char mark = engine.sample().Contains(row) ? ' ' : '*';
  if (const auto label = engine.table<ObservationLabels>().of_row(row); !label.empty()) {
    engine.out().Line("(A1,A14,A)", mark, label, body);
  } else {
    // 1 + 8 + 5 = 14 characters, the width of a label in the other branch, so the columns line up
    // either way.
    engine.out().Line("(A1,1X,A8,5X,A)", mark,
                      FormatObservationLabel(engine.table<Calendar>(), row), body);
  }
}

void PrintHeading(Output& out, const PredictionListing& listing) {
  out.WriteResultsPageHeader();
  out.Line("('Predicted Values',10X,'(* => observation was not in estimating sample.)')");
  out.Line("('Observation        ',A38,2X,A21)", listing.first_headings, listing.last_headings);
}

// The values that a listing reads, taken before any kept variable is overwritten.
class ListedData {
 public:
  ListedData(Engine& engine, const PredictionListing& listing, const Sample& rows)
      : missing_(engine.data().missing()), x_(listing.inputs.size()) {
    if (listing.dependent) y_ = GatherTerm(engine, *listing.dependent, rows);
    for (const Term& term : listing.inputs) inputs_.push_back(GatherTerm(engine, term, rows));
  }

  // Here and in Inputs, i is a position within the gathered rows and not a row number of the data
  // area.
  std::optional<double> y(size_t i) const {
    return y_.empty() || missing_.Matches(y_[i]) ? std::nullopt : std::optional(y_[i]);
  }

  // Nothing if one is missing. The next call overwrites them.
  std::optional<VectorView> Inputs(size_t i) {
    // A listing without inputs passes straight through and returns an empty view, so its predict
    // function is still called.
    for (size_t j = 0; j < x_.size(); ++j) {
      x_[j] = inputs_[j][i];
      if (missing_.Matches(x_[j])) return std::nullopt;
    }
    return x_;
  }

 private:
  MissingValue missing_;
  SharedColumn y_;
  std::vector<SharedColumn> inputs_;
  Vector x_;
};

// A variable to be written, the column it takes, and its values by position in the listed rows.
struct KeptColumn {
  VariableId variable;
  ListingColumn column;
  Vector values;
};

std::vector<KeptColumn> PrepareKeptColumns(Engine& engine, const ModelOptions& options,
                                           const PredictionListing& listing, size_t rows) {
  std::vector<KeptColumn> kept;
  const auto add = [&](const OptionText& name, std::string_view default_name,
                       ListingColumn column) {
    if (!name) return;
    if (const auto variable = PrepareKeptVariable(engine, options, *name, default_name)) {
      // Rows that are never computed keep this initial value.
      kept.push_back({*variable, column, Vector(rows, kNoValue)});
    }
  };
  add(options.predictions.residuals, "RESID", listing.kept_by_res);
  add(options.predictions.fitted, "YFIT", listing.kept_by_keep);
  // Without a default name, an unusable name here means that nothing is kept.
  add(options.predictions.probabilities, "", listing.kept_by_prob);
  return kept;
}

bool IsListed(Engine& engine, const ModelOptions& options) {
  return options.predictions.list && !engine.out().is_off();
}

// With ;Fill, every row that holds data.
Sample ListedRows(Engine& engine, const ModelOptions& options) {
  if (!options.predictions.fill) return engine.sample();
  // The larger of the two limits also covers a sample that reaches beyond the filled rows.
  return Sample::Range(0, std::max(engine.data().filled_rows(), engine.sample().row_limit()));
}

// An existing variable is reused under its stored name, except the constant One, which is refused.
// A new word must scan as a name and be free for a variable.
std::optional<std::string> UsableName(Engine& engine, std::string_view word) {
  if (const auto variable = LookupVariable(engine, word)) {
    if (variable == VariableId::One) return std::nullopt;
    return engine.data().name(*variable);
  }
  std::optional<std::string> name = ScanNameInCommand(engine, word);
  if (name && !CheckNameAvailable(engine, *name, NameKind::Variable)) name.reset();
  return name;
}

}  // namespace

bool WantsPredictions(Engine& engine, const ModelOptions& options) {
  const PredictionOptions& asked = options.predictions;
  return !engine.run().IsReplicatePass() &&
         (IsListed(engine, options) || asked.residuals || asked.fitted || asked.probabilities);
}

void ListPredictedValues(Engine& engine, const ModelOptions& options,
                         const PredictionListing& listing) {
  if (!WantsPredictions(engine, options)) return;
  const Sample rows = ListedRows(engine, options);
  // Must come before PrepareKeptColumns: the variable to be kept may itself be a regressor or the
  // dependent variable, and would be blanked before it was read.
  ListedData data(engine, listing, rows);
  std::vector<KeptColumn> kept = PrepareKeptColumns(engine, options, listing, rows.size());
  const bool listed = IsListed(engine, options);
  // Lets predict leave out the interval when no one reads it.
  const bool needs_last_columns = listed || std::ranges::any_of(kept, [](const KeptColumn& k) {
                                    return k.column >= ListingColumn::Fourth;
                                  });
  if (listed) PrintHeading(engine.out(), listing);

  for (size_t i = 0; i < rows.size(); ++i) {
    // Stopping here leaves the kept variables as PrepareKeptColumns left them, since values are
    // written after the loop.
    engine.run().ThrowIfStopped();
    const std::optional<VectorView> x = data.Inputs(i);
    const Prediction prediction = x ? listing.predict({rows[i], data.y(i), *x, needs_last_columns})
                                    : Prediction{.status = Prediction::Status::MissingData};
    if (prediction.status == Prediction::Status::Skipped) continue;
    const Fields columns = FieldsOf(prediction, data.y(i));
    if (listed) PrintLine(engine, rows[i], Body(prediction.status, columns));
    // Rows with missing data or outside the selected sample get a printed message but no kept
    // value.
    if (prediction.status != Prediction::Status::Computed) continue;
    // The enumerators of ListingColumn serve as positions in Fields, so the two orders must agree.
    for (KeptColumn& keep : kept) keep.values[i] = columns[static_cast<size_t>(keep.column)];
  }
  // If two options name the same variable, the later one in the order residuals, fitted,
  // probabilities stays.
  for (const KeptColumn& keep : kept) engine.data().Scatter(keep.variable, rows, keep.values);
}

PredictionListing LinearPredictions(Term dependent, TermList regressors, Vector b,
                                    SymmetricMatrix covariance, double s, size_t observations,
                                    ResidualScale scale) {
  constexpr double kLargeSampleCriticalValue = 1.96 * 1.96;
  constexpr size_t kLargeSample = 500;
  // The 95% point of F(1, n - k) is the square of the two-sided t value: 50 observations and 3
  // parameters give F(1, 47), about 4.05. The test b.size() + 1 < observations also keeps the
  // unsigned subtraction from wrapping; 4 observations with 3 parameters fall back to 1.96
  // squared.
  const double critical = observations < kLargeSample && b.size() + 1 < observations
                              ? FQuantile(0.95, 1, observations - b.size())
                              : kLargeSampleCriticalValue;
  // The function outlives this call, so it owns its coefficients and covariance. b.size() has to
  // be read above, before the move.
  auto predict = [critical, s, scale, b = std::move(b),
                  v = std::move(covariance)](const ListedObservation& observation) {
    const double index = Dot(observation.x, b);
    const bool standardizes = scale == ResidualScale::Standardized && observation.y && s > 0;
    // The third column stays unset here, so FieldsOf fills in the plain residual.
    if (!observation.needs_last_columns && !standardizes) return Prediction{index};
    const double index_variance = QuadraticForm(v, observation.x);
    // The critical value is already squared and so belongs under the root. With s = 2, an index
    // variance of 0.25 and 3.8416, the half width is sqrt(3.8416 * 4.25), about 4.04.
    const double half_width = std::sqrt(critical * std::max(s * s + index_variance, 0.0));
    Prediction prediction{index, index - half_width, index + half_width};
    if (standardizes) {
      // The variance of a residual within the fit is smaller than s squared by that of the index:
      // 4 - 0.25 = 3.75, so a residual of 1 becomes about 0.52. Where the difference is not
      // positive, s is the divisor.
      const double variance = s * s - index_variance;
      prediction.third = (*observation.y - index) / (variance > 0 ? std::sqrt(variance) : s);
    }
    return prediction;
  };
  return {dependent, std::move(regressors), std::move(predict), "95% Forecast Interval"};
}

std::optional<VariableId> PrepareKeptVariable(Engine& engine, const ModelOptions& options,
                                              std::string_view name,
                                              std::string_view default_name) {
  std::optional<std::string> usable = name.empty() ? std::nullopt : UsableName(engine, name);
  // An empty name takes the default silently; a name that was given but cannot be used is reported
  // first.
  if (!usable && !name.empty()) ReportNumberedMessage(engine, Message::DefaultResultNames);
  if (!usable && !default_name.empty()) usable = UsableName(engine, default_name);
  if (!usable) return std::nullopt;

  DataAreaState& data = engine.data();
  const std::optional<VariableId> variable = FindOrAddVariable(engine, *usable);
  // A pass of FOR[...] after the first keeps what the passes before it wrote for their subsamples.
  const std::optional<SubsampleLoopState>& loop = engine.run().subsample_loop;
  const bool later_pass = loop && loop->pass > 0;
  if (!variable) {
    ReportNumberedMessage(engine, Message::NoRoomForKeptVariable);
  } else if (options.predictions.clear_sample_only || later_pass) {
    // Blanks the current sample's rows and leaves the others as they were.
    data.Fill(*variable, engine.sample(), data.missing().code);
  } else {
    data.Clear(*variable);
  }
  return variable;
}

}  // namespace rorode
