// The scale of the generalised mixed logit and its willingness to pay space form (;Tau=, ;Gamma=,
// ;Hft=, ;SCV, ;RPASC), and the ratios of willingness to pay (;WTP=).
#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/names.h"
#include "common/options/discrete_choice_options.h"
#include "common/scanning.h"
#include "common/text.h"
#include "tarnex/random_parameter_steps.h"
#include "tarnex/random_parameters.h"

namespace rorode::random_steps {
namespace {

// The faults of ;WTP= and of ;Tau=, by their numbers.
constexpr Message kWtpSyntax{1138};
constexpr Message kWtpUnknownAlternative{1139};
constexpr Message kWtpUnknownAttribute{1140};
constexpr Message kWtpUnknownCost{1141};
constexpr Message kNegativeTau{1103};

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

// The limit on the draws of the centred scale.
void CheckCentredDraws(Engine& engine, const ModelOptions& options) {
  const DiscreteChoiceOptions& choice = *options.discrete_choice;
  constexpr double kMostCentredDraws = 5000;
  if (choice.centered && !choice.scaled && options.settings.draws > kMostCentredDraws) {
    Fail(engine, Message::ChoiceTooManyToSimulate, "Too many draws for ;Center w/ GMXL. (>5000)");
  }
}

void AddScale(Engine& engine, const ModelOptions& options, const UtilitySpecification& utilities,
              RandomParameters& spec, std::vector<std::string>& used) {
  const size_t r = spec.count();
  AddScaleParameters(engine, options, spec, used);
  // ;SCV: "CovS" and the head of the label, held at 0 for a parameter of law C.
  for (size_t k = 0; spec.scale->covariances && k < r; ++k) {
    const RandomParameter& parameter = spec.random[k];
    if (parameter.skew ||
        std::string_view("NCUT").find(parameter.law.letter) == std::string_view::npos) {
      FailSpecification(engine, "Parameter type not valid with ;SCV. Use normal.");
    }
    AddParameter(spec, used, "CovS" + Head(utilities.coefficients[k].label, 4),
                 !parameter.law.has_spread);
  }
  spec.scale->unscaled =
      UnscaledCoefficients(engine, options, utilities,
                           spec.scale->every_coefficient ? utilities.coefficients.size() : r);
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

}  // namespace rorode::random_steps
