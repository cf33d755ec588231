#include "panel_mixtures/fixed_effects/panel_data.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <memory>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/count_options.h"
#include "common/options/frontier_options.h"
#include "common/output.h"
#include "common/panel_groups.h"
#include "common/run_control.h"
#include "common/sample.h"
#include "count_survival/counts/count_data.h"
#include "count_survival/counts/loglinear.h"
#include "count_survival/frontier/frontier_model.h"
#include "count_survival/limited/limited_forms.h"
#include "count_survival/survival/parametric_survival_model.h"
#include "criteria/likelihood.h"
#include "estimation/gather_sample.h"
#include "estimation/least_squares_fit.h"
#include "estimation/starting_regression.h"
#include "format/format.h"
#include "likelihoods/binary/binary_densities.h"
#include "likelihoods/counts/loglinear_count_densities.h"
#include "likelihoods/counts/size_distribution_density.h"
#include "likelihoods/frontier/frontier_densities.h"
#include "likelihoods/limited/limited_densities.h"
#include "likelihoods/ordered/ordered_densities.h"
#include "linear/panel/fixed_effects_check.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

double MeanOf(VectorView values) {
  return values.empty() ? 0.0 : Sum(values) / static_cast<double>(values.size());
}

double StandardDeviationOf(VectorView values) {
  const double mean = MeanOf(values);
  double sum = 0;
  for (const double v : values) sum += (v - mean) * (v - mean);
  return std::sqrt(sum / std::max<double>(1.0, static_cast<double>(values.size()) - 1));
}

// A density of ln t = mu + sigma w in u = mu / sigma and theta = 1 / sigma, its first index and its
// last; the others pass through. With the group constants in u the search is that of a concave
// function for the Weibull, lognormal and loglogistic forms, which it is not in (mu, sigma).
class ReciprocalScaleDensity : public Density {
 public:
  explicit ReciprocalScaleDensity(std::shared_ptr<const Density> inner)
      : Density(inner->indexes()), inner_(std::move(inner)) {
    assert(indexes().size() >= 2 && indexes().size() <= Derivatives::kMostIndexes);
  }

  bool has_hessian() const override { return inner_->has_hessian(); }
  void Check(VectorView b) const override {
    RequirePositiveScale(b.back());
    Vector at(b.begin(), b.end());
    const size_t k = inner_->indexes().front().parameter_count();
    for (size_t j = 0; j < k; ++j) at[j] /= b.back();
    at.back() = 1 / b.back();
    inner_->Check(at);
  }

  double LogDensity(DensityPoint& at) const override {
    const size_t count = indexes().size();
    FreePoint inner(count, at.observation(), at.wants_second());
    for (size_t m = 0; m < count; ++m) inner.index(m) = at.index(m);
    const double sigma = 1 / at.index(count - 1);
    inner.index(0) = at.index(0) * sigma;
    inner.index(count - 1) = sigma;
    const double value = inner_->LogDensity(inner.Clear());
    Derivatives d{count, inner.index(0), sigma};
    for (size_t m = 0; m < count; ++m) {
      d.first[m] = inner.first(m);
      for (size_t n = 0; n <= m; ++n) d.second[Place(m, n)] = inner.second(m, n);
    }
    d.ToReciprocalScale(at.wants_second());
    for (size_t m = 0; m < count; ++m) {
      at.first(m) = d.first[m];
      if (!at.wants_second()) continue;
      for (size_t n = 0; n <= m; ++n) at.second(m, n) = d.second[Place(m, n)];
    }
    return value;
  }

  void LogDensities(IndexBatch& batch, std::span<double> values, bool wants_second) const override {
    const size_t count = indexes().size();
    const size_t last = count - 1;
    Matrix& indexes = batch.indexes();
    for (size_t t = 0; t < batch.size(); ++t) {
      indexes(last, t) = 1 / indexes(last, t);
      indexes(0, t) *= indexes(last, t);
    }
    inner_->LogDensities(batch, values, wants_second);
    Matrix& first = batch.first();
    for (size_t t = 0; t < batch.size(); ++t) {
      Derivatives d{count, indexes(0, t), indexes(last, t)};
      for (size_t m = 0; m < count; ++m) {
        d.first[m] = first(m, t);
        if (!wants_second) continue;
        for (size_t n = 0; n <= m; ++n) d.second[Place(m, n)] = batch.second(m, n)[t];
      }
      d.ToReciprocalScale(wants_second);
      for (size_t m = 0; m < count; ++m) {
        first(m, t) = d.first[m];
        if (!wants_second) continue;
        for (size_t n = 0; n <= m; ++n) batch.second(m, n)[t] = d.second[Place(m, n)];
      }
      indexes(0, t) /= indexes(last, t);
      indexes(last, t) = 1 / indexes(last, t);
    }
  }

