/*
 * Keeps each variable as a column that reaches only as far as the rows written to it, and moves
 * values between columns and samples. Columns share storage until a write: Writable copies a
 * shared one before a cell changes, so gathered views keep their values. Writes of a full column
 * go through Install, or through SetIndicator for constants, and writes to chosen rows go through
 * Writable. Both ways raise filled_rows_.
 */
#include "common/data_area.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "common/engine.h"
#include "common/output.h"
#include "common/sample.h"
#include "common/scalar_table.h"
#include "numerics/parallel.h"

namespace rorode {
namespace {

StoredColumn NewVector(Vector values) {
  return StoredColumn::Of(std::make_shared<Vector>(std::move(values)));
}

}  // namespace

// The raw pointer is taken first because the initializer moves `values` away before it makes the
// span.
StoredColumn StoredColumn::Of(std::shared_ptr<Vector> values) {
  Vector* const vector = values.get();
  return {.storage = std::move(values), .values = *vector, .vector = vector};
}

// RowsToLastValue skips these columns, or else a marker with a 0 in every row would count as data.
bool IsSampleMarker(std::string_view name) {
  return name == kSampleVariable || name == "_SAMPLE_" || name == "MDLSMPL_" || name == "LOOPSMP_";
}

// Starts with room for the full number of variables: 90,000,000 cells over 900 columns give
// 100,000 rows.
DataAreaState::DataAreaState(size_t cells)
    : cells_(cells), rows_(std::min(cells / kMaxVariables, kMaxRows)) {
  // ONE stores no values. Its 1 comes from column(), as the value of the rows beyond the stored
  // ones.
  Add("ONE");
}

void DataAreaState::Reshape(size_t rows) {
  for (const VariableId variable : variables()) {
    const std::span<const double> values = stored(variable).values;
    if (values.size() <= rows) continue;
    // The kept rows are copied, not cut in place, because a copy of the data area or a gathered
    // view may share the old storage.
    stored(variable) = NewVector(Vector(values.begin(), values.begin() + rows));
  }
  rows_ = rows;
  filled_rows_ = std::min(filled_rows_, rows);
  // With 90,000,000 cells, 200,000 rows leave 450 columns, while 50,000 rows would allow 1,800 and
  // are held to 900. Zero rows count as one to avoid dividing by zero. Variables above the new
  // capacity stay, but HasRoomFor then refuses more.
  column_capacity_ = std::min(cells_ / std::max<size_t>(rows, 1), kMaxVariables);
}

size_t DataAreaState::RowsToLastValue() const {
  size_t rows = 0;
  for (const VariableId variable : variables()) {
    if (IsSampleMarker(name(variable))) continue;
    const std::span<const double> values = stored(variable).values;
    // The scan runs upward from the column's end and stops at the best row found so far, so a
    // column that is no longer than that costs nothing.
    size_t end = values.size();
    while (end > rows && IsMissingValue(values[end - 1])) --end;
    rows = std::max(rows, end);
  }
  return rows;
}

// size() counts ONE, so a capacity of 900 holds 899 other variables.
bool DataAreaState::HasRoomFor(size_t new_variables) const {
  return size() + new_variables <= column_capacity_;
}

VariableId DataAreaState::Add(std::string_view name) { return Append(name, NewVector({})); }

VariableId DataAreaState::AddInFront(std::string_view name) {
  // Position 1 is just behind ONE, which must stay first because variables() drops the first id.
  return InsertAt(1, name, NewVector({}));
}

ColumnView DataAreaState::column(VariableId variable) const {
  return {stored(variable).values, variable == VariableId::One ? 1.0 : missing_.code};
}

SharedColumn DataAreaState::Gather(VariableId variable, const Sample& sample) const {
  if (sample.empty()) return {};
  if (variable == VariableId::One) {
    const std::shared_ptr<Vector>& ones = Indicator(sample.size(), true);
    return {ones, *ones};
  }
  const StoredColumn& stored = this->stored(variable);
  // Only a range that lies wholly within the stored values can be shared. With 80 stored values, a
  // sample of rows 50 to 99 is copied instead, and its last 20 values are the missing code.
  if (sample.is_range() && sample.row_limit() <= stored.values.size()) {
    return {stored.storage, stored.values.subspan(sample[0], sample.size())};
  }
  const ColumnView source = column(variable);
  Vector values(sample.size());
  ParallelBlocks(
      values.size(),
      [&](Block block) {
        for (size_t i = block.begin; i < block.end; ++i) values[i] = source[sample[i]];
      },
      kCheapGrain);
  return values;
}

void DataAreaState::SetDataCell(size_t row, VariableId variable, double value) {
  if (row < rows_) Writable(variable, row + 1)[row] = Storable(value);
}

// True when no stored value would survive the write. With 100 stored values, a sample of rows 0 to
// 99 replaces the column, but one of rows 0 to 49 does not.
bool DataAreaState::Replaces(VariableId variable, const Sample& sample) const {
  return sample.is_range() && sample.Contains(0) && sample.size() >= stored(variable).values.size();
}

void DataAreaState::Scatter(VariableId variable, const Sample& sample, VectorView values) {
  if (values.size() != sample.size()) throw std::logic_error("values do not match the sample");
  if (Replaces(variable, sample)) return SetColumn(variable, Vector(values.begin(), values.end()));
  // `values` may be this very column, which must outlive its replacement.
  const std::shared_ptr<void> source =
      values.data() == stored(variable).values.data() ? stored(variable).storage : nullptr;
  // When `source` is set, it makes the column count as shared, so Writable copies it and `values`
  // goes on reading the old storage.
  const std::span<double> cells = Writable(variable, std::min(sample.row_limit(), rows_));
  for (size_t i = 0; i < values.size(); ++i) {
    if (sample[i] < rows_) cells[sample[i]] = Storable(values[i]);
  }
}

// `moderate_rows` matters only when the values become the column. Otherwise the copying overload
// tests every value that it stores.
void DataAreaState::Scatter(VariableId variable, const Sample& sample, Vector&& values,
                            size_t moderate_rows) {
  if (values.size() != sample.size()) throw std::logic_error("values do not match the sample");
  if (Replaces(variable, sample)) return SetColumn(variable, std::move(values), moderate_rows);
  Scatter(variable, sample, VectorView(values));
}

void DataAreaState::Scatter(VariableId variable, const Sample& sample, UnsetVector&& values,
                            size_t moderate_rows) {
  if (values.size() != sample.size()) throw std::logic_error("values do not match the sample");
  if (Replaces(variable, sample)) {
    return SetReadColumn(variable, ReadColumn(std::move(values)), moderate_rows);
  }
  Scatter(variable, sample, VectorView(values));
}

// All values are read before the first is written, so rows may trade places: rows 3 and 7 with
// sources 7 and 3 swap. The move count rises by one for a call that moves something, however many
// rows it moves, and not at all when each row is its own source.
void DataAreaState::MoveRows(VariableId variable, const Sample& rows,
                             std::span<const size_t> sources) {
  if (sources.size() != rows.size()) throw std::logic_error("sources do not match the rows");
  const ColumnView column = this->column(variable);
  Vector values(sources.size());
  bool moved = false;
  for (size_t i = 0; i < sources.size(); ++i) {
    values[i] = column[sources[i]];
    moved = moved || sources[i] != rows[i];
  }
  Scatter(variable, rows, std::move(values));
  row_moves_ += moved;
}

void DataAreaState::Fill(VariableId variable, const Sample& sample, double value) {
  value = Storable(value);
  const std::span<double> cells = Writable(variable, std::min(sample.row_limit(), rows_));
  for (const size_t row : sample) {
    if (row < rows_) cells[row] = value;
  }
}

void DataAreaState::SetColumn(VariableId variable, Vector values, size_t moderate_rows) {
  if (values.size() > rows_) values.resize(rows_);
  Install(variable, NewVector(std::move(values)), moderate_rows);
}

void DataAreaState::SetReadColumn(VariableId variable, ReadColumn values, size_t moderate_rows) {
  if (values.size() > rows_) values.resize(rows_);
  Install(variable, {.storage = values.owner(), .values = values}, moderate_rows);
}

void DataAreaState::Install(VariableId variable, StoredColumn column, size_t moderate_rows) {
  if (variable == VariableId::One) throw std::logic_error("ONE cannot be written");
  const std::span<double> values = column.values;
  // With 1,000 values of which 800 are known to be moderate, `unseen` is 200 and `first` points at
  // value 800. A `moderate_rows` above the size leaves nothing to test.
  const size_t unseen = values.size() - std::min(moderate_rows, values.size());
  const double* const first = values.data() + (values.size() - unseen);
  const size_t extreme = ParallelSum(
      unseen, size_t{0},
      [&](Block rows, size_t& count) {
        for (size_t i = rows.begin; i < rows.end; ++i) count += !IsModerateDataValue(first[i]);
      },
      kCheapGrain);
  // The parallel pass only counts, and values are rewritten here in one thread because Storable
  // sets bounded_. A column without extreme values is never written to.
  if (extreme > 0) {
    for (double& value : values) value = Storable(value);
  }
  // The mark only rises here, so clearing a column does not lower it.
  filled_rows_ = std::max(filled_rows_, values.size());
  stored(variable) = std::move(column);
}

void DataAreaState::SetIndicator(VariableId variable, size_t rows, bool value) {
  if (variable == VariableId::One) throw std::logic_error("ONE cannot be written");
  stored(variable) = StoredColumn::Of(Indicator(std::min(rows, rows_), value));
  filled_rows_ = std::max(filled_rows_, stored(variable).values.size());
}

// Keeps one column for each value and replaces it when another length is asked for. Columns that
// hold the old one keep it alive. The result refers to the cache slot, so copy the pointer before
// the next call.
const std::shared_ptr<Vector>& DataAreaState::Indicator(size_t rows, bool value) const {
  std::shared_ptr<Vector>& column = indicators_[value];
  if (!column || column->size() != rows) column = std::make_shared<Vector>(rows, value);
  return column;
}

bool DataAreaState::TakeBoundedFlag() { return std::exchange(bounded_, false); }

// Makes the column safe to change and at least `rows` long, filling new rows with the missing
// code. Writing row 14 of a column with 10 values asks for 15 rows, and rows 10 to 13 become
// missing. Callers hold `rows` to rows_.
std::span<double> DataAreaState::Writable(VariableId variable, size_t rows) {
  if (variable == VariableId::One) throw std::logic_error("ONE cannot be written");
  StoredColumn& column = stored(variable);
  // A shared column is copied before it is written, and one that a reader filled before it grows.
  if (column.storage.use_count() > 1 || (!column.vector && column.values.size() < rows)) {
    column = NewVector(Vector(column.values.begin(), column.values.end()));
  }
  if (column.values.size() < rows) {
    column.vector->resize(rows, missing_.code);
    // Growing may move the values to other memory, so the span must be taken again.
    column.values = *column.vector;
  }
  filled_rows_ = std::max(filled_rows_, rows);
  return column.values;
}

double DataAreaState::Storable(double value) {
  // The missing code passes even when it lies beyond the bound, or else missing cells would turn
  // into data. NaN fails both tests and becomes the code without setting the flag, while -3e20
  // becomes -1e18 and sets it.
  if (IsModerateDataValue(value) || value == missing_.code) return value;
  if (std::isnan(value)) return missing_.code;
  bounded_ = true;
  return std::copysign(kLargestDataValue, value);
}

void WarnBoundedDataValues(Engine& engine) {
  if (!engine.data().TakeBoundedFlag()) return;
  engine.out().WriteOutputLine("Warning: Excessive data values bounded at (+/-)1.D18");
}

void ReportMissingValueChange(Engine& engine, double code, MissingValueChange cause) {
  Output& out = engine.out();
  constexpr std::string_view kFrame = "+---------------------------------------------------+";
  out.WriteOutputLine(kFrame);
  out.WriteOutputLine("| NOTE! Default missing value has been changed from |");
  out.Line("('| Old:',G18.10,' to New: ',G18.10,' |')", engine.data().missing().code, code);
  out.WriteOutputLine("| Value may be reset with CALC;MissingValue=value $ |");
  if (cause == MissingValueChange::ByRead) {
    out.WriteOutputLine("| Data READ/IMPORTED with the new value are missing.|");
  }
  out.WriteOutputLine(kFrame);

  // This must follow the box, which prints the old code. No cell is rewritten: stored cells keep
  // the old number, while rows never written read as the new code at once.
  engine.data().set_missing_code(code);
  if (cause == MissingValueChange::ByCalc) engine.scalars().SetResultScalar("DFLTMSNG", code);
}

}  // namespace rorode
