// The ;Fcn= list of the random parameters: the laws of its letters, its entries read, and the
// random coefficients moved to the front of the utilities.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/mixture_options.h"
#include "common/scanning.h"
#include "common/text.h"
#include "format/format.h"
#include "tarnex/random_parameter_steps.h"
#include "tarnex/random_parameters.h"

namespace rorode {
namespace {

// The brackets of an entry open and close within so many characters.
constexpr size_t kOpeningReach = 19;
// The distances run from the start of the entry to its opening bracket and from there to the
// closing one. So up to 19 characters may stand before the bracket, sign and blanks included, and
// up to 28 between the two.
constexpr size_t kClosingReach = 29;

// The letter typed in ;Fcn= is kept apart from the letter inside the law, which heads the label of
// the spread. They differ for V, whose law carries A, so its spread label starts with "As".
struct LawOfLetter {
  char letter;
  RandomLaw law;
};

// Letters are looked up here in capitals only. F, H and S are absent on purpose of the lookup:
// ReadEntry turns them into U, D and N before it asks for a law. The array size has to follow the
// number of rows, since a row too few would leave an entry with a zero letter.
constexpr std::array<LawOfLetter, 20> kLaws{{
    {'N', {'N', TermLaw::Normal, CoefficientForm::Linear}},
    {'C', {'C', TermLaw::Normal, CoefficientForm::Linear, false}},
    {'L', {'L', TermLaw::Normal, CoefficientForm::BoundedExponential}},
    {'U', {'U', TermLaw::Uniform, CoefficientForm::Linear}},
    {'T', {'T', TermLaw::Triangular, CoefficientForm::Linear}},
    {'W', {'W', TermLaw::Weibull, CoefficientForm::Linear}},
    {'R', {'R', TermLaw::Weibull, CoefficientForm::BoundedExponential}},
    {'E', {'E', TermLaw::CentredErlang, CoefficientForm::Linear}},
    {'G', {'G', TermLaw::Erlang, CoefficientForm::Scaled, false}},
    {'D', {'D', TermLaw::Beta, CoefficientForm::Linear}},
    {'B', {'B', TermLaw::UnitBeta, CoefficientForm::Scaled, false}},
    {'X', {'X', TermLaw::Normal, CoefficientForm::Positive}},
    {'M', {'M', TermLaw::Normal, CoefficientForm::Negative}},
    {'V', {'A', TermLaw::UnitUniform, CoefficientForm::BoundedExponential}},
    {'P', {'P', TermLaw::CentredExponential, CoefficientForm::Linear}},
    {'Q', {'Q', TermLaw::Exponential, CoefficientForm::Scaled, false}},
    {'Z', {'Z', TermLaw::TruncatedNormal, CoefficientForm::Linear}},
    {'I', {'I', TermLaw::Gumbel, CoefficientForm::Linear}},
    {'J', {'J', TermLaw::Normal, CoefficientForm::Logistic}},
    // One-sided forms of the triangular, uniform and beta laws, whose spread is the mean.
    {'O', {'O', TermLaw::Triangular, CoefficientForm::Linear}},
}};

// Each pair holds the letter typed and the letter whose law it takes; ReadEntry also sets the
// spread factor to 1, so F is a uniform law whose spread equals its mean.
constexpr std::array<std::pair<char, char>, 2> kTiedLaws{{{'F', 'U'}, {'H', 'D'}}};

// Takes the leading run of 0s and 1s and stops at the first other character: "011,2" gives "011",
// and text that starts otherwise gives an empty pattern.
std::string_view Digits(std::string_view text) {
  size_t end = 0;
  while (end < text.size() && (text[end] == '0' || text[end] == '1')) ++end;
  return text.substr(0, end);
}

}  // namespace

namespace random_steps {

// The coefficient that a name stands for: a label, or an alternative, whose constant it is.
std::optional<size_t> CoefficientNamed(std::string_view name, const ChoiceSet& choices,
                                       const UtilitySpecification& utilities) {
  // Labels are searched before alternatives, so a coefficient whose label equals the name of an
  // alternative wins over that alternative's constant. Case does not matter in either search.
  const std::string wanted = UpperCaseText(name);
  for (size_t k = 0; k < utilities.coefficients.size(); ++k) {
    if (UpperCaseText(utilities.coefficients[k].label) == wanted) return k;
  }
  for (size_t j = 0; j < choices.labels.size(); ++j) {
    if (UpperCaseText(choices.labels[j]) != wanted) continue;
    for (const UtilityTerm& term : utilities.terms) {
      if (term.alternative != j || !term.term.is_one()) continue;
      // A constant shared with another alternative cannot be named by one of them: if CAR and BUS
      // have the same constant coefficient, neither name finds it, and only its own label does.
      const bool alone = std::ranges::none_of(utilities.terms, [&](const UtilityTerm& other) {
        return other.coefficient == term.coefficient && other.alternative != j;
      });
      if (alone) return term.coefficient;
    }
  }
  return std::nullopt;
}

// The alternative whose constant coefficient `k` is.
size_t AlternativeOfConstant(const UtilitySpecification& utilities, size_t k) {
  // The 0 returned when no constant is found is also the first alternative, so callers must
  // already know that `k` is a constant. AddMeansAndSpreads asks only for the random effects
  // model, whose list RandomEffectsText builds from constants.
  const auto term = std::ranges::find_if(utilities.terms, [&](const UtilityTerm& term) {
    return term.coefficient == k && term.term.is_one();
  });
  return term == utilities.terms.end() ? 0 : term->alternative;
}

// The random effects logit's own ;Fcn=: the constant of each alternative that has one, of normal
// law. It needs a full set of them.
std::string RandomEffectsText(Engine& engine, const ChoiceSet& choices,
                              const UtilitySpecification& utilities) {
  if (!utilities.full_constants) FailSpecification(engine, "REMLogit needs a full set of ASCs");
  // Builds text in the form the user would type, such as "A_CAR(N),A_BUS(N)$", so that
  // ReadFunctionList can read it like any other list. The closing $ is where that loop stops.
  std::string text;
  for (size_t j = 0; j < choices.size(); ++j) {
    for (const UtilityTerm& term : utilities.terms) {
      if (term.alternative != j || !term.term.is_one()) continue;
      if (!text.empty()) text += ',';
      text += utilities.coefficients[term.coefficient].label + "(N)";
    }
  }
  return text + "$";
}

}  // namespace random_steps

namespace {

using random_steps::CoefficientNamed;
using random_steps::Entry;
using random_steps::FailSpecification;

// Reads one entry of the form name(letter...) that starts at `at`, and leaves `at` at the start of
// the next one. Before the name may stand a minus; inside, first a point, then a star, then the
// letter of the law, then marks for the mean, the spread and the patterns. `spec` must already
// hold its scale, its class setting and its mean shifters, as they decide which forms are allowed.
Entry ReadEntry(Engine& engine, std::string_view text, size_t& at, const ChoiceSet& choices,
                const UtilitySpecification& utilities, const RandomParameters& spec) {
  const size_t open = text.find_first_of("([", at);
  if (open == std::string_view::npos || open - at > kOpeningReach) {
    FailSpecification(engine, "Spec for RPL mdl is label(type) or [..]. Type=N,C,L,U,T,S.");
  }
  Entry entry;
  std::string_view name = Trim(text.substr(at, open - at));
  if (name.starts_with('-')) {
    entry.parameter.sign = -1;
    name = Trim(name.substr(1));
  }
  const std::optional<size_t> coefficient = CoefficientNamed(name, choices, utilities);
  if (!coefficient) {
    FailSpecification(engine, format::Text("('Error, the following name is not a parameter:',A)",
                                           std::string(name)));
  }
  entry.coefficient = *coefficient;
  // Square brackets keep the entry out of the ;RPL= list: AddMeansAndSpreads holds all its mean
  // shifters, whatever its pattern says.
  entry.square = text[open] == '[';
  const size_t close = text.find_first_of(")]", open);
  if (close == std::string_view::npos || close - open > kClosingReach) {
    FailSpecification(engine, "Did not find closing ) or ] in FCN=...");
  }
  std::string_view inside = Trim(text.substr(open + 1, close - open - 1));
  if (inside.starts_with('.')) {
    entry.parameter.keep_individual = true;
    inside = Trim(inside.substr(1));
  }
  const bool wtp_space = inside.starts_with('*');
  if (wtp_space) {
    // This test also protects PlaceRandomParameters, which writes through spec.scale for such an
    // entry without testing it again.
    if (!spec.scale || spec.scale->scaled_logit) {
      FailNotAvailable(engine, "The willingness to pay space form of this model, FCN=label(*type)");
    }
    inside = Trim(inside.substr(1));
  }
  if (inside.empty()) {
    FailSpecification(engine, "Spec for RPL mdl is label(type) or [..]. Type=N,C,L,U,T,S.");
  }
  char letter = UpperCase(inside.front());
  inside = inside.substr(1);
  // Within latent classes the laws are the normal, uniform and triangular ones: the lognormal and
  // the others are taken as normal, and the command says so.
  if (spec.within_classes && RandomLawOf(letter) &&
      std::string_view("NCUTO").find(letter) == std::string_view::npos) {
    // Only letters that RandomLawOf knows are turned into N. An unknown one goes on unchanged, so
    // a mistyped letter still ends in the message below instead of passing as a normal law.
    WarnNotApplied(engine, "The law " + std::string(1, letter) + " of ;Fcn=" + UpperCaseText(name) +
                               ", taken as N,");
    letter = 'N';
  }
  // The scale keeps its law; the parameter itself is held at 1.
  if (wtp_space) {
    // "price(*t)" stores T for the scale and gives the parameter the law C, which the spread step
    // then treats like any C entry. A letter other than N, T or O is stored as C.
    entry.wtp_space = std::string_view("NTO").find(letter) != std::string_view::npos ? letter : 'C';
    letter = 'C';
  }
  // The letter itself is replaced, so the tests further down see U for a typed F. O needs no
  // replacement, having a row of its own in the table, and only gets its factor.
  for (const auto& [tied, as] : kTiedLaws) {
    if (letter == tied) letter = as, entry.parameter.spread_factor = 1.0;
  }
  if (letter == 'O') entry.parameter.spread_factor = 1.0;
  // S has no row in the table: it borrows the law of N, and its letter is put back afterwards so
  // that the label of its spread shows S.
  entry.parameter.skew = letter == 'S';
  const auto law = RandomLawOf(letter == 'S' ? 'N' : letter);
  if (!law) {
    FailSpecification(engine, "Spec for RPL mdl is label(type) or [..]. Type=N,C,L,U,T,S.");
  }
  entry.parameter.law = *law;
  if (entry.parameter.skew) entry.parameter.law.letter = 'S';
  // Each turn takes one mark and what belongs to it, so marks can follow each other:
  // "N,#01,0.5!10" gives the mean pattern "01", the factor 0.5 and the spread pattern "10". A
  // later factor replaces an earlier one.
  while (!inside.empty()) {
    const char mark = inside.front();
    inside = Trim(inside.substr(1));
    if (mark == '|') {
      // The whole rest is read as the number, so the fixed mean has to be the last mark of an
      // entry; "N|0.5!01" fails.
      const std::optional<double> value = ParseNumber(inside);
      if (!value) FailSpecification(engine, "In FCN=name(type|value), invalid value was found");
      entry.fixed_mean = *value;
      inside = {};
    } else if (mark == ',' && inside.starts_with('#')) {
      if (spec.mean_shifters.empty()) {
        FailSpecification(engine, "The #dddd format is used when ;RPL=list is present.");
      }
      entry.mean_pattern = std::string(Digits(inside.substr(1)));
      inside = Trim(inside.substr(1 + entry.mean_pattern.size()));
    } else if (mark == ',' && inside.starts_with('*')) {
      if (letter != 'U' && letter != 'T') {
        FailSpecification(engine, "In FCN=name(type,value), invalid value was found");
      }
      entry.parameter.spread_factor = 1.0;
      inside = Trim(inside.substr(1));
    } else if (mark == ',') {
      // The number ends at the next mark, which stays in `inside` for the next turn. The factor
      // makes the spread a multiple of the mean, and zero or less is refused.
      const size_t end = std::min(inside.find_first_of("!#,"), inside.size());
      const std::optional<double> value = ParseNumber(Trim(inside.substr(0, end)));
      if (!value || *value <= 0) {
        FailSpecification(engine, "In FCN=name(type,value), invalid value was found");
      }
      entry.parameter.spread_factor = *value;
      inside = Trim(inside.substr(end));
    } else if (mark == '!') {
      // The flag is needed because an empty pattern has a meaning of its own: "N!" excludes all
      // the spread shifters, whereas without "!" they all stay free.
      entry.spread_pattern_given = true;
      entry.spread_pattern = std::string(Digits(inside));
      inside = Trim(inside.substr(entry.spread_pattern.size()));
    } else {
      FailSpecification(engine, "Spec for RPL mdl is label(type) or [..]. Type=N,C,L,U,T,S.");
    }
  }
  at = close + 1;
  while (at < text.size() && (text[at] == ' ' || text[at] == ',')) ++at;
  return entry;
}

// The coefficients in their new order: `front` first, the others as they stood.
void MoveToTheFront(const std::vector<size_t>& front, UtilitySpecification& utilities) {
  // `front` must hold valid and distinct indices. With four coefficients and `front` {2, 0} the
  // order is 2, 0, 1, 3, and `place` is its inverse: the old 0 is now 1, the old 1 is 2, the old 2
  // is 0 and 3 stays.
  const size_t count = utilities.coefficients.size();
  std::vector<size_t> order = front;
  for (size_t k = 0; k < count; ++k) {
    if (std::ranges::find(front, k) == front.end()) order.push_back(k);
  }
  std::vector<size_t> place(count);
  for (size_t k = 0; k < count; ++k) place[order[k]] = k;
  std::vector<ChoiceCoefficient> coefficients;
  for (const size_t k : order) coefficients.push_back(utilities.coefficients[k]);
  utilities.coefficients = std::move(coefficients);
  // Whatever refers to a coefficient by index has to be translated along with the move, or the
  // utilities would silently use other coefficients. The lambda of a term is looked up only for
  // Box-Cox terms.
  for (UtilityTerm& term : utilities.terms) {
    term.coefficient = place[term.coefficient];
    if (term.box_cox) term.lambda = place[term.lambda];
  }
  if (utilities.lambda) utilities.lambda = place[*utilities.lambda];
  for (size_t& lambda : utilities.box_cox_lambdas) lambda = place[lambda];
}

}  // namespace

namespace random_steps {

std::vector<Entry> ReadFunctionList(Engine& engine, std::string_view text, const ChoiceSet& choices,
                                    const UtilitySpecification& utilities,
                                    const RandomParameters& spec) {
  std::vector<Entry> entries;
  for (size_t at = 0; at < text.size() && text[at] != '$';) {
    Entry entry = ReadEntry(engine, text, at, choices, utilities, spec);
    // Entries are compared by coefficient, not by name, as a constant can be named by its label
    // and by its alternative. A repeated one would break MoveToTheFront, which needs distinct
    // indices.
    if (std::ranges::any_of(entries,
                            [&](const Entry& e) { return e.coefficient == entry.coefficient; })) {
      FailSpecification(engine, format::Text("('Error, the following name is not a parameter:',A)",
                                             utilities.coefficients[entry.coefficient].label));
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

// From here on random parameter k is coefficient k, and the steps that add parameters index
// spec.random, the entries and the utilities with the same k. Entry::coefficient still holds the
// old place and must not be used afterwards.
void PlaceRandomParameters(std::vector<Entry>& entries, UtilitySpecification& utilities,
                           RandomParameters& spec) {
  std::vector<size_t> front;
  for (const Entry& entry : entries) front.push_back(entry.coefficient);
  MoveToTheFront(front, utilities);
  for (size_t k = 0; k < entries.size(); ++k) {
    entries[k].parameter.coefficient = k;
    spec.random.push_back(entries[k].parameter);
    ChoiceCoefficient& mean = utilities.coefficients[k];
    if (entries[k].fixed_mean) mean.fixed = entries[k].fixed_mean;
    if (entries[k].wtp_space) {
      spec.scale->wtp_space =
          ScaleHeterogeneity::WtpSpace{.parameter = k, .letter = *entries[k].wtp_space};
    }
    if (entries[k].parameter.spread_factor) {
      // Marks the mean as tied, under its own label unless it already has a tied label.
      // AddMeansAndSpreads later copies that label to the spread, which joins the two.
      mean.tied = true;
      if (mean.tied_label.empty()) mean.tied_label = mean.label;
    }
  }
}

}  // namespace random_steps

// Looks only at the characters behind each opening bracket, without reading names or laws, so it
// can be asked before the list is read. It allows the point before the star just as ReadEntry
// does; "price(.*N)" counts.
bool MarksWillingnessToPaySpace(const ModelOptions& options) {
  const OptionText& text = options.mixture->distributions;
  if (!text) return false;
  for (size_t open = text->find_first_of("(["); open != std::string::npos;
       open = text->find_first_of("([", open + 1)) {
    std::string_view inside = Trim(std::string_view(*text).substr(open + 1));
    if (inside.starts_with('.')) inside = Trim(inside.substr(1));
    if (inside.starts_with('*')) return true;
  }
  return false;
}

// Gives nothing for a letter without a row, F, H, S and small letters included, so callers convert
// first.
std::optional<RandomLaw> RandomLawOf(char letter) {
  for (const LawOfLetter& entry : kLaws) {
    if (entry.letter == letter) return entry.law;
  }
  return std::nullopt;
}

}  // namespace rorode
