/*
 * Fits single-equation models through FitSingleEquationModel itself, without a model command, and
 * checks slopes and log likelihoods against fixed figures. The fixture's constructor must first
 * import the data and create the variables, because FitOf looks them up by name before it gathers
 * the sample. Refusals are judged by the exception and by the text that the session has printed.
 */
#include "linear/start_values.h"

#include <gmock/gmock.h>

#include "common/data_area.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "estimation/gather_sample.h"
#include "support/session.h"

namespace rorode {
namespace {

using enum EquationFamily;

class SingleEquationFit : public testing::Test {
 protected:
  SingleEquationFit() {
    // ROOT squared and halved is W, so the Rayleigh fit of ROOT is expected to give the slope and
    // log likelihood of the exponential fit of W.
    session.Run(R"(IMPORT;File="cases/choice/choices.csv"$
                   SAMPLE;1-900$
                   CREATE;w=1+dum+mode;three=3;root=Sqr(2*w);never=0$)");
  }

  Fit FitOf(const char* y, EquationFamily family, const char* size = nullptr) {
    Engine& engine = session.engine();
    const auto term = [&](const char* name) { return Term(engine.data().Find(name).value()); };
    ModelOptions options;
    options.variables = {.lhs = {term(y)}, .rhs = {term("ONE"), term("X1")}};
    const EstimationSample sample = GatherSample(engine, options);
    return FitSingleEquationModel(
        engine, sample, {family, size ? GatherSeries(engine, sample, term(size)) : Series()});
  }

  Session session;
};

TEST_F(SingleEquationFit, AgreesWithGlm) {
  const auto expect = [](const Fit& fit, double slope, double log_likelihood) {
    // Element 1 is the coefficient of X1, since FitOf puts ONE first among the regressors.
    EXPECT_NEAR(fit.estimates[1], slope, 1e-7);
    EXPECT_NEAR(fit.log_likelihood, log_likelihood, 1e-5);
  };
  expect(FitOf("GRADE", Poisson, "W"), 0.374612808, -1361.95751);
  expect(FitOf("GRADE", Binomial, "THREE"), 0.77843176, -1227.81026);
  expect(FitOf("GRADE", Geometric), 0.364222727, -1449.7603);
  expect(FitOf("W", Exponential), 0.0536931088, -1714.86612);
  expect(FitOf("ROOT", Rayleigh), 0.0536931088, -1714.86612);
  expect(FitOf("GRADE", Linear), 0.506102196, -1289.41246);
  expect(FitOf("YB", Probit), -0.295048123, -529.137853);
}

TEST_F(SingleEquationFit, RefusesAnOutcomeThatItCannotModel) {
  const auto refusal = [&](const char* y, EquationFamily family) {
    // The exception shows only that the command failed; the output tells which check refused it.
    EXPECT_THROW(FitOf(y, family), CommandError);
    return session.output();
  };
  EXPECT_THAT(refusal("X2", Poisson), testing::HasSubstr("Negative LHS"));
  EXPECT_THAT(refusal("W", FractionalProbit), testing::HasSubstr("is > 1"));
  EXPECT_THAT(refusal("NEVER", Poisson), testing::HasSubstr("always zero"));
  EXPECT_THAT(refusal("THREE", Logit), testing::HasSubstr("No variation"));
}

}  // namespace
}  // namespace rorode
