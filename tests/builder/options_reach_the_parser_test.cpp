// Ticks every option of every command, alone or under those that it needs. The engine's parser must
// accept the text, the options that it makes of it must change, and the engine must fit it or
// refuse it with a message.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "builder/controls.h"
#include "builder/dialogs/tree_dialog.h"
#include "builder/variable_lists.h"
#include "common/messages.h"
#include "common/options/choice_options.h"
#include "common/options/count_options.h"
#include "common/options/descriptive_options.h"
#include "common/options/discrete_choice_options.h"
#include "common/options/frontier_options.h"
#include "common/options/limited_options.h"
#include "common/options/mixture_options.h"
#include "common/options/plot_options.h"
#include "common/options/regression_options.h"
#include "common/options/smoothing_options.h"
#include "common/options/survival_options.h"
#include "common/options/system_options.h"
#include "common/options/user_model_options.h"
#include "fingerprint.h"
#include "form_filler.h"
#include "kernel/options/parse_model_options.h"
#include "kernel/statement.h"
#include "support/session.h"

namespace rorode::builder {
namespace {

// What to type in the fields that follow a caption, where "4", "NEW" or "Z" will not do.
const std::map<std::string, std::string> kValues = {
    {"Impose and test the restrictions:", "B(2)=0"},
    {"Test the linear restrictions:", "B(2)=0"},
    {"Impose general linear restrictions", "B(2)=0"},
    {"Use differences in data. Coefficient vector:", "1,-1"},
    {"Set starting values:", "0,1"},
    {"Use cluster robust VC: Cluster=", "G"},
    {"Support points:", "2"},
    {"Bin limits:", "1,2,3"},
    {"Bin proportion:", "0.25"},
    {"Lower bound:", "-0.5"},
    {"Upper bound:", "0.5"},
    {"Step size:", "1e-05"},
    {"Upper:", "1234567"},
    {"Upper point:", "1234567"},
    {"Limit point:", "0"},
    {"Interior limits of intervals", "0,1,2"},
    {"Parameter names:", "B1,B2"},
    {"Parameter start values:", "0,0"},
    {"Parameter starting values:", "0,0"},
    {"Use parameter names:", "B1,B2"},
    {"Use parameter start values:", "0,1"},
    {"Parameter to integrate:", "B2"},
    {"Parameter to plot:", "B2"},
    {"Num. of points:", "20"},
    {"Lower:", "-1"},
    {"Pattern matrix:", "B1,B2"},
    {"Binary variable:", "D"},
    {"Use control observations, binary indicator variable:", "D"},
    {"Choice names:", "A,B,C,D"},
    {"p:", "1"},
    {"d:", "0"},
    {"q:", "0"},
};

// The same for fields of text whose caption a field of numbers shares.
const std::map<std::string, std::string> kTexts = {{"Function:", "B1 + B2*X"}};

// A model that this version does not fit says so.
constexpr int kNotAvailable = 1140;

// What the engine refuses of the pages as they come, with every list filled in: a split population
// of durations that are none of them censored.
const std::map<std::string, int> kRefusedAsFilled = {{"SURVIVAL", 273}};

// Options that, as they are first shown, ask for what the engine does anyway.
const std::set<std::string> kDefaults = {"Technical output level:"};

// Options that take effect only beside several others, each of which is explored on its own.
const std::map<std::string, std::vector<std::string>> kPrerequisites = {
    {"Endogenous Zero P", {"normal", "Heterogeneity", "Use covariates:"}}};

// Options that the engine takes only while these lists are empty: they are emptied first.
const std::map<std::string, std::string> kWithoutList = {
    {"Use choice based sampling", "Hetero. variables:"},
    {"Hold results for sample selection regression", "Hetero. variables:"}};

// Options that the engine takes only with one that they enable, which is ticked after them.
const std::map<std::string, std::vector<std::string>> kCompanions = {
    {"Variable number of choices:", {"Use universal choice set indicator:"}}};

struct Tick {
  std::string caption;
  std::pair<const ui::Control*, size_t> identity;
  std::function<void()> apply;
};

// The controls that the user can get at, those of the dialogs included.
void CollectInUse(ui::Control& control, std::vector<ui::Control*>& found) {
  if (!control.in_use()) return;
  found.push_back(&control);
  for (ui::Control* part : control.parts()) CollectInUse(*part, found);
}

std::string ParsedOptions(const std::string& text) {
  constexpr size_t kRows = 24;
  Session session;
  const std::map<std::string, double (*)(size_t)> data = {
      {"Y", [](size_t i) -> double { return i % 2; }},
      {"X", [](size_t i) -> double { return i * i % 7; }},
      {"Z", [](size_t i) -> double { return 1 + i % 5; }},
      {"W", [](size_t i) -> double { return i % 3; }},
      {"D", [](size_t i) -> double { return i % 3 == 0; }},
      {"G", [](size_t) -> double { return 4; }},
      {"ID", [](size_t i) -> double { return 1 + i / 4; }}};
  for (const auto& [name, value] : data) {
    Vector column(kRows);
    for (size_t i = 0; i < kRows; ++i) column[i] = value(i);
    session.SetVariable(name, column);
  }
  session.Run("MATRIX;OMEGA=[1,0/0,1]$");
  // The groups of SETPANEL would take the place of those that the command gives.
  if (text.find(";Pds=") == std::string::npos) session.Run("SETPANEL;Group=ID;Pds=T$");
  try {
    const Command command = ParseCommand(session.engine(), text.substr(0, text.size() - 1));
    const ModelOptions o = ParseModelOptions(session.engine(), command.model, command.text);
    return Fingerprint::Of(o.code, o.model, o.settings, o.variables, o.weights, o.panel,
                           o.covariance, o.method, o.parameters, o.output, o.predictions, o.limits,
                           o.heterogeneity, o.selection, o.simulation, o.regression, o.choice,
                           o.count, o.limited, o.mixture, o.descriptive, o.plot, o.system,
                           o.frontier, o.smoothing, o.discrete_choice, o.survival, o.user_model);
  } catch (const CommandError&) {
    ADD_FAILURE() << text << '\n' << session.output();
    return text;
  }
}

// Data that each command can fit: groups of four rows (ID), G = 4 as the fields' usual name and
// value, OMEGA as the usual matrix, and dependent variables Y and W of the kind that the command
// models. The errors that the engine reports.
std::vector<int> FitByTheEngine(const std::string& text, const KnownNames& names) {
  const std::string verb = text.substr(0, text.find(';'));
  const std::string censored = "Y=Max(0, .5 + X + U + E);W=Max(0, .5 + Z + V + .5*E)";
  const std::string positive = "X=Exp(X);Y=Exp(.2 + .5*Log(X) + .3*E)";
  const std::map<std::string, std::string> outcome = {
      {"PROBIT", "Y=((X + U + E) > 0)"},
      {"LOGIT", "Y=((X + U + E) > 0)"},
      {"MSCORE", "Y=((X + U + E) > 0)"},
      {"TARNEX", "J=_Obsno - 4*(ID - 1);K=1 + Int(4*Phi(2*U));Y=(J = K)"},
      {"DISCRETECHOICE", "J=_Obsno - 4*(ID - 1);K=1 + Int(4*Phi(2*U));Y=(J = K)"},
      {"BIVARIATEPROBIT", "Y=((X + U + E) > 0);W=((Z + V + .5*E) > 0)"},
      {"MPROBIT", "Y=((X + U + E) > 0);W=((Z + V + .5*E) > 0)"},
      {"ORDERED", "Y=(Y > .5) + (Y > 1) + (Y > 1.5)"},
      {"SEMIPARAMETRIC", "Y=((X + U + E) > 0)"},
      {"TOBIT", "Y=Max(0, .5 + X + U + E)"},
      {"POISSON", "Y=Rnp(Exp(.3 + .4*X + .3*U))"},
      {"NEGBIN", "Y=Rnp(Exp(.3 + .4*X + .3*U))"},
      {"SURVIVAL", "Y=Exp(.5 + .3*X + .5*E)"},
      {"NTOBIT", censored},
      {"BTOBIT", censored},
      {"LOGNORMAL", positive},
      {"BOXCOX", positive},
      {"FRONTIER", "X=Exp(X);Y=3 + .5*X + .3*E - .6*Abs(V)"},
      {"GROUPEDDATA", "Y=1 + (Y > .5) + (Y > 1) + (Y > 1.5)"},
      {"INCIDENTAL", "Y=Y + .6*V$\nREJECT;D=0"},
      {"CROSSTAB", "Y=(Y > 1) + (Y > 2);W=(W > 1)"}};
  Session session;
  session.Run(
      "SAMPLE;1-200$\nCALC;Ran(17)$\nMATRIX;OMEGA=[1,0/0,1]$\n"
      "CREATE;ID=Trn(4,0);G=4;X=Rnn(0,1);Z=Rnn(0,1);E=Rnn(0,1);V=Rnn(0,1)$\n"
      "CREATE;U=GroupMean(V,Pds=4)$\n"
      "CREATE;Y=1 + .5*X + U + E;W=1 + .5*Z + V + .3*E;D=((Z + V) > 0)$");
  if (outcome.contains(verb)) session.Run("CREATE;" + outcome.at(verb) + "$");
  if (verb == "SELECTION") {
    session.Run(
        names.two_indicator_selection
            ? "CREATE;D2=((X + V) > 0)$\nBIVARIATE PROBIT;Lhs=D,D2;Rh1=ONE,Z;Rh2=ONE,X;Hold$"
            : "PROBIT;Lhs=D;Rhs=ONE,Z;Hold$");
  }
  if (verb == "WALD") session.Run("REGRESS;Lhs=Y;Rhs=ONE,X$");
  if (text.find(";Pds=") == std::string::npos) session.Run("SETPANEL;Group=ID;Pds=T$");
  return session.Errors(text);  // an internal error fails the test
}

class Explorer {
 public:
  explicit Explorer(const std::string& name, const KnownNames& names = SampleNames())
      : form_(name, names), names_(names) {
    form_.FillMainPage();
    FillFields();
    Explore();
  }

