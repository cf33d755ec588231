// The choice logit by generalised maximum entropy: its support points and its box of information
// statistics against the constants-only model and against no model.
#pragma once

#include "likelihoods/situations/situation_model.h"
#include "tarnex/choice_fit.h"

namespace rorode {

class Engine;

// M points, symmetric about 0, within +-1/sqrt(N).
Vector EntropySupportPoints(size_t points, size_t situations);

struct EntropyStatistics {
  double criterion[3] = {};  // the model, the constants only, no model
  double entropy[3] = {};
  double correct[3] = {};  // percent
};

EntropyStatistics DescribeEntropyFit(const ChoiceSample& sample, const ChoiceBaseline& baseline,
                                     const SituationLikelihood& likelihood, const Vector& support,
                                     VectorView b);

// `degrees`: of the test against the constants, the parameters estimated beyond them (0: none).
void ReportEntropyFit(Engine& engine, const EntropyStatistics& statistics, size_t points,
                      size_t degrees, size_t alternatives, size_t situations);

}  // namespace rorode
