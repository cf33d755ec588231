// The pages of TARNEX and of DISCRETECHOICE, the nested and conditional logit models.
#pragma once

#include "builder/dialogs/tree_dialog.h"
#include "builder/pages/choice_pages.h"

namespace rorode::builder {

// The choice variable and the set of choices, of a fixed number or of a number that a variable
// gives: ;Lhs=mode;Choices=air,train,bus,car or ;Lhs=mode,count,universal;Choices=...
struct ChoiceSetPage : CCBPage {
  // The values are the positions of the captions in `kind`, and each one opens the indented
  // controls under its own button.
  enum Kind : size_t { kFixed, kVarying };

  // What differs between the commands that share this page. A derived page passes it to the
  // constructor, which needs it before the controls are built.
  struct Settings {
    std::vector<Alternative> data_types;
    // The keyword before the scaling, which follows it as typed.
    std::string scaling;
    // On DISCRETECHOICE the names of a varying set go with the universal choice set only.
    bool names_with_universal_set = false;
  };

  explicit ChoiceSetPage(const Settings& settings)
      : CCBPage("Main"),
        data_type(settings.data_types),
        scaling("Use data scaling:", settings.scaling, "scaling specification") {
    // The controls of both kinds of choice set are on the page at once. The `kind` button enables
    // one block and disables the other, so that Written can join the fields of both.
    Add(Group("Choice variable", Labelled("Choice variable:", choice),
              Labelled("Data type:", data_type), weight),
        Group("Choice set", kind[kFixed],
              Indented(Labelled("Choice names:", fixed_names), sampling, code)
                  .EnabledWhen(kind.Is(kFixed)),
              Line(), kind[kVarying],
              Indented(Labelled("Count variable:", count), universal,
                       Labelled("Choice names:", varying_names))
                  .EnabledWhen(kind.Is(kVarying))),
        iia, scaling);
    // Without this setting the names of a varying set are open as soon as that kind is chosen,
    // with or without the universal choice set.
    if (settings.names_with_universal_set) varying_names.EnabledWhen(universal);
    // The engine takes the count of choices only with the universal choice set.
    universal.box.Require(universal.box, PleaseSpecify("universal choice set variable"));
    // Puts these four ahead of the page's other controls when the input is checked.
    CheckFirst({&weight, &choice, &universal, &count});
  }

  NameCombo choice{"choice variable"};
  // Has no rows here because they come from the settings. The same holds for the keyword of
  // `scaling`.
  Choice data_type;
  Option<NameCombo> weight{"Use ordinary weights:", ";Wts=", "weight variable"};
  RadioGroup kind{{"Fixed number of choices:", "Variable number of choices:"}};
  FreeText fixed_names{"list of choice names"};
  // The slash joins the weights to the end of the names, as in ;Choices=air,bus/0.3,0.7, so this
  // text must come after the names.
  Option<FreeText> sampling{"Use choice based sampling weights:", "/", "list of sampling weights"};
  // The keyword is only the opening bracket; Written adds the closing one, and only when there is
  // a code.
  Option<FreeText> code{"Data coded on one line. Code:", "[", "one line code"};
  NameCombo count{"count variable"};
  Option<NameCombo> universal{"Use universal choice set indicator:", ",",
                              "universal choice set variable"};
  FreeText varying_names{"list of choice names"};
  Option<FreeText> iia{"Perform IIA test on choices:", ";IAS=", "list of choices"};
  Option<FreeText> scaling;

 protected:
  std::string Written() const override {
    // The order serves both kinds of set, as the fields of the kind not chosen add nothing. For a
    // fixed set, ;Choices= is followed by the bracketed code and the weights. For a varying set,
    // the count and the universal variable must directly continue ;Lhs=mode, and only then comes
    // the second ;Choices=. Moving the count behind the names would make it part of the list of
    // choices.
    return ";Lhs=" + choice.Text() + Keyed(";Choices=", fixed_names) + Keyed("", code, "]") +
           sampling.Text() + Keyed(",", count) + universal.Text() +
           Keyed(";Choices=", varying_names) + data_type.Text() + weight.Text() + iia.Text() +
           scaling.Text();
  }
};

// ;Model:U(air)=b1*cost;Lambda=0.5
struct UtilityFunctions : Panel {
  // The Box Cox value is open only while utility functions are specified.
  UtilityFunctions() { Add(functions, Indented(box_cox).EnabledWhen(functions)); }

  Option<FreeText> functions{"Specify utility functions:", ";Model:", "utility function"};
  Option<Number> box_cox{"Box Cox:", ";Lambda="};
};

// What the Output pages of the nested logit models keep and show.
struct NestedLogitOutputPage : CCBPage {
  // Adds no control to the page. A derived page must lay out these members itself, which lets it
  // place its own controls between them.
  explicit NestedLogitOutputPage(const ChoiceEffects::Captions& effect_captions)
      : CCBPage("Output"), effects(effect_captions) {}

  ChoiceDisplay display{{"Covariance matrix", "Crosstabs", "Descriptive stats", "Predictions"}};
  ChoiceEffects effects;
  Option<NewName> branch_ivs{"Branch IVs:", ";IVB="};
  Option<NewName> probabilities{"Probabilities:", ";Prob="};
  Option<NewName> branch_probabilities{"Branch probabilities:", ";Cprob="};
  Option<NewName> utilities{"Utility functions:", ";Utility="};
  KeepForTable table;
};

// Leaves `names_with_universal_set` at false, so the names of a varying set do not wait for the
// universal choice set.
struct CCB_TARNEX_Page : ChoiceSetPage {
  CCB_TARNEX_Page()
      : ChoiceSetPage(
            {{{"Individual choice", ""}, {"Proportion", ""}, {"Frequency", ";Frequencies"}},
             ";Scale="}) {}
};

struct CCB_TARNEX_Options_Page : CCBPage {
  CCB_TARNEX_Options_Page() : CCBPage("Options") {
    // The tree and the optimization settings are reached through their buttons and take no other
    // room on the page.
    Add(labels, Group("Utility functions", lists, utility), ivset, lagrange_multiplier,
        Row(tree.button, optimization.button));
  }

  Option<FreeText> labels{"Use one line setup. Labels:", ";Attr=", "list of labels"};
  AttributeLists lists{"Attributes:", "", "Interact with ASC:"};
  UtilityFunctions utility;
  Option<FreeText> ivset{"Inclusive value setup (IVSET):", ";IVset:", "inclusive value setup"};
  // The test is requested by allowing no iterations, which keeps the estimates at the start
  // values.
  Switch lagrange_multiplier{"Perform Lagrange Multiplier test at start values", ";Maxit=0"};
  CCB_TARNEX_Tree_Page tree;
  COptimizationPage optimization;
};

// Adds the tree display and the limb and trunk values to what the base class holds, and does the
// layout for both.
struct CCB_TARNEX_Output_Page : NestedLogitOutputPage {
  CCB_TARNEX_Output_Page() : NestedLogitOutputPage({"Marginal effects:", "Weights", "Use means"}) {
    Add(Group("Display", display, show_tree, effects),
        Group("Keep as variables", Grid(branch_ivs, limb_ivs, trunk_ivs, probabilities,
                                        branch_probabilities, utilities, table)));
  }

  Switch show_tree{"Tree", ";ShowTree"};
  Option<NewName> limb_ivs{"Limb IVs:", ";IVL="};
  Option<NewName> trunk_ivs{"Trunk IVs:", ";IVT="};
};

}  // namespace rorode::builder
