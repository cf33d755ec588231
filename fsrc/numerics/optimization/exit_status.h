// How a command that fits a model ended: the value of the scalars EXITCODE and OPT_EXIT.
#pragma once

namespace rorode {

enum class ExitStatus {
  Stopped = -1,
  Converged = 0,
  IterationLimit = 1,
  SingularCovariance = 2,
  NoImprovement = 3,
  NotComputable = 4,
  BadStartValues = 5,
};

}  // namespace rorode
