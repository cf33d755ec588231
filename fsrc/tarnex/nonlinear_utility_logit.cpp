#include "tarnex/nonlinear_utility_logit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/engine.h"
#include "common/matrix_table.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/discrete_choice_options.h"
#include "common/options/general_options.h"
#include "common/options/mixture_options.h"
#include "common/options/user_model_options.h"
#include "common/output.h"
#include "common/scanning.h"
#include "common/text.h"
#include "criteria/criterion.h"
#include "criteria/mixed_likelihood.h"
#include "estimation/draw_rules.h"
#include "estimation/estimate_mixture.h"
#include "estimation/fit_request.h"
#include "estimation/gather_sample.h"
#include "estimation/restricted_start.h"
#include "estimation/results/model_report.h"
#include "expressions/user_functions/function_evaluator.h"
#include "expressions/user_functions/user_functions.h"
#include "format/format.h"
#include "likelihoods/situations/mixed_situations.h"
#include "likelihoods/situations/situation_model.h"
#include "numerics/linear_algebra.h"
#include "tarnex/choice_results.h"
#include "tarnex/choice_sample.h"
#include "tarnex/choice_set.h"
#include "tarnex/mixed_logit_likelihood.h"
#include "tarnex/mixed_logit_report.h"
#include "tarnex/random_parameters.h"
#include "tarnex/simulation_only.h"
#include "tarnex/utility_specification.h"

