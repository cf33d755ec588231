// The logit by generalized maximum entropy (;GME), and its information statistics.

#include <algorithm>
#include <cmath>

#include "choice/logit/logit_forms.h"
#include "choice/logit/outcome_model.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/choice_options.h"
#include "common/output.h"
#include "criteria/index_likelihood.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

// Points in equal steps on either side of zero, which is itself one if their number is odd.
NoiseSupport SupportOf(const ChoiceOptions& choice, size_t observations) {
  // The outermost points lie at plus and minus this width. With 100 observations that is 0.1, or
  // 0.01 when scaling is asked for, so the support shrinks as the sample grows.
  const auto n = static_cast<double>(observations);
  const double width = choice.scale ? 1 / n : 1 / std::sqrt(n);
  const size_t count = choice.entropy->error_points;
  // Whole-number division leaves the middle point of an odd count untouched by the loop, at zero.
  // Five points give -w, -w/2, 0, w/2 and w; four give -w, -w/2, w/2 and w. A single point makes
  // this 0, and the loop with its division never runs.
  const size_t half = count / 2;
  Vector points(count);
  for (size_t h = 0; h < half; ++h) {
    points[count - 1 - h] = width * static_cast<double>(half - h) / static_cast<double>(half);
    points[h] = -points[count - 1 - h];
  }
  const Vector priors =
      choice.entropy->priors.empty() ? Vector(count, 1.0) : choice.entropy->priors;
  // Dividing by the sum makes the priors add to one, so they may be given in any scale: 1, 2, 1
  // becomes 0.25, 0.5, 0.25.
  return {points, priors / Sum(priors)};
}

// The figures of one column of the box. The fitted model, the constants-only model and the case of
// no model each fill one, so that a single function can compute a row for all three. Entropy is a
// weighted sum over observations, percent_correct runs from 0 to 100, and the means have one entry
// per outcome.
struct Information {
  double criterion = 0;
  double entropy = 0;
  double percent_correct = 0;
  Vector mean_probabilities;
};

Information InformationOf(const ModelOptions& options, const LogitData& data, const Fit& fit) {
  const EstimationSample& sample = data.sample;
  const double total = sample.SumOfWeights();
  Information result{fit.log_likelihood, 0, 0, Vector(data.outcome_count())};
  const auto add = [&](size_t i, VectorView, VectorView p) {
    const double weight = sample.weight(i);
    // A share of zero adds nothing, which is the limit of p log p; taking its logarithm would turn
    // the whole sum into NaN. Two outcomes at 0.5 each add 0.693 times the weight.
    for (const double share : p) result.entropy -= share > 0 ? weight * share * std::log(share) : 0;
    // Credit is the observed share of the likeliest outcome, so proportions can earn a part of it.
    // A share of 0.6 at weight 1 in a total of 200 adds 0.3 points.
    result.percent_correct += 100 * weight / total * data.outcomes.share(i, LikeliestOutcome(p));
    AddScaled(result.mean_probabilities, weight / total, p);
  };
  // The whole sample goes through as one block, so the callback can add to the result without any
  // locking.
  OutcomeModel(options, data, fit.estimates).ForEachObservation(sample.x, {0, sample.size()}, add);
  return result;
}

// The data come by value because the regressors are replaced here; the caller's own are still
// needed for the full model.
Information FitConstantsOnly(Engine& engine, const ModelOptions& options, LogitData data,
                             const NoiseSupport& support) {
  // This must come before the criterion and InformationOf, which both read the regressors from the
  // sample. With the constant alone there is one coefficient for each outcome after the first.
  data.sample.x = {Series("ONE", Vector(data.sample.size(), 1.0))};
  const IndexLikelihood criterion(data.sample,
                                  MaximumEntropyDensity(data.outcomes, data.sample.x, support));
  if (const std::optional<Fit> fit = FitQuietly(engine, criterion, data.LogOdds())) {
    return InformationOf(options, data, *fit);
  }
  engine.out().Line("(A)", "It was not posssible to fit the constants only model.",
                    "No other model will be estimable, so estimation must",
                    "be halted at this point.");
  // Control must not come back from this call, as there is no Information to return.
  AbandonCommand();
}

// The outcomes from 7 on share the last of eight columns.
Vector InEightColumns(VectorView shares) {
  Vector columns(8);
  // With nine outcomes, numbers 7 and 8 are both added to column 7; with three, columns 3 to 7
  // stay zero.
  for (size_t j = 0; j < shares.size(); ++j) columns[std::min(j, columns.size() - 1)] += shares[j];
  return columns;
}

