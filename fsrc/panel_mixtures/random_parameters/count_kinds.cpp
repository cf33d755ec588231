// The counts and the size distributions of LOGLINEAR with random parameters: their kinds, and
// their fits without them.
#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/count_options.h"
#include "count_survival/counts/count_fit.h"
#include "count_survival/counts/count_forms.h"
#include "count_survival/counts/loglinear.h"
#include "criteria/index_likelihood.h"
#include "estimation/gather_sample.h"
#include "estimation/maximum_likelihood.h"
#include "estimation/model_setup.h"
#include "likelihoods/counts/loglinear_count_densities.h"
#include "panel_mixtures/random_parameters/model_kind_steps.h"

namespace rorode::detail {

// Without an exposure the series is empty, not a column of zeros. The check for positive values
// has to come before the logs are taken; an exposure of 1 adds 0.
Series LogExposure(Engine& engine, const ModelOptions& options, const EstimationSample& sample) {
  if (!options.count->exposure) return {};
  CheckExposurePositive(engine, options, sample);
  const Series exposure = GatherSeries(engine, sample, Term(*options.count->exposure));
  Vector logs;
  for (const double e : exposure) logs.push_back(std::log(e));
  return {exposure.name(), std::move(logs)};
}

namespace {

// The count with its limits, and its second equation, a logit of zero inflation or of the hurdle.
CountData CountModelOf(Engine& engine, const ModelOptions& options, const ModelKind& kind,
                       const EstimationSample& sample, const SeriesList& x) {
  CountData data;
  CheckExposurePositive(engine, options, sample);
  if (kind.count_limits) {
    // With limits the data come from PrepareCountData, whose sample may have fewer rows than the
    // one passed in. A difference in size ends the fit, since x and the groups of the mixture
    // follow the rows of the original sample.
    data = PrepareCountData(engine, options, sample);
    // An individual's rows stay as they are.
    if (data.sample.size() != sample.size()) {
      FailNotAvailable(engine, "A count outside its truncation with random parameters",
                       ExitStatus::BadStartValues);
    }
  } else {
    data.poisson.y = sample.y();
    data.poisson.log_exposure = LogExposure(engine, options, sample);
  }
  // A reference into data, so the settings below apply to whichever branch filled it and replace
  // any law, regressors or second equation set there.
  CountModel& model = data.poisson;
  model.law = kind.count_law;
  model.x = x;
  model.w = GatherSeries(engine, sample, kind.odds_terms);
  model.second = kind.count_split;
  model.split_before_dispersion = true;
  model.link = LinkCdf::Logistic;
  model.z = GatherSeries(engine, sample, kind.split_terms);
  return data;
}

}  // namespace

// The count forms that take random parameters. Every other form of the count commands is refused,
// never fitted as the plain law.
ModelKind CountKindOf(Engine& engine, const ModelOptions& options) {
  // The tests run from the form of the count to its options, and each kind returns as soon as it
  // is settled, so a later test may rely on the earlier kinds being gone. Nothing looks at the
  // outcome of refuse_if: the code counts on a refusal not coming back.
  const CountOptions& count = *options.count;
  const bool poisson = count.form == CountForm::Poisson;
  const auto refuse_if = [&](bool refused, std::string_view model) {
    if (refused) FailMixtureNotAvailable(engine, model, options);
  };
  refuse_if(!poisson && count.form != CountForm::NegativeBinomial &&
                count.form != CountForm::NegativeBinomialX &&
                count.form != CountForm::EndogenousStratification,
            "This count model");
  // A second variable on the left-hand side counts as a limit too, even when no truncation or
  // limit value is given.
  const bool limited = options.limits.truncation || !options.limits.values.empty() ||
                       options.variables.lhs.size() > 1;
  const bool other_law = count.form == CountForm::NegativeBinomialX ||
                         count.form == CountForm::EndogenousStratification;
  refuse_if(other_law && (limited || count.hurdle || count.zero_inflation),
            "This form of count model");
  // NegBin-X is settled ahead of the general refusal of an RH2 list further down, because here
  // that list is required: it gives the terms that become w in the count model.
  if (count.form == CountForm::NegativeBinomialX) {
    if (options.variables.rh2.empty()) {
      Fail(engine, Message::MixtureModelIncomplete,
           "NegBin-X needs y, RH1 and RH2. Model is incomplete.");
    }
    refuse_if(options.selection.requested || options.selection.treatment ||
                  options.heterogeneity.requested,
              "This form of count model");
    return {.family = Family::NegativeBinomial,
            .name = "NegBin-X",
            .title = "Negative Binomial - X model: count data",
            .count_law = CountLaw::NegativeBinomialX,
            .odds_terms = options.variables.rh2};
  }
  refuse_if(limited && (count.hurdle || count.zero_inflation),
            "Censoring or truncation of a count with a second equation");
  refuse_if(options.selection.requested || options.selection.treatment,
            "A count model with selection");
  refuse_if(options.heterogeneity.requested || count.two_part || count.endogenous ||
                count.exogenous || count.outcome_groups || count.trials || count.dispersion,
            "This form of count model");
  const Family family = poisson ? Family::Poisson : Family::NegativeBinomial;
  const TermList& rh2 = options.variables.rh2;
  // The second equation is a logit of the variables of ;Rh2, which a hurdle may leave to those of
  // ;Rhs.
  if (count.hurdle) {
    refuse_if(
        options.heterogeneity.normal || count.complementary_log_log || options.heterogeneity.logit,
        "A hurdle other than a logit");
    return {.family = family,
            .name = poisson ? "PsnHrdle" : "NgBHrdle",
            .title = poisson ? "Poisson hurdle regression for count data"
                             : "NegBin hurdle regression  for count data",
            .count_split = SecondEquation::Hurdle,
            .split_terms = rh2.empty() ? options.variables.rhs : rh2,
            .count_law = poisson ? CountLaw::Poisson : CountLaw::NegativeBinomial2};
  }
  if (count.zero_inflation) {
    // Unlike the hurdle, zero inflation does not fall back on the variables of RHS when RH2 is
    // empty; that case is refused as a different model.
    refuse_if(rh2.empty(), "A zero inflation in tau ln lambda");
    refuse_if(count.normal_splitting || options.heterogeneity.logit,
              "A zero inflation other than a logit");
    return {
        .family = family,
        .name = poisson ? "PoissnRE" : "NegBinRE",
        .title = poisson ? "Zero Inflated Poisson Regression" : "Zero Inflated Negative Binomial",
        .count_split = SecondEquation::ZeroInflation,
        .split_terms = rh2,
        .count_law = poisson ? CountLaw::Poisson : CountLaw::NegativeBinomial2};
  }
  // The kinds that use RH2 have returned by now, so a list that is still present would otherwise
  // be dropped without a word.
  refuse_if(!rh2.empty(), "A count model with a second equation");
  const std::vector<Limit>& limits = options.limits.values;
  // Affects the title alone. The test for an empty list must precede front(). Truncation at a
  // constant 0 gives the truncated title, while truncation at 2 keeps the ordinary one, though
  // count_limits is true for both.
  const bool at_zero = options.limits.truncation && !options.limits.upper && !limits.empty() &&
                       !limits.front().variable && limits.front().value == 0;
  if (poisson) {
    return {.family = Family::Poisson,
            .name = "Poisson ",
            .title = at_zero ? "Truncated at 0 Poisson Regression "
                             : "POISSON regression model          ",
            .count_limits = limited};
  }
  // No count_limits here: limits with this form were refused above.
  if (count.form == CountForm::EndogenousStratification) {
    return {.family = Family::NegativeBinomial,
            .name = "NegBinES",
            .title = "NegBin with endogenous stratification",
            .count_law = CountLaw::EndogenousStratification};
  }
  return {.family = Family::NegativeBinomial,
          .name = "NegBnReg",
          .title = "Negative binomial regression model",
          .count_limits = limited,
          .count_law = CountLaw::NegativeBinomial2};
}

// A family of LOGLINEAR. The second list of the binomial and the inverse Gaussian has no place
// beside the mixture's.
std::optional<ModelKind> SizeKindOf(const ModelOptions& options) {
  // The result is empty when the family has no mixture names, or when one of the two families
  // named here comes with a second list, so the caller has to handle the absence of a kind.
  const SizeFamily size = LoglinearFamily(options.model.code);
  const std::optional<SizeMixtureNames> names = LoglinearMixtureNames(size);
  if (!names || ((size == SizeFamily::Binomial || size == SizeFamily::InverseGaussian) &&
                 !options.heterogeneity.zero_inflation.empty())) {
    return std::nullopt;
  }
  return ModelKind{
      .family = Family::Size, .name = names->name, .title = names->title, .size = size};
}

// From the fit of the law alone, with the second equation's coefficients at 0.
PooledModel FitPooledCounts(Engine& engine, const ModelOptions& options, const ModelKind& kind,
                            const EstimationSample& sample, const SeriesList& x,
                            std::span<const size_t> order, const FitRequest& request) {
  // Both second equations concern the zeros, so the counts are checked for them before any fitting
  // starts.
  if (kind.count_split != SecondEquation::None) RequireZeros(engine, sample.y());
  const bool on_site = kind.count_law == CountLaw::EndogenousStratification;
  // The on-site law needs every count to be 1 or more, so the smallest one decides. Counts 1, 2, 5
  // pass; 0, 2, 5 fail.
  if (on_site && !(std::ranges::min(sample.y()) >= 1)) {
    Fail(engine, Message::CountDataUnusable, "In truncation/endogenous model, y must be > 0.");
  }
  CountData data = CountModelOf(engine, options, kind, sample, x);
  // NB2 starts from NB2, the other laws from the Poisson model. NB2 with limits starts as the
  // command without random parameters does, from the Poisson model with the limits and the theta
  // of its residuals: the theta of NB2 without them is far from that of the counts within them,
  // and the first step of the search from it went below 0. That Poisson model is the fit shown;
  // the one without the limits, which starts it, is not.
  const bool dispersed = kind.count_law == CountLaw::NegativeBinomial2;
  // Limits never meet a second equation here when the kind comes from CountKindOf, which refuses
  // the pair. The limited start therefore has slopes and theta to fill and nothing else.
  const bool limited_start = dispersed && kind.count_limits;
  // Only the model is moved out; data.notes stays in place and is taken further down.
  CountModel counts = std::move(data.poisson);
  const ParameterLayout layout = counts.layout();
  // The slopes fill the first x.size() places. Whatever is not set below keeps its 0, which covers
  // the second equation and the dispersion index of NegBin-X.
  Vector start(counts.parameter_count(), 0.0);
  std::optional<double> limited_theta;
  Vector alone;
  if (limited_start) {
    CountModel poisson = counts;
    poisson.law = CountLaw::Poisson;
    // This fit may fail without ending the command: the limited fit then starts from slopes of 0.
    const std::optional<Fit> free =
        FitQuietly(engine, IndexLikelihood(sample, CountDensityOf(poisson.WithoutLimit())),
                   Vector(x.size(), 0.0));
    Vector slopes = free ? free->estimates : Vector(x.size(), 0.0);
    const Fit limited =
        FitByMaximumLikelihood(engine, request.OnTheWay(), sample,
                               IndexLikelihood(sample, CountDensityOf(poisson)), std::move(slopes));
    std::copy_n(limited.estimates.begin(), x.size(), start.begin());
    // DispersionPlace is dereferenced without a test, which holds because this branch is reached
    // only with the NB2 law. The theta is read from the place it has in the full parameter vector.
    limited_theta = DispersedStart(counts, limited.estimates)[*DispersionPlace(counts)];
  } else {
    // A bare kind, with no limits and no second equation, so that its estimates are the slopes,
    // followed by theta for NB2.
    const ModelKind law = dispersed ? ModelKind{.family = Family::NegativeBinomial,
                                                .count_law = CountLaw::NegativeBinomial2}
                                    : ModelKind{.family = Family::Poisson};
    alone = FitPooledModel(engine, options, law, sample, x, order, request).fit.estimates;
    // Copies the slopes alone. For NB2 the last estimate is theta, and it must not spill into the
    // block that follows the slopes; it is placed by role in the loop below.
    std::copy_n(alone.begin(), x.size(), start.begin());
  }
  PooledModel model{.density = CountDensityOf(counts), .notes = std::move(data.notes)};
  for (const ParameterBlock& block : layout.blocks) {
    const size_t first = layout.range(block.role).first;
    if (block.role == BlockRole::Dispersion) {
      // alpha of the on-site model, theta of NB2.
      constexpr double kOnSiteAlpha = 0.1;
      // The order of the tests matters. For the on-site law alone comes from the Poisson fit, so
      // its last element is a slope and not a dispersion; after a limited start alone is empty and
      // back() would be undefined.
      start[first] = on_site ? kOnSiteAlpha : limited_theta ? *limited_theta : alone.back();
      // Counted from the end of the slopes, to match the list in model.own. With 3 slopes and 2
      // coefficients of a second equation ahead of it, the dispersion stands at 5 in the full
      // vector and at 2 here.
      model.dispersion = first - x.size();
      model.own_blocks.push_back(
          {"Dispersion parameter for NegBin distribution", {{"ScalParm"}}, block.role});
    } else if (block.role == BlockRole::DispersionIndex) {
      model.own_blocks.push_back(
          Coefficients("Parameters of Logarithmic Model in NB-X", counts.w, "C", block.role));
    } else if (block.role == BlockRole::SecondIndex) {
      model.own_blocks.push_back(SplitBlock(kind.count_split == SecondEquation::Hurdle
                                                ? "Variables in hurdle participation equation"
                                                : "Variables in ZERO regime logit probability",
                                            counts));
    }
  }
  // Flattened in the order of the layout, so that the names line up with the estimates after the
  // slopes.
  for (const ParameterBlock& block : model.own_blocks) {
    model.own.insert(model.own.end(), block.parameters.begin(), block.parameters.end());
  }
  model.fit = FitByMaximumLikelihood(engine, request.OnTheWay(), sample,
                                     IndexLikelihood(sample, model.density), start);
  // Moved last, because the blocks above still read counts for their names.
  model.counts = std::move(counts);
  return model;
}

PooledModel FitPooledSizes(Engine& engine, const ModelOptions& options, const ModelKind& kind,
                           const EstimationSample& sample, const SeriesList& x,
                           const FitRequest& request) {
  // LoglinearModelOver is handed a sample and no separate regressors, so a copy carries x in the
  // order wanted here; the caller's sample keeps its own.
  EstimationSample ordered = sample;
  ordered.x = x;
  SizeModel size = LoglinearModelOver(engine, options, ordered);
  PooledModel model{.density = size.density};
  // Names the parameter that follows the slopes. A family with neither a sigma nor a shape leaves
  // own and its heading empty.
  if (kind.size == SizeFamily::ExponentialMean) {
    model.own = {{"Std.Dev."}};
    model.own_heading = "Variance parameter given is sigma";
  } else if (kind.has_shape()) {
    model.own = {{"P_scale"}};
    model.own_heading = kind.size == SizeFamily::Gamma ? "Scale parameter for gamma distribution"
                        : kind.size == SizeFamily::Weibull
                            ? "Scale parameter for Weibull distribution"
                            : "Scale parameter for Inverse Gaussian distribution";
  }
  // The starting values come with the size model, so no simpler law is fitted first as it is for
  // the counts. They are moved out here, after the last other use of size.
  model.fit = FitByMaximumLikelihood(engine, request.OnTheWay(), sample,
                                     IndexLikelihood(sample, model.density), std::move(size.start));
  return model;
}

}  // namespace rorode::detail
