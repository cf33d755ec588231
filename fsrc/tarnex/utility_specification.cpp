/*
 * Turns the command's lists or equations into coefficients and terms, where a term joins an
 * alternative or a nest to a coefficient and a variable. ReadGenericForm and EquationReader both
 * write through one Builder, which looks after labels. ParseUtilities then appends the Box-Cox
 * lambdas and applies fixed values, starts, left-out alternatives, value sets and previous
 * estimates, in that order, a later step replacing what an earlier one set. Terms refer to
 * coefficients by index, so coefficients are appended but not moved or removed.
 */
#include "tarnex/utility_specification.h"

#include <algorithm>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/names.h"
#include "common/options/discrete_choice_options.h"
#include "common/output.h"
#include "common/scanning.h"
#include "common/text.h"
#include "estimation/restricted_start.h"
#include "format/format.h"
#include "tarnex/choice_tree.h"
#include "tarnex/latent_class_choice.h"

namespace rorode {
namespace {

// Labels read from the command are cut to this length before they are compared, so two names that
// agree in their first 8 characters mean the same coefficient.
constexpr size_t kLabelLength = 8;

// The most coefficients of the branches, limbs and trunks.
constexpr std::array<size_t, kTreeLevels> kMostNestCoefficients = {30, 15, 10};
// Indexed by level as the limits above are, and each text repeats its limit, so the two arrays
// must be changed together.
constexpr std::array<std::string_view, kTreeLevels> kTooManyNestCoefficients = {
    "Model is too large: Number of alphas up to 30. ",
    "Model is too large: Number of gammas up to 15. ",
    "Model is too large: Number of thetas up to 10. "};

std::string Truncated(std::string_view text, size_t length) {
  return std::string(text.substr(0, std::min(text.size(), length)));
}

// Holds the specification while it is being built. The indexes it hands out stay valid, but a
// reference to a coefficient may not outlast the next addition, which can move the vector. The
// engine and the choice set are held by reference and must outlive it.
class Builder {
 public:
  Builder(Engine& engine, const ChoiceSet& choices) : engine_(engine), choices_(choices) {}

  // A coefficient that the system names: a label already in use is changed until it is unique.
  size_t AddConstructed(std::string label, bool constant) {
    // Each try changes the label of the try before. If PRICE is in use it becomes PRICE1, and if
    // that is in use too, PRICE12. A constant keeps its first two characters free for the prefix:
    // A_BUS becomes A_1BUS, then A_21BUS. The stem is cut to make room for the digit, and the loop
    // ends after 100 tries at the latest.
    for (int digit = 1; Has(label); ++digit) {
      const std::string stem = label.substr(constant ? 2 : 0);
      label = constant ? "A_" + std::to_string(digit) + Truncated(stem, kLabelLength - 3)
                       : Truncated(stem, kLabelLength - 1) + std::to_string(digit % 10);
      if (digit > 99) break;
    }
    spec_.coefficients.push_back({std::move(label)});
    return spec_.coefficients.size() - 1;
  }

  // A coefficient that the user names: the same label is the same coefficient.
  size_t AddNamed(const std::string& label) {
    // The search comes before the limit, so a label already in the list can still be used when the
    // list is full.
    for (size_t k = 0; k < spec_.coefficients.size(); ++k) {
      if (spec_.coefficients[k].label == label) return k;
    }
    if (spec_.coefficients.size() >= kMostChoiceCoefficients) {
      Fail(engine_, Message::ChoiceTooManyParameters,
           "Model is too large: Number of betas up to 300.");
    }
    spec_.coefficients.push_back({label});
    return spec_.coefficients.size() - 1;
  }

  void AddTerm(size_t alternative, size_t coefficient, Term term, bool box_cox = false) {
    spec_.terms.push_back({alternative, coefficient, term, box_cox});
  }

  bool Has(std::string_view label) const {
    return std::ranges::any_of(spec_.coefficients,
                               [&](const ChoiceCoefficient& c) { return c.label == label; });
  }

  UtilitySpecification& spec() { return spec_; }
  Engine& engine() { return engine_; }
  const ChoiceSet& choices() { return choices_; }

