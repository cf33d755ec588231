// The true fixed-effects frontier y(i,t) = a(i) + x(i,t)'b + v(i,t) - S u(i,t) by the method of
// moments: the within regression gives b, and the second and third moments of its residuals,
// corrected for the within transformation, give su and sv (Wikstrom, 2016).

#include <algorithm>
#include <cmath>
#include <numbers>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/frontier_options.h"
#include "common/output.h"
#include "common/run_control.h"
#include "common/scalar_table.h"
#include "count_survival/frontier/special_frontiers.h"
#include "criteria/delta_method.h"
#include "criteria/sandwich.h"
#include "estimation/gather_sample.h"
#include "estimation/results/predictions.h"
#include "format/format.h"
#include "numerics/factorization.h"
#include "numerics/linear_algebra.h"
#include "numerics/probability/normal.h"

namespace rorode {
namespace {

// Takes the slopes from a regression on within-group deviations, then solves the second and third
// moments of its residuals for the two standard deviations, with no likelihood search. FitWithin
// runs first and SolveMoments works on its residuals; either may refuse the sample, and only after
// both succeed are series kept and the model reported. The residuals carry the sign S from
// FitWithin onward, so production and cost share the same formulas and the sign is undone only for
// the residuals that are kept. The log likelihood is merely evaluated at the moment estimates.
constexpr double kPi = std::numbers::pi;

[[noreturn]] void Refuse(Engine& engine, std::string_view text) {
  Fail(engine, Message::MomentsFrontierRefused, text);
}

// `effects` has one entry per group and `residuals` one per sample row. Because S * S = 1,
// multiplying the residual by S turns v - S u into S v - u, so inefficiency pulls the residual
// down for production and cost alike, and SolveMoments can expect a negative third moment in both
// cases.
struct WithinFit {
  Vector slopes;
  SymmetricMatrix covariance;  // clustered by group
  Vector effects;              // a(g)
  Vector residuals;            // S (y - a(g) - x'b), whose mean is 0 in each group
};

WithinFit FitWithin(Engine& engine, const EstimationSample& sample, const SeriesList& x,
                    double sign) {
  const GroupLayout& groups = sample.groups;
  const size_t k = x.size();
  const size_t n = sample.size();
  const Series& y = sample.y();
  Matrix within(n, k);
  Vector dy(n);
  Vector y_means(groups.size());
  Matrix x_means(groups.size(), k);
  // Each group takes two passes, since a deviation can be formed only when the group's mean is
  // complete. Adding y / t row by row gives the mean without a separate sum.
  for (size_t g = 0; g < groups.size(); ++g) {
    const Block rows = groups[g];
    const double t = static_cast<double>(rows.size());
    for (size_t i = rows.begin; i < rows.end; ++i) {
      y_means[g] += y[i] / t;
      for (size_t j = 0; j < k; ++j) x_means(g, j) += x[j][i] / t;
    }
    for (size_t i = rows.begin; i < rows.end; ++i) {
      dy[i] = y[i] - y_means[g];
      for (size_t j = 0; j < k; ++j) within(i, j) = x[j][i] - x_means(g, j);
    }
  }
  // Only the lower triangle is accumulated, with b <= a, because SymmetricMatrix stands for both
  // halves. `within` and `dy` have mean 0 in each group, so no constant is needed in these normal
  // equations.
  SymmetricMatrix moments(k);
  Vector cross(k);
  for (size_t i = 0; i < n; ++i) {
    for (size_t a = 0; a < k; ++a) {
      cross[a] += within(i, a) * dy[i];
      for (size_t b = 0; b <= a; ++b) moments(a, b) += within(i, a) * within(i, b);
    }
  }
  // A regressor that is constant within every group has only zero deviations and makes the matrix
  // singular, so it ends here along with true collinearity. A model with no regressors but the
  // constant has k = 0 and is refused too. Refuse does not return, which is why `inverse` may be
  // dereferenced below without another test.
  const std::optional<SymmetricMatrix> inverse = InvertSymmetricMatrix(moments);
  if (!inverse || k == 0) {
    ReportNumberedMessage(engine, Message::RegressorsCollinear);
    Refuse(engine, "Data are collinear or some X(k) has no w/in variation");
  }
  WithinFit fit{
      .slopes = *inverse * cross, .effects = Vector(groups.size()), .residuals = Vector(n)};
  SymmetricMatrix meat(k);
  for (size_t g = 0; g < groups.size(); ++g) {
    fit.effects[g] = y_means[g] - Dot(x_means.row(g), fit.slopes);
    // The score is summed over the whole group before its outer product is taken, which allows for
    // correlation between the rows of a group. The sign in the residual does not matter here,
    // since each product contains it twice.
    Vector score(k);
    for (size_t i = groups[g].begin; i < groups[g].end; ++i) {
      fit.residuals[i] = sign * (dy[i] - Dot(within.row(i), fit.slopes));
      AddScaled(score, fit.residuals[i], within.row(i));
    }
    for (size_t a = 0; a < k; ++a) {
      for (size_t b = 0; b <= a; ++b) meat(a, b) += score[a] * score[b];
    }
  }
  fit.covariance = Sandwich(*inverse, meat);
  return fit;
}

struct MomentEstimates {
  double sigma_u = 0;
  double sigma_v = 0;
  double lambda = 0;
  double sigma = 0;
  double variance_of_sigma_u = 0;
  double variance_of_lambda = 0;
};

// Moments come first, then the two refusals, then the estimates and their delta-method variances.
// For example, m3 = -0.008 gives su = 1.6615 * 0.2 = 0.332; with m2 = 0.1, v2 = 0.1 - 0.3634 *
// 0.1104 = 0.0599, so sv = 0.245 and lambda = 1.36.
MomentEstimates SolveMoments(Engine& engine, const GroupLayout& groups, VectorView e) {
  const double n = static_cast<double>(e.size());
  const double g = static_cast<double>(groups.size());
  const double mean_size = n / g;
  double s2 = 0, s3 = 0, s4 = 0, s5 = 0, s6 = 0;
  for (const double r : e) {
    const double r2 = r * r;
    s2 += r2, s3 += r2 * r, s4 += r2 * r2, s5 += r2 * r2 * r, s6 += r2 * r2 * r2;
  }
  // Taking out the group means costs one degree of freedom per group, hence n - g. With 50 groups
  // of 4 rows the divisor is 150, and the factor on the third moment is 4 / (4 - 2) = 2.
  const double m2 = s2 / (n - g);
  // The within transformation shrinks the third moment by (T - 2) / T.
  const double m3 = mean_size / (mean_size - 2) * s3 / (n - g);
  // For the sampling variances the moments are plain means over n: the variance of a mean of
  // squares is (E[r^4] - E[r^2]^2) / n, and the covariance of the mean square with the mean cube
  // needs the fifth power.
  const double m2bar = s2 / n;
  const double m3bar = s3 / n;
  const double var_m2 = (s4 / n - m2bar * m2bar) / n;
  const double var_m3 = (s6 / n - m3bar * m3bar) / n;
  const double cov_m23 = (s5 / n - m2bar * m3bar) / n;

  // In a group of two the residuals are +r and -r, so their cubes cancel and the third moment says
  // nothing. At an average size of exactly 2 the factor above divides by zero and m3 is not a
  // number, which passes `m3 > 0` as false; the second test, written as a negation, still catches
  // it. The message is chosen by the size, so a small panel is not blamed on skewness.
  if (m3 > 0 || !(mean_size > 2)) {
    engine.scalars().SetResultScalar("WRNGSKEW", 1);
    engine.scalars().SetResultScalar("TFEMLE", 0);
    Refuse(engine, mean_size > 2 ? "Within groups residuals have the wrong skewness"
                                 : "Average group size must exceed 2 for the MoM estimator.");
  }
  MomentEstimates estimates;
  const double u_variance_share = (kPi - 2) / kPi;
  // su = c1 (-m3)^(1/3), from m3 = -su^3 sqrt(2/pi) (4/pi - 1).
  const double c1 = std::sqrt(kPi / 2) * std::cbrt(2 / (4 - kPi));
  estimates.sigma_u = c1 * std::cbrt(-m3);
  // The variance of the half normal u is (1 - 2/pi) su^2, not su^2, so that share is what is taken
  // from m2 to leave the variance of v.
  const double v2 = m2 - u_variance_share * estimates.sigma_u * estimates.sigma_u;
  // A large third moment beside a small second one can leave nothing for v. The negated comparison
  // also stops a value that is not a number, before the square root and the divisions by sv.
  if (!(v2 > 0)) {
    engine.scalars().SetResultScalar("WRNGSKEW", 1);
    engine.scalars().SetResultScalar("TFEMLE", 0);
    Refuse(engine, "MoM estimator of sigma(v)^2 is not positive.");
  }
  const double su = estimates.sigma_u;
  const double sv = std::sqrt(v2);
  estimates.sigma_v = sv;
  estimates.lambda = su / sv;
  estimates.sigma = std::sqrt(v2 + su * su);
  // The delta method from (m2, m3). No third moment leaves su at 0 with no variance.
  const double gu = m3 < 0 ? -c1 / (3 * std::cbrt(m3 * m3)) : 0.0;
  // g2 and g3 are the derivatives of sv by m2 and m3, the latter through su, and gl is that of
  // lambda = su / sv by sv. Since su and sv both move with m3 they are correlated, so the variance
  // of lambda needs cov_uv as well as the two variances.
  const double g2 = 0.5 / sv;
  const double g3 = -u_variance_share * su * gu / sv;
  const double gl = -su / (sv * sv);
  const double var_u = gu * gu * var_m3;
  const double var_v = g3 * g3 * var_m3 + 2 * g2 * g3 * cov_m23 + g2 * g2 * var_m2;
  const double cov_uv = gu * (g3 * var_m3 + g2 * cov_m23);
  estimates.variance_of_sigma_u = var_u;
  estimates.variance_of_lambda = var_u / (sv * sv) + 2 * gl * cov_uv / sv + gl * gl * var_v;
  return estimates;
}

// An empty result means either that the option was not given or that no variable could be prepared
// for it. The caller treats both alike and stores nothing.
std::optional<VariableId> KeptVariable(Engine& engine, const ModelOptions& options,
                                       const OptionText& name) {
  return name ? PrepareKeptVariable(engine, options, *name) : std::nullopt;
}

std::string Squeezed(std::string name) {
  std::erase(name, ' ');
  return name;
}

// Each value takes 9 characters and the unit number 5, so a full line of eight periods is 8 * 9 +
// 5 = 77 wide. A longest group of 3 gives a rule of 32, while one of 12 is capped at 77 and wraps
// after the eighth period.
void ListEfficiencies(Engine& engine, const GroupLayout& groups, VectorView efficiency) {
  Output& out = engine.out();
  const size_t longest = groups.largest_size();
  const std::string rule(std::min<size_t>(9 * longest + 5, 77), '-');
  out.Blank();
  out.Line("('Estimated Technical/Cost Efficiency')");
  out.WriteOutputLine(rule);
  for (size_t first = 0; first < longest; first += 8) {
    std::string line = first == 0 ? "Unit " : "     ";
    for (size_t t = first; t < std::min(first + 8, longest); ++t) {
      line += format::Text("(1X,A6,I2.2)", "Period", t + 1);
    }
    out.WriteOutputLine(line);
  }
  out.WriteOutputLine(rule);
  for (size_t g = 0; g < groups.size(); ++g) {
    const Block rows = groups[g];
    // A period here is the position within the group's rows in the sample, so when a row was left
    // out for a missing value the later ones move one column to the left.
    for (size_t first = rows.begin; first < rows.end; first += 8) {
      std::string line = first == rows.begin ? format::Text("(I4,1X)", g + 1) : "     ";
      for (size_t i = first; i < std::min(first + 8, rows.end); ++i) {
        line += format::Text("(2X,F7.5)", efficiency[i]);
      }
      out.WriteOutputLine(line);
    }
    // A dotted line follows every fifth unit except the last unit, where the closing rule comes
    // instead.
    if ((g + 1) % 5 == 0 && g + 1 < groups.size())
      out.WriteOutputLine(std::string(rule.size(), '.'));
  }
  out.WriteOutputLine(rule);
}

// (b, su, lambda) to the half normal's (b, a, lambda, s), where a is the mean of the firms'
// constants and s = su sqrt(1 + 1 / lambda^2).
Vector CrossSectionParameters(const ParameterLayout& layout, VectorView w, VectorView effects) {
  // With su = 0.3 and lambda = 1.5, sv is 0.2 and s = 0.3 * sqrt(1 + 1 / 2.25) = 0.361, the root
  // of 0.09 + 0.04. The mean of the effects does not depend on w, so the delta method sees no
  // change in the constant.
  const VectorView b = layout.range(BlockRole::Index).of(w);
  const double su = w[layout.range(BlockRole::Scale).first];
  const double lambda = w[layout.range(BlockRole::Shape).first];
  Vector c(b.begin(), b.end());
  c.push_back(Sum(effects) / static_cast<double>(effects.size()));
  c.push_back(lambda);
  c.push_back(su * std::sqrt(1 + 1 / (lambda * lambda)));
  return c;
}

}  // namespace

void EstimateMomentsFrontier(Engine& engine, const ModelOptions& options) {
  const FrontierOptions& frontier = *options.frontier;
  const double sign = frontier.cost ? -1.0 : 1.0;
  // A row that misses a value is left out of its group, as the frontier's other forms leave it.
  const EstimationSample sample = WithoutMissing(engine, GatherSample(engine, options));
  if (sample.groups.empty()) Fail(engine, Message::GroupSizesDoNotSum);
  SeriesList x;
  // The constant has to go, as its within-group deviations are all 0 and would make the moment
  // matrix singular. The loop relies on `sample.x` and the right-hand list having the same order.
  for (size_t j = 0; j < sample.x.size(); ++j) {
    if (!options.variables.rhs[j].is_one()) x.push_back(sample.x[j]);
  }
  const GroupLayout& groups = sample.groups;
  const WithinFit within = FitWithin(engine, sample, x, sign);
  const MomentEstimates moments = SolveMoments(engine, groups, within.residuals);
  const size_t k = x.size();
  const double n = static_cast<double>(sample.size());
  const double g = static_cast<double>(groups.size());

  // The composed error, whose mean is -E[u] once the effects have absorbed it.
  const double mean_u = std::sqrt(2 / kPi) * moments.sigma_u;
  const double su = moments.sigma_u;
  const double sv = moments.sigma_v;
  const double total = su * su + sv * sv;
  Vector inefficiency(sample.size());
  Vector efficiency(sample.size());
  Vector residuals(sample.size());
  double log_likelihood = 0;
  // The density of the composed error is (2 / s) phi(r / s) Phi(-lambda r / s), and its log is
  // summed here. Given r, u is a normal truncated at 0 whose centre is -r su^2 / (su^2 + sv^2):
  // with su = 0.3, sv = 0.2 and r = -0.1 the centre is 0.069 and the spread 0.166.
  for (size_t i = 0; i < sample.size(); ++i) {
    const double r = within.residuals[i] - mean_u;
    log_likelihood += std::log(2 / moments.sigma) + LogStandardNormalDensity(r / moments.sigma) +
                      LogNormalCdfWithMills(-moments.lambda * r / moments.sigma).log_cdf;
    inefficiency[i] =
        ConditionalMean({.centre = -r * su * su / total, .spread = su * sv / moments.sigma});
    efficiency[i] = std::exp(-inefficiency[i]);
    residuals[i] = sign * within.residuals[i];
  }
  // An empty range has no minimum or maximum, but SolveMoments has by now refused any sample whose
  // groups do not average more than two rows.
  const auto [lowest_u, highest_u] = std::ranges::minmax(inefficiency);
  const auto [lowest_e, highest_e] = std::ranges::minmax(efficiency);

  const std::optional<VariableId> kept_u = KeptVariable(engine, options, frontier.inefficiency);
  // When both efficiency names are given, the technical one wins and the cost name is not used.
  const OptionText& efficiency_name =
      frontier.technical_efficiency ? frontier.technical_efficiency : frontier.cost_efficiency;
  const std::optional<VariableId> kept_e = KeptVariable(engine, options, efficiency_name);
  const std::optional<VariableId> kept_r =
      KeptVariable(engine, options, options.predictions.fitted);
  if (kept_u) StoreSeries(engine, sample, *kept_u, inefficiency);
  if (kept_e) StoreSeries(engine, sample, *kept_e, efficiency);
  if (kept_r) StoreSeries(engine, sample, *kept_r, residuals);

  // The count takes in the slopes, one effect per group, and the two standard deviations: 3 slopes
  // and 50 groups make 55. The same count enters MODELAIC.
  const size_t kreg = k + groups.size() + 2;
  const auto field = [&](const std::optional<VariableId>& kept) {
    return kept ? Squeezed("(" + engine.data().name(*kept) + ")") : std::string();
  };
  ReportLines box;
  const std::string rule(77, '-');
  box.AddText(rule);
  box.AddText("True Fixed Effects: Stochastic Frontier");
  box.AddLine("('Dependent Variable ',A8,'  (',A4,' Fn.)')", sample.y().name(),
              sign > 0 ? "Prod" : "Cost");
  box.AddLine("('Estimation based on N =',I7,', K =',I4)", sample.size(), kreg);
  box.AddLine("('Group Sizes: Average ',F5.1)", n / g);
  box.AddLine("('             Min.    ',F5.1,'  Max. ',F6.1)",
              static_cast<double>(groups.smallest_size()),
              static_cast<double>(groups.largest_size()));
  box.AddText("---------------------------------------");
  box.AddText("Method of Moments  (Wikstrom) Estimator");
  box.AddText("---------------------------------------");
  box.AddLine("(A31,F8.5)", "Sigma(uit) (1 sided)   =       ", su);
  box.AddLine("(A31,F8.5)", "Sigma(vit) (symmetric) =       ", sv);
  box.AddLine("(A31,F8.5)", "Lambda     (sigma(u)/sigma(v)  ", moments.lambda);
  box.AddLine("(A31,F8.5)", "Sigma(Std.Dev. eit)            ", moments.sigma);
  box.AddText(" = Std.Dev. v(it) +/- u(it))");
  box.AddText(" = Sqr(sigma(v)^2 + (1-2/pi)sigma(u)^2)");
  box.AddLine("(A31,F8.5)", "Gamma      (sigma(u)/sigma)^2  ", su * su / total);
  box.AddLine("(A31,F8.5)", "Average inefficiency E[u|e]    ", Sum(inefficiency) / n);
  box.AddLine("(A10,1X,'Min.=',F8.5,'  Max.=',F8.5)", field(kept_u), lowest_u, highest_u);
  box.AddLine("(A31,F8.5)", "Average tech. eff. E[exp(-u)|e]", Sum(efficiency) / n);
  box.AddLine("(A10,1X,'Min.=',F8.5,'  Max.=',F8.5)", field(kept_e), lowest_e, highest_e);
  box.AddLine("(A31,F8.5)", "Average fixed effect a(i)      ", Sum(within.effects) / g);
  box.AddLine("(A25,F14.5)", "LogLikelihood fn. at MoM ", log_likelihood);
  box.AddText(rule);

  // The composed error is skew normal: lambda is the shape of its law beside the scale su.
  const ParameterLayout layout{
      Coefficients("Production or Cost Function (alpha(i) not shown)", x, "B", BlockRole::Index),
      {"Standard deviation of inefficiency component", {{"Sigma(u)", "SIGMA_U"}}, BlockRole::Scale},
      {format::Text("('Lambda = sigma(u)/sigma(v) (Derived, sigma(v)=',F8.5,')')", sv),
       {{"Lambda", "LAMBDA"}},
       BlockRole::Shape}};
  const ParameterRange slopes = layout.range(BlockRole::Index);
  const size_t su_at = layout.range(BlockRole::Scale).first;
  const size_t lambda_at = layout.range(BlockRole::Shape).first;
  Vector estimates(layout.size());
  std::copy_n(within.slopes.begin(), slopes.count,
              estimates.begin() + static_cast<ptrdiff_t>(slopes.first));
  estimates[su_at] = su;
  estimates[lambda_at] = moments.lambda;
  // Only the slope block and the two variances are filled in; the covariances of su and lambda
  // with each other and with the slopes stay at 0.
  SymmetricMatrix covariance(layout.size());
  for (size_t a = 0; a < slopes.count; ++a) {
    for (size_t b = 0; b <= a; ++b) {
      covariance(slopes.first + a, slopes.first + b) = within.covariance(a, b);
    }
  }
  covariance(su_at, su_at) = moments.variance_of_sigma_u;
  covariance(lambda_at, lambda_at) = moments.variance_of_lambda;
  // WRNGSKEW and TFEMLE are 1 and 0 after a refusal in SolveMoments; a fit that gets this far
  // reports 0 and 2.
  ModelReport report{
      .box = box,
      .table = {.dependent = sample.y().name(),
                .layout = layout,
                .estimates = estimates,
                .covariance = covariance},
      .scalars = {.s = moments.sigma,
                  .ybar = sample.Mean(sample.y().values()),
                  .kreg = kreg,
                  .nreg = sample.size(),
                  .logl = log_likelihood,
                  .lmda = NamedValue{"LMDA", moments.lambda},
                  .others = {{"WRNGSKEW", 0},
                             {"TFEMLE", 2},
                             {"MODELAIC", 2 * (static_cast<double>(kreg) - log_likelihood)},
                             {"SIGMAU", su},
                             {"SIGMAV", sv}}},
      .matrices = {{"ALPHAFE", Matrix::Column(within.effects)}},
      .short_name = "Frontier",
      .fitted = FixedEffectsFrontierModel(
          engine, options,
          Reparameterized(
              {.estimates = estimates, .covariance = covariance},
              [&](VectorView w) { return CrossSectionParameters(layout, w, within.effects); }),
          {}, {}, sign)};
  ReportAndStore(engine, options, report);
  if (options.predictions.list && !engine.out().is_off() && !engine.run().IsReplicatePass()) {
    ListEfficiencies(engine, groups, efficiency);
  }
}

}  // namespace rorode
