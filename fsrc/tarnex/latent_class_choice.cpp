#include "tarnex/latent_class_choice.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/names.h"
#include "common/options/discrete_choice_options.h"
#include "common/options/mixture_options.h"
#include "common/output.h"
#include "common/sample.h"
#include "common/scanning.h"
#include "common/text.h"
#include "criteria/likelihood_sums.h"
#include "estimation/estimate_latent_classes.h"
#include "estimation/estimate_mixture.h"
#include "estimation/gather_sample.h"
#include "estimation/maximum_likelihood.h"
#include "estimation/results/model_report.h"
#include "format/format.h"
#include "likelihoods/situations/choice_situations.h"
#include "numerics/linear_algebra.h"
#include "tarnex/alternative_statistics.h"
#include "tarnex/choice_post_estimation.h"
#include "tarnex/choice_predictions.h"
#include "tarnex/choice_refusals.h"
#include "tarnex/choice_report.h"
#include "tarnex/choice_results.h"
#include "tarnex/nested_logit_fit.h"
#include "tarnex/simulation_only.h"

namespace rorode {
namespace {

// Class c is written with the c-th of these: no T among them.
constexpr std::string_view kClassCharacters = "123456789ABCDEFGHIJKLMNOPQRSUV";
constexpr size_t kMostClasses = kClassCharacters.size();
constexpr size_t kMostParameters = 300;
constexpr double kLargestIndex = 100;
// The further classes start from the multinomial logit's coefficients times this.
constexpr double kStartOfFurtherClasses = 0.98;
// And the logarithm of the scale of class c from c times this; the last class's is 0.
constexpr double kStartOfScales = 0.025;
// Of the first n attributes, the pattern of the classes of attendance: n digits for each class in
// turn, 1 where the class attends to the attribute.
constexpr std::string_view kAttendancePatterns[] = {
    "11100100", "111110101011100010001000",
    "1111111011011011011111001010011010010101001110000100001000010000"};

std::string Cut(std::string_view text, size_t length) {
  return std::string(text.substr(0, std::min(length, text.size())));
}

char ClassCharacter(size_t c) { return kClassCharacters[c]; }

// The logit of the class probabilities of an individual with characteristics z: the indexes
// are bounded, as the utilities are.
Vector PriorsOf(VectorView theta, VectorView z, size_t classes) {
  Vector shares(classes);
  for (size_t c = 0; c < classes; ++c) {
    shares[c] =
        std::clamp(Dot(theta.subspan(c * z.size(), z.size()), z), -kLargestIndex, kLargestIndex);
  }
  NormalizeLogTerms(shares);
  return shares;
}

}  // namespace

LatentClassChoiceLikelihood::LatentClassChoiceLikelihood(const SituationLikelihood& utility,
                                                         const SituationLikelihood* regret,
                                                         Matrix membership,
                                                         ClassStructure structure, Vector held)
    : Likelihood(utility.units(), structure.classes * (utility.parameter_count() - held.size() +
                                                       membership.columns() + structure.scaled)),
      utility_(utility),
      regret_(regret ? regret : &utility),
      membership_(std::move(membership)),
      structure_(structure),
      held_(std::move(held)),
      coefficients_(utility.parameter_count() - held_.size()),
      own_(coefficients_ + structure.scaled) {
  places_.first_theta = first_membership();
  for (size_t c = 0; c < classes(); ++c) {
    for (size_t k = 0; k < coefficients_; ++k) places_.parameters.push_back(c * coefficients_ + k);
    if (structure_.scaled) places_.parameters.push_back(first_scale() + c);
  }
}

Vector LatentClassChoiceLikelihood::ClassCoefficients(VectorView b, size_t c) const {
  Vector coefficients = ToVector(b.subspan(c * coefficients_, coefficients_));
  if (structure_.scaled) {
    const double scale = std::exp(b[first_scale() + c]);
    for (double& value : coefficients) value *= scale;
  }
  return coefficients;
}

Vector LatentClassChoiceLikelihood::WithHeld(VectorView own) const {
  Vector parameters = ToVector(own);
  parameters.insert(parameters.end(), held_.begin(), held_.end());
  return parameters;
}

Vector LatentClassChoiceLikelihood::Priors(VectorView b, size_t individual) const {
  return PriorsOf(b.subspan(first_membership(), classes() * characteristic_count()),
                  membership_.row(individual), classes());
}

Vector LatentClassChoiceLikelihood::Posterior(VectorView b, size_t individual) const {
  Unit unit{.number = individual, .score = Vector(parameter_count())};
  SituationLikelihood::Work work;
  Vector posterior;
  UnitLogLikelihood(b, unit, work, &posterior);
  return posterior;
}

TileFunction LatentClassChoiceLikelihood::At(VectorView b) const {
  return [this, b](Tile& tile) {
    SituationLikelihood::Work work;
    EachUnit([&](Unit& unit) { return UnitLogLikelihood(b, unit, work, nullptr); })(tile);
  };
}

// Each class's ln L, score and Hessian in its coefficients; with scales, in its coefficients
// and the logarithm of its scale s, by the chain rule from those in the scaled coefficients
// beta = s b: d/db = s g, d/d ln s = s b'g, and the second derivatives s^2 H, s g + s^2 H b and
// s b'g + s^2 b'H b.
double LatentClassChoiceLikelihood::UnitLogLikelihood(VectorView b, Unit& unit,
                                                      SituationLikelihood::Work& work,
                                                      Vector* posterior) const {
  const size_t k = coefficients_;
  const bool wants_second = !unit.hessian.packed().empty();
  const Vector priors = Priors(b, unit.number);
  ClassContributions terms{.joint = Vector(classes()),
                           .scores = Matrix(classes(), own_),
                           .hessians = std::vector<SymmetricMatrix>(wants_second ? classes() : 0,
                                                                    SymmetricMatrix(own_))};
  const size_t of_model = k + held_.size();
  Vector score(of_model);
  SymmetricMatrix hessian(wants_second ? of_model : 0);
  for (size_t c = 0; c < classes(); ++c) {
    const Vector beta = ModelParametersOf(b, c);
    std::ranges::fill(score, 0.0);
    std::ranges::fill(hessian.packed(), 0.0);
    const double log_likelihood = of_class(c).UnitLogLikelihood(
        unit.number, beta, score, wants_second ? &hessian : nullptr, work);
    // A class in which the individual's choices have no probability has no weight.
    terms.joint[c] = std::log(priors[c]) + log_likelihood;
    const double scale = structure_.scaled ? std::exp(b[first_scale() + c]) : 1.0;
    for (size_t a = 0; a < k; ++a) terms.scores(c, a) = scale * score[a];
    if (structure_.scaled) terms.scores(c, k) = Dot(beta, score);
    if (!wants_second) continue;
    SymmetricMatrix& own = terms.hessians[c];
    for (size_t r = 0; r < k; ++r) {
      for (size_t s = 0; s <= r; ++s) own(r, s) = scale * scale * hessian(r, s);
    }
    if (!structure_.scaled) continue;
    // H beta = s H b.
    Vector h_beta(k);
    for (size_t r = 0; r < k; ++r) {
      for (size_t s = 0; s < k; ++s) h_beta[r] += hessian(r, s) * beta[s];
    }
    for (size_t r = 0; r < k; ++r) own(k, r) = terms.scores(c, r) + scale * h_beta[r];
    own(k, k) = terms.scores(c, k) + Dot(beta, h_beta);
  }
  for (double& joint : terms.joint) {
    if (std::isnan(joint)) joint = -std::numeric_limits<double>::infinity();
  }
  const double log_likelihood =
      MixClasses(terms, priors, membership_.row(unit.number), places_, unit);
  if (posterior) *posterior = std::move(terms.joint);
  return log_likelihood;
}

bool IsLatentClassChoiceModel(const ModelOptions& options) {
  const MixtureOptions& mixture = *options.mixture;
  return mixture.kind == MixtureKind::LatentClass && !mixture.generalized_nested;
}

namespace {

ClassStructure StructureOf(Engine& engine, const ModelOptions& options, size_t betas) {
  const MixtureOptions& mixture = *options.mixture;
  ClassStructure structure{.scaled = mixture.scaled_classes};
  const size_t requested = mixture.classes;
  if (requested >= 102 && requested <= 104) {
    structure.attended = requested - 100;
    structure.classes = size_t{1} << structure.attended;
    if (betas < structure.attended) {
      Fail(engine, Message::ChoiceLatentClassSetup,
           "Attendance classes need that many attributes.");
    }
  } else {
    structure.classes = requested <= 1 || requested > kMostClasses ? 3 : requested;
  }
  if (options.discrete_choice->random_regret) {
    // ;Regret=n: the last n classes minimise regret, the others maximise utility.
    const auto power = static_cast<size_t>(std::max(options.discrete_choice->regret_power, 0));
    structure.regret_classes = power > 0 && power <= structure.classes ? power : structure.classes;
  }
  return structure;
}

// Names of at most 8 characters, one in each class: a repeated one takes a digit in its sixth
// character.
void MakeClassLabelsUnique(Engine& engine, std::vector<std::string>& labels) {
  constexpr size_t kMostChanges = 5;
  size_t changes = 0;
  for (size_t i = 1; i < labels.size(); ++i) {
    for (char digit = '1'; digit <= '9' && changes < kMostChanges; ++digit) {
      if (std::find(labels.begin(), labels.begin() + static_cast<ptrdiff_t>(i), labels[i]) ==
          labels.begin() + static_cast<ptrdiff_t>(i)) {
        break;
      }
      std::string changed = labels[i];
      changed.resize(std::max<size_t>(changed.size(), 6), ' ');
      changed[5] = digit;
      engine.out().Line("('Constructed name ',A8,' was not unique. Changed to ',A8)", labels[i],
                        changed);
      labels[i] = changed;
      ++changes;
    }
  }
}

// The parameters of the model as the fit sees them: labels, start values, what is fixed or tied.
struct ClassParameters {
  std::vector<std::string> labels;
  RestrictedStart start{Vector{}};
};

// ;Fix=n: the first n + 1 classes are one; ;Fix=names: those coefficients are one in every class.
struct ClassFixing {
  size_t tied_classes = 0;
  std::vector<size_t> tied_coefficients;
};

ClassFixing ReadClassFixing(Engine& engine, const ModelOptions& options,
                            const UtilitySpecification& utilities, size_t classes) {
  ClassFixing fixing;
  const OptionText& fix = options.parameters.fix;
  if (!fix || fix->empty() || options.parameters.restrictions) return fixing;
  if (const std::optional<double> n = ParseNumber(*fix)) {
    if (*n < 1 || *n > static_cast<double>(classes - 1) || *n != std::floor(*n)) {
      Fail(engine, Message::ChoiceLatentClassSetup,
           "FIX=# must specify 1 up to C-1 fixed classes.");
    }
    fixing.tied_classes = static_cast<size_t>(*n);
    return fixing;
  }
  for (const std::string_view name : Split(*fix, ',')) {
    const auto found = std::ranges::find_if(utilities.coefficients, [&](const auto& c) {
      return UpperCaseText(c.label) == UpperCaseText(Trim(name));
    });
    if (found == utilities.coefficients.end()) {
      Fail(engine, Message::ChoiceLatentClassSetup,
           "LCModel: Your ;FIX=list contains an unknown name.");
    }
    fixing.tied_coefficients.push_back(static_cast<size_t>(found - utilities.coefficients.begin()));
  }
  return fixing;
}

// The parameters of a tree in each class after the coefficients of the utilities: the
// coefficients of the nests' attributes and the inclusive value parameters, with their labels and
// their starts as its fit sets them, fixed where it fixes them.
struct ClassTree {
  std::vector<std::string> labels;
  RestrictedStart start{Vector{}};  // of the coefficients of the utilities, then the tree's
};

ClassParameters ParametersOf(Engine& engine, const ModelOptions& options,
                             const UtilitySpecification& utilities,
                             const LatentClassChoiceLikelihood& likelihood,
                             const ClassStructure& structure, const TermList& characteristics,
                             VectorView logit, const ClassTree& tree) {
  const size_t classes = structure.classes;
  const size_t k = likelihood.coefficient_count();
  const size_t z = likelihood.characteristic_count();
  const size_t count = likelihood.parameter_count();
  if (count > kMostParameters) {
    Fail(engine, Message::ChoiceLatentClassSetup,
         "Latent class model has too many paramaters (#C*K).");
  }
  ClassParameters parameters;
  std::vector<std::string>& labels = parameters.labels;
  std::vector<std::string> first;
  for (const ChoiceCoefficient& coefficient : utilities.coefficients) {
    first.push_back(Cut(coefficient.label, 6));
  }
  for (const std::string& label : tree.labels) first.push_back(Cut(label, 6));
  for (size_t c = 0; c < classes; ++c) {
    std::vector<std::string> own;
    for (const std::string& label : first) own.push_back(label + '|' + ClassCharacter(c));
    MakeClassLabelsUnique(engine, own);
    labels.insert(labels.end(), own.begin(), own.end());
  }
  for (size_t c = 0; c < classes; ++c) {
    for (const Term& term : characteristics) {
      labels.push_back(Cut(TermName(engine.data(), term), 6) + '_' + ClassCharacter(c));
    }
  }
  if (structure.scaled) {
    for (size_t c = 0; c < classes; ++c) {
      labels.push_back(std::string("Cls") + ClassCharacter(c) + "_Scl");
    }
  }

  // The start: the logit's coefficients in the first class, a little less in the others.
  Vector start(count);
  for (size_t c = 0; c < classes; ++c) {
    const double factor = c == 0 || structure.attended ? 1.0 : kStartOfFurtherClasses;
    for (size_t a = 0; a < k; ++a) {
      start[c * k + a] = a < logit.size() ? factor * logit[a] : tree.start.values[a];
    }
  }
  if (structure.scaled) {
    for (size_t c = 0; c + 1 < classes; ++c) {
      start[likelihood.first_scale() + c] = kStartOfScales * static_cast<double>(c + 1);
    }
  }
  RestrictedStart& restricted = parameters.start;
  restricted = RestrictedStart(std::move(start));
  std::vector<ParameterRule>& rules = restricted.rules;
  const auto tie = [&](size_t parameter, size_t to) { rules[parameter].label = rules[to].label; };
  const auto fix = [&](size_t parameter) {
    restricted.values[parameter] = 0;
    restricted.Fix(parameter, 0);
  };
  // What the specification of the utilities and of the tree fixes, it fixes in every class.
  for (size_t a = 0; a < k; ++a) {
    std::optional<double> held;
    if (a < utilities.coefficients.size()) {
      held = utilities.coefficients[a].fixed;
    } else if (tree.start.is_fixed(a)) {
      held = tree.start.values[a];
    }
    if (held) {
      for (size_t c = 0; c < classes; ++c) {
        restricted.values[c * k + a] = *held;
        restricted.Fix(c * k + a, *held);
      }
    }
  }
  const ClassFixing fixing = ReadClassFixing(engine, options, utilities, classes);
  if (structure.attended) {
    const std::string_view pattern = kAttendancePatterns[structure.attended - 2];
    for (size_t c = 0; c < classes; ++c) {
      for (size_t a = 0; a < k; ++a) {
        if (c > 0 && !restricted.is_fixed(a)) tie(c * k + a, a);
        if (a < structure.attended && pattern[c * structure.attended + a] == '0') fix(c * k + a);
      }
    }
  } else {
    for (size_t c = 1; c <= fixing.tied_classes; ++c) {
      for (size_t a = 0; a < k; ++a) {
        if (!restricted.is_fixed(a)) tie(c * k + a, a);
      }
    }
    for (const size_t a : fixing.tied_coefficients) {
      for (size_t c = 1; c < classes; ++c) {
        if (!restricted.is_fixed(a)) tie(c * k + a, a);
      }
    }
  }
  // The class probabilities: the last class's coefficients are 0; with ;Fix=C-1 all are, and the
  // classes equally likely; with a smaller n the first n + 1 classes have the same.
  const size_t membership = likelihood.first_membership();
  for (size_t v = 0; v < z; ++v) {
    fix(membership + (classes - 1) * z + v);
    for (size_t c = 0; c + 1 < classes; ++c) {
      if (fixing.tied_classes + 1 == classes) {
        fix(membership + c * z + v);
      } else if (c > 0 && c <= fixing.tied_classes) {
        tie(membership + c * z + v, membership + v);
      }
    }
  }
  if (structure.scaled) fix(likelihood.first_scale() + classes - 1);

  // ;Rst: over the coefficients of the classes, unless ;Fix ties them.
  const ParameterOptions& given = options.parameters;
  if (given.restrictions && !structure.attended) {
    RestrictedStart listed(Vector(restricted.values.begin(),
                                  restricted.values.begin() + static_cast<ptrdiff_t>(classes * k)));
    try {
      listed = WithRestrictions(
          engine,
          StartRules{.restrictions = given.restrictions,
                     .restriction_scalars = ReadRestrictionScalars(engine, *given.restrictions)},
          std::move(listed));
    } catch (const CommandError&) {
      Fail(engine, Message::ChoiceClassRestrictions,
           "Found an error in your ;RST setup. Please check.");
    }
    if (listed.constraints) {
      Fail(engine, Message::ChoiceClassRestrictions,
           "Found an error in your ;RST setup. Please check.");
    }
    for (size_t j = 0; j < classes * k; ++j) {
      restricted.values[j] = listed.values[j];
      rules[j] = listed.rules[j];
    }
  }
  // ;Start: as many values as there are free parameters, in their order; any other list is left.
  if (given.start && !given.start->starts_with("LO")) {
    const std::optional<Vector> values = TryReadGivenStart(engine, given);
    const ParameterMap map = restricted.Map();
    if (values && values->size() == map.free_count()) {
      restricted.values = map.ExpandFreeParameters(*values);
      restricted.given = true;
    }
  }
  return parameters;
}

// The characteristics of each individual, read on its first situation.
Matrix CharacteristicsOfIndividuals(const ChoiceSample& sample) {
  const ChoiceLayout& layout = sample.data.layout;
  const Matrix& values = sample.situation_covariates;
  Matrix z(layout.individuals.size(), values.columns() + 1);
  for (size_t i = 0; i < layout.individuals.size(); ++i) {
    z(i, 0) = 1;
    const size_t s = layout.individuals[i].begin;
    for (size_t v = 0; v < values.columns(); ++v) z(i, v + 1) = values(s, v);
  }
  return z;
}

// What is kept of each individual at the estimates: the posterior class probabilities and the
// coefficients that they weight, and what follows of each situation at those coefficients.
struct IndividualResults {
  Matrix posterior;     // an individual a row
  Matrix coefficients;  // sum over c of P(c | i) b(c)
};

IndividualResults ResultsOfIndividuals(const LatentClassChoiceLikelihood& likelihood, VectorView b,
                                       size_t individuals) {
  const size_t classes = likelihood.classes();
  const size_t k = likelihood.coefficient_count();
  IndividualResults results{.posterior = Matrix(individuals, classes),
                            .coefficients = Matrix(individuals, k)};
  std::vector<Vector> class_coefficients;
  for (size_t c = 0; c < classes; ++c) {
    class_coefficients.push_back(likelihood.ClassCoefficients(b, c));
  }
  for (size_t i = 0; i < individuals; ++i) {
    const Vector posterior = likelihood.Posterior(b, i);
    for (size_t c = 0; c < classes; ++c) {
      results.posterior(i, c) = posterior[c];
      for (size_t a = 0; a < k; ++a) {
        results.coefficients(i, a) += posterior[c] * class_coefficients[c][a];
      }
    }
  }
  return results;
}

// What ;Prob=, ;Utility=, ;IVB= and ;Cprob= keep of each row when some classes minimise regret, or
// the classes are trees: of each form of the classes, random utility and random regret, its own
// probability, utility and inclusive value at the mean of its classes' parameters over the
// individual's posterior, the two forms weighted by their posterior probabilities. Of one form
// alone, that form at the individual's posterior parameters; of a tree, with P(j|branch) and the
// inclusive value of the row's branch.
SituationPredictions PredictionsOfClassForms(const ChoiceSample& sample,
                                             const LatentClassChoiceLikelihood& likelihood,
                                             VectorView b, const IndividualResults& results) {
  // A utility is bounded before it is exponentiated.
  constexpr double kLargest = 100;
  const ChoiceLayout& layout = sample.data.layout;
  const size_t rows = layout.row_count();
  const size_t k = likelihood.coefficient_count();
  const size_t attributes = sample.data.attributes.columns();
  const auto* tree = dynamic_cast<const NestedLogitSituations*>(&likelihood.of_class(0).model());
  Vector probability(rows);
  Vector utility(rows);
  Vector inclusive(rows);
  Vector conditional(tree ? rows : 0);
  Vector at(k);
  for (size_t i = 0; i < layout.individuals.size(); ++i) {
    for (const bool regret : {false, true}) {
      double weight = 0;
      std::ranges::fill(at, 0.0);
      const SituationLikelihood* form = nullptr;
      for (size_t c = 0; c < likelihood.classes(); ++c) {
        if (likelihood.is_regret_class(c) != regret) continue;
        form = &likelihood.of_class(c);
        const double tau = results.posterior(i, c);
        weight += tau;
        AddScaled(at, tau, likelihood.ClassCoefficients(b, c));
      }
      if (!form || !(weight > 0)) continue;
      Scale(at, 1 / weight);
      for (size_t s = layout.individuals[i].begin; s < layout.individuals[i].end; ++s) {
        const Block own = layout.situations[s];
        const Vector parameters = likelihood.WithHeld(at);
        Vector u = form->SituationUtilities(s, parameters);
        for (double& value : u) value = std::clamp(value, -kLargest, kLargest);
        Vector p(own.size());
        const SituationPoint point{.situation = s,
                                   .rows = own,
                                   .situations = {s, s + 1},
                                   .utility = u,
                                   .parameters = VectorView(parameters).subspan(attributes)};
        form->model().Probabilities(point, p);
        Vector branch(own.size());
        if (tree) {
          Vector within(own.size());
          Vector limb(own.size());
          Vector trunk(own.size());
          tree->BranchValues(
              point, {.conditional = within, .branch = branch, .limb = limb, .trunk = trunk});
          for (size_t r = own.begin; r < own.end; ++r) {
            conditional[r] += weight * within[r - own.begin];
          }
        } else {
          const double largest = std::ranges::max(u);
          double sum = 0;
          for (const double value : u) sum += std::exp(value - largest);
          std::ranges::fill(branch, largest + std::log(sum));
        }
        for (size_t r = own.begin; r < own.end; ++r) {
          probability[r] += weight * p[r - own.begin];
          utility[r] += weight * u[r - own.begin];
          inclusive[r] += weight * branch[r - own.begin];
        }
      }
    }
  }
  SituationPredictions predictions{.rows = sample.rows};
  const auto add = [&](std::string name, Vector values) {
    predictions.outputs.push_back(
        {std::move(name), [values = std::move(values)](VectorView) { return values; }});
  };
  Vector choice = PredictedAlternatives(layout, probability);
  add("P(j)", std::move(probability));
  add("U(j)", std::move(utility));
  add("Choice", std::move(choice));
  add("IV(branch)", std::move(inclusive));
  if (tree) add("P(j|branch)", std::move(conditional));
  return predictions;
}

// What the steps after the fit take of the latent class logit: the probabilities of each situation
// are those of the classes, weighted by the posterior probabilities of the classes given the
// choice observed in that situation. An effect holds the posterior of the data as observed: the
// change moves the probabilities within each class. A scenario takes the posterior at its changed
// attributes, the probability of the observed choice of each class being that of the scenario.
class LatentClassPredictor : public ChoicePredictor {
 public:
  LatentClassPredictor(const ChoiceSample& sample, const LatentClassChoiceLikelihood& likelihood)
      : sample_(sample), likelihood_(likelihood) {}

