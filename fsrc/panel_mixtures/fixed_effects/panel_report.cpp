// The table of a fixed-effects model: its parameters as they are reported, their layout and notes.

#include "panel_mixtures/fixed_effects/panel_report.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "choice/binary/probit_forms.h"
#include "common/engine.h"
#include "common/engine_host.h"
#include "common/model_options.h"
#include "criteria/delta_method.h"
#include "estimation/results/model_report.h"
#include "format/format.h"
#include "likelihoods/counts/count_model.h"
#include "likelihoods/counts/size_distribution_density.h"
#include "numerics/linear_algebra.h"
#include "panel_mixtures/fixed_effects/group_constants.h"
#include "panel_mixtures/fixed_effects/panel_covariance.h"
#include "panel_mixtures/fixed_effects/panel_data.h"
#include "panel_mixtures/fixed_effects/panel_kinds.h"

namespace rorode {
namespace {

// The Poisson forms head the first step's coefficients as such; the negative binomial forms by
// their equation.
std::string SplitHeading(const PanelData& data) {
  if (data.kind.negative_binomial) {
    return data.kind.hurdle ? "Variables in hurdle participation equation"
                            : "Variables in LOGIT regime probability";
  }
  return data.kind.hurdle ? "First Step Estimates of Hurdle Participation Equation"
                          : "First Step Estimates of Zero Inflation Equation";
}

// The slopes of the list that the groups' constants are added to, under `heading`, and the effects
// of the periods after them, under the same heading.
void AddSlopeBlocks(std::vector<ParameterBlock>& blocks, std::string heading, const PanelData& data,
                    std::string_view prefix, BlockRole role) {
  // The periods' effects are the tail of the sample's variables: with 5 names and 2 effects, the
  // first 3 are slopes. The count of effects must not exceed the names, as the subtraction is
  // unsigned.
  const std::vector<std::string> names = NamesOf(data.sample.x);
  const std::span<const std::string> all(names);
  const size_t slopes = names.size() - data.period_effects;
  blocks.push_back(Coefficients(std::move(heading), all.first(slopes), prefix, role));
  if (data.period_effects > 0) {
    blocks.push_back(Coefficients("", all.subspan(slopes), prefix, BlockRole::Effects));
  }
}

// Follows the block order of the count model's own layout and changes only headings and names, so
// that each label stays on its parameter. The one addition is the block of period effects,
// directly after the slopes.
ParameterLayout CountLayoutOf(const PanelData& data) {
  const CountModel& model = *data.count_model;
  const bool split = model.second != SecondEquation::None;
  std::vector<ParameterBlock> blocks;
  for (const ParameterBlock& block : model.layout().blocks) {
    switch (block.role) {
      case BlockRole::Index:
        AddSlopeBlocks(blocks, split ? "Variables in count data regression" : kIndexHeading, data,
                       "B", BlockRole::Index);
        break;
      case BlockRole::SecondIndex:
        blocks.push_back(Coefficients(SplitHeading(data), model.z, "G", BlockRole::SecondIndex));
        break;
      // A role other than the two indexes is taken to be the dispersion. It is named Theta beside
      // a second equation and Alpha without one.
      default:
        if (split) {
          blocks.push_back(
              {"Overdispersion parameter in NegBin model", {{"Theta"}}, BlockRole::Dispersion});
        } else {
          blocks.push_back({"Overdispersion parameter", {{"Alpha"}}, BlockRole::Dispersion});
        }
    }
  }
  return {blocks};
}

}  // namespace

// The order of the blocks here is the order of the reported estimates: Report places the
// frontier's values by it, and PanelModelReport labels the table with it. A new block therefore
// needs a matching one of the same role in SearchLayout. Count models with a general density and
// the heteroscedastic frontier return early with layouts of their own.
ParameterLayout PanelLayout(const PanelData& data) {
  if (data.count_model) return CountLayoutOf(data);
  std::vector<ParameterBlock> blocks;
  // Here the sample's variables are those of the variance of u, since the group constants are
  // added to that index. The frontier's own variables come from frontier_x.
  if (data.kind.heteroscedastic) {
    blocks.push_back(
        Coefficients("Production / Cost parameters", data.frontier_x, "B", BlockRole::Index));
    AddSlopeBlocks(blocks, "Parameters in variance of u (one sided)", data, "D",
                   BlockRole::SecondIndex);
    blocks.push_back({"Variance parameter for v, ln sigma(v)^2", {{"LnSgma_v"}}, BlockRole::Scale});
    return {blocks};
  }
  AddSlopeBlocks(
      blocks,
      data.kind.family == PanelFamily::Frontier ? "Production / Cost parameters" : kIndexHeading,
      data, "B", BlockRole::Index);
  // The exponential duration model shows no sigma because it is held at 1. The linear model shows
  // none either; SearchLayout adds it for both.
  if (data.kind.family == PanelFamily::Limited ||
      (data.kind.family == PanelFamily::Survival && !data.kind.exponential_survival())) {
    blocks.push_back({"Variance parameter given is sigma", {{"Std.Dev."}}, BlockRole::Scale});
  }
  if (data.kind.negative_binomial) {
    blocks.push_back({"Overdispersion parameter", {{"Alpha"}}, BlockRole::Dispersion});
  }
  // The family is tested as well because size_family has a default in every kind. A loglinear
  // model of the exponential family adds no block.
  if (data.kind.size_family == SizeFamily::Gamma && data.kind.family == PanelFamily::Loglinear) {
    blocks.push_back(
        {"Scale parameter for gamma distribution", {{"P_scale"}}, BlockRole::Dispersion});
  }
  if (data.kind.size_family == SizeFamily::Weibull && data.kind.family == PanelFamily::Loglinear) {
    blocks.push_back(
        {"Scale parameter for Weibull distribution", {{"P_scale"}}, BlockRole::Dispersion});
  }
  if (data.kind.size_family == SizeFamily::InverseGaussian &&
      data.kind.family == PanelFamily::Loglinear) {
    blocks.push_back(
        {"Scale parameter for InvGauss distribution", {{"P_scale"}}, BlockRole::Dispersion});
  }
  if (data.kind.family == PanelFamily::Ordered) {
    ParameterBlock thresholds{"Threshold parameters for index", {}, BlockRole::Thresholds};
    // The first threshold is fixed at 0, so 5 outcomes have 4 thresholds and 3 free ones, Mu(01)
    // to Mu(03). Writing the bound as j + 1 keeps the unsigned comparison valid for a count of 0.
    for (size_t j = 1; j + 1 < data.outcome_count; ++j) {
      thresholds.parameters.push_back({format::Text("('Mu(',I2.2,')')", j)});
    }
    blocks.push_back(thresholds);
  }
  if (data.kind.family == PanelFamily::Frontier) {
    // Without variables in the mean there is no block of this role, and Report then passes over
    // its transformation.
    if (data.kind.truncated && !data.mean.empty()) {
      blocks.push_back(Coefficients("Offset [mean=mu(i)] parameters in one sided error", data.mean,
                                    "D", BlockRole::SecondIndex));
    }
    // Sigma stands before the asymmetry parameter here but after it in the search. For the
    // exponential form FrontierScalesOf reads it as the sigma of v alone, otherwise as the root of
    // su^2 + sv^2.
    blocks.push_back({"Variance parameter for v +/- u", {{"Sigma"}}, BlockRole::Scale});
    if (data.kind.exponential) {
      blocks.push_back({"Asymmetry parameter, Theta(u)", {{"Theta(u)"}}, BlockRole::Dispersion});
    } else {
      blocks.push_back({"Asymmetry parameter, lambda", {{"Lambda"}}, BlockRole::Dispersion});
    }
  }
  return {blocks};
}

namespace {

// The order of the notes is the order in which they are handed to the summary: the shape of the
// panel, the skipped groups, the clustering, the missing data, then the model's description and
// the notes that the data gathered.
std::vector<std::string> PanelNotes(const ModelOptions& options, const PanelData& data,
                                    size_t skipped, bool clustered) {
  const size_t groups = data.panel_group_count();
  std::vector<std::string> notes;
  if (options.panel.periods.size > 0) {
    notes.push_back(format::Text("('Sample is',I4,' pds and',I6,' individuals')",
                                 options.panel.periods.size, groups));
  } else {
    notes.push_back(format::Text("('Unbalanced panel has',I7,' individuals')", groups));
  }
  notes.push_back(format::Text("('Skipped',I5,' groups with inestimable ai')", skipped));
  if (clustered) notes.push_back("Cluster correction of VC is based on panel spec.");
  if (data.groups_missing_data > 0) {
    notes.push_back(
        format::Text("('Missing data: Skipped',I9,' individuals.')", data.groups_missing_data));
  }
  notes.push_back(std::string(data.kind.description));
  notes.insert(notes.end(), data.notes.begin(), data.notes.end());
  return notes;
}

// Of the frontier whose variance of u is that of each firm: the root of the mean of su(i,t)^2 over
// the rows of the groups that take part.
FrontierScales HeteroscedasticScalesOf(const PanelData& data, const GroupConstantsFit& fit) {
  // The coefficients of the variance of u, with the periods' effects after them.
  const ParameterLayout searched = SearchLayout(data);
  const size_t k = data.sample.x.size();
  // One view covers the coefficients and the period effects because SearchLayout keeps the effects
  // directly after the second index. Its k entries match the sample's variables in order.
  const VectorView d =
      VectorView(fit.common).subspan(searched.range(BlockRole::SecondIndex).first, k);
  double sum = 0, count = 0;
  for (size_t g = 0; g < data.sample.groups.size(); ++g) {
    // A group without an estimable constant has no usable variance, so its rows enter neither the
    // sum nor the count.
    if (!data.estimable[g]) continue;
    for (size_t i = data.sample.groups[g].begin; i < data.sample.groups[g].end; ++i) {
      double h = fit.constants[g];
      for (size_t j = 0; j < k; ++j) h += d[j] * data.sample.x[j][i];
      // The bounds keep exp finite, so that one extreme row cannot turn the mean into infinity.
      sum += std::exp(std::clamp(h, -100.0, 100.0));
      ++count;
    }
  }
  const double ln_sv2 = searched.range(BlockRole::Scale).of(fit.common)[0];
  // The search holds ln sv^2, so half of it is exponentiated: -2 gives 0.368. With no rows
  // counted, the divisor of 1 makes the scale of u 0.
  return {std::sqrt(sum / std::max(count, 1.0)), std::exp(ln_sv2 / 2)};
}

// Needs the estimates in the reported order, not the search's. The exponential form has su = 1 /
// theta and its sigma is already sv. The others solve sigma^2 = su^2 + sv^2 and lambda = su / sv:
// sigma 1 and lambda 2 give su = 0.894 and sv = 0.447.
FrontierScales FrontierScalesOf(const PanelData& data, VectorView reported) {
  const ParameterLayout layout = PanelLayout(data);
  const double sigma = layout.range(BlockRole::Scale).of(reported)[0];
  const double last = layout.range(BlockRole::Dispersion).of(reported)[0];
  if (data.kind.exponential) return {1 / last, sigma};
  const double root = std::sqrt(1 + last * last);
  return {sigma * last / root, sigma / root};
}

}  // namespace

ParameterLayout SearchLayout(const PanelData& data) {
  ParameterLayout layout = PanelLayout(data);
  // Moves the first block of the role to the end and leaves the others in their order. The role
  // must be in the layout, since the rotation steps one past the block that was found.
  const auto last = [&layout](BlockRole role) {
    const auto block = std::ranges::find(layout.blocks, role, &ParameterBlock::role);
    std::rotate(block, block + 1, layout.blocks.end());
  };
  if (data.kind.heteroscedastic) {
    // The variance of u, which the constants are added to, comes first.
    last(BlockRole::Index);
    // The two moves turn frontier, variance of u, effects, scale into variance of u, effects,
    // frontier, scale. The scale has to move second, or the frontier would end up behind it.
    last(BlockRole::Scale);
  } else if (data.kind.family == PanelFamily::Frontier) {
    last(BlockRole::Scale);
  }
  // Sigma goes last, so that its position is also the number of parameters before it. Report and
  // AsLinearRegression cut it off on the strength of that.
  if (data.kind.family == PanelFamily::Linear || data.kind.exponential_survival()) {
    layout.blocks.push_back({"", {{"Sigma"}}, BlockRole::Scale});
  }
  return layout;
}

// Turns the search's parameters into the reported ones in two passes: each value is first copied
// to the block of its role, with a derivative of 1, and the transformed blocks then overwrite
// both. The covariance follows from the finished Jacobian by the delta method, so a changed
// formula for an estimate needs its derivatives changed with it.
Reported Report(const PanelData& data, const GroupConstantsFit& fit,
                const SymmetricMatrix& covariance) {
  const PanelKind& kind = data.kind;
  const ParameterLayout searched = SearchLayout(data);
  if (kind.exponential_survival()) {
    // Without the sigma that is held at 1.
    const size_t sigma = searched.range(BlockRole::Scale).first;
    // Sigma is the last parameter, so the leading entries of the vector and the leading square of
    // the covariance are all that remains.
    return {Vector(fit.common.begin(), fit.common.begin() + static_cast<std::ptrdiff_t>(sigma)),
            SubMatrix(covariance, 0, sigma), 1};
  }
  const bool location_scale = kind.family == PanelFamily::Limited ||
                              kind.family == PanelFamily::Linear || kind.location_scale_survival();
  const bool weibull =
      kind.family == PanelFamily::Loglinear && kind.size_family == SizeFamily::Weibull;
  // The remaining models are searched in the parameters that they report, so estimates and
  // covariance pass through unchanged.
  if (!location_scale && !weibull && kind.family != PanelFamily::Frontier) {
    return {fit.common, covariance, 1};
  }
  // Each block of the report takes the search's block of its role, and is then transformed. Only
  // the frontiers place their blocks otherwise; the linear model's table drops sigma after this.
  const ParameterLayout shown = kind.family == PanelFamily::Frontier ? PanelLayout(data) : searched;
  Reported reported{Vector(shown.size()), {}, 1};
  // Rows are the reported parameters and columns the search's. The two orders differ for a
  // frontier, so an index of one side must not be used on the other.
  Matrix jacobian(shown.size(), searched.size());
  // Calls `place` with the reported and the searched position of each parameter of a role. A role
  // that the report lacks is skipped, which lets the optional blocks, such as the period effects,
  // be named without a test.
  const auto each = [&](BlockRole role, const auto& place) {
    const std::optional<ParameterRange> to = shown.find(role);
    if (!to) return;
    const size_t from = searched.range(role).first;
    for (size_t j = 0; j < to->count; ++j) place(to->first + j, from + j);
  };
  for (const ParameterBlock& block : shown.blocks) {
    each(block.role, [&](size_t to, size_t from) {
      reported.estimates[to] = fit.common[from];
      jacobian(to, from) = 1;
    });
  }
  if (location_scale) {
    // (b / sigma, 1 / sigma) to (b, sigma).
    const size_t scale = searched.range(BlockRole::Scale).first;
    // Theta is 1 / sigma and must not be 0. The group constants were searched on the same scale as
    // the slopes, so they take the same factor.
    const double theta = fit.common[scale];
    reported.constant_scale = 1 / theta;
    for (const BlockRole role : {BlockRole::Index, BlockRole::Effects}) {
      each(role, [&](size_t to, size_t from) {
        // Reads fit.common, not the values already copied. With b / sigma = 3 and theta = 2, b is
        // 1.5, with derivatives 0.5 by the slope and -0.75 by theta; the second carries the
        // uncertainty of sigma into the slopes.
        reported.estimates[to] = fit.common[from] / theta;
        jacobian(to, from) = 1 / theta;
        jacobian(to, scale) = -fit.common[from] / (theta * theta);
      });
    }
    each(BlockRole::Scale, [&](size_t to, size_t from) {
      reported.estimates[to] = 1 / theta;
      jacobian(to, from) = -1 / (theta * theta);
    });
  } else if (weibull) {
    // ln P to P.
    each(BlockRole::Dispersion, [&](size_t to, size_t from) {
      reported.estimates[to] = std::exp(fit.common[from]);
      // The derivative of exp is its own value, so this must follow the assignment above.
      jacobian(to, from) = reported.estimates[to];
    });
  } else if (kind.truncated) {
    // (b, m, lambda, theta) to (b, d = lambda m / theta, sigma = 1 / theta, lambda): the mean of u
    // is z'd, and a firm's constant there is on the scale of d.
    const size_t at_lambda = searched.range(BlockRole::Dispersion).first;
    const size_t at_theta = searched.range(BlockRole::Scale).first;
    // Lambda and the frontier's slopes keep their first-pass values; only d and sigma are
    // transformed below.
    const double lambda = fit.common[at_lambda];
    const double theta = fit.common[at_theta];
    if (kind.constant_in_mean) reported.constant_scale = lambda / theta;
    each(BlockRole::SecondIndex, [&](size_t to, size_t from) {
      // With m = 3, lambda = 2 and theta = 4, d is 1.5, and its derivatives are 0.5 by m, 0.75 by
      // lambda and -0.375 by theta.
      reported.estimates[to] = lambda * fit.common[from] / theta;
      jacobian(to, from) = lambda / theta;
      jacobian(to, at_lambda) = fit.common[from] / theta;
      jacobian(to, at_theta) = -lambda * fit.common[from] / (theta * theta);
    });
    each(BlockRole::Scale, [&](size_t to, size_t from) {
      reported.estimates[to] = 1 / theta;
      jacobian(to, from) = -1 / (theta * theta);
    });
  }
  // The other frontiers only place their blocks: sigma before lambda, the frontier before the
  // variance of u.
  reported.covariance = DeltaCovariance(jacobian, covariance);
  return reported;
}

// The linear model's table: the slopes, whose covariance takes the variance of e with the degrees
// of freedom that the constants use, s^2 = SS / (N - G - K). The scale is that s.
Reported AsLinearRegression(const PanelData& data, const GroupConstantsFit& pooled,
                            const Reported& reported, std::vector<std::string>& notes) {
  // The search and the report hold sigma in one place, the search as 1 / sigma; the table shows
  // what comes before it.
  const size_t at_sigma = SearchLayout(data).range(BlockRole::Scale).first;
  // Counts the effects of the periods along with the slopes, so they use up degrees of freedom
  // too.
  const size_t k = data.sample.x.size();
  const double n = static_cast<double>(data.sample.size());
  const double groups = static_cast<double>(data.sample.groups.size());
  const double sigma = reported.estimates[at_sigma];
  // The search's sigma^2 is SS / N, which is undone here. With N = 100, 10 groups, 3 slopes and
  // sigma 0.5, SS is 25, the freedom 87 and s 0.536, and the covariance grows by 100 / 87.
  const double sum_of_squares = n * sigma * sigma;
  // Taken in floating point so that too few rows give a negative number instead of wrapping round;
  // the floor of 1 then keeps the division and the root defined.
  const double freedom = std::max(1.0, n - groups - static_cast<double>(k));
  // The pooled fit must hold its parameters in the same search layout, with 1 / sigma at this
  // place. It has a single constant, hence the further 1 taken from its degrees of freedom.
  const double pooled_sigma = 1 / pooled.common[at_sigma];
  const double ols =
      std::sqrt(n * pooled_sigma * pooled_sigma / std::max(1.0, n - static_cast<double>(k) - 1));
  // Here constant_scale holds s, not the factor for the group constants; that factor stays in
  // `reported`.
  Reported shown{Vector(reported.estimates.begin(),
                        reported.estimates.begin() + static_cast<std::ptrdiff_t>(at_sigma)),
                 (n / freedom) * SubMatrix(reported.covariance, 0, at_sigma),
                 std::sqrt(sum_of_squares / freedom)};
  notes.push_back(format::Text("('Sum of squares=',D24.8)", sum_of_squares));
  notes.push_back(format::Text("(A3,' estimated sigma(e) =',F15.7)", "OLS", ols));
  notes.push_back(format::Text("(A3,' estimated sigma(e) =',F15.7)", "FEM", shown.constant_scale));
  return shown;
}

// An empty result tells PanelModelReport to leave out the notes on sigma. The heteroscedastic form
// needs the fit itself, because its scale of u depends on the group constants and on every row.
std::optional<FrontierScales> FrontierScalesFor(const PanelData& data, const GroupConstantsFit& fit,
                                                const Reported& reported) {
  if (data.kind.family != PanelFamily::Frontier) return std::nullopt;
  return data.kind.heteroscedastic ? HeteroscedasticScalesOf(data, fit)
                                   : FrontierScalesOf(data, reported.estimates);
}

// Takes two sets of estimates: `shown` fills the table, while `reported` serves to count the
// parameters. They differ for the linear model, whose sigma is estimated but not tabled.
ModelReport PanelModelReport(Engine& engine, const ModelOptions& options, const PanelData& data,
                             const GroupConstantsFit& fit, const PanelCovariance& covariance,
                             const Reported& reported, const Reported& shown,
                             const std::optional<FrontierScales>& scales) {
  const PanelKind& kind = data.kind;
  const size_t skipped = static_cast<size_t>(std::ranges::count(data.estimable, false));
  // Each group used adds its constant to the free parameters. A linear model with 3 slopes and 10
  // groups has 14, with sigma among them.
  const Fit whole{.estimates = shown.estimates,
                  .covariance = shown.covariance,
                  .free_count = reported.estimates.size() + fit.groups_used,
                  .log_likelihood = covariance.log_likelihood,
                  .start_log_likelihood = covariance.start_log_likelihood,
                  .exit = fit.exit,
                  .iterations = fit.iterations};
  ModelSummary summary{
      .title = "FIXED EFFECTS " + std::string(kind.name) + " Model",
      .notes = PanelNotes(options, data, skipped, covariance.clustered),
  };
  summary.notes.insert(summary.notes.end(), covariance.notes.begin(), covariance.notes.end());
  if (scales) {
    if (kind.heteroscedastic) summary.notes.push_back("Variances averaged over observations");
    // Both labels have 15 characters, so the equals signs of the two notes line up.
    summary.notes.push_back(format::Text("('Sigma(',A16,F17.5)", "u) (1 sided)  =", scales->u));
    summary.notes.push_back(format::Text("('Sigma(',A16,F17.5)", "v) (symmetric)=", scales->v));
  }
  ModelReport report = LikelihoodReport(engine, options, data.sample, whole, summary);
  report.short_name = kind.table_code;
  // Must agree with shown.estimates in order and length. For the linear model neither has sigma,
  // which is why this is not the search's layout.
  report.table.layout = PanelLayout(data);
  report.statistics.push_back({"LogLNoFE", covariance.pooled_log_likelihood});
  return report;
}

}  // namespace rorode