namespace rorode {
namespace {

// The faults of the specification, by their numbers.
constexpr Message kTooManyLabels{1121};
constexpr Message kBadLabelCount{1122};
constexpr Message kStartCount{1123};
constexpr Message kStartRequired{1124};
constexpr Message kBadFixList{1126};
constexpr Message kBadLabel{1127};
constexpr Message kUnbalancedParentheses{1129};
constexpr Message kModelRequired{1132};
constexpr Message kUnknownFunction{1133};
constexpr Message kFunctionSyntax{1134};
constexpr Message kFunctionNamedLikeALabel{1135};
constexpr Message kNoClosingBracket{1136};
constexpr Message kUnknownNameInList{1137};
constexpr Message kIgnoredWithoutColon{1142};
constexpr Message kIgnoredSyntax{1143};
constexpr Message kTooManyIgnored{1144};
constexpr size_t kMostIgnored = 25;

constexpr size_t kMostLabels = 150;
// The name of a function ends within so many characters.
constexpr size_t kNameReach = 8;
// A simulated utility is bounded before it is exponentiated.
constexpr double kLargestUtility = 100;
// A spread starts here, away from 0, where the likelihood is flat in it.
constexpr double kStartSpread = 0.1;

// ;Labels=: names, and num_symbol for the symbol's first six characters numbered 1 to num.
std::vector<std::string> ReadLabels(Engine& engine, const OptionText& text) {
  std::vector<std::string> labels;
  std::vector<std::string> items;
  const std::string given = text.value_or("");
  for (const std::string_view item : SplitOutsideBrackets(given, ',')) {
    std::string name = SqueezeBlanks(item);
    if (!name.empty()) items.push_back(std::move(name));
  }
  for (std::string& item : items) {
    if (item.find('_') == std::string::npos) item = item.substr(0, 8);
    const size_t underscore = item.find('_');
    const std::optional<double> count =
        underscore == std::string::npos ? std::nullopt
                                        : ParseNumber(std::string_view(item).substr(0, underscore));
    if (!count) {
      labels.push_back(UpperCaseText(item));
      continue;
    }
    if (*count < 1 || *count > static_cast<double>(kMostLabels) || *count != std::floor(*count)) {
      Fail(engine, kBadLabelCount, "num_symbol, num negative or greater than 150");
    }
    const std::string symbol = UpperCaseText(item.substr(underscore + 1, 6));
    for (int k = 1; k <= static_cast<int>(*count); ++k) {
      labels.push_back(SqueezeBlanks(format::Text("(A6,I2)", symbol, k)));
    }
  }
  if (labels.size() > kMostLabels)
    Fail(engine, kTooManyLabels, "Too many parameters in list (over 150)");
  for (const std::string& label : labels) {
    const std::string_view kind = label == "PI" || label == "N" ? "RsrvdWrd"
                                  : engine.data().Find(label)   ? "Variable"
                                                                : "";
    if (!kind.empty()) {
      Fail(engine, kBadLabel,
           format::Text("('Invalid parameter name (;label) ',A8,' is a ',A8,'.')", label, kind));
    }
  }
  return labels;
}

// The utilities as the user wrote them: the labels with their starts and fixings, the functions
// with their names, and the function of each alternative.
struct WrittenUtilities {
  UtilitySpecification parameters;  // the labels, as the coefficients, in the order of the search
  std::vector<UserFunctionText> functions;
  std::vector<size_t> function_of;  // of each alternative
};

// ;Model:U(names)=name/U(names)=name[f1,f2]/...
std::vector<size_t> ReadAssignments(Engine& engine, std::string_view text, const ChoiceSet& choices,
                                    const std::vector<UserFunctionText>& functions) {
  std::vector<std::optional<size_t>> assigned(choices.size());
  const auto function_named = [&](std::string_view name) -> std::optional<size_t> {
    for (size_t f = 0; f < functions.size(); ++f) {
      if (UpperCaseText(functions[f].name) == UpperCaseText(SqueezeBlanks(name))) return f;
    }
    return std::nullopt;
  };
  while (!text.empty() && (text.front() == ':' || text.front() == ' ')) text.remove_prefix(1);
  for (const std::string_view equation : SplitOutsideBrackets(text, '/')) {
    const size_t open = equation.find('(');
    const size_t close = equation.find(')');
    const size_t equals = equation.find('=');
    if (open == std::string_view::npos || close == std::string_view::npos || equals < close ||
        equals == std::string_view::npos) {
      Fail(engine, kModelRequired, "Expected to find ;Model:U(...) = name / ...");
    }
    std::string_view name = Trim(equation.substr(equals + 1));
    if (const size_t bracket = name.find('['); bracket != std::string_view::npos) {
      const size_t end = name.find(']', bracket);
      if (end == std::string_view::npos) {
        Fail(engine, kNoClosingBracket, "Expected ending ] in name[...] was not found");
      }
      for (const std::string_view listed :
           SplitOutsideBrackets(name.substr(bracket + 1, end - bracket - 1), ',')) {
        if (Trim(listed) != "." && !function_named(listed)) {
          Fail(engine, kUnknownNameInList, "Unknown name appears in list in name[list]");
        }
      }
      name = Trim(name.substr(0, bracket));
    }
    const std::optional<size_t> function = function_named(name);
    if (!function) Fail(engine, kUnknownFunction, "Utility spec uses a function not in the table");
    for (const std::string_view alternative :
         SplitOutsideBrackets(equation.substr(open + 1, close - open - 1), ',')) {
      const std::optional<size_t> j = choices.Find(SqueezeBlanks(alternative));
      if (!j) {
        Fail(engine, kModelRequired, "Expected to find ;Model:U(...) = name / ...");
      }
      assigned[*j] = *function;
    }
  }
  std::vector<size_t> function_of;
  for (size_t j = 0; j < choices.size(); ++j) {
    if (!assigned[j]) {
      Fail(engine, kModelRequired, "Expected to find ;Model:U(...) = name / ...");
    }
    function_of.push_back(*assigned[j]);
  }
  return function_of;
}

WrittenUtilities ReadWrittenUtilities(Engine& engine, const ModelOptions& options,
                                      const ChoiceSet& choices) {
  WrittenUtilities written;
  const std::vector<std::string> labels = ReadLabels(engine, options.output.labels);
  const std::optional<Vector> start = TryReadGivenStart(engine, options.parameters);
  if (!options.parameters.start) {
    Fail(engine, kStartRequired, "NLRPLogit requires ;Start=starting values.");
  }
  if (!start) Fail(engine, Message{1125}, "Error reading starting values for NLRPLogit");
  if (start->size() != labels.size() || labels.empty()) {
    engine.out().Line("(I4,' labels were given;',I4,' starting values.')",
                      static_cast<int>(labels.size()), static_cast<int>(start->size()));
    Fail(engine, kStartCount, "No. of start values must equal no. of labels.");
  }
  for (size_t k = 0; k < labels.size(); ++k) {
    written.parameters.coefficients.push_back({.label = labels[k], .start = (*start)[k]});
  }
  if (const OptionText& fix = options.parameters.fix) {
    for (const std::string_view name : SplitOutsideBrackets(*fix, ',')) {
      const auto found = std::ranges::find(labels, UpperCaseText(SqueezeBlanks(name)));
      if (found == labels.end())
        Fail(engine, kBadFixList, "Error in ;FIX=list of labels for NLRPLogit.");
      ChoiceCoefficient& fixed =
          written.parameters.coefficients[static_cast<size_t>(found - labels.begin())];
      fixed.fixed = fixed.start;
    }
  }
  for (const std::string& definition : options.user_model->functions) {
    const std::string text = SqueezeBlanks(definition);
    const size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0 || equals > kNameReach) {
      Fail(engine, kFunctionSyntax, "Expected ;Fnj=function name=function defnn.");
    }
    std::string name = UpperCaseText(text.substr(0, equals));
    if (std::ranges::find(labels, name) != labels.end()) {
      Fail(engine, kFunctionNamedLikeALabel, "Alternative function name may not use a label");
    }
    if (engine.data().Find(name)) {
      Fail(engine, Message{1128}, "Fn. name conflicts with var. or other name.");
    }
    int depth = 0;
    for (const char c : std::string_view(text).substr(equals + 1)) {
      depth += c == '(' ? 1 : c == ')' ? -1 : 0;
      if (depth < 0) break;
    }
    if (depth != 0) {
      Fail(engine, kUnbalancedParentheses, "Unbalanced parentheses in function defn.");
    }
    written.functions.push_back({.text = text.substr(equals + 1), .name = std::move(name)});
  }
  if (!options.discrete_choice->utilities || written.functions.empty()) {
    Fail(engine, kModelRequired, "Expected to find ;Model:U(...) = name / ...");
  }
  written.function_of =
      ReadAssignments(engine, *options.discrete_choice->utilities, choices, written.functions);
  return written;
}

// ;888:(variable,label)/...: the parameter `label` counts as 0 in the situations where `variable`
// holds -888, the mark of an attribute that the individual ignored.
struct IgnoredAttribute {
  VariableId variable;
  size_t parameter = 0;
};

std::vector<IgnoredAttribute> ReadIgnoredAttributes(Engine& engine, const OptionText& text,
                                                    const std::vector<std::string>& labels) {
  std::vector<IgnoredAttribute> pairs;
  if (!text) return pairs;
  if (!text->starts_with(':')) {
    Fail(engine, kIgnoredWithoutColon, "Expected ;888:(xname,blabel) colon not found");
  }
  const std::string_view list = Trim(std::string_view(*text).substr(1));
  if (list.empty()) Fail(engine, kIgnoredSyntax, "Expected (xname,bname) found incorrect specs.");
  for (const std::string_view item : SplitOutsideBrackets(list, '/')) {
    const std::string_view pair = Trim(item);
    const size_t comma = pair.find(',');
    if (!pair.starts_with('(') || !pair.ends_with(')') || comma == std::string_view::npos) {
      Fail(engine, kIgnoredSyntax, "Expected (xname,bname) found incorrect specs.");
    }
    const std::string name = UpperCaseText(Trim(pair.substr(1, comma - 1)));
    const std::string label = UpperCaseText(Trim(pair.substr(comma + 1, pair.size() - comma - 2)));
    const std::optional<VariableId> variable = engine.data().Find(name);
    const auto parameter = std::ranges::find(labels, label);
    if (!variable || parameter == labels.end()) {
      Fail(engine, kIgnoredSyntax, "Expected (xname,bname) found incorrect specs.");
    }
    if (pairs.size() == kMostIgnored) {
      Fail(engine, kTooManyIgnored, "Table full,25 specs for 888:(xname,bname)/...");
    }
    pairs.push_back({*variable, static_cast<size_t>(parameter - labels.begin())});
  }
  return pairs;
}

// Of each situation, the parameters that its individual ignored: those of the pairs whose variable
// holds -888 (within 0.1) in a row of it.
std::vector<std::vector<size_t>> IgnoredParameters(Engine& engine, const ChoiceSample& sample,
                                                   const std::vector<IgnoredAttribute>& pairs) {
  constexpr double kIgnoredCode = -888;
  constexpr double kIgnoredTolerance = 0.1;
  const ChoiceLayout& layout = sample.data.layout;
  std::vector<std::vector<size_t>> ignored(pairs.empty() ? 0 : layout.situation_count());
  for (size_t s = 0; s < ignored.size(); ++s) {
    const Block rows = layout.situations[s];
    for (const IgnoredAttribute& pair : pairs) {
      for (size_t r = rows.begin; r < rows.end; ++r) {
        const double x = engine.data().GetDataCell(sample.rows[r], pair.variable);
        if (std::abs(x - kIgnoredCode) < kIgnoredTolerance) {
          ignored[s].push_back(pair.parameter);
          break;
        }
      }
    }
  }
  return ignored;
}

// What of the mixed logit's specifications the nonlinear utilities do not take.
void RefuseWhatItDoesNotTake(Engine& engine, const RandomParameters& random) {
  for (const RandomParameter& parameter : random.random) {
    if (parameter.sign < 0) {
      Fail(engine, Message::ChoiceRandomParameterSyntax,
           "To fix signs in NLRPLogit build them into the functions.");
    }
    if (!parameter.skew &&
        std::string_view("NCUTOZ").find(parameter.law.letter) == std::string_view::npos) {
      Fail(engine, Message::ChoiceRandomParameterSyntax,
           "Only types N,C,U,T,O,S,Z are allowed for NLRPLogit");
    }
  }
}

// The parameters are the named ones, the random first, then those of `random`: the coefficients of
// the ;RPL= shifters in the mean of each random one, its spread, with ;Cor the elements of L below
// its diagonal, the deviation of each error component and lambda of each skew normal one. A random
// parameter of individual i is b + delta'z(i) + s v + sum L v (+ lambda |w|); error component c
// adds sigma(c) e(c) to the utilities of its alternatives. The draws are those of v, e, the scale's
// u and w, in that order. In the scaled form (;Tau) the parameters end with a coefficient of each
// ;Hfr variable and TauScale, and every utility is multiplied by sigma(i) = exp(tau u - tau^2/2 +
// theta'h(i)), tau = exp(TauScale), with u a truncated normal draw of the dimension after the v.
struct NonlinearScale {
  size_t first = 0;  // of its parameters
  Matrix shifters;   // of each individual, the ;Hfr variables at its first situation
};
class NonlinearUtilityLogit : public Likelihood {
 public:
  NonlinearUtilityLogit(Units individuals, const ChoiceData& data, const UserFunctions& functions,
                        std::vector<size_t> function_of, const RandomParameters& random,
                        std::optional<Draws> draws, Matrix shifters,
                        std::optional<NonlinearScale> scale, size_t labels,
                        std::vector<std::vector<size_t>> ignored)
      : Likelihood(std::move(individuals), labels + random.parameters.size()),
        data_(data),
        functions_(functions),
        function_of_(std::move(function_of)),
        random_(random),
        draws_(std::move(draws)),
        shifters_(std::move(shifters)),
        skewed_(random.skewed()),
        scale_(std::move(scale)),
        scale_dimension_(random.count() + random.components.size()),
        skew_dimension_(scale_dimension_ + (scale_ ? 1 : 0)),
        labels_(labels),
        ignored_(std::move(ignored)) {}

