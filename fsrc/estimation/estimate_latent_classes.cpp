/*
 * Fits a model whose individuals belong to a few unobserved classes, each with its own parameters,
 * and reports, stores and lists the results. PrepareLatentClassSample makes the sample that
 * EstimateLatentClasses takes as its data. There a pooled fit gives the start, quiet searches may
 * improve it, and the final fit feeds the report, the posteriors and the kept variables. The
 * parameter vector runs class by class, with the coefficients of the priors last. Two versions of
 * the estimates are used: the fit's own, which the likelihood reads, and the reported one, where
 * constant priors replace their logit coefficients.
 */
#include "estimation/estimate_latent_classes.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <utility>

#include "common/engine.h"
#include "common/matrix_table.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/general_options.h"
#include "common/options/mixture_options.h"
#include "common/options/partials_options.h"
#include "common/options/regression_options.h"
#include "common/output.h"
#include "common/run_control.h"
#include "criteria/delta_method.h"
#include "criteria/index_likelihood.h"
#include "criteria/index_prediction.h"
#include "criteria/latent_class_likelihood.h"
#include "criteria/likelihood_sums.h"
#include "estimation/estimate_mixture.h"
#include "estimation/gather_sample.h"
#include "estimation/maximum_likelihood.h"
#include "estimation/model_setup.h"
#include "estimation/restricted_start.h"
#include "estimation/results/estimates_table.h"
#include "estimation/results/model_report.h"
#include "estimation/results/partial_effects.h"
#include "estimation/results/predictions.h"
#include "format/format.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

// Each class after the first starts at this share of the coefficients of the one before.
constexpr double kStartShrink = 0.98;

// ONE stands first and a constant in the user's list is dropped, so it occurs once. A list of
// length 1 therefore means that the priors vary with no variable, which PriorsBlock and
// EstimateLatentClasses test for.
TermList ClassTerms(const ModelOptions& options) {
  return Joined(TermList{VariableId::One}, WithoutConstant(options.mixture->class_covariates));
}

std::string Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  // Only blanks are cut: "  AGE " has its first character at 2 and its last at 4, hence a length
  // of three. Text of blanks alone has no first character and returns early.
  if (first == std::string_view::npos) return "";
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

// j counts from 0 while the title counts from 1. Where the model can name the parameters class by
// class, those names go before the common list.
ParameterBlock ClassBlock(const LatentClassModel& model, size_t j) {
  return {format::Text("('Model parameters for latent class ',I1)", j + 1),
          model.class_parameters_of ? model.class_parameters_of(j) : model.class_parameters,
          BlockRole::Equation};
}

// "Class1Pr" where the priors are constants, else the coefficients of their logit: "X1_1".
ParameterBlock PriorsBlock(const SeriesList& class_variables, size_t classes) {
  ParameterBlock block{
      "Estimated prior probabilities for class membership", {}, BlockRole::Heterogeneity};
  for (size_t j = 1; j <= classes; ++j) {
    if (class_variables.size() == 1) {
      // The last digit of the class number keeps the name at one width: class 3 gives Class3Pr,
      // and a class 10 would give Class0Pr.
      block.parameters.push_back({format::Text("('Class',I1,'Pr')", j % 10)});
      continue;
    }
    for (const Series& z : class_variables) {
      // At most six characters of the variable's name are kept, and blanks are trimmed before the
      // suffix is added, so INCOME99 in class 2 becomes INCOME_2.
      const std::string name = Trimmed(z.name().substr(0, 6)) + "_" + std::to_string(j % 10);
      block.parameters.push_back({name});
    }
  }
  return block;
}

ParameterLayout LayoutOf(const LatentClassModel& model, const SeriesList& class_variables,
                         size_t classes) {
  ParameterLayout layout;
  // The classes come first and the priors last, the same order in which StartOf fills the
  // parameter vector. A change to one needs the same change to the other.
  for (size_t j = 0; j < classes; ++j) layout.blocks.push_back(ClassBlock(model, j));
  layout.blocks.push_back(PriorsBlock(class_variables, classes));
  return layout;
}

// The model without classes, from the model's rough start, or as an earlier command fitted it.
Vector PooledEstimates(Engine& engine, const EstimationSample& sample,
                       const LatentClassModel& model) {
  // A start that is already pooled needs no search and is returned as it stands.
  if (model.start_is_pooled) return model.start;
  std::optional<Fit> fit;
  if (model.class_models.empty()) {
    fit = FitQuietly(engine, IndexLikelihood(sample, model.density), model.start);
  } else {
    // One class, whose prior's coefficient has no slope and stays at 0.
    const LatentClassLikelihood one_class(sample, {model.class_models.front()},
                                          GatherSeries(engine, sample, TermList{VariableId::One}));
    Vector start = model.start;
    // The likelihood of one class has its prior's coefficient behind the parameters of the class,
    // so the start needs one more element. It is taken off the estimates again after the fit,
    // which leaves just the parameters of a class, as StartOf expects.
    start.push_back(0);
    RestrictedStart restricted(std::move(start));
    restricted.Fix(one_class.first_class_coefficient(), 0);
    fit = FitQuietly(engine, one_class, restricted);
    if (fit) fit->estimates.pop_back();
  }
  // A search without a result leaves nothing to build the classes from, so the command fails here
  // instead of going on from the rough start.
  if (!fit) {
    Fail(engine, Message::PanelStartFailed, "Unsuccessful initial estimation to get start values.");
  }
  return std::move(fit->estimates);
}

