/*
 * Runs the count models through the shared finite-difference test and checks their probabilities,
 * means and tails against sums and reference figures. One table of forms drives both: ModelOf
 * turns a row into a CountModel, from which Cases builds a likelihood and the test of
 * probabilities builds FittedCounts. Panel, latent class and block densities are added to the
 * cases by hand. The last tests compare whole-block evaluation with one row at a time.
 */
#include <algorithm>
#include <cmath>

#include "criteria/latent_class_likelihood.h"
#include "derivative_check.h"
#include "likelihoods/counts/count_laws.h"
#include "likelihoods/counts/loglinear_count_densities.h"
#include "likelihoods/counts/panel_count_likelihood.h"

namespace rorode {
namespace {

using enum CountLaw;
using enum CountLimit;
using Second = SecondEquation;

// One row of the table below. The rows are filled by position, so a new field belongs at the end,
// with a default; one put in the middle would shift the values of the rows.
struct Form {
  const char* name;
  Vector further;  // The parameters after the three slopes.
  CountLaw law = Poisson;
  bool has_dispersion_index = false;
  Second second = Second::None;
  CountLimit limit = None;
  bool heterogeneous = false;

  // {1.7} becomes {0.6, 0.2, -0.1, 1.7}: the slopes on x come first in each form.
  Vector parameters() const { return Concatenate({{0.6, 0.2, -0.1}}, further); }
};

// Cases keeps references to these rows, so the table must outlive the tests. The order of the
// further parameters depends on the form: InflatedNb has 1.7 before the two coefficients on z,
// HurdleNb after them. BoxCoxNearZero starts at 1e-5, the step of the finite differences, so its
// lower point falls on 0 itself.
const Form kForms[] = {
    {"Poisson", {}},
    {"Nb2", {1.7}, NegativeBinomial2},
    {"Nb2Heterogeneous", {1.7, 0.2, -0.1}, NegativeBinomial2, true},
    {"Nb1", {1.7}, NegativeBinomial1},
    {"NbP", {1.7, 0.2, -0.1, 0.4}, NegativeBinomialP, true},
    {"NbX", {0.2, -0.1}, NegativeBinomialX, true},
    {"Stratified", {0.5, 0.2, -0.1}, EndogenousStratification, true},
    {"Gamma", {1.4}, Gamma},
    {"BoxCox", {0.2}, BoxCox},
    {"BoxCoxNearZero", {1e-5}, BoxCox},
    {"GeneralizedPoisson", {0.1}, GeneralizedPoisson},
    {"InflatedGeneralizedP",
     {0.1, 0.3, -0.2, 1.6},
     GeneralizedPoissonP,
     false,
     Second::ZeroInflation},
    {"Consul", {-1.2}, Consul},
    {"PolyaAeppli", {-0.7}, PolyaAeppli},
    {"InverseGaussian", {0.6}, PoissonInverseGaussian},
    {"InflatedNb", {1.7, 0.3, -0.2}, NegativeBinomial2, false, Second::ZeroInflation},
    {"HurdleNb", {0.3, -0.2, 1.7}, NegativeBinomial2, false, Second::Hurdle},
    {"CensoredAbove", {1.7}, NegativeBinomial2, false, Second::None, CensoredAbove},
    {"CensoredBelow", {}, Poisson, false, Second::None, CensoredBelow},
    {"TruncatedAbove", {}, Poisson, false, Second::None, TruncatedAbove},
    {"TruncatedBelow", {1.7}, NegativeBinomial2, false, Second::None, TruncatedBelow},
    {"Underreported", {0.3, -0.2, -0.4, 0.3}, Poisson, false, Second::Underreporting, None, true},
    {"HeterogeneousHurdle", {0.3, -0.2, -0.4, 0.3}, Poisson, false, Second::Hurdle, None, true},
    {"Selected",
     {0.3, -0.2, 4, 0.3, -0.4},
     NegativeBinomial2,
     false,
     Second::Selection,
     None,
     true},
    {"Treated", {0.3, -0.2, 0.3, -0.4}, Poisson, false, Second::Treatment, None, true},
    {"Incidental",
     {0.3, -0.2, 0.3, -0.4},
     Poisson,
     false,
     Second::IncidentalTruncation,
     None,
     true},
};

// Lies inside the range of the test counts, so that rows fall on both sides of it.
constexpr double kLimit = 3;

CountModel ModelOf(const Form& form, const TestData& data) {
  const EstimationSample& sample = data.sample;
  Vector y = data.count.ToVector();
  // The comparison adds 1 under this law and 0 under the others, so a stratified sample holds no
  // zero count.
  for (double& count : y) count += form.law == EndogenousStratification;
  // z, the indicator and the limit are set for every form, also where `second` or `limit_kind` is
  // None.
  CountModel model{.law = form.law,
                   .y = {"Y", y},
                   .x = sample.x,
                   .log_exposure = data.share,
                   .second = form.second,
                   .z = sample.z,
                   .indicator = data.binary,
                   .limit_kind = form.limit,
                   .limit = {"", Vector(y.size(), kLimit)},
                   .correlated = form.heterogeneous};
  if (form.heterogeneous) model.heterogeneity = NormalExpectationRule(20);
  // Two series in w, hence the pair 0.2, -0.1 in the rows with a dispersion index.
  if (form.has_dispersion_index) model.w = sample.z;
  // Leans on the order in which CountLaw declares its values: a law inserted between these two
  // would get the constant as its w as well. It replaces the w set above.
  if (form.law >= GeneralizedPoisson && form.law <= Consul) model.w = {sample.x.front()};
  return model;
}

std::vector<LikelihoodCase> Cases() {
  std::vector<LikelihoodCase> cases;
  for (const Form& form : kForms) {
    // The lambda holds a reference to the row in kForms, not to a local copy, so it stays valid
    // after this function returns. Gamma alone gets the looser tolerance of 1e-4.
    cases.push_back({form.name, form.parameters(),
                     [&form](const TestData& data) {
                       return CountDataLikelihood(data.sample, ModelOf(form, data));
                     },
                     form.law == Gamma ? 1e-4 : 1e-6});
  }
  // Borrows Form only to put the three slopes before the further parameters. The inner lambda
  // takes `form` by value, since the argument is gone by the time the test runs.
  const auto add_panel = [&](const char* name, PanelCountForm form, Vector further) {
    cases.push_back({name, Form{name, further}.parameters(), [form](const TestData& data) {
                       return std::make_shared<PanelCountLikelihood>(
                           data.sample.WithEquation(data.count, data.sample.x), form, data.share);
                     }});
  };
  add_panel("PoissonFixed", PanelCountForm::PoissonFixed, {});
  add_panel("NbFixed", PanelCountForm::NegativeBinomialFixed, {});
  add_panel("PoissonGamma", PanelCountForm::PoissonGamma, {1.5});
  add_panel("NbBeta", PanelCountForm::NegativeBinomialBeta, {3, 2});
  // Two latent classes, each with its own constant, which share the slopes and a split of extra
  // zeros: the parameters are the slopes, the constants, the classes' logits and the split's.
  cases.push_back(
      {"PoissonInClassesWithSharedSlopes",
       {0.2, -0.1, 0.1, 0.9, 0.4, 0, 0.3, -0.2},
       [](const TestData& data) {
         // `leading = 2` covers the slopes 0.2 and -0.1, `trailing = 2` the split's 0.3 and -0.2.
         // Between them stand the constants 0.1 and 0.9, then the logits 0.4 and 0. x[0], all
         // ones, serves both for the constants and for the logits.
         const SeriesList& x = data.sample.x;
         return std::make_shared<LatentClassLikelihood>(
             data.sample,
             ClassPoissonDensity(data.count, {x[1], x[2]}, {x[0]}, data.share, data.sample.z), 2,
             SeriesList{x[0]}, ClassLayout{.leading = 2, .trailing = 2});
       }});
  cases.push_back(
      {"NegativeBinomialOfBlocks", Form{"", {1.7}}.parameters(), [](const TestData& data) {
         return Of(data.sample, NegativeBinomialDensity(data.count, data.sample.x, data.share));
       }});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Counts, LikelihoodDerivatives, testing::ValuesIn(Cases()), CaseName);

TEST(CountModels, ProbabilitiesAddToOneAndGiveTheMean) {
  const TestData data = MakeTestData(5);
  for (const Form& form : kForms) {
    // Relies on the order of SecondEquation: Selection and the values declared after it are left
    // out.
    if (form.second >= Second::Selection) continue;
    const CountModel model = ModelOf(form, data);
    const FittedCounts counts(model, form.parameters());
    const Vector point = ObservationOf(model.variables(), 0);
    // The sum must cover just the counts that can be recorded. With a limit of 3, truncation below
    // starts at 4, while censoring below starts at 3, whose probability stands for all counts up
    // to 3.
    const double first = form.limit == TruncatedBelow  ? kLimit + 1
                         : form.limit == CensoredBelow ? kLimit
                                                       : 0;
    // Truncation above ends at 2 and censoring above at 3, which carries the whole upper tail.
    // Otherwise 200 cuts off a tail too small to show at the tolerance.
    const double last = form.limit == TruncatedAbove  ? kLimit - 1
                        : form.limit == CensoredAbove ? kLimit
                                                      : 200;
    double mass = 0;
    double mean = 0;
    for (double y = first; y <= last; ++y) {
      const double p = counts.CountOutcomeProbability(point, {.y = y, .limit = kLimit});
      mass += p;
      mean += y * p;
    }
    EXPECT_NEAR(mass, 1, 1e-9) << form.name;
    EXPECT_NEAR(counts.Mean(point, {.limit = kLimit}), mean, 1e-8) << form.name;
  }
}

// R: ppois(59, 1, lower.tail = FALSE, log.p = TRUE)
TEST(CountModels, AFarTailKeepsItsDigits) {
  const CountModel model{.x = {Series("ONE", Vector{1.0})}, .limit_kind = CensoredAbove};
  // A rate of exp(0) = 1 and censoring at 60 ask for P(Y >= 60), about 4.5e-83. Taken as 1 minus
  // the lower tail it would round to 0.
  const double p =
      FittedCounts(model, {0}).CountOutcomeProbability({{1.0}}, {.y = 60, .limit = 60});
  EXPECT_NEAR(std::log(p), -189.6116485972, 1e-8);
}

// R: pgamma(a, y s) - pgamma(a, (y + 1) s) with a = exp(x'b) s, and 1 - pgamma(a, s) for y = 0.
// A rate of exp(-760) rounds the time to 0, by which no event has come.
TEST(CountModels, GammaCountsKeepTheirDigitsAtRatesFarFromOne) {
  struct Case {
    double index, shape, y, log_probability;
  };
  const Case cases[] = {{-760, 8e-4, 0, 0},
                        {-700, 8e-4, 0, -0.839843210111},
                        {-700, 8e-4, 3, -2.535572635},
                        {-40, 0.5, 0, -1.64456270959e-09},
                        {-40, 0.5, 1, -20.2257913539},
                        {2, 1.4, 0, -9.25442874178}};
  const CountModel model{.law = Gamma, .x = {Series("ONE", Vector{1.0})}};
  for (const auto& [index, shape, y, log_probability] : cases) {
    const double p = FittedCounts(model, {index, shape}).CountOutcomeProbability({{1.0}}, {.y = y});
    // The logs are at most 0, so 1 - log_probability is 1 plus its size: -20.2 allows an error of
    // about 2.1e-7.
    EXPECT_NEAR(std::log(p), log_probability, 1e-8 * (1 - log_probability)) << index << " " << y;
  }
}

// The reference adds up ln(a + k) for k below n, term by term. A difference of two log-gammas
// would fail here: at a = 1e15 each is about 3.4e16, where doubles lie 4 apart, while the answer
// for n = 3 is about 103.6.
TEST(CountModels, RisingFactorialsAreAccurateForAnySize) {
  for (const double a : {1e-3, 0.7, 40.0, 1e9, 1e15}) {
    for (const double n : {0.0, 3.0, 17.0, 500.0}) {
      Derivatives sum;
      for (double k = 0; k < n; ++k) {
        sum = {sum.value + std::log(a + k), sum.first + 1 / (a + k),
               sum.second - std::pow(a + k, -2)};
      }
      const Derivatives d = LogRisingFactorial(a, n);
      // For n = 0 the sum and the tolerance are both 0, so the result must be exactly 0.
      EXPECT_NEAR(d.value, sum.value, 1e-12 * std::abs(sum.value)) << a << " " << n;
      EXPECT_NEAR(d.first, sum.first, 1e-12 * sum.first) << a << " " << n;
      // The second derivative is negative; the minus sign keeps the tolerance positive.
      EXPECT_NEAR(d.second, sum.second, -1e-12 * sum.second) << a << " " << n;
    }
  }
}

// The Poisson model takes whole blocks with the exp of its own; one observation at a time gives the
// same bits, in the likelihood and in the mean.
TEST(CountModels, PoissonGivesEachObservationTheBitsOfItsBlock) {
  const TestData data = MakeTestData(303);
  const Vector b{0.6, 0.2, -0.1};
  Vector log_exposure;
  // Runs from -1 to 2.02 over the 303 rows. The empty series in the loop below stands for no
  // exposure.
  for (size_t i = 0; i < data.sample.size(); ++i) log_exposure.push_back(0.01 * i - 1);
  for (const Series& exposure : {Series(), Series("E", log_exposure)}) {
    const PoissonDensity density(data.count, data.sample.x, exposure);
    ExpectBlocksAsSingleObservations(density, b, data.sample.size());
    const Block rows{0, data.sample.size()};
    IndexBatch blocks(density.indexes(), b, rows);
    Vector by_block(rows.size());
    density.Means(blocks, by_block);
    for (size_t i = 0; i < rows.size(); ++i) {
      const double log_mean = blocks.indexes()(0, i) + (exposure.empty() ? 0 : exposure[i]);
      // Relative to the mean, this leaves room for only a few units in the last place.
      EXPECT_NEAR(by_block[i], std::exp(log_mean), 1e-15 * std::exp(log_mean));
    }
  }
}

// NB2 takes whole blocks as well, large counts among them, with the bits of one row at a time.
TEST(CountModels, NegativeBinomialGivesEachObservationTheBitsOfItsBlock) {
  const TestData data = MakeTestData(303);
  Vector counts(data.count.values().begin(), data.count.values().end());
  // Every seventh count is raised, by 60 in row 0, 81 in row 7 and up to 963 in row 301, so large
  // and small counts share a block.
  for (size_t i = 0; i < counts.size(); i += 7) counts[i] += 60 + 3 * i;
  const Series y("Y", counts);
  const Vector b{0.6, 0.2, -0.1, 1.7};
  for (const Series& exposure : {Series(), data.share}) {
    const NegativeBinomialDensity density(y, data.sample.x, exposure);
    const Block rows{0, data.sample.size()};
    IndexBatch blocks(density.indexes(), b, rows);
    // A second batch is needed because each pass writes its derivatives into its own batch.
    IndexBatch points(density.indexes(), b, rows);
    Vector by_block(rows.size()), by_point(rows.size());
    density.LogDensities(blocks, by_block, true);
    points.Evaluate(density, by_point, true);
    EXPECT_EQ(by_block, by_point);
    for (size_t m = 0; m < 2; ++m) {
      EXPECT_TRUE(std::ranges::equal(blocks.first().row(m), points.first().row(m))) << m;
      // Second derivatives are symmetric, so n <= m covers each pair of indexes.
      for (size_t n = 0; n <= m; ++n) {
        EXPECT_TRUE(std::ranges::equal(blocks.second(m, n), points.second(m, n))) << m << n;
      }
    }
  }
}

}  // namespace
}  // namespace rorode
