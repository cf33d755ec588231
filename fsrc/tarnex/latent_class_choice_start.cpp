/*
 * Turns the latent class part of a command into what an estimation starts from: the number and
 * form of the classes, and one long parameter vector with labels, start values, fixings and ties.
 * The structure is settled first, since the vector's layout follows from it: a block of
 * coefficients for each class in turn, then the coefficients of the class probabilities, then the
 * scales if there are any. The pooled logit's estimates fill the blocks, slightly shrunk from
 * class to class. Fixings come before ties, ;Rst after both, and ;Start last, because it counts
 * the parameters that are still free. The random parameters model builds its own start but shares
 * the pooled fit, the labels, ;Rst, ;Start and the search that sets the classes apart.
 */
#include "tarnex/latent_class_choice_start.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/names.h"
#include "common/options/discrete_choice_options.h"
#include "common/options/mixture_options.h"
#include "common/output.h"
#include "common/scanning.h"
#include "common/text.h"
#include "estimation/estimate_latent_classes.h"
#include "estimation/maximum_likelihood.h"
#include "estimation/results/estimates_table.h"
#include "tarnex/choice_fit.h"
#include "tarnex/utility_specification.h"
namespace rorode {
namespace {

// Class c is written with the c-th of these: no T among them.
constexpr std::string_view kClassCharacters = "123456789ABCDEFGHIJKLMNOPQRSUV";
constexpr size_t kMostClasses = kClassCharacters.size();
// Compared with the length of the whole vector, so parameters that are later fixed or tied count
// too.
constexpr size_t kMostParameters = 300;
// Class c + 1 starts from the multinomial logit's coefficients times this to the power c: the
// second at 0.98 of them, and no two classes at the same point, where the likelihood is flat in
// their difference and a search from it stays with the classes alike.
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

// Takes the class counted from 0, below kMostClasses: 0 gives '1', 8 gives '9' and 9 gives 'A'.
char ClassCharacter(size_t c) { return kClassCharacters[c]; }
// ;Fix=n: the first n + 1 classes are one; ;Fix=names: those coefficients are one in every class.
struct ClassFixing {
  // How many classes after the first share its coefficients; 0 ties none.
  size_t tied_classes = 0;
  // Positions in the specification's coefficients, which are also the positions within a class's
  // block.
  std::vector<size_t> tied_coefficients;
};

// Yields no tie at all without ;Fix, with an empty one, or when ;Rst is given, which then takes
// its place. The text is tried as a number first and as a list of names only if that fails.
ClassFixing ReadClassFixing(Engine& engine, const ModelOptions& options,
                            const UtilitySpecification& utilities, size_t classes) {
  ClassFixing fixing;
  const OptionText& fix = options.parameters.fix;
  if (!fix || fix->empty() || options.parameters.restrictions) return fixing;
  if (const std::optional<double> n = ParseNumber(*fix)) {
    // With 4 classes 1, 2 and 3 pass, while 0, 4 and 2.5 are refused; the ties made from n thus
    // stay within the classes.
    if (*n < 1 || *n > static_cast<double>(classes - 1) || *n != std::floor(*n)) {
      Fail(engine, Message::ChoiceLatentClassSetup,
           "FIX=# must specify 1 up to C-1 fixed classes.");
    }
    fixing.tied_classes = static_cast<size_t>(*n);
    return fixing;
  }
  for (const std::string_view name : Split(*fix, ',')) {
    // Names match without regard to case or surrounding blanks, and the first coefficient with the
    // label is taken.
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
}  // namespace

// Needs the mixture and discrete choice options to be present; `betas` is the number of
// coefficients of the utilities.
ClassStructure StructureOf(Engine& engine, const ModelOptions& options, size_t betas) {
  const MixtureOptions& mixture = *options.mixture;
  ClassStructure structure{.scaled = mixture.scaled_classes};
  const size_t requested = mixture.classes;
  // The codes 102 to 104 ask for attendance classes, one for each subset of the first 2 to 4
  // attributes: 103 gives 3 attributes and 2 to the power 3, or 8, classes.
  if (requested >= 102 && requested <= 104) {
    structure.attended = requested - 100;
    structure.classes = size_t{1} << structure.attended;
    if (betas < structure.attended) {
      Fail(engine, Message::ChoiceLatentClassSetup,
           "Attendance classes need that many attributes.");
    }
  } else {
    // A count of 0 or 1, or one above the characters available, falls back to 3 classes, so there
    // are at least two classes in every case.
    structure.classes = requested <= 1 || requested > kMostClasses ? 3 : requested;
  }
  if (options.discrete_choice->random_regret) {
    // ;Regret=n: the last n classes minimise regret, the others maximise utility.
    const auto power = static_cast<size_t>(std::max(options.discrete_choice->regret_power, 0));
    // Without a usable n all classes minimise regret: of 4 classes, n = 2 gives 2, while 0 and 7
    // both give 4. A negative n was raised to 0 above, as it would become a huge number when made
    // unsigned.
    structure.regret_classes = power > 0 && power <= structure.classes ? power : structure.classes;
  }
  return structure;
}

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
  std::vector<std::string> first = utilities.labels();
  first.insert(first.end(), tree.labels.begin(), tree.labels.end());
  labels = ClassLabels(engine, first, classes);
  for (size_t c = 0; c < classes; ++c) {
    // One label for each characteristic, class by class; they line up with the parameters only if
    // the list has as many terms as the likelihood has characteristics.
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
    // The third class (c = 2) starts at 0.9604 of the logit, so 0.5 becomes 0.4802. Attendance
    // classes need no such spread: they share their coefficients and differ by which are held at
    // 0.
    const double factor =
        structure.attended ? 1.0 : std::pow(kStartOfFurtherClasses, static_cast<double>(c));
    for (size_t a = 0; a < k; ++a) {
      // Beyond the logit's coefficients come the tree's, which start alike in every class; the
      // tree's start counts the utilities' first, so the same index serves.
      start[c * k + a] = a < logit.size() ? factor * logit[a] : tree.start.values[a];
    }
  }
  if (structure.scaled) {
    // With 3 classes the logarithms start at 0.025 and 0.05, and the last stays at 0.
    for (size_t c = 0; c + 1 < classes; ++c) {
      start[likelihood.first_scale() + c] = kStartOfScales * static_cast<double>(c + 1);
    }
  }
  RestrictedStart& restricted = parameters.start;
  restricted = RestrictedStart(std::move(start));
  std::vector<ParameterRule>& rules = restricted.rules;
  // Parameters whose rules carry the same label are estimated as one.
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
    // Done before any tie, because the ties below pass over what is fixed in the first class.
    if (held) {
      for (size_t c = 0; c < classes; ++c) {
        restricted.values[c * k + a] = *held;
        restricted.Fix(c * k + a, *held);
      }
    }
  }
  // Read for attendance classes too, where n acts only on the class probabilities.
  const ClassFixing fixing = ReadClassFixing(engine, options, utilities, classes);
  if (structure.attended) {
    // For 2 attributes the classes read 11, 10, 01 and 00. The first class attends to everything,
    // so the pattern never fixes its coefficients and the others can be tied to them.
    const std::string_view pattern = kAttendancePatterns[structure.attended - 2];
    for (size_t c = 0; c < classes; ++c) {
      for (size_t a = 0; a < k; ++a) {
        if (c > 0 && !restricted.is_fixed(a)) tie(c * k + a, a);
        // The second class of 2 attributes reads digit 3, a 0, for its second attribute, which is
        // then held at 0. This follows the tie so that the fixing has the last word, also over a
        // value held by the specification.
        if (a < structure.attended && pattern[c * structure.attended + a] == '0') fix(c * k + a);
      }
    }
  } else {
    // With 4 classes and n = 2, the second and third classes join the first and the fourth stays
    // free.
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
      // Of 3 classes, n = 2 holds every coefficient at 0, while n = 1 ties the second class to the
      // first and leaves the third as the base. Without ;Fix neither case arises, since there are
      // at least two classes.
      if (fixing.tied_classes + 1 == classes) {
        fix(membership + c * z + v);
      } else if (c > 0 && c <= fixing.tied_classes) {
        tie(membership + c * z + v, membership + v);
      }
    }
  }
  // A logarithm of 0 is a scale of 1, against which the other classes' scales are measured.
  if (structure.scaled) fix(likelihood.first_scale() + classes - 1);