 private:
  Engine& engine_;
  const ChoiceSet& choices_;
  UtilitySpecification spec_;
};

// The alternative TRAIN with the variable INCOME at j = 1 gives TRA_INC2. From the tenth
// alternative on, the digit is a star, which keeps the label within 8 characters.
std::string RowLabel(const std::string& alternative, const std::string& variable, size_t j) {
  const std::string digit = j + 1 > 9 ? "*" : std::to_string(j + 1);
  return Truncated(alternative, 3) + "_" + Truncated(variable, 3) + digit;
}

void ReadGenericForm(Builder& builder, const ModelOptions& options, bool one_row) {
  Engine& engine = builder.engine();
  const ChoiceSet& choices = builder.choices();
  const size_t alternatives = choices.size();
  const TermList& rhs = options.variables.rhs;
  const TermList rh2 = options.discrete_choice->constants_only ? TermList{} : options.variables.rh2;
  const bool constants = std::ranges::any_of(rhs, &Term::is_one);
  // The random effects logit names its constants, the random effects, "re" and the alternative.
  const std::string constant_prefix = options.discrete_choice->random_effects_verb ? "re" : "A_";
  TermList attributes;
  for (const Term& term : rhs) {
    if (!term.is_one()) attributes.push_back(term);
  }
  // Counted before anything is added. The last alternative gets neither a constant nor ;Rh2 terms,
  // so with 4 alternatives, 2 attributes, ONE and one ;Rh2 variable there are 2 + 3 + 3 = 8
  // coefficients.
  const size_t betas = (one_row ? attributes.size() / alternatives : attributes.size()) +
                       (constants ? alternatives - 1 : 0) + (alternatives - 1) * rh2.size();
  if (betas > kMostChoiceCoefficients) {
    Fail(engine, Message::ChoiceTooManyParameters,
         "Model is too large: Number of betas up to 300.");
  }

  if (one_row) {
    // With one row for a situation the list holds a variable for each alternative in turn. With 3
    // alternatives, variables 1 to 3 share ATTRIB01 and variables 4 to 6 share ATTRIB02, so a
    // remainder would leave an attribute without a variable for some alternative.
    if (attributes.size() % alternatives != 0) {
      Fail(engine, Message::ChoiceRhsNotMultipleOfChoices,
           "Number of RHS variables is not a multiple of # of choices.");
    }
    for (size_t a = 0; a < attributes.size() / alternatives; ++a) {
      const size_t k = builder.AddConstructed(format::Text("('ATTRIB',I2.2)", a + 1), false);
      for (size_t j = 0; j < alternatives; ++j) {
        builder.AddTerm(j, k, attributes[a * alternatives + j]);
      }
    }
  } else {
    // With a row for each alternative the same variable serves them all, under one coefficient.
    // AddBoxCoxLogitLambdas relies on these coefficients coming in the order of ;Rhs.
    for (const Term& term : attributes) {
      const size_t k = builder.AddConstructed(TermName(engine.data(), term), false);
      for (size_t j = 0; j < alternatives; ++j) builder.AddTerm(j, k, term);
    }
  }
  if (constants) {
    // The loop stops before the last alternative, which serves as the base: choice probabilities
    // depend on differences of utilities, so a constant in every one could not be estimated.
    for (size_t j = 0; j + 1 < alternatives; ++j) {
      const size_t k =
          builder.AddConstructed(constant_prefix + Truncated(choices.labels[j], 6), true);
      // A default Term is ONE, the constant.
      builder.AddTerm(j, k, Term{});
      ++builder.spec().constants;
    }
  }
  // The coefficients run by alternative, then by ;Rh2 term, so those of one alternative stand
  // together. Here too the last alternative is the base.
  for (size_t j = 0; j + 1 < alternatives; ++j) {
    for (const Term& term : rh2) {
      std::string label = term.is_one()
                              ? constant_prefix + Truncated(choices.labels[j], 6)
                              : RowLabel(choices.labels[j], TermName(engine.data(), term), j);
      // Blanks are taken out after the names are cut, so the label may be shorter than 8
      // characters, and it is this shortened label that AddConstructed compares.
      std::erase(label, ' ');
      const size_t k = builder.AddConstructed(label, term.is_one());
      builder.AddTerm(j, k, term);
      if (term.is_one()) ++builder.spec().constants;
    }
  }
}

// ---- U(names)=terms/...

struct CoefficientItem {
  // An item is written B, B(0.5) to start at 0.5, B[0.5] to fix it there, or B() and B[] to take
  // the value from the previous model.
  std::string label;
  std::optional<double> start;
  std::optional<double> fixed;
  bool from_previous_model = false;
};

// The nests of a tree, level by level, in its order, with the alternatives below each.
struct Nest {
  std::string name;
  std::vector<size_t> alternatives;
};

// Level 0 holds branches, 1 limbs and 2 trunks. A limb or trunk is added once its members are
// gathered, so it carries the alternatives of everything below it. Within a level the order is
// that of the tree, by which ParseTreeParameters later finds the nest of a term.
std::array<std::vector<Nest>, kTreeLevels> NestsOf(const ChoiceTree& tree) {
  std::array<std::vector<Nest>, kTreeLevels> nests;
  for (const ChoiceTree::Trunk& trunk : tree.trunks) {
    Nest t{trunk.name};
    for (const ChoiceTree::Limb& limb : trunk.limbs) {
      Nest l{limb.name};
      for (const ChoiceTree::Branch& branch : limb.branches) {
        nests[0].push_back({branch.name, branch.alternatives});
        l.alternatives.insert(l.alternatives.end(), branch.alternatives.begin(),
                              branch.alternatives.end());
      }
      t.alternatives.insert(t.alternatives.end(), l.alternatives.begin(), l.alternatives.end());
      nests[1].push_back(std::move(l));
    }
    nests[2].push_back(std::move(t));
  }
  return nests;
}

// Reads equations parted by slashes and adds their coefficients in the order in which they are
// first met. It holds a view of the text and a reference to the Builder, so both must outlive it;
// of the tree it keeps its own list of nests.
class EquationReader {
 public:
  EquationReader(Builder& builder, std::string_view text, const ChoiceTree& tree)
      : builder_(builder), text_(text), nests_(NestsOf(tree)) {}

  // An equation of the alternatives was read.
  bool of_alternatives = false;

  void ReadAll() {
    for (size_t begin = 0; begin < text_.size();) {
      // A slash inside brackets does not end an equation. After the last equation the end is the
      // size of the text, so the next begin lies past it and the loop stops; a slash at the very
      // end adds no empty equation.
      size_t end = FindOutside(text_, '/', begin);
      ReadEquation(text_.substr(begin, end - begin));
      begin = end + 1;
    }
  }