 private:
  static size_t Place(size_t m, size_t n) { return m * (m + 1) / 2 + n; }  // n <= m

  // The derivatives of ln f in (mu, ..., sigma), turned into those in (u, ..., theta) by the chain
  // rule: mu = u sigma and sigma = 1 / theta, so d mu / du = sigma, d mu / d theta = -mu sigma,
  // d sigma / d theta = -sigma^2, d2 mu / du d theta = -sigma^2, d2 mu / d theta2 = 2 mu sigma^2
  // and d2 sigma / d theta2 = 2 sigma^3.
  struct Derivatives {
    Derivatives(size_t count, double mu, double sigma) : count(count), mu(mu), sigma(sigma) {}

    void ToReciprocalScale(bool with_second) {
      const size_t last = count - 1;
      const double f_mu = first[0];
      const double f_sigma = first[last];
      if (with_second) {
        const double f_mu_mu = second[Place(0, 0)];
        const double f_mu_sigma = second[Place(last, 0)];
        const double f_sigma_sigma = second[Place(last, last)];
        for (size_t m = 1; m < last; ++m) {
          const double f_mu_m = second[Place(m, 0)];
          const double f_sigma_m = second[Place(last, m)];
          second[Place(m, 0)] = sigma * f_mu_m;
          second[Place(last, m)] = -sigma * (mu * f_mu_m + sigma * f_sigma_m);
        }
        second[Place(0, 0)] = sigma * sigma * f_mu_mu;
        second[Place(last, 0)] = -sigma * sigma * (mu * f_mu_mu + sigma * f_mu_sigma + f_mu);
        second[Place(last, last)] =
            sigma * sigma *
            (mu * mu * f_mu_mu + 2 * mu * sigma * f_mu_sigma + sigma * sigma * f_sigma_sigma +
             2 * mu * f_mu + 2 * sigma * f_sigma);
      }
      first[0] = sigma * f_mu;
      first[last] = -sigma * (mu * f_mu + sigma * f_sigma);
    }

    static constexpr size_t kMostIndexes = 8;
    std::array<double, kMostIndexes> first{};
    std::array<double, kMostIndexes*(kMostIndexes + 1) / 2> second{};  // packed, (m, n) with n <= m
    size_t count;
    double mu;
    double sigma;
  };

  std::shared_ptr<const Density> inner_;
};

[[noreturn]] void FailTooManyGroups(Engine& engine) {
  Fail(engine, Message::PanelTooManyGroups,
       format::Text("('Fixed effects model allows at most',I7,' groups.')", kLargestGroupCount));
}

}  // namespace

SeriesList Slopes(const TermList& terms, const SeriesList& x, const Term* left_out) {
  SeriesList slopes;
  for (size_t k = 0; k < x.size(); ++k) {
    if (!terms[k].is_one() && !(left_out && terms[k] == *left_out)) slopes.push_back(x[k]);
  }
  return slopes;
}

void CheckPanel(Engine& engine, const ModelOptions& options) {
  const Grouping& periods = options.panel.periods;
  const Sample& sample = engine.sample();
  const size_t n = sample.size();
  if (!periods.given() || n == 0) {
    Fail(engine, Message::PanelNeedsGroups, "Fixed effects model requires ;PDS=spec.");
  }
  // The warning of every panel whose groups are long comes first; the faults are this estimator's.
  if (!periods.variable) {
    const size_t t = periods.size;
    WarnOfLargeGroup(engine, t);
    if (n % t != 0) {
      Fail(engine, Message::PanelBadGroups,
           format::Text("('Error: N not a multiple of T. N=',I8,'. T=',I8,7X)", n, t));
    }
    if (t > kLargestGroup) {
      Fail(engine, Message::PanelBadGroups,
           format::Text("('Group size for panel is',I6,' This is too large.')", t));
    }
    if (n / t > kLargestGroupCount) FailTooManyGroups(engine);
    return;
  }
  // Each group's size is in its first row, checked there in the order of the groups; a last group
  // that runs past the sample is the walk's fault.
  const ColumnView counts = engine.data().column(*periods.variable);
  size_t group = 0;
  bool warned = false;
  const PanelGroups groups = CutAtGroupSizes(n, [&](size_t first) {
    if (++group > kLargestGroupCount) FailTooManyGroups(engine);
    const double size = std::trunc(counts[sample[first]]);
    if (!warned && size > 0 && size < 1e9) {
      warned = WarnOfLargeGroup(engine, static_cast<size_t>(size));
    }
    if (!(size > 0)) {
      Fail(engine, Message::PanelNonpositiveGroupSize,
           format::Text("('counter <=0:',I6,'. Row=',I6,', group=',I6)",
                        std::llround(std::max(size, -99999.0)), first + 1, group));
    }
    if (size > static_cast<double>(kLargestGroup)) {
      Fail(engine, Message::PanelBadGroups,
           format::Text("('group size for indiv.',I6,'=',I6,' is too large.')", group,
                        std::llround(std::min(size, 999999.0))));
    }
    return size;
  });
  if (groups.fault) Fail(engine, Message::GroupSizesDoNotSum);
}

