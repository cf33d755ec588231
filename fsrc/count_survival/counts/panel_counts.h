// What the panel count models share.
#pragma once

#include "count_survival/counts/count_fit.h"

namespace rorode {

// The rows that lack none of the model's values, with weights that average 1 over the groups.
CountData PreparePanelData(Engine& engine, const ModelOptions& options,
                           const EstimationSample& panel, const SeriesList& also = {});

// The same observations with other regressors.
CountData WithRegressors(Engine& engine, CountData data, const TermList& regressors);

std::string PanelNote(const ModelOptions& options, size_t groups);

struct GroupTotals {
  Vector counts;
  Vector means;  // Of the Poisson model at b.
};
GroupTotals TotalsOfGroups(const CountData& data, VectorView b);

}  // namespace rorode