  Vector RowProbabilities(const ChoiceData& data, VectorView b) const override {
    return Mixture(data.layout, ClassProbabilities(data, b), ObservedPosteriors(b));
  }

  // Among fewer alternatives, the probabilities of each class among them; a choice outside them
  // tells nothing of the class, whose probability is then the prior.
  Vector ScenarioProbabilities(const ChoiceData& data, VectorView b,
                               const std::vector<bool>& listed) const override {
    const std::span<const double> amounts = AmountsOf(data.responses);
    const bool all = std::ranges::find(listed, false) == listed.end();
    // At the data as observed, and of the responses that have no amounts, the fit's posterior.
    if ((all && &data == &sample_.data) || amounts.empty()) return RowProbabilities(data, b);
    std::vector<Vector> of_class = ClassProbabilities(data, b);
    const ChoiceLayout& layout = data.layout;
    if (!all) {
      for (Vector& p : of_class) {
        for (size_t s = 0; s < layout.situation_count(); ++s) {
          const Block rows = layout.situations[s];
          double sum = 0;
          for (size_t r = rows.begin; r < rows.end; ++r) {
            if (!listed[layout.alternative[r]]) p[r] = 0;
            sum += p[r];
          }
          if (!(sum > 0)) continue;
          for (size_t r = rows.begin; r < rows.end; ++r) p[r] /= sum;
        }
      }
    }
    Matrix log_terms(layout.situation_count(), of_class.size());
    for (size_t c = 0; c < of_class.size(); ++c) {
      for (size_t s = 0; s < layout.situation_count(); ++s) {
        double term = 0;
        const Block rows = layout.situations[s];
        for (size_t r = rows.begin; r < rows.end; ++r) {
          if (amounts[r] > 0) term += amounts[r] * std::log(of_class[c][r]);
        }
        log_terms(s, c) = term;
      }
    }
    return Mixture(layout, of_class, Posteriors(layout, std::move(log_terms), b));
  }