namespace {

// The limit of the censored or truncated outcome, or the cells of grouped data, for the box.
std::vector<std::string> LimitLines(Engine& engine, const LimitedProblem& problem) {
  if (problem.outcome.form == LimitForm::Grouped) return DescribeLimits(engine, problem);
  const char* form = problem.outcome.form == LimitForm::Truncated ? "truncation" : "censoring";
  std::vector<std::string> lines;
  for (size_t side = 0; side < problem.limits.size(); ++side) {
    const Limit& limit = problem.limits[side];
    if (!limit.variable && std::isinf(limit.value)) continue;
    const char* which = side == 0 ? "(Lower)" : "(Upper)";
    lines.push_back(limit.variable
                        ? format::Text("(A7,1X,A10,' given by     ',A8)", which, form,
                                       engine.data().name(*limit.variable))
                        : format::Text("(A7,1X,A10,' limit is',F12.2)", which, form, limit.value));
  }
  return lines;
}

// The outcome must be one that the kind can describe.
void CheckOutcomes(Engine& engine, const PanelKind& kind, const Series& y) {
  for (size_t i = 0; i < y.size(); ++i) {
    const size_t row = i + 1;
    if (kind.family == PanelFamily::Binary && (y[i] < 0 || y[i] > 1)) {
      Fail(engine, Message::PanelBadOutcome,
           format::Text("('Obs.',I5,'=',F8.3,' FEM/probit mdl needs 0/1 or proportion')", row,
                        y[i]));
    }
    // The normal regression with the mean exp(x'b) takes any y.
    if (kind.size_family == SizeFamily::ExponentialMean) continue;
    const bool counts =
        kind.size_family == SizeFamily::Geometric || kind.size_family == SizeFamily::Binomial;
    if (kind.family == PanelFamily::Loglinear && !counts && y[i] <= 0) {
      Fail(engine, Message::PanelBadOutcome,
           format::Text("('Obs.',I6,' is <= 0. Cannot fit loglinear model')", row));
    }
    if (kind.family == PanelFamily::Loglinear && counts && y[i] < 0) {
      Fail(engine, Message::PanelBadOutcome,
           format::Text("('Obs.',I6,' is < 0. Cannot fit loglinear model')", row));
    }
    if (kind.size_family == SizeFamily::Power && kind.family == PanelFamily::Loglinear &&
        y[i] > 1) {
      Fail(engine, Message::PanelBadOutcome,
           format::Text("('Obs.',I6,' is > 1. Cannot fit power fn model.')", row));
    }
    if (kind.family == PanelFamily::Count && y[i] < 0) {
      Fail(engine, Message::PanelBadOutcome,
           format::Text("('Obs.',I6,' is < 0. Cannot fit Pois/NegBin.')", row));
    }
  }
}

// Where a group's constant goes when the likelihood of its rows has no maximum in it: down where
// every row says only that the index is low (all 0, all counts 0, every row at the lower limit or
// in the lowest cell), up where every row says that it is high. A group whose ordered outcome or
// cell is the same interior one in every row has a finite constant.
enum class Runaway { None, Down, Up };

Runaway RunawayOf(const PanelData& data, Block rows) {
  const Series& y = data.sample.y();
  const auto every = [&](auto&& holds) {
    for (size_t i = rows.begin; i < rows.end; ++i) {
      if (!holds(i)) return false;
    }
    return true;
  };
  const auto pick = [](bool down, bool up) {
    return down ? Runaway::Down : up ? Runaway::Up : Runaway::None;
  };
  switch (data.kind.family) {
    case PanelFamily::Binary: {
      double sum = 0;
      bool varies = false;
      for (size_t i = rows.begin; i < rows.end; ++i) {
        sum += y[i];
        if (i > rows.begin && std::abs(y[i] - y[i - 1]) > 0.1) varies = true;
      }
      const bool zeros = sum < 0.01;
      const bool ones = sum > static_cast<double>(rows.size()) - 0.01;
      return varies ? Runaway::None : pick(zeros, ones);
    }
    case PanelFamily::Count: {
      // The counts above the least that the model allows: 0, or the 1 of an on-site sample.
      const double least = data.kind.endogenous_stratification ? 1 : 0;
      double sum = 0;
      for (size_t i = rows.begin; i < rows.end; ++i) sum += y[i] - least;
      return pick(sum < 0.0001, false);
    }
    case PanelFamily::Limited: {
      // A limit that is not there (an infinite one) is never reached; the cells of grouped data
      // are bounded but for the first and the last.
      const LimitedOutcome& outcome = *data.limited;
      const bool grouped = data.kind.grouped;
      return pick(every([&](size_t i) {
                    return grouped ? outcome.lower[i] == -kNoLimit : y[i] <= outcome.lower[i];
                  }),
                  every([&](size_t i) {
                    return grouped ? outcome.upper[i] == kNoLimit : y[i] >= outcome.upper[i];
                  }));
    }
    case PanelFamily::Ordered: {
      const double top = static_cast<double>(data.outcome_count - 1);
      return pick(every([&](size_t i) { return std::trunc(y[i]) <= 0; }),
                  every([&](size_t i) { return std::trunc(y[i]) >= top; }));
    }
    case PanelFamily::Loglinear:
      if (data.kind.size_family != SizeFamily::Binomial) return Runaway::None;
      // All failures or all successes.
      return pick(every([&](size_t i) { return y[i] <= 0; }),
                  every([&](size_t i) { return y[i] >= data.trials[i]; }));
    case PanelFamily::Frontier:
    case PanelFamily::Survival:
    case PanelFamily::Linear:
      break;
  }
  return Runaway::None;
}

// A dummy variable for each period but the first, after the slopes: the period of a row is its
// place in its group, or the value of ;Period=name. Returns their number.
size_t AddPeriodEffects(Engine& engine, const ModelOptions& options, EstimationSample& sample) {
  const size_t periods = sample.groups.largest_size();
  std::vector<size_t> period(sample.size());
  if (options.panel.period_variable) {
    const Series values = GatherSeries(engine, sample, Term(*options.panel.period_variable));
    for (size_t i = 0; i < sample.size(); ++i) {
      if (!(values[i] >= 1 && values[i] <= static_cast<double>(periods))) {
        Fail(engine, Message::PanelBadPeriod,
             "Your TIME variable exceeds maximum period from PDS.");
      }
      period[i] = static_cast<size_t>(values[i]) - 1;
    }
  } else {
    for (size_t g = 0; g < sample.groups.size(); ++g) {
      const Block rows = sample.groups[g];
      for (size_t i = rows.begin; i < rows.end; ++i) period[i] = i - rows.begin;
    }
  }
  for (size_t p = 1; p < periods; ++p) {
    Vector dummy(sample.size());
    for (size_t i = 0; i < sample.size(); ++i) dummy[i] = period[i] == p;
    sample.x.push_back({format::Text("('Period',I2)", p + 1), SharedColumn(std::move(dummy))});
  }
  return periods - 1;
}

// The number of outcomes J of an ordered model, whose outcomes are 0 to J - 1.
size_t RequireOrderedOutcome(Engine& engine, const Series& y) {
  double largest = 0;
  for (size_t i = 0; i < y.size(); ++i) {
    if (y[i] < 0 || y[i] != std::trunc(y[i])) {
      Fail(engine, Message::PanelBadOutcome,
           format::Text("('Obs.',I6,'=',F8.3,' Ordered outcome must be 0,1,...')", i + 1, y[i]));
    }
    largest = std::max(largest, y[i]);
  }
  if (largest < 1) Fail(engine, Message::DependentHasNoVariation);
  return static_cast<size_t>(largest) + 1;
}

std::string_view OrderedTitle(LinkCdf link) {
  switch (link) {
    case LinkCdf::Logistic:
      return "Ordered LOGIT probability model";
    case LinkCdf::ComplementaryLogLog:
      return "Ordered WEIBULL probability model";
    case LinkCdf::Arctangent:
      return "Ordered ARCTANGENT probability model";
    case LinkCdf::Gompertz:
      return "Ordered GOMPERTZ probability model";
    default:
      return "Ordered probit (normal) model";
  }
}

Series LogarithmOf(const Series& series) {
  Vector logs(series.size());
  for (size_t i = 0; i < series.size(); ++i) logs[i] = std::log(series[i]);
  return {series.name(), SharedColumn(std::move(logs))};
}

// The limit, the exposure and the second equation of a count model, which the general count
// density reads. Truncation leaves out the observations that it rules out.
void SetUpCountModel(Engine& engine, const ModelOptions& options, PanelData& data) {
  const CountOptions& count = *options.count;
  CountData prepared = PrepareCountData(engine, options, data.sample);
  CountModel model = prepared.poisson;
  data.sample = prepared.sample;
  model.law = data.kind.endogenous_stratification ? CountLaw::EndogenousStratification
              : data.kind.negative_binomial       ? CountLaw::NegativeBinomial2
                                                  : CountLaw::Poisson;
  if (count.zero_inflation || count.hurdle) {
    model.second = count.zero_inflation ? SecondEquation::ZeroInflation : SecondEquation::Hurdle;
    model.link = count.normal_splitting || (count.hurdle && options.heterogeneity.normal)
                     ? LinkCdf::Normal
                     : LinkCdf::Logistic;
    model.z = data.sample.z;
    if (model.z.empty())
      Fail(engine, Message::PanelBadSetup, "Zero inflation or a hurdle needs ;Rh2=list.");
    if (count.zero_inflation) RequireZeros(engine, model.y);
    data.start_ancillaries.clear();
    const size_t dispersion = data.kind.negative_binomial ? 1 : 0;
    const size_t split = model.z.size();
    // In the order of the density's blocks: a hurdle's equation comes before the dispersion.
    if (count.hurdle) data.start_ancillaries.resize(split, 0.0);
    if (dispersion) data.start_ancillaries.push_back(5.0);
    if (count.zero_inflation) data.start_ancillaries.resize(split + dispersion, 0.0);
  }
  data.notes.insert(data.notes.end(), prepared.notes.begin(), prepared.notes.end());
  data.count_model = std::move(model);
}

// The groups that keeping only the observations `complete` leaves with none, which stay in the
// panel as skipped groups, and under SKIP the number that lost one, which the box reports.
void NoteGroupsLeftShort(Engine& engine, const GroupLayout& groups,
                         const std::vector<size_t>& complete, PanelData& data) {
  auto next = complete.begin();
  for (size_t g = 0; g < groups.size(); ++g) {
    const Block rows = groups[g];
    while (next != complete.end() && *next < rows.begin) ++next;
    if (next == complete.end() || *next >= rows.end) data.groups_without_rows.push_back(g);
    size_t kept = 0;
    for (auto row = next; row != complete.end() && *row < rows.end; ++row) ++kept;
    if (kept < rows.size() && engine.run().skip_missing) ++data.groups_missing_data;
  }
}

// The spells of a duration model, as the parametric survival model reads them, of the rows that
// have every value of the model.
EstimationSample GatherSpells(Engine& engine, const ModelOptions& options, PanelData& data) {
  // The groups of ;Pds are individuals here, not the records of their consecutive spells.
  ModelOptions pooled = options;
  pooled.panel.true_fixed_effects = false;
  pooled.panel.periods = {};
  const size_t rows = engine.sample().size();
  std::optional<GroupLayout> groups;
  if (options.panel.periods.given()) {
    const std::vector<size_t> sizes = PanelGroupSizes(engine, options.panel.periods);
    size_t total = 0;
    for (const size_t size : sizes) total += size;
    if (total != rows) Fail(engine, Message::GroupSizesDoNotSum);
    groups = GroupLayout::OfSizes(sizes);
  }
  const std::optional<std::vector<size_t>> complete =
      CompleteObservations(engine, GatherSample(engine, pooled));
  if (complete && complete->empty()) Fail(engine, Message::SampleEmpty);
  std::optional<SampleGuard> narrowed;
  if (complete) {
    std::vector<bool> keep(rows, false);
    for (const size_t i : *complete) keep[i] = true;
    narrowed.emplace(engine, engine.sample().Keeping(keep));
  }
  SurvivalModel model = SetUpModel(engine, pooled);
  if (model.data.sample.size() != (complete ? complete->size() : rows)) {
    Fail(engine, Message::GroupSizesDoNotSum);
  }
  if (groups) {
    if (complete) NoteGroupsLeftShort(engine, *groups, *complete, data);
    model.data.sample.groups = complete ? groups->Select(*complete) : *groups;
  }
  if (complete) AverageWeightsToOne(options, model.data.sample);
  if (model.heterogeneity || model.normal_effect || model.selection || model.episodes ||
      !model.split.empty() || !model.variance.empty() || model.spells.is_truncated()) {
    FailNotAvailable(engine, "This survival model with fixed effects");
  }
  data.spells = std::move(model.spells);
  return std::move(model.data.sample);
}

}  // namespace