  // The captions of the options that could be ticked, and never changed the text.
  std::vector<std::string> Idle() const {
    std::vector<std::string> captions;
    for (const auto& [identity, caption] : seen_) {
      if (!done_.contains(identity)) captions.push_back(caption);
    }
    return captions;
  }

 private:
  // An option that makes no difference here is tried again under each of those that do.
  void Explore() {
    const auto put_back = form_.pages().Remember();
    const std::string before = form_.Outcome();
    const std::string parsed_before = ParsedOptions(before);
    // What the pages write as they come, with their first page filled in, is fitted.
    if (done_.empty()) {
      const std::vector<int> errors = FitByTheEngine(before, names_);
      const std::string verb = before.substr(0, before.find(';'));
      EXPECT_TRUE(
          errors.empty() || errors == std::vector{kNotAvailable} ||
          (kRefusedAsFilled.contains(verb) && errors == std::vector{kRefusedAsFilled.at(verb)}))
          << before;
    }
    std::vector<Tick> effective;
    for (const Tick& tick : OpenTicks()) {
      seen_[tick.identity] = tick.caption;
      Apply(tick);
      if (const std::string text = form_.Outcome(); text != before && text.ends_with('$')) {
        EXPECT_TRUE(ParsedOptions(text) != parsed_before || kDefaults.contains(tick.caption))
            << tick.caption << " is ignored in " << text;
        FitByTheEngine(text, names_);
        done_.insert(tick.identity);
        effective.push_back(tick);
      }
      put_back();
    }
    for (const Tick& tick : effective) {
      Apply(tick);
      Explore();
      put_back();
    }
  }

