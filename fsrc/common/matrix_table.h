// Named matrices: four that the system keeps, then the user's.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "common/handles.h"
#include "common/named_table.h"
#include "numerics/matrix.h"

namespace rorode {

class Engine;

inline constexpr size_t kMaxParameters = 150;

namespace matrix_id {
inline constexpr MatrixId kB{0};
inline constexpr MatrixId kVarb{1};
inline constexpr MatrixId kThirdResult{2};   // "SIGMA" until an estimator renames it
inline constexpr MatrixId kFourthResult{3};  // has no name and is never listed
}  // namespace matrix_id

class MatrixTable : public NamedTable<MatrixId, Matrix> {
 public:
  static constexpr size_t kReserved = 4;
  static constexpr size_t kCapacity = 100;
  static constexpr size_t kPoolElements = 500'000;

  MatrixTable();

  const Matrix& operator[](MatrixId id) const { return stored(id); }
  // The elements, to be changed in place.
  std::span<double> elements(MatrixId id) { return stored(id).elements(); }
  // Null when there is no matrix of that name.
  const Matrix* GetNamedMatrix(std::string_view name) const;

  static bool IsReserved(MatrixId id) { return static_cast<size_t>(id) < kReserved; }
  bool is_full() const { return size() >= kCapacity; }
  size_t free_elements() const;

  // These three do not look at the limits; StoreNamedMatrix does.
  MatrixId Set(std::string_view name, Matrix value);
  void Replace(MatrixId id, Matrix value) { stored(id) = std::move(value); }
  // A new matrix after the others, even beside one of that name: the table as a file restores it.
  MatrixId Add(std::string_view name, Matrix value) { return Append(name, std::move(value)); }
  // A new 1 x 1 matrix of 0, ahead of the user's (LOCAL).
  MatrixId AddInFront(std::string_view name);

  // What a user's DELETE may remove: neither a reserved matrix nor a LOCAL one.
  bool IsDeletable(MatrixId id) const;
  void RemoveDeletable();

 private:
  std::vector<MatrixId> locals_;
};

// Creates or replaces a matrix. With no room for it, says so and returns nothing.
std::optional<MatrixId> StoreNamedMatrix(Engine& engine, std::string_view name, Matrix value);

// Stores B and VARB. `selection` (;Var=list) lists the parameters, from 0, that VARB is to cover.
void SaveEstimationResults(Engine& engine, VectorView estimates, const SymmetricMatrix& covariance,
                           std::span<const size_t> selection = {});

}  // namespace rorode
