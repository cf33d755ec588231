// The models that have a fixed-effects form, with the names that their results go by.
#pragma once

#include <cstddef>
#include <string_view>

#include "likelihoods/counts/size_distribution_density.h"
#include "likelihoods/survival/survival_laws.h"
#include "numerics/probability/links.h"

namespace rorode {

class Engine;
struct ModelOptions;

// The most rows of a group, and the most groups.
inline constexpr size_t kLargestGroup = 1000;
inline constexpr size_t kLargestGroupCount = 100'000;

enum class PanelFamily {
  Binary,     // P(y = 1) = F(x'b + a), or a proportion
  Count,      // E[y] = exp(x'b + a)
  Limited,    // a censored or truncated normal regression
  Ordered,    // y = j when x'b + a + e lies between thresholds j - 1 and j, the first of them 0
  Frontier,   // y = x'b + a + v -+ u, u half normal, exponential or truncated normal; or a in su
  Loglinear,  // a positive or bounded outcome whose scale is exp(x'b + a)
  Survival,   // durations, some censored, whose log has mean x'b + a
  Linear,     // y = x'b + a + e, e normal
};

struct PanelKind {
  PanelFamily family = PanelFamily::Binary;
  std::string_view name;         // in the title: "FIXED EFFECTS Logit Model"
  std::string_view description;  // a line of the results box
  std::string_view table_code;   // under which ;Table= keeps the results
  LinkCdf link = LinkCdf::Normal;
  bool negative_binomial = false;
  // A count model with a limit, zero inflation or a hurdle, by the general count density.
  bool general_count = false;
  bool hurdle = false;
  // The negative binomial of a count sampled in proportion to itself (on site).
  bool endogenous_stratification = false;
  bool exponential = false;  // of the frontier's inefficiency
  bool truncated = false;    // of the frontier's inefficiency: a normal with mean z'd, cut at 0
  // Of the truncated frontier (;Model= given): the group constants are in the mean of u, and the
  // frontier keeps its own constant.
  bool constant_in_mean = false;
  // Of the frontier: half normal with su^2 = exp(d'w + a), the group constant a in the variance
  // of u in place of the frontier, which keeps its own constant.
  bool heteroscedastic = false;
  bool grouped = false;  // a limited outcome seen only as its cell
  SizeFamily size_family = SizeFamily::Exponential;
  SurvivalForm survival_form = SurvivalForm::Weibull;

  // The half-normal or exponential frontier, whose u has no mean or variance function.
  constexpr bool plain_frontier() const {
    return family == PanelFamily::Frontier && !truncated && !heteroscedastic;
  }
  // The index of the density that a group's constant is added to.
  constexpr size_t constant_index() const { return constant_in_mean ? 1 : 0; }
  // The exponential duration model: the Weibull with its sigma held at 1.
  constexpr bool exponential_survival() const {
    return family == PanelFamily::Survival && survival_form == SurvivalForm::Exponential;
  }
  // A duration model of ln t = x'b + sigma w, which is searched in (b / sigma, 1 / sigma), where
  // its log-likelihood is concave.
  constexpr bool location_scale_survival() const {
    return family == PanelFamily::Survival && survival_form != SurvivalForm::Exponential;
  }
};

// The kind of the command's model. Ends the command with "not available" for a model whose fixed
// effects form is not built.
PanelKind PanelKindOf(Engine& engine, const ModelOptions& options);

}  // namespace rorode