  TileFunction At(VectorView b) const override {
    return [this, b](Tile& tile) {
      FunctionEvaluator evaluator(functions_);
      EachUnit([&](Unit& unit) { return UnitLogLikelihood(b, unit, evaluator, nullptr); })(tile);
    };
  }

  // The posterior probabilities of the points of an individual, at b.
  Vector Posterior(VectorView b, size_t unit) const {
    FunctionEvaluator evaluator(functions_);
    Unit own{.number = unit, .score = Vector(parameter_count())};
    Vector posterior;
    UnitLogLikelihood(b, own, evaluator, &posterior);
    return posterior;
  }

  // The value of each random parameter at each point of an individual: a row for each.
  Matrix RandomAtPoints(VectorView b, size_t unit) const {
    Matrix values(random_.count(), points());
    Vector theta(labels_);
    for (size_t p = 0; p < points(); ++p) {
      ParametersAtPoint(b, unit, p, theta);
      for (size_t k = 0; k < random_.count(); ++k) values(k, p) = theta[k];
    }
    return values;
  }

 private:
  void ParametersAtPoint(VectorView b, size_t unit, size_t p, Vector& theta) const {
    std::copy_n(b.begin(), labels_, theta.begin());
    for (size_t k = 0; k < random_.count(); ++k) {
      for (size_t m = 0; m < random_.mean_shifters.size(); ++m) {
        theta[k] += b[labels_ + random_.mean_shift(k, m)] * shifters_(unit, m);
      }
      const RandomParameter& parameter = random_.random[k];
      if (!parameter.law.has_spread) continue;
      theta[k] += parameter.spread_factor.value_or(1.0) * b[labels_ + random_.spread(k)] *
                  draws_->terms(unit, k)[p];
      for (size_t m = 0; random_.correlated && m < k; ++m) {
        theta[k] += b[labels_ + random_.cholesky(k, m)] * draws_->terms(unit, m)[p];
      }
    }
    for (size_t j = 0; j < skewed_.size(); ++j) {
      theta[skewed_[j]] +=
          b[labels_ + random_.skewness(j)] * draws_->terms(unit, skew_dimension_ + j)[p];
    }
  }

  size_t points() const { return draws_ ? draws_->points() : 1; }

