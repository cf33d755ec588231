#include "user_models/effects_pass.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "common/engine.h"
#include "common/messages.h"
#include "common/output.h"
#include "criteria/delta_method.h"
#include "format/format.h"
#include "numerics/linear_algebra.h"
#include "numerics/parallel.h"

namespace rorode {
namespace {

constexpr double kZeroFunction = 1e-7;
constexpr double kZeroMean = 1e-10;

}  // namespace

// One thread's evaluation: its own copy of the function and of the values of an observation.
class EffectsPass::Worker {
 public:
  Worker(std::unique_ptr<EffectFunction> function, const EffectsData& data,
         const std::vector<Setting>& settings, bool average)
      : function_(std::move(function)),
        data_(data),
        settings_(settings),
        average_(average),
        values_(function_->reads().size()),
        base_(function_->reads().size()),
        membership_(data.interactions.size()) {}

  void AddBlock(const EffectSpecification& spec, VectorView b, const std::vector<Fixed>& fixed,
                std::optional<std::pair<size_t, double>> group, bool keeps, Block block,
                Result& sums) {
    const size_t k = b.size();
    const bool gradients = !sums.gradient.empty();
    Vector shifted = ToVector(b);
    Vector g(k);
    for (size_t i = block.begin; i < block.end; ++i) {
      const double w = average_ ? data_.weights[i] : 1.0;
      if (w <= 0) continue;
      if (group && average_ && data_.columns[group->first][i] != group->second) continue;
      Load(i, fixed);
      // A simulation leaves out quietly the observations whose category is missing.
      const bool unknown = MissingMemberAt(spec, i);
      const bool missing =
          MissingAt(spec) || (unknown && spec.type != EffectSpecification::Type::Function);
      const std::optional<double> effect = missing || unknown ? std::nullopt : Effect(spec, b, i);
      if (!effect) {
        if (missing && sums.missing.size() <= kMostMissingReports) {
          sums.missing.push_back(i);
        }
        continue;
      }
      ++sums.observations;
      sums.sum += w * *effect;
      sums.squares += w * *effect * *effect;
      sums.weights += w;
      if (!gradients && !keeps) continue;
      bool gradient_ok = true;
      for (size_t p = 0; p < k; ++p) {
        const SymmetricMatrix& v = function_->covariance;
        const double h = ParameterDifferenceStep(b[p], p < v.order() ? v(p, p) : 0.0);
        shifted[p] = b[p] + h;
        const std::optional<double> plus = Effect(spec, shifted, i);
        shifted[p] = b[p] - h;
        const std::optional<double> minus = Effect(spec, shifted, i);
        shifted[p] = b[p];
        if (!plus || !minus) {
          gradient_ok = false;
          break;
        }
        g[p] = (*plus - *minus) / (2 * h);
      }
      if (!gradient_ok) continue;
      if (gradients) AddScaled(sums.gradient, w, g);
      if (keeps) {
        const double variance = QuadraticForm(function_->covariance, g);
        sums.kept.push_back({i, {*effect, std::sqrt(std::max(variance, 0.0))}});
      }
    }
  }

 private:
  std::optional<size_t> PlaceOf(std::optional<VariableId> variable) const {
    return PlaceAmong(function_->reads(), variable);
  }

