/*
 * Turns a command's options into the PanelKind that steers its fixed-effects fit: the family, the
 * labels of its output and the flags that other code tests. Ready-made constants describe the
 * basic models, and PanelKindOf picks among them by model code, searching a table for the
 * loglinear and survival forms. Where options change a model, it amends a copy, so the constants
 * stay as they are. A combination with no fixed-effects form leaves the switch by `break` and
 * reaches the failure at the end, so it is refused and not fitted as a neighbouring model.
 */
#include "panel_mixtures/fixed_effects/panel_kinds.h"

#include "choice/ordered/ordered_forms.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/choice_options.h"
#include "common/options/count_options.h"
#include "count_survival/counts/loglinear.h"
#include "count_survival/frontier/frontier_model.h"

namespace rorode {
namespace {

// The values without member names follow the order of PanelKind's members, so a member inserted
// among the first five would shift them. Names are six characters wide, padded with a space where
// shorter ("Logit "), and table codes are eight; a new kind should keep to both widths.
constexpr PanelKind kProbit{PanelFamily::Binary, "Probit", "PROBIT (normal)  probability model",
                            "ProbtFEM", LinkCdf::Normal};
constexpr PanelKind kLogit{PanelFamily::Binary, "Logit ", "LOGIT (Logistic) probability model",
                           "LogitFEM", LinkCdf::Logistic};
constexpr PanelKind kArctangent{PanelFamily::Binary, "ArcTan", "Arc Tangent probability model",
                                "ArcTngnt", LinkCdf::Arctangent};
constexpr PanelKind kComplementaryLogLog{PanelFamily::Binary, "Cloglg",
                                         "Complementary log log probability", "ClglgFEM",
                                         LinkCdf::ComplementaryLogLog};
constexpr PanelKind kGompertz{PanelFamily::Binary, "Gompit", "Loglog/Gompertz probability model",
                              "LogLgFEM", LinkCdf::Gompertz};
constexpr PanelKind kPoisson{PanelFamily::Count, "Pois. ", "POISSON regression model", "Pois.FEM"};
// `negative_binomial` tells the fit that theta follows the slopes, and so which parameter to hold
// within its range, where no general count model lays out the parameters.
constexpr PanelKind kNegativeBinomial{.family = PanelFamily::Count,
                                      .name = "NegBin",
                                      .description = "Negative binomial regression model",
                                      .table_code = "NegBnFEM",
                                      .negative_binomial = true};
constexpr PanelKind kTobit{PanelFamily::Limited, "Tobit ", "TOBIT (censored) regression model",
                           "TobitFEM"};
constexpr PanelKind kGrouped{.family = PanelFamily::Limited,
                             .name = "Groupd",
                             .description = "Grouped (categorical data) model",
                             .table_code = "GroupdFE",
                             .grouped = true};
constexpr PanelKind kLinear{PanelFamily::Linear, "Linear", "Linear fixed effects regression",
                            "LinRgFEM"};
// The link is left out because PanelKindOf fills it in from the options.
constexpr PanelKind kOrdered{PanelFamily::Ordered, "OrdPrb", "Ordered probability model",
                             "OrdPrFEM"};
// The exponential and heteroscedastic frontiers share this name and table code, and the latter its
// description too, so code has to tell them apart by their flags. With no flag set, this is the
// half normal.
constexpr PanelKind kHalfNormalFrontier{PanelFamily::Frontier, "Frontr",
                                        "Half normal stochastic frontier", "FrntrFEM"};
constexpr PanelKind kExponentialFrontier{.family = PanelFamily::Frontier,
                                         .name = "Frontr",
                                         .description = "Exponential stochastic frontier",
                                         .table_code = "FrntrFEM",
                                         .exponential = true};
// `constant_in_mean` stays off here; PanelKindOf sets it on its copy when the command names a
// model.
constexpr PanelKind kTruncatedFrontier{.family = PanelFamily::Frontier,
                                       .name = "FrnTrn",
                                       .description = "Trunc. normal stochastic frontier",
                                       .table_code = "FrnTrFEM",
                                       .truncated = true};
constexpr PanelKind kHeteroscedasticFrontier{.family = PanelFamily::Frontier,
                                             .name = "Frontr",
                                             .description = "Half normal stochastic frontier",
                                             .table_code = "FrntrFEM",
                                             .heteroscedastic = true};
constexpr PanelKind kTruncation{PanelFamily::Limited, "TrncRg", "TRUNCATED regression model",
                                "TruncFRM"};

// Builds an entry of the table below. The texts are kept as views, so they must outlive the kind,
// as string literals do.
constexpr PanelKind Loglinear(SizeFamily family, std::string_view name,
                              std::string_view description, std::string_view code) {
  return {.family = PanelFamily::Loglinear,
          .name = name,
          .description = description,
          .table_code = code,
          .size_family = family};
}

// Searched by `size_family`, where the first match wins, so a family should appear once. The order
// of the entries has no other effect, and a family left out is refused.
constexpr PanelKind kLoglinearKinds[] = {
    Loglinear(SizeFamily::Exponential, "Expon.", "Exponential regression model", "ExponFEM"),
    Loglinear(SizeFamily::Gamma, "Gamma ", "Gamma loglinear regression model", "GammaFEM"),
    Loglinear(SizeFamily::Weibull, "Weibul", "Weibull loglinear regression model", "WeibulFE"),
    Loglinear(SizeFamily::Power, "Power ", "Power function (loglinear) model", "PowerFEM"),
    Loglinear(SizeFamily::Geometric, "Geomtc", "Geometrc(loglinear) regression mdl", "GeomtrFE"),
    Loglinear(SizeFamily::Rayleigh, "Raylay", "Rayleigh(loglinear) regression mdl", "RaylayFE"),
    Loglinear(SizeFamily::Binomial, "Binoml", "Binomial(loglinear) regression mdl", "BinomlFE"),
    Loglinear(SizeFamily::InverseGaussian, "InvGau", "Inverse Gaussian regression model",
              "NvGauFEM"),
    Loglinear(SizeFamily::ExponentialMean, "ExpReg", "Exponential, normal regression model",
              "ExpnRegr"),
};

constexpr PanelKind Survival(SurvivalForm form, std::string_view name, std::string_view description,
                             std::string_view code) {
  return {.family = PanelFamily::Survival,
          .name = name,
          .description = description,
          .table_code = code,
          .survival_form = form};
}

// Searched by the numeric value of `survival_form`, which is compared with the command's model
// code. The enumerators' values therefore have to agree with those codes, and renumbering them
// would select another model.
constexpr PanelKind kSurvivalKinds[] = {
    Survival(SurvivalForm::Weibull, "SWeibl", "Weibull loglinear survival model", "SweiblFE"),
    Survival(SurvivalForm::Lognormal, "SNorml", "Logormal loglinear survival model", "SNormlFE"),
    Survival(SurvivalForm::Loglogistic, "SLogit", "Loglogistic loglinear survival mdl", "SLogitFE"),
    Survival(SurvivalForm::Exponential, "SExpon", "Exponential survival model", "SExponFE"),
};

// Expects `options.choice` to be present and the Scobit and sequential logits to be ruled out
// already, since a logit form other than the arctangent becomes the plain logit here. The link is
// read only for the probit command, where one without a case of its own gives the probit.
PanelKind BinaryKind(const ModelOptions& options) {
  if (options.code == ModelCode::Logit) {
    return options.choice->logit_form == LogitForm::Arctangent ? kArctangent : kLogit;
  }
  switch (options.choice->link) {
    case ChoiceLink::ExtremeValue:
      return kComplementaryLogLog;
    case ChoiceLink::Gompertz:
      return kGompertz;
    default:
      return kProbit;
  }
}

}  // namespace

// Returns the kind by value, for the caller to keep. The function ends in a failure with no return
// after it, and so relies on FailNotAvailable not coming back.
PanelKind PanelKindOf(Engine& engine, const ModelOptions& options) {
  // A variance or heterogeneity function (;Het, ;Hfn and their like) has a fixed-effects form only
  // in the frontier; REGRESS reads ;Het as White's covariance.
  const HeterogeneityOptions& heterogeneity = options.heterogeneity;
  // Lists of variables count as a request even where the option itself was not given.
  const bool varies = heterogeneity.requested || heterogeneity.has_lists();
  const bool regression = options.code == ModelCode::Regress ||
                          options.code == ModelCode::RegressVerb ||
                          options.code == ModelCode::OlsqVerb;
  // Checked ahead of the switch, so that a probit with a variance function, for example, is
  // refused and not fitted with the function ignored.
  if (varies && options.code != ModelCode::Frontier && !regression) {
    FailNotAvailable(engine, "This model with fixed effects and ;Het or ;Hfn");
  }
  switch (options.code) {
    case ModelCode::Probit:
    case ModelCode::Logit: {
      const LogitForm form = options.choice->logit_form;
      // Neither form has a kind of its own, and BinaryKind would take either for the plain logit.
      if (form == LogitForm::Scobit || form == LogitForm::Sequential) break;
      return BinaryKind(options);
    }
    case ModelCode::Poisson: {
      const CountOptions& count = *options.count;
      // Plain means no zero inflation, no hurdle and no limits. Anything else needs the general
      // count model, even where only limits were given.
      const bool plain = !count.zero_inflation && !count.hurdle && options.limits.values.empty();
      const bool poisson = count.form == CountForm::Poisson;
      // Combined with zero inflation, a hurdle or limits, this form fails the test here and is
      // refused by the test of the form below.
      if (count.form == CountForm::EndogenousStratification && plain) {
        PanelKind kind = kNegativeBinomial;
        // `negative_binomial` stays set from the copied kind. The flag for stratification then
        // keeps the fit from treating the parameter, an alpha, as a theta with a range.
        kind.general_count = true;
        kind.endogenous_stratification = true;
        kind.name = "NBEndS";
        kind.description = "Endogenously stratified NegBin";
        kind.table_code = "NBEndSFE";
        return kind;
      }
      if (!poisson && count.form != CountForm::NegativeBinomial) break;
      PanelKind kind = poisson ? kPoisson : kNegativeBinomial;
      if (plain) return kind;
      // With limits alone, neither branch below applies, and the kind keeps the labels of the
      // plain model with only this flag added.
      kind.general_count = true;
      // Zero inflation is tested first, so it decides the labels if a hurdle is set as well, and
      // the hurdle flag then stays off.
      if (count.zero_inflation) {
        kind.name = poisson ? "PsnZIP" : "NgBZIP";
        kind.description =
            poisson ? "Zero inflated Poisson regression" : "Zero inflated negative binoimial";
        kind.table_code = poisson ? "PoissnFE" : "NegBinFE";
      } else if (count.hurdle) {
        kind.hurdle = true;
        kind.name = poisson ? "PsnHrd" : "NBHrdl";
        kind.description =
            poisson ? "Poisson hurdle regression model" : "Negative binomial hurdle regression";
        kind.table_code = poisson ? "PsnHrdle" : "NBHurdle";
      }
      return kind;
    }
    case ModelCode::Tobit:
      return kTobit;
    case ModelCode::Truncation:
      return kTruncation;
    case ModelCode::Grouped:
      return kGrouped;
    case ModelCode::Regress:
    case ModelCode::RegressVerb:
    case ModelCode::OlsqVerb:
      return kLinear;
    case ModelCode::Ordered: {
      PanelKind kind = kOrdered;
      // Only the link varies; the name, description and table code are the same for each ordered
      // model.
      kind.link = OrderedLinkOf(options).cdf;
      return kind;
    }
    case ModelCode::Frontier: {
      const FrontierSpec spec = ReadFrontierSpec(engine, options);
      // The inefficiency that decays over the periods (;Model=B) has no fixed-effects form.
      if (spec.panel == FrontierPanel::TimeVarying) break;
      // Plain means that no variables are listed for the mean of u or for either variance. A half
      // normal or exponential frontier with such lists must not pass as the plain one, which would
      // leave them out of the fit.
      const bool plain = spec.mean.empty() && spec.u_variance.empty() && spec.v_variance.empty();
      if (plain && spec.form == FrontierForm::HalfNormal) return kHalfNormalFrontier;
      if (plain && spec.form == FrontierForm::Exponential) return kExponentialFrontier;
      if (spec.form == FrontierForm::Truncated || spec.form == FrontierForm::BatteseCoelliMean) {
        // With a ;Model= named, each firm's constant is in the mean of its inefficiency.
        PanelKind kind = kTruncatedFrontier;
        // Decides where the group's constant goes: when set, the fitted values add it to the mean
        // of u; otherwise it belongs to the frontier and is part of the residual.
        kind.constant_in_mean = options.model.code != 0;
        return kind;
      }
      // ;Het;Hfu=list: the variance of u is exp(d'w) times that of each firm.
      if (options.heterogeneity.requested && spec.form == FrontierForm::HalfNormal &&
          !spec.u_variance.empty() && spec.v_variance.empty()) {
        return kHeteroscedasticFrontier;
      }
      // Reached, for example, by an exponential frontier with a list for a variance, or by a half
      // normal with one for the variance of v.
      break;
    }
    case ModelCode::Loglinear: {
      // The model code is first translated to a family, unlike the survival codes below, which are
      // compared directly.
      const SizeFamily family = LoglinearFamily(options.model.code);
      for (const PanelKind& kind : kLoglinearKinds) {
        if (kind.size_family == family) return kind;
      }
      break;
    }
    case ModelCode::Survival:
      for (const PanelKind& kind : kSurvivalKinds) {
        if (static_cast<int>(kind.survival_form) == options.model.code) return kind;
      }
      break;
    default:
      break;
  }
  // The common end of the refused cases: a model code without a case, a form that left its case by
  // `break`, or a table search without a match.
  FailNotAvailable(engine, "This model with fixed effects");
}

}  // namespace rorode
