/*
 * Checks the options of a random parameters command and turns its list of labels into the full
 * parameter vector. Each item is parsed by itself into a name, a start value and, for a random
 * parameter, a spread and a pattern of shifts. The items are then laid out with the random ones
 * first, followed by the shifts, spreads and lower-triangle coefficients derived from them.
 * Labels, start values and rules grow in step, and their order has to agree with the index methods
 * of RandomLayout, through which other code finds a parameter.
 */
#include "user_models/random_parameters_specification.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/names.h"
#include "common/options/mixture_options.h"
#include "common/options/user_model_options.h"
#include "common/scanning.h"
#include "common/text.h"
#include "format/format.h"
#include "user_models/user_function_setup.h"

namespace rorode::random_parameters {

// The draw that a spread scales: a standard normal (exponentiated for the lognormal), 2u - 1, a
// triangular draw on [-1, 1], or a normal draw cut at 2.5% in each tail.
TermLaw DrawLaw(Spread spread) {
  switch (spread) {
    case Spread::Normal:
    case Spread::Lognormal:
      return TermLaw::Normal;
    case Spread::Uniform:
    // A constant parameter still gets a law, because the plan has one term for each spread. Its
    // own spread and its row of the lower triangle are held at zero, so the draw does not move it.
    case Spread::Constant:
      return TermLaw::Uniform;
    case Spread::Triangular:
    case Spread::OneSided:
      return TermLaw::Triangular;
    case Spread::TruncatedNormal:
      return TermLaw::TruncatedNormal;
  }
  return TermLaw::Normal;
}

// The same width as the A40 field in which a refused item is shown.
constexpr size_t kSpecificationWidth = 40;

namespace {

std::string RefusalText(Message message, size_t item = 0, std::string_view text = {}) {
  // The names passed here are padded to ten characters to fill the A10 field.
  const auto not_used = [](std::string_view what) {
    return format::Text("(A10,' is not used with RPMAX/RPMIN')", what);
  };
  switch (message) {
    case Message::RandomParametersTwoStepRefused:
      return not_used("2 Step    ");
    case Message::RandomParametersLhsRefused:
      return not_used("LHS=name  ");
    case Message::RandomParametersInstrumentsRefused:
      return not_used("INST=list ");
    case Message::RandomParametersEquationsRefused:
      return "No multiple equations spec. in RP...";
    case Message::RandomParametersQuadratureRefused:
      return not_used("Quadrature");
    case Message::RandomParametersStartRefused:
      return "Start values are given in ;Labels=...";
    case Message::RandomParametersNeedLabels:
      return format::Text("('RPMAX/RPMIN must provide ',A10)", ";LABELS=...");
    case Message::RandomParametersNeedFunction:
      return format::Text("('RPMAX/RPMIN must provide ',A10)", ";FCN=...   ");
    case Message::RandomParametersDerivativesRefused:
      return "No derivatives in RPMIN/RPMAX command or ;FCN=...";
    case Message::RandomParametersFixRefused:
      return "Use label[value] to fix paramters";
    case Message::RandomParametersPanelUnusable:
      return "Panel data are not set up correctly.";
    // The errors of a single item share one form, which gives the item's number and the start of
    // its text.
    default:
      return format::Text("('RP Spec.',I3,':',A40)", item, text.substr(0, kSpecificationWidth));
  }
}

}  // namespace

[[noreturn]] void Refuse(Engine& engine, Message message, size_t item, std::string_view text) {
  Fail(engine, message, RefusalText(message, item, text));
}

void CheckOptions(Engine& engine, const ModelOptions& options) {
  const UserModelOptions& user = *options.user_model;
  std::optional<Message> refusal;
  // Each failed check overwrites the one before, so the order of the calls is an order of
  // precedence: a command with both a two-step option and no labels is refused for the labels.
  const auto refuse_if = [&](bool condition, Message code) {
    if (condition) refusal = code;
  };
  refuse_if(options.covariance.two_step.has_value(), Message::RandomParametersTwoStepRefused);
  refuse_if(!options.variables.lhs.empty() && !user.nonlinear_least_squares,
            Message::RandomParametersLhsRefused);
  refuse_if(!options.variables.rh2.empty(), Message::RandomParametersInstrumentsRefused);
  refuse_if(!user.functions.empty(), Message::RandomParametersEquationsRefused);
  refuse_if(user.hermite_variable || user.laguerre_variable || user.simulation_variable,
            Message::RandomParametersQuadratureRefused);
  refuse_if(options.parameters.start.has_value(), Message::RandomParametersStartRefused);
  refuse_if(!options.output.labels, Message::RandomParametersNeedLabels);
  refuse_if(!user.function || user.function->empty(), Message::RandomParametersNeedFunction);
  refuse_if(user.derivatives.has_value(), Message::RandomParametersDerivativesRefused);
  refuse_if(options.parameters.fix.has_value(), Message::RandomParametersFixRefused);
  if (refusal) Refuse(engine, *refusal);
  if (user.nonlinear_least_squares && options.variables.lhs.empty()) {
    Fail(engine, Message::SpecificationRefused,
         "NLSQ must include ;INST if it does not include ;LHS");
  }
}

namespace {

// One parsed item. The shifts are filled for a random parameter only and stay empty for the
// others.
struct Written {
  std::string label;
  double start = 0;
  enum class Kind { Ordinary, Fixed, Random } kind = Kind::Ordinary;
  Spread spread = Spread::Normal;
  std::vector<bool> shifts;  // by each heterogeneity variable
};

// Reads name(value) as an ordinary parameter, name[value] as a fixed one and
// name(value|type|pattern) as a random one. With two variables, b1(0.5|n|10) becomes B1, starting
// at 0.5, normal, with its mean shifted by the first variable only. The item must not be empty,
// since its last character is read.
Written ReadItem(Engine& engine, std::string_view item, size_t number, size_t heterogeneity) {
  const size_t open = item.find_first_of("([");
  if (open == std::string_view::npos)
    Refuse(engine, Message::RandomParametersNoBracket, number, item);
  const char close = item[open] == '(' ? ')' : ']';
  // The first closing bracket must also be the last character: B(1] fails on the kind of bracket,
  // B(1)(2) on its place.
  if (item.back() != close || item.find_first_of(")]") != item.size() - 1) {
    Refuse(engine, Message::RandomParametersUnpaired, number, item);
  }
  Written written{.label = ShortName(UpperCaseText(SqueezeBlanks(item.substr(0, open))))};
  const std::string_view inside = item.substr(open + 1, item.size() - open - 2);
  const std::vector<std::string_view> parts = [&] {
    std::vector<std::string_view> pieces;
    size_t begin = 0;
    // Running one step past the end closes the last piece too, so there is at least one piece and
    // parts[0] exists even for empty brackets.
    for (size_t at = 0; at <= inside.size(); ++at) {
      if (at == inside.size() || inside[at] == '|') {
        pieces.push_back(inside.substr(begin, at - begin));
        begin = at + 1;
      }
    }
    return pieces;
  }();
  const std::optional<double> value = ResolveExpressionOperand(engine, SqueezeBlanks(parts[0]));
  if (!value) Refuse(engine, Message::RandomParametersBadValue, number, item);
  written.start = *value;
  // Square brackets end the reading here; a type or pattern is looked at only inside round ones.
  if (close == ']') {
    written.kind = Written::Kind::Fixed;
    return written;
  }
  if (parts.size() == 1) return written;
  std::string_view type = parts[1];
  if (type.starts_with('.')) type.remove_prefix(1);
  constexpr std::pair<char, Spread> kTypes[] = {
      {'N', Spread::Normal},         {'C', Spread::Constant},   {'L', Spread::Lognormal},
      {'U', Spread::Uniform},        {'T', Spread::Triangular}, {'O', Spread::OneSided},
      {'Z', Spread::TruncatedNormal}};
  // An empty type becomes a blank, which matches no entry, and lower-case letters are accepted.
  const char letter = type.empty() ? ' ' : static_cast<char>(std::toupper(type[0]));
  const auto found = std::ranges::find(kTypes, letter, &std::pair<char, Spread>::first);
  if (type.size() != 1 || found == std::end(kTypes))
    Refuse(engine, Message::RandomParametersBadType, number, item);
  written.kind = Written::Kind::Random;
  written.spread = found->second;
  // Without a pattern each heterogeneity variable shifts the mean.
  written.shifts.assign(heterogeneity, true);
  if (parts.size() > 2) {
    // The pattern has one character for each variable, and any character but 0 lets that variable
    // shift the mean.
    if (parts[2].size() != heterogeneity || parts.size() > 3) {
      Refuse(engine, Message::RandomParametersBadPattern, number, item);
    }
    for (size_t l = 0; l < heterogeneity; ++l) written.shifts[l] = parts[2][l] != '0';
  }
  return written;
}

}  // namespace

RandomSpecification ReadSpecification(Engine& engine, const ModelOptions& options,
                                      const SeriesList& heterogeneity) {
  const std::vector<std::string_view> items = SplitOutsideBrackets(*options.output.labels, ',');
  std::vector<Written> random;
  std::vector<Written> others;
  for (size_t i = 0; i < items.size(); ++i) {
    const std::string item = SqueezeBlanks(items[i]);
    // Blank items are skipped but still counted, so the number in a refusal is the item's place in
    // the list as written.
    if (item.empty()) continue;
    Written written = ReadItem(engine, item, i + 1, heterogeneity.size());
    (written.kind == Written::Kind::Random ? random : others).push_back(std::move(written));
  }
  RandomSpecification specification;
  RandomLayout& layout = specification.layout;
  layout.function_parameters = random.size() + others.size();
  layout.heterogeneity = heterogeneity.size();
  layout.correlated = options.heterogeneity.correlated;
  // Keeps the three vectors at one length. Without a rule the parameter is held at its start
  // value.
  const auto add = [&](std::string label, double start, std::optional<std::string> rule) {
    specification.labels.push_back(std::move(label));
    specification.start.push_back(start);
    specification.rules.push_back(rule ? ParameterRule{*rule} : ParameterRule{"", start});
  };
  // A rule named after the place the parameter is about to take, such as P2 for the third, which
  // no other parameter gets by itself. It has to be called before add lengthens the labels.
  const auto own = [&] { return "P" + std::to_string(specification.labels.size()); };
  for (const Written& written : random) {
    layout.spreads.push_back(written.spread);
    add(written.label, written.start, own());
  }
  for (const Written& written : others) {
    add(written.label, written.start,
        written.kind == Written::Kind::Fixed ? std::nullopt : std::optional(own()));
  }
  // Three letters and a number from each side: BETA as parameter 1 and INCOME as variable 2 give
  // BET1INC2. Shorter names leave blanks, which the callers squeeze out.
  const auto index_name = [](std::string_view a, size_t i, std::string_view b, size_t j) {
    return format::Text("(A3,I1,A3,I1)", a.substr(0, 3), i, b.substr(0, 3), j);
  };
  // Variables run fastest, as in RandomLayout::shift. A shift that the pattern excludes is held at
  // zero rather than left out, or the places after it would move.
  for (size_t k = 0; k < random.size(); ++k) {
    for (size_t l = 0; l < heterogeneity.size(); ++l) {
      const std::string name =
          index_name(random[k].label, k + 1, UpperCaseText(heterogeneity[l].name()), l + 1);
      add(SqueezeBlanks(name), 0.0, random[k].shifts[l] ? std::optional(own()) : std::nullopt);
    }
  }
  for (size_t k = 0; k < random.size(); ++k) {
    const Spread spread = random[k].spread;
    std::optional<std::string> rule = own();
    if (spread == Spread::Constant) rule.reset();
    // A one-sided triangular spread equals its mean.
    if (spread == Spread::OneSided) rule = specification.rules[k].label;
    // The spread shares the rule of the mean at place k, where random parameter k stands, so it
    // must also share its start value. The others start at zero.
    add("s" + random[k].label.substr(0, 7), spread == Spread::OneSided ? random[k].start : 0.0,
        rule);
  }
  if (layout.correlated) {
    // Row by row below the diagonal, as RandomLayout::correlation counts: (1,0), (2,0), (2,1) take
    // places 0, 1, 2 after the spreads.
    for (size_t k = 1; k < random.size(); ++k) {
      for (size_t j = 0; j < k; ++j) {
        const bool held =
            random[k].spread == Spread::Constant || random[k].spread == Spread::OneSided;
        add(SqueezeBlanks(index_name(random[k].label, k + 1, random[j].label, j + 1)), 0.0,
            held ? std::nullopt : std::optional(own()));
      }
    }
  }
  // The limit applies to the full vector, held parameters included.
  if (specification.labels.size() > kMostParameters) Fail(engine, Message::ModelTooLarge);
  return specification;
}

}  // namespace rorode::random_parameters
