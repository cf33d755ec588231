// What PARTIALS and SIMULATE take effects of: the prediction of the last model, or the user's
// ;Function=, as a function of the parameters and of the data variables that it reads.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/data_area.h"
#include "common/handles.h"
#include "criteria/estimation_sample.h"
#include "numerics/matrix.h"

namespace rorode {

class Engine;
struct FittedModel;
struct ModelOptions;

// The observation of a function at the means of the data.
inline constexpr size_t kAtMeans = static_cast<size_t>(-1);

// The refusals of PARTIALS, SIMULATE and DECOMPOSE, each with its text; all are message 785.
[[noreturn]] void RefuseEffects(Engine& engine, std::string_view text);

// What the effects are of: the prediction of the last model, or the user's ;Function=, as a
// function of the parameters and of the data variables that it reads.
class EffectFunction {
 public:
  virtual ~EffectFunction() = default;
  // The data variables, in the order of the values that Value takes.
  const std::vector<VariableId>& reads() const { return reads_; }
  // The observation whose value of read j the function takes at observation i: its own, or that
  // of another row of its group, as a panel's firm keeps some variables at its last row. A
  // setting or a step of an effect moves the value there.
  size_t RowOf(size_t j, size_t i) const {
    return j < read_rows_.size() && read_rows_[j] ? (*read_rows_[j])[i] : i;
  }
  // Nothing if the function cannot be computed there. `observation` is kAtMeans at the means.
  virtual std::optional<double> Value(VectorView b, VectorView values, size_t observation) = 0;
  // What it takes at the means beside the values of the variables that it reads: the (weighted)
  // means over the observations of positive weight.
  virtual void TakeMeans(VectorView /*weights*/, const MissingValue& /*missing*/) {}
  // Another evaluator of the same function, for another thread.
  virtual std::unique_ptr<EffectFunction> Copy() const = 0;

  Vector parameters;
  SymmetricMatrix covariance;
  std::string title;
  // Averaged over the observations where this variable is 1 only: the treated.
  std::optional<VariableId> treated;
  // The rows that it is computed at, where they are not the current sample: a panel model's own.
  std::optional<RowList> rows;

 protected:
  size_t PlaceOf(VariableId variable) {
    const auto found = std::ranges::find(reads_, variable);
    if (found != reads_.end()) return static_cast<size_t>(found - reads_.begin());
    reads_.push_back(variable);
    return reads_.size() - 1;
  }
  // Read `place` at these observations, one for each observation.
  void ReadAtRows(size_t place, std::shared_ptr<const std::vector<size_t>> rows) {
    if (read_rows_.size() <= place) read_rows_.resize(place + 1);
    read_rows_[place] = std::move(rows);
  }

 private:
  std::vector<VariableId> reads_;
  std::vector<std::shared_ptr<const std::vector<size_t>>> read_rows_;
};

// The function of the command: ;Function= in ;Labels, or the prediction of the last model that
// ;Prob or ;Outcome names; with ;Outcome=* after a model of several outcomes, the probability of
// each, from outcome 0. None, after a box that says so, where no model predicts.
std::vector<std::unique_ptr<EffectFunction>> EffectFunctionsFor(Engine& engine,
                                                                const ModelOptions& options);

// The difference in differences of a function over three dummies, the post-period treated, the
// post-period controls and the pre-period treated (the pre-period controls have all three 0):
// [f(post treated) - f(post controls)] - [f(pre treated) - f(pre controls)], each with the other
// two dummies 0.
std::unique_ptr<EffectFunction> DifferenceInDifferencesOf(std::unique_ptr<EffectFunction> function,
                                                          const std::array<VariableId, 3>& dummies);

// What the model predicts, as the tables of PARTIALS and LASTMODEL name it: "Probit:Probability
// (Y=1)", "Linear Regression Function".
std::string PredictionTitle(const FittedModel& model, const DataAreaState& data);

}  // namespace rorode