// Class 1 at the pooled estimates, class j at 0.98^(j-1) times its coefficients: classes that
// start alike stay alike under a search by derivatives. Equal priors, with the last class's
// coefficients held at 0.
RestrictedStart StartOf(Engine& engine, const ModelOptions& options,
                        const LatentClassLikelihood& likelihood, const LatentClassModel& model,
                        VectorView pooled) {
  Vector start(likelihood.parameter_count());
  for (size_t j = 0; j < likelihood.classes(); ++j) {
    // With three classes, a coefficient of 2 starts at 2, 1.96 and 1.9208. Parameters behind the
    // first model.coefficients, which are not coefficients, take the pooled value unchanged in
    // each class.
    for (size_t k = 0; k < pooled.size(); ++k) {
      const double shrink =
          k < model.coefficients ? std::pow(kStartShrink, static_cast<double>(j)) : 1.0;
      start[likelihood.first_of_class(j) + k] = shrink * pooled[k];
    }
  }
  // The restrictions are read over the completed start, so this comes after the loop. It also
  // comes before the last class's coefficients are fixed, because the test below has to know which
  // of them the user has fixed already.
  RestrictedStart restricted = ParseParameterRestrictions(engine, options, std::move(start));
  const size_t variables = ClassTerms(options).size();
  // With 3 classes and 2 class variables, the last class's coefficients begin 4 places behind the
  // first class coefficient.
  const size_t last = likelihood.first_class_coefficient() + (likelihood.classes() - 1) * variables;
  for (size_t v = 0; v < variables; ++v) {
    // Adding the same amount to a variable's coefficient in all classes leaves logit priors
    // unchanged, so one class must be held or the search would have a flat direction. A
    // coefficient that the restrictions already fix keeps its value. The start then takes the
    // fixed value, so that values and rules agree.
    if (!restricted.is_fixed(last + v)) restricted.Fix(last + v, 0);
    restricted.values[last + v] = restricted.rules[last + v].fixed_value;
  }
  return restricted;
}

std::vector<std::string> Notes(const ModelOptions& options, const LatentClassSample& data,
                               const LatentClassModel& model, size_t classes, const Fit& fit) {
  const GroupLayout& groups = data.sample.groups;
  // Without groups, each row counts as an individual of its own.
  const size_t individuals = groups.empty() ? data.sample.size() : groups.size();
  std::vector<std::string> notes;
  if (!groups.empty() && groups.smallest_size() == groups.largest_size()) {
    notes.push_back(format::Text("('Sample is',I3,' pds and',I7,' individuals')",
                                 groups.largest_size(), individuals));
  } else {
    notes.push_back(format::Text("('Unbalanced panel has',I7,' individuals')", individuals));
  }
  notes.push_back(format::Text("('Latent class model with',I2,' latent classes')", classes));
  if (fit.robust && options.covariance.robust) {
    notes.push_back("Standard errors use robust VC matrix.");
  }
  if (data.skipped_individuals > 0) {
    notes.push_back(
        format::Text("('Missing data: Skipped',I9,' individuals.')", data.skipped_individuals));
  }
  notes.push_back(model.title);
  notes.insert(notes.end(), model.notes.begin(), model.notes.end());
  if (model.notes_class_count) {
    notes.push_back(format::Text("('Model fit with',I3,' latent classes.')", classes));
  }
  return notes;
}

// The mean of the class variables over the individuals, at their first rows.
Vector MeansOverIndividuals(const LatentClassLikelihood& likelihood,
                            const SeriesList& class_variables) {
  Vector means(class_variables.size());
  const size_t units = likelihood.units().size();
  for (size_t i = 0; i < units; ++i) {
    // Taking one row per individual keeps long panels from weighing more. Individuals with 3 rows
    // and 1 row, and values 2 and 4, average to 3 and not to the 2.5 of a mean over rows.
    const size_t row = likelihood.units().observations(i).begin;
    for (size_t v = 0; v < means.size(); ++v) means[v] += class_variables[v][row] / units;
  }
  return means;
}

// The priors at the data means of the class variables.
Vector PriorsAtMeans(VectorView theta, VectorView means, size_t classes) {
  // theta holds the coefficients class by class, so class j starts at j times the number of class
  // variables. The sums are logarithms until they are normalized: with ONE alone, coefficients 0.4
  // and 0 become priors of about 0.599 and 0.401.
  Vector priors(classes);
  for (size_t j = 0; j < classes; ++j) {
    for (size_t v = 0; v < means.size(); ++v) priors[j] += theta[j * means.size() + v] * means[v];
  }
  NormalizeLogTerms(priors);
  return priors;
}

ReportLines PriorsAtMeansBox(VectorView priors) {
  ReportLines lines;
  lines.AddText(std::string(77, '-'));
  lines.AddText("Prior class probabilities at data means for LCM variables ");
  // Five classes go to a pair of lines, so seven classes give one pair with five and another with
  // two.
  for (size_t first = 0; first < priors.size(); first += 5) {
    std::string heads;
    std::string values;
    for (size_t j = first; j < std::min(first + 5, priors.size()); ++j) {
      // A head takes 12 columns. The first value is 7 wide and later ones are 10 wide after a gap
      // of 2, so the values end under the last digit of their class numbers, at columns 7, 19, 31
      // and so on.
      heads += format::Text("(A5,I2,5X)", "Class", j + 1);
      values +=
          j == first ? format::Text("(F7.5,2X)", priors[j]) : format::Text("(F10.5,2X)", priors[j]);
    }
    lines.AddText(heads);
    lines.AddText(values);
  }
  return lines;
}

// What each individual's posterior says: its probabilities of the classes, its most likely class
// and its parameters, averaged over the classes by the posterior.
struct Posteriors {
  Matrix probabilities;  // individual by class
  std::vector<size_t> most_likely;
  Matrix parameters;  // individual by parameter of a class
};