  // ;Rst: over the coefficients of the classes, unless ;Fix ties them.
  if (!structure.attended) RestrictTheClasses(engine, options, classes * k, restricted);
  // Must stay last: the number of values expected depends on every fixing and tie made above.
  StartAtTheGivenValues(engine, options, restricted);
  return parameters;
}

// Works on a fresh start made from the first `count` values alone, so the rules that come back
// replace those the blocks had. A caller that must keep earlier fixings puts them back afterwards,
// as the random parameters model does. Parameters past `count` keep their values and rules.
void RestrictTheClasses(Engine& engine, const ModelOptions& options, size_t count,
                        RestrictedStart& start) {
  const ParameterOptions& given = options.parameters;
  if (!given.restrictions) return;
  RestrictedStart listed(
      Vector(start.values.begin(), start.values.begin() + static_cast<ptrdiff_t>(count)));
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
  // Only values and rules for single parameters are copied back, so restrictions that leave
  // constraints across parameters cannot be carried over and are refused.
  if (listed.constraints) {
    Fail(engine, Message::ChoiceClassRestrictions,
         "Found an error in your ;RST setup. Please check.");
  }
  for (size_t j = 0; j < count; ++j) {
    start.values[j] = listed.values[j];
    start.rules[j] = listed.rules[j];
  }
}

