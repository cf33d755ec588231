// What the descriptive commands share: their data, its groups, and the check of their options.
#pragma once

#include <bit>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/data_area.h"
#include "criteria/estimation_sample.h"

namespace rorode {

struct ModelOptions;

// Ends the command because its data or its options do not allow what it asks.
[[noreturn]] void FailToDescribe(Engine& engine, std::string_view reason);

// Ends the command if x has no value that is not missing, and says so.
void RequireValidObservations(Engine& engine, const Series& x);
// Ends a command that has no observations to work on: as above for the first of the variables that
// has no valid value, or with message 421 if each has some but they never meet.
[[noreturn]] void FailForWantOfObservations(Engine& engine, std::span<const Series> variables);
// The observations that lack none of the sample's variables, nor any of `also`, without which the
// command ends.
EstimationSample CompleteDescribed(Engine& engine, const EstimationSample& sample,
                                   const SeriesList& also = {});

// Refuses every specification that does not begin with one of the keys, which blanks separate.
// A title, a condition on the sample and the switches that quieten a command are always served.
void RequireServedOptions(Engine& engine, const ModelOptions& options, std::string_view command,
                          std::string_view keys);
// The keys that ApplyPlotOptions serves.
inline const std::string kPlotKeys =
    " SUB FOO SOU VAX YAX LEG POSI DOT BOR TEX PEN COL 45D GRI END SPI BAR ARE";

// All of them, or only one. A row vector counts as one column.
SeriesList MatrixColumns(Engine& engine, MatrixId id, std::optional<size_t> only = {});

// ;Lhs and ;Rhs over the current sample, missing values included, or else the columns of the
// matrices of ;Rhs. An observation whose weight is not positive is left out; one whose weight is
// missing is kept, with weight 0 and its values missing, so that it is counted among the missing.
// Relative weights are scaled to average 1 over the others.
EstimationSample GatherDescribed(Engine& engine, const ModelOptions& options);

// Weights that count observations (;Wts=name,N, ;Count=name, a matrix of weights), or that only
// weigh them against each other, and so average 1 over the observations of a statistic.
enum class WeightMeaning { Relative, Counts };
WeightMeaning MeaningOfWeights(const ModelOptions& options);

// The values of one variable that are not missing, with their weights if there are any; relative
// weights averaging 1 over these values, so that their counts add up to the cases.
struct ValidValues {
  ValidValues(const Series& x, VectorView all_weights, MissingValue missing,
              WeightMeaning meaning = WeightMeaning::Counts);

  double weight(size_t i) const { return weights.empty() ? 1.0 : weights[i]; }

  std::string name;
  Vector values;
  Vector weights;
};

// The distinct values of a variable that has few. Values that differ only by the rounding of
// arithmetic, as 0.1 + 0.2 and 0.3 do, are one category, named by the lowest of them.
class Categories {
 public:
  // Missing values are in no category. Fails if there are none, or more than `most`.
  Categories(Engine& engine, const Series& x, size_t most);

  size_t size() const { return values_.size(); }
  const Vector& values() const { return values_; }
  std::optional<size_t> Find(double value) const;
  // The values as they are shown, from the lowest up, with as many digits as tell them apart.
  std::vector<std::string> Labels() const;

 private:
  // A hash of a value cheaper than the library's, which hashes its bytes as a string; 0 and -0
  // are equal, and so hash alike.
  struct ValueHash {
    size_t operator()(double value) const {
      const std::uint64_t mixed = std::bit_cast<std::uint64_t>(value + 0.0) * 0x9E3779B97F4A7C15;
      return static_cast<size_t>(mixed ^ (mixed >> 32));
    }
  };

  std::optional<size_t> Search(double value) const;

  Vector values_;
  // The category of each value met, which most lookups are of.
  std::unordered_map<double, size_t, ValueHash> met_;
};

struct SamplePart {
  std::string label;
  EstimationSample sample;
};

// The observations that have each value of `key`, in ascending order of it.
std::vector<SamplePart> SplitSample(Engine& engine, const EstimationSample& sample,
                                    const Series& key, size_t most);
// The same for the variable of ;Str=name, with labels such as "REGION=2". Without ;Str there is one
// subsample, which has no label.
std::vector<SamplePart> Strata(Engine& engine, const ModelOptions& options,
                               const EstimationSample& sample, size_t most);

// The name of a variable, of its stratum, or of both: as much as tells a series from the others.
std::string SeriesName(const Series& variable, const SamplePart& stratum);

// The items of a list with commas, or the members of the label list that it names.
std::vector<std::string> ReadLabels(Engine& engine, std::string_view list);
// Puts the labels given over the first of `shown`, the texts of the values of `name` from the
// lowest up. A list of another length than the values says so, naming them: a value absent from the
// sample would take the label of the next.
void PutLabels(Engine& engine, std::string_view name, std::vector<std::string>& shown,
               const std::vector<std::string>& given);

// A value as short as it can be written with up to that many digits.
std::string ShortValue(double value, int digits = 8);

}  // namespace rorode
