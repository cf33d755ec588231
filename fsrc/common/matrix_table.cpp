/*
 * Keeps the named matrices and guards the room they share. StoreNamedMatrix checks the limits on
 * count and elements before it calls Set, while the table's own methods store without asking.
 * SaveEstimationResults bypasses those checks, because B and VARB have fixed room and are cut to
 * kMaxParameters.
 */
#include "common/matrix_table.h"

#include <algorithm>
#include <numeric>

#include "common/engine.h"
#include "common/messages.h"
#include "format/format.h"

namespace rorode {
namespace {

// B, VARB and the third result have their room whatever they hold.
constexpr size_t kFixedRoom = kMaxParameters + kMaxParameters * kMaxParameters + 4'000;

// The parameters that VARB is to cover.
std::vector<size_t> CoveredParameters(Engine& engine, size_t count,
                                      std::span<const size_t> selection) {
  // An index outside the covariance makes the whole selection unusable: it is reported, and all
  // parameters are covered instead. A valid selection that is too long is reported too, but keeps
  // its first 150.
  const bool usable = std::ranges::all_of(selection, [&](size_t i) { return i < count; });
  if (!usable || selection.size() > kMaxParameters) {
    ReportNumberedMessage(engine, Message::CovarianceTooLargeToStore);
  }
  std::vector<size_t> covered(selection.begin(), selection.end());
  if (!usable || selection.empty()) {
    if (count > kMaxParameters) ReportNumberedMessage(engine, Message::TooManyParametersToStore);
    covered.resize(count);
    std::iota(covered.begin(), covered.end(), 0);
  }
  covered.resize(std::min(covered.size(), kMaxParameters));
  return covered;
}

}  // namespace

// The order must match the handles in matrix_id: B is 0, VARB 1, and so on.
MatrixTable::MatrixTable() {
  for (const char* name : {"B", "VARB", "SIGMA", ""}) Append(name, Matrix(1, 1));
}

const Matrix* MatrixTable::GetNamedMatrix(std::string_view name) const {
  const std::optional<MatrixId> id = Find(name);
  return id ? &stored(*id) : nullptr;
}

// The first three matrices are charged 26,650 elements in all, whatever their size; from the
// fourth on, each counts its own. The min keeps the unsigned subtraction from wrapping once the
// pool is overdrawn.
size_t MatrixTable::free_elements() const {
  size_t used = kFixedRoom;
  for (const MatrixId id : ids().subspan(kReserved - 1)) used += stored(id).size();
  return kPoolElements - std::min(used, kPoolElements);
}

MatrixId MatrixTable::Set(std::string_view name, Matrix value) {
  const std::optional<MatrixId> id = Find(name);
  if (!id) return Append(name, std::move(value));
  Replace(*id, std::move(value));
  return *id;
}

MatrixId MatrixTable::AddInFront(std::string_view name) {
  // Handles of matrices that have since been removed are dropped here, so the list does not grow
  // without end.
  std::erase_if(locals_, [&](MatrixId id) { return !Contains(id); });
  return locals_.emplace_back(InsertAt(kReserved, name, Matrix(1, 1)));
}

bool MatrixTable::IsDeletable(MatrixId id) const {
  return Contains(id) && !IsReserved(id) && std::ranges::find(locals_, id) == locals_.end();
}

void MatrixTable::RemoveDeletable() {
  // Walks a copy of the handles, because Remove changes the table's own list.
  for (const MatrixId id : std::vector(ids().begin(), ids().end())) {
    if (IsDeletable(id)) Remove(id);
  }
}

std::optional<MatrixId> StoreNamedMatrix(Engine& engine, std::string_view name, Matrix value) {
  MatrixTable& matrices = engine.matrices();
  const Matrix* old = matrices.GetNamedMatrix(name);
  if (!old && matrices.is_full()) {
    ReportNumberedMessage(engine, Message::MatrixTableFull);
    return std::nullopt;
  }
  // Only growth needs room: a 12 x 12 matrix that replaces a 10 x 10 one needs 44 elements, and a
  // smaller one needs 0.
  const size_t needed = value.size() - std::min(value.size(), old ? old->size() : 0);
  if (needed > matrices.free_elements()) {
    ReportNumberedMessage(
        engine, Message::MatrixNoRoom,
        format::Text("('Total cells=',I6,', Space=',I6,', Cells needed=',I6)",
                     MatrixTable::kPoolElements, matrices.free_elements(), needed));
    ReportNumberedMessage(engine, Message::MatrixOutOfRoom);
    return std::nullopt;
  }
  return matrices.Set(name, std::move(value));
}

void SaveEstimationResults(Engine& engine, VectorView estimates, const SymmetricMatrix& covariance,
                           std::span<const size_t> selection) {
  MatrixTable& matrices = engine.matrices();
  if (!estimates.empty()) {
    matrices.Replace(matrix_id::kB,
                     Matrix::Column(estimates.first(std::min(estimates.size(), kMaxParameters))));
  }
  const std::vector<size_t> covered = CoveredParameters(engine, covariance.order(), selection);
  // With no parameters to cover, the previous VARB stays.
  if (covered.empty()) return;
  Matrix varb(covered.size(), covered.size());
  for (size_t i = 0; i < covered.size(); ++i) {
    // Rows and columns follow the selection's order: with {2, 0}, varb(0, 1) is covariance(2, 0).
    for (size_t j = 0; j < covered.size(); ++j) varb(i, j) = covariance(covered[i], covered[j]);
  }
  matrices.Replace(matrix_id::kVarb, std::move(varb));
}

}  // namespace rorode