 public:
  // ;WTP=: of each situation of an individual and each ratio, over the draws, the mean and the
  // deviation of minus the slope of the utility of the ratio's alternative (the chosen one, when
  // none is named) in the attribute over that in the cost, each slope a central difference; a draw
  // whose cost slope is near 0 has no ratio. The individual's are the averages over its situations.
  struct RatioMoments {
    Vector means;
    Vector deviations;
  };
  RatioMoments WillingnessToPay(VectorView b, size_t unit, const std::vector<WtpRatio>& ratios,
                                const std::vector<std::optional<size_t>>& alternatives) const {
    constexpr double kLeastSlope = 1e-8;
    FunctionEvaluator evaluator(functions_);
    const size_t q = ratios.size();
    RatioMoments moments{Vector(q), Vector(q)};
    const Block situations = data_.layout.individuals[unit];
    if (situations.size() == 0) return moments;
    Vector theta(labels_);
    Vector row;
    std::vector<ObservedTerm> observed;
    const auto slope = [&](size_t r, size_t variable) {
      const size_t function = function_of_[data_.layout.alternative[r]];
      const double x = data_.attributes(r, variable);
      const double h = std::max(1e-4 * std::abs(x), 1e-6);
      double difference = 0;
      for (const double sign : {-1.0, 1.0}) {
        row[variable] = x + sign * h;
        const Outcome outcome = evaluator.EvaluateFunction(row, {.observation = r, .row = r});
        if (!outcome.ok()) return std::numeric_limits<double>::quiet_NaN();
        difference += sign * evaluator.function_values()[function];
      }
      row[variable] = x;
      return difference / (2 * h);
    };
    for (size_t s = situations.begin; s < situations.end; ++s) {
      const Block rows = data_.layout.situations[s];
      ObservedTerms(data_, rows, observed);
      for (size_t j = 0; j < q; ++j) {
        std::optional<size_t> at;
        for (size_t r = rows.begin; r < rows.end; ++r) {
          if (alternatives[j] && data_.layout.alternative[r] == *alternatives[j]) at = r;
        }
        if (!alternatives[j] && !observed.empty()) {
          at = rows.begin + std::ranges::max_element(observed, {}, &ObservedTerm::amount)->row;
        }
        if (!at) continue;
        double first = 0;
        double second = 0;
        for (size_t p = 0; p < points(); ++p) {
          ParametersAtPoint(b, unit, p, theta);
          evaluator.SetParameters(theta);
          row.assign(data_.attributes.row(*at).begin(), data_.attributes.row(*at).end());
          const double cost = slope(*at, ratios[j].denominator);
          if (!(std::abs(cost) > kLeastSlope)) continue;
          const double ratio = slope(*at, ratios[j].numerator) / cost;
          if (!std::isfinite(ratio)) continue;
          first -= ratio / static_cast<double>(points());
          second += ratio * ratio / static_cast<double>(points());
        }
        const double weight = 1 / static_cast<double>(situations.size());
        moments.means[j] += weight * first;
        moments.deviations[j] += weight * std::sqrt(std::max(0.0, second - first * first));
      }
    }
    return moments;
  }

 private:
  struct ScaleAtPoint {
    double sigma = 1;
    double tau_slope = 0;  // d ln sigma / d TauScale
  };
  ScaleAtPoint ScaleAt(VectorView b, size_t unit, size_t p) const {
    if (!scale_) return {};
    const size_t h = scale_->shifters.columns();
    const double tau = std::exp(b[scale_->first + h]);
    const double u = draws_->terms(unit, scale_dimension_)[p];
    double log_sigma = tau * u - tau * tau / 2;
    for (size_t g = 0; g < h; ++g) log_sigma += b[scale_->first + g] * scale_->shifters(unit, g);
    const double sigma = std::exp(log_sigma);
    if (!std::isfinite(sigma) || !std::isfinite(tau)) throw NotComputable{};
    return {.sigma = sigma, .tau_slope = tau * (u - tau)};
  }

  // ln L of the individual's situations at the named parameters `theta` and the effects of its
  // error components `effects`, adding d ln L / d theta and d ln L / d effect. The utilities are
  // scaled by `sigma`; `of_log_sigma` receives d ln L / d ln sigma.
  double AtPoint(size_t unit, VectorView theta, VectorView effects, FunctionEvaluator& evaluator,
                 std::span<double> gradient, std::span<double> of_effects, double sigma,
                 double& of_log_sigma) const {
    const std::vector<ErrorComponent>& components = random_.components;
    const Block situations = data_.layout.individuals[unit];
    evaluator.SetParameters(theta);
    Vector ignoring;  // theta with the ignored parameters at 0
    std::vector<ObservedTerm> observed;
    Vector utility;
    Vector of_scale;  // d utility / d ln sigma
    Matrix slopes;
    Vector mean_slope(labels_);
    double log_likelihood = 0;
    for (size_t s = situations.begin; s < situations.end; ++s) {
      const Block rows = data_.layout.situations[s];
      const bool ignores = !ignored_.empty() && !ignored_[s].empty();
      if (ignores) {
        ignoring.assign(theta.begin(), theta.end());
        for (const size_t k : ignored_[s]) ignoring[k] = 0;
        evaluator.SetParameters(ignoring);
      }
      utility.assign(rows.size(), 0.0);
      of_scale.assign(rows.size(), 0.0);
      slopes = Matrix(rows.size(), labels_);
      for (size_t r = rows.begin; r < rows.end; ++r) {
        const size_t function = function_of_[data_.layout.alternative[r]];
        const Outcome outcome =
            evaluator.EvaluateFunction(data_.attributes.row(r), {.observation = r, .row = r});
        if (!outcome.ok()) throw NotComputable{};
        const size_t alternative = data_.layout.alternative[r];
        double effect = 0;
        for (size_t c = 0; c < components.size(); ++c) {
          if (components[c].carried[alternative]) effect += effects[c];
        }
        const double value = sigma * (evaluator.function_values()[function] + effect);
        if (!std::isfinite(value)) throw NotComputable{};
        utility[r - rows.begin] = std::clamp(value, -kLargestUtility, kLargestUtility);
        if (std::abs(value) < kLargestUtility) {
          evaluator.Gradient(function, slopes.row(r - rows.begin));
          if (sigma != 1) {
            for (double& slope : slopes.row(r - rows.begin)) slope *= sigma;
          }
          // An ignored parameter does not move the utility.
          for (size_t k = 0; ignores && k < ignored_[s].size(); ++k) {
            slopes(r - rows.begin, ignored_[s][k]) = 0;
          }
          of_scale[r - rows.begin] = value;
        }
      }
      if (ignores) evaluator.SetParameters(theta);
      const double largest = std::ranges::max(utility);
      double sum = 0;
      for (const double v : utility) sum += std::exp(v - largest);
      const double log_sum = largest + std::log(sum);
      std::ranges::fill(mean_slope, 0.0);
      double mean_of_scale = 0;
      for (size_t a = 0; a < rows.size(); ++a) {
        AddScaled(mean_slope, std::exp(utility[a] - log_sum), slopes.row(a));
        mean_of_scale += std::exp(utility[a] - log_sum) * of_scale[a];
      }
      ObservedTerms(data_, rows, observed);
      for (const ObservedTerm& term : observed) {
        log_likelihood += term.amount * (utility[term.row] - log_sum);
        AddScaled(gradient, term.amount, slopes.row(term.row));
        AddScaled(gradient, -term.amount, mean_slope);
        of_log_sigma += term.amount * (of_scale[term.row] - mean_of_scale);
      }
      // The effects enter as the named parameters do, times sigma, where the utility is not
      // bounded.
      for (size_t c = 0; c < components.size(); ++c) {
        const auto slope = [&](size_t a) {
          return components[c].carried[data_.layout.alternative[rows.begin + a]] &&
                         std::abs(utility[a]) < kLargestUtility
                     ? sigma
                     : 0.0;
        };
        double mean = 0;
        for (size_t a = 0; a < rows.size(); ++a) {
          mean += std::exp(utility[a] - log_sum) * slope(a);
        }
        for (const ObservedTerm& term : observed) {
          of_effects[c] += term.amount * (slope(term.row) - mean);
        }
      }
    }
    return log_likelihood;
  }

