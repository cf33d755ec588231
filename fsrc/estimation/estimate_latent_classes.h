// The latent-class form of a model of one equation (;LCM): each individual of the panel belongs to
// one of J classes, in which all its rows follow the model with the class's own parameters, and the
// classes' probabilities are a multinomial logit in variables that are constant within the
// individual (criteria/latent_class_likelihood.h).
//
//   const EstimationSample sample = LatentClassSample(engine, options, GatherSample(...));
//   EstimateLatentClasses(engine, options, sample,
//                         {.kind_name = "Poisson ", .title = "POISSON regression model",
//                          .density = std::make_shared<PoissonDensity>(...),
//                          .class_blocks = {Coefficients("", sample.x)}, .start = pooled});
//
// The model of one class is fitted first, pooled over the classes; class 1 starts there and the
// others at 0.98 times its coefficients, and the priors start equal. The results show a block of
// parameters for each class, then the priors, or the coefficients of their logit.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "criteria/criterion.h"
#include "criteria/delta_method.h"
#include "criteria/density.h"
#include "criteria/estimation_sample.h"
#include "criteria/fit.h"
#include "criteria/likelihood.h"
#include "criteria/mixed_likelihood.h"
#include "criteria/parameter_layout.h"
#include "estimation/fit_request.h"
#include "estimation/fitted_model.h"
#include "estimation/results/model_report.h"

namespace rorode {

class Engine;
class LatentClassLikelihood;
struct ModelOptions;

// The most classes; more, or none said, are 5.
inline constexpr size_t kMostLatentClasses = 10;
inline constexpr size_t kUsualLatentClasses = 5;

// For the models that have no latent-class form (two equations, selection): ends the command if the
// latent classes are asked for.
void RefuseLatentClasses(Engine& engine, const ModelOptions& options);

// The number of classes that ;Pts or ;NCL asks for.
size_t LatentClassCount(const ModelOptions& options);

// The command's sample without the rows that miss a value of the model or of ;LCM=list. The
// individuals left with no row are counted.
struct LatentClassSample {
  EstimationSample sample;
  size_t skipped_individuals = 0;
};
LatentClassSample PrepareLatentClassSample(Engine& engine, const ModelOptions& options,
                                           const EstimationSample& gathered);

enum class LatentClassPrediction { None, Mean, Outcome };

struct LatentClassModel {
  std::string kind_name;  // 8 characters, in the title and under ;Table=: "LinearRg"
  std::string title;      // of the model in one class: "LINEAR regression model"
  std::shared_ptr<const Density> density;  // of one class, over the sample
  // The names of one class's parameters, the density's in their order.
  std::vector<ParameterName> class_parameters;
  // Of one class: where the model without classes starts, whose estimates start the classes. The
  // first `coefficients` of those start the classes after the first at 0.98 times their values.
  Vector start;
  size_t coefficients = 0;
  // The start is the model without classes already fitted, by an earlier command: the classes
  // start from it as it is.
  bool start_is_pooled = false;
  // Whose inverse is the covariance: the Hessian where the model's second derivatives are
  // analytic, which gives way to the outer product where it is not definite.
  Curvature information = Curvature::Hessian;
  // The box says how many classes the model was fitted with (not for the binary models, whose
  // box has it once).
  bool notes_class_count = true;
  // What later commands and the project file keep of the model, if it predicts.
  std::optional<FittedModel> fitted;
  // Where the kept model reads its density in other parameters than the table's: those, from the
  // parameters of a class averaged over the priors (the covariance follows by the delta method).
  VectorFunction kept_parameters;
  // The values of scalars beside those of every model (S, THETA), from one class's parameters
  // averaged over the prior class probabilities.
  std::function<void(ResultScalars&, VectorView)> scalars;
  std::vector<std::string> notes;  // further lines of the box: the limits of a censored model
  // What the rows of an individual are predicted to be in its most likely class, for ;List, ;Keep
  // and ;Res: the mean of y (a binary outcome's 1 when P(y = 1) > 0.5), or nothing.
  LatentClassPrediction prediction = LatentClassPrediction::Mean;
  int listed_decimals = 1;  // of the predictions that ;List shows
  // Of a frontier: E[u|e] of a row at the parameters of a class, which ;List shows in place of the
  // predictions, and the variables that keep it and the efficiency exp(-E[u|e]) in the most likely
  // class (;Eff, ;Techeff).
  std::function<double(DensityPoint&)> inefficiency;
  OptionText inefficiency_variable;
  OptionText efficiency_variable;
  // ;Margin, at the means of the data, with the classes' parameters averaged over the priors: the
  // derivatives of the mean of `effects`, a density of one class over the sample, or, if the
  // model gives it, the table of `own_effects` of the averaged parameters. Neither: no effects.
  std::shared_ptr<const Density> effects;
  std::function<void(const Fit& averaged)> own_effects;

  // In place of `density`, for a model of an individual's rows that is no sum over them: each class
  // with its model, whose number is that of the classes, and whose first alone, fitted from
  // `start`, starts them.
  std::vector<std::shared_ptr<const UnitModel>> class_models;
  // The names of class j's parameters, where they differ by class, in place of class_parameters.
  std::function<std::vector<ParameterName>(size_t j)> class_parameters_of;
  // Of such a model, what it predicts of the rows: the mean of y at every row of the sample at
  // class j's parameters.
  std::function<Vector(size_t j, VectorView parameters)> class_means;
  // Of such a frontier, E[u|e] of every row of the sample at class j's parameters, in place of
  // `inefficiency`.
  std::function<Vector(size_t j, VectorView parameters)> class_inefficiencies;
  // The places in a class's block of parameters whose sign the likelihood nearly ignores, as the
  // scale of an effect over draws that are not quite symmetric: the search tries both.
  std::vector<size_t> free_signs;
  // The parameters as the table shows them, and rows after them that are functions of them: the
  // reported fit gains their estimates and covariance, and the layout their block; B and VARB keep
  // the parameters alone.
  std::function<void(Fit& reported, ParameterLayout& layout)> derived_rows;
  // LOGL_OBS: ln L(i) of each individual at its last row alone (the others are left missing), in
  // place of ln L(i) / T(i) at each of its rows.
  bool log_likelihood_at_last_row = false;
  // A further name under which the posterior probabilities of the classes are kept.
  std::string posteriors_matrix;
  // What the model reports of its classes after the table, given the fit as the table has it.
  std::function<void(const Fit& reported)> after_results;
};

void EstimateLatentClasses(Engine& engine, const ModelOptions& options,
                           const LatentClassSample& sample, const LatentClassModel& model);

// Where the classes start alike, the scores of the coefficients of the priors are nearly those of
// the classes' parameters, and the first steps of a search go far astray in them: one class takes
// all the individuals, the others none, and the search stops there. So the classes are first told
// apart with equal priors, the coefficients at `priors` held at 0; the start of the whole model is
// where that fit ends, or `start` if it fails.
Vector ApartWithEqualPriors(Engine& engine, const Likelihood& likelihood,
                            const RestrictedStart& start, const FitRequest& request,
                            std::span<const size_t> priors);

// The fit with the coefficients of the priors, which are those of ONE alone, replaced by the
// priors: the last class's, held at 0, takes the prior of the last class.
Fit InTermsOfPriors(const Fit& fit, const LatentClassLikelihood& likelihood);

}  // namespace rorode
