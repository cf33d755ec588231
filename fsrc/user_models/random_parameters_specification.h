// The ;Labels= and ;Fcn= of RPMIN, RPMAX and RPNLSQ: the options they refuse, and the full
// parameter vector read from the labels, with the spread of each random parameter.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/message_table.h"
#include "criteria/parameter_map.h"
#include "estimation/criteria/series.h"
#include "numerics/linear_algebra.h"
#include "numerics/random/draws.h"

namespace rorode {

class Engine;
struct ModelOptions;

namespace random_parameters {
// How a random parameter varies about its mean.
enum class Spread { Normal, Constant, Lognormal, Uniform, Triangular, OneSided, TruncatedNormal };

// The draw that a spread scales.
TermLaw DrawLaw(Spread spread);

// One of the RandomParameters messages of the table; `item` and `text` name a ;Labels= item.
[[noreturn]] void Refuse(Engine& engine, Message message, size_t item = 0,
                         std::string_view text = {});

// Later refusals stand over earlier ones.
void CheckOptions(Engine& engine, const ModelOptions& options);

// ---- The full parameter vector: the function's parameters (the random ones first), the shifts of
// their means, their spreads, and with ;Cor the coefficients of the lower triangle.

struct RandomLayout {
  size_t function_parameters = 0;  // K0
  std::vector<Spread> spreads;     // of the KR random parameters
  size_t heterogeneity = 0;        // Kz
  bool correlated = false;

  size_t random() const { return spreads.size(); }
  size_t shift(size_t k, size_t l) const { return function_parameters + k * heterogeneity + l; }
  size_t spread(size_t k) const { return function_parameters + random() * heterogeneity + k; }
  size_t correlation(size_t k, size_t j) const { return spread(random()) + k * (k - 1) / 2 + j; }
  size_t size() const {
    return spread(random()) + (correlated ? random() * (random() - 1) / 2 : 0);
  }
};

struct RandomSpecification {
  RandomLayout layout;
  std::vector<std::string> labels;  // of the full vector
  std::vector<ParameterRule> rules;
  Vector start;
};

RandomSpecification ReadSpecification(Engine& engine, const ModelOptions& options,
                                      const SeriesList& heterogeneity);

}  // namespace random_parameters
}  // namespace rorode
