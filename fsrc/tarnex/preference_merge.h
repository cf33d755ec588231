// ;MergeRPSP(id=variable, type=variable) of ;Simulation: the stated preference (SP) situations of
// each individual are simulated at the attributes of the revealed preference (RP) situation of the
// same id, the one situation of the id whose type is 0; an SP situation has a type other than 0.
// An RP situation that the fit could not use (its choice missing, say) lends its rows all the same.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "tarnex/choice_sample.h"

namespace rorode {

class Engine;
struct ModelOptions;

struct MergedPreferences {
  // The sample whose SP situations with an RP situation of their id hold that situation's rows;
  // the others are as they were.
  ChoiceSample sample;
  std::vector<bool> simulated;  // of each situation: an SP situation with an RP one of its id
  size_t revealed = 0;          // RP situations, each of its own id, those the fit skipped too
  size_t matched = 0;           // SP situations with an RP one of their id
  size_t unmatched = 0;         // SP situations without
};

// None without ;MergeRPSP. A fault of the specification or of the data ends the command with its
// numbered message: the one-row layout, a ;Lhs without the count and the numbers of the
// alternatives, a specification that does not read, or two RP situations of one id.
std::optional<MergedPreferences> MergeRevealedPreferences(Engine& engine,
                                                          const ModelOptions& options,
                                                          const ChoiceSample& sample);

// The box that tells of the merge before the shares of a scenario.
void ShowMergedPreferences(Engine& engine, const MergedPreferences& merged);

}  // namespace rorode
