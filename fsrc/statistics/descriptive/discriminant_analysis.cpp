/*
 * Fits a normal density to each class of a sample and assigns observations to the class with the
 * highest posterior probability. RunDiscriminantAnalysis checks the options, gathers complete rows
 * and has FitClasses turn them into one Class record for each value of the dependent variable. The
 * records do not change after that: ShowClasses prints them, while ShowHits and the list of
 * predictions both pass them to Classify.
 */
#include "statistics/descriptive/discriminant_analysis.h"

#include <algorithm>
#include <cmath>

#include "common/engine.h"
#include "common/matrix_table.h"
#include "common/model_options.h"
#include "common/options/descriptive_options.h"
#include "common/output.h"
#include "common/run_control.h"
#include "common/scanning.h"
#include "estimation/gather_sample.h"
#include "estimation/results/predictions.h"
#include "numerics/cross_products.h"
#include "numerics/factorization.h"
#include "statistics/described_data.h"
#include "statistics/tables/crosstab.h"
#include "statistics/text_table.h"

namespace rorode {
namespace {

constexpr size_t kMostClasses = 50;

// `size` is the sum of the weights, the priors of all classes add up to 1, and `covariance` holds
// the Cholesky factor, not the matrix.
struct Class {
  double value;
  double size;
  double prior;
  Vector means;
  Cholesky covariance;
};

Vector Priors(Engine& engine, const OptionText& given, const std::vector<CentredMoments>& classes) {
  Vector priors;
  for (const CentredMoments& moments : classes)
    priors.push_back(given ? moments.sum_of_weights : 1);
  if (given && !given->empty()) priors = ReadOptionValue(engine, *given).values;
  // The sizes are compared first so that min is not taken of an empty list.
  if (priors.size() != classes.size() || !(std::ranges::min(priors) > 0)) {
    FailToDescribe(engine, ";Prior must give a positive number for each class.");
  }
  return priors / Sum(priors);
}

SymmetricMatrix CommonCovariance(Engine& engine, const DescriptiveOptions& asked,
                                 const std::vector<CentredMoments>& classes) {
  const size_t order = classes.front().means.size();
  if (asked.identity_covariance) return SymmetricMatrix::Identity(order);
  if (asked.sigma) {
    const Matrix* given = engine.matrices().GetNamedMatrix(*asked.sigma);
    if (!given || !given->is_square() || given->rows() != order) {
      FailToDescribe(engine, ";Sigma must name a square matrix with a row for each variable.");
    }
    return SymmetricPart(*given);
  }
  // Pools the products of each class about its own means and divides by the total weight less one
  // for each class: weights 30 and 10 give 38 degrees.
  SymmetricMatrix within(order);
  double degrees = 0;
  for (const CentredMoments& moments : classes) {
    within += moments.products;
    degrees += moments.sum_of_weights - 1;
  }
  return within / degrees;
}

std::vector<Class> FitClasses(Engine& engine, const DescriptiveOptions& asked,
                              const EstimationSample& sample) {
  const std::vector<SamplePart> parts = SplitSample(engine, sample, sample.y(), kMostClasses);
  if (parts.size() < 2) FailToDescribe(engine, "There must be at least two classes.");
  std::vector<CentredMoments> moments;
  for (const SamplePart& part : parts) {
    moments.push_back(ComputeCentredMoments(ViewsOf(part.sample.x), part.sample.weights));
  }
  const Vector priors = Priors(engine, asked.prior, moments);
  const SymmetricMatrix common = CommonCovariance(engine, asked, moments);
  std::vector<Class> classes;
  for (size_t k = 0; k < parts.size(); ++k) {
    const double size = moments[k].sum_of_weights;
    const auto factor = Cholesky::Of(
        asked.separate_variances ? moments[k].products / (size - 1) : common, kSingularTolerance);
    if (!factor) {
      FailToDescribe(engine, "The covariance matrix of class " + parts[k].label + " is singular.");
    }
    // Index k means the same class in `parts`, `moments` and `priors`. A part has at least one
    // row, so y()[0] exists.
    classes.push_back({parts[k].sample.y()[0], size, priors[k], moments[k].means, *factor});
  }
  return classes;
}

// The likeliest class, and its posterior probability in the fourth column.
Prediction Classify(const std::vector<Class>& classes, VectorView x) {
  Vector scores;
  for (const Class& one : classes) {
    // With the covariance factored as LL', the squared length of the solution of Lz = x - means is
    // the squared Mahalanobis distance. The score leaves out the constant of the normal density,
    // which is the same for each class.
    const double distance = SumOfSquares(one.covariance.SolveLower(x - one.means));
    scores.push_back(std::log(one.prior) - (distance + one.covariance.log_determinant()) / 2);
  }
  const auto best = std::ranges::max_element(scores);
  double total = 0;
  // Scores are taken relative to the best, since exp of a large negative score would underflow to
  // 0. Scores of -1000 and -1001 give a total of 1 + 0.368, and so a posterior of 0.731 for the
  // first.
  for (const double score : scores) total += std::exp(score - *best);
  const Class& chosen = classes[best - scores.begin()];
  return {.predicted = chosen.value, .fourth = 1 / total, .fifth = chosen.prior};
}

void ShowClasses(Engine& engine, const std::vector<Class>& classes, const EstimationSample& sample,
                 std::string_view title) {
  TextTable::Cells headings{"Cases", "Prior"};
  for (const Series& x : sample.x) headings.push_back("Mean " + x.name());
  TextTable table(sample.y().name(), headings);
  for (const Class& one : classes) {
    TextTable::Cells cells{CountFigure(one.size), Figure(one.prior)};
    for (const double mean : one.means) cells.push_back(Figure(mean));
    table.AddRow(ShortValue(one.value), cells);
  }
  table.Print(engine, title);
}

void ShowHits(Engine& engine, const std::vector<Class>& classes, const EstimationSample& sample) {
  Vector predicted(sample.size());
  double hits = 0;
  for (size_t i = 0; i < sample.size(); ++i) {
    engine.run().ThrowIfStopped();
    predicted[i] = Classify(classes, ObservationOf(sample.x, i)).predicted;
    if (predicted[i] == sample.y()[i]) hits += sample.weight(i);
  }
  PrintCounts(engine,
              CountPairs(engine, sample.y(), {"predicted class", predicted}, sample.weights));
  // The rows are those that the classes were fitted to, so the share tends to flatter the rule. It
  // is printed in percent but stored as a fraction.
  const double share = hits / sample.SumOfWeights();
  engine.out().Line("('Correctly classified =',F7.2,'%')", 100 * share);
  StoreFigure(engine, "CORRECT", share);
}

}  // namespace

void RunDiscriminantAnalysis(Engine& engine, const ModelOptions& given) {
  RequireServedOptions(engine, given, "CLASSIFY",
                       "LHS RHS RH1 WTS PRIO POO VAR SIG LIS KEE PRO FIL");
  const DescriptiveOptions& asked = *given.descriptive;
  if (asked.pooled + asked.separate_variances + asked.identity_covariance + !!asked.sigma > 1) {
    FailToDescribe(engine, "Give only one of ;Pooled, ;Var and ;Sigma.");
  }
  ModelOptions options = given;
  // A constant does not vary within a class and would make an estimated covariance matrix
  // singular.
  std::erase_if(options.variables.rhs, [](const Term& term) { return term.is_one(); });
  if (options.variables.lhs.size() != 1 || options.variables.rhs.empty()) {
    FailToDescribe(engine, "CLASSIFY needs one class variable, and variables to classify by.");
  }
  // Rows without a weight have missing values by now, so they leave here together with the
  // incomplete ones.
  const EstimationSample sample = WithoutMissing(engine, GatherDescribed(engine, options));
  const std::vector<Class> classes = FitClasses(engine, asked, sample);

  engine.out().WriteResultsPageHeader();
  ShowClasses(
      engine, classes, sample,
      options.output.title.value_or(asked.separate_variances ? "Quadratic Discriminant Analysis"
                                                             : "Linear Discriminant Analysis"));
  ShowHits(engine, classes, sample);
  // `at.x` must follow the order of the class means, which is that of the variables the sample was
  // gathered from.
  ListPredictedValues(
      engine, options,
      {.dependent = options.variables.lhs.front(),
       .inputs = options.variables.rhs,
       .predict = [&](const ListedObservation& at) { return Classify(classes, at.x); },
       .last_headings = "Posterior       Prior"});
}

}  // namespace rorode