  // The values of the function's own variables at observation i, or the means, with the row's
  // fixed values and the settings; base_ without the settings.
  void Load(size_t i, const std::vector<Fixed>& fixed) {
    for (size_t j = 0; j < values_.size(); ++j) {
      values_[j] = average_ ? data_.columns[j][function_->RowOf(j, i)] : data_.means[j];
    }
    if (!data_.interactions.empty()) raw_ = values_;
    for (const Fixed& f : fixed) {
      if (f.place && !f.times) values_[*f.place] = f.value;
    }
    base_ = values_;
    for (const Setting& setting : settings_) {
      if (const std::optional<size_t> place = PlaceOf(setting.variable)) {
        values_[*place] = setting.Applied(values_[*place]);
      }
    }
    // An interaction takes the value of its variable as the row and the settings leave it: it
    // is that variable times the share of it that belongs to the category, 1 or 0 at an
    // observation, or what the row sets.
    for (size_t k = 0; k < data_.interactions.size(); ++k) {
      const auto [dummy, factor] = data_.interactions[k];
      const double x = average_ ? data_.columns[factor][i] : data_.means[factor];
      const double d = average_ ? data_.columns[dummy][i] : data_.means[dummy];
      membership_[k] = x != 0 && !data_.missing.Matches(x) ? d / x : 0.0;
      for (const Fixed& f : fixed) {
        if (f.times && f.place == dummy) membership_[k] = f.value;
      }
    }
    for (const Fixed& f : fixed) {
      if (!f.place || !f.times) continue;
      const double data = average_ ? data_.columns[*f.times][i] : data_.means[*f.times];
      values_[*f.place] = f.value * (f.times_place ? values_[*f.times_place] : data);
      base_[*f.place] = f.value * (f.times_place ? base_[*f.times_place] : data);
    }
    Refresh(values_, raw_);
    Refresh(base_, raw_);
  }

  // The interactions whose variable has moved from its value in `from` follow it.
  void Refresh(Vector& values, const Vector& from) const {
    for (size_t k = 0; k < data_.interactions.size(); ++k) {
      const auto [dummy, factor] = data_.interactions[k];
      if (values[factor] != from[factor]) values[dummy] = membership_[k] * values[factor];
    }
  }

  // Whether X or W is missing at the observation loaded.
  bool MissingAt(const EffectSpecification& spec) const {
    const std::optional<size_t> x = PlaceOf(spec.x);
    const std::optional<size_t> w = PlaceOf(spec.w);
    return (x && data_.missing.Matches(values_[*x])) || (w && data_.missing.Matches(values_[*w]));
  }

  // Whether the observation's category is missing, which the settings of a row do not mend.
  bool MissingMemberAt(const EffectSpecification& spec, size_t i) const {
    return average_ && std::ranges::any_of(spec.member_columns, [&](size_t column) {
             return data_.missing.Matches(data_.columns[column][i]);
           });
  }

  bool AnyMissing(VectorView values) const {
    return std::ranges::any_of(values, [&](double v) { return data_.missing.Matches(v); });
  }

  std::optional<double> At(VectorView b, size_t i) {
    Refresh(work_, values_);
    if (AnyMissing(work_)) return std::nullopt;
    return function_->Value(b, work_, average_ ? i : kAtMeans);
  }