  // Of logit classes, the probabilities among fewer alternatives are those among all made to add
  // up to 1; the regrets and the nests depend on every alternative present.
  bool TakesListedAlternatives() const override {
    for (size_t c = 0; c < likelihood_.classes(); ++c) {
      if (likelihood_.is_regret_class(c) ||
          dynamic_cast<const NestedLogitSituations*>(&likelihood_.of_class(c).model())) {
        return false;
      }
    }
    return true;
  }

 private:
  // The probability of each row of `data` in each class.
  std::vector<Vector> ClassProbabilities(const ChoiceData& data, VectorView b) const {
    std::vector<Vector> of_class;
    for (size_t c = 0; c < likelihood_.classes(); ++c) {
      of_class.push_back(SituationPredictor(likelihood_.of_class(c))
                             .RowProbabilities(data, likelihood_.ModelParametersOf(b, c)));
    }
    return of_class;
  }

  static Vector Mixture(const ChoiceLayout& layout, const std::vector<Vector>& of_class,
                        const Matrix& posterior) {
    Vector probabilities(layout.row_count());
    for (size_t c = 0; c < of_class.size(); ++c) {
      for (size_t s = 0; s < layout.situation_count(); ++s) {
        const Block rows = layout.situations[s];
        for (size_t r = rows.begin; r < rows.end; ++r) {
          probabilities[r] += posterior(s, c) * of_class[c][r];
        }
      }
    }
    return probabilities;
  }

