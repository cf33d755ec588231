/*
 * Turns the text of the random-parameter options into a RandomParameterSpecification and fixes
 * where each parameter stands in the estimated vector. ReadRandomParameterSpecification has
 * FunctionReader parse the items and match them to the equations' variables, lists what is left as
 * nonrandom, and then adds effects, correlations and autocorrelation. The index methods build on
 * one another, each block starting where the one before ends, so a change in one count moves all
 * later blocks. CellsOfEffects later numbers, within each group, the levels of the effects that
 * were read.
 */
#include "panel_mixtures/random_parameters/mixture_specification.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string_view>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/names.h"
#include "common/options/mixture_options.h"
#include "common/options/regression_options.h"
#include "common/scanning.h"
#include "common/text.h"
#include "common/variable_list.h"
#include "estimation/gather_sample.h"
#include "estimation/model_setup.h"
#include "format/format.h"

namespace rorode {
namespace {

constexpr std::string_view kBadItem = "FCN for RP model is variable(t),<t> or [t]. t=N,T,or U.";
// Both limits count from the start of an item, name included: an opening bracket has to be among
// its first 18 characters and the closing one among its first 21.
constexpr size_t kBracketWithin = 18;
constexpr size_t kCloseWithin = 21;

[[noreturn]] void RefuseItem(Engine& engine, std::string_view text = kBadItem) {
  Fail(engine, Message::RandomParametersBadFunction, text);
}

struct Letter {
  char letter;
  RandomDistribution distribution;
};

// Several letters share a distribution and differ by the flags that ReadItem sets: C and * hold
// the spread at zero, O ties it to the mean, and S marks the closed skew normal.
constexpr Letter kLetters[] = {
    {'N', RandomDistribution::Normal},
    {'L', RandomDistribution::Lognormal},
    {'U', RandomDistribution::Uniform},
    {'T', RandomDistribution::Triangular},
    {'O', RandomDistribution::Triangular},
    {'H', RandomDistribution::HalfNormal},
    {'E', RandomDistribution::CentredExponential},
    {'S', RandomDistribution::Normal},
    {'W', RandomDistribution::LogInverseGaussian},
    {'G', RandomDistribution::LogGamma},
    {'A', RandomDistribution::Logistic},
    {'R', RandomDistribution::Rayleigh},
    {'C', RandomDistribution::Normal},
    {'*', RandomDistribution::Normal},
};

// The cast matters because toupper is undefined for a negative char.
char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// Reads the ;Fcn items in turn from `text`, marking the right-hand-side variables that they take.
class FunctionReader {
 public:
  FunctionReader(Engine& engine, const RandomParameterLists& lists, size_t shifters)
      : engine_(engine), lists_(lists), shifters_(shifters) {
    // One flag for each entry of each list, so that Place can tell which occurrences earlier items
    // have used.
    for (const TermList& list : lists.equations) taken_.emplace_back(list.size(), false);
  }

  // `text` must not be empty, as an item is read before any test. After a trailing comma the next
  // item is empty and is refused for want of a bracket.
  std::vector<RandomParameter> Read(std::string_view text) {
    std::vector<RandomParameter> random;
    size_t at = 0;
    while (true) {
      random.push_back(ReadItem(text, at));
      if (at >= text.size() || text[at] != ',') break;
      ++at;
    }
    return random;
  }

