// The moments and the quantiles of one variable, weighted or not.
#pragma once

#include "statistics/described_data.h"
#include "statistics/text_table.h"

namespace rorode {

struct Moments {
  size_t cases = 0;
  size_t missing = 0;
  double size = 0;  // the cases, or the sum of their weights if those are counts
  double mean = kUndefined;
  double standard_deviation = kUndefined;  // with the divisor size - 1
  double minimum = kUndefined;
  double maximum = kUndefined;
  double skewness = kUndefined;  // m3 / m2^1.5
  double kurtosis = kUndefined;  // m4 / m2^2, which is 3 for a normal variable
};

// Of each variable of the sample's x, without its missing values.
std::vector<Moments> MomentsOf(const EstimationSample& sample, MissingValue missing,
                               WeightMeaning meaning);
Moments MomentsOf(const ValidValues& data);

TextTable MomentsTable(std::string corner);
TextTable::Cells MomentsRow(const Moments& moments);

// The values in ascending order. A weight counts as that many repeats of its value.
class OrderedValues {
 public:
  explicit OrderedValues(const ValidValues& data);

  const Vector& values() const { return values_; }
  double Quantile(double p) const;
  // The share of the weight that lies below the middle of value i.
  double PlottingPosition(size_t i) const;

 private:
  Vector values_;
  Vector cumulated_weights_;  // empty without weights
};

// Of the variables of a sample that has no missing values.
SymmetricMatrix CovarianceMatrix(const EstimationSample& sample, WeightMeaning meaning);
// A variable without variance is correlated with nothing.
SymmetricMatrix CorrelationsOf(const SymmetricMatrix& covariances);

// What DEFINE says of the variables, if anything.
void PrintDescriptions(Engine& engine, const SeriesList& variables);

}  // namespace rorode
