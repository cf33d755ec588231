// The data set: named variables, stored by column. Rows count from 0.
#pragma once

#include <cmath>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "common/handles.h"
#include "common/named_table.h"
#include "common/read_column.h"
#include "numerics/matrix.h"
#include "numerics/shared_column.h"

namespace rorode {

class Engine;
class Sample;

inline constexpr size_t kMaxVariables = 900;
inline constexpr size_t kMaxRows = 4'050'000;

// The number that stands for a missing value.
struct MissingValue {
  double code = -999.0;
  bool Matches(double value) const { return std::abs(value - code) < 1e-6; }
};

// Reads one variable by row without looking it up again. Any write to the variable invalidates it.
class ColumnView {
 public:
  ColumnView() = default;
  ColumnView(VectorView stored, double beyond) : stored_(stored), beyond_(beyond) {}
  double operator[](size_t row) const { return row < stored_.size() ? stored_[row] : beyond_; }
  // The rows that have been written.
  VectorView stored() const { return stored_; }

 private:
  VectorView stored_;
  double beyond_ = 0.0;
};

// A column's values and what holds them: a Vector that a command made, which may grow in place, or
// a column that a reader filled.
struct StoredColumn {
  std::shared_ptr<void> storage;
  std::span<double> values;
  Vector* vector = nullptr;  // the storage, when it is a Vector

  static StoredColumn Of(std::shared_ptr<Vector> values);
};

// The variables in which the program marks samples, which hold no data.
bool IsSampleMarker(std::string_view name);

// The largest magnitude that a data cell keeps; a larger value is bounded at it.
inline constexpr double kLargestDataValue = 1e18;
// False for a larger value and for NaN, which a write changes.
inline bool IsModerateDataValue(double value) { return std::abs(value) <= kLargestDataValue; }

// A column takes memory only for the rows written, and the rest read as missing. Columns are shared
// until they are written, so a copy of the whole area is cheap: to change it all or not at all,
// work on a copy and assign it back. ids() begins with ONE, which reads as 1 and cannot be written.
class DataAreaState : public NamedTable<VariableId, StoredColumn> {
 public:
  explicit DataAreaState(size_t cells);

  size_t cells() const { return cells_; }
  size_t rows() const { return rows_; }
  size_t column_capacity() const { return column_capacity_; }
  // Shares the cells out anew: as many columns as fit, up to kMaxVariables. Rows beyond are
  // dropped.
  void Reshape(size_t rows);

  // The rows that hold data: APPEND goes on below them, and INCLUDE looks no further. Every write
  // extends them to its row.
  size_t filled_rows() const { return filled_rows_; }
  void set_filled_rows(size_t rows) { filled_rows_ = rows; }

  // The rows down to the last in which some variable is not missing.
  size_t RowsToLastValue() const;

  // These two leave ONE out.
  size_t variable_count() const { return size() - 1; }
  std::span<const VariableId> variables() const { return ids().subspan(1); }

  bool HasRoomFor(size_t new_variables) const;
  // A new variable, missing in every row. The caller has checked its name and the room.
  VariableId Add(std::string_view name);
  // The same, ahead of all others (LOCAL).
  VariableId AddInFront(std::string_view name);

  MissingValue missing() const { return missing_; }
  void set_missing_code(double code) { missing_.code = code; }
  bool IsMissingValue(double value) const { return missing_.Matches(value); }

  double GetDataCell(size_t row, VariableId variable) const { return column(variable)[row]; }
  ColumnView column(VariableId variable) const;
  // The variable's values in sample order; no copy is made when the sample is a range of rows.
  // Later writes to the variable do not change the result.
  SharedColumn Gather(VariableId variable, const Sample& sample) const;

  // Every write bounds values at +-kLargestDataValue and stores NaN as missing. Rows beyond rows()
  // are ignored.
  void SetDataCell(size_t row, VariableId variable, double value);
  // values[i] goes to the row of observation i; other rows are left alone.
  void Scatter(VariableId variable, const Sample& sample, VectorView values);
  // The same, and the values become the column where they fill it. The first `moderate_rows` are
  // known to lie within +-kLargestDataValue.
  void Scatter(VariableId variable, const Sample& sample, Vector&& values,
               size_t moderate_rows = 0);
  void Scatter(VariableId variable, const Sample& sample, UnsetVector&& values,
               size_t moderate_rows = 0);
  void Fill(VariableId variable, const Sample& sample, double value);
  // Replaces the whole column; the rows after `values` become missing. The first `moderate_rows`
  // values are known to lie within +-kLargestDataValue, and are not looked at again.
  void SetColumn(VariableId variable, Vector values, size_t moderate_rows = 0);
  // The same with the values of a reader, which the column keeps without a copy.
  void SetReadColumn(VariableId variable, ReadColumn values, size_t moderate_rows = 0);
  // The same with a column of 1, or of 0, which takes no time and no memory of its own.
  void SetIndicator(VariableId variable, size_t rows, bool value);
  void Clear(VariableId variable) { SetColumn(variable, {}); }
  // Row rows[i] of the variable takes the value that row sources[i] held (SORT, REORDER).
  void MoveRows(VariableId variable, const Sample& rows, std::span<const size_t> sources);
  // How often values have moved from one row to another, so that what names rows by their place
  // (a kept model's groups or situations) can tell that they now hold other observations.
  size_t row_moves() const { return row_moves_; }

  // Whether a value has been bounded since the last call.
  bool TakeBoundedFlag();

 private:
  std::span<double> Writable(VariableId variable, size_t rows);
  // Whether values for the sample would replace the whole column.
  bool Replaces(VariableId variable, const Sample& sample) const;
  double Storable(double value);
  // Bounds the values after the first `moderate_rows`, and makes them the column.
  void Install(VariableId variable, StoredColumn column, size_t moderate_rows);
  const std::shared_ptr<Vector>& Indicator(size_t rows, bool value) const;

  size_t cells_;
  size_t rows_;
  size_t column_capacity_ = kMaxVariables;
  size_t filled_rows_ = 0;
  MissingValue missing_;
  bool bounded_ = false;
  size_t row_moves_ = 0;
  // The last column of zeros and of ones. Every model wants them, and mostly of the same length.
  mutable std::shared_ptr<Vector> indicators_[2];
};

// Writes the warning if values were bounded. For commands that store data, when they are done.
void WarnBoundedDataValues(Engine& engine);

// Changes the missing-value code, with a note to the user.
enum class MissingValueChange { ByCalc, ByRead };
void ReportMissingValueChange(Engine& engine, double code, MissingValueChange cause);

}  // namespace rorode