 private:
  // One item from `at`, which is left after its closing bracket.
  RandomParameter ReadItem(std::string_view text, size_t& at) {
    const std::string_view rest = text.substr(at);
    const size_t open = rest.substr(0, kBracketWithin).find_first_of("([<");
    if (open == std::string_view::npos) RefuseItem(engine_);
    const char bracket = rest[open];
    const std::string name = SqueezeBlanks(rest.substr(0, open));
    const std::optional<VariableId> variable =
        name.empty() ? std::nullopt : LookupVariable(engine_, name);
    if (!variable) RefuseItem(engine_, "Did not recognize variable name in FCN setup.");

    // The letter stands right after the bracket. A blank stands in for it when the text ends
    // there, and is refused because the table has no blank.
    const size_t letter_at = open + 1;
    const char letter = letter_at < rest.size() ? Upper(rest[letter_at]) : ' ';
    const auto found = std::ranges::find(kLetters, letter, &Letter::letter);
    RandomParameter parameter{.name = UpperCaseText(name)};
    if (found == std::end(kLetters)) RefuseItem(engine_);
    Place(parameter, *variable, bracket, letter);
    parameter.distribution = found->distribution;
    parameter.spread_held_at_zero = letter == 'C' || letter == '*';
    parameter.spread_tied_to_mean = letter == 'O';
    if (letter == 'S') {
      if (!lists_.frontier || *variable != VariableId::One) {
        Fail(engine_, Message::MixtureSpecificationConflict,
             "Closed skew normal is only for ONE in FRONTIER model.");
      }
      parameter.closed_skew_normal = true;
    }

    const std::string_view closers = ")]>";
    // Any of the three closers ends the item, whichever bracket opened it. The search starts at
    // the letter, which is known by now to be in the table and so no closer; the length taken next
    // therefore cannot wrap below zero.
    const size_t close = rest.substr(0, kCloseWithin).find_first_of(closers, letter_at);
    if (close == std::string_view::npos) RefuseItem(engine_);
    // What follows the letter: in x1(n,0.5) the letter is at 3 and the closer at 8, which leaves
    // ",0.5". A part after "|" is the mask of the mean shifters.
    std::string_view inside = rest.substr(letter_at + 1, close - letter_at - 1);
    const size_t bar = inside.find('|');
    const std::string_view mask = bar == std::string_view::npos ? "" : inside.substr(bar + 1);
    inside = inside.substr(0, bar);
    if (inside.starts_with(',')) {
      const std::string value = SqueezeBlanks(inside.substr(1));
      // With T, a star in place of the value ties the spread to the mean, just as the letter O
      // does. Anything else after the comma must resolve to a number, at which the mean is held.
      if (letter == 'T' && value.starts_with('*')) {
        parameter.spread_tied_to_mean = true;
      } else {
        parameter.mean_held = ResolveExpressionOperand(engine_, value);
        if (!parameter.mean_held) RefuseItem(engine_, "Value in (type,value) is not readable");
      }
    }
    parameter.shifted_by.assign(shifters_, true);
    if (mask.starts_with('#') && shifters_ > 0) {
      // One digit for each shifter, after the "#". With two shifters, #01 drops the first and
      // keeps the second; a shifter beyond the end of the mask is dropped. Without a mask all of
      // them apply.
      for (size_t h = 0; h < shifters_; ++h) {
        parameter.shifted_by[h] = h + 1 < mask.size() && mask[h + 1] == '1';
      }
    }
    // `close` counts from the start of this item, so it is added to `at` and not assigned.
    at += close + 1;
    return parameter;
  }

  // Finds the variable in the list that its bracket names, and takes it.
  void Place(RandomParameter& parameter, VariableId variable, char bracket, char letter) {
    // With a single list the kind of bracket makes no difference. Otherwise "(" names the first
    // list, "[" the second and "<" the third.
    const size_t equation = lists_.equations.size() == 1 ? 0
                            : bracket == '('             ? 0
                            : bracket == '['             ? 1
                                                         : 2;
    size_t offset = 0;
    // The regressor is a place among the coefficients of all lists laid end to end: with 4
    // variables in the first list, the second variable of the next is 4 + 1 = 5.
    for (size_t e = 0; e < equation && e < lists_.equations.size(); ++e) {
      offset += lists_.equations[e].size();
    }
    if (equation < lists_.equations.size()) {
      const TermList& list = lists_.equations[equation];
      for (size_t k = 0; k < list.size(); ++k) {
        // A taken entry is passed over, so a variable that stands twice in a list can be named
        // twice, each item getting its own coefficient. Once all are taken, a further item ends in
        // the error below, as does a bracket whose list does not exist.
        if (taken_[equation][k] || !list[k].is_variable() || list[k].variable != variable) continue;
        taken_[equation][k] = true;
        parameter.regressor = offset + k;
        parameter.equation = lists_.equations.size() == 1 ? 0 : equation;
        return;
      }
    }
    Fail(engine_, Message::RandomParametersNotInList,
         format::Text("('Variable in FCN=name',A1,'type',A1,' is not in RHS/RH2/HFN list.')",
                      std::string(1, bracket), std::string(1, letter)));
  }