// The density of the kind, over these regressors.
std::shared_ptr<const Density> MakeDensity(const PanelData& data, const SeriesList& x) {
  const PanelKind& kind = data.kind;
  const Series& y = data.sample.y();
  switch (kind.family) {
    case PanelFamily::Binary:
      return std::make_shared<const BinaryDensity>(y, x, kind.link);
    case PanelFamily::Count:
      if (data.count_model) {
        CountModel model = *data.count_model;
        model.x = x;
        return CountDensityOf(model);
      }
      if (kind.negative_binomial) {
        return std::make_shared<const NegativeBinomialDensity>(y, x, data.log_exposure);
      }
      return std::make_shared<const PoissonDensity>(y, x, data.log_exposure);
    case PanelFamily::Limited:
    case PanelFamily::Linear:
      return std::make_shared<const OlsenDensity>(*data.limited, x);
    case PanelFamily::Ordered:
      return std::make_shared<const OrderedDensity>(
          OrderedOutcome{.count = data.outcome_count, .y = y}, x,
          Thresholds{.per_stratum = data.outcome_count - 2}, kind.link);
    case PanelFamily::Loglinear:
      return std::make_shared<const SizeDistributionDensity>(
          kind.size_family, x, SizeDistributionDensity::Data{.y = y, .trials = data.trials});
    case PanelFamily::Survival: {
      auto density = std::make_shared<const ParametricSurvivalDensity>(
          kind.exponential_survival() ? SurvivalForm::Weibull : kind.survival_form, data.spells, x,
          SeriesList{}, SeriesList{}, false, LinkCdf::Normal);
      if (!kind.location_scale_survival()) return density;
      return std::make_shared<const ReciprocalScaleDensity>(std::move(density));
    }
    case PanelFamily::Frontier: {
      FrontierData frontier{.y = y, .x = x, .sign = data.sign};
      if (kind.truncated)
        return std::make_shared<const TruncatedFrontierDensity>(frontier, data.mean);
      if (kind.heteroscedastic) {
        frontier.x = data.frontier_x;
        return std::make_shared<const VarianceFirstFrontierDensity>(frontier, x);
      }
      if (kind.exponential) {
        return std::make_shared<const ExponentialFrontierDensity>(frontier, SeriesList{},
                                                                  SeriesList{});
      }
      return std::make_shared<const HalfNormalFrontierDensity>(frontier);
    }
  }
  return nullptr;
}