 private:
  // The place of c at or after `from`, outside brackets; the end of the text when there is none.
  static size_t FindOutside(std::string_view text, char c, size_t from) {
    // One depth serves the three kinds of brackets, without matching them by kind. In <B1,B2>*COST
    // the star is found at 7, while a search for a comma passes over the one inside the brackets
    // and gives the size of the text.
    int depth = 0;
    for (size_t i = from; i < text.size(); ++i) {
      if (text[i] == '(' || text[i] == '[' || text[i] == '<') ++depth;
      if (text[i] == ')' || text[i] == ']' || text[i] == '>') --depth;
      if (depth == 0 && text[i] == c) return i;
    }
    return text.size();
  }

  [[noreturn]] void Unknown(std::string_view at) {
    Fail(builder_.engine(), Message::ChoiceUnknownName,
         format::Text("('Unidentified name found in ',A)", Truncated(at, 30)));
  }

  void ReadEquation(std::string_view equation) {
    Engine& engine = builder_.engine();
    if (!equation.starts_with("U(")) {
      Fail(engine, Message::ChoiceExpectedEquation,
           "Expected equation specs. of form U(...) after MODEL:");
    }
    const size_t close = equation.find(')');
    if (close == std::string_view::npos) {
      Fail(engine, Message::ChoiceExpectedEquation,
           "Expected equation specs. of form U(...) after MODEL:");
    }
    // Numbers of alternatives, or of nests within one level; which of the two is told by `level`
    // alone, and this is why the names of one equation may not mix levels.
    std::vector<size_t> nodes;
    // 0 for alternatives, else 1 + the level of the nests.
    std::optional<size_t> level;
    const std::string_view names = equation.substr(2, close - 2);
    if (names == "*") {
      for (size_t j = 0; j < builder_.choices().size(); ++j) nodes.push_back(j);
      level = 0;
    } else {
      for (const std::string_view name : SplitAt(names, ',')) {
        const auto [at, node] = Resolve(name);
        if (level && *level != at) {
          Fail(engine, Message::ChoiceMixedLevels,
               "U(list) must define only choices,branches, or limbs.");
        }
        level = at;
        nodes.push_back(node);
      }
    }
    // The level is set by now: a star sets it, and a list splits into at least one name, which
    // either resolves or ends the command.
    if (*level == 0) of_alternatives = true;
    if (close + 1 >= equation.size() || equation[close + 1] != '=') {
      Fail(engine, Message::ChoiceNoEqualsSign,
           "An equals sign was not found where expected in defn.");
    }
    size_t begin = close + 2;
    // A plus sign before the first term is passed over, since it would otherwise part off an empty
    // term. An equation with nothing after the equals sign is accepted and adds no terms.
    if (begin < equation.size() && equation[begin] == '+') ++begin;
    while (begin < equation.size()) {
      const size_t end = FindOutside(equation, '+', begin);
      const std::string_view term = equation.substr(begin, end - begin);
      if (*level == 0) {
        ReadTerm(nodes, term);
      } else {
        ReadNestTerm(static_cast<TreeLevel>(*level - 1), nodes, term);
      }
      begin = end + 1;
    }
  }

  // An alternative, else a branch, a limb or a trunk of the tree.
  std::pair<size_t, size_t> Resolve(std::string_view name) {
    // When names coincide, an alternative is preferred to a nest, and a branch to a limb or a
    // trunk. A nest is looked up by the first 8 characters of the name given.
    if (const std::optional<size_t> j = builder_.choices().Find(name)) return {0, *j};
    for (size_t level = 0; level < kTreeLevels; ++level) {
      for (size_t n = 0; n < nests_[level].size(); ++n) {
        if (nests_[level][n].name == Truncated(name, kLabelLength)) return {level + 1, n};
      }
    }
    Unknown(name);
  }

  static std::vector<std::string_view> SplitAt(std::string_view text, char c) {
    std::vector<std::string_view> parts;
    size_t begin = 0;
    // The test lets begin equal the size, so an empty text gives one empty part and a closing
    // separator gives an empty last part: "A,B," is split into A, B and an empty name.
    while (begin <= text.size()) {
      const size_t end = FindOutside(text, c, begin);
      parts.push_back(text.substr(begin, end - begin));
      begin = end + 1;
    }
    return parts;
  }

  double Number(std::string_view text) {
    const std::optional<double> value = ResolveExpressionOperand(builder_.engine(), text);
    if (!value) {
      Fail(builder_.engine(), Message::ChoiceNotANumber,
           "Could not interpret string; expected to find number.");
    }
    return *value;
  }