Posteriors PosteriorsAt(const LatentClassLikelihood& likelihood, VectorView b) {
  const size_t units = likelihood.units().size();
  const size_t classes = likelihood.classes();
  const size_t block = likelihood.class_parameter_count();
  Posteriors result{Matrix(units, classes), std::vector<size_t>(units), Matrix(units, block)};
  std::vector<Vector> class_parameters;
  // The parameters of a class depend on b and not on the individual, so they are unpacked once,
  // ahead of the loop over individuals.
  for (size_t j = 0; j < classes; ++j) class_parameters.push_back(likelihood.ClassParameters(b, j));
  for (size_t i = 0; i < units; ++i) {
    const Vector posterior = likelihood.Posterior(b, i);
    size_t best = 0;
    for (size_t j = 0; j < classes; ++j) {
      result.probabilities(i, j) = posterior[j];
      // The strict comparison settles ties: of classes with equal posteriors, the one with the
      // lowest number is taken.
      if (posterior[j] > posterior[best]) best = j;
      // Posteriors of 0.7 and 0.3 with coefficients 1 and 2 give this individual a coefficient of
      // 1.3.
      for (size_t k = 0; k < block; ++k)
        result.parameters(i, k) += posterior[j] * class_parameters[j][k];
    }
    result.most_likely[i] = best;
  }
  return result;
}

// Each row of an individual takes the individual's value.
Vector ByRow(const LatentClassLikelihood& likelihood, size_t rows,
             const std::function<double(size_t)>& value_of_individual) {
  Vector values(rows);
  for (size_t i = 0; i < likelihood.units().size(); ++i) {
    // The block is half-open, with end one past the last row. The function is called again for
    // each row, so it should be a cheap lookup, as the ones passed in this file are.
    const Block observations = likelihood.units().observations(i);
    for (size_t t = observations.begin; t < observations.end; ++t)
      values[t] = value_of_individual(i);
  }
  return values;
}

// A value of each individual at its last row.
void KeepAtLastRows(Engine& engine, VariableId variable, const EstimationSample& sample,
                    const LatentClassLikelihood& likelihood, VectorView values) {
  EstimationSample last_rows;
  for (size_t i = 0; i < likelihood.units().size(); ++i) {
    // A unit's observations are positions within the sample, and sample.rows turns the last of
    // them into a row of the data. The new sample thus has one row per individual, in the order of
    // the values.
    last_rows.rows.push_back(sample.rows[likelihood.units().observations(i).end - 1]);
  }
  StoreSeries(engine, last_rows, variable, values);
}

// ;Classp=list: a variable for each class, which takes P(j | i).
void KeepClassProbabilities(Engine& engine, const ModelOptions& options,
                            const EstimationSample& sample, const LatentClassLikelihood& likelihood,
                            const Posteriors& posteriors) {
  const TermList& list = options.mixture->probability_variables;
  // Column j of the probabilities belongs to class j, so the list must be as long as there are
  // classes. EstimateLatentClasses calls this only after ClassProbabilityListUsable has accepted
  // the list.
  for (size_t j = 0; j < list.size(); ++j) {
    StoreSeries(engine, sample, list[j].variable, ByRow(likelihood, sample.size(), [&](size_t i) {
                  return posteriors.probabilities(i, j);
                }));
  }
}

// ;Par=list(names): the variables of the list take the individuals' parameters of the variables
// named in brackets; without them, the first parameters in turn.
void KeepIndividualParameters(Engine& engine, const ModelOptions& options,
                              const EstimationSample& sample,
                              const LatentClassLikelihood& likelihood, const Posteriors& posteriors,
                              const std::vector<size_t>& places) {
  const TermList& list = options.mixture->parameter_variables;
  // The shorter of the two lists decides, so a variable without a place to read from is not
  // stored.
  for (size_t m = 0; m < list.size() && m < places.size(); ++m) {
    StoreSeries(engine, sample, list[m].variable, ByRow(likelihood, sample.size(), [&](size_t i) {
                  return posteriors.parameters(i, places[m]);
                }));
  }
}

// The ;Classp list must have a variable for each class, and not ONE; else it is dropped.
bool ClassProbabilityListUsable(Engine& engine, const ModelOptions& options, size_t classes) {
  const TermList& list = options.mixture->probability_variables;
  // No list and a refused list give the same answer, and neither stops the estimation.
  // EstimateLatentClasses then stores the matrices CLASSP_I and CLASS_I in place of the variables.
  if (list.empty()) return false;
  if (list.size() != classes) {
    ReportNumberedMessage(engine, Message::OptionListRefused,
                          "Wrong number of variables given in ;CLASSP=list.");
    return false;
  }
  if (std::ranges::any_of(list, [](const Term& term) { return term.is_one(); })) {
    ReportNumberedMessage(engine, Message::OptionListRefused,
                          ";CLASSP=list contains ONE. Cannot save P(j|i) in ONE.");
    return false;
  }
  return true;
}

// Where each variable of ;Par takes its parameter from, among those of a class.
std::vector<size_t> IndividualParameterPlaces(Engine& engine, const ModelOptions& options,
                                              const LatentClassModel& model) {
  constexpr size_t kMostKeptWithoutNames = 25;
  std::vector<std::string> names;
  // The names looked up are those of the common list, also for a model that names its parameters
  // class by class.
  for (const ParameterName& parameter : model.class_parameters) names.push_back(parameter.name);
  return KeptParameterPlaces(engine, options, names, kMostKeptWithoutNames);
}

// What the rows of each individual are in its most likely class j*: the prediction and the
// residual, and the likelihood of its rows L(j*).
struct MostLikelyClass {
  Vector predictions;
  Vector residuals;
  Vector likelihoods;     // of each individual
  Vector inefficiencies;  // of a frontier
};