  Engine& engine_;
  // Held by reference, so the lists must outlive the reader.
  const RandomParameterLists& lists_;
  size_t shifters_;
  std::vector<std::vector<bool>> taken_;
};

// ;Cor=list: a 0 or 1 for each element below the diagonal, row by row; a 0 holds it at 0.
std::vector<bool> ReadCorrelationPattern(Engine& engine, std::string_view text, size_t count) {
  // The number of values must be exactly that of the elements below the diagonal: 3 for three
  // random parameters, in the order (2,1), (3,1), (3,2). A value may be off 0 or 1 by 0.0001 at
  // most.
  std::vector<bool> free;
  for (const std::string_view item : SplitOutsideBrackets(text, ',')) {
    const std::optional<double> value = ResolveExpressionOperand(engine, SqueezeBlanks(item));
    if (!value) RefuseItem(engine, "Error found in ;COR=list of values.");
    if (std::abs(*value) > 1e-4 && std::abs(*value - 1) > 1e-4) {
      RefuseItem(engine, "COR=list must be 0s (zero) or 1s (nonzero) for Gamma");
    }
    free.push_back(*value >= 0.5);
  }
  if (free.size() != count) RefuseItem(engine, "Wrong number of values given in COR=list.");
  return free;
}

// Restrictions pass for the frontier alone; constraints are refused for every model.
void RefuseRestrictions(Engine& engine, const ModelOptions& options, bool frontier) {
  if (options.parameters.restrictions && !frontier) {
    Fail(engine, Message::MixtureOptionRefused,
         "The ;RST=list specification is not available for RPM.");
  }
  if (options.parameters.constraints) {
    Fail(engine, Message::MixtureOptionRefused,
         "The ;CML=list specification is not available for RPM.");
  }
}

constexpr size_t kLongestEffectItem = 100;
constexpr size_t kMostEffectNames = 10;
constexpr double kMostEffectCode = 50000;
constexpr size_t kMostEffectLevels = 40000;
constexpr double kCodeTolerance = 1e-4;

[[noreturn]] void RefuseEffects(Engine& engine, std::string_view text) {
  Fail(engine, Message::RandomEffectsListRefused, text);
}

// ;REM=list: items separated by commas, each the variables of one effect joined by "*".
std::vector<TermList> ReadRandomEffects(Engine& engine, std::string_view text) {
  std::vector<TermList> effects;
  size_t names = 0;
  for (const std::string_view item : SplitOutsideBrackets(text, ',')) {
    if (item.size() > kLongestEffectItem) {
      RefuseEffects(engine, "Expected to find comma, ; or $ in REM=list.");
    }
    // The star becomes a comma so that the ordinary reader of variable lists can take the item.
    // From firm*year,region come two effects, one of two variables and one of one, and the limit
    // on names counts all three.
    std::string list(item);
    std::ranges::replace(list, '*', ',');
    const std::optional<TermList> terms = TryExpandVariableList(engine, list);
    if (!terms || terms->empty() ||
        !std::ranges::all_of(*terms, [](const Term& term) { return term.is_variable(); })) {
      RefuseEffects(engine, "REM=spec... contains an unknown variable name.");
    }
    names += terms->size();
    if (names > kMostEffectNames) {
      RefuseEffects(engine, "REM=spec... can only involve 10 names in total.");
    }
    effects.push_back(*terms);
  }
  return effects;
}

}  // namespace

// The factor from a spread to a standard deviation. A uniform on (-1, 1) has variance 1/3 and a
// symmetric triangular on it 1/6, so a uniform's spread of 0.6 is a standard deviation of 0.346.
double RandomParameter::deviation_per_spread() const {
  switch (distribution) {
    case RandomDistribution::Uniform:
      return 1 / std::sqrt(3.0);
    case RandomDistribution::Triangular:
      return 1 / std::sqrt(6.0);
    default:
      return 1;
  }
}

size_t RandomParameterSpecification::correlation_count() const {
  const size_t r = random_count();
  return correlated ? r * (r - 1) / 2 : 0;
}

// Needs m < r, both from 0, as the elements run row by row below the diagonal. With 5 coefficients
// and 3 random parameters the spreads are at 5 to 7 and element (2,1) is at 5 + 3 + 1 + 1 = 10.
size_t RandomParameterSpecification::correlation(size_t r, size_t m) const {
  return coefficients + random_count() + r * (r - 1) / 2 + m;
}

size_t RandomParameterSpecification::mean_shift(size_t r, size_t h) const {
  return coefficients + random_count() + correlation_count() + r * mean_shifters.size() + h;
}

// Calling mean_shift with one row past the last gives the end of that block, whatever its size,
// even zero. The methods below use the same device.
size_t RandomParameterSpecification::spread_shift(size_t r, size_t g) const {
  return mean_shift(random_count(), 0) + r * spread_shifters.size() + g;
}

size_t RandomParameterSpecification::effect(size_t e) const {
  return spread_shift(random_count(), 0) + e;
}

size_t RandomParameterSpecification::autocorrelation(size_t r) const {
  return effect(effects.size()) + r;
}

// The place just past the last parameter, which is the count of them all.
size_t RandomParameterSpecification::size() const {
  return autocorrelation(autocorrelated ? random_count() : 0);
}

// Entry p is the regressor of the p-th coefficient as estimated, the nonrandom ones first and then
// the random ones as the command lists them.
std::vector<size_t> RandomParameterSpecification::CoefficientOrder() const {
  std::vector<size_t> order = nonrandom;
  for (const RandomParameter& parameter : random) order.push_back(parameter.regressor);
  return order;
}

RandomParameterSpecification ReadRandomParameterSpecification(Engine& engine,
                                                              const ModelOptions& options,
                                                              const RandomParameterLists& lists,
                                                              size_t own_parameters) {
  const MixtureOptions& mixture = *options.mixture;
  RefuseRestrictions(engine, options, lists.frontier);
  RandomParameterSpecification specification;
  for (const TermList& list : lists.equations) specification.coefficients += list.size();
  specification.draws = options.settings.draws;
  const std::string text = mixture.distributions ? SqueezeBlanks(*mixture.distributions) : "";
  // Shifters of means and spreads are taken up only when some parameter is random; without items
  // they stay empty and add no parameters.
  if (!text.empty()) {
    specification.mean_shifters = mixture.random_parameter_list;
    specification.spread_shifters = mixture.variance_covariates;
    specification.random =
        FunctionReader(engine, lists, specification.mean_shifters.size()).Read(text);
  }
  // Whatever no item has claimed is nonrandom, in increasing order of place.
  std::vector<bool> random(specification.coefficients, false);
  for (const RandomParameter& parameter : specification.random) random[parameter.regressor] = true;
  for (size_t k = 0; k < random.size(); ++k) {
    if (!random[k]) specification.nonrandom.push_back(k);
  }

  const std::string effects = mixture.random_effects ? SqueezeBlanks(*mixture.random_effects) : "";
  if (!effects.empty()) specification.effects = ReadRandomEffects(engine, effects);

  const size_t r = specification.random_count();
  const bool varying_spreads = !specification.spread_shifters.empty();
  // Correlation needs at least two random parameters, and it gives way without a message when the
  // spreads vary with covariates. Autocorrelation gives way in the same manner.
  specification.correlated = options.heterogeneity.correlated && r > 1 && !varying_spreads;
  // REGRESS reads ;AR1 as its own option.
  const bool ar1 = mixture.ar1 || (options.code == ModelCode::Regress && options.regression->ar1);
  specification.autocorrelated = ar1 && r > 0 && !varying_spreads;
  // The count is zero unless `correlated` is set, so this must come after it. All elements are
  // free unless a pattern is given.
  specification.free_correlations.assign(specification.correlation_count(), true);
  if (specification.correlated && mixture.correlation && !mixture.correlation->empty()) {
    specification.free_correlations =
        ReadCorrelationPattern(engine, *mixture.correlation, specification.correlation_count());
  }
  // The density's own parameters are outside the specification but count towards the size limit.
  CheckModelSize(engine, specification.size() + own_parameters);
  return specification;
}

// The result is indexed by effect and then by row.
std::vector<std::vector<size_t>> CellsOfEffects(Engine& engine,
                                                const RandomParameterSpecification& specification,
                                                const EstimationSample& sample) {
  // The codes of each variable, checked, and counted over all of them.
  std::vector<SeriesList> codes;
  size_t levels = 0;
  for (const TermList& effect : specification.effects) {
    codes.push_back(GatherSeries(engine, sample, effect));
    for (const Series& variable : codes.back()) {
      std::vector<double> taken;
      for (size_t row = 0; row < variable.size(); ++row) {
        const double x = variable[row];
        // Missing values are neither checked nor counted as levels.
        if (engine.data().IsMissingValue(x)) continue;
        const double v = std::trunc(x);
        if (v < 1 || v > kMostEffectCode || std::abs(x - v) > kCodeTolerance) {
          RefuseEffects(engine, format::Text("(A8,' is not an integer 1-50000. Obs.',I6,'=',F11.4)",
                                             variable.name(), sample.rows[row] + 1, x));
        }
        taken.push_back(v);
      }
      std::ranges::sort(taken);
      // std::ranges::unique returns the leftover tail, whose beginning ends the distinct values.
      // Codes 3, 1, 3 sort to 1, 3, 3 and give a count of 2. Without the sort, equal codes that
      // are apart would count twice.
      const size_t count = static_cast<size_t>(
          std::ranges::distance(taken.begin(), std::ranges::unique(taken).begin()));
      if (count < 2) {
        RefuseEffects(engine, format::Text("(A8,' takes only',I2,' values from 1 to 50000.')",
                                           variable.name(), count));
      }
      // The sum runs over the variables of all effects, so one that is in two effects counts
      // twice.
      levels += count;
      if (levels > kMostEffectLevels) {
        RefuseEffects(engine, "Effects variables take > 40,000 values. Too many.");
      }
    }
  }
  // The cells of each individual, in the order in which its rows reach them.
  std::vector<std::vector<size_t>> cells(codes.size(), std::vector<size_t>(sample.size(), 0));
  const GroupLayout& groups = sample.groups;
  for (size_t e = 0; e < codes.size(); ++e) {
    const SeriesList& variables = codes[e];
    std::vector<std::vector<double>> seen;
    std::vector<double> key(variables.size());
    for (size_t i = 0; i < groups.size(); ++i) {
      // Numbering starts again at 0 for each group, so the same codes in two groups are separate
      // cells.
      seen.clear();
      for (size_t row = groups[i].begin; row < groups[i].end; ++row) {
        for (size_t v = 0; v < variables.size(); ++v) key[v] = std::trunc(variables[v][row]);
        const auto found = std::ranges::find(seen, key);
        // For a new key `found` is the end, whose distance is the next free number, so the cell is
        // set before the key is added. Rows with keys (1,2), (1,3), (1,2) get cells 0, 1, 0.
        cells[e][row] = static_cast<size_t>(found - seen.begin());
        if (found == seen.end()) seen.push_back(key);
      }
    }
  }
  return cells;
}

}  // namespace rorode