  double UnitLogLikelihood(VectorView b, Unit& unit, FunctionEvaluator& evaluator,
                           Vector* posterior) const {
    const size_t width = parameter_count();
    const size_t count = points();
    Vector terms(count);
    Vector scores(count * width);
    Vector theta(labels_);
    Vector gradient(labels_);
    const size_t e = random_.components.size();
    Vector effects(e), of_effects(e);
    for (size_t p = 0; p < count; ++p) {
      ParametersAtPoint(b, unit.number, p, theta);
      std::ranges::fill(gradient, 0.0);
      std::ranges::fill(of_effects, 0.0);
      for (size_t c = 0; c < e; ++c) {
        effects[c] =
            b[labels_ + random_.component(c)] * draws_->terms(unit.number, random_.count() + c)[p];
      }
      const ScaleAtPoint scale = ScaleAt(b, unit.number, p);
      double of_log_sigma = 0;
      terms[p] = (draws_ ? draws_->log_weights()[p] : 0.0) +
                 AtPoint(unit.number, theta, effects, evaluator, gradient, of_effects, scale.sigma,
                         of_log_sigma);
      const std::span<double> score = std::span(scores).subspan(p * width, width);
      if (scale_) {
        const size_t h = scale_->shifters.columns();
        for (size_t g = 0; g < h; ++g) {
          score[scale_->first + g] = of_log_sigma * scale_->shifters(unit.number, g);
        }
        score[scale_->first + h] = of_log_sigma * scale.tau_slope;
      }
      std::copy_n(gradient.begin(), labels_, score.begin());
      for (size_t k = 0; k < random_.count(); ++k) {
        for (size_t m = 0; m < random_.mean_shifters.size(); ++m) {
          score[labels_ + random_.mean_shift(k, m)] = gradient[k] * shifters_(unit.number, m);
        }
        const RandomParameter& parameter = random_.random[k];
        if (!parameter.law.has_spread) continue;
        score[labels_ + random_.spread(k)] =
            gradient[k] * parameter.spread_factor.value_or(1.0) * draws_->terms(unit.number, k)[p];
        for (size_t m = 0; random_.correlated && m < k; ++m) {
          score[labels_ + random_.cholesky(k, m)] = gradient[k] * draws_->terms(unit.number, m)[p];
        }
      }
      for (size_t j = 0; j < skewed_.size(); ++j) {
        score[labels_ + random_.skewness(j)] =
            gradient[skewed_[j]] * draws_->terms(unit.number, skew_dimension_ + j)[p];
      }
      for (size_t c = 0; c < e; ++c) {
        score[labels_ + random_.component(c)] =
            of_effects[c] * draws_->terms(unit.number, random_.count() + c)[p];
      }
    }
    const double log_likelihood = MixOverPoints(
        terms, [&](size_t p) { return VectorView(scores).subspan(p * width, width); }, unit.score);
    if (posterior) *posterior = std::move(terms);
    return log_likelihood;
  }