  // Of each situation of the sample, P(c | its choice) = pi(c) P(choice | c) / sum over classes.
  Matrix ObservedPosteriors(VectorView b) const {
    const ChoiceLayout& layout = sample_.data.layout;
    Matrix log_terms(layout.situation_count(), likelihood_.classes());
    for (size_t c = 0; c < likelihood_.classes(); ++c) {
      const Vector log_likelihoods =
          likelihood_.of_class(c).SituationLogLikelihoods(likelihood_.ModelParametersOf(b, c));
      for (size_t s = 0; s < layout.situation_count(); ++s) log_terms(s, c) = log_likelihoods[s];
    }
    return Posteriors(layout, std::move(log_terms), b);
  }

  // The posterior of each situation from the log probability of its choice in each class.
  Matrix Posteriors(const ChoiceLayout& layout, Matrix posterior, VectorView b) const {
    // The probability of a choice is taken to be at least this.
    const double kLeastLogProbability = std::log(1e-300);
    const size_t classes = likelihood_.classes();
    for (size_t s = 0; s < layout.situation_count(); ++s) {
      for (size_t c = 0; c < classes; ++c) {
        const double term = posterior(s, c);
        posterior(s, c) =
            std::isnan(term) ? kLeastLogProbability : std::max(term, kLeastLogProbability);
      }
    }
    for (size_t i = 0; i < layout.individuals.size(); ++i) {
      const Vector priors = likelihood_.Priors(b, i);
      for (size_t s = layout.individuals[i].begin; s < layout.individuals[i].end; ++s) {
        const std::span<double> terms = posterior.row(s);
        for (size_t c = 0; c < classes; ++c) terms[c] += std::log(priors[c]);
        NormalizeLogTerms(terms);
      }
    }
    return posterior;
  }