MostLikelyClass InMostLikelyClass(const LatentClassLikelihood& likelihood,
                                  const LatentClassModel& model, const Series& y, VectorView b,
                                  const Posteriors& posteriors) {
  const size_t individuals = likelihood.units().size();
  // Either kind of inefficiency function makes the model a frontier. For other models the
  // inefficiencies stay an empty vector, which must not be indexed by row.
  const bool frontier = model.inefficiency || model.class_inefficiencies;
  MostLikelyClass result{Vector(y.size()), Vector(y.size()), Vector(individuals),
                         Vector(frontier ? y.size() : 0)};
  std::vector<Vector> class_parameters;
  for (size_t j = 0; j < likelihood.classes(); ++j) {
    class_parameters.push_back(likelihood.ClassParameters(b, j));
  }
  // Two kinds of model follow. Here each class has a model of its own, while below all classes
  // share one density and differ only in their parameters.
  if (!model.class_models.empty()) {
    const bool predicts =
        model.prediction != LatentClassPrediction::None && static_cast<bool>(model.class_means);
    std::vector<Vector> means, inefficiencies;
    for (size_t j = 0; j < likelihood.classes(); ++j) {
      // Means and inefficiencies are computed for whole classes over all rows first. The loop over
      // individuals then only picks the rows of an individual from its most likely class.
      if (predicts) means.push_back(model.class_means(j, class_parameters[j]));
      if (frontier) inefficiencies.push_back(model.class_inefficiencies(j, class_parameters[j]));
    }
    for (size_t i = 0; i < individuals; ++i) {
      const size_t j = posteriors.most_likely[i];
      const UnitModel& class_model = *model.class_models[j];
      const Block rows = likelihood.units().observations(i);
      IndexBatch batch(class_model.indexes(), class_parameters[j], rows);
      // The log likelihood covers all rows of the individual, so this is the joint likelihood:
      // three independent rows of likelihood 0.5 would give 0.125.
      result.likelihoods[i] = std::exp(class_model.LogLikelihood(batch, 0, nullptr));
      // The flag in the loop condition skips the loop when there are no means to index, and
      // predictions and residuals keep their initial values.
      for (size_t t = rows.begin; predicts && t < rows.end; ++t) {
        result.predictions[t] = means[j][t];
        result.residuals[t] = y[t] - means[j][t];
      }
      for (size_t t = rows.begin; frontier && t < rows.end; ++t) {
        result.inefficiencies[t] = inefficiencies[j][t];
      }
    }
    return result;
  }
  const Density& density = *model.density;
  for (size_t i = 0; i < individuals; ++i) {
    const Block rows = likelihood.units().observations(i);
    const Vector& parameters = class_parameters[posteriors.most_likely[i]];
    // This buffer serves twice: it holds the log densities first and the means afterwards. The
    // likelihood must therefore be summed before the means are computed.
    Vector values(rows.size());
    IndexBatch logs(density.indexes(), parameters, rows);
    density.LogDensities(logs, values, false);
    result.likelihoods[i] = std::exp(Sum(values));
    if (model.inefficiency) {
      IndexBatch at(density.indexes(), parameters, rows);
      // The inefficiencies are written straight into the individual's part of the result, whose
      // start and length are those of its rows.
      at.Evaluate(model.inefficiency,
                  std::span<double>(result.inefficiencies).subspan(rows.begin, rows.size()), false);
    }
    // The skip comes after the likelihood and the inefficiencies, so these are filled for a model
    // without predictions too.
    if (model.prediction == LatentClassPrediction::None) continue;
    IndexBatch means(density.indexes(), parameters, rows);
    density.Means(means, values);
    for (size_t t = 0; t < rows.size(); ++t) {
      double& prediction = result.predictions[rows.begin + t];
      prediction = values[t];
      // An outcome is predicted as 1 above one half and as 0 otherwise, including at exactly 0.5.
      // The residual uses this outcome and not the probability: y = 1 with a probability of 0.4
      // gives prediction 0 and residual 1.
      if (model.prediction == LatentClassPrediction::Outcome) prediction = prediction > 0.5;
      result.residuals[rows.begin + t] = y[rows.begin + t] - prediction;
    }
  }
  return result;
}

// ;List: each individual's most likely class and posterior probabilities, and the predictions of
// its rows in that class, eight to a line.
void ListMostLikelyClasses(Engine& engine, const LatentClassLikelihood& likelihood,
                           const LatentClassModel& model, const Posteriors& posteriors,
                           const MostLikelyClass& classes) {
  Output& out = engine.out();
  const size_t count = likelihood.classes();
  out.WriteOutputLine(std::string(77, '-'));
  out.WriteOutputLine("Most likely class and predicted posterior probabilities");
  out.WriteOutputLine("Predictions computed for the group with the largest posterior probability");
  out.WriteOutputLine("Prediction shown for T(i) observations for each individual");
  const bool frontier = model.inefficiency || model.class_inefficiencies;
  if (frontier) out.WriteOutputLine("Obs.  Periods Estimated inefficiencies, E[u|v -/+ u]");
  std::string heading = "Indiv Grp";
  for (size_t j = 1; j <= count; ++j) heading += format::Text("(I8)", j);
  out.WriteOutputLine(heading);
  out.WriteOutputLine(std::string(77, '-'));
  // Each layout is 8 wide, the width of the label in front of a row of values and of each piece of
  // the rule below it.
  const std::string value_layout = frontier                     ? "(F8.4)"
                                   : model.listed_decimals == 3 ? "(F8.3)"
                                                                : "(F8.1)";
  // A frontier lists its inefficiencies in place of the predictions. They are present just for a
  // frontier, so the choice rests on the same test as in InMostLikelyClass.
  const Vector& listed = frontier ? classes.inefficiencies : classes.predictions;
  for (size_t i = 0; i < likelihood.units().size(); ++i) {
    std::string line = format::Text("(I5,I4)", i + 1, posteriors.most_likely[i] + 1);
    for (size_t j = 0; j < count; ++j)
      line += format::Text("(F8.5)", posteriors.probabilities(i, j));
    out.WriteOutputLine(line);
    const Block rows = likelihood.units().observations(i);
    out.Line("('---------- Predicted outcomes for ',I2,' periods')", rows.size());
    // With neither predictions nor inefficiencies, the individual gets its probabilities and the
    // heading of its periods, but no values.
    if (model.prediction == LatentClassPrediction::None && !frontier) continue;
    // Eleven periods give a row labelled 01 to 08 and another labelled 09 to 11.
    for (size_t first = 0; first < rows.size(); first += 8) {
      const size_t last = std::min(first + 8, rows.size());
      std::string row = format::Text("(I2.2,' to ',I2.2)", first + 1, last).substr(0, 8);
      for (size_t t = first; t < last; ++t) {
        row += format::Text(value_layout, listed[rows.begin + t]);
      }
      out.WriteOutputLine(row);
      std::string rule;
      // One piece goes under the label and one under each value, so a full row of eight has a rule
      // of 72 dashes.
      for (size_t k = 0; k < last - first + 1; ++k) rule += "--------";
      out.WriteOutputLine(rule);
    }
  }
}

