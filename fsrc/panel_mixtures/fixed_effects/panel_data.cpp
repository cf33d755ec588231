// The data of a fixed-effects panel model, prepared step by step, and the groups whose constants
// the data can tell.
#include "panel_mixtures/fixed_effects/panel_data.h"

#include <cmath>
#include <cstddef>

#include "common/panel_groups.h"
#include "panel_mixtures/fixed_effects/panel_data_steps.h"

namespace rorode {
namespace {

// Where a group's constant goes when the likelihood of its rows has no maximum in it: down where
// every row says only that the index is low (all 0, all counts 0, every row at the lower limit or
// in the lowest cell), up where every row says that it is high. A group whose ordered outcome or
// cell is the same interior one in every row has a finite constant.
enum class Runaway { None, Down, Up };

Runaway RunawayOf(const PanelData& data, Block rows) {
  const Series& y = data.sample.y();
  const auto every = [&](auto&& holds) {
    for (size_t i = rows.begin; i < rows.end; ++i) {
      if (!holds(i)) return false;
    }
    return true;
  };
  const auto pick = [](bool down, bool up) {
    return down ? Runaway::Down : up ? Runaway::Up : Runaway::None;
  };
  switch (data.kind.family) {
    case PanelFamily::Binary: {
      double sum = 0;
      bool varies = false;
      for (size_t i = rows.begin; i < rows.end; ++i) {
        sum += y[i];
        if (i > rows.begin && std::abs(y[i] - y[i - 1]) > 0.1) varies = true;
      }
      const bool zeros = sum < 0.01;
      const bool ones = sum > static_cast<double>(rows.size()) - 0.01;
      return varies ? Runaway::None : pick(zeros, ones);
    }
    case PanelFamily::Count: {
      // The counts above the least that the model allows: 0, or the 1 of an on-site sample.
      const double least = data.kind.endogenous_stratification ? 1 : 0;
      double sum = 0;
      for (size_t i = rows.begin; i < rows.end; ++i) sum += y[i] - least;
      return pick(sum < 0.0001, false);
    }
    case PanelFamily::Limited: {
      // A limit that is not there (an infinite one) is never reached; the cells of grouped data
      // are bounded but for the first and the last.
      const LimitedOutcome& outcome = *data.limited;
      const bool grouped = data.kind.grouped;
      return pick(every([&](size_t i) {
                    return grouped ? outcome.lower[i] == -kNoLimit : y[i] <= outcome.lower[i];
                  }),
                  every([&](size_t i) {
                    return grouped ? outcome.upper[i] == kNoLimit : y[i] >= outcome.upper[i];
                  }));
    }
    case PanelFamily::Ordered: {
      const double top = static_cast<double>(data.outcome_count - 1);
      return pick(every([&](size_t i) { return std::trunc(y[i]) <= 0; }),
                  every([&](size_t i) { return std::trunc(y[i]) >= top; }));
    }
    case PanelFamily::Loglinear:
      if (data.kind.size_family != SizeFamily::Binomial) return Runaway::None;
      // All failures or all successes.
      return pick(every([&](size_t i) { return y[i] <= 0; }),
                  every([&](size_t i) { return y[i] >= data.trials[i]; }));
    case PanelFamily::Frontier:
    case PanelFamily::Survival:
    case PanelFamily::Linear:
      break;
  }
  return Runaway::None;
}

// Which groups' constants the data can tell, and where the others go.
void FindEstimableGroups(PanelData& data) {
  for (size_t g = 0; g < data.sample.groups.size(); ++g) {
    const Runaway runaway = RunawayOf(data, data.sample.groups[g]);
    data.estimable.push_back(runaway == Runaway::None);
    data.runs_up.push_back(runaway == Runaway::Up);
  }
}

}  // namespace

PanelData PrepareData(Engine& engine, const ModelOptions& options, const PanelKind& kind) {
  PanelData data{.kind = kind};
  EstimationSample full = panel_steps::GatherPanelSample(engine, options, data);
  panel_steps::CheckOutcomes(engine, kind, full.y());
  panel_steps::SetUpFamily(engine, options, full, data);
  panel_steps::SetUpRegressors(engine, options, full, data);
  data.density = MakeDensity(data, data.sample.x);
  data.fit_weights = kind.plain_frontier()
                         ? data.sample.weights
                         : GroupWeightOfEachRow(data.sample, GroupWeight::FirstRow);
  FindEstimableGroups(data);
  return data;
}

}  // namespace rorode
