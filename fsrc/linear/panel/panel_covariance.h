// Robust covariance matrices of least squares on a panel.
#pragma once

#include "linear/linear_fit.h"
#include "linear/panel/panel.h"

namespace rorode {

// The sandwich round the outer product of the groups' total scores, with no small-sample factor.
SymmetricMatrix GroupClusterCovariance(const LinearFit& fit, const GroupLayout& groups,
                                       VectorView weights);

struct RobustPanelCovariance {
  std::optional<SymmetricMatrix> matrix;  // Nothing if the conventional one has to stand.
  std::vector<std::string> notes;         // For the results box.
};

enum class PanelModel { Pooled, FixedEffects };

bool WantsRobustCovariance(const ModelOptions& options);

// Serves ;Robust, or ;Het, ;Het=Group, ;HC1 to ;HC3 and ;Lags. `degrees` are those of the
// residuals.
RobustPanelCovariance RobustCovariance(const PanelTask& task, const LinearFit& fit, size_t degrees,
                                       PanelModel model);

}  // namespace rorode