namespace {

EstimationSample WithConstant(const ModelOptions& options, const EstimationSample& sample) {
  EstimationSample with_constant = sample;
  if (!HasConstant(options.variables.rhs)) with_constant.x.push_back(ConstantSeries(sample.size()));
  return with_constant;
}

// A row that misses a value of the model is left out of the group that ;Pds gives it, which keeps
// its other rows; a group left with none stays in the panel as a skipped group. The survival kinds
// read the spells of their pooled model, which takes a missing value as data without SKIP.
EstimationSample GatherPanelSample(Engine& engine, const ModelOptions& options, PanelData& data) {
  if (data.kind.family == PanelFamily::Survival) return GatherSpells(engine, options, data);
  const EstimationSample sample = GatherSample(engine, options);
  SeriesList also;
  // And the rows that miss a variable of the variance of u.
  if (data.kind.heteroscedastic) {
    also = GatherSeries(engine, sample, ReadFrontierSpec(engine, options).u_variance);
  }
  const std::optional<std::vector<size_t>> complete = CompleteObservations(engine, sample, also);
  if (!complete) return sample;
  if (complete->empty()) Fail(engine, Message::SampleEmpty);
  NoteGroupsLeftShort(engine, sample.groups, *complete, data);
  EstimationSample kept = sample.Select(*complete);
  AverageWeightsToOne(options, kept);
  return kept;
}

}  // namespace