// ;Keep, ;Res, ;Prob, ;Group and ;Cprob: the prediction and residual of each row in its
// individual's most likely class, the likelihood of the individual's rows in that class, the class
// and its posterior probability.
void KeepMostLikelyClasses(Engine& engine, const ModelOptions& options,
                           const EstimationSample& sample, const LatentClassLikelihood& likelihood,
                           const LatentClassModel& model, const Posteriors& posteriors,
                           const MostLikelyClass& classes) {
  const PredictionOptions& asked = options.predictions;
  // Nothing is stored without a name, or when the name yields no variable to write to. The calls
  // below can therefore be made without testing which options were given.
  const auto keep = [&](const OptionText& name, Vector values) {
    if (!name) return;
    if (const std::optional<VariableId> variable = PrepareKeptVariable(engine, options, *name)) {
      StoreSeries(engine, sample, *variable, values);
    }
  };
  if (model.prediction != LatentClassPrediction::None) {
    keep(asked.fitted, classes.predictions);
    keep(asked.residuals, classes.residuals);
  }
  const auto of_class = [&](size_t i) { return posteriors.most_likely[i]; };
  keep(asked.probabilities,
       ByRow(likelihood, sample.size(), [&](size_t i) { return classes.likelihoods[i]; }));
  // Classes are counted from 0 inside and from 1 in what the user sees, hence the 1 added here.
  keep(asked.group, ByRow(likelihood, sample.size(),
                          [&](size_t i) { return static_cast<double>(of_class(i) + 1); }));
  keep(asked.conditional_probabilities, ByRow(likelihood, sample.size(), [&](size_t i) {
         return posteriors.probabilities(i, of_class(i));
       }));
  // Only a frontier goes further, as the inefficiencies of other models are empty and would not
  // match the rows of the sample.
  if (!model.inefficiency && !model.class_inefficiencies) return;
  keep(model.inefficiency_variable, classes.inefficiencies);
  Vector efficiencies = classes.inefficiencies;
  // An inefficiency of 0.2 gives an efficiency of about 0.819, and no inefficiency gives 1.
  for (double& u : efficiencies) u = std::exp(-u);
  keep(model.efficiency_variable, std::move(efficiencies));
}

// How b-bar moves with the parameters of the priors, where it has their part: with ONE alone the
// priors are themselves parameters of the reported fit; with ;LCM=list they are the logit at the
// means z-bar of the class variables, d pi(j) / d theta(m) = pi(j) (delta(j, m) - pi(m)) z-bar.
struct PriorsPart {
  bool included = false;
  Vector class_means;  // z-bar, ONE first
};

// ;Margin: at the means of the data, with b-bar = sum over classes of pi(j) b(j), whose covariance
// is sum over j and m of pi(j) pi(m) V(j, m). The table that the model gives of its own also has
// the part of the priors.
Fit AveragedClasses(const LatentClassLikelihood& likelihood, const Fit& reported, VectorView priors,
                    const PriorsPart& priors_part) {
  const size_t block = likelihood.class_parameter_count();
  const size_t first_theta = likelihood.first_class_coefficient();
  const VectorView means = priors_part.class_means;
  // There is a row for each averaged parameter and a column for each reported estimate, which may
  // include rows derived by the model. Columns that the loops below do not fill stay 0 and add
  // nothing to the covariance.
  Matrix jacobian(block, reported.estimates.size());
  Vector averaged(block);
  for (size_t j = 0; j < priors.size(); ++j) {
    const size_t first = likelihood.first_of_class(j);
    for (size_t k = 0; k < block; ++k) {
      // With priors 0.6 and 0.4 and coefficients 1 and 2, the average is 1.4 and its derivatives
      // by the two coefficients are 0.6 and 0.4.
      averaged[k] += priors[j] * reported.estimates[first + k];
      jacobian(k, first + k) = priors[j];
    }
  }
  // This needs a second pass over the classes, because the derivatives by the logit coefficients
  // use the finished average.
  if (priors_part.included) {
    for (size_t m = 0; m < priors.size(); ++m) {
      const size_t first = likelihood.first_of_class(m);
      for (size_t k = 0; k < block; ++k) {
        const double b = reported.estimates[first + k];
        // A single class variable means that the reported estimates hold the priors themselves in
        // these places. The derivative of the average by a prior is then just that class's
        // coefficient. Passing the unconverted fit here would pair these derivatives with the
        // wrong covariance.
        if (means.size() == 1) {
          jacobian(k, first_theta + m) = b;
          continue;
        }
        // sum over j of b(j) pi(j) (delta(j, m) - pi(m)) = pi(m) (b(m) - b-bar)
        for (size_t v = 0; v < means.size(); ++v) {
          // With priors 0.6 and 0.4 and coefficients 1 and 2, the factors are 0.6 (1 - 1.4) =
          // -0.24 and 0.4 (2 - 1.4) = 0.24. They cancel, as a shift common to both classes leaves
          // the priors alone.
          jacobian(k, first_theta + m * means.size() + v) =
              priors[m] * (b - averaged[k]) * means[v];
        }
      }
    }
  }
  return {.estimates = std::move(averaged),
          .covariance = DeltaCovariance(jacobian, reported.covariance)};
}

