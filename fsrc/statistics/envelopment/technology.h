// The smallest convex technology that holds a set of observed inputs and outputs.
#pragma once

#include <optional>
#include <vector>

#include "common/options/frontier_options.h"
#include "criteria/estimation_sample.h"

namespace rorode {

enum class Orientation { Input, Output };

struct Peer {
  size_t observation;
  double weight;
};

// Farrell's measure: the share of its inputs with which a unit could make its outputs, or its
// outputs as a share of those that its inputs could make. Above 1 for a unit beyond the frontier.
struct Efficiency {
  double value;
  std::vector<Peer> peers;
};

class Technology {
 public:
  // The sample's lhs are the outputs and its x the inputs; `members` span the frontier.
  Technology(const EstimationSample& sample, std::vector<size_t> members, ReturnsToScale returns);

  // Nothing if no multiple of the observation's inputs, or outputs, is within the technology.
  std::optional<Efficiency> Measure(size_t observation, Orientation orientation) const;
  // Leaves out a member that lies inside the frontier, which makes later programs smaller.
  void Drop(size_t observation);

 private:
  std::vector<Vector>
      quantities_;  // the inputs and then the outputs, each scaled to a largest of 1
  size_t inputs_;
  std::vector<size_t> members_;
  ReturnsToScale returns_;
};

}  // namespace rorode