void AddStatistics(ReportLines& box, const LogitData& data, const Information& model,
                   const Information& constants) {
  const double n = data.sample.SumOfWeights();
  const auto outcomes = static_cast<double>(data.outcome_count());
  // Entropy is greatest when all outcomes are equally likely, and the log likelihood there is its
  // negative. For 100 observations and three outcomes it is 100 ln 3 = 109.86, with 33.3 percent
  // correct by chance.
  const double largest_entropy = n * std::log(outcomes);
  const Information none{-largest_entropy, largest_entropy, 100 / outcomes};
  // The degrees of freedom leave out the constants, one for each outcome after the first. Three
  // outcomes and four regressors have 8 coefficients and so 6 degrees.
  const ChiSquaredTest test{2 * (model.criterion - constants.criterion),
                            data.coefficient_count() - (data.outcome_count() - 1)};
  const auto degrees = static_cast<double>(test.degrees);

  constexpr std::string_view kRow = "(A20,F14.5,F18.5,F14.5)";
  const auto add_one = [&](std::string_view label, double value) {
    box.AddLine(kRow, label, value, 0.0, 0.0);
  };
  // Takes a function of one Information and applies it to the three columns in the order of the
  // headings: model, constants only, no model.
  const auto add_all = [&](std::string_view label, auto of) {
    box.AddLine(kRow, label, of(model), of(constants), of(none));
  };
  const auto bic = [&](const Information& m) {
    return (-2 * m.criterion + std::log(n) * degrees) / n;
  };
  add_all("Criterion F (log L)", [](const Information& m) { return m.criterion; });
  add_one("LR Statistic vs. MC", test.statistic);
  // A model of constants only has no degrees of freedom left to test, so these two rows are
  // omitted.
  if (test.degrees > 0) {
    add_one("Degrees of Freedom", degrees);
    add_one("Prob. Value for LR", test.statistic > 0 ? test.p_value() : 0);
  }
  add_all("Entropy for probs.", [](const Information& m) { return m.entropy; });
  add_all("Normalized Entropy", [&](const Information& m) { return m.entropy / largest_entropy; });
  add_all("Entropy Ratio Stat.",
          [&](const Information& m) { return 2 * (largest_entropy - m.entropy); });
  add_all("Bayes Info Criterion", bic);
  add_all("BIC(no model) - BIC", [&](const Information& m) { return bic(none) - bic(m); });
  // The complement of the normalized entropy: an entropy of 54.93 against a largest of 109.86
  // gives 0.5.
  add_one("Pseudo R-squared", 1 - model.entropy / largest_entropy);
  add_all("Pct. Correct Pred.", [](const Information& m) { return m.percent_correct; });
}

ReportLines InformationBox(const LogitData& data, const Information& model,
                           const Information& constants) {
  constexpr size_t kWidth = 70;
  ReportLines box = ReportLines::StartFramedBox(0, kWidth);
  box.AddText("Information Statistics for Discrete Choice Model.");
  box.AddLine("(27X,'M=Model MC=Constants Only   M0=No Model')");
  AddStatistics(box, data, model, constants);
  box.AddText("Means:       y=0    y=1    y=2    y=3    y=4    y=5     y=6   y>=7");
  box.AddLine("(A8,2X,8F7.4)", "Outcome", InEightColumns(data.shares));
  box.AddLine("(A8,2X,8F7.4)", "Pred.Pr", InEightColumns(model.mean_probabilities));
  box.AddText("Notes: Entropy computed as Sum(i)Sum(j)Pfit(i,j)*logPfit(i,j).");
  box.AddLine("(7X,A)", "Normalized entropy is computed against M0.",
              "Entropy ratio statistic is computed against M0.",
              "BIC = 2*criterion - log(N)*degrees of freedom.",
              "If the model has only constants or if it has no constants,",
              "the statistics reported here are not useable.");
  box.AddBoxRule();
  return box;
}

}  // namespace

void EstimateMaximumEntropyLogit(Engine& engine, const ModelOptions& options,
                                 const LogitData& data) {
  const Vector start = LogitStartValues(engine, options, data);
  const NoiseSupport support = SupportOf(*options.choice, data.sample.size());
  // Fitted before the full model, since a failure here abandons the command. Both fits use the
  // same support, which keeps their criteria comparable.
  const Information constants = FitConstantsOnly(engine, options, data, support);
  const IndexLikelihood criterion(data.sample,
                                  MaximumEntropyDensity(data.outcomes, data.sample.x, support));
  const Fit fit = FitLogit(engine, options, data, criterion, start, FitRequest::From(options));

  ModelSummary summary = AgainstConstants(options, data, "Generalized Maximum Entropy (Logit)");
  // The fit's own log likelihood is the entropy criterion, so the constants it is compared with
  // must be measured by that criterion too. AgainstConstants has to have filled `restricted` by
  // now.
  summary.restricted->log_likelihood = constants.criterion;
  AddHosmerLemeshowIfAsked(summary, options, data, BinaryLogitModel(options, data, fit));
  summary.notes.push_back(
      format::Text("('Number of support points = ',I12)", support.points.size()));
  summary.notes.push_back(options.choice->scale ? "Weights in support scaled to 1/N"
                                                : "Weights in support scaled to 1/sqr(N)");
  ModelReport report = LogitReport(engine, options, data, fit, summary);
  report.below_box = InformationBox(data, InformationOf(options, data, fit), constants);
  ShowOddsRatiosIfAsked(report, options, data);
  ReportAndStore(engine, options, report);

  // These terms rest on the probability of the observed outcome, so they take the ordinary outcome
  // density at the entropy estimates, not the criterion that was maximized.
  KeepSelectivityTerms(engine, options, data,
                       IndexLikelihood(data.sample, OutcomeDensity(options, data)), fit.estimates);
  ReportAfterLogit(engine, options, data, fit);
}

}  // namespace rorode