  std::vector<Tick> OpenTicks() {
    std::vector<ui::Control*> controls;
    CollectInUse(form_.pages(), controls);
    std::vector<Tick> ticks;
    for (ui::Control* control : controls) {
      if (auto* box = dynamic_cast<CheckBox*>(control); box && !box->checked()) {
        ticks.push_back({box->caption(), {box, 0}, [box] { box->set_checked(true); }});
      } else if (auto* radio = dynamic_cast<ui::RadioButton*>(control)) {
        if (radio->checked()) done_.insert({radio, 0});
        ticks.push_back({radio->caption(), {radio, 0}, [radio] { radio->Choose(); }});
      } else if (auto* list = dynamic_cast<ui::DropDown*>(control)) {
        done_.insert({list, list->selected()});
        for (size_t i = 0; i < list->captions().size(); ++i) {
          ticks.push_back({list->captions()[i], {list, i}, [list, i] { list->Select(i); }});
        }
      }
    }
    std::erase_if(ticks, [this](const Tick& tick) { return done_.contains(tick.identity); });
    return ticks;
  }

  void Apply(const Tick& tick) {
    if (kPrerequisites.contains(tick.caption)) TurnOn(kPrerequisites.at(tick.caption));
    if (kWithoutList.contains(tick.caption)) Empty(kWithoutList.at(tick.caption));
    tick.apply();
    if (kCompanions.contains(tick.caption)) TurnOn(kCompanions.at(tick.caption));
  }

