// The most probable pairs of outcomes of a bivariate ordered probit.
#pragma once

#include <array>

#include "criteria/estimation_sample.h"

namespace rorode {

class Engine;
struct ModelOptions;

struct BivariateOrderedModel {
  struct Equation {
    Series y;
    Vector indexes;  // x'b of each observation.
    Vector thresholds;

    size_t outcomes() const { return thresholds.size() + 2; }
  };

  std::array<Equation, 2> equations;
  double rho = 0;
};

// Ends the command unless ;Keep, if it is given, names two variables.
void CheckKeptPair(Engine& engine, const ModelOptions& options);

// Serves ;List, ;Keep=name1,name2 and ;Prob=, and tabulates the predicted pairs.
void ReportPredictedPairs(Engine& engine, const ModelOptions& options,
                          const EstimationSample& sample, const BivariateOrderedModel& model);

}  // namespace rorode