void ReportEffectsOfAveragedClasses(Engine& engine, const ModelOptions& options,
                                    const EstimationSample& sample,
                                    const LatentClassLikelihood& likelihood,
                                    const LatentClassModel& model, const Fit& reported,
                                    VectorView priors, const PriorsPart& priors_part) {
  if (!WantsPartialEffects(engine, options) || !(model.effects || model.own_effects)) return;
  const Fit fit = AveragedClasses(likelihood, reported, priors, priors_part);
  // A model's own table takes the place of the usual one at the means, so the two are not both
  // printed.
  if (model.own_effects) return model.own_effects(fit);
  ReportEffectsAtMixtureMeans(engine, options, sample, MeanOf(model.effects), fit, model.kind_name,
                              true);
}

// Classes whose models draw their own effects are not alike under another order: the same
// parameters in the other class give another likelihood. Two such classes are fitted in both
// orders, from the start and from it with the classes swapped, and the search goes on from the
// better end. The signs of `free_signs` in each class are then turned in turn, each kept where the
// search from it ends higher.
Vector BetterLabelling(Engine& engine, const LatentClassLikelihood& likelihood,
                       const RestrictedStart& start, const FitRequest& request,
                       const std::vector<size_t>& free_signs) {
  // With any other number of classes the start is handed back, and the signs are not tried either.
  if (likelihood.classes() != 2) return start.values;
  RestrictedStart swapped = start;
  const size_t block = likelihood.class_parameter_count();
  // Only values change places. The copy keeps the restrictions of the original start at their
  // places in the vector.
  for (size_t k = 0; k < block; ++k) {
    std::swap(swapped.values[likelihood.first_of_class(0) + k],
              swapped.values[likelihood.first_of_class(1) + k]);
  }
  // The logit of the first class against the second, whose coefficients are held at 0.
  const size_t first_theta = likelihood.first_class_coefficient();
  // Swapping the classes turns log(p1/p2) into log(p2/p1), so a coefficient of 0.4 becomes -0.4.
  // Fixed coefficients stay as they are.
  for (size_t v = 0; v < likelihood.class_variable_count(); ++v) {
    if (!swapped.is_fixed(first_theta + v)) swapped.values[first_theta + v] *= -1;
  }
  std::optional<Fit> best;
  // The cast gives both pointers the same type, which the braced list needs: start is const here
  // and swapped is not.
  for (const RestrictedStart* from : {&start, static_cast<const RestrictedStart*>(&swapped)}) {
    std::optional<Fit> fit = FitQuietly(engine, likelihood, *from, request);
    // The strict comparison leaves the original order in place when both searches end equally
    // high. A failed search is passed over.
    if (fit && (!best || fit->log_likelihood > best->log_likelihood)) best = std::move(fit);
  }
  // When neither order could be fitted there is no end to improve on, and the caller goes on from
  // the start it had.
  if (!best) return start.values;
  for (size_t j = 0; j < likelihood.classes(); ++j) {
    for (const size_t k : free_signs) {
      RestrictedStart turned = start;
      // The turned start takes the restrictions of the original one and the values of the best fit
      // so far. A sign that was kept is thus the base for those tried after it. Signs are tried
      // one at a time and not in combination: two signs in two classes take up to four searches,
      // not sixteen.
      turned.values = best->estimates;
      const size_t place = likelihood.first_of_class(j) + k;
      if (turned.is_fixed(place)) continue;
      turned.values[place] *= -1;
      std::optional<Fit> fit = FitQuietly(engine, likelihood, turned, request);
      // A turned sign has to raise the log likelihood to be kept, so a failed or equal search
      // leaves the best fit untouched.
      if (fit && fit->log_likelihood > best->log_likelihood) best = std::move(fit);
    }
  }
  return best->estimates;
}

}  // namespace

void RefuseLatentClasses(Engine& engine, const ModelOptions& options) {
  // Other kinds of mixture pass through, so a caller can make this call without looking at the
  // kind first.
  if (options.mixture->kind != MixtureKind::LatentClass) return;
  Fail(engine, Message::MixtureOptionRefused,
       "Latent class form is not available for this model type.");
}

size_t LatentClassCount(const ModelOptions& options) {
  // The number in the mixture options counts only when points or NCL were given. Otherwise the
  // usual number is taken, whatever that field holds.
  const bool given = options.simulation.points.has_value() || options.Find("NCL");
  const size_t classes = given ? options.mixture->classes : kUsualLatentClasses;
  // A number outside the range is replaced by the usual one and not moved to the nearest limit.
  return classes >= 1 && classes <= kMostLatentClasses ? classes : kUsualLatentClasses;
}

namespace {

// Before any start of the classes is fitted or shown.
void RefuseRandomEffects(Engine& engine, const ModelOptions& options) {
  // Missing and empty text are treated alike. Both entry points below begin with this test, so the
  // command stops whichever of them runs first.
  if (!options.mixture->random_effects.value_or("").empty()) {
    Fail(engine, Message::MixtureOptionRefused, "R.E. is not supported for latent class models.");
  }
}

// The shapes of random parameters: one draw for all (;Com, ;Mgt), correlations, autocorrelation
// and spreads in variables. A class has fixed coefficients, and none of them.
void WarnRandomParameterShapes(Engine& engine, const ModelOptions& options) {
  // These options bring a warning and no failure, and the estimation goes on without them.
  const MixtureOptions& mixture = *options.mixture;
  if (options.partials->common_support) WarnNotApplied(engine, ";Com");
  if (mixture.fixed_management) WarnNotApplied(engine, ";Mgt");
  if (mixture.correlation) WarnNotApplied(engine, ";Cor");
  // REGRESS reads ;AR1 as its own option.
  if (mixture.ar1 || (options.code == ModelCode::Regress && options.regression->ar1)) {
    WarnNotApplied(engine, ";AR1");
  }
  if (!mixture.variance_covariates.empty()) WarnNotApplied(engine, ";Hfr");
}

}  // namespace

