#include "tarnex/latent_class_mixed_logit.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/engine.h"
#include "common/matrix_table.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/names.h"
#include "common/options/discrete_choice_options.h"
#include "common/options/mixture_options.h"
#include "criteria/delta_method.h"
#include "estimation/estimate_latent_classes.h"
#include "estimation/estimate_mixture.h"
#include "estimation/maximum_likelihood.h"
#include "estimation/results/model_report.h"
#include "format/format.h"
#include "likelihoods/situations/choice_situations.h"
#include "numerics/linear_algebra.h"
#include "tarnex/alternative_statistics.h"
#include "tarnex/choice_post_estimation.h"
#include "tarnex/choice_predictions.h"
#include "tarnex/choice_report.h"
#include "tarnex/choice_results.h"
#include "tarnex/choice_start.h"
#include "tarnex/latent_class_choice.h"
#include "tarnex/latent_class_choice_results.h"
#include "tarnex/latent_class_choice_start.h"
#include "tarnex/mixed_logit_after_fit.h"
#include "tarnex/mixed_logit_likelihood.h"
#include "tarnex/mixed_logit_report.h"
#include "tarnex/random_parameters.h"
#include "tarnex/simulation_only.h"

namespace rorode {
namespace {

constexpr size_t kMostParameters = 300;
// Class c + 1 starts from the logit's coefficients times this to the power c, so that no two
// classes start alike.
constexpr double kStartOfFurtherClasses = 0.98;
[[noreturn]] void FailOfForm(Engine& engine, std::string_view form) {
  FailNotAvailable(engine, std::string(form) +
                               " in the latent class model with random parameters within classes");
}

// The labels of the coefficients of the class probabilities: "c", the first five characters of the
// characteristic's name and the class in two digits.
std::vector<std::string> MembershipLabels(Engine& engine, const TermList& characteristics,
                                          size_t classes) {
  std::vector<std::string> names{"ONE"};
  for (const Term& term : characteristics) {
    if (!term.is_one()) names.push_back(TermName(engine.data(), term));
  }
  std::vector<std::string> labels;
  for (size_t c = 0; c < classes; ++c) {
    for (const std::string& name : names) {
      labels.push_back(format::Text("('c',A,I2.2)",
                                    name.substr(0, std::min<size_t>(5, name.size())),
                                    static_cast<int>(c + 1)));
    }
  }
  return labels;
}

// The start of one class: the multinomial logit's coefficients, then the random parameters'
// own starts, the spreads away from 0, with what the specification fixes or ties.
RestrictedStart StartOfAClass(const ChoiceModel& model, const Fit& logit) {
  const RandomParameters& random = *model.random;
  std::vector<ChoiceCoefficient> all = model.utilities.coefficients;
  all.insert(all.end(), random.parameters.begin(), random.parameters.end());
  const size_t coefficients = model.utilities.coefficients.size();
  Vector values(all.size());
  for (size_t j = 0; j < all.size(); ++j) {
    values[j] = j < coefficients ? logit.estimates[j] : all[j].start;
  }
  for (size_t k = 0; k < random.count(); ++k) {
    double& spread = values[coefficients + random.spread(k)];
    if (spread == 0) spread = SpreadStartFromLogit(logit, k);
  }
  RestrictedStart start(std::move(values));
  HoldAsSpecified(all, start);
  return start;
}

// The parameters of the command: each class's block as the start of one class says, the
// further classes' coefficients a little less than the first's; the class probabilities' at 0,
// the last class's held there; ;Rst over the classes' blocks, and ;Start of every free
// parameter.
RestrictedStart StartOfTheClasses(Engine& engine, const ModelOptions& options,
                                  const ChoiceModel& model,
                                  const LatentClassMixedLogitLikelihood& likelihood,
                                  const Fit& logit) {
  const RestrictedStart one = StartOfAClass(model, logit);
  const size_t block = likelihood.block();
  const size_t classes = likelihood.classes();
  const size_t coefficients = model.utilities.coefficients.size();
  RestrictedStart start(Vector(likelihood.parameter_count()));
  for (size_t c = 0; c < classes; ++c) {
    for (size_t j = 0; j < block; ++j) {
      const size_t at = c * block + j;
      if (one.is_fixed(j)) {
        start.values[at] = one.values[j];
        start.Fix(at, one.values[j]);
        continue;
      }
      const double factor =
          j < coefficients ? std::pow(kStartOfFurtherClasses, static_cast<double>(c)) : 1.0;
      start.values[at] = factor * one.values[j];
      // What ties the parameters of one class ties them within each.
      start.rules[at].label = one.rules[j].label + "|" + std::to_string(c + 1);
    }
  }
  const size_t z = likelihood.characteristic_count();
  for (size_t v = 0; v < z; ++v)
    start.Fix(likelihood.first_membership() + (classes - 1) * z + v, 0);
  // A parameter that the specification holds stays held.
  const RestrictedStart held = start;
  RestrictTheClasses(engine, options, classes * block, start);
  for (size_t j = 0; j < classes * block; ++j) {
    if (held.is_fixed(j)) start.rules[j] = held.rules[j], start.values[j] = held.values[j];
  }
  StartAtTheGivenValues(engine, options, start);
  return start;
}

// The table: each class's parameters in the blocks of the mixed logit, the first headed by the
// class; then the class probabilities where they are those of ONE alone, else the coefficients
// of the characteristics in each class's.
std::vector<ParameterBlock> BlocksOf(Engine& engine, const ChoiceModel& model,
                                     const LatentClassMixedLogitLikelihood& likelihood,
                                     const std::vector<std::string>& labels) {
  // The headings of each class name its form.
  const ParameterLayout of_utility = LayoutOf(engine, model, false);
  const ParameterLayout of_regret = LayoutOf(engine, model, true);
  const size_t block = likelihood.block();
  std::vector<ParameterBlock> blocks;
  for (size_t c = 0; c < likelihood.classes(); ++c) {
    const ParameterLayout& one = likelihood.is_regret_class(c) ? of_regret : of_utility;
    size_t at = c * block;
    for (size_t b = 0; b < one.blocks.size(); ++b) {
      ParameterBlock own{.heading = one.blocks[b].heading,
                         .role = c == 0 ? one.blocks[b].role : BlockRole::Unnamed};
      if (b == 0) {
        own.heading = format::Text("('Random ',A7,' parameters in latent class -->>',I3)",
                                   likelihood.is_regret_class(c) ? "regret " : "utility",
                                   static_cast<int>(c + 1));
      }
      for (size_t k = 0; k < one.blocks[b].parameters.size(); ++k, ++at) {
        own.parameters.push_back({labels[at], KeptLabel(engine, labels[at])});
      }
      blocks.push_back(std::move(own));
    }
  }
  const size_t z = likelihood.characteristic_count();
  const size_t first = likelihood.first_membership();
  if (z == 1) {
    ParameterBlock priors{.heading = "Estimated latent class probabilities"};
    for (size_t c = 0; c < likelihood.classes(); ++c) {
      const std::string label = format::Text("('PrbCls',I2)", static_cast<int>(c + 1));
      priors.parameters.push_back({label, KeptLabel(engine, label)});
    }
    blocks.push_back(std::move(priors));
    return blocks;
  }
  for (size_t c = 0; c < likelihood.classes(); ++c) {
    ParameterBlock theta{.heading =
                             format::Text("('This is THETA(',I2.2,') in class probability model.')",
                                          static_cast<int>(c + 1))};
    for (size_t v = 0; v < z; ++v) {
      const std::string& label = labels[first + c * z + v];
      theta.parameters.push_back({label, KeptLabel(engine, label)});
    }
    blocks.push_back(std::move(theta));
  }
  return blocks;
}

// The shifts by ;RPL= of the means of the random parameters of each class at b, of each individual
// at its values in `values` (of each situation, as ChoiceSample::situation_covariates): a matrix
// of each class, an individual a row, of all the coefficients (0 of those not random). None
// without ;RPL=.
std::vector<Matrix> ClassShifts(const ChoiceModel& model, const ChoiceSample& sample,
                                const LatentClassMixedLogitLikelihood& likelihood, VectorView b,
                                const Matrix& values) {
  const RandomParameters& random = *model.random;
  const size_t h = random.mean_shifters.size();
  if (h == 0) return {};
  const size_t coefficients = model.utilities.coefficients.size();
  const size_t first_shifter = values.columns() - h;
  const ChoiceLayout& layout = sample.data.layout;
  std::vector<Matrix> shifts(likelihood.classes(), Matrix(layout.individuals.size(), coefficients));
  for (size_t c = 0; c < likelihood.classes(); ++c) {
    const VectorView own = b.subspan(c * likelihood.block(), likelihood.block());
    for (size_t i = 0; i < layout.individuals.size(); ++i) {
      const size_t s = layout.individuals[i].begin;
      for (size_t k = 0; k < random.count(); ++k) {
        for (size_t m = 0; m < h; ++m) {
          shifts[c](i, k) +=
              own[coefficients + random.mean_shift(k, m)] * values(s, first_shifter + m);
        }
      }
    }
  }
  return shifts;
}

// The coefficients of each class at the individual's shifts of the means, weighted by its
// posterior class probabilities.
Matrix PosteriorCoefficients(const ChoiceModel& model, const ChoiceSample& sample,
                             const LatentClassMixedLogitLikelihood& likelihood, VectorView b,
                             const Matrix& posterior) {
  const size_t coefficients = model.utilities.coefficients.size();
  const std::vector<Matrix> shifts =
      ClassShifts(model, sample, likelihood, b, sample.situation_covariates);
  Matrix kept(posterior.rows(), coefficients);
  for (size_t i = 0; i < posterior.rows(); ++i) {
    for (size_t c = 0; c < likelihood.classes(); ++c) {
      const VectorView own = b.subspan(c * likelihood.block(), likelihood.block());
      for (size_t k = 0; k < coefficients; ++k) {
        const double shift = shifts.empty() ? 0.0 : shifts[c](i, k);
        kept(i, k) += posterior(i, c) * (own[k] + shift);
      }
    }
  }
  return kept;
}

// Of the steps after the fit, the probabilities of each row in each class at the means of its
// coefficients, those of the random parameters shifted by the individual's values of ;RPL= (in
// `values`, of each situation, as ChoiceSample::situation_covariates) with the shifts of the fit:
// a function of the classes' means and class probabilities b (of the latent class logit of the
// means). None without ;RPL=. In the last `regret_classes` classes, with `regret` the logit of the
// sample's situations of the regret form, the utilities are minus the regrets at those
// coefficients.
LatentClassPredictor::ClassRowProbabilities ShiftedClassMeans(
    const ChoiceModel& model, const ChoiceSample& sample,
    const LatentClassMixedLogitLikelihood& likelihood, VectorView estimates, const Matrix& values,
    const SituationLikelihood* regret, size_t regret_classes) {
  std::vector<Matrix> shifts = ClassShifts(model, sample, likelihood, estimates, values);
  if (shifts.empty()) return {};
  const size_t coefficients = model.utilities.coefficients.size();
  const size_t classes = likelihood.classes();
  const size_t first_regret = regret ? classes - regret_classes : classes;
  return [shifts = std::move(shifts), coefficients, regret, first_regret](const ChoiceData& data,
                                                                          VectorView b) {
    // A utility is bounded before it is exponentiated.
    constexpr double kLargestIndex = 100;
    const ChoiceLayout& rows = data.layout;
    const LogitSituations logit(data);
    // The regrets of a situation depend on the other alternatives present in it.
    std::optional<SituationLikelihood> regrets;
    if (regret) regrets.emplace(data, regret->model(), regret->units(), UtilityForm::RandomRegret);
    std::vector<Vector> of_class(shifts.size(), Vector(rows.row_count()));
    Vector utility(rows.row_count());
    Vector beta(coefficients);
    for (size_t c = 0; c < shifts.size(); ++c) {
      for (size_t i = 0; i < rows.individuals.size(); ++i) {
        for (size_t k = 0; k < coefficients; ++k) {
          beta[k] = b[c * coefficients + k] + (i < shifts[c].rows() ? shifts[c](i, k) : 0);
        }
        for (size_t s = rows.individuals[i].begin; s < rows.individuals[i].end; ++s) {
          const Block own = rows.situations[s];
          const bool of_regret = regrets && c >= first_regret;
          const Vector regrets_of = of_regret ? regrets->SituationUtilities(s, beta) : Vector{};
          for (size_t r = own.begin; r < own.end; ++r) {
            const double index =
                of_regret ? regrets_of[r - own.begin] : Dot(data.attributes.row(r), beta);
            utility[r] = std::clamp(index, -kLargestIndex, kLargestIndex);
          }
          const SituationPoint point{.situation = s,
                                     .rows = own,
                                     .situations = {s, s + 1},
                                     .utility = VectorView(utility).subspan(own.begin, own.size())};
          logit.Probabilities(point, std::span(of_class[c]).subspan(own.begin, own.size()));
        }
      }
    }
    return of_class;
  };
}

std::vector<std::string> NotesOf(Engine& engine, const ModelOptions& options,
                                 const ChoiceSample& sample, const MixedLogit& mixed,
                                 const ClassStructure& structure, const Vector& average_priors,
                                 const Fit& fit) {
  std::vector<std::string> notes;
  notes.push_back(format::Text("('Replications for simulated probs. =',I4)",
                               static_cast<int>(options.settings.draws)));
  notes.emplace_back(mixed.method == DrawMethod::PseudoRandom
                         ? "Pseudo random draws (Mersenne twister)."
                         : "Used Halton sequences in simulations.");
  std::vector<std::string> classes_notes =
      LatentClassNotes(engine, options, sample, structure, average_priors, fit);
  notes.insert(notes.end(), classes_notes.begin(), classes_notes.end());
  // The outer product that stands in for the Hessian takes no sandwich.
  if (options.covariance.robust && !fit.outer_product_fallback) {
    notes.emplace_back("Robust Covariance Matrix,  VC = <H>G<H>.");
  }
  return notes;
}

}  // namespace

bool IsLatentClassMixedLogit(const ModelOptions& options) {
  return IsLatentClassChoiceModel(options) && options.mixture->random_within_classes;
}

void FitLatentClassMixedLogit(Engine& engine, const ModelOptions& options, const ChoiceModel& model,
                              const ChoiceSample& sample, const ChoiceBaseline& baseline,
                              std::optional<double> kept_constants) {
  const UtilitySpecification& utilities = model.utilities;
  const RandomParameters& random = *model.random;
  if (model.tree.branch_count() > 1) FailOfForm(engine, "A tree");
  const size_t coefficients = utilities.coefficients.size();
  const ClassStructure structure = StructureOf(engine, options, coefficients);
  const size_t classes = structure.classes;
  // ;RRM: the classes minimise regret, each at the coefficients of each draw; with ;Regret=n the
  // last n of them, the others maximising utility.
  ClassStructure forms = structure;
  forms.regret_classes = random.regret ? structure.regret_classes : 0;
  const bool regret = forms.regret_classes == classes;
  const bool both_forms = forms.regret_classes > 0 && !regret;
  RandomParameters of_utility = random;
  of_utility.regret = regret;
  const MixedLogit mixed = MakeMixedLogit(engine, options, sample, of_utility, coefficients);
  std::optional<MixedLogit> of_regret;
  if (both_forms) of_regret = MakeMixedLogit(engine, options, sample, random, coefficients);
  const TermList& characteristics = options.mixture->class_covariates;
  const size_t z = static_cast<size_t>(
      std::ranges::count_if(characteristics, [](const Term& term) { return !term.is_one(); }));
  const LatentClassMixedLogitLikelihood likelihood(mixed.likelihood,
                                                   CharacteristicsOfIndividuals(sample, z), classes,
                                                   both_forms ? of_regret->likelihood
                                                   : regret   ? mixed.likelihood
                                                              : nullptr,
                                                   forms.regret_classes);
  if (likelihood.parameter_count() > kMostParameters) {
    Fail(engine, Message::ChoiceLatentClassSetup, "Latent class RP model has too many paramaters.");
  }
  std::vector<std::string> first = utilities.labels();
  for (const ChoiceCoefficient& parameter : random.parameters) first.push_back(parameter.label);
  std::vector<std::string> labels = ClassLabels(engine, first, classes);
  const std::vector<std::string> membership = MembershipLabels(engine, characteristics, classes);
  labels.insert(labels.end(), membership.begin(), membership.end());
  const TermList probability_names = CheckedClassProbabilityNames(engine, options, classes);
  const std::vector<size_t> kept_coefficients = KeptCoefficients(engine, options, utilities);
  const LogitSituations logit_model(sample.data);
  const SituationLikelihood logit(sample.data, logit_model,
                                  Units::Groups(sample.units, kSituationsPerThread / 8),
                                  regret ? UtilityForm::RandomRegret : UtilityForm::Linear);
  std::optional<SituationLikelihood> regret_logit;
  if (both_forms) {
    regret_logit.emplace(sample.data, logit_model,
                         Units::Groups(sample.units, kSituationsPerThread / 8),
                         UtilityForm::RandomRegret);
  }
  // The logit of the situations of the regret form, where some classes minimise regret.
  const SituationLikelihood* regret_form = both_forms ? &*regret_logit : regret ? &logit : nullptr;
  const size_t block = likelihood.block();
  const size_t first_membership = likelihood.first_membership();
  // The posterior class probabilities and coefficients of each individual at b, and each
  // individual's ratios of ;WTP= at its posterior coefficients, times the posterior mean of the
  // classes' factors: 1 of a utility class, and of a regret class the ratio of the slopes of minus
  // the regret in the attribute and in the cost at the class's own coefficients.
  struct Individuals {
    IndividualResults results;
    Matrix ratios;
  };
  const auto individuals_at = [&](VectorView b) {
    Individuals at{.results = {.posterior = likelihood.Posteriors(b)}};
    at.results.coefficients =
        PosteriorCoefficients(model, sample, likelihood, b, at.results.posterior);
    const Matrix& coefficients_of = at.results.coefficients;
    const std::vector<Matrix> shifts =
        forms.regret_classes > 0 && !random.ratios.empty()
            ? ClassShifts(model, sample, likelihood, b, sample.situation_covariates)
            : std::vector<Matrix>{};
    at.ratios = Matrix(coefficients_of.rows(), random.ratios.size());
    for (size_t i = 0; i < at.ratios.rows(); ++i) {
      for (size_t q = 0; q < random.ratios.size(); ++q) {
        const WtpRatio& ratio = random.ratios[q];
        double factor = 0;
        for (size_t c = 0; c < classes; ++c) {
          const double tau = at.results.posterior(i, c);
          if (!likelihood.is_regret_class(c)) {
            factor += tau;
            continue;
          }
          const auto own = [&](size_t k) {
            return b[c * block + k] + (shifts.empty() ? 0.0 : shifts[c](i, k));
          };
          factor += tau * RegretSlopeRatio(sample.data, model.choices, ratio, i,
                                           own(ratio.numerator), own(ratio.denominator));
        }
        const double cost = coefficients_of(i, ratio.denominator);
        const double attribute = coefficients_of(i, ratio.numerator);
        at.ratios(i, q) = cost == 0 ? 0.0 : std::abs(attribute / cost * factor);
      }
    }
    return at;
  };
  // The matrices of the individuals that ;Par and ;WTP= keep.
  const MixtureOptions& mixture = *options.mixture;
  const auto matrices_of = [&](const Individuals& at) {
    std::vector<NamedMatrix> matrices;
    if (options.parameters.keep_all && mixture.parameter_variables.empty()) {
      matrices.push_back({"BETA_I", at.results.coefficients});
      if (probability_names.empty()) matrices.push_back({"CLASSP_I", at.results.posterior});
    }
    if (!random.ratios.empty()) matrices.push_back({"WTP_I", at.ratios});
    return matrices;
  };
  // What follows the report, after the fit or at previous estimates (`fit` without a covariance):
  // the variables kept of the individuals and of each row, and the steps of TARNEX.
  const auto after_the_fit = [&](const Fit& fit, const Individuals& at) {
    const IndividualResults& individual = at.results;
    const Matrix& ratios = at.ratios;
    ReportSavedWtp(engine, random, ratios.rows());
    const TermList& wtp_variables = options.discrete_choice->willingness_variables;
    for (size_t q = 0; q < std::min(wtp_variables.size(), ratios.columns()); ++q) {
      KeepOfIndividuals(engine, sample, wtp_variables[q].variable,
                        [&](size_t i) { return ratios(i, q); });
    }
    KeepClassProbabilities(engine, probability_names, sample, individual);
    for (size_t v = 0; v < kept_coefficients.size(); ++v) {
      KeepOfIndividuals(engine, sample, mixture.parameter_variables[v].variable,
                        [&](size_t i) { return individual.coefficients(i, kept_coefficients[v]); });
    }
    // The steps after the fit take each class at the means of its coefficients, those of the
    // random parameters shifted by the individual's values of ;RPL=: the latent class logit (or
    // regret model, or both forms) of those.
    const LatentClassChoiceLikelihood at_means(logit, both_forms ? regret_form : nullptr,
                                               CharacteristicsOfIndividuals(sample, z), forms);
    std::vector<size_t> places;
    for (size_t c = 0; c < classes; ++c) {
      for (size_t k = 0; k < coefficients; ++k) places.push_back(c * block + k);
    }
    for (size_t j = first_membership; j < fit.estimates.size(); ++j) places.push_back(j);
    const Fit of_means =
        fit.covariance.order() == 0
            ? Fit{.estimates = Gather(fit.estimates, places)}
            : Reparameterized(fit, [&](VectorView b) { return Gather(b, places); });
    // Of classes of both forms, each form at the mean of its classes' coefficients over the
    // individual's posterior, the forms weighted by their posterior probabilities.
    const SituationPredictions predictions =
        both_forms ? PredictionsOfClassForms(sample, at_means, of_means.estimates, individual,
                                             ClassShifts(model, sample, likelihood, fit.estimates,
                                                         sample.situation_covariates))
                   : LogitAtIndividualCoefficients(sample, individual.coefficients, regret_form);
    KeepRowResults(engine, options, sample, predictions, of_means.estimates, true);
    const LatentClassPredictor predictor(
        sample, at_means, [&, estimates = fit.estimates](const Matrix& values) {
          return ShiftedClassMeans(model, sample, likelihood, estimates, values, regret_form,
                                   forms.regret_classes);
        });
    const PredictedChoiceModel predicted{.model = model,
                                         .sample = sample,
                                         .predictor = predictor,
                                         .kind = PredictedModelKind::LatentClassRandomParameters,
                                         .estimates = of_means.estimates,
                                         .covariance = of_means.covariance,
                                         .draws = options.settings.draws,
                                         .full = true};
    ReportAlternativeStatistics(engine, options, model, sample, predictor, of_means.estimates);
    RunChoiceModelPostEstimation(engine, options, predicted);
  };
  constexpr std::string_view kTitle = "Latent Class Mixed (RP) Logit Model";
  // ;Use: the model at the estimates of the last model of the family, in place of a fit.
  if (options.discrete_choice->use) {
    const KeptChoiceEstimates& previous = engine.table<KeptChoiceEstimates>();
    if (previous.estimates.size() != likelihood.parameter_count()) {
      Fail(engine, Message::ChoiceMismatchedModel, "Mismatch between current and last models.");
    }
    const Fit at{.estimates = previous.estimates};
    ReportPreviousEstimates(engine, likelihood, at.estimates, kTitle, sample.used());
    const Individuals of_individuals = individuals_at(at.estimates);
    for (NamedMatrix& matrix : matrices_of(of_individuals)) {
      StoreNamedMatrix(engine, matrix.name, std::move(matrix.value));
    }
    after_the_fit(at, of_individuals);
    return;
  }

  FitRequest request = FitRequest::From(options);
  request.covariance.information = Curvature::Hessian;
  request.covariance.falls_back_to_outer_product = true;
  request.covariance.sandwich = options.covariance.robust;
  request.covariance.cluster_sample_size_correction = false;
  request.covariance.singular = Message::ChoiceCovarianceSingular;
  request.covariance.singular_text = MessageText(Message::CovarianceSingular);
  request.contributions.reset();
  std::vector<size_t> spreads;
  for (size_t c = 0; c < classes; ++c) {
    for (size_t k = 0; k < random.count(); ++k) {
      spreads.push_back(c * likelihood.block() + coefficients + random.spread(k));
    }
  }
  const MixtureRecipe recipe{
      .pooled =
          [&] { return PooledLogitOfTheClasses(engine, utilities, baseline, logit, request); },
      .mixture =
          [&](const Fit&) {
            return MixedModel{std::shared_ptr<const Likelihood>(&likelihood, [](auto*) {}),
                              spreads};
          },
      .start =
          [&](const Fit& pooled) {
            RestrictedStart start = StartOfTheClasses(engine, options, model, likelihood, pooled);
            StartTheClassesApart(engine, likelihood, request, classes,
                                 {likelihood.first_membership(), likelihood.parameter_count()},
                                 start);
            return start;
          },
      // The spreads of ;Start are taken as they are given.
      .least_spread = 0,
      .spreads_have_a_free_sign = false,
      .report =
          [&](const MixtureFit& fitted) {
            const Fit& fit = fitted.fit;
            const size_t individuals = likelihood.units().size();
            Vector average(classes);
            for (size_t i = 0; i < individuals; ++i) {
              AddScaled(average, 1.0 / static_cast<double>(individuals),
                        likelihood.Priors(fit.estimates, i));
            }
            FitNotes fit_notes = FitLines(options, sample, model.choices, utilities, baseline, fit,
                                          kept_constants, fitted.pooled.log_likelihood);
            std::vector<std::string> notes = std::move(fit_notes.lines);
            for (std::string& line : NotesOf(engine, options, sample, mixed, forms, average, fit)) {
              notes.insert(notes.end() - 1, std::move(line));
            }
            // The table and B: the classes' blocks, then the class probabilities, or, with
            // characteristics, their coefficients.
            const Fit reported = Reparameterized(fit, [&](VectorView b) {
              Vector shown(b.begin(), b.begin() + static_cast<ptrdiff_t>(first_membership));
              if (likelihood.characteristic_count() > 1) {
                shown.insert(shown.end(), b.begin() + static_cast<ptrdiff_t>(first_membership),
                             b.end());
              } else {
                const Vector priors = likelihood.Priors(b, 0);
                shown.insert(shown.end(), priors.begin(), priors.end());
              }
              return shown;
            });
            ModelSummary summary{.title = std::string(kTitle),
                                 .restricted = RestrictedModel{baseline.no_coefficients, 0},
                                 .notes = std::move(notes)};
            summary.sample = {.dependent = "Choice",
                              .weights = sample.weighted ? sample.units.weights.name() : "",
                              .observations = sample.used()};
            ModelReport report =
                LikelihoodReport(engine, options, mixed.individuals, reported, summary);
            report.table.layout.blocks = BlocksOf(engine, model, likelihood, labels);
            report.table.dependent = sample.response_name;
            report.short_name = "LCRPLogt";
            report.scalars.kreg = reported.estimates.size();
            KeepFitStatistics(report, fit.log_likelihood, baseline, kept_constants, fit_notes);
            report.scalars.others.push_back({"N_CLASS", static_cast<double>(classes)});
            report.scalars.others.push_back({"LC_KREG", static_cast<double>(coefficients)});
            Matrix means(classes, coefficients);
            const size_t zc = likelihood.characteristic_count();
            Matrix theta(classes, zc);
            for (size_t c = 0; c < classes; ++c) {
              for (size_t k = 0; k < coefficients; ++k) {
                means(c, k) = fit.estimates[c * block + k];
              }
              for (size_t v = 0; v < zc; ++v) {
                theta(c, v) = fit.estimates[first_membership + c * zc + v];
              }
            }
            report.matrices.push_back({"B_LC", std::move(means)});
            report.matrices.push_back({"CLASSP", std::move(theta)});
            const Individuals of_individuals = individuals_at(fit.estimates);
            for (NamedMatrix& matrix : matrices_of(of_individuals)) {
              report.matrices.push_back(std::move(matrix));
            }
            ReportAndStore(engine, options, report);
            engine.table<KeptChoiceEstimates>() = {labels, fit.estimates};
            after_the_fit(fit, of_individuals);
          }};
  EstimateMixture(engine, std::move(request), mixed.individuals, recipe);
}

}  // namespace rorode
