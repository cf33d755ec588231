// ;Tree=: the alternatives in branches, the branches in limbs and the limbs in trunks; and the
// displays of ;Show, the tree and which attribute multiplies each coefficient.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tarnex/choice_set.h"

namespace rorode {

class Engine;
struct UtilitySpecification;
struct ChoiceBaseline;

struct ChoiceTree {
  struct Branch {
    std::string name;
    std::vector<size_t> alternatives;
  };
  struct Limb {
    std::string name;
    std::vector<Branch> branches;
  };
  struct Trunk {
    std::string name;
    std::vector<Limb> limbs;
  };
  std::vector<Trunk> trunks;

  size_t branch_count() const;
};

// Without ;Tree= one trunk, one limb and one branch hold every alternative. The nests of a
// generalised nested logit (`overlapping`) are branches of one limb, which may share alternatives.
// A fault ends the command with its status.
ChoiceTree ParseTreeSpecification(Engine& engine, const std::optional<std::string>& text,
                                  const ChoiceSet& choices, bool overlapping = false);

void ShowModelSpecificationTable(Engine& engine, const ChoiceSet& choices,
                                 const UtilitySpecification& utilities);
// The nests of a generalised nested logit share an alternative among its branches equally.
void ShowTreeStructure(Engine& engine, const ChoiceTree& tree, const ChoiceSet& choices,
                       const UtilitySpecification& utilities, const ChoiceBaseline& baseline,
                       bool overlapping = false);

}  // namespace rorode