  CoefficientItem ReadItem(std::string_view text) {
    CoefficientItem item;
    const size_t open = text.find_first_of("([");
    const size_t stray = text.find_first_of(")]");
    // A closing bracket ahead of the first opening one, or with none at all, is a fault; this is
    // settled before the label is cut off at the opening bracket.
    if (stray != std::string_view::npos && (open == std::string_view::npos || stray < open)) {
      Fail(builder_.engine(), Message::ChoiceMismatchedBracket,
           "Mismatched [ or ( in parameter value specification.");
    }
    // Without a bracket `open` is npos, and substr then takes the whole text as the label.
    item.label = Truncated(text.substr(0, open), kLabelLength);
    if (open == std::string_view::npos) return item;
    const char closing = text[open] == '(' ? ')' : ']';
    // The bracket must be closed by its own kind and as the last character, so B(0.5] and B(0.5)X
    // are both refused.
    if (text.back() != closing) {
      Fail(builder_.engine(), Message::ChoiceMismatchedBracket,
           "Mismatched [ or ( in parameter value specification.");
    }
    // Leaves out both brackets: for B1[0.5] the bracket is at 2 and the size is 7, so the value
    // has 7 - 2 - 2 = 3 characters.
    const std::string_view value = text.substr(open + 1, text.size() - open - 2);
    if (value.empty()) {
      item.from_previous_model = true;
      // The zero marks the item as fixed; ParseUtilities puts the previous estimate in its place
      // once the other settings have been read.
      if (closing == ']') item.fixed = 0.0;
      return item;
    }
    (closing == ')' ? item.start : item.fixed) = Number(value);
    return item;
  }

  // <a,b,...>: a label for each node; n_label stands for n copies.
  std::vector<CoefficientItem> ReadItems(std::string_view text, size_t nodes) {
    // A single label is repeated for every node, so the alternatives of U(list) share one
    // coefficient.
    if (!text.starts_with('<')) return std::vector<CoefficientItem>(nodes, ReadItem(text));
    if (!text.ends_with('>')) {
      Fail(builder_.engine(), Message::ChoiceLabelListSyntax,
           "Bad syntax in < ... number _ symbol,... >");
    }
    std::vector<CoefficientItem> items;
    for (const std::string_view part : SplitAt(text.substr(1, text.size() - 2), ',')) {
      const size_t underscore = part.find('_');
      // An underscore parts off a count when what precedes it reads as a number: 2_B is two copies
      // of B, while B_COST stays one label.
      const std::optional<int> count = underscore == std::string_view::npos
                                           ? std::nullopt
                                           : ParseDigitString(part.substr(0, underscore));
      // The count is checked before it decides how many copies are inserted, and may not exceed
      // the number of alternatives.
      if (count && (*count < 1 || static_cast<size_t>(*count) > builder_.choices().size())) {
        Fail(builder_.engine(), Message::ChoiceLabelListSyntax,
             "Bad syntax in < ... number _ symbol,... >");
      }
      const CoefficientItem item = ReadItem(count ? part.substr(underscore + 1) : part);
      items.insert(items.end(), count ? static_cast<size_t>(*count) : 1, item);
    }
    if (items.size() > nodes) {
      Fail(builder_.engine(), Message::ChoiceMoreLabelsThanNames,
           "# of parms in < list > greater than # choices in U(list)");
    }
    // Nodes beyond the end of the list get the label 0, which the readers of terms skip.
    // U(A,B,C)=<B1,B2>*X thus leaves X out of the utility of C.
    items.resize(nodes, CoefficientItem{"0"});
    return items;
  }

  struct VariablePart {
    Term term;
    bool box_cox = false;
  };

  VariablePart ReadVariablePart(std::string_view text) {
    Engine& engine = builder_.engine();
    const auto variable = [&](std::string_view name) {
      const std::optional<VariableId> id = LookupVariable(engine, name);
      if (!id) Unknown(name);
      return *id;
    };
    Term term;
    // No variable after the coefficient means the constant, as in U(A)=B.
    if (text.empty()) return {term};
    if ((text.starts_with("LOG(") || text.starts_with("BCX(")) && text.ends_with(')')) {
      const bool box_cox = text.starts_with("BCX(");
      if (!box_cox) term.kind = Term::Kind::Log;
      // Both LOG( and BCX( have 4 characters, and 5 with the closing bracket: LOG(COST) has 9,
      // which leaves the 4 of COST. BCX keeps the plain variable and raises a flag, by which
      // AddBoxCoxLambda later finds the term.
      term.variable = variable(text.substr(4, text.size() - 5));
      return {term, box_cox};
    }
    // The star after the coefficient is already cut off, so B*X*Y arrives here as X*Y. A star and
    // a bar both mean the product of two variables.
    const size_t join = text.find_first_of("*|");
    if (join != std::string_view::npos) {
      term.kind = Term::Kind::Product;
      term.variable = variable(text.substr(0, join));
      term.second = variable(text.substr(join + 1));
      return {term};
    }
    term.variable = variable(text);
    return {term};
  }

  void ReadTerm(const std::vector<size_t>& nodes, std::string_view text) {
    // The first star outside brackets parts the labels from the variable, so stars inside a value
    // or a list of labels do not count. Without a star the whole text is labels.
    const size_t star = FindOutside(text, '*', 0);
    const std::vector<CoefficientItem> items = ReadItems(text.substr(0, star), nodes.size());
    const VariablePart part = ReadVariablePart(star < text.size() ? text.substr(star + 1) : "");
    for (size_t i = 0; i < nodes.size(); ++i) {
      const CoefficientItem& item = items[i];
      if (item.label == "0") continue;
      // Asked before AddNamed, which would make the label known. The first mention of a label
      // settles its values: after B(1)*X, a later B(2)*Y still starts at 1.
      const bool is_new = !builder_.Has(item.label);
      const size_t k = builder_.AddNamed(item.label);
      ChoiceCoefficient& coefficient = builder_.spec().coefficients[k];
      if (is_new) {
        // A fixed value is the start as well, and a label without a value starts at 0.
        coefficient.start = item.fixed.value_or(item.start.value_or(0));
        coefficient.fixed = item.fixed;
        coefficient.from_previous_model = item.from_previous_model;
      }
      builder_.AddTerm(nodes[i], k, part.term, part.box_cox);
    }
  }