  const ChoiceData& data_;
  const UserFunctions& functions_;
  std::vector<size_t> function_of_;
  const RandomParameters& random_;
  std::optional<Draws> draws_;
  Matrix shifters_;  // of each individual, the ;RPL= variables at its first situation
  std::vector<size_t> skewed_;
  std::optional<NonlinearScale> scale_;
  size_t scale_dimension_ = 0;  // of the scale's draws
  size_t skew_dimension_ = 0;   // the first of the skew normal draws
  size_t labels_ = 0;
  std::vector<std::vector<size_t>> ignored_;  // of each situation, when ;888: is given
};

// ;Par: the posterior means and deviations of the random parameters (those marked label(.type), or
// all) of each individual in BETA_I and SDBETA_I; ;Par=namelist also writes the means into the
// variables in turn, on every row of the individual's situations.
void KeepIndividualEstimates(Engine& engine, const ModelOptions& options,
                             const ChoiceSample& sample, const EstimationSample& individuals,
                             const NonlinearUtilityLogit& likelihood,
                             const RandomParameters& random, VectorView estimates,
                             ModelReport& report) {
  if (!options.parameters.keep_all || random.count() == 0) return;
  std::vector<size_t> kept;
  for (size_t k = 0; k < random.count(); ++k) {
    if (random.random[k].keep_individual) kept.push_back(k);
  }
  if (kept.empty()) {
    for (size_t k = 0; k < random.count(); ++k) kept.push_back(k);
  }
  const size_t count = individuals.groups.size();
  Matrix means(count, kept.size());
  Matrix deviations(count, kept.size());
  for (size_t i = 0; i < count; ++i) {
    const Vector posterior = likelihood.Posterior(estimates, i);
    const Matrix values = likelihood.RandomAtPoints(estimates, i);
    for (size_t c = 0; c < kept.size(); ++c) {
      double first = 0;
      double second = 0;
      for (size_t p = 0; p < posterior.size(); ++p) {
        const double x = values(kept[c], p);
        first += posterior[p] * x;
        second += posterior[p] * x * x;
      }
      means(i, c) = first;
      deviations(i, c) = std::sqrt(std::max(0.0, second - first * first));
    }
  }
  const TermList& variables = options.mixture->parameter_variables;
  EstimationSample rows;
  rows.rows.assign(sample.rows.begin(), sample.rows.end());
  for (size_t m = 0; m < std::min(variables.size(), kept.size()); ++m) {
    Vector values(rows.size());
    for (size_t i = 0; i < count; ++i) {
      const Block of = individuals.groups[i];
      for (size_t row = of.begin; row < of.end; ++row) values[row] = means(i, m);
    }
    StoreSeries(engine, rows, variables[m].variable, values);
  }
  report.matrices.push_back({"BETA_I", std::move(means)});
  report.matrices.push_back({"SDBETA_I", std::move(deviations)});
}

// ;WTP=: the ratios of each individual in WTP_I (their absolute values) and SDWTP_I;
// ;WTP(namelist)= also writes the means into the variables in turn, on every row of the
// individual's situations.
void KeepWillingnessToPay(Engine& engine, const ModelOptions& options, const ChoiceSample& sample,
                          const ChoiceSet& choices, const EstimationSample& individuals,
                          const NonlinearUtilityLogit& likelihood, const RandomParameters& random,
                          VectorView estimates, ModelReport& report) {
  if (random.ratios.empty()) return;
  std::vector<std::optional<size_t>> alternatives;
  for (const WtpRatio& ratio : random.ratios) {
    alternatives.push_back(ratio.alternative == "Chosen" ? std::nullopt
                                                         : choices.Find(ratio.alternative));
  }
  const size_t count = individuals.groups.size();
  Matrix means(count, random.ratios.size());
  Matrix deviations(count, random.ratios.size());
  for (size_t i = 0; i < count; ++i) {
    const NonlinearUtilityLogit::RatioMoments moments =
        likelihood.WillingnessToPay(estimates, i, random.ratios, alternatives);
    for (size_t j = 0; j < random.ratios.size(); ++j) {
      means(i, j) = moments.means[j];
      deviations(i, j) = moments.deviations[j];
    }
  }
  const TermList& variables = options.discrete_choice->willingness_variables;
  EstimationSample rows;
  rows.rows.assign(sample.rows.begin(), sample.rows.end());
  for (size_t m = 0; m < std::min(variables.size(), random.ratios.size()); ++m) {
    Vector values(rows.size());
    for (size_t i = 0; i < count; ++i) {
      const Block of = individuals.groups[i];
      for (size_t row = of.begin; row < of.end; ++row) values[row] = means(i, m);
    }
    StoreSeries(engine, rows, variables[m].variable, values);
  }
  for (size_t i = 0; i < count; ++i) {
    for (size_t j = 0; j < random.ratios.size(); ++j) means(i, j) = std::abs(means(i, j));
  }
  report.matrices.push_back({"WTP_I", std::move(means)});
  report.matrices.push_back({"SDWTP_I", std::move(deviations)});
}

// What the model does not take after its fit yet: a simulation of scenarios, which would stand in
// for the fit,
// ends the command; the other steps are set aside, with a warning.
void RefuseStepsAfterTheFit(Engine& engine, const ModelOptions& options) {
  const DiscreteChoiceOptions& choice = *options.discrete_choice;
  if (choice.simulation) FailNotAvailable(engine, "Simulation of NLRPLOGIT, ;Simulation");
  const PredictionOptions& asked = options.predictions;
  const std::pair<bool, std::string_view> steps[] = {
      {choice.scenario.has_value(), ";Scenario"},
      {choice.effects.has_value(), ";Effects"},
      {choice.krinsky_robb.has_value(), ";K&R"},
      {choice.arc_elasticities, ";Arc"},
      {choice.describe, ";Describe"},
      {choice.cross_tabulation, ";Crosstab"},
      {choice.export_kind != ExportKind::None, ";Export"},
      {asked.list, ";List"},
      {asked.probabilities.has_value(), ";Prob"},
      {asked.utility.has_value(), ";Utility"},
      {asked.conditional_probabilities.has_value(), ";Cprob"},
      {asked.residuals.has_value(), ";IVB"},
      {choice.limb_values.has_value(), ";IVL"},
      {choice.trunk_values.has_value(), ";IVT"},
  };
  for (const auto& [given, option] : steps) {
    if (given) WarnNotAvailable(engine, option);
  }
}

// What belongs to the other kinds of the family, which the written utilities set aside, saying so:
// the generalised mixed and the scaled logit, the utilities of ;Rhs and ;Rh2, the scaling of
// attributes, the heteroscedasticity of ;Hfn, the alternatives left out of the test of IIA, the
// random constants, the covariances and the centring of the scale, the deviations of the probit and
// the restrictions of latent classes.
void SetAsideOtherKinds(Engine& engine, ModelOptions& options) {
  DiscreteChoiceOptions& choice = *options.discrete_choice;
  const std::pair<bool, std::string_view> kinds[] = {
      {choice.generalized_mixed, choice.scaled ? ";SMNL" : ";GMX"},
      {!options.variables.rhs.empty(), ";Rhs"},
      {!options.variables.rh2.empty(), ";Rh2"},
      {std::ranges::any_of(options.heterogeneity.variance,
                           [](const Term& term) { return !term.is_one(); }),
       ";Hfn"},
      {choice.scale.has_value(), ";Scale"},
      {choice.omitted_choices.has_value(), ";Ias"},
      {choice.random_attributes.has_value(), ";RPASC"},
      {choice.scale_covariance, ";SCV"},
      {choice.centered, ";Center"},
      {options.mixture->standard_deviations.has_value(), ";Sdv"},
      {options.parameters.restrictions.has_value(), ";Rst"},
  };
  for (const auto& [given, option] : kinds) {
    if (given) WarnNotApplied(engine, option);
  }
  choice.generalized_mixed = false;
  choice.scaled = false;
  choice.random_attributes.reset();
  choice.scale_covariance = false;
  choice.centered = false;
}

// The blocks of the table.
ParameterLayout LayoutOf(const UtilitySpecification& parameters, const RandomParameters& random) {
  const auto block = [](std::string heading, const std::vector<ChoiceCoefficient>& of, size_t first,
                        size_t end, BlockRole role) {
    ParameterBlock added{.heading = std::move(heading), .role = role};
    for (size_t k = first; k < end; ++k) added.parameters.push_back({of[k].label, of[k].label});
    return added;
  };
  const std::vector<ChoiceCoefficient>& named = parameters.coefficients;
  const size_t r = random.count();
  ParameterLayout layout;
  const std::vector<ChoiceCoefficient>& own = random.parameters;
  const size_t skew_end = random.skewness(random.skewed().size());
  if (r == 0) {
    layout.blocks.push_back(block("Structural Parameters in Utility Functions", named, 0,
                                  named.size(), BlockRole::Index));
  } else {
    layout.blocks.push_back(
        block("Random parameters in utility functions", named, 0, r, BlockRole::Index));
  }
  if (r > 0 && named.size() > r) {
    layout.blocks.push_back(block("Nonrandom parameters in utility functions", named, r,
                                  named.size(), BlockRole::Unnamed));
  }
  if (r > 0 && !random.mean_shifters.empty()) {
    layout.blocks.push_back(block("Heterogeneity in mean, Parameter:Variable", own, 0,
                                  random.spread(0), BlockRole::MeanShift));
  }
  if (r > 0) {
    layout.blocks.push_back(
        block(random.correlated ? "Diagonal values in Cholesky matrix, L."
                                : "Distns. of RPs. Std.Devs or limits of triangular",
              own, random.spread(0), random.spread(r), BlockRole::CoefficientSpread));
  }
  if (random.correlated) {
    layout.blocks.push_back(block("Below diagonal values in L matrix. V = L*Lt", own,
                                  random.spread(r), random.autocorrelation(0),
                                  BlockRole::Correlation));
  }
  if (!random.components.empty()) {
    layout.blocks.push_back(block("Standard deviations of latent random effects", own,
                                  random.component(0), random.component_shift(0, 0),
                                  BlockRole::Heterogeneity));
  }
  if (random.skewness(0) < skew_end) {
    layout.blocks.push_back(block("Skewness parameters of skew normal random parameters", own,
                                  random.skewness(0), skew_end, BlockRole::Shape));
  }
  if (skew_end + 1 < own.size()) {
    layout.blocks.push_back(block("Heteroscedasticity in NLRPLRP scale factor", own, skew_end,
                                  own.size() - 1, BlockRole::Variance));
  }
  if (skew_end < own.size()) {
    layout.blocks.push_back(block("Variance parameter tau in scale factor", own, own.size() - 1,
                                  own.size(), BlockRole::Scale));
  }
  return layout;
}

// TauScale, the log of tau, from ;Tau=value (held with ;Tau=[value]); a negative value is set
// aside.
void AddTauScale(Engine& engine, const StartOrFixed& given,
                 std::vector<ChoiceCoefficient>& parameters) {
  constexpr double kStartTau = 0.1;
  constexpr double kLeastTau = 0.00001;
  ChoiceCoefficient tau{.label = "TauScale", .start = std::log(kStartTau)};
  if (given.value < 0) {
    ReportNumberedMessage(engine, Message{1104}, "Negative value in NLRP;Tau=value is ignored");
  } else {
    tau.start = std::log(std::max(given.value, kLeastTau));
    if (given.fixed) tau.fixed = tau.start;
  }
  parameters.push_back(std::move(tau));
}

}  // namespace

