// The data of LOGLINEAR: the sample, its checks and its moments, and the form that ;Model= names.

#include "count_survival/counts/loglinear_steps.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/count_options.h"
#include "estimation/gather_sample.h"
#include "estimation/model_setup.h"

namespace rorode {
namespace {

// Bounds the size of a log duration on both sides. exp(10) is about 22026, so data left in levels,
// such as a duration of 50, are caught before they are exponentiated.
constexpr double kLargestLogDuration = 10;

[[noreturn]] void FailData(Engine& engine, std::string_view text) {
  Fail(engine, Message::LoglinearSetupRefused, text);
}

// The binomial's regressors, and its zero inflation, begin with the constant.
TermList ConstantFirst(const TermList& terms) {
  // X1, ONE, X2 becomes ONE, X1, X2. The constant is added even if the list lacks it, so an empty
  // list would come back with one term; the others keep their order.
  TermList ordered{Term(VariableId::One)};
  for (const Term& term : terms) {
    if (term != Term(VariableId::One)) ordered.push_back(term);
  }
  return ordered;
}

Series TrialsOf(Engine& engine, const ModelOptions& options, const EstimationSample& sample) {
  const std::optional<Limit>& trials = options.count->trials;
  if (!trials) FailData(engine, "You must provide ;TRIALS=spec. for binomial model.");
  if (trials->variable) return GatherSeries(engine, sample, Term(*trials->variable));
  // Written as a negation so that a NaN is refused too.
  if (!(trials->value >= 1))
    Fail(engine, Message::BinomialDataRefused, "Fixed number of trials must be a positive integer");
  // A fixed number becomes a constant series as long as the sample, so the checks and the density
  // read it just as they read a variable.
  return Series("TRIALS", Vector(sample.size(), std::trunc(trials->value)));
}

// Stops at the first bad observation. Missing values are looked for first, so that they get their
// own message and are not judged as counts.
void CheckBinomial(Engine& engine, const Series& y, const Series& trials) {
  const MissingValue missing = engine.data().missing();
  size_t positive = 0, changes = 0;
  for (size_t i = 0; i < y.size(); ++i) {
    if (missing.Matches(y[i]))
      Fail(engine, Message::BinomialDataRefused, "Invalid missing value found for LHS variable");
    if (missing.Matches(trials[i])) {
      Fail(engine, Message::BinomialDataRefused,
           "Invalid missing value found for number of trials.");
    }
    if (std::abs(std::trunc(y[i]) - y[i]) > 1e-4 || y[i] < 0) {
      Fail(engine, Message::BinomialDataRefused,
           "LHS variable for binomial model must be integer >= 0.");
    }
    if (std::abs(std::trunc(trials[i]) - trials[i]) > 1e-4 || trials[i] <= 0) {
      Fail(engine, Message::BinomialDataRefused,
           "Number of trials for all obs. must be integer > 0.");
    }
    if (y[i] > trials[i])
      Fail(engine, Message::BinomialDataRefused,
           "Bad data found. Y must always be <= number of trials.");
    positive += std::trunc(y[i]) > 0;
    // Counts changes between neighbours, which is zero exactly when the whole series is constant:
    // 2, 2, 5, 2 has two changes. The test of i keeps the first observation from reading before
    // the start, and a sample of one observation has no changes and is refused.
    changes += i > 0 && std::trunc(y[i]) != std::trunc(y[i - 1]);
  }
  // Comes before the test for a constant series, as a series of zeros would fail both and this
  // message says more.
  if (positive == 0)
    Fail(engine, Message::BinomialDataRefused, "Did not find any nonzero values for LHS variable.");
  if (changes == 0)
    Fail(engine, Message::BinomialDataRefused, "LHS variable always takes the same value.");
}

}  // namespace

namespace loglinear {
namespace {

// The first number is the model code that SetUpOver looks up, and the first row is its fallback.
// The Lomax row sets the flags of both the Beta2 and the SM rows, and the Fisk row those of both
// the SM and the Dagum rows. Problem keeps a pointer into this table.
constexpr Gb2Form kGb2Forms[] = {
    {19, "GnlBeta2", false, false, false, 1, 1, 25},
    {191, "     SM ", false, true, false, 1, 1, 25},
    {192, "  Dagum ", false, false, true, 2, 1, 1},
    {193, "  Beta2 ", true, false, false, 1, 1, 25},
    {194, "  Lomax ", true, true, false, 1, 1, 25},
    {195, "   Fisk ", false, true, true, 2, 1, 1},
};

}  // namespace

Problem SetUp(Engine& engine, const ModelOptions& given, bool survival) {
  // LOGLINEAR hands these forms over before it sets up; the durations have neither.
  if (given.heterogeneity.random_parameters) {
    FailMixtureNotAvailable(engine, "The inverse Gaussian duration model", given);
  }
  if (given.panel.true_fixed_effects) {
    FailNotAvailable(engine, "The inverse Gaussian duration model with fixed effects");
  }
  // The terms are put in order before the sample is gathered, so that the columns of sample.x and
  // the names in sample_terms follow the same order.
  const ModelOptions options = survival ? given : LoglinearOptions(given);
  return SetUpOver(engine, options, GatherSample(engine, options), survival);
}

// Does the work of SetUp for a sample that is already gathered. It does not reorder terms, so
// options and sample must come from the same lists in the same order.
Problem SetUpOver(Engine& engine, const ModelOptions& options, EstimationSample gathered,
                  bool survival) {
  // SURVIVAL passes 30, which LoglinearFamily maps to the inverse Gaussian, whatever code the
  // options hold.
  Problem problem{.family = LoglinearFamily(survival ? 30 : options.model.code),
                  .survival = survival};
  if (problem.family == SizeFamily::GeneralizedBeta) {
    for (const Gb2Form& form : kGb2Forms) {
      if (form.code == options.model.code) problem.gb2 = &form;
    }
    // After this, gb2 is set whenever the family is the generalized beta.
    if (!problem.gb2) problem.gb2 = &kGb2Forms[0];
  }
  const bool binomial = problem.family == SizeFamily::Binomial;
  // LOGLINEAR reads ;Hfn= as its second list; SURVIVAL reads it as the list of the variance, which
  // for the inverse Gaussian is the list of its scale.
  const TermList& second =
      survival ? options.heterogeneity.variance : options.heterogeneity.zero_inflation;
  problem.sample = std::move(gathered);
  problem.sample_terms = options.variables.rhs;
  const bool second_list =
      problem.family == SizeFamily::InverseGaussian || problem.family == SizeFamily::Binomial;
  if (second_list) problem.second_terms = second;
  const EstimationSample& sample = problem.sample;
  // The beta has a second set of slopes on the same regressors; for the others 3 leaves room for
  // the largest shape block, a, p and q. With 5 regressors and 2 in the second list, that is 12
  // for the beta and 10 for the rest.
  CheckModelSize(
      engine,
      sample.x.size() + (problem.family == SizeFamily::Beta ? sample.x.size() : 3) + second.size());
  for (size_t j = 0; j < sample.x.size(); ++j) {
    // Only the first ONE counts. Without one, constant stays empty, and users such as
    // LoglinearModelOver must test it.
    if (sample.x[j].name() == "ONE" && !problem.constant) problem.constant = j;
  }
  problem.data.y = sample.y();
  if (problem.family == SizeFamily::InverseGaussian) {
    if (sample.lhs.size() > 1) problem.data.observed = sample.lhs[1];
    problem.data.z = GatherSeries(engine, sample, second);
  }
  if (binomial) {
    // Checks y as well as the trials, so the loop below can leave the binomial out of its own test
    // for nonpositive values.
    problem.data.trials = BinomialTrials(engine, options, sample);
    problem.data.z = GatherSeries(engine, sample, options.heterogeneity.zero_inflation);
  }

  // The data, and their moments.
  Vector y = problem.data.y.ToVector();
  // Weighted, as the likelihood is, so that the model with a constant only is fitted to the same
  // sample as the model.
  double sum = 0, squares = 0, logs = 0, weights = 0;
  for (size_t i = 0; i < y.size(); ++i) {
    // A reference, because the survival form turns its log durations into durations in place, and
    // the moments and the final data.y must both be in that form.
    double& value = y[i];
    if (survival) {
      if (std::abs(value) > kLargestLogDuration) {
        FailData(engine, "Data for SURV:inv.gauss must be in log form. Are they?");
      }
      value = std::exp(value);
    } else if (!binomial && problem.family != SizeFamily::Geometric && value <= 0) {
      FailData(engine, "Found nonpositive LHS variable in loglinear model.");
    }
    // With the test for nonpositive values above, this keeps y strictly between 0 and 1.
    if ((problem.family == SizeFamily::Beta || problem.family == SizeFamily::Power) && value >= 1) {
      FailData(engine, "Found value of Y outside (0,1).");
    }
    if (problem.family == SizeFamily::Geometric && value < 0) {
      FailData(engine, "Invalid data for geometric model. Must be 0,1,2,...");
    }
    const double w = sample.weight(i);
    weights += w;
    sum += w * value;
    squares += w * value * value;
    // Zeros of the binomial and geometric add nothing here, but their weight stays in the divisor
    // of mean_log_y. With unit weights, 0, 1 and 7.389 give 2 / 3.
    if (value > 0) logs += w * std::log(value);
  }
  // The plain count, used for degrees of freedom; the moments divide by the sum of the weights.
  problem.n = static_cast<double>(y.size());
  problem.weight_sum = weights;
  problem.ybar = sum / weights;
  problem.mean_square = squares / weights;
  // For 1, 2, 3 with unit weights this is 14/3 - 4 = 0.667. For a constant y rounding can leave it
  // slightly off zero.
  problem.variance = problem.mean_square - problem.ybar * problem.ybar;
  problem.mean_log_y = logs / weights;
  // Single zeros pass the loop, but a sample with nothing but zeros has a mean of 0 and is refused
  // here.
  if (problem.family == SizeFamily::Geometric && problem.ybar <= 0) {
    FailData(engine, "Invalid data for geometric model. Must be 0,1,2,...");
  }
  // Until here data.y held the values as gathered, which are logs for the survival form.
  problem.data.y = Series(problem.data.y.name(), std::move(y));
  return problem;
}

ParameterLayout Problem::layout() const {
  // Positions in the estimates are read from this layout throughout, so it must be asked for after
  // data.z and random_effects are set.
  ParameterLayout layout = SizeDistributionLayout(family, k(), data.z.size());
  // A list of no variables has no block.
  std::erase_if(layout.blocks,
                [](const ParameterBlock& block) { return block.parameters.empty(); });
  if (random_effects) {
    // Added last, so the other blocks have the same positions with and without the effect, and a
    // fit without it can supply their start. The parameter has no name until NamedLayout gives it
    // one.
    layout.blocks.push_back(
        {.parameters = std::vector<ParameterName>(1), .role = BlockRole::Heterogeneity});
  }
  return layout;
}

}  // namespace loglinear

SizeFamily LoglinearFamily(int model_code) {
  const int code = model_code;
  switch (code) {
    case 2:
    case 3:
    case 6:
    case 7:
    case 8:
    case 11:
    case 12:
    case 13:
    case 14:
    case 17:
    case 18:
      // The cast needs the enumerators of SizeFamily to have the numbers of these model codes, so
      // renumbering them would change which model is fitted.
      return static_cast<SizeFamily>(code);
    case 30:
      return SizeFamily::InverseGaussian;
    default:
      // 19 and 191 to 195 are forms of the generalized beta; which one is lost here and is kept in
      // Problem::gb2. Other codes, such as 5 or 100, give the exponential.
      return code >= 19 && code <= 195 && (code == 19 || code > 190) ? SizeFamily::GeneralizedBeta
                                                                     : SizeFamily::Exponential;
  }
}

ModelOptions LoglinearOptions(const ModelOptions& given) {
  ModelOptions options = given;
  if (LoglinearFamily(given.model.code) == SizeFamily::Binomial) {
    options.variables.rhs = ConstantFirst(options.variables.rhs);
    // An empty list must stay empty, or the constant alone would add a zero inflation part that
    // was not asked for. Applying this function twice gives the same lists as applying it once.
    if (!options.heterogeneity.zero_inflation.empty()) {
      options.heterogeneity.zero_inflation = ConstantFirst(options.heterogeneity.zero_inflation);
    }
  }
  return options;
}

// The short names have eight characters, with blanks added where needed, as in "Power   ". The
// lognormal, the beta and the two generalized families have no names here, and callers must handle
// the empty result.
std::optional<SizeMixtureNames> LoglinearMixtureNames(SizeFamily family) {
  switch (family) {
    case SizeFamily::Exponential:
      return SizeMixtureNames{"Expnontl", "Exponential regression model"};
    case SizeFamily::Gamma:
      return SizeMixtureNames{"GammaReg", "Gamma regression model"};
    case SizeFamily::InverseGaussian:
      return SizeMixtureNames{"NvrsGaus", "Inverse Gaussian loglinear model"};
    case SizeFamily::Weibull:
      return SizeMixtureNames{"WeiblReg", "Weibull loglinear regression model"};
    case SizeFamily::Binomial:
      return SizeMixtureNames{"Binomial", "Binomial (loglinear) Regression Model"};
    case SizeFamily::Power:
      return SizeMixtureNames{"Power   ", "Power (beta,b=1) (loglinear) Regression"};
    case SizeFamily::Geometric:
      return SizeMixtureNames{"Geometrc", "Geometric decay model for counts"};
    case SizeFamily::Rayleigh:
      return SizeMixtureNames{"Rayleigh", "Rayleigh loglinear regression model"};
    case SizeFamily::ExponentialMean:
      return SizeMixtureNames{"NormalRP", "Normal regression with exponential mean"};
    default:
      return std::nullopt;
  }
}

bool HasLoglinearShape(SizeFamily family) {
  // The exponential mean counts because LoglinearModelOver gives it a sigma after its slopes. The
  // generalized gamma, with two parameters of its law, and the generalized beta, with three, do
  // not.
  return family == SizeFamily::Gamma || family == SizeFamily::Weibull ||
         family == SizeFamily::InverseGaussian || family == SizeFamily::ExponentialMean;
}

SizeModel LoglinearModelOver(Engine& engine, const ModelOptions& options,
                             const EstimationSample& sample, bool survival) {
  const loglinear::Problem problem = loglinear::SetUpOver(engine, options, sample, survival);
  if (problem.family == SizeFamily::ExponentialMean) {
    // From ln ybar in the constant, and the standard deviation of y.
    Vector start(problem.k() + 1, 0.0);
    // With the slopes at 0 the mean starts at exp(ln ybar) = ybar. For ybar = 20, a variance of 25
    // and three regressors with ONE first, the start is {2.996, 0, 0, 5}. The logarithm is finite,
    // as nonpositive y was refused in the setup.
    if (problem.constant) start[*problem.constant] = std::log(problem.ybar);
    // The floor keeps the start of sigma at 0.0001 or more when y hardly varies or rounding makes
    // the variance negative.
    start.back() = std::sqrt(std::max(problem.variance, 1e-8));
    return {std::make_shared<const NormalExponentialMeanDensity>(problem.data.y, problem.sample.x),
            std::move(start)};
  }
  return {std::make_shared<const SizeDistributionDensity>(problem.family, problem.sample.x,
                                                          problem.data),
          loglinear::StartValues(problem).values};
}

Series BinomialTrials(Engine& engine, const ModelOptions& options, const EstimationSample& sample) {
  Series trials = TrialsOf(engine, options, sample);
  // The trials must exist first, since each y is compared with the trials of its own observation.
  // A failed check ends the setup, so a returned series has passed them.
  CheckBinomial(engine, sample.y(), trials);
  return trials;
}

}  // namespace rorode
