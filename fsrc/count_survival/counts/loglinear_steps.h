// The steps of LOGLINEAR, in the order that it takes them: the data, the start values, the fit, its
// report and the results it keeps. The likelihood works with lambda = exp(x'b), a rate, so that the
// table shows -b, the coefficients of the log of the mean, and B keeps b.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "count_survival/counts/loglinear.h"
#include "criteria/estimation_sample.h"
#include "criteria/parameter_layout.h"
#include "estimation/maximum_likelihood.h"
#include "estimation/restricted_start.h"
#include "estimation/results/model_report.h"
#include "likelihoods/counts/size_distribution_density.h"

namespace rorode {

class Engine;
struct ModelOptions;

namespace loglinear {

inline constexpr double kGaussianConstant = 2.837877066409345;  // 1 + ln 2 pi

struct Gb2Form {
  int code;
  const char* name;
  bool fixes_a, fixes_p, fixes_q;
  double a, p, q;  // the starts of the free ones
};

struct Problem {
  SizeFamily family = SizeFamily::Exponential;
  bool survival = false;
  const Gb2Form* gb2 = nullptr;
  EstimationSample sample;
  SizeDistributionDensity::Data data;
  std::optional<size_t> constant;       // in x
  TermList sample_terms, second_terms;  // of x and z
  bool random_effects = false;
  // The moments are weighted, over weight_sum (n without weights).
  double n = 0, weight_sum = 0, ybar = 0, variance = 0, mean_log_y = 0, mean_square = 0;

  size_t k() const { return sample.x.size(); }
  // The density's blocks (SizeDistributionLayout) that are not empty, and with a random effect
  // its standard deviation (Heterogeneity).
  ParameterLayout layout() const;
};

// The data, their moments and the form that ;Model= names.
Problem SetUp(Engine& engine, const ModelOptions& given, bool survival);
// The same over a sample already gathered, with the options of LoglinearOptions.
Problem SetUpOver(Engine& engine, const ModelOptions& options, EstimationSample gathered,
                  bool survival);

struct Start {
  Vector values;
  RestrictedModel restricted;
};

// Start values and the log-likelihood of a model with a constant only.
Start StartValues(const Problem& problem);

// The estimates that the search works with, and those that the table shows.
struct LoglinearFit {
  Fit working, reported;
  std::vector<std::string> notes;
  RestrictedModel restricted;
  double r_squared = 0;  // the lognormal's, of ln y
};
LoglinearFit FitLoglinear(Engine& engine, const ModelOptions& options, Problem& problem);

// ;LCM: the parameters of each class, and the classes' probabilities; with `survival`, of the
// inverse Gaussian durations of SURVIVAL.
void FitLatentClasses(Engine& engine, const ModelOptions& options, bool survival);

// The families that take a random effect.
bool HasRandomEffectForm(SizeFamily family);
// With a normally distributed random effect for each group.
Fit FitWithRandomEffect(Engine& engine, const ModelOptions& options, const Problem& problem,
                        const SizeDistributionDensity& density, const RestrictedStart& free,
                        std::vector<std::string>& notes);

// The slopes that the table shows as they are: the others are shown as -b.
bool ShowsSlopesAsEstimated(SizeFamily family);
const char* TitleOf(SizeFamily family);

// The report, and what B and VARB keep where the table shows -b.
struct LoglinearReport {
  ModelReport report;
  Vector kept;
  SymmetricMatrix kept_covariance;
};
LoglinearReport ReportFit(Engine& engine, const ModelOptions& options, const Problem& problem,
                          const LoglinearFit& fit);
void AddFramedNote(Engine& engine, const ModelOptions& options);

PredictionKind KindOf(SizeFamily family);
// The scalars, and the fitted model with its predictions.
void SetResults(Engine& engine, const ModelOptions& options, const Problem& problem,
                const LoglinearFit& fit, ModelReport& report);
// B and VARB as the search has them, where they differ from the table.
void KeepResults(Engine& engine, const ModelOptions& options, const Problem& problem,
                 const LoglinearReport& report);

void ListAndPlotSurvival(Engine& engine, const ModelOptions& options, const Problem& problem,
                         const Fit& working);

}  // namespace loglinear
}  // namespace rorode