  const ChoiceSample& sample_;
  const LatentClassChoiceLikelihood& likelihood_;
};

// The rows of the data of each individual's situations.
EstimationSample RowsOfIndividual(const ChoiceSample& sample, size_t individual) {
  const ChoiceLayout& layout = sample.data.layout;
  const Block situations = layout.individuals[individual];
  EstimationSample rows;
  for (size_t r = layout.situations[situations.begin].begin;
       r < layout.situations[situations.end - 1].end; ++r) {
    rows.rows.push_back(sample.rows[r]);
  }
  return rows;
}

// Stores one value of each individual on all the rows of its situations, 0 on the other rows of
// the sample.
void KeepOfIndividuals(Engine& engine, const ChoiceSample& sample, VariableId variable,
                       const std::function<double(size_t)>& value) {
  EstimationSample all;
  for (size_t p = 0; p < engine.sample().size(); ++p) all.rows.push_back(engine.sample()[p]);
  StoreSeries(engine, all, variable, Vector(all.rows.size(), 0.0));
  EstimationSample rows;
  Vector values;
  for (size_t i = 0; i < sample.data.layout.individuals.size(); ++i) {
    const EstimationSample own = RowsOfIndividual(sample, i);
    rows.rows.insert(rows.rows.end(), own.rows.begin(), own.rows.end());
    values.resize(rows.rows.size(), value(i));
  }
  StoreSeries(engine, rows, variable, values);
}

// ;Classp=names: the posterior probability of each class, and the most likely class after them;
// one name takes the most likely class alone.
void KeepClassProbabilities(Engine& engine, const TermList& names, const ChoiceSample& sample,
                            const IndividualResults& results) {
  const size_t classes = results.posterior.columns();
  const auto most_likely = [&](size_t i) {
    const VectorView p = results.posterior.row(i);
    return static_cast<double>(std::ranges::max_element(p) - p.begin() + 1);
  };
  for (size_t v = 0; v < names.size(); ++v) {
    const VariableId variable = names[v].variable;
    if (names.size() == 1 || v == classes) {
      KeepOfIndividuals(engine, sample, variable, most_likely);
    } else {
      KeepOfIndividuals(engine, sample, variable,
                        [&](size_t i) { return results.posterior(i, v); });
    }
  }
}

// ;Classp=names: as many as the classes, one more, or one; ONE is none of them.
TermList CheckedClassProbabilityNames(Engine& engine, const ModelOptions& options, size_t classes) {
  TermList names = options.mixture->probability_variables;
  if (names.empty()) return names;
  if (names.size() != classes && names.size() != classes + 1 && names.size() != 1) {
    ReportNumberedMessage(engine, Message::ChoiceClassProbabilityList,
                          "Wrong number of variables given in ;CLASSP=list.");
    return {};
  }
  bool one = false;
  for (const Term& term : names) {
    if (term.is_one()) {
      ReportNumberedMessage(engine, Message::ChoiceClassProbabilityList,
                            ";CLASSP=list contains ONE. Cannot save P(j|i) in ONE.");
      one = true;
    }
  }
  return one ? TermList{} : names;
}

// ;Par=names(coefficients): which coefficient each variable receives; without the list, the
// first ones in order.
std::vector<size_t> KeptCoefficients(Engine& engine, const ModelOptions& options,
                                     const UtilitySpecification& utilities) {
  const MixtureOptions& mixture = *options.mixture;
  const size_t count = mixture.parameter_variables.size();
  std::vector<size_t> kept;
  if (!mixture.kept_parameters) {
    for (size_t k = 0; k < std::min(count, utilities.coefficients.size()); ++k) kept.push_back(k);
    return kept;
  }
  constexpr size_t kLongestList = 301;
  const std::string& text = *mixture.kept_parameters;
  const size_t close = text.find(')');
  if (text.empty() || text.front() != '(' || close == std::string::npos || close > kLongestList) {
    Fail(engine, Message::ChoiceKeptParameterList, ";PAR=namelist(lclist). Error in lclist.");
  }
  for (const std::string_view name : Split(std::string_view(text).substr(1, close - 1), ',')) {
    const auto found = std::ranges::find_if(utilities.coefficients, [&](const auto& c) {
      return UpperCaseText(c.label) == UpperCaseText(Trim(name));
    });
    if (found == utilities.coefficients.end()) {
      Fail(engine, Message::ChoiceKeptParameterList,
           ";PAR=namelist(lclist). Unknown name in lclist");
    }
    kept.push_back(static_cast<size_t>(found - utilities.coefficients.begin()));
  }
  if (kept.size() != count) {
    Fail(engine, Message::ChoiceKeptParameterList,
         ";PAR=namelist(lclist).Lists must be same length.");
  }
  return kept;
}

std::string ModelTitle(const ClassStructure& structure) {
  if (structure.scaled) return "Scaled Latent Class MNL Model";
  if (structure.attended) return "Endog. Attrib. Choice LC Model";
  return "Latent Class Logit Model";
}

std::vector<ParameterBlock> BlocksOf(Engine& engine, const LatentClassChoiceLikelihood& likelihood,
                                     const ClassStructure& structure,
                                     const std::vector<std::string>& labels) {
  const size_t classes = structure.classes;
  const size_t k = likelihood.coefficient_count();
  const size_t z = likelihood.characteristic_count();
  std::vector<ParameterBlock> blocks;
  const auto add = [&](std::string heading, size_t first, size_t count, BlockRole role) {
    ParameterBlock block{.heading = std::move(heading), .role = role};
    for (size_t j = first; j < first + count; ++j) {
      block.parameters.push_back({labels[j], KeptLabel(engine, labels[j])});
    }
    blocks.push_back(std::move(block));
  };
  for (size_t c = 0; c < classes; ++c) {
    add(format::Text("('Random ',A7,' parameters in latent class -->>',I3)",
                     likelihood.is_regret_class(c) ? "regret " : "utility", c + 1),
        c * k, k, c == 0 ? BlockRole::Index : BlockRole::Unnamed);
  }
  for (size_t c = 0; c < classes; ++c) {
    add(format::Text("('This is THETA(',I2.2,') in class probability model.')", c + 1),
        likelihood.first_membership() + c * z, z, BlockRole::Unnamed);
  }
  if (structure.scaled) {
    add("Scale Factors for Class Taste Parameters", likelihood.first_scale(), classes,
        BlockRole::Scale);
  }
  return blocks;
}

std::vector<std::string> NotesOf(Engine& engine, const ModelOptions& options,
                                 const ChoiceSample& sample, const ClassStructure& structure,
                                 const Vector& average_priors, const Fit& fit) {
  std::vector<std::string> notes;
  if (fit.outer_product_fallback) notes.emplace_back("BHHH estimator used for asymp. variance");
  notes.push_back(format::Text("('Number of latent classes = ',I12)", structure.classes));
  constexpr size_t kClassesShown = 6;
  if (structure.classes <= kClassesShown) {
    notes.emplace_back("Average Class Probabilities");
    std::string line = "   ";
    for (const double p : average_priors) line += format::Text("(F6.3)", p);
    notes.push_back(line);
  }
  const Grouping& periods = options.panel.periods;
  if (periods.variable || periods.size > 0) {
    notes.push_back(format::Text("(A3,' model with panel has',I8,' groups')", "LCM",
                                 sample.data.layout.individuals.size()));
    notes.push_back(periods.variable
                        ? format::Text("('Variable number of obs./group =',A8)",
                                       TermName(engine.data(), Term(*periods.variable)))
                        : format::Text("('Fixed number of obsrvs./group= ',I8)", periods.size));
  }
  if (structure.regret_classes > 0) {
    notes.emplace_back("Behavioral Model: Minimum Random Regret");
  }
  return notes;
}

}  // namespace

void FitLatentClassChoiceModel(Engine& engine, const ModelOptions& options,
                               const ChoiceModel& model, const ChoiceSample& sample,
                               const ChoiceBaseline& baseline,
                               std::optional<double> kept_constants) {
  const UtilitySpecification& utilities = model.utilities;
  const bool nested = model.tree.branch_count() > 1;
  if (nested) {
    if (model.tree.trunks.size() > 1 || model.tree.trunks.front().limbs.size() > 1) {
      Fail(engine, Message::ChoiceLatentClassLevels, "Latent class TARNEX allows only two levels.");
    }
    if (options.discrete_choice->random_regret || options.mixture->scaled_classes ||
        !model.scale_covariates.empty()) {
      FailNotAvailable(engine,
                       "The regret, scaled or heteroscedastic latent class form of a nested logit");
    }
  }
  if (options.mixture->random_within_classes) {
    FailNotAvailable(engine, "The latent class model with random parameters within classes");
  }
  if (!std::holds_alternative<Choices>(sample.data.responses) && options.discrete_choice->ranks) {
    Fail(engine, Message::ChoiceConflictingKinds,
         "Ranks data may not be used with with HEV/MNP/GNL/LCM/NLRP model");
  }
  const ClassStructure structure = StructureOf(engine, options, utilities.coefficients.size());
  const bool regret_only = structure.regret_classes == structure.classes;
  const LogitSituations logit_model(sample.data);
  const Units individuals = Units::Groups(sample.units, kSituationsPerThread / 8);
  const SituationLikelihood utility(sample.data, logit_model, individuals,
                                    regret_only ? UtilityForm::RandomRegret : UtilityForm::Linear);
  std::optional<SituationLikelihood> regret;
  if (structure.regret_classes > 0 && !regret_only) {
    regret.emplace(sample.data, logit_model, individuals, UtilityForm::RandomRegret);
  }
  // Of a tree, each class's choices follow the nested logit, with parameters of its own; the
  // multinomial logit starts their coefficients, and the tree's fit the rest.
  ClassTree tree;
  Vector held;
  std::optional<NestedLogitFit> tree_model;
  if (nested) {
    RestrictedStart logit_start(LogitStartValues(utilities, baseline));
    tree_model.emplace(engine, options, model.tree, utilities, sample, logit_start,
                       Vector(utilities.coefficients.size()), individuals);
    // The classes' own are the coefficients and the parameters of the branches; those of the one
    // limb and the one trunk, the last two, are held at their values.
    constexpr size_t kHeldLevels = 2;
    const RestrictedStart& start = tree_model->start();
    const size_t own = start.values.size() - kHeldLevels;
    tree.start = RestrictedStart(Vector(start.values.begin(), start.values.begin() + own));
    for (size_t j = 0; j < own; ++j) tree.start.rules[j] = start.rules[j];
    held.assign(start.values.begin() + own, start.values.end());
    for (const ParameterBlock& block : tree_model->Blocks()) {
      for (const ParameterName& name : block.parameters) tree.labels.push_back(name.name);
    }
    tree.labels.resize(own - utilities.coefficients.size());
  }
  const LatentClassChoiceLikelihood likelihood(
      nested ? tree_model->likelihood() : utility, regret ? &*regret : nullptr,
      CharacteristicsOfIndividuals(sample), structure, held);
  const TermList& characteristics = options.mixture->class_covariates;
  const TermList probability_names =
      CheckedClassProbabilityNames(engine, options, structure.classes);
  const std::vector<size_t> kept_coefficients = KeptCoefficients(engine, options, utilities);

  // What is kept of the rows and the individuals at the estimates, and the steps after the fit.
  const auto steps_after = [&](VectorView estimates, const SymmetricMatrix& covariance,
                               const IndividualResults& individual) {
    KeepClassProbabilities(engine, probability_names, sample, individual);
    for (size_t v = 0; v < kept_coefficients.size(); ++v) {
      KeepOfIndividuals(engine, sample, options.mixture->parameter_variables[v].variable,
                        [&](size_t i) { return individual.coefficients(i, kept_coefficients[v]); });
    }
    const SituationPredictions predictions =
        structure.regret_classes > 0 || nested
            ? PredictionsOfClassForms(sample, likelihood, estimates, individual)
            : LogitAtIndividualCoefficients(sample, individual.coefficients);
    KeepRowResults(engine, options, predictions, estimates, true);
    const LatentClassPredictor predictor(sample, likelihood);
    const PredictedChoiceModel predicted{.model = model,
                                         .sample = sample,
                                         .predictor = predictor,
                                         .kind = PredictedModelKind::LatentClass,
                                         .estimates = ToVector(estimates),
                                         .covariance = covariance,
                                         .full = true};
    ReportAlternativeStatistics(engine, options, model, sample, predictor, estimates);
    RunChoiceModelPostEstimation(engine, options, predicted);
  };
  // ;Use: the model at the estimates of the last, B, in place of a fit.
  if (options.discrete_choice->use) {
    const Vector estimates = PreviousEstimates(engine, likelihood.parameter_count());
    ReportPreviousEstimates(engine, likelihood, estimates, ModelTitle(structure), sample.used());
    return steps_after(
        estimates, SymmetricMatrix(0),
        ResultsOfIndividuals(likelihood, estimates, sample.data.layout.individuals.size()));
  }

  FitRequest request = FitRequest::From(options);
  request.covariance.information = Curvature::Hessian;
  request.covariance.falls_back_to_outer_product = true;
  request.covariance.singular = Message::ChoiceCovarianceSingular;
  request.covariance.singular_text = MessageText(Message::CovarianceSingular);
  EstimationSample units = sample.units;
  units.clusters.reset();
  ClassParameters parameters{.start = RestrictedStart(Vector{})};
  const MixtureRecipe recipe{
      .pooled =
          [&] {
            RestrictedStart start(LogitStartValues(utilities, baseline));
            for (size_t a = 0; a < utilities.coefficients.size(); ++a) {
              if (const auto held = utilities.coefficients[a].fixed) start.Fix(a, *held);
            }
            std::optional<Fit> fit = FitQuietly(engine, utility, start, request.OnTheWay());
            if (!fit) {
              Fail(engine, Message::ChoiceFitFailed, "Failure estimating DISCRETE CHOICE model.");
            }
            return *fit;
          },
      .mixture =
          [&](const Fit&) {
            return MixedModel{std::shared_ptr<const Likelihood>(&likelihood, [](auto*) {}), {}};
          },
      .start =
          [&](const Fit& pooled) {
            parameters = ParametersOf(engine, options, utilities, likelihood, structure,
                                      characteristics, pooled.estimates, tree);
            if (structure.classes > 1 && !parameters.start.given) {
              std::vector<size_t> priors;
              for (size_t place = likelihood.first_membership(); place < likelihood.first_scale();
                   ++place) {
                priors.push_back(place);
              }
              FitRequest apart = request;
              apart.Prefer(SearchMethod::Bfgs);
              parameters.start.values =
                  ApartWithEqualPriors(engine, likelihood, parameters.start, apart, priors);
            }
            return parameters.start;
          },
      .search = std::nullopt,
      .report =
          [&](const MixtureFit& fitted) {
            const Fit& fit = fitted.fit;
            const size_t individual_count = sample.data.layout.individuals.size();
            Vector average(structure.classes);
            for (size_t i = 0; i < individual_count; ++i) {
              AddScaled(average, 1.0 / static_cast<double>(individual_count),
                        likelihood.Priors(fit.estimates, i));
            }
            FitNotes fit_notes = FitLines(options, sample, model.choices, utilities, baseline, fit,
                                          kept_constants, fitted.pooled.log_likelihood);
            std::vector<std::string> notes = std::move(fit_notes.lines);
            for (std::string& line : NotesOf(engine, options, sample, structure, average, fit)) {
              notes.insert(notes.end() - 1, std::move(line));
            }
            ModelSummary summary{.title = ModelTitle(structure),
                                 .restricted = RestrictedModel{baseline.no_coefficients, 0},
                                 .notes = std::move(notes)};
            summary.sample = {.dependent = "Choice",
                              .weights = sample.weighted ? sample.units.weights.name() : "",
                              .observations = sample.used()};
            ModelReport report = LikelihoodReport(engine, options, sample.units, fit, summary);
            report.table.layout.blocks = BlocksOf(engine, likelihood, structure, parameters.labels);
            report.table.dependent = sample.response_name;
            report.short_name = "LCMLogit";
            // Every parameter of B, the fixed ones too.
            report.scalars.kreg = fit.estimates.size();
            const double logl = fit.log_likelihood;
            report.statistics = {
                {"Log-L", logl},
                {"R2nocoef", 1 - logl / baseline.no_coefficients},
                {"R2consts", 1 - logl / kept_constants.value_or(baseline.constants_only)}};
            if (fit_notes.pseudo_r_squared) {
              report.scalars.others.push_back({"PSEUDOR2", *fit_notes.pseudo_r_squared});
            }
            const size_t k = likelihood.coefficient_count();
            report.scalars.others.push_back({"N_CLASS", static_cast<double>(structure.classes)});
            report.scalars.others.push_back({"LC_KREG", static_cast<double>(k)});
            Matrix classes(structure.classes, k);
            for (size_t c = 0; c < structure.classes; ++c) {
              for (size_t a = 0; a < k; ++a) classes(c, a) = fit.estimates[c * k + a];
            }
            report.matrices.push_back({"B_LC", std::move(classes)});
            const IndividualResults individual =
                ResultsOfIndividuals(likelihood, fit.estimates, individual_count);
            const MixtureOptions& mixture = *options.mixture;
            if (options.parameters.keep_all && mixture.parameter_variables.empty()) {
              report.matrices.push_back({"BETA_I", individual.coefficients});
              if (probability_names.empty()) {
                report.matrices.push_back({"CLASSP_I", individual.posterior});
              }
            }
            ReportAndStore(engine, options, report);
            engine.table<KeptChoiceEstimates>() = {parameters.labels, fit.estimates};
            steps_after(fit.estimates, fit.covariance, individual);
          }};
  EstimateMixture(engine, request, units, recipe);
}

}  // namespace rorode