// The tobit, truncation, linear and survival kinds and the second step of the selection model
// show the least squares regression that starts them, with the constant that the panel model
// leaves out, under this title.
constexpr std::string_view kLeastSquaresStartTitle = "OLS Starting values for fixed effects model";

LeastSquaresFit ShowLeastSquaresStart(Engine& engine, const ModelOptions& options,
                                      const EstimationSample& sample) {
  return FitStartingRegression(engine, options, sample, std::string(kLeastSquaresStartTitle));
}

LeastSquaresStart StartFrom(const LeastSquaresFit& fit, VectorView y, bool scaled) {
  LeastSquaresStart start;
  if (!fit.has_coefficients() || !fit.constant) {
    start.s = std::max(StandardDeviationOf(y), 1e-3);
    start.constant = MeanOf(y) / (scaled ? start.s : 1.0);
    return start;
  }
  start.s = std::max(std::sqrt(fit.variance), 1e-3);
  const double divisor = scaled ? start.s : 1.0;
  for (size_t j = 0; j < fit.coefficients.size(); ++j) {
    if (j == *fit.constant) {
      start.constant = fit.coefficients[j] / divisor;
    } else {
      start.slopes.push_back(fit.coefficients[j] / divisor);
    }
  }
  return start;
}

PanelData PrepareData(Engine& engine, const ModelOptions& options, const PanelKind& kind) {
  PanelData data{.kind = kind};
  EstimationSample full = GatherPanelSample(engine, options, data);
  CheckOutcomes(engine, kind, full.y());
  const Series& y = full.y();
  switch (kind.family) {
    case PanelFamily::Binary: {
      data.proportions = std::ranges::any_of(y, [](double v) { return v > 0 && v < 1; });
      const double mean = std::clamp(MeanOf(y.values()), 0.01, 0.99);
      data.start_constant = kind.link == LinkCdf::Normal ? 0.0 : std::log(mean / (1 - mean));
      if (data.proportions) data.notes.push_back("Model fit with fractional response data");
      break;
    }
    case PanelFamily::Count: {
      CheckExposurePositive(engine, options, full);
      data.start_constant = std::log(std::max(MeanOf(y.values()), 1e-3));
      if (kind.negative_binomial) data.start_ancillaries = {5.0};
      if (kind.endogenous_stratification) {
        // Each count is at least the one of the visit that sampled it.
        for (size_t i = 0; i < y.size(); ++i) {
          if (y[i] < 1) {
            Fail(engine, Message::PanelBadOutcome,
                 format::Text("('Obs.',I6,'=0. Invalid for truncation model.')", i + 1));
          }
        }
        data.start_ancillaries = {0.5};  // alpha
      }
      break;
    }
    case PanelFamily::Limited: {
      // Grouped data start from their pooled model, which is fitted quietly.
      const bool grouped = options.code == ModelCode::Grouped;
      const LimitedProblem problem = [&] {
        const auto quiet = engine.out().Silence(grouped);
        return SetUpLimitedProblem(engine, options, WithConstant(options, full),
                                   grouped ? "" : kLeastSquaresStartTitle);
      }();
      full = problem.sample;
      full.x.resize(full.x.size() - (HasConstant(options.variables.rhs) ? 0 : 1));
      data.limited = problem.outcome;
      data.limits = problem.limits;
      const LeastSquaresStart start = StartFrom(problem.least_squares, full.y().values(), true);
      data.start_slopes = start.slopes;
      data.start_constant = start.constant;
      data.start_ancillaries = {1 / start.s};
      for (std::string& line : LimitLines(engine, problem)) data.notes.push_back(line);
      break;
    }
    case PanelFamily::Ordered: {
      data.outcome_count = RequireOrderedOutcome(engine, y);
      for (size_t j = 1; j + 1 < data.outcome_count; ++j) {
        data.start_ancillaries.push_back(static_cast<double>(j));
      }
      data.notes.push_back(std::string(OrderedTitle(kind.link)));
      data.notes.push_back(
          format::Text("('LHS variable = values 0,1,...,',I2)", data.outcome_count - 1));
      break;
    }
    case PanelFamily::Linear: {
      const LeastSquaresStart start = StartFrom(
          ShowLeastSquaresStart(engine, options, WithConstant(options, full)), y.values(), true);
      data.limited = LimitedOutcome{.y = y, .lower = -kNoLimit, .upper = kNoLimit};
      data.start_slopes = start.slopes;
      data.start_constant = start.constant;
      data.start_ancillaries = {1 / start.s};
      break;
    }
    case PanelFamily::Survival: {
      // y is the logarithm of the duration; the location-scale forms start from b / s and 1 / s,
      // the exponential from b and its sigma of 1.
      const LeastSquaresStart start =
          StartFrom(ShowLeastSquaresStart(engine, options, WithConstant(options, full)), y.values(),
                    kind.location_scale_survival());
      data.start_slopes = start.slopes;
      data.start_constant = start.constant;
      const double s = kind.exponential_survival() ? 1.0 : start.s;
      data.start_ancillaries = {kind.location_scale_survival() ? 1 / s : s};
      break;
    }
    case PanelFamily::Loglinear: {
      const double mean = MeanOf(y.values());
      switch (kind.size_family) {
        case SizeFamily::Gamma:
          data.start_ancillaries = {1.0};
          data.start_constant = -std::log(mean);
          break;
        case SizeFamily::Weibull:
          data.start_ancillaries = {0.0};  // ln P
          data.start_constant = -std::log(mean);
          break;
        case SizeFamily::Rayleigh: {
          double squares = 0;
          for (const double v : y) squares += v * v;
          data.start_constant = -std::log(squares / static_cast<double>(y.size()) / 2);
          break;
        }
        case SizeFamily::Geometric:
        case SizeFamily::ExponentialMean:
          data.start_constant = std::log(std::max(mean, 1e-3));
          break;
        case SizeFamily::InverseGaussian: {
          // The mean is P / lambda and the variance P / lambda^3.
          const double deviation = std::max(StandardDeviationOf(y.values()), 1e-3);
          const double scale = std::sqrt(mean * mean * mean) / deviation;
          data.start_ancillaries = {scale};
          data.start_constant = std::log(scale / mean);
          break;
        }
        case SizeFamily::Power:
          break;
        case SizeFamily::Binomial: {
          data.trials = BinomialTrials(engine, options, full);
          double share = 0;
          for (size_t i = 0; i < y.size(); ++i) share += y[i] / data.trials[i];
          share = std::clamp(share / static_cast<double>(y.size()), 0.01, 0.99);
          data.start_constant = std::log(share / (1 - share));
          break;
        }
        default:
          data.start_constant = -std::log(mean);
      }
      break;
    }
    case PanelFamily::Frontier: {
      data.sign = options.frontier->cost ? -1.0 : 1.0;
      const double s = std::max(StandardDeviationOf(y.values()), 1e-3);
      // Half normal: lambda and sigma; exponential: theta(u) and sigma(v); truncated normal: the
      // mean's coefficients, lambda and 1 / sigma.
      data.start_ancillaries = kind.exponential ? Vector{1 / (0.5 * s), 0.5 * s} : Vector{1.0, s};
      if (kind.truncated) {
        for (size_t j = 0; j < options.variables.rh2.size(); ++j) {
          if (!options.variables.rh2[j].is_one()) data.mean.push_back(full.z[j]);
        }
        if (data.mean.empty() && !kind.constant_in_mean) {
          Fail(engine, Message::PanelBadFrontierMean,
               "FEM truncated frontier needs ;Rh2 with variables but ONE.");
        }
        data.start_ancillaries = Vector(data.mean.size(), 0.0);
        data.start_ancillaries.push_back(1.0);
        data.start_ancillaries.push_back(1 / s);
      }
      data.start_constant = MeanOf(y.values()) + data.sign * 0.5 * s;
      if (kind.heteroscedastic) {
        // Least squares, its constant moved by E[u] with half the variance in u: b, then ln sv^2;
        // the constants start at ln su^2.
        const LeastSquaresFit ols = TryLeastSquares(full);
        if (ols.coefficients.size() != full.x.size()) {
          Fail(engine, Message::PanelStartFailed,
               "Unsuccessful initial estimation to get start values.", ExitStatus::BadStartValues);
        }
        const double half = 0.5 * std::max(ols.variance, 1e-6);
        data.start_ancillaries = ols.coefficients;
        for (size_t j = 0; j < full.x.size(); ++j) {
          if (options.variables.rhs[j].is_one()) {
            data.start_ancillaries[j] += data.sign * std::sqrt(2 / std::numbers::pi * half);
          }
        }
        data.start_ancillaries.push_back(std::log(half));
        data.start_constant = std::log(half);
      }
      break;
    }
  }
  data.sample = full;
  if (kind.heteroscedastic) {
    data.frontier_x = full.x;
    data.sample.x = GatherSeries(engine, full, ReadFrontierSpec(engine, options).u_variance);
  } else {
    data.sample.x = Slopes(options.variables.rhs, full.x);
  }
  // Where each firm's constant is in the mean of u, the frontier keeps its own, and what does not
  // vary within the firms, in either list, cannot be told from the firms' constants.
  SeriesList within = data.sample.x;
  if (kind.constant_in_mean) {
    within.insert(within.end(), data.mean.begin(), data.mean.end());
    for (size_t j = 0; j < full.x.size(); ++j) {
      if (options.variables.rhs[j].is_one()) data.frontier_constant = j;
    }
    data.sample.x = full.x;
  }
  if (within.empty() || !CheckFixedEffectsData(engine, within, data.sample.groups).empty()) {
    Fail(engine, Message::PanelTimeInvariantVariable,
         "Cannot fit FEM with time invariant variables.");
  }
  if (options.panel.period_effects) {
    data.period_effects = AddPeriodEffects(engine, options, data.sample);
    data.notes.insert(data.notes.begin(),
                      format::Text("('No. of period specific effects=',I2)", data.period_effects));
  }

  if (kind.family == PanelFamily::Count && options.count->exposure && !kind.general_count) {
    data.log_exposure = LogarithmOf(GatherSeries(engine, data.sample, *options.count->exposure));
    data.notes.push_back(
        format::Text("('Exposure variable for count data = ',A8)", data.log_exposure.name()));
  }
  if (kind.general_count) SetUpCountModel(engine, options, data);
  data.density = MakeDensity(data, data.sample.x);
  data.fit_weights = kind.plain_frontier()
                         ? data.sample.weights
                         : GroupWeightOfEachRow(data.sample, GroupWeight::FirstRow);
  for (size_t g = 0; g < data.sample.groups.size(); ++g) {
    const Runaway runaway = RunawayOf(data, data.sample.groups[g]);
    data.estimable.push_back(runaway == Runaway::None);
    data.runs_up.push_back(runaway == Runaway::Up);
  }
  return data;
}

}  // namespace rorode
