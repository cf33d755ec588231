// Named scalars: fifteen that estimators write, then the user's.
#pragma once

#include <optional>
#include <string_view>

#include "common/handles.h"
#include "common/named_table.h"

namespace rorode {

// The reserved scalars: engine.scalars()[scalar::kLogl] = fit.log_likelihood.
namespace scalar {
inline constexpr ScalarId kSsqrd{0};
inline constexpr ScalarId kRsqrd{1};
inline constexpr ScalarId kS{2};
inline constexpr ScalarId kSumsqdev{3};
inline constexpr ScalarId kRho{4};
inline constexpr ScalarId kDegfrdm{5};
inline constexpr ScalarId kSy{6};
inline constexpr ScalarId kYbar{7};
inline constexpr ScalarId kKreg{8};
inline constexpr ScalarId kNreg{9};
inline constexpr ScalarId kLogl{10};
inline constexpr ScalarId kLmda{11};   // estimators may Rename this one
inline constexpr ScalarId kTheta{12};  // and this one
inline constexpr ScalarId kExitCode{13};
inline constexpr ScalarId kFStat{14};
}  // namespace scalar

class ScalarTable : public NamedTable<ScalarId, double> {
 public:
  static constexpr std::size_t kReserved = 15;
  static constexpr std::size_t kCapacity = 99;

  ScalarTable();

  double& operator[](ScalarId id) { return stored(id); }
  double operator[](ScalarId id) const { return stored(id); }

  static bool IsReserved(ScalarId id) { return static_cast<std::size_t>(id) < kReserved; }
  // Of the reserved scalars, a user may set only RHO.
  static bool IsUserScalar(ScalarId id) { return !IsReserved(id) || id == scalar::kRho; }
  bool is_full() const { return size() >= kCapacity; }

  // Stores the value under the name, which is added if it is new; nothing when the table is full.
  std::optional<ScalarId> SetResultScalar(std::string_view name, double value);
  std::optional<double> GetResultScalar(std::string_view name) const;

  // A new scalar of value 0, ahead of the user's (LOCAL). The caller has checked the room.
  ScalarId AddInFront(std::string_view name) { return InsertAt(kReserved, name, 0.0); }

  // "*Result*": the value of the last expression of CALC or MATRIX.
  double last_result = 0.0;
};

}  // namespace rorode