LatentClassSample PrepareLatentClassSample(Engine& engine, const ModelOptions& options,
                                           const EstimationSample& gathered) {
  RefuseRandomEffects(engine, options);
  WarnRandomParameterShapes(engine, options);
  // Latent classes keep no equation for a later selection model.
  if (options.selection.hold) WarnNotApplied(engine, ";Hold");
  // The class variables are gathered over the full sample only to find their missing values.
  // EstimateLatentClasses gathers them again, as dropped rows change the positions.
  const SeriesList class_variables = GatherSeries(engine, gathered, ClassTerms(options));
  LatentClassSample result{WithoutMissing(engine, gathered, class_variables)};
  // The weights average 1 over the rows that are left, as they would under SKIP.
  if (result.sample.size() < gathered.size()) AverageWeightsToOne(options, result.sample);
  // This counts the individuals that are gone from the sample, for the note in the report: 100
  // before and 97 after give 3.
  result.skipped_individuals = gathered.groups.size() - result.sample.groups.size();
  return result;
}

Vector ApartWithEqualPriors(Engine& engine, const Likelihood& likelihood,
                            const RestrictedStart& start, const FitRequest& request,
                            std::span<const size_t> priors) {
  // The coefficients are fixed in a copy, so the caller's restrictions do not change and the next
  // search can move the priors again.
  RestrictedStart constant = start;
  for (const size_t place : priors) {
    if (!constant.is_fixed(place)) constant.Fix(place, 0);
    // Coefficients that are all 0 give each class the same prior, so this search can only improve
    // the parameters of the classes themselves.
    constant.values[place] = 0;
  }
  const std::optional<Fit> apart = FitQuietly(engine, likelihood, constant, request);
  // A failed search is no error: the caller keeps the start it had.
  return apart ? apart->estimates : start.values;
}

Fit InTermsOfPriors(const Fit& fit, const LatentClassLikelihood& likelihood) {
  // The function maps the fit's parameters to the reported ones, and Reparameterized applies it to
  // the whole fit. Parameters in front of the priors pass through unchanged.
  return Reparameterized(fit, [&](VectorView b) {
    Vector reported = ToVector(b);
    // Individual 0 can stand for all, because the priors must be constant here. That is also what
    // makes the copy fit: with one class variable there are as many coefficients as priors.
    // Coefficients 0.4 and 0 are overwritten by about 0.599 and 0.401.
    std::ranges::copy(likelihood.Priors(b, 0), &reported[likelihood.first_class_coefficient()]);
    return reported;
  });
}