  // The effect at observation i, whose values are loaded, at parameters b.
  std::optional<double> Effect(const EffectSpecification& spec, VectorView b, size_t i) {
    using enum EffectSpecification::Type;
    using enum EffectSpecification::Scale;
    work_ = values_;
    const std::optional<size_t> x = PlaceOf(spec.x);
    const std::optional<size_t> w = PlaceOf(spec.w);
    // A missing X or W leaves the observation out, though a first difference sets them.
    if (MissingAt(spec)) return std::nullopt;
    switch (spec.type) {
      case Function: {
        const std::optional<double> f = At(b, i);
        if (!f || settings_.empty()) return f;
        work_ = base_;
        const std::optional<double> before = At(b, i);
        if (!before) return std::nullopt;
        return *f - *before;
      }
      case Continuous: {
        const std::optional<double> f0 = At(b, i);
        if (!f0) return std::nullopt;
        if (!x) return 0.0;
        const double at = values_[*x];
        const double hx = std::max(kRelativeStep * std::abs(at), data_.least_steps[*x]);
        work_[*x] = at + hx;
        const std::optional<double> plus = At(b, i);
        work_[*x] = at - hx;
        const std::optional<double> minus = At(b, i);
        if (!plus || !minus) return std::nullopt;
        if ((spec.scale == Elasticity || spec.scale == LogDerivative) &&
            std::abs(*f0) <= kZeroFunction) {
          return std::nullopt;
        }
        const double scale = spec.scale == Elasticity       ? at / *f0
                             : spec.scale == LogDerivative  ? 1 / *f0
                             : spec.scale == SemiElasticity ? at
                                                            : 1.0;
        return (*plus - *minus) / hx * scale * 0.5;
      }
      case Binary: {
        if (!x) return 0.0;
        work_[*x] = 1;
        const std::optional<double> f1 = At(b, i);
        work_[*x] = 0;
        const std::optional<double> f0 = At(b, i);
        if (!f1 || !f0) return std::nullopt;
        if (spec.scale == Elasticity || spec.scale == LogDerivative) {
          const double mean = (*f1 + *f0) / 2;
          if (std::abs(mean) <= kZeroMean) return std::nullopt;
          return (*f1 - *f0) / mean;
        }
        return *f1 - *f0;
      }
      case Switch: {
        if (x) work_[*x] = 1;
        if (w) work_[*w] = 0;
        const std::optional<double> f1 = At(b, i);
        if (x) work_[*x] = 0;
        if (w) work_[*w] = 1;
        const std::optional<double> f2 = At(b, i);
        if (!f1 || !f2) return std::nullopt;
        return *f1 - *f2;
      }
      case Category: {
        // The row's category against the base, where all the category's dummies are 0.
        const std::optional<double> f1 = At(b, i);
        for (const VariableId dummy : spec.category->dummies) {
          if (const std::optional<size_t> place = PlaceOf(dummy)) work_[*place] = 0;
        }
        const std::optional<double> f0 = At(b, i);
        if (!f1 || !f0) return std::nullopt;
        return *f1 - *f0;
      }
      case Transition:
        break;
    }
    return std::nullopt;
  }

  std::unique_ptr<EffectFunction> function_;
  const EffectsData& data_;
  const std::vector<Setting>& settings_;
  bool average_;
  Vector values_;
  Vector base_;
  Vector work_;
  Vector membership_;  // of each interaction in its category at the observation loaded
  Vector raw_;         // the values of the observation, before the row and the settings
};

EffectsPass::Result EffectsPass::Run(const EffectSpecification& spec, VectorView b,
                                     const std::vector<Fixed>& fixed,
                                     std::optional<std::pair<size_t, double>> group, bool gradients,
                                     std::vector<KeptEffect>* kept) {
  // An observation takes some 10 evaluations of the function for each parameter.
  constexpr size_t kGrain = 256;
  Result zero;
  if (gradients) zero.gradient = Vector(b.size(), 0.0);
  const size_t passes = average_ ? data_.size() : 1;
  Result result = ParallelSum(
      passes, std::move(zero),
      [&](Block block, Result& sums) {
        Worker worker(function_.Copy(), data_, settings_, average_);
        worker.AddBlock(spec, b, fixed, group, kept != nullptr, block, sums);
      },
      kGrain);
  ReportMissing(result.missing);
  if (kept) *kept = std::move(result.kept);
  return result;
}

// The first few observations at which X or W is missing are named; the others at which the
// function cannot be computed are left out.
void EffectsPass::ReportMissing(const std::vector<size_t>& missing) {
  if (engine_.out().is_off()) return;
  for (const size_t i : missing) {
    ++missing_reports_;
    if (missing_reports_ <= kMostMissingReports) {
      ReportNumberedMessage(
          engine_, Message::FunctionNotComputableAt,
          format::Text("('Obs=',I6,' Cannot compute PE - missing value found.')", i + 1));
    } else if (missing_reports_ == kMostMissingReports + 1) {
      ReportNumberedMessage(engine_, Message::FunctionNotComputableAt,
                            "Additional missing values are occurring ...");
    }
  }
}

}  // namespace rorode