  void ReadNestTerm(TreeLevel level, const std::vector<size_t>& nodes, std::string_view text) {
    const size_t star = FindOutside(text, '*', 0);
    const std::vector<CoefficientItem> items = ReadItems(text.substr(0, star), nodes.size());
    const VariablePart part = ReadVariablePart(star < text.size() ? text.substr(star + 1) : "");
    if (part.box_cox) {
      FailNotAvailable(builder_.engine(), "The Box-Cox transformation BCX() in a nest's utility");
    }
    const auto at = static_cast<size_t>(level);
    // Each level has a list of its own, apart from that of the alternatives, so the same label at
    // two levels names two coefficients.
    std::vector<ChoiceCoefficient>& coefficients = builder_.spec().nest_coefficients[at];
    for (size_t i = 0; i < nodes.size(); ++i) {
      const CoefficientItem& item = items[i];
      if (item.label == "0") continue;
      auto found = std::ranges::find(coefficients, item.label, &ChoiceCoefficient::label);
      if (found == coefficients.end()) {
        if (coefficients.size() >= kMostNestCoefficients[at]) {
          Fail(builder_.engine(), Message::ChoiceTooManyParameters, kTooManyNestCoefficients[at]);
        }
        coefficients.push_back({.label = item.label,
                                .start = item.fixed.value_or(item.start.value_or(0)),
                                .fixed = item.fixed,
                                .from_previous_model = item.from_previous_model});
        // The push_back may have moved the list, so the iterator is taken anew before the
        // coefficient's number is worked out from it.
        found = coefficients.end() - 1;
      }
      builder_.spec().nest_terms.push_back(
          {.level = level,
           .nest = nodes[i],
           .coefficient = static_cast<size_t>(found - coefficients.begin()),
           .term = part.term,
           .alternatives = nests_[at][nodes[i]].alternatives});
    }
  }

