#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "criteria/likelihood_sums.h"
#include "criteria/link.h"
#include "derivative_check.h"
#include "likelihoods/situations/extreme_value_situations.h"
#include "likelihoods/situations/generalized_nested_logit.h"
#include "likelihoods/situations/mixed_situations.h"
#include "likelihoods/situations/nested_logit.h"
#include "likelihoods/situations/probit_situations.h"
#include "likelihoods/situations/situation_model.h"
#include "numerics/factorization.h"
#include "numerics/linear_algebra.h"
#include "numerics/probability/normal.h"
#include "numerics/quadrature.h"

extern "C" void omp_set_num_threads(int count);

namespace rorode {
namespace {

// The situations are the groups of the test data, of 1 to 5 rows, with the attributes X1, X2, Z1
// and Z2; the individuals are pairs of situations, weighted.
struct SituationCase {
  std::shared_ptr<ChoiceData> data;
  std::shared_ptr<SituationModel> model;
  std::shared_ptr<SituationLikelihood> likelihood;
};

Units PairsOfSituations(const ChoiceLayout& layout, const TestData& test) {
  EstimationSample units;
  Vector weights;
  std::vector<size_t> sizes;
  for (size_t s = 0; s < layout.situation_count(); ++s) {
    units.rows.push_back(layout.situations[s].begin);
    weights.push_back(test.sample.weights[s]);
    if (s % 2 == 0) sizes.push_back(0);
    ++sizes.back();
  }
  units.weights = Series("W", std::move(weights));
  units.groups = GroupLayout::OfSizes(sizes);
  return Units::Groups(units, 4);
}

using MakeResponses = Responses (*)(const TestData&, const ChoiceLayout&);

// The order of the rows of each situation by the test data's y, the largest first.
std::vector<size_t> PlaceByY(const TestData& test, const ChoiceLayout& layout) {
  std::vector<size_t> place(layout.row_count());
  for (size_t s = 0; s < layout.situation_count(); ++s) {
    const Block rows = layout.situations[s];
    std::vector<size_t> order(rows.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = rows.begin + i;
    std::ranges::sort(order, std::greater{}, [&](size_t r) { return test.sample.y()[r]; });
    for (size_t i = 0; i < order.size(); ++i) place[order[i]] = i;
  }
  return place;
}

Responses ChoicesByY(const TestData& test, const ChoiceLayout& layout) {
  const std::vector<size_t> place = PlaceByY(test, layout);
  Vector chosen(place.size());
  for (size_t r = 0; r < place.size(); ++r) chosen[r] = place[r] == 0;
  return Choices{chosen};
}

Responses CountsOfData(const TestData& test, const ChoiceLayout&) {
  return Counts{test.count.ToVector()};
}

Responses SharesOfData(const TestData& test, const ChoiceLayout& layout) {
  Vector shares = test.share.ToVector();
  for (size_t s = 0; s < layout.situation_count(); ++s) {
    const Block rows = layout.situations[s];
    double sum = 0;
    for (size_t r = rows.begin; r < rows.end; ++r) sum += shares[r];
    for (size_t r = rows.begin; r < rows.end; ++r) shares[r] /= sum;
  }
  return Shares{shares};
}

// The best three are ranked, the others tied last.
Responses RanksByY(const TestData& test, const ChoiceLayout& layout) {
  const std::vector<size_t> place = PlaceByY(test, layout);
  Vector ranks(place.size());
  for (size_t r = 0; r < place.size(); ++r)
    ranks[r] = static_cast<double>(std::min<size_t>(place[r], 3) + 1);
  return Ranks{ranks};
}

template <BestWorstSequence sequence>
Responses BestAndWorstByY(const TestData& test, const ChoiceLayout& layout) {
  const std::vector<size_t> place = PlaceByY(test, layout);
  Vector codes(place.size());
  for (size_t s = 0; s < layout.situation_count(); ++s) {
    const Block rows = layout.situations[s];
    for (size_t r = rows.begin; r < rows.end; ++r) {
      if (place[r] == 0) codes[r] = 1;
      if (rows.size() > 1 && place[r] + 1 == rows.size()) codes[r] = 2 + place[r] % 2;
    }
  }
  return BestWorst{codes, sequence};
}

SituationCase MakeCase(const TestData& test, MakeResponses responses, bool choice_based,
                       UtilityForm form = UtilityForm::Linear) {
  auto data = std::make_shared<ChoiceData>();
  ChoiceLayout& layout = data->layout;
  layout.situations = test.sample.groups;
  layout.alternative_count = 5;
  for (size_t s = 0; s < layout.situation_count(); ++s) {
    for (size_t i = 0; i < layout.situations[s].size(); ++i) {
      layout.alternative.push_back(static_cast<uint16_t>(i));
    }
  }
  const SeriesList columns{test.sample.x[1], test.sample.x[2], test.sample.z[0], test.sample.z[1]};
  data->attributes = Matrix(layout.row_count(), columns.size());
  for (size_t r = 0; r < layout.row_count(); ++r) {
    for (size_t j = 0; j < columns.size(); ++j) data->attributes(r, j) = columns[j][r];
  }
  data->responses = responses(test, layout);
  if (choice_based) data->alternative_weights = {0.5, 1.5, 1.0, 2.0, 0.8};
  auto model = std::make_shared<LogitSituations>(*data);
  auto likelihood =
      std::make_shared<SituationLikelihood>(*data, *model, PairsOfSituations(layout, test), form);
  return {data, model, likelihood};
}

// The likelihood keeps its data and model alive through the deleter.
LikelihoodCase Situations(const char* name, MakeResponses responses, bool choice_based = false) {
  return {name, {0.4, -0.6, 0.3, 0.2}, [=](const TestData& test) {
            const SituationCase made = MakeCase(test, responses, choice_based);
            return std::shared_ptr<const Likelihood>(made.likelihood.get(),
                                                     [made](const Likelihood*) {});
          }};
}

INSTANTIATE_TEST_SUITE_P(
    ChoiceSituations, LikelihoodDerivatives,
    testing::Values(Situations("Choices", ChoicesByY),
                    Situations("ChoiceBasedSample", ChoicesByY, true),
                    Situations("Counts", CountsOfData), Situations("Shares", SharesOfData),
                    Situations("Ranks", RanksByY),
                    Situations("BestWorst", BestAndWorstByY<BestWorstSequence::Simultaneous>),
                    Situations("BestThenWorst", BestAndWorstByY<BestWorstSequence::BestFirst>),
                    Situations("WorstThenBest", BestAndWorstByY<BestWorstSequence::WorstFirst>)),
    CaseName);

// Individuals of two situations each, the units of a mixture; their number.
size_t PairIndividuals(ChoiceData& data) {
  std::vector<size_t> pairs;
  for (size_t s = 0; s < data.layout.situation_count(); ++s) {
    if (s % 2 == 0) pairs.push_back(0);
    ++pairs.back();
  }
  data.layout.individuals = GroupLayout::OfSizes(pairs);
  return pairs.size();
}

using MakeModel =
    std::function<std::shared_ptr<SituationModel>(const ChoiceData&, const TestData&)>;

// A model of one situation under 25 Halton draws of its random coefficients, for individuals of
// two situations, each weighted as its first situation; `parameters` end with the loadings.
LikelihoodCase MixedSituations(const char* name, MakeResponses responses, MakeModel make,
                               Vector parameters, std::vector<RandomCoefficient> coefficients) {
  return {
      name, std::move(parameters), [=](const TestData& test) {
        const SituationCase made = MakeCase(test, responses, false);
        ChoiceData& data = *made.data;
        const size_t individuals = PairIndividuals(data);
        const std::shared_ptr<SituationModel> model = make ? make(data, test) : made.model;
        const auto unit = std::make_shared<ChoiceUnitModel>(data, *model);
        Vector weights;
        for (size_t s = 0; s < data.layout.situation_count(); ++s) {
          weights.push_back(test.sample.weights[s]);
        }
        const EstimationSample rows = RowsOfIndividuals(data, weights);
        std::vector<DrawTerm> terms(coefficients.size());
        Draws draws = Draws::Make(
            {.method = DrawMethod::Halton, .draws = 25, .terms = std::move(terms)}, individuals);
        auto mixed = std::make_shared<MixedLikelihood>(rows, unit, std::move(draws),
                                                       Mixing{.coefficients = coefficients});
        return std::shared_ptr<const Likelihood>(mixed.get(), [made, model, unit, mixed](auto) {});
      }};
}

// The mixed logit: the logit of each situation under normal draws of the first two coefficients.
LikelihoodCase MixedChoices(const char* name, MakeResponses responses) {
  return MixedSituations(name, responses, nullptr, {0.4, -0.6, 0.3, 0.2, 0.5, 0.3},
                         {{.regressor = 0}, {.regressor = 1, .dimension = 1}});
}

// Trees over the five alternatives of the test data, of two, three and four levels, with
// branches of one alternative among them, and an attribute of a branch, a limb and a trunk. The
// model's own parameters are the attribute coefficients, then a scale for each nest.
NestedLogitData TreeOfLevels(int levels, TreeForm form, size_t situations,
                             bool scale_covariates = false) {
  NestedLogitData tree;
  tree.form = form;
  using enum TreeLevel;
  if (levels == 2) {
    tree.nests = {{Trunk}, {Limb, 0}, {Branch, 1}, {Branch, 1}};
    tree.branch = {2, 2, 3, 3, 3};
  } else if (levels == 3) {
    tree.nests = {{Trunk}, {Limb, 0}, {Limb, 0}, {Branch, 1}, {Branch, 1}, {Branch, 2}};
    tree.branch = {3, 3, 4, 5, 5};
  } else {
    tree.nests = {{Trunk},     {Trunk},     {Limb, 0},   {Limb, 1},  {Limb, 1},
                  {Branch, 2}, {Branch, 2}, {Branch, 3}, {Branch, 4}};
    tree.branch = {5, 5, 6, 7, 8};
  }
  const size_t first_branch = levels == 2 ? 2 : levels == 3 ? 3 : 5;
  tree.attributes = {{first_branch, 0}, {1, 1}, {0, 2}};
  for (size_t n = 0; n < tree.nests.size(); ++n) tree.nests[n].scale = 3 + n;
  tree.parameter_count = 3 + tree.nests.size();
  // Two covariates of the scales of the first two branches.
  if (scale_covariates) {
    for (const size_t branch : {first_branch, first_branch + 1}) {
      for (size_t c = 0; c < 2; ++c) {
        tree.attributes.push_back(
            {.nest = branch, .parameter = tree.parameter_count + c, .of_scale = true});
      }
    }
    tree.parameter_count += 2;
  }
  tree.values = Matrix(situations, tree.attributes.size());
  for (size_t s = 0; s < situations; ++s) {
    for (size_t a = 0; a < tree.attributes.size(); ++a) {
      tree.values(s, a) = std::sin(static_cast<double>(3 * s + a));
    }
  }
  return tree;
}

LikelihoodCase NestedLogit(const char* name, int levels, TreeForm form,
                           MakeResponses responses = ChoicesByY, bool choice_based = false,
                           bool scale_covariates = false, bool nests_only = false) {
  Vector b{0.4, -0.6, 0.3, 0.2, 0.3, -0.2, 0.25};
  const size_t nests = levels == 2 ? 4 : levels == 3 ? 6 : 9;
  for (size_t n = 0; n < nests; ++n) b.push_back(0.6 + 0.07 * static_cast<double>(n));
  if (scale_covariates) b.insert(b.end(), {0.3, -0.4});
  return {name, b, [=](const TestData& test) {
            const SituationCase made = MakeCase(test, responses, choice_based);
            NestedLogitData tree =
                TreeOfLevels(levels, form, made.data->layout.situation_count(), scale_covariates);
            tree.nests_only = nests_only;
            const auto model = std::make_shared<NestedLogitSituations>(*made.data, std::move(tree));
            const auto likelihood = std::make_shared<SituationLikelihood>(
                *made.data, *model, PairsOfSituations(made.data->layout, test));
            return std::shared_ptr<const Likelihood>(likelihood.get(),
                                                     [made, model, likelihood](auto) {});
          }};
}

INSTANTIATE_TEST_SUITE_P(
    NestedLogitSituations, LikelihoodDerivatives,
    testing::Values(NestedLogit("TwoLevels", 2, TreeForm::Default),
                    NestedLogit("TwoLevelsRU1", 2, TreeForm::RandomUtility1),
                    NestedLogit("TwoLevelsRU2", 2, TreeForm::RandomUtility2),
                    NestedLogit("ThreeLevels", 3, TreeForm::Default),
                    NestedLogit("ThreeLevelsRU1", 3, TreeForm::RandomUtility1),
                    NestedLogit("ThreeLevelsRU2", 3, TreeForm::RandomUtility2),
                    NestedLogit("FourLevels", 4, TreeForm::Default),
                    NestedLogit("FourLevelsRU1", 4, TreeForm::RandomUtility1),
                    NestedLogit("FourLevelsRU2", 4, TreeForm::RandomUtility2),
                    NestedLogit("FourLevelsCounts", 4, TreeForm::RandomUtility2, CountsOfData),
                    NestedLogit("ThreeLevelsShares", 3, TreeForm::Default, SharesOfData),
                    NestedLogit("ThreeLevelsChoiceBased", 3, TreeForm::RandomUtility1, ChoicesByY,
                                true)),
    CaseName);

INSTANTIATE_TEST_SUITE_P(
    CovarianceHeterogeneity, LikelihoodDerivatives,
    testing::Values(
        NestedLogit("TwoLevels", 2, TreeForm::Default, ChoicesByY, false, true),
        NestedLogit("TwoLevelsRU1", 2, TreeForm::RandomUtility1, ChoicesByY, false, true),
        NestedLogit("ThreeLevelsRU2", 3, TreeForm::RandomUtility2, ChoicesByY, false, true),
        NestedLogit("FourLevelsCounts", 4, TreeForm::Default, CountsOfData, false, true)),
    CaseName);

// The choice among the nests alone, the second step of the two-step estimator.
INSTANTIATE_TEST_SUITE_P(ChoiceAmongNests, LikelihoodDerivatives,
                         testing::Values(NestedLogit("ThreeLevels", 3, TreeForm::Default,
                                                     ChoicesByY, false, false, true),
                                         NestedLogit("FourLevelsRU2", 4, TreeForm::RandomUtility2,
                                                     CountsOfData, false, true, true)),
                         CaseName);

// The probabilities of the rows of a situation add up to 1, and that of the chosen row is the
// exponential of its ln L; the probability within a branch is P over the branch's P.
TEST(NestedLogit, GivesProbabilitiesThatAgreeWithItsLikelihood) {
  const TestData test = MakeTestData();
  const SituationCase made = MakeCase(test, ChoicesByY, false);
  const ChoiceData& data = *made.data;
  for (const TreeForm form : {TreeForm::Default, TreeForm::RandomUtility2}) {
    const NestedLogitSituations model(data, TreeOfLevels(4, form, data.layout.situation_count()));
    Vector own{0.3, -0.2, 0.25};
    for (size_t n = 0; n < 9; ++n) own.push_back(0.6 + 0.07 * static_cast<double>(n));
    for (size_t s = 0; s < 12; ++s) {
      const Block rows = data.layout.situations[s];
      Vector utility(rows.size());
      for (size_t i = 0; i < rows.size(); ++i) utility[i] = 0.3 * static_cast<double>(i) - 0.5;
      Vector gradient(rows.size());
      Vector own_gradient(own.size());
      SituationPoint point{.situation = s,
                           .rows = rows,
                           .utility = utility,
                           .gradient = gradient,
                           .parameters = own,
                           .parameter_gradient = own_gradient};
      Vector p(rows.size());
      Vector conditional(rows.size());
      Vector inclusive(rows.size());
      model.Probabilities(point, p);
      model.BranchValues(point, {.conditional = conditional, .branch = inclusive});
      EXPECT_NEAR(Sum(p), 1, 1e-14) << s;
      const double log_p = model.LogProbability(point);
      const auto& chosen = std::get<Choices>(data.responses).chosen;
      for (size_t i = 0; i < rows.size(); ++i) {
        if (chosen[rows.begin + i] == 1) {
          EXPECT_NEAR(std::log(p[i]), log_p, 1e-12) << s;
        }
      }
      // Rows 0 and 1 share a branch.
      if (rows.size() > 1) {
        EXPECT_NEAR(conditional[0] + conditional[1], 1, 1e-14) << s;
        EXPECT_EQ(inclusive[0], inclusive[1]) << s;
      }
    }
  }
}

// Three nests over the five alternatives, the second and fourth in two nests each, with or
// without a characteristic of the situation in the allocations.
LikelihoodCase GeneralizedNests(const char* name, bool characteristic,
                                MakeResponses responses = ChoicesByY, bool choice_based = false) {
  Vector b{0.4, -0.6, 0.3, 0.2, 0.7, 1.2, 0.9};
  const Vector allocations{0.0, 0.3, -0.2, 0.0, 0.5, -0.4, 0.0};
  b.insert(b.end(), allocations.begin(), allocations.end());
  if (characteristic) {
    for (const double a : allocations) b.push_back(0.5 * a - 0.1);
  }
  return {name, b, [=](const TestData& test) {
            const SituationCase made = MakeCase(test, responses, choice_based);
            GeneralizedNestedLogitData nests{.nest_count = 3,
                                             .nests_of = {{0}, {0, 1}, {1}, {1, 2}, {2}},
                                             .characteristic = characteristic};
            for (size_t s = 0; s < made.data->layout.situation_count(); ++s) {
              nests.characteristic_values.push_back(std::cos(static_cast<double>(s)));
            }
            const auto model =
                std::make_shared<GeneralizedNestedLogitSituations>(*made.data, std::move(nests));
            const auto likelihood = std::make_shared<SituationLikelihood>(
                *made.data, *model, PairsOfSituations(made.data->layout, test));
            return std::shared_ptr<const Likelihood>(likelihood.get(),
                                                     [made, model, likelihood](auto) {});
          }};
}

INSTANTIATE_TEST_SUITE_P(GeneralizedNestedLogitSituations, LikelihoodDerivatives,
                         testing::Values(GeneralizedNests("Allocations", false),
                                         GeneralizedNests("AllocationsOfACharacteristic", true),
                                         GeneralizedNests("Counts", true, CountsOfData),
                                         GeneralizedNests("ChoiceBasedShares", false, SharesOfData,
                                                          true)),
                         CaseName);

// With one nest of every alternative and its parameter 1 the model is the logit.
TEST(GeneralizedNestedLogit, IsTheLogitWithOneNestOfParameterOne) {
  const TestData test = MakeTestData();
  const SituationCase made = MakeCase(test, ChoicesByY, false);
  const GeneralizedNestedLogitSituations model(
      *made.data, {.nest_count = 1, .nests_of = {{0}, {0}, {0}, {0}, {0}}});
  const Vector utility{0.3, -1.2, 2.0};
  const Vector own{1.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  const SituationPoint point{.situation = 2,
                             .rows = made.data->layout.situations[2],
                             .utility = utility,
                             .parameters = own};
  ASSERT_EQ(point.rows.size(), 3u);
  Vector p(3);
  model.Probabilities(point, p);
  const double sum = std::exp(0.3) + std::exp(-1.2) + std::exp(2.0);
  EXPECT_NEAR(p[0], std::exp(0.3) / sum, 1e-14);
  EXPECT_NEAR(p[2], std::exp(2.0) / sum, 1e-14);
  // Equal allocation constants put half of an alternative in each of its two nests.
  const GeneralizedNestedLogitSituations two(
      *made.data, {.nest_count = 2, .nests_of = {{0, 1}, {0}, {1}, {0}, {1}}});
  EXPECT_EQ(two.Weights(Vector{1, 1, 0.4, 0.4, 0, 0, 0, 0}, 0)[0], (Vector{0.5, 0.5}));
}

// The gradient agrees with central differences of the log likelihood, and the curvature that the
// model gives in its place is positive on the diagonal.
void ExpectGradientOfLogLikelihood(const Likelihood& likelihood, const Vector& b, double step,
                                   double tolerance, std::string_view name) {
  const NegativeLogLikelihood criterion(likelihood);
  const CriterionValue at = criterion.Evaluate(b, Curvature::Hessian);
  for (size_t j = 0; j < b.size(); ++j) {
    Vector above = b;
    Vector below = b;
    above[j] += step;
    below[j] -= step;
    const double slope = (criterion.Evaluate(above, Curvature::None).value -
                          criterion.Evaluate(below, Curvature::None).value) /
                         (2 * step);
    EXPECT_NEAR(at.gradient[j], slope, tolerance * (1 + std::abs(slope))) << name << " " << j;
    EXPECT_GT(at.curvature(j, j), 0) << name << " " << j;
  }
}

// The regret form's curvature is the expected information, which leaves out the second
// derivatives of the utilities; its gradient is exact.
TEST(RandomRegret, HasTheGradientOfItsLogLikelihood) {
  const TestData test = MakeTestData();
  const SituationCase made = MakeCase(test, ChoicesByY, false, UtilityForm::RandomRegret);
  ExpectGradientOfLogLikelihood(*made.likelihood, {0.4, -0.6, 0.3, 0.2}, 1e-5, 1e-6, "regret");
}

// Box-Cox terms of two lambdas, the fifth and sixth coefficients, whose own columns are of zeros:
// the first attribute of the first three alternatives, and in the first alternative a second term
// of the first coefficient, in the first lambda; the second attribute of the first alternative in
// the second. The terms add to the plain attributes of their cells.
void AddBoxCoxTerms(ChoiceData& data) {
  const Matrix plain = data.attributes;
  const size_t rows = plain.rows();
  data.attributes = Matrix(rows, plain.columns() + 2);
  ChoiceData::BoxCoxTerms& terms = data.box_cox;
  terms.coefficient = {0, 0, 0, 0, 1};
  terms.lambda = {4, 4, 4, 4, 5};
  terms.alternative = {0, 1, 2, 0, 0};
  terms.values = Matrix(rows, terms.coefficient.size());
  for (size_t r = 0; r < rows; ++r) {
    const size_t alternative = data.layout.alternative[r];
    for (size_t j = 0; j < plain.columns(); ++j) data.attributes(r, j) = plain(r, j);
    if (alternative == 1 || alternative == 2) data.attributes(r, 0) = 0;
    for (size_t t = 0; t < terms.coefficient.size(); ++t) {
      terms.values(r, t) = std::abs(plain(r, terms.coefficient[t])) + 0.5 + 0.25 * (t == 3);
    }
  }
}

// The logit and a tree of three levels with Box-Cox utilities, at lambdas of 1, 0 and below 0.
LikelihoodCase BoxCox(const char* name, double first, double second, bool tree = false) {
  Vector b{0.4, -0.6, 0.3, 0.2, first, second};
  if (tree) {
    b.insert(b.end(), {0.3, -0.2, 0.25});
    for (size_t n = 0; n < 6; ++n) b.push_back(0.6 + 0.07 * static_cast<double>(n));
  }
  return {name, b, [=](const TestData& test) {
            const SituationCase made = MakeCase(test, ChoicesByY, false);
            AddBoxCoxTerms(*made.data);
            std::shared_ptr<SituationModel> model = made.model;
            if (tree) {
              model = std::make_shared<NestedLogitSituations>(
                  *made.data,
                  TreeOfLevels(3, TreeForm::RandomUtility1, made.data->layout.situation_count()));
            }
            const auto likelihood = std::make_shared<SituationLikelihood>(
                *made.data, *model, PairsOfSituations(made.data->layout, test),
                UtilityForm::BoxCox);
            return std::shared_ptr<const Likelihood>(likelihood.get(),
                                                     [made, model, likelihood](auto) {});
          }};
}

INSTANTIATE_TEST_SUITE_P(BoxCoxUtilities, LikelihoodDerivatives,
                         testing::Values(BoxCox("LambdasOne", 1, 1), BoxCox("LambdaZero", 0, 0.6),
                                         BoxCox("LambdaNegative", -0.4, 0),
                                         BoxCox("TreeLambdaOne", 1, 1, true),
                                         BoxCox("TreeLambdaZero", 0, -0.3, true),
                                         BoxCox("TreeLambdaNegative", -0.4, 0.7, true)),
                         CaseName);

// The criterion of the logit by maximum entropy, whose derivatives the same table checks.
LikelihoodCase Entropy(const char* name) {
  return {
      name, {0.4, -0.6, 0.3, 0.2}, [=](const TestData& test) {
        const SituationCase made = MakeCase(test, ChoicesByY, false);
        const auto model = std::make_shared<EntropySituations>(*made.data, Vector{-0.2, 0, 0.2});
        const auto likelihood = std::make_shared<SituationLikelihood>(
            *made.data, *model, PairsOfSituations(made.data->layout, test));
        return std::shared_ptr<const Likelihood>(likelihood.get(),
                                                 [made, model, likelihood](auto) {});
      }};
}

INSTANTIATE_TEST_SUITE_P(EntropySituations, LikelihoodDerivatives,
                         testing::Values(Entropy("MaximumEntropy")), CaseName);

// The models whose curvature is the outer product of their gradients: the gradient must be that of
// the log likelihood, with the model's own parameters after the coefficients.
struct OwnParameterCase {
  const char* name;
  MakeResponses responses;
  Vector parameters;
  std::function<std::shared_ptr<SituationModel>(const ChoiceData&, const TestData&)> model;
};

// The situation's own covariates are the first row's Z1.
Matrix FirstRowCovariate(const ChoiceData& data, const TestData& test) {
  Matrix z(data.layout.situation_count(), 1);
  for (size_t s = 0; s < z.rows(); ++s) z(s, 0) = test.sample.z[0][data.layout.situations[s].begin];
  return z;
}

const Vector kCoefficients{0.4, -0.6, 0.3, 0.2};
const Vector kScales{1.3, 0.7, 1.0, 1.6, 0.9};
// Deviations of the five alternatives, then the correlations (2,1), (3,1), (3,2), (4,1), ...
const Vector kProbitCovariance{1.2,  0.8, 1.0,  1.1, 0.9,  0.3,   -0.2, 0.1,
                               0.25, 0.0, -0.1, 0.2, 0.15, -0.05, 0.1};

// Deviations and correlations of the effect that lasts.
const Vector kProbitEffects{0.5,  0.4, 0.3,  0.6, 0.2, 0.1,  0.0,  0.2,
                            -0.1, 0.1, 0.05, 0.0, 0.1, 0.15, -0.05};

const OwnParameterCase kOwnParameterCases[] = {
    {"ExtremeValueChoices", ChoicesByY, Concatenate(kCoefficients, kScales),
     [](const ChoiceData& data, const TestData&) {
       return std::make_shared<ExtremeValueSituations>(data, GaussLaguerre(20), 100.0);
     }},
    {"ExtremeValueCountsAndCovariate", CountsOfData,
     Concatenate(Concatenate(kCoefficients, kScales), Vector{0.3}),
     [](const ChoiceData& data, const TestData& test) {
       return std::make_shared<ExtremeValueSituations>(data, GaussLaguerre(20), 100.0,
                                                       FirstRowCovariate(data, test));
     }},
    {"ProbitChoices", ChoicesByY, Concatenate(kCoefficients, kProbitCovariance),
     [](const ChoiceData& data, const TestData&) {
       return std::make_shared<ProbitSituations>(data, 50, 4);
     }},
    // Individuals of two situations, with an effect that lasts and autocorrelation.
    {"ProbitPanel", ChoicesByY,
     Concatenate(Concatenate(kCoefficients, kProbitCovariance),
                 Concatenate(kProbitEffects, Vector{0.3, -0.2, 0.1, 0.4, 0.2})),
     [](const ChoiceData& data, const TestData&) {
       return std::make_shared<ProbitSituations>(
           data, 50, 8, ProbitPanel{.effects = true, .autocorrelation = true});
     }},
    {"ProbitShares", SharesOfData, Concatenate(kCoefficients, kProbitCovariance),
     [](const ChoiceData& data, const TestData&) {
       return std::make_shared<ProbitSituations>(data, 50, 4);
     }},
};

TEST(OwnParameters, GiveTheGradientOfTheLogLikelihood) {
  const TestData test = MakeTestData();
  for (const OwnParameterCase& tested : kOwnParameterCases) {
    const SituationCase made = MakeCase(test, tested.responses, false);
    const std::shared_ptr<SituationModel> model = tested.model(*made.data, test);
    const SituationLikelihood likelihood(*made.data, *model,
                                         PairsOfSituations(made.data->layout, test));
    ASSERT_EQ(likelihood.parameter_count(), tested.parameters.size()) << tested.name;
    ExpectGradientOfLogLikelihood(likelihood, tested.parameters, 1e-6, 1e-5, tested.name);
  }
}

// The tree of two levels, whose own parameters are its three attributes' and a scale for each of
// its four nests.
std::shared_ptr<SituationModel> TwoLevelTree(const ChoiceData& data, const TestData&) {
  return std::make_shared<NestedLogitSituations>(
      data, TreeOfLevels(2, TreeForm::Default, data.layout.situation_count()));
}

const Vector kTreeParameters{0.4, -0.6, 0.3, 0.2, 0.3, -0.2, 0.25, 0.6, 0.67, 0.74, 0.81};

// The generalised nested logit of three nests over the five alternatives, whose own parameters are
// each nest's mu and then the allocations.
std::shared_ptr<SituationModel> ThreeGeneralizedNests(const ChoiceData& data, const TestData&) {
  return std::make_shared<GeneralizedNestedLogitSituations>(
      data,
      GeneralizedNestedLogitData{.nest_count = 3, .nests_of = {{0}, {0, 1}, {1}, {1, 2}, {2}}});
}

const Vector kNestParameters{0.4, -0.6, 0.3,  0.2, 0.7, 1.2,  0.9,
                             0.0, 0.3,  -0.2, 0.0, 0.5, -0.4, 0.0};

// The models with parameters of their own, mixed with a random coefficient of X1 and one of their
// own parameters: one of the tree's scales, the generalised nests' second mu, the heteroscedastic
// model's second scale, the probit's second deviation; on a panel the probit takes the individual's
// situations at once.
LikelihoodCase MixedOwn(const char* name, MakeResponses responses, MakeModel make,
                        const Vector& parameters, size_t random_parameter) {
  return MixedSituations(
      name, responses, make, Concatenate(parameters, Vector{0.5, 0.05}),
      {{.regressor = 0}, {.index = 1 + random_parameter, .regressor = 0, .dimension = 1}});
}

INSTANTIATE_TEST_SUITE_P(
    MixedChoiceSituations, LikelihoodDerivatives,
    testing::Values(MixedChoices("MixedChoices", ChoicesByY), MixedChoices("MixedRanks", RanksByY),
                    MixedOwn("MixedTree", ChoicesByY, TwoLevelTree, kTreeParameters, 5),
                    MixedOwn("MixedTreeCounts", CountsOfData, TwoLevelTree, kTreeParameters, 5),
                    MixedOwn("MixedGeneralizedNests", ChoicesByY, ThreeGeneralizedNests,
                             kNestParameters, 1),
                    MixedOwn("MixedExtremeValue", ChoicesByY, kOwnParameterCases[0].model,
                             kOwnParameterCases[0].parameters, 1),
                    MixedOwn("MixedProbit", ChoicesByY, kOwnParameterCases[2].model,
                             kOwnParameterCases[2].parameters, 1),
                    MixedOwn("MixedProbitPanel", ChoicesByY, kOwnParameterCases[3].model,
                             kOwnParameterCases[3].parameters, 1)),
    CaseName);

// The choices of the test data in a model of its own, for individuals of two situations, and the
// model's likelihood of them.
struct PairedSituations {
  PairedSituations(const TestData& test, const MakeModel& make)
      : made(MakeCase(test, ChoicesByY, false)),
        individuals(PairIndividuals(*made.data)),
        model(make(*made.data, test)),
        plain(*made.data, *model, PairsOfSituations(made.data->layout, test)) {}

  SituationCase made;
  size_t individuals;
  std::shared_ptr<SituationModel> model;
  SituationLikelihood plain;
};

// The models with parameters of their own, and one of these to be random (MixedOwn).
struct MixedCase {
  const char* name;
  MakeModel make;
  Vector parameters;
  size_t random_parameter;
};
const MixedCase kMixedCases[] = {
    {"tree", TwoLevelTree, kTreeParameters, 5},
    {"tree's first scale", TwoLevelTree, kTreeParameters, 3},
    {"generalised nests' mu", ThreeGeneralizedNests, kNestParameters, 1},
    {"generalised nests' allocation", ThreeGeneralizedNests, kNestParameters, 4},
    {"extreme value", kOwnParameterCases[0].model, kOwnParameterCases[0].parameters, 1},
    {"probit", kOwnParameterCases[2].model, kOwnParameterCases[2].parameters, 1},
    {"probit panel", kOwnParameterCases[3].model, kOwnParameterCases[3].parameters, 1}};

// With no spread a mixture is its model: ln L and its slopes are the model's own, for individuals
// of two situations.
TEST(MixedSituations, WithoutSpreadAreTheirModel) {
  const TestData test = MakeTestData();
  for (const MixedCase& tested : kMixedCases) {
    const PairedSituations paired(test, tested.make);
    const ChoiceData& data = *paired.made.data;
    const size_t individuals = paired.individuals;
    const SituationModel& model = *paired.model;
    const SituationLikelihood& plain = paired.plain;
    Vector weights;
    for (size_t s = 0; s < data.layout.situation_count(); ++s) {
      weights.push_back(test.sample.weights[s]);
    }
    const MixedLikelihood mixed(
        RowsOfIndividuals(data, weights), std::make_shared<ChoiceUnitModel>(data, model),
        Draws::Make({.method = DrawMethod::Halton, .draws = 5, .terms = {{}}}, individuals),
        Mixing{.coefficients = {{.regressor = 0}}});
    const Vector& b = tested.parameters;
    const CriterionValue own = NegativeLogLikelihood(plain).Evaluate(b, Curvature::None);
    const CriterionValue under_draws =
        NegativeLogLikelihood(mixed).Evaluate(Concatenate(b, Vector{0.0}), Curvature::None);
    EXPECT_NEAR(under_draws.value, own.value, 1e-10 * std::abs(own.value)) << tested.name;
    for (size_t j = 0; j < b.size(); ++j) {
      EXPECT_NEAR(under_draws.gradient[j], own.gradient[j], 1e-8 * (1 + std::abs(own.gradient[j])))
          << tested.name << " " << j;
    }
  }
}

// Under a rule of three points in each of two dimensions, one on X1's coefficient and one on a
// parameter of the model's own, the mixture's ln L is that of the model averaged over the nodes for
// each individual of two situations: a random scale or deviation moves that parameter and no other.
TEST(MixedSituations, AreTheirModelAveragedOverTheNodes) {
  const TestData test = MakeTestData();
  const Vector loadings{0.4, 0.15};
  for (const MixedCase& tested : kMixedCases) {
    SCOPED_TRACE(tested.name);
    const PairedSituations paired(test, tested.make);
    const ChoiceData& data = *paired.made.data;
    const size_t individuals = paired.individuals;
    const SituationModel& model = *paired.model;
    const SituationLikelihood& plain = paired.plain;
    // The probit of an individual's situations at once has no probability of each.
    if (model.spans_individual()) continue;
    const Draws nodes = Draws::Quadrature(NormalExpectationRule(3), 2);
    const MixedLikelihood mixed(
        RowsOfIndividuals(data), std::make_shared<ChoiceUnitModel>(data, model), nodes,
        Mixing{.coefficients = {
                   {.regressor = 0},
                   {.index = 1 + tested.random_parameter, .regressor = 0, .dimension = 1}}});
    const Vector& b = tested.parameters;
    const size_t own = data.attributes.columns() + tested.random_parameter;
    std::vector<Vector> at_nodes;
    for (size_t q = 0; q < nodes.points(); ++q) {
      Vector moved = b;
      moved[0] += loadings[0] * nodes.terms(0, 0)[q];
      moved[own] += loadings[1] * nodes.terms(0, 1)[q];
      at_nodes.push_back(plain.SituationLogLikelihoods(moved));
    }
    double total = 0;
    for (size_t i = 0; i < individuals; ++i) {
      double likelihood = 0;
      for (size_t q = 0; q < nodes.points(); ++q) {
        likelihood += std::exp(nodes.log_weights()[q] + at_nodes[q][2 * i] +
                               (2 * i + 1 < at_nodes[q].size() ? at_nodes[q][2 * i + 1] : 0.0));
      }
      total += std::log(likelihood);
    }
    const CriterionValue under_nodes =
        NegativeLogLikelihood(mixed).Evaluate(Concatenate(b, loadings), Curvature::None);
    EXPECT_NEAR(-under_nodes.value, total, 1e-10 * std::abs(total));
  }
}

TEST(ExtremeValue, WithEqualScalesIsTheLogit) {
  const TestData test = MakeTestData();
  const SituationCase made = MakeCase(test, ChoicesByY, false);
  const ExtremeValueSituations model(*made.data, GaussLaguerre(40), 100.0);
  const SituationLikelihood extreme(*made.data, model, PairsOfSituations(made.data->layout, test));
  const Vector logit = made.likelihood->SituationLogLikelihoods(kCoefficients);
  const Vector hev = extreme.SituationLogLikelihoods(Concatenate(kCoefficients, Vector(5, 1.0)));
  // Up to the error of the rule, which grows as a probability falls.
  for (size_t s = 0; s < logit.size(); ++s) EXPECT_NEAR(hev[s], logit[s], 1e-3) << s;
}

TEST(ExtremeValue, KeepsAFiniteLikelihoodWhenTheChoiceIsFarBehind) {
  const TestData test = MakeTestData();
  const SituationCase made = MakeCase(test, ChoicesByY, false);
  const ExtremeValueSituations model(*made.data, GaussLaguerre(20), 100.0);
  const SituationLikelihood extreme(*made.data, model, PairsOfSituations(made.data->layout, test));
  Vector far = kCoefficients;
  for (double& b : far) b *= 1e4;
  const Vector hev = extreme.SituationLogLikelihoods(Concatenate(far, Vector(5, 1.0)));
  for (size_t s = 0; s < hev.size(); ++s) {
    EXPECT_TRUE(std::isfinite(hev[s])) << s;
    EXPECT_GE(hev[s], -100.0 - 1e-9) << s;
  }
}

// Between two alternatives the probit is exact: P(2) = Phi((V2 - V1) / sqrt(s1^2 + s2^2 -
// 2 r s1 s2)). Absent alternatives take no part: each situation has two of three alternatives.
TEST(Probit, OfTwoAlternativesPresentIsTheBinaryProbit) {
  ChoiceData data;
  data.layout.alternative_count = 3;
  data.layout.situations = GroupLayout::Balanced(6, 2);
  data.layout.alternative = {0, 1, 0, 2, 1, 2};
  data.attributes = Matrix(6, 1);
  const Vector x{0.5, -0.3, 1.1, 0.2, -0.7, 0.4};
  for (size_t r = 0; r < 6; ++r) data.attributes(r, 0) = x[r];
  data.responses = Choices{{0, 1, 1, 0, 0, 1}};
  const ProbitSituations model(data, 20, 1);
  EstimationSample units;
  units.rows = {0, 2, 4};
  units.groups = GroupLayout::Balanced(3, 1);
  const SituationLikelihood likelihood(data, model, Units::Groups(units));
  const Vector deviations{1.0, 1.5, 0.8};
  const Vector correlations{0.3, -0.4, 0.2};  // (2,1), (3,1), (3,2)
  const double beta = 0.9;
  const Vector terms = likelihood.SituationLogLikelihoods(
      Concatenate(Concatenate(Vector{beta}, deviations), correlations));
  const auto binary = [&](size_t chosen, size_t other, size_t a, size_t b, double r) {
    const double variance = deviations[a] * deviations[a] + deviations[b] * deviations[b] -
                            2 * r * deviations[a] * deviations[b];
    return std::log(StandardNormalCdf(beta * (x[chosen] - x[other]) / std::sqrt(variance)));
  };
  EXPECT_NEAR(terms[0], binary(1, 0, 0, 1, 0.3), 1e-12);
  EXPECT_NEAR(terms[1], binary(2, 3, 0, 2, -0.4), 1e-12);
  EXPECT_NEAR(terms[2], binary(5, 4, 1, 2, 0.2), 1e-12);

  // A choice that the model takes for all but impossible stays in the sample at the floor,
  // where its slopes are nothing.
  const Vector far = Concatenate(Concatenate(Vector{40.0}, deviations), correlations);
  EXPECT_EQ(likelihood.SituationLogLikelihoods(far)[0],
            std::log(ProbitSituations::kSmallestProbability));
  const NegativeLogLikelihood criterion(likelihood);
  const CriterionValue at = criterion.Evaluate(far, Curvature::Hessian);
  EXPECT_TRUE(std::isfinite(at.value));
}

// Choices among 4 alternatives by the rule of largest utility with extreme value errors: the
// conditional logit. Newton's method from zero finds the coefficients within a few standard errors.
TEST(ConditionalLogit, RecoversTheCoefficientsOfSimulatedChoices) {
  constexpr size_t kSituations = 4000;
  constexpr size_t kAlternatives = 4;
  const Vector truth{-0.8, 0.5, 1.2};
  std::mt19937 bits(7);
  const auto uniform = [&] { return (bits() + 0.5) / 4294967296.0; };
  ChoiceData data;
  data.layout.alternative_count = kAlternatives;
  data.layout.situations = GroupLayout::Balanced(kSituations * kAlternatives, kAlternatives);
  data.attributes = Matrix(kSituations * kAlternatives, truth.size());
  Vector chosen(kSituations * kAlternatives);
  for (size_t s = 0; s < kSituations; ++s) {
    size_t best = 0;
    double best_utility = -HUGE_VAL;
    for (size_t j = 0; j < kAlternatives; ++j) {
      const size_t r = s * kAlternatives + j;
      data.layout.alternative.push_back(static_cast<uint16_t>(j));
      data.attributes(r, 0) = 2 * uniform();
      data.attributes(r, 1) = LinkQuantile(LinkCdf::Normal, uniform());
      data.attributes(r, 2) = j == 0;  // a constant of the first alternative
      const double utility = Dot(data.attributes.row(r), truth) - std::log(-std::log(uniform()));
      if (utility > best_utility) best_utility = utility, best = r;
    }
    chosen[best] = 1;
  }
  data.responses = Choices{chosen};
  EstimationSample situations;
  situations.rows.resize(kSituations, 0);
  situations.groups = GroupLayout::Balanced(kSituations, 1);
  const LogitSituations model(data);
  const SituationLikelihood likelihood(data, model, Units::Groups(situations));
  const NegativeLogLikelihood criterion(likelihood);

  Vector b(truth.size());
  CriterionValue at;
  for (int iteration = 0; iteration < 20; ++iteration) {
    at = criterion.Evaluate(b, Curvature::Hessian);
    b -= *InvertSymmetricMatrix(at.curvature) * at.gradient;
  }
  at = criterion.Evaluate(b, Curvature::Hessian);
  EXPECT_LT(Norm(at.gradient), 1e-8);
  const SymmetricMatrix covariance = *InvertSymmetricMatrix(at.curvature);
  for (size_t j = 0; j < truth.size(); ++j) {
    EXPECT_NEAR(b[j], truth[j], 4 * std::sqrt(covariance(j, j))) << j;
  }

  const auto on_threads = [&](int count) {
    omp_set_num_threads(count);
    return criterion.Evaluate(b, Curvature::Hessian);
  };
  const CriterionValue one = on_threads(1);
  const CriterionValue eight = on_threads(8);
  EXPECT_EQ(one.value, eight.value);
  EXPECT_EQ(one.gradient, eight.gradient);
  EXPECT_EQ(one.curvature, eight.curvature);
}

}  // namespace
}  // namespace rorode
