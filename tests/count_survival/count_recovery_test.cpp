// The rarer count models find the parameters of data that are drawn by their own story.
#include <gtest/gtest.h>

#include <cmath>

#include "numerics/random/deviates.h"
#include "numerics/random/generator.h"
#include "support/session.h"

namespace rorode {
namespace {

// Draws data from each count model in a table and checks that the command for that model returns
// the parameters behind the draw. For each row Simulate builds a Story on one shared generator and
// hands it to the entry's draw function to get y. The columns then go to the session, where a
// probit of d is fitted and held before the count model runs. True values are compared by
// position, so they must stand in the order of the reported estimates.
constexpr size_t kObservations = 2000;
constexpr size_t kPeriods = 5;

// One observation's circumstances: ln lambda = 0.8 + 0.4 x. The probit -0.3 + 0.8 z has an error
// whose correlation with the heterogeneity v is -0.5.
struct Story {
  RandomGenerator& random;
  double lambda, z, v;
  bool chosen;
  double group_normal, group_beta;

  double Poisson(double mean) const { return mean > 0 ? DrawPoisson(random, mean) : 0; }
  // The gamma draw over its shape has mean 1 and variance 1/size, so the count has variance mean +
  // mean^2/size: a size of 4 goes with the dispersion 0.25 in the table.
  double Mixed(double mean, double size) const {
    return Poisson(mean * DrawGamma(random, size) / size);
  }
  double heterogeneous() const { return lambda * std::exp(0.5 * v); }
  // The whole progeny of a branching process has a generalized Poisson law.
  double Progeny(double founders, double offspring) const {
    double total = 0;
    // Each generation is a Poisson draw with mean offspring times the one before, and the loop
    // ends at the first empty one. The offspring mean must stay below 1 for that to be certain;
    // the mean total is then founders / (1 - offspring).
    for (double born = Poisson(founders); born > 0; born = Poisson(offspring * born)) total += born;
    return total;
  }
  // For an excess of 0 or more the offspring mean is below 1, and the divisions cancel to leave a
  // mean of lambda: an excess of 0.3 gives lambda/1.3 founders with 0.3/1.3 offspring each.
  double Generalized(double excess) const {
    return Progeny(lambda / (1 + excess), excess / (1 + excess));
  }
};

struct Recovery {
  const char* name;
  const char* options;
  Vector parameters;
  double (*draw)(const Story&);
};

double DrawRenewals(const Story& s) {
  // Starting at -1 discounts the event that falls after time 1: waits of 0.4, 0.5 and 0.3 end at
  // 0.4, 0.9 and 1.2, and events goes from -1 to 2.
  double events = -1;
  for (double time = 0; time < 1; ++events) time += DrawGamma(s.random, 2) / (2 * s.lambda);
  return events;
}

double DrawClusters(const Story& s) {
  double events = 0;
  // Each pass is one event, which closes its cluster with probability 0.7. One open cluster with
  // uniforms 0.2 and 0.9 gives two events.
  for (double open = s.Poisson(s.lambda); open > 0; ++events) open -= s.random.DrawUniform() > 0.3;
  return events;
}

double DrawHurdle(const Story& s) {
  double y = 0;
  while (!s.chosen && y == 0) y = s.Poisson(s.heterogeneous());
  return y;
}

const Recovery kRecoveries[] = {
    {"NbP",
     "Model=NBP",
     {0.8, 0.4, 0.5, 1.5},
     [](const Story& s) { return s.Mixed(s.lambda, 2 * std::sqrt(s.lambda)); }},
    {"NbDispersion",
     "Model=NB2;Hfn=z",
     {0.8, 0.4, 0.5, 0.6},
     [](const Story& s) { return s.Mixed(s.lambda, 2 * std::exp(-0.6 * s.z)); }},
    {"NbX",
     "Model=NBX;Rh2=z",
     {0.8, 0.4, 0.6},
     [](const Story& s) {
       // This size makes the chance of a zero, (1 + exp(0.6 z))^-size, equal to the Poisson's
       // exp(-lambda).
       const double size = s.lambda / std::log1p(std::exp(0.6 * s.z));
       return s.Mixed(size * std::exp(0.6 * s.z), size);
     }},
    {"OnSite",
     "Model=NBE",
     {0.8, 0.4, 0.5},
     [](const Story& s) { return 1 + s.Mixed(1.5 * s.lambda, 3); }},
    {"Gamma", "Model=Gamma", {0.8, 0.4, 2}, DrawRenewals},
    {"BoxCox",
     "Model=BoxCox",
     {0.8, 0.4, 0.5},
     [](const Story& s) { return s.Poisson(std::pow(1 + std::log(s.lambda) / 2, 2)); }},
    {"Generalized",
     "Model=GP",
     {0.8, 0.4, 0.2},
     [](const Story& s) { return s.Generalized(0.2 * s.lambda); }},
    {"GeneralizedOne",
     "Model=GP1",
     {0.8, 0.4, 0.3, 1},
     [](const Story& s) { return s.Generalized(0.3); }},
    {"InflatedGeneralizedP",
     "Model=GPP;ZIP;Rh2=z",
     {0.8, 0.4, 0.3, 1, 1.5},
     [](const Story& s) {
       return s.random.DrawUniform() * (1 + std::exp(s.z)) < 1
                  ? s.Generalized(0.3 * std::sqrt(s.lambda))
                  : 0;
     }},
    {"Consul",
     "Model=GO",
     {0.8, 0.4, -1.2},
     [](const Story& s) { return s.Progeny(s.lambda, std::exp(-1.2)); }},
    {"PolyaAeppli", "Model=Polya", {0.8, 0.4, 0.3}, DrawClusters},
    {"InverseGaussian",
     "Model=IG",
     {0.8, 0.4, 0.8},
     [](const Story& s) {
       return s.Poisson(DrawInverseGaussian(s.random, s.lambda, s.lambda * s.lambda / 0.8));
     }},
    {"InflatedNb",
     "Model=NB2;ZIP=N;Rh2=one,z",
     {0.8, 0.4, 0.25, -0.3, 0.8},
     [](const Story& s) { return s.chosen ? 0 : s.Mixed(s.lambda, 4); }},
    {"InflatedTau",
     "ZIP",
     {0.8, 0.4, -1},
     [](const Story& s) {
       // A zero is forced with probability 1 / (1 + lambda), whose logit is -1 times ln lambda;
       // hence the true value -1.
       return s.random.DrawUniform() * (1 + s.lambda) < 1 ? 0 : s.Poisson(s.lambda);
     }},
    {"HeterogeneousNb",
     "Model=NB2;Het;Dsp=.25",
     {0.8, 0.4, 0.25, 0.5},
     [](const Story& s) { return s.Mixed(s.heterogeneous(), 4); }},
    {"Underreported",
     "Het;Rh2=one,z",
     {0.8, 0.4, -0.3, 0.8, -0.5, 0.5},
     [](const Story& s) {
       // Given v, the probit error has mean -0.5 v and variance 1 - 0.25, so the index is divided
       // by sqrt(0.75) before the normal probability thins the mean.
       const double index = (-0.3 + 0.8 * s.z - 0.5 * s.v) / std::sqrt(0.75);
       return s.Poisson(s.heterogeneous() * std::erfc(-index / std::sqrt(2)) / 2);
     }},
    {"CorrelatedZeros",
     "Het;ZIP;Cor;Rh2=one,z",
     {0.8, 0.4, -0.3, 0.8, -0.5, 0.5},
     [](const Story& s) { return s.chosen ? 0 : s.Poisson(s.heterogeneous()); }},
    {"CorrelatedHurdle", "Het;Hurdle;Cor;Rh2=one,z", {0.8, 0.4, -0.3, 0.8, -0.5, 0.5}, DrawHurdle},
    {"Selected",
     "Selection;MLE",
     {0.8, 0.4, -0.3, 0.8, 0.5, -0.5},
     [](const Story& s) { return s.chosen ? s.Poisson(s.heterogeneous()) : -999; }},
    {"Treated",
     "Treatment=d;Rh2=one,z",
     {0.8, 0.4, 0.6, -0.3, 0.8, 0.5, -0.5},
     [](const Story& s) { return s.Poisson(s.heterogeneous() * std::exp(0.6 * s.chosen)); }},
    {"BetaEffects",
     "Model=NB2;Pds=5;Random",
     {0.8, 0.4, 5, 3},
     [](const Story& s) { return s.Mixed(s.lambda * (1 / s.group_beta - 1), s.lambda); }},
    {"NormalEffectsNb",
     "Model=NB2;Pds=5;Random;Normal",
     {0.8, 0.4, 0.5, 0.5},
     [](const Story& s) { return s.Mixed(s.lambda * std::exp(0.5 * s.group_normal), 2); }},
    // The counts of the second class are far above 30.
    {"SupportPoints",
     "Pds=5;Pts=2;ZIP",
     {0.4, 0.8, 3.8, 0.5, 0.5, -0.3, 0.8},
     [](const Story& s) {
       return s.chosen ? s.Poisson(s.lambda * std::exp(s.group_normal > 0 ? 3 : 0)) : 0;
     }},
};

void Simulate(Session& session, const Recovery& recovery) {
  RandomGenerator random;
  random.SetRandomSeed(20417);
  Vector x, z, d, y;
  double group_normal = 0;
  double group_beta = 0;
  for (size_t i = 0; i < kObservations; ++i) {
    if (i % kPeriods == 0) {
      group_normal = random.DrawStandardNormal();
      group_beta = DrawBeta(random, 5, 3);
    }
    x.push_back(random.DrawStandardNormal());
    z.push_back(random.DrawStandardNormal());
    const double v = random.DrawStandardNormal();
    // The error has variance 0.25 + 0.75 = 1 and correlation -0.5 with v. It is settled before y,
    // because several draw functions read it.
    d.push_back(-0.3 + 0.8 * z[i] - 0.5 * v + std::sqrt(0.75) * random.DrawStandardNormal() > 0);
    y.push_back(recovery.draw(
        {random, std::exp(0.8 + 0.4 * x[i]), z[i], v, d[i] == 1, group_normal, group_beta}));
  }
  session.SetVariable("X", x);
  session.SetVariable("Z", z);
  session.SetVariable("D", d);
  session.SetVariable("Y", y);
}

class CountRecovery : public testing::TestWithParam<Recovery> {};

TEST_P(CountRecovery, EstimatesAreWithinTheirErrorsOfTheTruth) {
  const Recovery& recovery = GetParam();
  Session session;
  Simulate(session, recovery);
  session.Run("PROBIT;Lhs=d;Rhs=one,z;Hold$");
  session.Run(std::string("POISSON;Lhs=y;Rhs=one,x;Par;Hpt=12;Margin;Keep=fit;") +
              recovery.options + "$");
  EXPECT_EQ(session.Scalar("EXITCODE"), 0);
  const Vector estimates = session.Estimates();
  const Vector errors = session.StandardErrors();
  ASSERT_EQ(estimates.size(), recovery.parameters.size());
  for (size_t j = 0; j < estimates.size(); ++j) {
    const double truth = recovery.parameters[j];
    EXPECT_NEAR(estimates[j], truth, 3.5 * errors[j]) << j;
    // Without this bound a huge standard error would let a poor estimate pass the line above. It
    // also means that no true value in the table may be 0.
    EXPECT_LT(errors[j], std::abs(truth)) << j;
  }
}

// The suite names its tests by this text, so entry names must be unique and hold only letters,
// digits and underscores.
void PrintTo(const Recovery& recovery, std::ostream* out) { *out << recovery.name; }

INSTANTIATE_TEST_SUITE_P(Counts, CountRecovery, testing::ValuesIn(kRecoveries),
                         testing::PrintToStringParamName());

}  // namespace
}  // namespace rorode
