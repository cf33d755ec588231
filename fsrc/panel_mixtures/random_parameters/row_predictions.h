// What a random-parameters model keeps and lists of each row, at the coefficients of its
// individual: ;Keep=, ;Res=, ;Prob= and ;List, the listing group by group.
//
//   KeepAndListRowPredictions(engine, options, sample, {}, [&] {
//     RowPredictions rows{.listed = p, .fitted = p, .residual = y - p, .probability = p};
//     return rows;
//   });
#pragma once

#include <functional>
#include <span>
#include <vector>

#include "criteria/estimation_sample.h"
#include "numerics/matrix.h"

namespace rorode {

class Engine;
struct ModelOptions;

// The heading and the lines of the listing.
enum class RowListing {
  // Lines of up to nine periods, each with a line of the outcomes below it.
  FittedProbabilities,
  // Lines of up to nine periods and a rule after each group: E[u|e], or exp(-E[u|e]).
  Inefficiencies,
  Efficiencies,
  // Lines of up to seven periods, each with the group's long-run efficiency before the short-run
  // ones of its periods.
  LongAndShortRunEfficiencies,
};

// A value for each row of the sample; a value that cannot be computed is NaN and is kept missing.
// An empty vector is not kept.
struct RowPredictions {
  RowListing listing = RowListing::FittedProbabilities;
  Vector listed;       // What ;List shows.
  Vector fitted;       // ;Keep=
  Vector residual;     // ;Res=
  Vector probability;  // ;Prob=
  Vector long_run;     // Of each group, for LongAndShortRunEfficiencies.
};

// Whether the command asks for any of them; if not, `predictions` is not called.
bool WantsRowPredictions(Engine& engine, const ModelOptions& options);

// The number of each group of `sample` among the groups of `panel`, from which it was drawn, from
// 1: a group all of whose rows miss a value is not in the sample, but the later ones keep their
// numbers. Empty when the panel has no groups.
std::vector<size_t> PanelGroupNumbers(const EstimationSample& panel,
                                      const EstimationSample& sample);

// The listing numbers the groups by `group_numbers`, or 1, 2, ... when it is empty.
void KeepAndListRowPredictions(Engine& engine, const ModelOptions& options,
                               const EstimationSample& sample,
                               std::span<const size_t> group_numbers,
                               const std::function<RowPredictions()>& predictions);

}  // namespace rorode
