// The forms of FRONTIER as the options choose them, and what every form shares.

#include <algorithm>
#include <cmath>

#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/frontier_options.h"
#include "count_survival/frontier/frontier_model.h"
#include "estimation/gather_sample.h"
#include "format/format.h"
#include "numerics/probability/normal.h"

namespace rorode {
namespace {

// Turns the options of a FRONTIER command into a FrontierSpec and supplies the small pieces that
// the forms share. ReadFrontierSpec begins with the form its model code selects, then lets the
// lists and the panel options change that form, and its branches return early, so their order
// decides which option wins. The branches also settle whether a stored list carries ONE, which
// differs by form. The rest lays out the parameters, with strata constants between the regressors
// and the form's blocks, and gives the mean and bounds of u given a residual, which
// NormalPosterior prepares for the normal forms.
[[noreturn]] void Refuse(Engine& engine, std::string_view text) {
  Fail(engine, Message::FrontierOptionRefused, text);
}

// Drops ONE wherever it stands, so the result has it exactly once and in front: Z, ONE, W becomes
// ONE, Z, W, and an empty list becomes ONE alone.
TermList WithConstantFirst(const TermList& list) {
  TermList rebuilt{Term(VariableId::One)};
  for (const Term& term : list) {
    if (!term.is_one()) rebuilt.push_back(term);
  }
  return rebuilt;
}

// A constant already in the list keeps its place; ONE goes to the end just when there is none. An
// empty list becomes ONE alone.
TermList WithConstantLast(TermList list) {
  if (!HasConstant(list)) list.push_back(Term(VariableId::One));
  return list;
}

// Codes 2, 8 and 13 take the default here, and ReadFrontierSpec tests for them itself. Codes 9 and
// 10 share a form and are told apart by tied_scaling.
FrontierForm FormOfCode(int code) {
  switch (code) {
    case 1:
      return FrontierForm::Truncated;
    case 4:
      return FrontierForm::Exponential;
    case 6:
      return FrontierForm::Gamma;
    case 9:
    case 10:
      return FrontierForm::Scaling;
    case 11:
      return FrontierForm::BatteseCoelliMean;
    case 14:
      return FrontierForm::Rayleigh;
    default:
      return FrontierForm::HalfNormal;
  }
}

void ReadScaling(Engine& engine, const ModelOptions& options, FrontierSpec& spec) {
  if (options.variables.rh2.empty()) {
    Refuse(engine, "Scaling model requires ;RH2=list. (Else use ;HET;HFu &/or v)");
  }
  spec.mean = WithoutConstant(options.variables.rh2);
  if (spec.mean.empty()) Refuse(engine, "Scaling model requires ;RH2=list of variables (not ONE)");
  // The constant is ignored in this test, so ;HFV=ONE passes and is then cleared.
  if (!WithoutConstant(spec.v_variance).empty()) {
    Refuse(engine, "Scaling can only have HFU. s(v) is a constant.");
  }
  spec.v_variance.clear();
  spec.u_variance = WithoutConstant(spec.u_variance);
  spec.tied_scaling = options.model.code == 10;
  // The ;HFU list takes the place of ;RH2 and u_variance is left empty. With ;RH2=W and
  // ;HFU=ONE,Z1,Z2 the mean becomes Z1, Z2 and mean_variables is 2, which is why the count comes
  // last.
  if (spec.tied_scaling) {
    if (spec.u_variance.empty()) Refuse(engine, "SC form of frontier scaling requires ;HFU=list");
    spec.mean = spec.u_variance;
    spec.u_variance.clear();
  }
  spec.mean_variables = spec.mean.size();
}

}  // namespace

// HalfNormal is the one form that reaches the default. A new form needs its own case, or its fits
// would be stored as half normal ones.
PredictionKind StoredKindOf(FrontierForm form) {
  switch (form) {
    case FrontierForm::Exponential:
      return PredictionKind::ExponentialFrontier;
    case FrontierForm::Rayleigh:
      return PredictionKind::RayleighFrontier;
    case FrontierForm::Truncated:
      return PredictionKind::TruncatedNormalFrontier;
    case FrontierForm::Heteroscedastic:
      return PredictionKind::HeteroscedasticHalfNormalFrontier;
    case FrontierForm::HeteroscedasticTruncated:
      return PredictionKind::HeteroscedasticTruncatedFrontier;
    case FrontierForm::Gamma:
      return PredictionKind::GammaFrontier;
    case FrontierForm::Scaling:
      return PredictionKind::ScalingFrontier;
    case FrontierForm::BatteseCoelliMean:
      return PredictionKind::BatteseCoelliFrontier;
    default:
      return PredictionKind::HalfNormalFrontier;
  }
}

bool IsPanelFrontier(const ModelOptions& options) {
  return options.panel.requested || options.panel.periods.given();
}

// options.frontier must be set, since it is dereferenced at once.
FrontierSpec ReadFrontierSpec(Engine& engine, const ModelOptions& options) {
  const FrontierOptions& frontier = *options.frontier;
  FrontierSpec spec{.form = FormOfCode(options.model.code),
                    .sign = frontier.cost ? -1.0 : 1.0,
                    .corrected_least_squares = options.model.code == 2,
                    .local_regression = frontier.local_regression || options.model.code == 13,
                    .u_variance = options.heterogeneity.effect_variance,
                    .v_variance = options.heterogeneity.variance};
  const bool het = options.heterogeneity.requested;
  // Taken before any branch trims or clears the lists, so a list holding ONE alone still counts as
  // given.
  const bool has_lists = !spec.u_variance.empty() || !spec.v_variance.empty();
  const bool is_panel = IsPanelFrontier(options);
  const TermList& rh2 = options.variables.rh2;

  if (spec.form == FrontierForm::Scaling) {
    ReadScaling(engine, options, spec);
    return spec;
  }
  if (options.model.code == 8) {
    if (!is_panel) Refuse(engine, "Battese-Coelli model requires a panel data set.");
    if (het) Refuse(engine, "Battese-Coelli model does not support hetero.");
    spec.panel = FrontierPanel::TimeVarying;
    // ;HFU describes the decay in this model, so the list moves there before u_variance is
    // cleared. The form itself stays half normal, and a mean exists just when ;Rh2 is given.
    spec.decay = WithoutConstant(spec.u_variance);
    spec.common_alpha = options.frontier->common_alpha;
    // The size is that after ONE is removed: ONE, Z1, Z2 splits into Z1 and Z2, while Z1, Z2, Z3
    // is refused. An empty list passes.
    if (spec.common_alpha && spec.decay.size() % 2 != 0) {
      Refuse(engine, "Battese-Coelli model with ;Alpha needs two halves of the ;HFU list.");
    }
    spec.u_variance.clear();
    spec.v_variance.clear();
    spec.mean = rh2.empty() ? TermList{} : WithConstantLast(rh2);
    spec.mean_variables = WithoutConstant(rh2).size();
    return spec;
  }
  const bool exponential =
      spec.form == FrontierForm::Exponential || spec.form == FrontierForm::Gamma;
  // The Rayleigh form has no mean of u to shift.
  if (!rh2.empty() && !exponential && spec.form != FrontierForm::Rayleigh) {
    spec.mean = WithConstantLast(rh2);
    spec.mean_variables = WithoutConstant(rh2).size();
    if (spec.form != FrontierForm::BatteseCoelliMean) spec.form = FrontierForm::Truncated;
  }
  if (spec.form == FrontierForm::Truncated && spec.mean.empty()) {
    spec.mean = {Term(VariableId::One)};
  }
  // Returns before the panel is set, so this form keeps FrontierPanel::None even with ;Panel.
  if (spec.form == FrontierForm::BatteseCoelliMean) {
    if (spec.mean.empty()) spec.mean = {Term(VariableId::One)};
    spec.u_variance.clear();
    spec.v_variance.clear();
    return spec;
  }
  // The lists alone select this form, without ;Het, and the return leaves the panel at None.
  if (spec.form == FrontierForm::Truncated && has_lists) {
    spec.form = FrontierForm::HeteroscedasticTruncated;
    if (spec.mean.empty()) spec.mean = {Term(VariableId::One)};
    spec.u_variance = WithoutConstant(spec.u_variance);
    spec.v_variance = WithoutConstant(spec.v_variance);
    return spec;
  }
  if (het && !has_lists) Refuse(engine, "Frontier with ;HET must give ;HFv and/or ;HFu.");
  if (is_panel) spec.panel = FrontierPanel::TimeInvariant;
  // The Rayleigh form reads its lists as the cross section does, for its half normal start.
  if (is_panel && spec.form != FrontierForm::Rayleigh) {
    spec.u_variance = WithoutConstant(spec.u_variance);
    spec.v_variance = WithoutConstant(spec.v_variance);
    if (spec.form == FrontierForm::Gamma) FailNotAvailable(engine, "This frontier for a panel");
    if (spec.form == FrontierForm::Exponential) spec.v_variance.clear();
    // With ;Rh2 the truncated form is fitted without the panel structure; with ONE alone as its
    // mean it stays time invariant.
    if (spec.form == FrontierForm::Truncated && !rh2.empty()) spec.panel = FrontierPanel::None;
    return spec;
  }
  if (!het) {
    spec.u_variance.clear();
    spec.v_variance.clear();
    return spec;
  }
  // ExponentialLayout has theta and sv as parameters of their own, so these lists hold just the
  // heterogeneity variables.
  if (exponential) {
    spec.u_variance = WithoutConstant(spec.u_variance);
    spec.v_variance = WithoutConstant(spec.v_variance);
  } else if (spec.form == FrontierForm::Rayleigh) {
    spec.u_variance = WithConstantFirst(spec.u_variance);
    spec.v_variance = WithConstantFirst(spec.v_variance);
  } else {
    // Only the half normal gets this far, as a truncated form with lists has returned and one
    // without them was refused. A missing list becomes ONE: ;Het;HFu=Z gives ONE, Z for u and ONE
    // for v.
    spec.form = FrontierForm::Heteroscedastic;
    spec.u_variance = WithConstantFirst(spec.u_variance);
    spec.v_variance = WithConstantFirst(spec.v_variance);
  }
  return spec;
}

SeriesList FrontierProblem::frontier_regressors() const { return Joined(sample.x, strata); }

// The block order must match the column order of frontier_regressors. With 3 regressors and 2
// dummies, the coefficients are 0 to 2, the strata 3 and 4, and the form's blocks start at 5.
ParameterLayout FrontierProblem::Layout(std::vector<ParameterBlock> form_blocks) const {
  ParameterLayout layout{Coefficients("Deterministic Component of Stochastic Frontier Model",
                                      sample.x, "B", BlockRole::Index)};
  if (!strata.empty()) {
    layout.blocks.push_back(
        Coefficients("Dummy variables for strata", strata, "S", BlockRole::StrataConstants));
  }
  for (ParameterBlock& block : form_blocks) layout.blocks.push_back(std::move(block));
  return layout;
}

// Relies on Layout putting the index first and the strata directly after it, so that one range
// from 0 covers both.
ParameterRange FrontierCoefficients(const ParameterLayout& layout) {
  const auto strata = layout.find(BlockRole::StrataConstants);
  return {0, strata ? strata->end() : layout.range(BlockRole::Index).end()};
}

// A negative signed residual raises the centre. With mu = 0, su2 = 1, sv2 = 3 and a residual of
// -2, the centre is 2 / 4 = 0.5 and the spread sqrt(3 / 4) = 0.866. Both variances must be
// positive, because the functions that use the result divide by the spread.
Posterior NormalPosterior(double signed_residual, double mu, double su2, double sv2) {
  const double total = su2 + sv2;
  return {.centre = (mu * sv2 - su2 * signed_residual) / total,
          .spread = std::sqrt(su2 * sv2 / total)};
}

std::string OrientationLine(double sign) {
  return sign > 0 ? "Stochastic Production Frontier, e = v-u"
                  : "Stochastic Cost Frontier Model, e = v+u";
}

std::vector<ParameterName> ListParameters(const SeriesList& list, std::string_view prefix) {
  std::vector<ParameterName> names;
  for (const std::string& name : NamesOf(list)) {
    names.push_back({name, prefix.empty() ? "" : std::string(prefix) + "_" + name});
  }
  return names;
}

// The ratio functions work in units of the spread and depend on z alone, so the result is scaled
// back by the spread and then by the unit's factor.
double ConditionalMean(const Posterior& posterior) {
  const double z = posterior.centre / posterior.spread;
  switch (posterior.law) {
    case Posterior::Law::Given:
      return posterior.factor * posterior.value;
    case Posterior::Law::Rayleigh:
      return posterior.factor * posterior.spread * RayleighMeanRatio(z).value;
    case Posterior::Law::TruncatedNormal:
      break;
  }
  return posterior.factor * posterior.spread * TruncatedNormalMeanRatio(z).value;
}

std::optional<std::pair<double, double>> ConditionalBounds(const Posterior& posterior,
                                                           double level) {
  if (posterior.law != Posterior::Law::TruncatedNormal) return std::nullopt;
  // Each tail gets half of what the level leaves out: 0.95 gives a = 0.025. With z = 0, p is 0.5,
  // and the bounds are about 0.031 and 2.24 spreads.
  const double a = (1 - level) / 2;
  const double z = posterior.centre / posterior.spread;
  const double p = StandardNormalCdf(z);
  // Phi^-1(1 - c Phi(z)) = -Phi^-1(c Phi(z)), which keeps its digits when Phi(z) is small.
  const auto bound = [&](double c) {
    return posterior.factor * posterior.spread * (z - InverseNormalCdf(c * p));
  };
  // The larger c gives the lower bound. It is nonnegative in exact arithmetic, and the max removes
  // a rounding error below 0.
  return std::pair{std::max(bound(1 - a), 0.0), bound(a)};
}

// Gamma uses su^2 itself while the last line uses the variance of u: with su^2 = 1, sv^2 = 3 and
// the default share they are 0.25 and about 0.108. The two variances must not both be 0, or these
// ratios are undefined.
std::vector<std::string> VarianceLines(double sigma_u2, double sigma_v2, double variance_of_u) {
  const double total = sigma_u2 + sigma_v2;
  const double var_u = variance_of_u * sigma_u2;
  return {
      format::Text("('Variances: Sigma-squared(v)=',F11.5)", sigma_v2),
      format::Text("('           Sigma-squared(u)=',F11.5)", sigma_u2),
      format::Text("('           Sigma(',A1,')        =',F11.5)", "v", std::sqrt(sigma_v2)),
      format::Text("('           Sigma(',A1,')        =',F11.5)", "u", std::sqrt(sigma_u2)),
      format::Text("('Sigma = Sqr[(s^2(u)+s^2(v)]=',F11.5)", std::sqrt(total)),
      format::Text("('Gamma = sigma(u)^2/sigma^2 =',F11.5)", sigma_u2 / total),
      format::Text("('Var[u]/{Var[u]+Var[v]}     =',F11.5)", var_u / (var_u + sigma_v2)),
  };
}

}  // namespace rorode
