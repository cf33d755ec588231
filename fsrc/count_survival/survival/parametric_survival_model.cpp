/*
 * Turns the options of a duration model into a SurvivalModel and refuses the combinations that
 * cannot be fitted. Setup gathers the data, drops incomplete rows under selection, reads fixed
 * shapes, takes durations back from their logarithms, and then arranges either the records of
 * individuals or the truncation limits. The order matters, because later checks read fields that
 * earlier steps fill. The layout decides where each parameter sits in the vector, and LawAt uses
 * it to turn estimates into the distribution of one spell.
 */
#include "count_survival/survival/parametric_survival_model.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "choice/selected_sample.h"
#include "common/data_area.h"
#include "common/engine.h"
#include "common/incomplete_observations.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/output.h"
#include "common/run_control.h"
#include "common/scanning.h"
#include "common/text.h"
#include "estimation/gather_sample.h"
#include "estimation/model_setup.h"
#include "estimation/results/estimates_table.h"
#include "format/format.h"

namespace rorode {
namespace {

// Limits on the size of a log duration: exp(15) is about 3.27 million and exp(12) about 163
// thousand. Data that were never put in logarithms tend to exceed them.
constexpr double kLargestLogDuration = 15;
constexpr double kLargestEpisodeLogDuration = 12;
constexpr size_t kMostLimits = 2;

// The name is tested before the code, so F( decides whatever the code is. Code 11 is mapped by
// hand; other codes are cast and so must equal the values of the enumeration.
SurvivalForm FormOf(const ModelOptions& options) {
  const int code = options.model.code;
  if (options.model.name.starts_with("F(")) return SurvivalForm::GeneralizedF;
  if (code == 11) return SurvivalForm::ProportionalGompertz;
  return static_cast<SurvivalForm>(code);
}

// ;Model=F(m1,m2): each a number, which fixes that shape, or M1 or M2, which estimates it.
void ReadShapes(Engine& engine, const ModelOptions& options, SurvivalModel& model) {
  const std::string& name = options.model.name;
  if (!name.starts_with("F(")) return;
  // The lines after each call rely on Fail not returning, since they use positions that were just
  // found to be missing.
  const auto refuse = [&] {
    Fail(engine, Message::SurvivalGeneralizedFSetup,
         "Invalid setup (m1,m2) for generalized F model.");
  };
  const size_t close = name.find(')');
  // At most 15 characters fit between the parentheses.
  if (close == std::string::npos || close > 17) refuse();
  // For F(2,M2) the closing parenthesis is at 6, the inside is 2,M2 and the comma at 1: the first
  // shape is fixed at 2 and the second is estimated.
  const std::string inside = name.substr(2, close - 2);
  const size_t comma = inside.find(',');
  if (comma == std::string::npos) refuse();
  const auto read = [&](std::string_view item, std::string_view own) -> std::optional<double> {
    const std::string word(Trim(item));
    if (UpperCaseText(word) == own) return std::nullopt;
    const std::optional<double> value = ResolveExpressionOperand(engine, word);
    // Written as a negation so that NaN is refused along with zero and negative values.
    if (!value || !(*value > 0)) refuse();
    return value;
  };
  const std::optional<double> first = read(std::string_view(inside).substr(0, comma), "M1");
  const std::optional<double> second = read(std::string_view(inside).substr(comma + 1), "M2");
  model.m1_given = first.has_value(), model.m2_given = second.has_value();
  // A shape to be estimated keeps the value the model already holds, which serves as its start.
  if (first) model.m1 = *first;
  if (second) model.m2 = *second;
  // At least one of the two shapes has to be a number.
  if (!first && !second) refuse();
}

void RefuseUnbuiltForms(Engine& engine, const ModelOptions& options) {
  if (options.heterogeneity.random_parameters) {
    if (FormOf(options) == SurvivalForm::Exponential) {
      Fail(engine, Message::SurvivalExponentialPanel,
           "Cannot fit exponential model for panel data");
    }
    FailNotAvailable(engine, "A random parameters survival model");
  }
  if (options.panel.true_fixed_effects) FailNotAvailable(engine, "A panel survival model");
  if (options.selection.requested && options.heterogeneity.normal) {
    Fail(engine, Message::SurvivalModelRefused, "SURV cannot have both SELECT and HET/NORMAL");
  }
}

// A normal effect in the index of each spell, integrated out by Hermite's rule.
void RefuseWithNormalEffect(Engine& engine, const ModelOptions& options, SurvivalForm form) {
  const int code = static_cast<int>(form);
  // The codes 1 to 5 and the proportional Gompertz pass. This keeps out the forms with shape
  // parameters, so a model with selection has sigma right after its coefficients.
  if (!((code >= 1 && code <= 5) || form == SurvivalForm::ProportionalGompertz)) {
    Fail(engine, Message::SurvivalModelRefused, "This model is for MODEL=W, L, N, E, G or P only.");
  }
  if (!options.heterogeneity.variance.empty()) {
    Fail(engine, Message::SurvivalModelRefused,
         "SURV with HET or SELECT does not support Variance Het.");
  }
  if (options.variables.lhs.size() > 2 || options.panel.periods.given()) {
    Fail(engine, Message::SurvivalModelRefused,
         "SURV with HET or SELECT is not available for panels");
  }
  if (!options.limits.values.empty()) {
    Fail(engine, Message::SurvivalModelRefused,
         "SURV with HET or SELECT does not support truncation.");
  }
  if (options.parameters.restrictions) {
    Fail(engine, Message::SurvivalModelRefused,
         "Cannot fit this model with linear restrictions (;RST).");
  }
}

// The text of a limit for the report: the name of its variable, its number, or, when it was left
// at its usual value, 0.0 for a lower limit and inf for an upper one. The argument usual is 0 or 1
// and only tells the two ends apart.
std::string LimitText(Engine& engine, const Limit& limit, double usual, bool shown_as_number) {
  if (limit.variable) return engine.data().name(*limit.variable);
  if (!shown_as_number) return usual < 1 ? "0.0" : "inf";
  return format::Text("(F8.2)", limit.value);
}

// Each spell is seen only between its limits, which are durations, not their logarithms.
void SetTruncation(Engine& engine, const ModelOptions& options, SurvivalModel& model) {
  const std::vector<Limit>& given = options.limits.values;
  if (given.empty()) return;
  if (given.size() > kMostLimits) Fail(engine, Message::SurvivalTooManyLimits);
  constexpr double kLowest = 0.0001, kHighest = 1e6;
  Limit lower{.value = kLowest}, upper{.value = kHighest};
  // Two values are the lower and the upper limit in that order. A single value is the lower one
  // unless the options mark it as upper, and the other end keeps its default.
  if (given.size() == 2) {
    lower = given[0], upper = given[1];
  } else if (options.limits.upper) {
    upper = given[0];
  } else {
    lower = given[0];
  }
  const EstimationSample& sample = model.data.sample;
  const auto values = [&](const Limit& limit) {
    Vector v(sample.size(), limit.value);
    // With a variable the value acts as a multiplier: a value of 2 and an observation of 5 give a
    // limit of 10.
    if (limit.variable) {
      const Series x = GatherSeries(engine, sample, Term(*limit.variable));
      for (size_t i = 0; i < v.size(); ++i) v[i] *= x[i];
    }
    return v;
  };
  model.spells.lower = values(lower);
  model.spells.upper = values(upper);
  // With two limits, numbers are shown as soon as either differs from an open end; with one, the
  // given limit is overwritten just below and the other keeps its usual text.
  const bool numbers = lower.value > kLowest || upper.value < 1e5;
  model.limit_texts = {LimitText(engine, lower, 0, numbers && given.size() != 1),
                       LimitText(engine, upper, 1, numbers && given.size() != 1)};
  if (given.size() == 1) {
    model.limit_texts[options.limits.upper ? 1 : 0] = LimitText(engine, given[0], 0, true);
  }
  Vector durations = model.spells.durations.ToVector();
  for (size_t i = 0; i < sample.size(); ++i) {
    double& t = durations[i];
    const double l = model.spells.lower[i], u = model.spells.upper[i];
    // A duration read back from its logarithm may pass a limit that it equals by rounding.
    constexpr double kRounding = 1e-12;
    // exp(ln 10) comes out as 10.000000000000002, which would pass an upper limit of 10. A gap
    // within 1e-12 of the limit is closed by moving the duration onto it.
    if (std::abs(t - l) <= kRounding * l) t = std::max(t, l);
    if (std::abs(t - u) <= kRounding * u) t = std::min(t, u);
    // The duration may equal either limit, but the limits may not equal each other. An upper end
    // left open still stands at a million here, as it becomes infinite only after this loop.
    if (t < l || u < t || l < 0 || u <= l) {
      Fail(engine, Message::SurvivalBadLimits,
           format::Text("('Data error: OBS.=',I6,' T=',F8.2,' Limits=',2F8.2)", i + 1, t, l, u));
    }
  }
  model.spells.durations = Series(model.spells.durations.name(), std::move(durations));
  // An upper limit of a million is no limit at all.
  for (double& u : model.spells.upper) {
    if (u >= kHighest) u = std::numeric_limits<double>::infinity();
  }
}

// The hazard as a step function: each record of an individual runs from the end of the record
// before it, so that it enters at that time, and only the last can end.
void ArrangeEpisodes(Engine& engine, const ModelOptions& options, SurvivalModel& model) {
  // Needs the split, the spells' durations and the status to be set already, and the caller fills
  // them before the call.
  if (!model.split.empty()) Fail(engine, Message::TimeVaryingSplitNotAllowed);
  if (!options.limits.values.empty()) Fail(engine, Message::TimeVaryingTruncationNotAllowed);
  const SurvivalForm form = model.form;
  if (form == SurvivalForm::Lognormal || form == SurvivalForm::GeneralizedGamma ||
      form == SurvivalForm::GeneralizedF) {
    Fail(engine, Message::TimeVaryingNormalNotAvailable);
  }
  EstimationSample& sample = model.data.sample;
  Series counts;
  // The number of records comes from the third left side variable, else from the panel's variable,
  // else from its fixed size.
  if (sample.lhs.size() > 2) {
    counts = sample.lhs[2];
    model.records_source = counts.name();
  } else if (options.panel.periods.variable) {
    counts = GatherSeries(engine, sample, Term(*options.panel.periods.variable));
    model.records_source = counts.name();
  } else {
    counts = Series("PDS", Vector(sample.size(), static_cast<double>(options.panel.periods.size)));
    model.records_source = format::Text("('PDS = ',I2)", options.panel.periods.size);
  }
  const size_t n = sample.size();
  // A reference into the model, so the durations must not be replaced while the loop runs.
  const Series& t = model.spells.durations;
  Vector lower(n, 0), ended(n, 0);
  // The loop counts down the records still expected of the current individual; zero means that the
  // next row begins a new one. Records at times 2, 5 and 9 become the spells 0 to 2, 2 to 5 and 5
  // to 9, and only the last takes its ended flag from the data.
  size_t individual = 0, remaining = 0;
  double previous = 0;
  for (size_t i = 0; i < n; ++i) {
    if (remaining == 0) {
      ++individual;
      // Read from the first record of the individual alone, with any fraction cut off. Zero,
      // negative and NaN counts fail the test below, which also keeps the countdown from wrapping
      // around.
      const double records = std::trunc(counts[i]);
      if (!(records >= 1)) {
        Fail(engine, Message::SurvivalEpisodeCount,
             format::Text("('Data error. Individual',I6,' has',F10.1,' records?')", individual,
                          counts[i]));
      }
      remaining = static_cast<size_t>(records);
      previous = 0;
    }
    // Times must rise strictly within an individual, and the first must be above zero, or a record
    // would cover no time.
    if (!(t[i] > previous)) {
      Fail(engine, Message::SurvivalEpisodeTimes,
           format::Text("('Data error. Individual',I6,' T0=',F6.1,' T1=',F6.1)", individual,
                        previous, t[i]));
    }
    lower[i] = previous;
    previous = t[i];
    if (--remaining == 0) {
      ended[i] = model.data.has_ended(i) ? 1 : 0;
      // These rows, one for each individual, are the ones the least squares start uses.
      model.last_records.push_back(i);
    }
  }
  // The data stopped in the middle of an individual, whose last record, the one that tells whether
  // the spell ended, was never seen.
  if (remaining > 0) {
    Fail(engine, Message::SurvivalDataEndedEarly,
         format::Text("('Data ended expecting',I2,' more lines for indiv.',I6)", remaining,
                      individual));
  }
  engine.out().Line("('Found',I7,' records, and',I6,' individuals')", n, individual);
  model.episodes = true;
  // Entry times take the place of lower truncation limits, which is why ;Limits is refused
  // together with episodes.
  model.spells.lower = std::move(lower);
  model.spells.upper = Vector(n, std::numeric_limits<double>::infinity());
  model.spells.ended = Series(model.data.status_name(), std::move(ended));
  // The records are not weighted.
  DropWeights(engine, sample);
}

}  // namespace

// Builds the model in an order that its checks depend on: the sample is settled first, then
// shapes, split and variance variables, then the size check, and last the durations with their
// limits or episodes.
SurvivalModel SetUpModel(Engine& engine, const ModelOptions& options) {
  SurvivalModel model{
      .form = FormOf(options),
      .heterogeneity = options.heterogeneity.requested && !options.heterogeneity.normal,
      .normal_effect = options.heterogeneity.normal,
      .split_link = options.heterogeneity.logit ? LinkCdf::Logistic : LinkCdf::Normal,
      .data = GatherDurations(engine, options, !options.selection.requested)};
  RefuseUnbuiltForms(engine, options);
  if (options.selection.requested) {
    const HeldSelectionEquation* held = FindHeldEquation(engine);
    // Selection builds on the coefficients of a probit that was fitted and held before, so another
    // kind of held equation will not do.
    if (!held || held->kind != HeldSelectionEquation::Kind::Probit) {
      Fail(engine, Message::SurvivalModelRefused,
           "SURV with SELECT. Need to fit PROBIT;Hold model first.");
    }
    model.selection = *held;
    // A spell needs its duration and regressors only where it was selected: SKIP leaves out those
    // that miss a value they need, and the warning without it counts them alone.
    const EstimationSample& sample = model.data.sample;
    const Series selected = GatherSeries(engine, sample, held->dependent);
    const SeriesList z = GatherSeries(engine, sample, held->regressors);
    const SeriesList outcome = Joined(sample.lhs, sample.x);
    // The warning is given only when incomplete rows are not being skipped.
    if (!engine.run().skip_missing) {
      WarnOfMissingValuesTakenAsData(engine,
                                     CountIncompleteSelected(engine, sample, selected, z, outcome));
    }
    const EstimationSample complete = SkipIncompleteSelected(engine, sample, selected, z, outcome);
    // When rows were dropped the data are replaced as a whole, which also clears the status; it is
    // taken again from the second left side variable of the new sample.
    if (complete.size() != sample.size()) {
      model.data = {.sample = complete, .durations = complete.y()};
      if (complete.lhs.size() > 1) model.data.status = complete.lhs[1];
    }
    // Gathered again because the series above follow the rows of the sample before the skipping.
    model.selected = GatherSeries(engine, model.data.sample, held->dependent);
    model.z = GatherSeries(engine, model.data.sample, held->regressors);
  }
  if (model.normal_effect || model.selection) {
    RefuseWithNormalEffect(engine, options, model.form);
  }
  ReadShapes(engine, options, model);
  const SurvivalForm form = model.form;
  if (form == SurvivalForm::GeneralizedGamma) {
    // One ;Limits value fixes the shape; the model has no truncation.
    const std::vector<Limit>& limits = options.limits.values;
    if (limits.size() > 1) {
      Fail(engine, Message::SurvivalModelRefused,
           "Generalized gamma model: give at most one value, its shape.");
    }
    if (!limits.empty()) {
      model.kappa_given = true;
      // A positive number fixes the shape at that number; a variable, or a value of zero or less,
      // fixes it at 1.
      model.kappa = limits.front().value > 0 && !limits.front().variable ? limits.front().value : 1;
    }
    if (model.heterogeneity || !model.data.sample.z.empty()) {
      Fail(engine, Message::SurvivalModelRefused,
           "Generalized gamma model has no split population or heterogeneity.");
    }
  }
  // The exponential counts as a Weibull here, as it does when it is fitted.
  const bool weibull = form == SurvivalForm::Weibull || form == SurvivalForm::Exponential;
  if (model.heterogeneity && !weibull) {
    Fail(engine, Message::SurvivalModelRefused,
         "Gamma heterogeneity is for the Weibull and exponential models.");
  }
  const EstimationSample& sample = model.data.sample;
  // Set before the size check, which counts parameters through the layout, and before the
  // episodes, which refuse a split.
  model.split = sample.z;
  model.variance = GatherSeries(engine, sample, options.heterogeneity.variance);
  if (!model.variance.empty()) {
    if (!options.limits.values.empty()) {
      Fail(engine, Message::SurvivalModelRefused,
           "Variance het. model is not available for truncation model.");
    }
    if (IsGompertz(form) || form == SurvivalForm::Exponential) {
      Fail(engine, Message::SurvivalModelRefused,
           "Variance het. model is for Logistic,Weibull,Normal models.");
    }
  }
  // The count leaves out the parameter of a normal effect.
  CheckModelSize(engine, model.density_count());

  // The durations, from their logarithms except for the Gompertz forms.
  const Series& y = model.data.durations;
  Vector t(y.size());
  for (size_t i = 0; i < y.size(); ++i) {
    // A spell that is not observed has no duration.
    if (model.selection && !(model.selected[i] > 0.5)) {
      // A positive filler for a row that enters the likelihood through its selection alone. It
      // also spares that row the checks on the duration.
      t[i] = 1;
      continue;
    }
    // The Gompertz forms take durations as they are, so these must be positive; a zero is refused
    // as well.
    if (IsGompertz(form)) {
      if (!(y[i] > 0)) {
        Fail(engine, Message::SurvivalBadObservation,
             format::Text("('Gompertz model: Obs.',I5,': duration < 0.')", i + 1));
      }
      t[i] = y[i];
    } else {
      const bool episodes = options.variables.lhs.size() > 2 || options.panel.periods.given();
      const double largest = episodes ? kLargestEpisodeLogDuration : kLargestLogDuration;
      // Catches durations that were not put in logarithms: a raw 40 stops here, while a raw 10
      // would pass. NaN is refused too.
      if (!(std::abs(y[i]) <= largest)) Fail(engine, Message::SurvivalDataNotLogs);
      t[i] = std::exp(y[i]);
    }
  }
  // Stored before the branches below, since both the episodes and the truncation start from these
  // durations.
  model.spells.durations = Series(y.name(), std::move(t));
  model.spells.ended = model.data.status;
  if (options.variables.lhs.size() > 2 || options.panel.periods.given()) {
    ArrangeEpisodes(engine, options, model);
  } else if (form != SurvivalForm::GeneralizedGamma) {
    // Skipped for the generalized gamma, whose ;Limits value has already been used as its shape.
    SetTruncation(engine, options, model);
  }
  return model;
}

// Lists the parameter blocks in the order of the estimates. Other code finds a block by its role,
// but some of it relies on the index coming first and the normal effect last. A Weibull with three
// regressors and two split variables has B at 0 to 2, A at 3 and 4 and sigma at 5.
ParameterLayout SurvivalModel::layout() const {
  ParameterLayout layout{Coefficients("RHS of hazard model", data.sample.x, "B", BlockRole::Index)};
  if (!split.empty()) {
    layout.blocks.push_back(
        Coefficients("RHS of split population model", split, "A", BlockRole::SecondIndex));
  }
  if (!variance.empty()) {
    layout.blocks.push_back(
        Coefficients("Variables in variance heterogeneity", variance, "C", BlockRole::Variance));
  }
  // Remembers where the ancillary blocks begin, because which of them comes first depends on the
  // model; that one gets the heading.
  const size_t first_ancillary = layout.blocks.size();
  if (heterogeneity) layout.blocks.push_back({"", {{"Theta", "THETA"}}, BlockRole::Heterogeneity});
  // The generalized F has its shapes before sigma, and the generalized gamma has its shape after
  // it.
  if (form == SurvivalForm::GeneralizedF) {
    layout.blocks.push_back({"", {{"M1", "M1"}, {"M2", "M2"}}, BlockRole::Shape});
  }
  layout.blocks.push_back({"", {{"Sigma", "SIGMA"}}, BlockRole::Scale});
  if (form == SurvivalForm::GeneralizedGamma) {
    layout.blocks.push_back({"", {{"THETA", "THETA"}}, BlockRole::Shape});
  }
  layout.blocks[first_ancillary].heading = "Ancillary parameters for survival";
  // Must stay last, since the count of the density's parameters is read from where this block
  // begins.
  if (normal_effect) {
    layout.blocks.push_back({"Standard deviation of normally distributed effect",
                             {{"Theta", "THETA"}},
                             BlockRole::Heterogeneity});
  }
  return layout;
}

size_t SurvivalModel::density_count() const {
  // The normal effect is the last block, so its first position equals the number of parameters
  // before it. Without one, the whole layout counts.
  const ParameterLayout all = layout();
  return normal_effect ? all.range(BlockRole::Heterogeneity).first : all.size();
}

// The distribution of one spell, at its index x'b and its variance index w'c.
SurvivalLaw LawAt(const SurvivalModel& model, VectorView b, double index, double variance_index) {
  const ParameterLayout layout = model.layout();
  const double sigma = b[layout.range(BlockRole::Scale).first];
  // An index of 2 and a sigma of 0.5, with a variance index of 0, give lambda = exp(-2) = 0.135
  // and p = 2. The variance index is held within -20 and 20 so that its exponential can neither
  // overflow nor reach zero.
  SurvivalLaw law{.form = model.form,
                  .lambda = std::exp(-index),
                  .p = 1 / (sigma * std::exp(std::clamp(variance_index, -20.0, 20.0)))};
  if (model.heterogeneity) law.theta = b[layout.range(BlockRole::Heterogeneity).first];
  if (model.form == SurvivalForm::GeneralizedGamma) {
    // The gamma's shape uses the same field as the heterogeneity above; they cannot collide,
    // because setup refuses a generalized gamma with heterogeneity.
    law.theta = b[layout.range(BlockRole::Shape).first];
  }
  if (model.form == SurvivalForm::GeneralizedF) {
    const ParameterRange shapes = layout.range(BlockRole::Shape);
    law.m1 = b[shapes.first];
    law.m2 = b[shapes.first + 1];
  }
  return law;
}

}  // namespace rorode
