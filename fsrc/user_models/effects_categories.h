// The boxes of a categorical variable of the last model (#x), with the shares of its categories,
// and of the transition matrix of a set of group dummies.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "common/handles.h"
#include "user_models/effect_functions.h"
#include "user_models/effects_pass.h"
#include "user_models/effects_specification.h"

namespace rorode {

class Engine;

// The place among the data of a variable that they read.
using DataColumnOf = std::function<size_t(VariableId)>;

// The box of #x: the share of each category in the sample, the base first; the values of the
// categories, in the order of their dummies. Refuses a variable whose dummies do not make a set of
// categories over the sample.
std::vector<int> ReportCategories(Engine& engine, const EffectsData& data,
                                  const EffectSpecification::Categories& categories,
                                  const DataColumnOf& column_of);

// The transition matrix of a set of group dummies: the average effect of a switch from the
// category of each row to that of each column, with the other dummies 0; "Other" averages the
// switches out of a row's category (into a column's), weighting each by its category's share.
void ReportTransitions(Engine& engine, const EffectFunction& function, EffectsPass& pass,
                       const EffectsData& data, const EffectSpecification& spec,
                       const DataColumnOf& column_of);

}  // namespace rorode