  // Empties the lists of this caption.
  void Empty(const std::string& caption) {
    for (auto* copies : ui::FindAll<VariableCopies>(form_.pages())) {
      if (copies->caption() != caption) continue;
      for (size_t i = 0; i < copies->picked.items().size(); ++i) copies->picked.Select(i);
      ui::DeleteSelectedListItems(copies->picked);
    }
  }

  // Ticks the boxes, and chooses the list items, of these captions.
  void TurnOn(const std::vector<std::string>& captions) {
    for (ui::Control* control : ui::AllControls(form_.pages())) {
      if (!control->in_use()) continue;
      if (auto* box = dynamic_cast<CheckBox*>(control)) {
        if (std::ranges::count(captions, box->caption())) box->set_checked(true);
      } else if (auto* list = dynamic_cast<ui::DropDown*>(control)) {
        for (size_t i = 0; i < list->captions().size(); ++i) {
          if (std::ranges::count(captions, list->captions()[i])) list->Select(i);
        }
      }
    }
  }

  void FillFields() {
    // Branches of the choices A, B, C and D.
    for (auto* tree : ui::FindAll<CCB_TARNEX_Tree_Page>(form_.pages())) {
      tree->SetNodes({{1, "B1"}, {2, "A"}, {2, "B"}, {1, "B2"}, {2, "C"}, {2, "D"}});
    }
    std::string caption;
    for (ui::Control* control : ui::AllControls(form_.pages())) {
      if (auto* box = dynamic_cast<CheckBox*>(control)) caption = box->caption();
      if (auto* label = dynamic_cast<ui::Label*>(control)) caption = label->text();
      if (auto* panel = dynamic_cast<Panel*>(control); panel && panel->caption()) {
        caption = *panel->caption();
      }
      if (auto* list = dynamic_cast<ListBox*>(control); list && list->items().empty()) {
        list->Append("Z");
      }
      auto* field = dynamic_cast<ui::TextField*>(control);
      if (!field || field->text() == "Y" || field->text() == "W") continue;
      if (kTexts.contains(caption) && dynamic_cast<const FreeText*>(field)) {
        field->set_text(kTexts.at(caption));
      } else {
        field->set_text(kValues.contains(caption) ? kValues.at(caption) : UsualValue(*field));
      }
    }
  }

  static std::string UsualValue(const ui::TextField& field) {
    // A combo box of variables takes G, and one of other names the first.
    if (const auto* combo = dynamic_cast<const NameCombo*>(&field)) {
      return combo->items().empty() || std::ranges::count(combo->items(), "G") ? "G"
                                                                               : combo->items()[0];
    }
    if (dynamic_cast<const NewName*>(&field)) return "NEW";
    return dynamic_cast<const FreeText*>(&field) ? "Z" : "4";
  }

  FormFiller form_;
  KnownNames names_;
  std::map<decltype(Tick::identity), std::string> seen_;
  std::set<decltype(Tick::identity)> done_;
};

// The choices that a dialog refuses, for the engine could not fit them as the dialog writes them.
const std::map<std::string, std::vector<std::string>> kRefusedChoices = {
    {"DISCRETE CHOICE", {"Random Parameters Logit"}}};

TEST(Builder, EveryOptionReachesTheEngine) {
  for (const ModelMenuEntry& entry : ModelMenu()) {
    const std::string name = entry.make()->GetName();
    const auto refused = kRefusedChoices.find(name);
    EXPECT_EQ(Explorer(name).Idle(),
              refused == kRefusedChoices.end() ? std::vector<std::string>{} : refused->second)
        << name;
  }
  // SELECTION after a bivariate probit is held, which selects by two indicators.
  KnownNames held = SampleNames();
  held.two_indicator_selection = true;
  EXPECT_EQ(Explorer("SELECTION", held).Idle(), std::vector<std::string>{});
}

}  // namespace
}  // namespace rorode::builder