  Builder& builder_;
  std::string_view text_;
  std::array<std::vector<Nest>, kTreeLevels> nests_;
};

// The command's text is in capitals; the system's labels, such as bcPRICE, may not be.
std::string LabelInCapitals(const ChoiceCoefficient& coefficient) {
  return UpperCaseText(coefficient.label);
}

// ;Fix=name[value],...
void ReadFixedValues(Engine& engine, std::string_view text, UtilitySpecification& spec) {
  size_t begin = 0;
  while (begin < text.size()) {
    const size_t open = text.find('[', begin);
    // A missing opening bracket is passed on as npos, and the test below refuses both cases
    // together.
    const size_t close = open == std::string_view::npos ? open : text.find(']', open);
    // The lengths are limited too: a name has at most 8 characters and the text between the
    // brackets at most 19. A bracket left out is therefore likely to be noticed here instead of
    // joining two entries.
    if (open == std::string_view::npos || open - begin > kLabelLength ||
        close == std::string_view::npos || close - open > 20) {
      Fail(engine, Message::ChoiceFixSyntax, "Expected ;FIX=name[...]. Did not find [ or ].");
    }
    const std::string name = Truncated(text.substr(begin, open - begin), kLabelLength);
    const auto found = std::ranges::find(spec.coefficients, name, LabelInCapitals);
    if (found == spec.coefficients.end()) {
      Fail(engine, Message::ChoiceUnknownFixName,
           format::Text("('In ;FIX=name[...], name does not exist:',A8)", name));
    }
    const std::optional<double> value =
        ResolveExpressionOperand(engine, text.substr(open + 1, close - open - 1));
    if (!value) {
      Fail(engine, Message::ChoiceBadFixValue,
           format::Text("('Error in fixed parameter given for ',A8)", name));
    }
    // Both fields are set, so a start or a fixed value from an equation is replaced.
    found->start = *value;
    found->fixed = *value;
    begin = close + 1;
    // The comma between entries may be left out, so B1[0]B2[1] is read as two.
    if (begin < text.size() && text[begin] == ',') ++begin;
  }
}

// ;USET:(names)=values/(names)=[values]/...: start values, or fixed values in brackets. With
// unequal counts the shorter one is used.
void ReadValueSets(Engine& engine, std::string_view text, UtilitySpecification& spec) {
  size_t begin = 0;
  while (begin < text.size()) {
    const size_t end = std::min(text.find('/', begin), text.size());
    const std::string_view group = text.substr(begin, end - begin);
    const size_t close = group.find(')');
    // There must be a character after the closing bracket before it is compared with the equals
    // sign, hence the order of these tests.
    if (!group.starts_with('(') || close == std::string_view::npos || close + 1 >= group.size() ||
        group[close + 1] != '=') {
      Fail(engine, Message::ChoiceValueSetSyntax,
           "Syntax problem in ;USET:(names list)= list of values.");
    }
    std::vector<size_t> named;
    const std::string_view names = group.substr(1, close - 1);
    for (size_t from = 0; from <= names.size();) {
      const size_t comma = std::min(names.find(',', from), names.size());
      const std::string name = Truncated(names.substr(from, comma - from), kLabelLength);
      const auto found = std::ranges::find(spec.coefficients, name, LabelInCapitals);
      if (found == spec.coefficients.end()) {
        Fail(engine, Message::ChoiceUnknownValueSetName,
             ";USET: list of parms contains an unrecognized name.");
      }
      named.push_back(static_cast<size_t>(found - spec.coefficients.begin()));
      from = comma + 1;
    }
    std::string_view list = group.substr(close + 2);
    // Brackets must enclose the whole list, so the values of one group are either all fixed or all
    // starts.
    const bool fixed = list.starts_with('[') && list.ends_with(']');
    if (fixed) list = list.substr(1, list.size() - 2);
    const std::optional<OptionValues> values = TryReadOptionValue(engine, list);
    if (!values || values->values.empty()) {
      Fail(engine, Message::ChoiceBadValueSetValues,
           "Problem reading values in ;USET:... list of values");
    }
    if (values->values.size() != named.size()) {
      ReportWarning(engine, Message::ChoiceUnequalValueSet,
                    "Warning, ;IUSET: # values not equal to # names");
    }
    // With 3 names and 2 values the first two names are set and the third keeps what it had, after
    // the warning above.
    for (size_t i = 0; i < std::min(named.size(), values->values.size()); ++i) {
      ChoiceCoefficient& coefficient = spec.coefficients[named[i]];
      coefficient.start = values->values[i];
      if (fixed) coefficient.fixed = values->values[i];
    }
    begin = end + 1;
  }
}

// ;IAS=names. A fault drops the list, and the model is fitted without the test.
std::vector<size_t> ReadOmittedAlternatives(Engine& engine, std::string_view text,
                                            const ChoiceSet& choices) {
  std::vector<size_t> omitted;
  size_t begin = 0;
  // A comma at the end leaves an empty name, which is looked up like the others and can drop the
  // list.
  while (begin <= text.size()) {
    const size_t end = std::min(text.find(',', begin), text.size());
    const std::optional<size_t> j = choices.Find(text.substr(begin, end - begin));
    if (!j) {
      ReportNumberedMessage(engine, Message::ChoiceUnknownOmittedName,
                            "Unidentified name in IIA list. Procedure omitted.");
      return {};
    }
    omitted.push_back(*j);
    begin = end + 1;
  }
  // The count is tested after the whole list is read, so an unknown name is reported in preference
  // to too many names.
  if (omitted.size() > kMostOmittedAlternatives) {
    ReportNumberedMessage(engine, Message::ChoiceTooManyOmitted,
                          "More than 5 names in IIA list. Limit is 5.");
    return {};
  }
  return omitted;
}

}  // namespace

std::vector<std::string> UtilitySpecification::labels() const {
  std::vector<std::string> names;
  for (const ChoiceCoefficient& coefficient : coefficients) names.push_back(coefficient.label);
  return names;
}

bool IsBoxCoxLogit(const ModelOptions& options) {
  const DiscreteChoiceOptions& choice = *options.discrete_choice;
  // Rankings, best-worst choices and a model of constants alone turn the Box-Cox logit off even
  // when it is asked for. The checks, the lambdas and the test of the data's form share this one
  // condition and so cannot disagree.
  return choice.box_cox && !choice.ranks && !choice.best_worst && !choice.constants_only;
}

std::vector<size_t> UtilitySpecification::box_cox_parameters() const {
  std::vector<size_t> parameters = box_cox_lambdas;
  if (lambda) parameters.push_back(*lambda);
  // The shared LAMBDA is appended to the copy last although its index may be the smallest, so the
  // indexes are sorted back into the order of the coefficients.
  std::ranges::sort(parameters);
  return parameters;
}

namespace {

// BCX(x) terms share one parameter LAMBDA, the last coefficient. Without ;Lambda it is held at 1;
// ;Lambda=value holds it at the value, and ;Lambda with more values leaves it free, from 1.
void AddBoxCoxLambda(Engine& engine, const ModelOptions& options, UtilitySpecification& spec) {
  if (std::ranges::none_of(spec.terms, &UtilityTerm::box_cox)) return;
  if (spec.coefficients.size() >= kMostChoiceCoefficients) {
    Fail(engine, Message::ChoiceTooManyParameters,
         "Model is too large: Number of betas up to 300.");
  }
  const std::vector<Limit>& given = options.limits.values;
  ChoiceCoefficient lambda{.label = "LAMBDA", .start = 1.0};
  // The transformation is (x^lambda - 1)/lambda, so held at 1 it gives x - 1, a shift of the
  // variable. One value of 0.5 fixes the parameter at 0.5; two values leave it free from 1.
  if (given.size() <= 1) lambda.fixed = given.empty() ? 1.0 : given.front().value;
  if (lambda.fixed) lambda.start = *lambda.fixed;
  // The index is taken before the coefficient is appended, when the size is still the place it
  // will have.
  spec.lambda = spec.coefficients.size();
  spec.coefficients.push_back(std::move(lambda));
  for (UtilityTerm& term : spec.terms) {
    if (term.box_cox) term.lambda = *spec.lambda;
  }
}

// The Box-Cox logit asks for ;BCL=list, of ;Rhs attributes, and takes its constants from ;Rh2.
void CheckBoxCoxLogit(Engine& engine, const ModelOptions& options) {
  const DiscreteChoiceOptions& choice = *options.discrete_choice;
  if (!IsBoxCoxLogit(options)) return;
  const TermList& rhs = options.variables.rhs;
  const auto fail = [&](std::string_view text) {
    Fail(engine, Message::ChoiceBoxCoxLogitSetup, text);
  };
  if (choice.box_cox_attributes.empty()) {
    fail("Box-Cox logit model command must include ;BCL=list");
  }
  if (rhs.empty()) fail("BCL=list must be used with RHS=list in command.");
  if (std::ranges::any_of(rhs, &Term::is_one))
    fail("ONE must be in RH2, not RHS for Box-Cox model");
  // AddBoxCoxLogitLambdas takes the place of an attribute in ;Rhs without testing that it is
  // there, and depends on this check.
  for (const Term& attribute : choice.box_cox_attributes) {
    if (std::ranges::find(rhs, attribute) == rhs.end()) {
      fail("ALL vars in BCL=list must appear in your RHS=list");
    }
  }
}

// Each attribute of ;BCL gets a lambda of its own, labelled "bc" and its coefficient's label, free
// from 1, by which every term of its ;Rhs coefficient is transformed. The ;Rhs coefficients come
// first, in the order of the list.
void AddBoxCoxLogitLambdas(Builder& builder, const ModelOptions& options) {
  UtilitySpecification& spec = builder.spec();
  const TermList& rhs = options.variables.rhs;
  std::vector<size_t> transformed;
  for (const Term& attribute : options.discrete_choice->box_cox_attributes) {
    // The place in ;Rhs serves as the number of the coefficient. This holds because
    // ReadGenericForm adds the attributes first, and because ONE, which would shift the places,
    // has been refused in ;Rhs.
    const auto k = static_cast<size_t>(std::ranges::find(rhs, attribute) - rhs.begin());
    // An attribute listed twice gets one lambda.
    if (std::ranges::find(transformed, k) != transformed.end()) continue;
    transformed.push_back(k);
    if (spec.coefficients.size() >= kMostChoiceCoefficients) {
      Fail(builder.engine(), Message::ChoiceTooManyParameters,
           "Model is too large: Number of parameters up to 300.");
    }
    const size_t lambda =
        builder.AddConstructed("bc" + Truncated(spec.coefficients[k].label, 6), false);
    spec.coefficients[lambda].start = 1.0;
    spec.box_cox_lambdas.push_back(lambda);
    for (UtilityTerm& term : spec.terms) {
      if (term.coefficient != k) continue;
      term.box_cox = true;
      term.lambda = lambda;
    }
  }
}

}  // namespace

UtilitySpecification ParseUtilities(Engine& engine, const ModelOptions& options,
                                    const ChoiceSet& choices, const ChoiceTree& tree) {
  const DiscreteChoiceOptions& choice = *options.discrete_choice;
  // For a model of constants alone the equations are set aside, and the generic lists are read in
  // their place.
  const bool equations = choice.utilities.has_value() && !choice.constants_only;
  if (!equations && options.variables.rhs.empty() && options.variables.rh2.empty()) {
    Fail(engine, Message::ChoiceModelIncomplete,
         "Found neither Model: nor Rhs/Rh2. Model is incomplete");
  }
  // Done before anything is built, because the later steps count on the lists it has checked.
  CheckBoxCoxLogit(engine, options);
  if (IsBoxCoxLogit(options) && choices.one_row_codes) {
    FailNotAvailable(engine, "The Box-Cox logit with one row for each situation");
  }
  Builder builder(engine, choices);
  if (equations) {
    EquationReader reader(builder, *choice.utilities, tree);
    reader.ReadAll();
    // Equations of nests may stand beside ;Rhs, which then gives the utilities of the
    // alternatives; equations of alternatives may not. ;Rh2 may be added to either kind.
    if (reader.of_alternatives && !options.variables.rhs.empty()) {
      Fail(engine, Message::ChoiceLabelListSyntax,
           "Command has both ;RHS and Model: U(alts). Inconsistent.");
    }
  }
  // Follows the equations, so the user's labels come first and the constructed ones are changed
  // where they would collide with them.
  if (!equations || !options.variables.rh2.empty() || !options.variables.rhs.empty()) {
    ReadGenericForm(builder, options, choices.one_row_codes.has_value());
  }
  UtilitySpecification& spec = builder.spec();

  // A full set of constants: one for every alternative but one, and none shared.
  std::vector<size_t> constants_of(choices.size());
  std::vector<std::vector<size_t>> alternatives_of(spec.coefficients.size());
  for (const UtilityTerm& term : spec.terms) {
    if (!term.term.is_one()) continue;
    ++constants_of[term.alternative];
    alternatives_of[term.coefficient].push_back(term.alternative);
  }
  // Counts the alternatives with a constant, where spec.constants below counts the coefficients
  // that are constants. With 4 alternatives a full set needs 3 of each and no sharing; two
  // constants on one alternative would give 3 and 4, which is not a full set.
  const size_t pairs = std::ranges::count_if(constants_of, [](size_t n) { return n > 0; });
  const bool shared =
      std::ranges::any_of(alternatives_of, [](const auto& a) { return a.size() > 1; });
  spec.constants = static_cast<size_t>(
      std::ranges::count_if(alternatives_of, [](const auto& a) { return !a.empty(); }));
  spec.full_constants =
      !shared && pairs + 1 == choices.size() && spec.constants + 1 == choices.size();

  // The shared LAMBDA must be added first: it goes to the terms flagged as Box-Cox, and
  // AddBoxCoxLogitLambdas then flags more terms that have lambdas of their own.
  AddBoxCoxLambda(engine, options, spec);
  if (IsBoxCoxLogit(options)) AddBoxCoxLogitLambdas(builder, options);
  // Of latent classes ;Fix and ;Start speak of the classes' parameters.
  const bool classes = IsLatentClassChoiceModel(options);
  // Read after the lambdas are added, so that ;Fix can name them too.
  if (options.parameters.fix && !classes) ReadFixedValues(engine, *options.parameters.fix, spec);
  // ;Start= gives the betas, with or without the lambdas of the Box-Cox logit, or every parameter
  // of the model, whose count the model checks (CheckStartCount); the betas are read with the
  // other restrictions of the fit.
  if (const OptionText& start = options.parameters.start;
      start && !start->starts_with("LO") && !classes) {
    const std::optional<Vector> values = TryReadGivenStart(engine, options.parameters);
    const size_t count = values ? values->size() : 0;
    // A shared LAMBDA counts among the betas here. With 6 coefficients, 2 of them lambdas of the
    // logit, 4 values are betas alone, 5 are a fault, 6 give everything, and 9 leave 3 for the
    // model's own parameters.
    const size_t betas = spec.coefficients.size() - spec.box_cox_lambdas.size();
    spec.start_without_lambdas = !spec.box_cox_lambdas.empty() && count == betas;
    if (values && count < spec.coefficients.size() && !spec.start_without_lambdas) {
      Fail(engine, Message::ChoiceWrongStartCount, "Wrong number of start values were given");
    }
    if (count > spec.coefficients.size()) {
      const Vector& all = *values;
      auto first = all.begin() + static_cast<ptrdiff_t>(spec.coefficients.size());
      auto last = all.end();
      // A tree shows its lambdas, the last coefficients, after its own parameters, and so does B.
      if (tree.branch_count() > 1) {
        // With 6 coefficients of which the last 2 are lambdas, a tree of 3 parameters and 9
        // values, the values at 4 to 6 go to the tree and those at 7 and 8 to the lambdas. The
        // shift works because lambdas are appended after the other coefficients.
        const auto lambdas = static_cast<ptrdiff_t>(spec.box_cox_parameters().size());
        first -= lambdas;
        last -= lambdas;
        spec.start_of_lambdas.assign(last, all.end());
      }
      spec.start_of_own_parameters.assign(first, last);
    }
  }
  if (choice.omitted_choices && !choices.one_row_codes) {
    spec.omitted = ReadOmittedAlternatives(engine, *choice.omitted_choices, choices);
  }
  // A coefficient that only alternatives left out carry (their constants, and the coefficients of
  // their characteristics) multiplies no row that is present: it is held at zero.
  std::vector<bool> carried(spec.coefficients.size(), false);
  std::vector<bool> left_out_only(spec.coefficients.size(), false);
  for (const UtilityTerm& term : spec.terms) {
    const bool left_out = choices.is_excluded(term.alternative) ||
                          std::ranges::find(spec.omitted, term.alternative) != spec.omitted.end();
    (left_out ? left_out_only : carried)[term.coefficient] = true;
  }
  for (size_t k = 0; k < spec.coefficients.size(); ++k) {
    // A coefficient that also belongs to an alternative still present stays free. A lambda is not
    // the coefficient of a term, so both marks are false and it is left alone.
    if (!left_out_only[k] || carried[k]) continue;
    spec.coefficients[k].start = 0;
    spec.coefficients[k].fixed = 0.0;
  }
  // Comes after the zeroes above, so a value set can replace them, and it can name the lambdas as
  // well.
  if (choice.utility_values) ReadValueSets(engine, *choice.utility_values, spec);
  const KeptChoiceEstimates& previous = engine.table<KeptChoiceEstimates>();
  // These are pointers into the coefficient vectors, so nothing may be appended to them from here
  // on.
  std::vector<ChoiceCoefficient*> all;
  for (ChoiceCoefficient& coefficient : spec.coefficients) all.push_back(&coefficient);
  for (auto& level : spec.nest_coefficients) {
    for (ChoiceCoefficient& coefficient : level) all.push_back(&coefficient);
  }
  for (ChoiceCoefficient* kept : all) {
    ChoiceCoefficient& coefficient = *kept;
    if (!coefficient.from_previous_model) continue;
    const auto found = std::ranges::find(previous.labels, coefficient.label);
    const size_t k = static_cast<size_t>(found - previous.labels.begin());
    // A label that the previous model did not have starts at 0.
    coefficient.start = k < previous.estimates.size() ? previous.estimates[k] : 0;
    // Replaces the zero that ReadItem left for B[] with the previous estimate.
    if (coefficient.fixed) coefficient.fixed = coefficient.start;
  }
  return spec;
}

void CheckStartCount(Engine& engine, const UtilitySpecification& utilities, size_t own_count) {
  // An empty list passes, since the model then uses its own starts. For 3 own parameters, 0 or 3
  // values are accepted and any other count ends the command.
  const size_t given = utilities.start_of_own_parameters.size();
  if (given > 0 && given != own_count) {
    Fail(engine, Message::ChoiceWrongStartCount, "Wrong number of start values were given");
  }
}

}  // namespace rorode
