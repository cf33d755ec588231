#include "count_survival/counts/latent_class_counts.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "common/model_options.h"
#include "common/options/count_options.h"
#include "count_survival/counts/count_data.h"
#include "count_survival/counts/count_fit.h"
#include "count_survival/counts/count_forms.h"
#include "estimation/estimate_latent_classes.h"
#include "estimation/gather_sample.h"
#include "estimation/model_setup.h"
#include "estimation/results/estimates_table.h"
#include "likelihoods/counts/count_model.h"
#include "likelihoods/counts/loglinear_count_densities.h"

namespace rorode {
namespace {

// The first six letters of a variable and the equation, which a digit would confuse with the
// coefficients of the priors: ONE_Z, X_H.
ParameterName ShortName(const Series& variable, std::string_view equation) {
  const std::string& name = variable.name();
  return {name.substr(0, std::min<size_t>(name.find(' '), 6)) + std::string(equation)};
}

// The names and the start of the parameters of `count` in its layout's order, from those of its
// coefficients in `model`.
void NameCountParameters(const CountModel& count, VectorView coefficients_start,
                         LatentClassModel& model, std::string_view equation) {
  const std::vector<ParameterName> count_names = std::move(model.class_parameters);
  model.class_parameters.clear();
  model.start.clear();
  for (const ParameterBlock& block : count.layout().blocks) {
    switch (block.role) {
      case BlockRole::Index:
        model.class_parameters.insert(model.class_parameters.end(), count_names.begin(),
                                      count_names.end());
        model.start.insert(model.start.end(), coefficients_start.begin(), coefficients_start.end());
        break;
      case BlockRole::SecondIndex:
        // Without a list, the logit of the regime of zeros is in tau ln lambda, and tau starts
        // where zeros are about as likely in it as not.
        if (count.z.empty()) {
          model.class_parameters.push_back({"Tau"});
          model.start.push_back(-1);
        }
        for (const Series& z : count.z) {
          model.class_parameters.push_back(ShortName(z, equation));
          model.start.push_back(0);
        }
        break;
      case BlockRole::Dispersion:
        // theta of the negative binomial laws, which is searched, alpha of the others
        model.class_parameters.push_back({IsSearchedInTheta(count.law) ? "Theta" : "Alpha"});
        model.start.push_back(
            DispersedStart(count, coefficients_start)[count.layout().range(block.role).first]);
        break;
      case BlockRole::DispersionIndex:
        // w'd of the generalized Poisson law, whose constant is its alpha
        for (const Series& w : count.w) {
          model.class_parameters.push_back(w.name() == "ONE" ? ParameterName{"Alpha"}
                                                             : ShortName(w, "_D"));
          model.start.push_back(0);
        }
        break;
      default:  // the power of NB-P, as 2 - P: NB2 to start with
        model.class_parameters.push_back({"P"});
        model.start.push_back(0);
        break;
    }
  }
}

// The zero-inflated and hurdle counts, whose logit F(z'g) is the probability of the regime of
// zeros or of a positive count: z is ;Rh2, or of a hurdle without it the regressors; of the zeros
// without it, F(tau ln lambda). `model` has the names and start of the count's coefficients.
void EstimateLatentClassTwoParts(Engine& engine, const ModelOptions& options,
                                 const LatentClassSample& data, const CountData& counts,
                                 LatentClassModel model) {
  const CountOptions& count = *options.count;
  const EstimationSample& sample = data.sample;
  const bool negative_binomial = count.form == CountForm::NegativeBinomial;
  CountModel two_parts = counts.poisson;
  two_parts.law = negative_binomial ? CountLaw::NegativeBinomial2 : CountLaw::Poisson;
  two_parts.link = LinkCdf::Logistic;
  if (count.zero_inflation) {
    two_parts.second = SecondEquation::ZeroInflation;
    two_parts.z = sample.z;
  } else {
    const TermList& rh2 = options.variables.rh2;
    two_parts.second = SecondEquation::Hurdle;
    two_parts.z = GatherSeries(engine, sample, rh2.empty() ? options.variables.rhs : rh2);
  }
  RequireZeros(engine, two_parts.y);
  model.density = CountDensityOf(two_parts);
  // In the order of the model's blocks: b, the logit's g (ONE_Z, X_Z for the regime of zeros,
  // ONE_H, X_H for the hurdle) and Theta, where the zero inflation puts g last.
  const Vector count_start = model.start;
  NameCountParameters(two_parts, count_start, model, count.zero_inflation ? "_Z" : "_H");
  if (negative_binomial) {
    const size_t theta = two_parts.layout().range(BlockRole::Dispersion).first;
    model.scalars = [theta](ResultScalars& scalars, VectorView averaged) {
      scalars.theta = {"THETA", averaged[theta]};
    };
  }
  model.prediction = LatentClassPrediction::Mean;
  model.information = Curvature::OuterProduct;
  if (count.zero_inflation) {
    model.kind_name = negative_binomial ? "NegBinRE" : "PoissnRE";
    model.title =
        negative_binomial ? "Zero Inflated Negative Binomial" : "Zero Inflated Poisson Regression";
  } else {
    model.kind_name = negative_binomial ? "NgBHrdle" : "PsnHrdle";
    model.title = negative_binomial ? "NegBin hurdle regression  for count data"
                                    : "Poisson hurdle regression for count data";
  }
  // Kept for PARTIALS: the mean of the two parts at the parameters averaged over the classes.
  ModelRecord record =
      StoredCounts(options, count.zero_inflation ? PredictionKind::ZeroInflatedCount
                                                 : PredictionKind::HurdleCount);
  const TermList& rh2 = options.variables.rh2;
  record.second_index = rh2.empty() && count.hurdle ? options.variables.rhs : rh2;
  KeepCountShape(record, two_parts);
  model.fitted = FittedModel{.layout = two_parts.layout(), .record = std::move(record)};
  EstimateLatentClasses(engine, options, data, model);
}

// The counts of a class whose law or limit only the whole count model has: NB1, NB-P, gamma and
// generalized Poisson counts, NB2 sampled on site, and censored or truncated Poisson and NB2
// counts.
void EstimateLatentClassLimitedCounts(Engine& engine, const ModelOptions& options,
                                      const LatentClassSample& data, const CountData& counts,
                                      LatentClassModel model) {
  const CountForm form = options.count->form;
  CountModel one_part = counts.poisson;
  one_part.law = form == CountForm::Poisson ? CountLaw::Poisson : DispersedLaw(options);
  if (one_part.law != CountLaw::Poisson) {
    // The dispersion's variables, ;Hfn: of the generalized Poisson law with its ONE.
    one_part.w = GatherSeries(engine, data.sample, DispersionTerms(engine, options, one_part.law));
  }
  model.density = CountDensityOf(one_part);
  const Vector count_start = model.start;
  NameCountParameters(one_part, count_start, model, "");
  switch (one_part.law) {
    case CountLaw::Poisson:
      model.kind_name = "Poisson ";
      model.title = "POISSON regression model";
      break;
    case CountLaw::NegativeBinomial2:
    case CountLaw::NegativeBinomial1:
    case CountLaw::NegativeBinomialP:
    case CountLaw::EndogenousStratification:
      model.kind_name = "NegBnReg";
      model.title = one_part.law == CountLaw::NegativeBinomial2
                        ? "Negative binomial regression model"
                        : DispersedTitle(one_part.law);
      break;
    case CountLaw::Gamma:
      model.kind_name = "GammaCnt";
      model.title = DispersedTitle(one_part.law);
      break;
    default:
      model.kind_name = "GenPoisn";
      model.title = DispersedTitle(one_part.law);
      break;
  }
  const ParameterLayout layout = one_part.layout();
  if (const std::optional<ParameterRange> dispersion = layout.find(BlockRole::Dispersion)) {
    model.scalars = [place = dispersion->first](ResultScalars& scalars, VectorView averaged) {
      scalars.theta = {"THETA", averaged[place]};
    };
  }
  if (const std::optional<ParameterRange> power = layout.find(BlockRole::Power)) {
    // The search is over Q = 2 - P of each class; the table shows P.
    const size_t block = model.start.size();
    const size_t classes = LatentClassCount(options);
    model.derived_rows = [place = power->first, block, classes](Fit& reported, ParameterLayout&) {
      for (size_t j = 0; j < classes; ++j) {
        const size_t q = j * block + place;
        reported = Reparameterized(std::move(reported), q, 2 - reported.estimates[q], -1);
      }
    };
  }
  model.notes = counts.notes;
  if (one_part.law == CountLaw::NegativeBinomial1) {
    model.notes.push_back("NegBin form 1;Psi(i) = theta*exp[bx(i)]");
  }
  // ;Margin: the derivatives of the mean without a limit, which is exp(x'b) but for gamma counts.
  CountModel unlimited = one_part.WithoutLimit();
  unlimited.log_exposure = Series();
  const bool exponential_mean =
      one_part.law == CountLaw::NegativeBinomial2 || one_part.law == CountLaw::NegativeBinomial1 ||
      one_part.law == CountLaw::NegativeBinomialP || one_part.law == CountLaw::GeneralizedPoisson;
  if (exponential_mean && one_part.limit_kind == CountLimit::None && !options.count->exposure) {
    model.fitted = ExponentialMeanModel(options, data.sample.x);
  }
  model.effects = one_part.law == CountLaw::Gamma
                      ? CountDensityOf(unlimited)
                      : std::make_shared<PoissonDensity>(one_part.y, one_part.x, Series());
  EstimateLatentClasses(engine, options, data, model);
}

}  // namespace

void EstimateLatentClassCounts(Engine& engine, const ModelOptions& options,
                               const EstimationSample& gathered) {
  const CountOptions& count = *options.count;
  const bool negative_binomial = count.form == CountForm::NegativeBinomial;
  const bool two_parts = count.zero_inflation || count.hurdle;
  const bool own_law =
      count.form == CountForm::EndogenousStratification ||
      count.form == CountForm::NegativeBinomial1 || count.form == CountForm::NegativeBinomialP ||
      count.form == CountForm::Gamma || count.form == CountForm::GeneralizedPoisson;
  if (count.form != CountForm::Poisson && !negative_binomial && !(own_law && !two_parts)) {
    FailMixtureNotAvailable(engine, "This count model", options);
  }
  LatentClassSample data = PrepareLatentClassSample(engine, options, gathered);
  const CountData counts = PrepareCountData(engine, options, data.sample);
  data.sample = counts.sample;
  const EstimationSample& sample = data.sample;
  const size_t k = sample.x.size();
  const Series& log_exposure = counts.poisson.log_exposure;

  LatentClassModel model{.class_parameters = Coefficients("", sample.x).parameters,
                         .start = Vector(k),
                         .coefficients = k};
  // The pooled model starts from the log of the mean count in its constant.
  const TermList& rhs = options.variables.rhs;
  const double mean = sample.Mean(sample.y());
  for (size_t j = 0; j < k && j < rhs.size(); ++j) {
    if (rhs[j].is_one() && mean > 0) model.start[j] = std::log(mean);
  }
  if (two_parts) {
    return EstimateLatentClassTwoParts(engine, options, data, counts, std::move(model));
  }
  const bool dispersion_list =
      negative_binomial && !WithoutConstant(options.heterogeneity.variance).empty();
  if (own_law || dispersion_list || counts.poisson.limit_kind != CountLimit::None) {
    return EstimateLatentClassLimitedCounts(engine, options, data, counts, std::move(model));
  }
  if (negative_binomial) {
    model.kind_name = "NegBnReg";
    model.title = "Negative binomial regression model";
    model.density = std::make_shared<NegativeBinomialDensity>(sample.y(), sample.x, log_exposure);
    model.effects = std::make_shared<NegativeBinomialDensity>(sample.y(), sample.x, Series());
    model.class_parameters.push_back({"Theta"});
    model.start.push_back(1.0);
    model.scalars = [](ResultScalars& scalars, VectorView averaged) {
      scalars.theta = {"THETA", averaged.back()};
    };
  } else {
    model.kind_name = "Poisson ";
    model.title = "POISSON regression model";
    model.density = std::make_shared<PoissonDensity>(sample.y(), sample.x, log_exposure);
    model.effects = std::make_shared<PoissonDensity>(sample.y(), sample.x, Series());
  }
  if (!count.exposure) model.fitted = ExponentialMeanModel(options, sample.x);
  EstimateLatentClasses(engine, options, data, model);
}

}  // namespace rorode