void StartAtTheGivenValues(Engine& engine, const ModelOptions& options, RestrictedStart& start) {
  const ParameterOptions& given = options.parameters;
  if (!given.start || given.start->starts_with("LO")) return;
  const std::optional<Vector> values = TryReadGivenStart(engine, given);
  const ParameterMap map = start.Map();
  // Two classes of 3 coefficients with one constant each for the class probabilities make 8
  // parameters, the last fixed: 7 values are accepted and 8 are ignored. Accepted values are
  // spread to the tied places too, and the mark keeps StartTheClassesApart from replacing them.
  if (values && values->size() == map.free_count()) {
    start.values = map.ExpandFreeParameters(*values);
    start.given = true;
  }
}

Fit PooledLogitOfTheClasses(Engine& engine, const UtilitySpecification& utilities,
                            const ChoiceBaseline& baseline, const SituationLikelihood& logit,
                            const FitRequest& request) {
  RestrictedStart start(LogitStartValues(utilities, baseline));
  for (size_t a = 0; a < utilities.coefficients.size(); ++a) {
    // Held here as in the classes, so that the other estimates are those that go with the held
    // values.
    if (const auto held = utilities.coefficients[a].fixed) start.Fix(a, *held);
  }
  std::optional<Fit> fit = FitQuietly(engine, logit, start, request.OnTheWay());
  if (!fit) Fail(engine, Message::ChoiceFitFailed, "Failure estimating DISCRETE CHOICE model.");
  return *fit;
}

void StartTheClassesApart(Engine& engine, const Likelihood& likelihood, const FitRequest& request,
                          size_t classes, Block priors, RestrictedStart& start) {
  // A single class has nothing to be told apart from, and values from ;Start are kept as they are.
  if (classes < 2 || start.given) return;
  std::vector<size_t> places;
  for (size_t place = priors.begin; place < priors.end; ++place) places.push_back(place);
  // A copy, so that the preferred method does not carry over to the caller's own fit.
  FitRequest apart = request;
  apart.Prefer(SearchMethod::Bfgs);
  // Only the values change; the fixings and ties stay, so they must be complete before this call.
  start.values = ApartWithEqualPriors(engine, likelihood, start, apart, places);
}

Matrix CharacteristicsOfIndividuals(const ChoiceSample& sample, std::optional<size_t> count) {
  return CharacteristicsOfIndividuals(sample.data.layout, sample.situation_covariates, count);
}

Matrix CharacteristicsOfIndividuals(const ChoiceLayout& layout, const Matrix& values,
                                    std::optional<size_t> count) {
  // `count` may not exceed the columns there are. A smaller one leaves out trailing columns, such
  // as the shifters of the means that the random parameters model keeps at the end.
  const size_t columns = count.value_or(values.columns());
  Matrix z(layout.individuals.size(), columns + 1);
  for (size_t i = 0; i < layout.individuals.size(); ++i) {
    z(i, 0) = 1;
    // Values in an individual's later situations are not looked at, so a characteristic should be
    // constant over them.
    const size_t s = layout.individuals[i].begin;
    for (size_t v = 0; v < columns; ++v) z(i, v + 1) = values(s, v);
  }
  return z;
}

std::vector<std::string> ClassLabels(Engine& engine, const std::vector<std::string>& first,
                                     size_t classes) {
  std::vector<std::string> labels;
  for (size_t c = 0; c < classes; ++c) {
    std::vector<std::string> own;
    // INCOME2 in the second class becomes INCOME|2. INCOME1 would be cut to the same text, hence
    // the step below; between classes the last character already tells labels apart.
    for (const std::string& label : first) own.push_back(Cut(label, 6) + '|' + ClassCharacter(c));
    // A repeated name takes a digit in its sixth character.
    MakeLabelsUnique(engine, own, 1, 5);
    labels.insert(labels.end(), own.begin(), own.end());
  }
  return labels;
}
}  // namespace rorode
