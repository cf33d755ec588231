#include "tarnex/random_parameters.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <utility>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/names.h"
#include "common/options/discrete_choice_options.h"
#include "common/options/mixture_options.h"
#include "common/scanning.h"
#include "common/text.h"
#include "format/format.h"
#include "tarnex/error_structure.h"

namespace rorode {
namespace {

// The brackets of an entry open and close within so many characters.
constexpr size_t kOpeningReach = 19;
constexpr size_t kClosingReach = 29;

// The faults of ;ECM= and of ;WTP=, by their numbers.
constexpr Message kComponentListFault{1065};
constexpr Message kWtpSyntax{1138};
constexpr Message kWtpUnknownAlternative{1139};
constexpr Message kWtpUnknownAttribute{1140};
constexpr Message kWtpUnknownCost{1141};
constexpr Message kNegativeTau{1103};

[[noreturn]] void FailSpecification(Engine& engine, std::string_view text) {
  Fail(engine, Message::ChoiceRandomParameterSyntax, text);
}

struct LawOfLetter {
  char letter;
  RandomLaw law;
};

constexpr std::array<LawOfLetter, 20> kLaws{{
    {'N', {'N', TermLaw::Normal, CoefficientForm::Linear}},
    {'C', {'C', TermLaw::Normal, CoefficientForm::Linear, false}},
    {'L', {'L', TermLaw::Normal, CoefficientForm::BoundedExponential}},
    {'U', {'U', TermLaw::Uniform, CoefficientForm::Linear}},
    {'T', {'T', TermLaw::Triangular, CoefficientForm::Linear}},
    {'W', {'W', TermLaw::Weibull, CoefficientForm::Linear}},
    {'R', {'R', TermLaw::Weibull, CoefficientForm::BoundedExponential}},
    {'E', {'E', TermLaw::CentredErlang, CoefficientForm::Linear}},
    {'G', {'G', TermLaw::Erlang, CoefficientForm::Scaled, false}},
    {'D', {'D', TermLaw::Beta, CoefficientForm::Linear}},
    {'B', {'B', TermLaw::UnitBeta, CoefficientForm::Scaled, false}},
    {'X', {'X', TermLaw::Normal, CoefficientForm::Positive}},
    {'M', {'M', TermLaw::Normal, CoefficientForm::Negative}},
    {'V', {'A', TermLaw::UnitUniform, CoefficientForm::BoundedExponential}},
    {'P', {'P', TermLaw::CentredExponential, CoefficientForm::Linear}},
    {'Q', {'Q', TermLaw::Exponential, CoefficientForm::Scaled, false}},
    {'Z', {'Z', TermLaw::TruncatedNormal, CoefficientForm::Linear}},
    {'I', {'I', TermLaw::Gumbel, CoefficientForm::Linear}},
    {'J', {'J', TermLaw::Normal, CoefficientForm::Logistic}},
    // One-sided forms of the triangular, uniform and beta laws, whose spread is the mean.
    {'O', {'O', TermLaw::Triangular, CoefficientForm::Linear}},
}};

constexpr std::array<std::pair<char, char>, 2> kTiedLaws{{{'F', 'U'}, {'H', 'D'}}};

// The first characters of a label, without blanks.
std::string Head(std::string_view label, size_t count) {
  return std::string(Trim(label.substr(0, std::min(count, label.size()))));
}

// "(A4,':',A3)", or "(A3,I1,':',A3)" with the first digit that makes it new.
std::string UniqueLabel(std::string_view first, std::string_view second,
                        const std::vector<std::string>& used) {
  std::string label = Head(first, 4) + ":" + Head(second, 3);
  for (int digit = 0; digit <= 9 && std::ranges::find(used, label) != used.end(); ++digit) {
    label = Head(first, 3) + std::to_string(digit) + ":" + Head(second, 3);
  }
  return label;
}

// One entry of ;Fcn=, read from `at`: the coefficient, its law and what the entry says of it.
struct Entry {
  size_t coefficient = 0;
  RandomParameter parameter;
  std::optional<double> fixed_mean;
  std::string mean_pattern;    // #dddd: a 0 fixes that shift of the mean at 0
  std::string spread_pattern;  // !dddd: the ;Hfr variables of its spread; "!" alone none
  bool spread_pattern_given = false;
  bool square = false;  // label[...]: the mean has no shifts
  // label(*type): the scale of the willingness to pay space form, of law N, T, O or C (none).
  std::optional<char> wtp_space;
};

// The coefficient that a name stands for: a label, or an alternative, whose constant it is.
std::optional<size_t> CoefficientNamed(std::string_view name, const ChoiceSet& choices,
                                       const UtilitySpecification& utilities) {
  const std::string wanted = UpperCaseText(name);
  for (size_t k = 0; k < utilities.coefficients.size(); ++k) {
    if (UpperCaseText(utilities.coefficients[k].label) == wanted) return k;
  }
  for (size_t j = 0; j < choices.labels.size(); ++j) {
    if (UpperCaseText(choices.labels[j]) != wanted) continue;
    for (const UtilityTerm& term : utilities.terms) {
      if (term.alternative != j || !term.term.is_one()) continue;
      const bool alone = std::ranges::none_of(utilities.terms, [&](const UtilityTerm& other) {
        return other.coefficient == term.coefficient && other.alternative != j;
      });
      if (alone) return term.coefficient;
    }
  }
  return std::nullopt;
}

std::string_view Digits(std::string_view text) {
  size_t end = 0;
  while (end < text.size() && (text[end] == '0' || text[end] == '1')) ++end;
  return text.substr(0, end);
}

Entry ReadEntry(Engine& engine, std::string_view text, size_t& at, const ChoiceSet& choices,
                const UtilitySpecification& utilities, const RandomParameters& spec) {
  const size_t open = text.find_first_of("([", at);
  if (open == std::string_view::npos || open - at > kOpeningReach) {
    FailSpecification(engine, "Spec for RPL mdl is label(type) or [..]. Type=N,C,L,U,T,S.");
  }
  Entry entry;
  std::string_view name = Trim(text.substr(at, open - at));
  if (name.starts_with('-')) {
    entry.parameter.sign = -1;
    name = Trim(name.substr(1));
  }
  const std::optional<size_t> coefficient = CoefficientNamed(name, choices, utilities);
  if (!coefficient) {
    FailSpecification(engine, format::Text("('Error, the following name is not a parameter:',A)",
                                           std::string(name)));
  }
  entry.coefficient = *coefficient;
  entry.square = text[open] == '[';
  const size_t close = text.find_first_of(")]", open);
  if (close == std::string_view::npos || close - open > kClosingReach) {
    FailSpecification(engine, "Did not find closing ) or ] in FCN=...");
  }
  std::string_view inside = Trim(text.substr(open + 1, close - open - 1));
  if (inside.starts_with('.')) {
    entry.parameter.keep_individual = true;
    inside = Trim(inside.substr(1));
  }
  const bool wtp_space = inside.starts_with('*');
  if (wtp_space) {
    if (!spec.scale || spec.scale->scaled_logit) {
      FailNotAvailable(engine, "The willingness to pay space form of this model, FCN=label(*type)");
    }
    inside = Trim(inside.substr(1));
  }
  if (inside.empty()) {
    FailSpecification(engine, "Spec for RPL mdl is label(type) or [..]. Type=N,C,L,U,T,S.");
  }
  char letter = UpperCase(inside.front());
  inside = inside.substr(1);
  // Within latent classes the laws are the normal, uniform and triangular ones: the lognormal and
  // the others are taken as normal.
  if (spec.within_classes && RandomLawOf(letter) &&
      std::string_view("NCUTO").find(letter) == std::string_view::npos) {
    letter = 'N';
  }
  // The scale keeps its law; the parameter itself is held at 1.
  if (wtp_space) {
    entry.wtp_space = std::string_view("NTO").find(letter) != std::string_view::npos ? letter : 'C';
    letter = 'C';
  }
  for (const auto& [tied, as] : kTiedLaws) {
    if (letter == tied) letter = as, entry.parameter.spread_factor = 1.0;
  }
  if (letter == 'O') entry.parameter.spread_factor = 1.0;
  entry.parameter.skew = letter == 'S';
  const auto law = RandomLawOf(letter == 'S' ? 'N' : letter);
  if (!law) {
    FailSpecification(engine, "Spec for RPL mdl is label(type) or [..]. Type=N,C,L,U,T,S.");
  }
  entry.parameter.law = *law;
  if (entry.parameter.skew) entry.parameter.law.letter = 'S';
  while (!inside.empty()) {
    const char mark = inside.front();
    inside = Trim(inside.substr(1));
    if (mark == '|') {
      const std::optional<double> value = ParseNumber(inside);
      if (!value) FailSpecification(engine, "In FCN=name(type|value), invalid value was found");
      entry.fixed_mean = *value;
      inside = {};
    } else if (mark == ',' && inside.starts_with('#')) {
      if (spec.mean_shifters.empty()) {
        FailSpecification(engine, "The #dddd format is used when ;RPL=list is present.");
      }
      entry.mean_pattern = std::string(Digits(inside.substr(1)));
      inside = Trim(inside.substr(1 + entry.mean_pattern.size()));
    } else if (mark == ',' && inside.starts_with('*')) {
      if (letter != 'U' && letter != 'T') {
        FailSpecification(engine, "In FCN=name(type,value), invalid value was found");
      }
      entry.parameter.spread_factor = 1.0;
      inside = Trim(inside.substr(1));
    } else if (mark == ',') {
      const size_t end = std::min(inside.find_first_of("!#,"), inside.size());
      const std::optional<double> value = ParseNumber(Trim(inside.substr(0, end)));
      if (!value || *value <= 0) {
        FailSpecification(engine, "In FCN=name(type,value), invalid value was found");
      }
      entry.parameter.spread_factor = *value;
      inside = Trim(inside.substr(end));
    } else if (mark == '!') {
      entry.spread_pattern_given = true;
      entry.spread_pattern = std::string(Digits(inside));
      inside = Trim(inside.substr(entry.spread_pattern.size()));
    } else {
      FailSpecification(engine, "Spec for RPL mdl is label(type) or [..]. Type=N,C,L,U,T,S.");
    }
  }
  at = close + 1;
  while (at < text.size() && (text[at] == ' ' || text[at] == ',')) ++at;
  return entry;
}

// The coefficients in their new order: `front` first, the others as they stood.
void MoveToTheFront(const std::vector<size_t>& front, UtilitySpecification& utilities) {
  const size_t count = utilities.coefficients.size();
  std::vector<size_t> order = front;
  for (size_t k = 0; k < count; ++k) {
    if (std::ranges::find(front, k) == front.end()) order.push_back(k);
  }
  std::vector<size_t> place(count);
  for (size_t k = 0; k < count; ++k) place[order[k]] = k;
  std::vector<ChoiceCoefficient> coefficients;
  for (const size_t k : order) coefficients.push_back(utilities.coefficients[k]);
  utilities.coefficients = std::move(coefficients);
  for (UtilityTerm& term : utilities.terms) {
    term.coefficient = place[term.coefficient];
    if (term.box_cox) term.lambda = place[term.lambda];
  }
  if (utilities.lambda) utilities.lambda = place[*utilities.lambda];
  for (size_t& lambda : utilities.box_cox_lambdas) lambda = place[lambda];
}

// ;WTP=spec/spec/...: [-]attribute/cost or [-]alt[attribute/cost], up to five; a sixth and those
// after it are set aside. The names are labels of the coefficients.
std::vector<WtpRatio> ReadWtpRatios(Engine& engine, std::string_view text, const ChoiceSet& choices,
                                    const UtilitySpecification& utilities) {
  // The parts between slashes outside brackets: alt[a/b] is one item, a/b two parts of one.
  std::vector<std::string> parts;
  std::string part;
  int depth = 0;
  for (const char c : text) {
    if (c == '/' && depth == 0) {
      parts.emplace_back(Trim(part));
      part.clear();
      continue;
    }
    depth += (c == '[') - (c == ']');
    part += c;
  }
  parts.emplace_back(Trim(part));
  std::vector<std::string> items;
  for (size_t p = 0; p < parts.size(); ++p) {
    const bool bracketed = parts[p].find('[') != std::string::npos;
    if (bracketed || p + 1 == parts.size()) {
      items.push_back(parts[p]);
    } else {
      items.push_back(parts[p] + "/" + parts[p + 1]);
      ++p;
    }
  }
  const auto find = [&](std::string_view name) -> std::optional<size_t> {
    const std::string wanted = UpperCaseText(Trim(name));
    for (size_t k = 0; k < utilities.coefficients.size(); ++k) {
      if (UpperCaseText(utilities.coefficients[k].label) == wanted) return k;
    }
    return std::nullopt;
  };
  std::vector<WtpRatio> ratios;
  for (std::string_view item : items) {
    if (ratios.size() == kMostWtpRatios) break;
    if (item.starts_with('-')) item = Trim(item.substr(1));
    WtpRatio ratio;
    if (const size_t open = item.find('['); open != std::string_view::npos) {
      if (!item.ends_with(']')) {
        Fail(engine, kWtpSyntax, "WTP spec must be tvar/cvar or alt[tvar/cvar].");
      }
      const std::string name = UpperCaseText(Trim(item.substr(0, open)));
      const auto alternative = std::ranges::find_if(
          choices.labels, [&](const std::string& label) { return UpperCaseText(label) == name; });
      if (alternative == choices.labels.end()) {
        Fail(engine, kWtpUnknownAlternative, "Alt name in WTP spec is unknown");
      }
      ratio.alternative = *alternative;
      item = item.substr(open + 1, item.size() - open - 2);
    }
    const size_t slash = item.find('/');
    if (slash == std::string_view::npos || Trim(item.substr(0, slash)).empty() ||
        Trim(item.substr(slash + 1)).empty()) {
      Fail(engine, kWtpSyntax, "WTP spec must be tvar/cvar or alt[tvar/cvar].");
    }
    const std::optional<size_t> numerator = find(item.substr(0, slash));
    if (!numerator) {
      Fail(engine, kWtpUnknownAttribute, "T variable name in  Tvar/Cvar is not in model");
    }
    const std::optional<size_t> denominator = find(item.substr(slash + 1));
    if (!denominator) {
      Fail(engine, kWtpUnknownCost, "C variable name in  Tvar/Cvar is not in model");
    }
    ratio.numerator = *numerator;
    ratio.denominator = *denominator;
    ratio.attribute = utilities.coefficients[*numerator].label;
    ratio.cost = utilities.coefficients[*denominator].label;
    ratios.push_back(std::move(ratio));
  }
  return ratios;
}

// ;ECM=(names[!pattern]),(names),...
std::vector<ErrorComponent> ReadErrorComponents(Engine& engine, std::string_view text,
                                                const ChoiceSet& choices) {
  text = Trim(text);
  if (!text.starts_with('(')) {
    Fail(engine, kComponentListFault, "Expected ;ECM=(...),... Missing parenthesis.");
  }
  std::vector<ErrorComponent> components;
  for (size_t at = 0; at < text.size();) {
    const size_t open = text.find('(', at);
    if (open == std::string_view::npos) break;
    const size_t close = text.find(')', open);
    if (close == std::string_view::npos) {
      Fail(engine, kComponentListFault, "Expected ;ECM=(...),... Missing parenthesis.");
    }
    if (components.size() == kMostErrorComponents) {
      Fail(engine, kComponentListFault, "The limit on latent effects in ECModel is 10.");
    }
    std::string_view inside = text.substr(open + 1, close - open - 1);
    ErrorComponent component{.carried = std::vector<bool>(choices.size())};
    if (const size_t bang = inside.find('!'); bang != std::string_view::npos) {
      component.pattern = std::string(Trim(inside.substr(bang + 1)));
      inside = inside.substr(0, bang);
    }
    for (std::string_view rest = inside; !Trim(rest).empty();) {
      const size_t comma = std::min(rest.find(','), rest.size());
      const std::string name = UpperCaseText(Trim(rest.substr(0, comma)));
      const auto found = std::ranges::find_if(
          choices.labels, [&](const std::string& label) { return UpperCaseText(label) == name; });
      if (found == choices.labels.end()) {
        Fail(engine, kComponentListFault, "ECM=(...list...). Name in list is not an alt.");
      }
      component.carried[static_cast<size_t>(found - choices.labels.begin())] = true;
      rest = comma < rest.size() ? rest.substr(comma + 1) : std::string_view{};
    }
    components.push_back(std::move(component));
    at = close + 1;
  }
  return components;
}

// ;Attendance=name(variable),name(variable),...[:z variables], read once the coefficients stand in
// their new order. Each item has lambda, a coefficient of each z, a and b, all starting at 0.
Attendance ReadAttendance(Engine& engine, std::string_view text, const ChoiceSet& choices,
                          const UtilitySpecification& utilities, RandomParameters& spec,
                          std::vector<std::string>& used) {
  const auto syntax = [&] {
    FailSpecification(engine, ";Attendance=name(variable),... syntax error");
  };
  Attendance attendance;
  std::string_view items = Trim(text);
  if (const size_t colon = items.find(':'); colon != std::string_view::npos) {
    for (std::string_view rest = items.substr(colon + 1); !Trim(rest).empty();) {
      const size_t comma = std::min(rest.find(','), rest.size());
      const std::optional<VariableId> z = LookupVariable(engine, Trim(rest.substr(0, comma)));
      if (!z || *z == VariableId::One) {
        FailSpecification(engine, "Error in ;Attendance ... : list of z variables.");
      }
      attendance.covariates.emplace_back(*z);
      rest = comma < rest.size() ? rest.substr(comma + 1) : std::string_view{};
    }
    if (attendance.covariates.empty()) {
      FailSpecification(engine, "Error in ;Attendance ... : list of z variables.");
    }
    items = Trim(items.substr(0, colon));
  }
  for (size_t at = 0; at < items.size();) {
    const size_t open = items.find('(', at);
    const size_t close = open == std::string_view::npos ? open : items.find(')', open);
    if (close == std::string_view::npos) syntax();
    const std::optional<size_t> coefficient =
        CoefficientNamed(Trim(items.substr(at, open - at)), choices, utilities);
    const std::string_view variable = Trim(items.substr(open + 1, close - open - 1));
    const std::optional<VariableId> answer = LookupVariable(engine, variable);
    if (!coefficient || !answer || *answer == VariableId::One) syntax();
    attendance.items.push_back({.coefficient = *coefficient,
                                .answer = Term(*answer),
                                .name = TermNames(engine.data(), {Term(*answer)}).front()});
    at = close + 1;
    while (at < items.size() && (items[at] == ' ' || items[at] == ',')) ++at;
  }
  if (attendance.items.empty()) syntax();
  const std::vector<std::string> z_names = TermNames(engine.data(), attendance.covariates);
  for (const AttendanceItem& item : attendance.items) {
    std::vector<std::string> labels{"lm" + Head(item.name, 6)};
    for (const std::string& z : z_names)
      labels.push_back("c" + Head(item.name, 3) + ":" + Head(z, 3));
    labels.push_back("a" + Head(item.name, 7));
    labels.push_back("b" + Head(item.name, 7));
    for (std::string& label : labels) {
      used.push_back(label);
      spec.parameters.push_back({.label = std::move(label)});
    }
  }
  return attendance;
}

// The alternative whose constant coefficient `k` is.
size_t AlternativeOfConstant(const UtilitySpecification& utilities, size_t k) {
  const auto term = std::ranges::find_if(utilities.terms, [&](const UtilityTerm& term) {
    return term.coefficient == k && term.term.is_one();
  });
  return term == utilities.terms.end() ? 0 : term->alternative;
}

// The random effects logit's own ;Fcn=: the constant of each alternative that has one, of normal
// law. It needs a full set of them.
std::string RandomEffectsText(Engine& engine, const ChoiceSet& choices,
                              const UtilitySpecification& utilities) {
  if (!utilities.full_constants) FailSpecification(engine, "REMLogit needs a full set of ASCs");
  std::string text;
  for (size_t j = 0; j < choices.size(); ++j) {
    for (const UtilityTerm& term : utilities.terms) {
      if (term.alternative != j || !term.term.is_one()) continue;
      if (!text.empty()) text += ',';
      text += utilities.coefficients[term.coefficient].label + "(N)";
    }
  }
  return text + "$";
}

// The limit on the draws of the centred scale.
void CheckCentredDraws(Engine& engine, const ModelOptions& options) {
  const DiscreteChoiceOptions& choice = *options.discrete_choice;
  constexpr double kMostCentredDraws = 5000;
  if (choice.centered && !choice.scaled && options.settings.draws > kMostCentredDraws) {
    Fail(engine, Message::ChoiceTooManyToSimulate, "Too many draws for ;Center w/ GMXL. (>5000)");
  }
}

// ;RPASC[=list]: the random parameters (every coefficient in the scaled logit) that the scale
// leaves alone, the constants, whose coefficient enters one alternative alone, and with a list also
// those of a listed variable. An unknown name sets the specification aside.
std::vector<bool> UnscaledCoefficients(Engine& engine, const ModelOptions& options,
                                       const UtilitySpecification& utilities, size_t count) {
  const OptionText& given = options.discrete_choice->random_attributes;
  if (!given) return {};
  std::vector<std::string> listed;
  for (const std::string_view item : SplitOutsideBrackets(*given, ',')) {
    const std::string name = UpperCaseText(SqueezeBlanks(item));
    if (name.empty()) continue;
    if (!engine.data().Find(name)) {
      ReportNumberedMessage(engine, Message{1104}, "Unknown name in ;RPASC=list. Spec. ignored.");
      return {};
    }
    listed.push_back(name);
  }
  std::vector<bool> unscaled(count, false);
  for (size_t k = 0; k < count; ++k) {
    size_t alternatives = 0;
    bool constant = true;
    for (const UtilityTerm& term : utilities.terms) {
      if (term.coefficient != k) continue;
      ++alternatives;
      constant = constant && term.term.is_one();
      if (!term.term.is_one() &&
          std::ranges::find(listed, UpperCaseText(TermName(engine.data(), term.term))) !=
              listed.end()) {
        unscaled[k] = true;
      }
    }
    if (alternatives == 1 && constant) unscaled[k] = true;
  }
  return unscaled;
}

// TauScale, the log of tau, from ;Tau= (held at ln 1e-6 in the willingness to pay space form); a
// coefficient of each ;Hft variable; and GammaMXL from ;Gamma=, which the scaled logit does not
// have.
void AddScaleParameters(Engine& engine, const ModelOptions& options, RandomParameters& spec,
                        std::vector<std::string>& used) {
  constexpr double kStartTau = 0.1;
  constexpr double kLeastTau = 0.00001;
  constexpr double kStartGamma = 0.01;
  constexpr double kWtpSpaceTau = 1e-6;
  const DiscreteChoiceOptions& choice = *options.discrete_choice;
  ChoiceCoefficient tau{.label = "TauScale", .start = std::log(kStartTau)};
  if (const std::optional<StartOrFixed>& given = choice.tau) {
    if (given->value < 0) {
      ReportNumberedMessage(engine, kNegativeTau, "Negative value in GMXL;Tau=value is ignored");
    } else {
      tau.start = std::log(std::max(given->value, kLeastTau));
      if (given->fixed) tau.fixed = tau.start;
    }
  }
  // In the willingness to pay space form the scale is a + s d alone: tau is held at 1e-6.
  if (spec.scale->wtp_space) tau.fixed = tau.start = std::log(kWtpSpaceTau);
  used.push_back(tau.label);
  spec.parameters.push_back(std::move(tau));
  // Nor can ;Hft move a tau that is held: its coefficients are held at 0.
  const bool tau_held = spec.scale->wtp_space.has_value();
  if (tau_held && !spec.scale->tau_shifters.empty()) {
    WarnNotAvailable(engine, ";Hft in the willingness to pay space form");
  }
  for (const std::string& name : TermNames(engine.data(), spec.scale->tau_shifters)) {
    std::string label = "Tau" + Head(name, 5);
    used.push_back(label);
    ChoiceCoefficient shift{.label = std::move(label)};
    if (tau_held) shift.fixed = 0.0;
    spec.parameters.push_back(std::move(shift));
  }
  if (spec.scale->scaled_logit) return;
  ChoiceCoefficient gamma{.label = "GammaMXL", .start = kStartGamma};
  const std::optional<ScaleHeterogeneity::WtpSpace>& wtp = spec.scale->wtp_space;
  if (wtp) {
    gamma.fixed = gamma.start = 0.0;
  } else if (const std::optional<StartOrFixed>& given = choice.gamma) {
    gamma.start = given->value;
    if (given->fixed) gamma.fixed = given->value;
  }
  used.push_back(gamma.label);
  spec.parameters.push_back(std::move(gamma));
  if (!wtp) return;
  // The mean of the scale starts from the logit's coefficient of the marked attribute.
  // Of law O the scale is triangular with its spread tied to its mean.
  const bool tied = wtp->letter == 'O';
  spec.parameters.push_back(
      {.label = "Beta0WTP", .start = 1.0, .tied = tied, .tied_label = tied ? "Beta0WTP" : ""});
  ChoiceCoefficient spread{.label = "S_b0_WTP", .tied = tied, .tied_label = "Beta0WTP"};
  if (wtp->letter == 'C') spread.fixed = 0.0;
  spec.parameters.push_back(std::move(spread));
  used.insert(used.end(), {"Beta0WTP", "S_b0_WTP"});
}

}  // namespace

TermList AttendanceVariables(const RandomParameters& random) {
  TermList terms;
  if (!random.attendance) return terms;
  for (const AttendanceItem& item : random.attendance->items) terms.push_back(item.answer);
  terms.insert(terms.end(), random.attendance->covariates.begin(),
               random.attendance->covariates.end());
  return terms;
}

bool HasErrorComponents(const ModelOptions& options) {
  return options.discrete_choice->error_components ||
         options.discrete_choice->components.has_value();
}

std::vector<WtpRatio> ReadWillingnessToPay(Engine& engine, std::string_view text,
                                           const ChoiceSet& choices,
                                           const UtilitySpecification& utilities) {
  return ReadWtpRatios(engine, text, choices, utilities);
}

double SpreadStartFromLogit(const Fit& logit, size_t k) {
  constexpr double kShareOfTheMean = 0.1;
  const double variance = k < logit.covariance.order() ? logit.covariance(k, k) : 0;
  const double error = variance > 0 ? std::sqrt(variance) : 0;
  const double mean = k < logit.estimates.size() ? std::abs(logit.estimates[k]) : 0;
  const double size = std::max(mean, error);
  return kShareOfTheMean * (size > 0 && std::isfinite(size) ? size : 1.0);
}

bool MarksWillingnessToPaySpace(const ModelOptions& options) {
  const OptionText& text = options.mixture->distributions;
  if (!text) return false;
  for (size_t open = text->find_first_of("(["); open != std::string::npos;
       open = text->find_first_of("([", open + 1)) {
    std::string_view inside = Trim(std::string_view(*text).substr(open + 1));
    if (inside.starts_with('.')) inside = Trim(inside.substr(1));
    if (inside.starts_with('*')) return true;
  }
  return false;
}

std::optional<RandomLaw> RandomLawOf(char letter) {
  for (const LawOfLetter& entry : kLaws) {
    if (entry.letter == letter) return entry.law;
  }
  return std::nullopt;
}

RandomParameters ReadRandomParameters(Engine& engine, const ModelOptions& options,
                                      const ChoiceSet& choices, UtilitySpecification& utilities) {
  const MixtureOptions& mixture = *options.mixture;
  const bool components = HasErrorComponents(options);
  if (components && !options.discrete_choice->components) {
    Fail(engine, kComponentListFault, "Expected ;ECM=(...),... Missing parenthesis.");
  }
  const DiscreteChoiceOptions& choice = *options.discrete_choice;
  const bool named = mixture.distributions && !Trim(*mixture.distributions).empty();
  // The scaled logit scales every coefficient and mixes nothing else; a generalised mixed logit
  // needs its random parameters named.
  const bool every_coefficient = choice.scaled;
  const bool random =
      (mixture.kind == MixtureKind::RandomParameters || mixture.random_within_classes) &&
      !every_coefficient;
  RandomParameters spec;
  spec.random_effects = choice.random_effects_verb;
  spec.regret = choice.random_regret;
  spec.within_classes = mixture.random_within_classes;
  const std::string effects =
      spec.random_effects ? RandomEffectsText(engine, choices, utilities) : "";
  if (random && !named && !spec.random_effects) {
    Fail(engine, Message::ChoiceNoRandomParameters,
         "You did not provide ;FCN=label(distn),... for RPL model.  ");
  }
  if (choice.generalized_mixed) {
    spec.scale = ScaleHeterogeneity{.scaled_logit = choice.scaled,
                                    .every_coefficient = every_coefficient,
                                    .tau_shifters = choice.tau_covariates,
                                    .centered = choice.centered && !choice.scaled,
                                    .covariances = choice.scale_covariance && !choice.scaled};
    CheckCentredDraws(engine, options);
  }
  spec.mean_shifters = mixture.random_parameter_list;
  // The scaled logit's scale moves with its ;Hft variables alone: it sets ;Hfr aside.
  for (const Term& term : mixture.variance_covariates) {
    if (!term.is_one() && !choice.scaled) spec.spread_shifters.push_back(term);
  }
  const std::string_view text = spec.random_effects ? std::string_view(effects)
                                : random            ? std::string_view(*mixture.distributions)
                                                    : "";
  std::vector<Entry> entries;
  for (size_t at = 0; at < text.size() && text[at] != '$';) {
    Entry entry = ReadEntry(engine, text, at, choices, utilities, spec);
    if (std::ranges::any_of(entries,
                            [&](const Entry& e) { return e.coefficient == entry.coefficient; })) {
      FailSpecification(engine, format::Text("('Error, the following name is not a parameter:',A)",
                                             utilities.coefficients[entry.coefficient].label));
    }
    entries.push_back(std::move(entry));
  }
  std::vector<size_t> front;
  for (const Entry& entry : entries) front.push_back(entry.coefficient);
  MoveToTheFront(front, utilities);
  for (size_t k = 0; k < entries.size(); ++k) {
    entries[k].parameter.coefficient = k;
    spec.random.push_back(entries[k].parameter);
    ChoiceCoefficient& mean = utilities.coefficients[k];
    if (entries[k].fixed_mean) mean.fixed = entries[k].fixed_mean;
    if (entries[k].wtp_space) {
      spec.scale->wtp_space =
          ScaleHeterogeneity::WtpSpace{.parameter = k, .letter = *entries[k].wtp_space};
    }
    if (entries[k].parameter.spread_factor) {
      mean.tied = true;
      if (mean.tied_label.empty()) mean.tied_label = mean.label;
    }
  }
  const size_t r = spec.count();
  spec.correlated = mixture.correlation.has_value() && r > 1;
  // Without a panel there is nothing for the random parameters to wander over; the generalised
  // mixed logit sets ;AR1 aside.
  spec.autocorrelated = (mixture.ar1 || options.discrete_choice->autocorrelation.has_value()) &&
                        r > 0 && options.panel.periods.given() && !spec.scale;
  if ((mixture.ar1 || choice.autocorrelation) && r > 0 && !spec.scale &&
      !options.panel.periods.given()) {
    WarnNotApplied(engine, ";AR1 without a panel");
  }
  // The ;Hfe variables shift the deviations of the error components, and of nothing else.
  if (!components && std::ranges::any_of(choice.component_covariates,
                                         [](const Term& term) { return !term.is_one(); })) {
    WarnNotAvailable(engine, ";Hfe without ;ECM");
  }
  if ((spec.correlated || spec.autocorrelated) &&
      std::ranges::any_of(spec.random,
                          [](const RandomParameter& p) { return p.spread_factor.has_value(); })) {
    FailSpecification(engine, ";COR & ;AR1 are not useable when beta=sigma is used.");
  }
  std::vector<std::string> used = utilities.labels();
  const auto add = [&](std::string label, bool fixed) {
    used.push_back(label);
    ChoiceCoefficient parameter{.label = std::move(label)};
    if (fixed) parameter.fixed = 0.0;
    spec.parameters.push_back(std::move(parameter));
  };
  const DataAreaState& data = engine.data();
  const std::vector<std::string> mean_names = TermNames(data, spec.mean_shifters);
  for (size_t k = 0; k < r; ++k) {
    const std::string& label = utilities.coefficients[k].label;
    for (size_t m = 0; m < mean_names.size(); ++m) {
      const std::string& pattern = entries[k].mean_pattern;
      add(UniqueLabel(label, mean_names[m], used),
          entries[k].square || (m < pattern.size() && pattern[m] == '0'));
    }
  }
  for (size_t k = 0; k < r; ++k) {
    const RandomParameter& parameter = spec.random[k];
    const std::string& label = utilities.coefficients[k].label;
    add(spec.random_effects ? "s" + Head(choices.labels[AlternativeOfConstant(utilities, k)], 7)
                            : std::string(1, parameter.law.letter) + "s" + Head(label, 6),
        !parameter.law.has_spread);
    if (parameter.spread_factor) {
      ChoiceCoefficient& spread = spec.parameters.back();
      spread.tied = true;
      spread.tied_label = utilities.coefficients[k].tied_label;
    }
  }
  if (spec.correlated) {
    std::vector<bool> pattern;
    if (!mixture.correlation->empty()) {
      std::vector<double> values;
      for (std::string_view rest = *mixture.correlation; !Trim(rest).empty();) {
        const size_t comma = std::min(rest.find(','), rest.size());
        const std::optional<double> value = ParseNumber(Trim(rest.substr(0, comma)));
        if (!value) FailSpecification(engine, "Error found in ;COR=list of values.");
        values.push_back(*value);
        rest = comma < rest.size() ? rest.substr(comma + 1) : std::string_view{};
      }
      if (values.size() != r * (r + 1) / 2) {
        FailSpecification(engine, "Wrong number of values given in COR=list.");
      }
      for (size_t k = 0, at = 0; k < r; ++k) {
        for (size_t m = 0; m <= k; ++m, ++at) {
          const double value = values[at];
          if (std::abs(value) > 0.0001 && std::abs(value - 1) > 0.0001) {
            FailSpecification(engine, "COR=list must be 0s (zero) or 1s (nonzero) for Gamma");
          }
          if (m < k) pattern.push_back(value > 0.5);
        }
      }
    }
    for (size_t k = 1, at = 0; k < r; ++k) {
      for (size_t m = 0; m < k; ++m, ++at) {
        const bool held = !spec.random[k].law.has_spread || !spec.random[m].law.has_spread ||
                          (!pattern.empty() && !pattern[at]);
        add(UniqueLabel(utilities.coefficients[k].label, utilities.coefficients[m].label, used),
            held);
      }
    }
  }
  for (size_t k = 0; spec.autocorrelated && k < r; ++k) {
    add("ar[" + Head(utilities.coefficients[k].label, 4) + "]", !spec.random[k].law.has_spread);
  }
  if (const OptionText& list = options.discrete_choice->autocorrelation;
      spec.autocorrelated && list && !list->empty()) {
    ApplyAutocorrelationList(engine, *list,
                             std::span(spec.parameters).subspan(spec.autocorrelation(0), r));
  }
  const std::vector<std::string> spread_names = TermNames(data, spec.spread_shifters);
  // The generalised mixed logit's shifters move its scale.
  for (size_t g = 0; spec.scale && g < spread_names.size(); ++g) {
    add("sd" + Head(spread_names[g], 6), false);
  }
  for (size_t k = 0; !spec.scale && k < r; ++k) {
    const std::string& label = utilities.coefficients[k].label;
    const Entry& entry = entries[k];
    for (size_t g = 0; g < spread_names.size(); ++g) {
      const bool excluded = entry.spread_pattern_given &&
                            (g >= entry.spread_pattern.size() || entry.spread_pattern[g] == '0');
      std::string name = "s" + Head(label, 4) + "|" + Head(spread_names[g], 2);
      for (int digit = 0; digit <= 9 && std::ranges::find(used, name) != used.end(); ++digit) {
        name = "s" + Head(label, 3) + std::to_string(digit) + "|" + Head(spread_names[g], 2);
      }
      add(std::move(name), excluded || !spec.random[k].law.has_spread);
    }
  }
  if (spec.scale) {
    AddScaleParameters(engine, options, spec, used);
    // ;SCV: "CovS" and the head of the label, held at 0 for a parameter of law C.
    for (size_t k = 0; spec.scale->covariances && k < r; ++k) {
      const RandomParameter& parameter = spec.random[k];
      if (parameter.skew ||
          std::string_view("NCUT").find(parameter.law.letter) == std::string_view::npos) {
        FailSpecification(engine, "Parameter type not valid with ;SCV. Use normal.");
      }
      add("CovS" + Head(utilities.coefficients[k].label, 4), !parameter.law.has_spread);
    }
    spec.scale->unscaled =
        UnscaledCoefficients(engine, options, utilities,
                             spec.scale->every_coefficient ? utilities.coefficients.size() : r);
  }
  if (const OptionText& text = choice.attendance; text && !choice.scaled) {
    if (std::ranges::any_of(spec.random, [](const RandomParameter& p) { return p.skew; })) {
      FailSpecification(engine, ";Attendance cannot be used with skew normal RPs.");
    }
    // The wandering coefficients of ;AR1 have no attendance model yet.
    if (spec.autocorrelated) FailNotAvailable(engine, ";Attendance with ;AR1");
    if (spec.within_classes || choice.nonlinear) {
      FailNotAvailable(engine, ";Attendance in this form of the mixed logit");
    }
    spec.attendance = ReadAttendance(engine, *text, choices, utilities, spec, used);
  }
  if (components) {
    spec.components = ReadErrorComponents(engine, *options.discrete_choice->components, choices);
    for (size_t e = 0; e < spec.components.size(); ++e) {
      add(format::Text("('SigmaE',I2.2)", static_cast<int>(e + 1)), false);
    }
    // ;Hfe: a coefficient of each variable in each deviation, held at 0 where the pattern of the
    // component has a 0 or no digit for it.
    for (const Term& term : options.discrete_choice->component_covariates) {
      if (!term.is_one()) spec.component_shifters.push_back(term);
    }
    const std::vector<std::string> names = TermNames(data, spec.component_shifters);
    for (size_t e = 0; e < spec.components.size(); ++e) {
      const std::optional<std::string>& pattern = spec.components[e].pattern;
      for (size_t g = 0; g < names.size(); ++g) {
        add(format::Text("('E',I2.2,A)", static_cast<int>(e + 1), Head(names[g], 5)),
            pattern && (g >= pattern->size() || (*pattern)[g] == '0'));
      }
    }
  }
  for (const size_t k : spec.skewed()) {
    add(format::Text("('Theta_',I2.2)", static_cast<int>(k + 1)), false);
  }
  // A constructed name equal to one before it, of a coefficient or of these, takes a digit in its
  // eighth character: two items of ;Attendance= on one answer are two sets of parameters, each
  // named apart.
  std::vector<std::string> labels = utilities.labels();
  const size_t first = labels.size();
  for (const ChoiceCoefficient& parameter : spec.parameters) labels.push_back(parameter.label);
  MakeLabelsUnique(engine, labels, first, 7);
  for (size_t p = 0; p < spec.parameters.size(); ++p) spec.parameters[p].label = labels[first + p];
  // ;SDV= sets the spreads, ;SDE= the deviations of the error components: fixed, started or tied
  // (NLRPLOGIT sets them aside).
  // A spread that its law holds, or that is a multiple of its mean, stays as it is.
  if (const OptionText& list = mixture.standard_deviations;
      list && !list->empty() && r > 0 && !choice.nonlinear) {
    if (spec.within_classes) {
      WarnNotAvailable(engine, ";Sdv=list in the latent classes of the mixed logit");
    } else {
      std::vector<ChoiceCoefficient> spreads(spec.parameters.begin() + spec.spread(0),
                                             spec.parameters.begin() + spec.spread(r));
      ApplyDeviationList(engine, *list, spreads);
      for (size_t k = 0; k < r; ++k) {
        if (spec.random[k].law.has_spread && !spec.random[k].spread_factor) {
          spec.parameters[spec.spread(k)] = spreads[k];
        }
      }
    }
  }
  if (const OptionText& list = choice.component_deviations;
      list && !list->empty() && !spec.components.empty() && !choice.nonlinear) {
    ApplyDeviationList(
        engine, *list,
        std::span(spec.parameters).subspan(spec.component(0), spec.components.size()));
  }
  if (const OptionText& ratios = options.discrete_choice->willingness_to_pay) {
    spec.ratios = ReadWtpRatios(engine, *ratios, choices, utilities);
  }
  return spec;
}

}  // namespace rorode