void FitNonlinearUtilityLogit(Engine& engine, const ModelOptions& options) {
  const DiscreteChoiceOptions& choice = *options.discrete_choice;
  // The written utilities give the probability of one choice in each situation.
  if (choice.ranks || choice.best_worst) {
    Fail(engine, Message::ChoiceConflictingKinds,
         "Ranks data may not be used with with HEV/MNP/GNL/LCM/NLRP model");
  }
  const ChoiceSet choices = ParseChoicesSpecification(
      engine, choice.choices, options.variables.lhs.size(), LargestChoiceSetSize(engine, options));
  WrittenUtilities written = ReadWrittenUtilities(engine, options, choices);
  // The scaled form: its ;Hfr variables move the scale, not the spreads.
  const bool scaled = choice.tau.has_value();
  ModelOptions read = options;
  SetAsideOtherKinds(engine, read);
  TermList scale_shifters;
  if (scaled) {
    for (const Term& term : options.mixture->variance_covariates) {
      if (!term.is_one()) scale_shifters.push_back(term);
    }
    read.mixture->variance_covariates.clear();
  }
  // The spreads of the random parameters and the deviations of the error components have no
  // shifters of their own here.
  const auto variable = [](const Term& term) { return !term.is_one(); };
  if (!scaled && std::ranges::any_of(read.mixture->variance_covariates, variable)) {
    WarnNotApplied(engine, ";Hfr without ;Tau");
  }
  if (!scaled) read.mixture->variance_covariates.clear();
  if (std::ranges::any_of(read.discrete_choice->component_covariates, variable)) {
    WarnNotApplied(engine, ";Hfe");
  }
  read.discrete_choice->component_covariates.clear();
  read.discrete_choice->willingness_to_pay.reset();
  RandomParameters random;
  const bool named =
      options.mixture->distributions && !Trim(*options.mixture->distributions).empty();
  if (!named) read.mixture->kind = MixtureKind::None;
  if (named || HasErrorComponents(options)) {
    random = ReadRandomParameters(engine, read, choices, written.parameters);
  }
  RefuseWhatItDoesNotTake(engine, random);
  std::optional<NonlinearScale> scale;
  if (scaled) {
    scale =
        NonlinearScale{.first = written.parameters.coefficients.size() + random.parameters.size()};
    for (const std::string& name : TermNames(engine.data(), scale_shifters)) {
      const std::string_view head =
          std::string_view(name).substr(0, std::min<size_t>(6, name.size()));
      random.parameters.push_back(ChoiceCoefficient{.label = "sd" + std::string(Trim(head))});
    }
    AddTauScale(engine, *choice.tau, random.parameters);
  }
  RefuseStepsAfterTheFit(engine, options);
  UserFunctionSpecification specification{.labels = written.parameters.labels(),
                                          .functions = written.functions};
  const UserFunctions functions(engine, std::move(specification));
  // The data are the variables that the functions read, an attribute of every alternative each.
  UtilitySpecification reading;
  const TermList& variables = functions.variables();
  for (size_t v = 0; v < variables.size(); ++v) {
    reading.coefficients.push_back({.label = TermName(engine.data(), variables[v])});
    for (size_t j = 0; j < choices.size(); ++j) {
      reading.terms.push_back({.alternative = j, .coefficient = v, .term = variables[v]});
    }
  }
  // ;WTP= names variables of the functions.
  if (const OptionText& ratios = choice.willingness_to_pay) {
    random.ratios = ReadWillingnessToPay(engine, *ratios, choices, reading);
  }
  TermList situation_terms = random.mean_shifters;
  situation_terms.insert(situation_terms.end(), scale_shifters.begin(), scale_shifters.end());
  const ChoiceSample sample =
      GatherChoiceSample(engine, options, choices, reading, {}, situation_terms);
  ReportSkippedSituations(engine, options, sample);
  const ChoiceData& data = sample.data;

  std::optional<Draws> draws;
  DrawMethod method = DrawMethod::Halton;
  const bool simulated = random.count() > 0 || !random.components.empty() || scaled;
  if (simulated) {
    DrawPlan plan = DrawPlanInForce(engine, options);
    if (options.simulation.draw_type == DrawType::Shuffled) plan.method = DrawMethod::Shuffled;
    for (const RandomParameter& parameter : random.random) {
      plan.terms.push_back({.law = parameter.law.term});
    }
    plan.terms.insert(plan.terms.end(), random.components.size(), {.law = TermLaw::Normal});
    if (scaled) plan.terms.push_back({.law = TermLaw::TruncatedNormal});
    for (size_t j = 0; j < random.skewed().size(); ++j) {
      plan.terms.push_back({.law = TermLaw::HalfNormal});
    }
    method = plan.method;
    draws = Draws::Make(plan, data.layout.individuals.size());
  }
  const size_t labels = written.parameters.coefficients.size();
  const std::vector<IgnoredAttribute> pairs =
      ReadIgnoredAttributes(engine, choice.ignored, written.parameters.labels());
  if (scale) {
    scale->shifters =
        ValuesOfIndividuals(sample, random.mean_shifters.size(), scale_shifters.size());
  }
  const EstimationSample individuals = IndividualsOf(sample, data);
  constexpr size_t kIndividualsPerThread = 16;
  const auto likelihood = std::make_shared<const NonlinearUtilityLogit>(
      Units::Groups(individuals, kIndividualsPerThread), data, functions, written.function_of,
      random, std::move(draws), ValuesOfIndividuals(sample, 0, random.mean_shifters.size()),
      std::move(scale), labels, IgnoredParameters(engine, sample, pairs));

  // ;Use: the likelihood at the estimates of the last model of the family, in place of a fit.
  constexpr std::string_view kTitle = "Nonlinear Utility Mixed Logit Model";
  if (choice.use) {
    const KeptChoiceEstimates& previous = engine.table<KeptChoiceEstimates>();
    if (previous.estimates.size() != likelihood->parameter_count()) {
      Fail(engine, Message::ChoiceMismatchedModel, "Mismatch between current and last models.");
    }
    ReportPreviousEstimates(engine, *likelihood, previous.estimates, kTitle, sample.used());
    ModelReport kept;
    KeepIndividualEstimates(engine, options, sample, individuals, *likelihood, random,
                            previous.estimates, kept);
    KeepWillingnessToPay(engine, options, sample, choices, individuals, *likelihood, random,
                         previous.estimates, kept);
    for (NamedMatrix& matrix : kept.matrices) {
      StoreNamedMatrix(engine, matrix.name, std::move(matrix.value));
    }
    ReportSavedWtp(engine, random, individuals.groups.size());
    return;
  }

  // The logit at no coefficients: every alternative present equally likely.
  double no_coefficients = 0;
  std::vector<ObservedTerm> observed;
  for (size_t s = 0; s < data.layout.situation_count(); ++s) {
    ObservedTerms(data, data.layout.situations[s], observed);
    const double weight = sample.weighted ? sample.units.weights[s] : 1.0;
    for (const ObservedTerm& term : observed) {
      no_coefficients -=
          weight * term.amount * std::log(static_cast<double>(data.layout.present(s)));
    }
  }

  std::vector<size_t> spreads;
  for (size_t k = 0; k < random.count(); ++k) spreads.push_back(labels + random.spread(k));
  for (size_t c = 0; c < random.components.size(); ++c) {
    spreads.push_back(labels + random.component(c));
  }
  Vector start_values;
  for (const ChoiceCoefficient& parameter : written.parameters.coefficients) {
    start_values.push_back(parameter.start);
  }
  for (const ChoiceCoefficient& parameter : random.parameters) {
    start_values.push_back(parameter.start);
  }
  RestrictedStart start(start_values);
  start.given = true;
  for (size_t j = 0; j < start_values.size(); ++j) {
    const ChoiceCoefficient& parameter =
        j < labels ? written.parameters.coefficients[j] : random.parameters[j - labels];
    if (parameter.fixed) start.Fix(j, *parameter.fixed);
  }
  FitRequest request = FitRequest::From(options);
  request.covariance.sandwich = options.covariance.robust;
  request.covariance.cluster_sample_size_correction = false;
  const MixtureRecipe recipe{
      .pooled = [] { return Fit{}; },
      .mixture =
          [&](const Fit&) {
            return MixedModel{likelihood, spreads};
          },
      .start = [&](const Fit&) { return start; },
      .least_spread = kStartSpread,
      .spreads_have_a_free_sign = false,
      .report =
          [&](const MixtureFit& fitted) {
            const Fit& fit = fitted.fit;
            std::vector<std::string> notes;
            notes.emplace_back("Response data are given as ind. choices");
            notes.push_back(format::Text("('Number of obs.=',I6,', skipped',I5,' obs')",
                                         static_cast<int>(sample.used()),
                                         static_cast<int>(sample.skipped.size())));
            if (simulated) {
              notes.push_back(format::Text("('Replications for simulated probs. =',I4)",
                                           static_cast<int>(options.settings.draws)));
              notes.emplace_back(
                  method == DrawMethod::PseudoRandom ? "Pseudo random draws (Mersenne twister)."
                  : method == DrawMethod::Shuffled   ? "Used shuffled uniform draws in simulations"
                                                     : "Used Halton sequences in simulations.");
            }
            if (options.panel.periods.given()) {
              notes.push_back(format::Text("('NLRPL model with panel has',I8,' groups')",
                                           static_cast<int>(data.layout.individuals.size())));
            }
            AddRobustNote(notes, fit);
            ModelSummary summary{.title = std::string(kTitle),
                                 .restricted = RestrictedModel{no_coefficients, 0},
                                 .notes = std::move(notes)};
            summary.sample = {.dependent = "Choice",
                              .weights = sample.weighted ? sample.units.weights.name() : "",
                              .observations = sample.used()};
            ModelReport report = LikelihoodReport(engine, options, sample.units, fit, summary);
            report.table.layout = LayoutOf(written.parameters, random);
            report.table.dependent = sample.response_name;
            report.short_name = "NLRPLogt";
            const double logl = fit.log_likelihood;
            report.statistics = {{"Log-L", logl}, {"R2nocoef", 1 - logl / no_coefficients}};
            KeepIndividualEstimates(engine, options, sample, individuals, *likelihood, random,
                                    fit.estimates, report);
            KeepWillingnessToPay(engine, options, sample, choices, individuals, *likelihood, random,
                                 fit.estimates, report);
            ReportAndStore(engine, options, report);
            ReportSavedWtp(engine, random, individuals.groups.size());
            std::vector<std::string> kept = written.parameters.labels();
            for (const ChoiceCoefficient& parameter : random.parameters) {
              kept.push_back(parameter.label);
            }
            engine.table<KeptChoiceEstimates>() = {std::move(kept), fit.estimates};
          }};
  EstimateMixture(engine, std::move(request), individuals, recipe);
}

}  // namespace rorode