void EstimateLatentClasses(Engine& engine, const ModelOptions& options,
                           const LatentClassSample& data, const LatentClassModel& model) {
  RefuseRandomEffects(engine, options);
  const EstimationSample& sample = data.sample;
  // Models given for the classes settle their number, and the count in the options is then not
  // read.
  const size_t classes =
      model.class_models.empty() ? LatentClassCount(options) : model.class_models.size();
  const SeriesList class_variables = GatherSeries(engine, sample, ClassTerms(options));
  const LatentClassLikelihood likelihood =
      model.class_models.empty()
          ? LatentClassLikelihood(sample, SumOverRows(model.density), classes, class_variables)
          : LatentClassLikelihood(sample, model.class_models, class_variables);
  const ParameterLayout layout = LayoutOf(model, class_variables, classes);
  CheckModelSize(engine, likelihood.parameter_count());
  // Both lists are checked ahead of the searches, so the user sees a refusal before the long part
  // of the work. The answers are used after the fit.
  const bool keeps_probabilities = ClassProbabilityListUsable(engine, options, classes);
  const std::vector<size_t> kept_places = IndividualParameterPlaces(engine, options, model);

  FitRequest request = FitRequest::From(options);
  // This model wants the log likelihood at the last row of each individual. The request's own
  // contributions are switched off, and KeepAtLastRows stores them after the fit.
  if (model.log_likelihood_at_last_row) request.contributions.reset();
  request.Prefer(SearchMethod::Bfgs, model.information);
  request.covariance.falls_back_to_outer_product = true;
  RestrictedStart start =
      StartOf(engine, options, likelihood, model, PooledEstimates(engine, sample, model));
  // The start is improved only when the user gave none and there is more than one class. A given
  // start goes to the final search untouched.
  if (classes > 1 && !start.given) {
    std::vector<size_t> priors;
    const size_t variables = likelihood.class_variable_count();
    // The range covers the coefficients of all classes, the last one included: 2 classes with 3
    // variables give six places.
    for (size_t place = likelihood.first_class_coefficient();
         place < likelihood.first_class_coefficient() + classes * variables; ++place) {
      priors.push_back(place);
    }
    // Only the values of the start are replaced. Its restrictions stay, so the coefficients held
    // for this search are free again in the following ones, except those that were fixed before.
    start.values = ApartWithEqualPriors(engine, likelihood, start, request, priors);
    if (!model.class_models.empty())
      start.values = BetterLabelling(engine, likelihood, start, request, model.free_signs);
  }
  const Fit fit = FitByMaximumLikelihood(engine, request, sample, likelihood, start);
  if (model.log_likelihood_at_last_row && options.log_likelihood_variable) {
    KeepAtLastRows(engine, *options.log_likelihood_variable, sample, likelihood,
                   LogLikelihoodTermsAt(likelihood, fit.estimates));
  }

  const bool constant_priors = class_variables.size() == 1;
  // From here on, what the likelihood evaluates needs fit, whose last parameters are logit
  // coefficients. Tables, matrices and averages take reported. With constant priors the two
  // differ, and mixing them up would read probabilities as coefficients.
  Fit reported = constant_priors ? InTermsOfPriors(fit, likelihood) : fit;
  ParameterLayout shown_layout = layout;
  if (model.derived_rows) model.derived_rows(reported, shown_layout);
  // The view is taken from fit, since PriorsAtMeans expects coefficients also when the report
  // shows probabilities.
  const VectorView theta = VectorView(fit.estimates).subspan(likelihood.first_class_coefficient());
  // The means are needed in any case for the priors at the next step. Only the derivatives by the
  // parameters of the priors depend on the model having effects of its own.
  const PriorsPart priors_part{.included = static_cast<bool>(model.own_effects),
                               .class_means = MeansOverIndividuals(likelihood, class_variables)};
  const Vector priors = PriorsAtMeans(theta, priors_part.class_means, classes);

  ModelReport report = LikelihoodReport(
      engine, options, sample, reported,
      {.title = format::Text("(A20,1X,A8,' Model')", "Latent Class / Panel", model.kind_name),
       .notes = Notes(options, data, model, classes, fit)});
  report.short_name = model.kind_name;
  report.table.layout = std::move(shown_layout);
  // Rows derived by the model are shown in the table but do not belong to the parameters of the
  // likelihood, so the number of parameters in b is set to the latter.
  if (model.derived_rows) report.parameters_in_b = likelihood.parameter_count();
  // Constant priors already stand in the table of estimates, so the box is added only where the
  // priors vary.
  if (!constant_priors) report.below_box = PriorsAtMeansBox(priors);
  const size_t block = likelihood.class_parameter_count();
  Matrix by_class(classes, block);
  for (size_t j = 0; j < classes; ++j) {
    for (size_t k = 0; k < block; ++k) {
      // Row j holds the parameters of class j in the order of a class's block, without the
      // coefficients of the priors.
      by_class(j, k) = reported.estimates[likelihood.first_of_class(j) + k];
    }
  }
  report.third_matrix = NamedMatrix{"B_CLASS", by_class};
  Matrix prior_column(classes, 1);
  for (size_t j = 0; j < classes; ++j) prior_column(j, 0) = priors[j];
  report.matrices.push_back({"CLASS_PRB", prior_column});

  const Posteriors posteriors = PosteriorsAt(likelihood, fit.estimates);
  const size_t individuals = likelihood.units().size();
  // The matrix of individual parameters is stored when no places were found for variables that
  // would keep them.
  if (kept_places.empty()) report.matrices.push_back({"BETA_I", posteriors.parameters});
  if (!keeps_probabilities) {
    Matrix most_likely(individuals, 1);
    for (size_t i = 0; i < individuals; ++i) {
      most_likely(i, 0) = static_cast<double>(posteriors.most_likely[i] + 1);
    }
    report.matrices.push_back({"CLASSP_I", posteriors.probabilities});
    report.matrices.push_back({"CLASS_I", std::move(most_likely)});
  }
  if (!model.posteriors_matrix.empty()) {
    report.matrices.push_back({model.posteriors_matrix, posteriors.probabilities});
  }
  if (model.scalars) {
    Vector averaged(block);
    for (size_t j = 0; j < classes; ++j) {
      // The scalars are computed at the average of the classes, weighted by the priors at the
      // means and not by any individual's posterior.
      for (size_t k = 0; k < block; ++k) averaged[k] += priors[j] * by_class(j, k);
    }
    model.scalars(report.scalars, averaged);
  }
  if (model.fitted) {
    // PARTIALS and SIMULATE take the model at b-bar, as ;Margin does: the first elements of a
    // class's block that the kept layout names.
    report.fitted = model.fitted;
    Fit averaged = AveragedClasses(likelihood, reported, priors, priors_part);
    // The layout must not name more elements than a class's block has, as the copies below take
    // that many from the front.
    const size_t kept = report.fitted->layout.size();
    // The model's conversion expects just the kept parameters, so estimates and covariance are
    // both cut to that length before it runs. It must give back at least as many elements for the
    // copy below.
    if (model.kept_parameters) {
      averaged.estimates.resize(kept);
      averaged.covariance = SubMatrix(averaged.covariance, 0, kept);
      averaged = Reparameterized(std::move(averaged), model.kept_parameters);
    }
    report.fitted->parameters = Vector(
        averaged.estimates.begin(), averaged.estimates.begin() + static_cast<std::ptrdiff_t>(kept));
    report.fitted->covariance = SubMatrix(averaged.covariance, 0, kept);
  }
  // The main results are reported and stored first. The table of effects, the model's own output
  // and the kept variables follow in that order.
  ReportAndStore(engine, options, report);
  ReportEffectsOfAveragedClasses(engine, options, sample, likelihood, model, reported, priors,
                                 priors_part);
  if (model.after_results) model.after_results(reported);

  if (keeps_probabilities) KeepClassProbabilities(engine, options, sample, likelihood, posteriors);
  KeepIndividualParameters(engine, options, sample, likelihood, posteriors, kept_places);
  // A replicate pass ends here: it has its estimates, class probabilities and individual
  // parameters, but makes no listing and keeps no predictions.
  if (engine.run().IsReplicatePass()) return;
  const PredictionOptions& asked = options.predictions;
  // The work for each individual's most likely class is done only if a listing or at least one of
  // its variables was asked for.
  if (!asked.list && !asked.fitted && !asked.residuals && !asked.probabilities && !asked.group &&
      !asked.conditional_probabilities && !model.inefficiency_variable &&
      !model.efficiency_variable) {
    return;
  }
  // The estimates of fit are passed because ClassParameters reads a vector in the likelihood's own
  // terms. The posteriors were computed from the same vector, so the classes chosen and the values
  // within them agree.
  const MostLikelyClass most_likely =
      InMostLikelyClass(likelihood, model, sample.y(), fit.estimates, posteriors);
  if (asked.list) ListMostLikelyClasses(engine, likelihood, model, posteriors, most_likely);
  KeepMostLikelyClasses(engine, options, sample, likelihood, model, posteriors, most_likely);
}

}  // namespace rorode
