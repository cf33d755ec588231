// What the pages of the models of choice among several alternatives have in common.
#pragma once

#include <string>

#include "builder/dialogs/option_dialogs.h"

namespace rorode::builder {

// ;Rhs=cost,time;Rh2=income: attributes and characteristics that take copies of one list, so that
// a variable can stand in both.
struct AttributeLists : Panel {
  AttributeLists(const std::string& attributes_caption, const std::string& attributes_what,
                 const std::string& interactions_caption)
      : Panel(Layout::Row),
        attributes(attributes_caption, attributes_what, available),
        interactions(interactions_caption, "", available) {
    // The shared list is added last, so it stands at the end of the row, after the two lists that
    // copy from it.
    Add(attributes, interactions, available);
  }

  // Keep this declared before the two lists: members are built in the order of declaration,
  // whatever the order of the initialisers, and both lists are constructed with it.
  AvailableVariables available{Constant::Listed};
  VariableCopies attributes;
  VariableCopies interactions;

 protected:
  std::string Written() const override {
    return Keyed(";Rhs=", attributes) + Keyed(";Rh2=", interactions);
  }
};

// ;Effects:cost;Pwt;Means
struct ChoiceEffects : Panel {
  // All three are strings, so a caller that fills them by position and swaps two gets no error,
  // just the wrong caption beside a control.
  struct Captions {
    std::string effects;
    std::string weights;
    std::string means;
  };

  explicit ChoiceEffects(const Captions& captions)
      : effects(captions.effects, ";Effects:", "marginal effects specification"),
        weights(captions.weights, ";Pwt"),
        means(captions.means, ";Means") {
    // The two switches qualify the effects, so they can be ticked only while effects are asked
    // for.
    Add(effects, Indented(Row(weights, means)).EnabledWhen(effects));
  }

  Option<FreeText> effects;
  Switch weights;
  Switch means;
};

// ;PrintVC;Crosstab;Describe;List
struct ChoiceDisplay : Panel {
  struct Captions {
    std::string covariance;
    std::string crosstabs;
    std::string describe;
    std::string predictions;
  };

  // The wording comes from the page and the keywords are fixed here, so a caption can change
  // without changing the command.
  explicit ChoiceDisplay(const Captions& captions)
      : covariance(captions.covariance, ";PrintVC"),
        crosstabs(captions.crosstabs, ";Crosstab"),
        describe(captions.describe, ";Describe"),
        predictions(captions.predictions, ";List") {
    Add(covariance, crosstabs, describe, predictions);
  }

  Switch covariance;
  Switch crosstabs;
  Switch describe;
  Switch predictions;
};

}  // namespace rorode::builder
