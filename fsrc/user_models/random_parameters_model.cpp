#include "user_models/random_parameters_model.h"

#include <algorithm>
#include <cmath>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/names.h"
#include "common/options/mixture_options.h"
#include "common/options/user_model_options.h"
#include "common/output.h"
#include "common/panel_groups.h"
#include "common/run_control.h"
#include "common/sample.h"
#include "common/scanning.h"
#include "common/text.h"
#include "criteria/parameter_map.h"
#include "estimation/gather_sample.h"
#include "estimation/optimize.h"
#include "estimation/results/model_report.h"
#include "expressions/user_functions/function_evaluator.h"
#include "matrix/display.h"
#include "numerics/linear_algebra.h"
#include "numerics/parallel.h"
#include "numerics/probability/normal.h"
#include "numerics/random/draws.h"
#include "numerics/random/generator.h"
#include "user_models/user_fit.h"
#include "user_models/user_function_setup.h"

namespace rorode {
namespace {

// How a random parameter varies about its mean.
enum class Spread { Normal, Constant, Lognormal, Uniform, Triangular, OneSided, TruncatedNormal };

// The draw that a spread scales: a standard normal (exponentiated for the lognormal), 2u - 1, a
// triangular draw on [-1, 1], or a normal draw cut at 2.5% in each tail.
TermLaw DrawLaw(Spread spread) {
  switch (spread) {
    case Spread::Normal:
    case Spread::Lognormal:
      return TermLaw::Normal;
    case Spread::Uniform:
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

constexpr size_t kSpecificationWidth = 40;
constexpr double kLargestValue = 1e20;

// ---- The refusals, and the parameters written inside ;Labels=.

enum class Refusal {
  TwoStep = 801,
  Lhs = 802,
  Instruments = 803,
  Equations = 804,
  Quadrature = 805,
  Start = 806,
  NoLabels = 807,
  NoFunction = 808,
  Derivatives = 810,
  Fix = 811,
  Panel = 814,
  NoBracket = 815,
  Unpaired = 816,
  BadValue = 817,
  BadType = 818,
  BadPattern = 819,
};

std::string RefusalText(Refusal code, size_t item = 0, std::string_view text = {}) {
  using enum Refusal;
  const auto not_used = [](std::string_view what) {
    return format::Text("(A10,' is not used with RPMAX/RPMIN')", what);
  };
  switch (code) {
    case TwoStep:
      return not_used("2 Step    ");
    case Lhs:
      return not_used("LHS=name  ");
    case Instruments:
      return not_used("INST=list ");
    case Equations:
      return "No multiple equations spec. in RP...";
    case Quadrature:
      return not_used("Quadrature");
    case Start:
      return "Start values are given in ;Labels=...";
    case NoLabels:
      return format::Text("('RPMAX/RPMIN must provide ',A10)", ";LABELS=...");
    case NoFunction:
      return format::Text("('RPMAX/RPMIN must provide ',A10)", ";FCN=...   ");
    case Derivatives:
      return "No derivatives in RPMIN/RPMAX command or ;FCN=...";
    case Fix:
      return "Use label[value] to fix paramters";
    case Panel:
      return "Panel data are not set up correctly.";
    default:
      return format::Text("('RP Spec.',I3,':',A40)", item, text.substr(0, kSpecificationWidth));
  }
}

[[noreturn]] void Refuse(Engine& engine, Refusal code, size_t item = 0,
                         std::string_view text = {}) {
  Fail(engine, static_cast<int>(code), RefusalText(code, item, text));
}

// Later refusals stand over earlier ones.
void CheckOptions(Engine& engine, const ModelOptions& options) {
  const UserModelOptions& user = *options.user_model;
  std::optional<Refusal> refusal;
  const auto refuse_if = [&](bool condition, Refusal code) {
    if (condition) refusal = code;
  };
  using enum Refusal;
  refuse_if(options.covariance.two_step.has_value(), TwoStep);
  refuse_if(!options.variables.lhs.empty() && !user.nonlinear_least_squares, Lhs);
  refuse_if(!options.variables.rh2.empty(), Instruments);
  refuse_if(!user.functions.empty(), Equations);
  refuse_if(user.hermite_variable || user.laguerre_variable || user.simulation_variable,
            Quadrature);
  refuse_if(options.parameters.start.has_value(), Start);
  refuse_if(!options.output.labels, NoLabels);
  refuse_if(!user.function || user.function->empty(), NoFunction);
  refuse_if(user.derivatives.has_value(), Derivatives);
  refuse_if(options.parameters.fix.has_value(), Fix);
  if (refusal) Refuse(engine, *refusal);
  if (user.nonlinear_least_squares && options.variables.lhs.empty()) {
    Fail(engine, 451, "NLSQ must include ;INST if it does not include ;LHS");
  }
}

struct Written {
  std::string label;
  double start = 0;
  enum class Kind { Ordinary, Fixed, Random } kind = Kind::Ordinary;
  Spread spread = Spread::Normal;
  std::vector<bool> shifts;  // by each heterogeneity variable
};

Written ReadItem(Engine& engine, std::string_view item, size_t number, size_t heterogeneity) {
  using enum Refusal;
  const size_t open = item.find_first_of("([");
  if (open == std::string_view::npos) Refuse(engine, NoBracket, number, item);
  const char close = item[open] == '(' ? ')' : ']';
  if (item.back() != close || item.find_first_of(")]") != item.size() - 1) {
    Refuse(engine, Unpaired, number, item);
  }
  Written written{.label = ShortName(UpperCaseText(SqueezeBlanks(item.substr(0, open))))};
  const std::string_view inside = item.substr(open + 1, item.size() - open - 2);
  const std::vector<std::string_view> parts = [&] {
    std::vector<std::string_view> pieces;
    size_t begin = 0;
    for (size_t at = 0; at <= inside.size(); ++at) {
      if (at == inside.size() || inside[at] == '|') {
        pieces.push_back(inside.substr(begin, at - begin));
        begin = at + 1;
      }
    }
    return pieces;
  }();
  const std::optional<double> value = ResolveExpressionOperand(engine, SqueezeBlanks(parts[0]));
  if (!value) Refuse(engine, BadValue, number, item);
  written.start = *value;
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
  const char letter = type.empty() ? ' ' : static_cast<char>(std::toupper(type[0]));
  const auto found = std::ranges::find(kTypes, letter, &std::pair<char, Spread>::first);
  if (type.size() != 1 || found == std::end(kTypes)) Refuse(engine, BadType, number, item);
  written.kind = Written::Kind::Random;
  written.spread = found->second;
  written.shifts.assign(heterogeneity, true);
  if (parts.size() > 2) {
    if (parts[2].size() != heterogeneity || parts.size() > 3) {
      Refuse(engine, BadPattern, number, item);
    }
    for (size_t l = 0; l < heterogeneity; ++l) written.shifts[l] = parts[2][l] != '0';
  }
  return written;
}

// ---- The full parameter vector: the function's parameters (the random ones first), the shifts of
// their means, their spreads, and with ;Cor the coefficients of the lower triangle.

struct RandomLayout {
  size_t function_parameters = 0;  // K0
  std::vector<Spread> spreads;     // of the KR random parameters
  size_t heterogeneity = 0;        // Kz
  bool correlated = false;

  size_t random() const { return spreads.size(); }
  size_t shift(size_t k, size_t l) const { return function_parameters + k * heterogeneity + l; }
  size_t spread(size_t k) const { return function_parameters + random() * heterogeneity + k; }
  size_t correlation(size_t k, size_t j) const { return spread(random()) + k * (k - 1) / 2 + j; }
  size_t size() const {
    return spread(random()) + (correlated ? random() * (random() - 1) / 2 : 0);
  }
};

struct RandomSpecification {
  RandomLayout layout;
  std::vector<std::string> labels;  // of the full vector
  std::vector<ParameterRule> rules;
  Vector start;
};

RandomSpecification ReadSpecification(Engine& engine, const ModelOptions& options,
                                      const SeriesList& heterogeneity) {
  const std::vector<std::string_view> items = SplitOutsideBrackets(*options.output.labels, ',');
  std::vector<Written> random;
  std::vector<Written> others;
  for (size_t i = 0; i < items.size(); ++i) {
    const std::string item = SqueezeBlanks(items[i]);
    if (item.empty()) continue;
    Written written = ReadItem(engine, item, i + 1, heterogeneity.size());
    (written.kind == Written::Kind::Random ? random : others).push_back(std::move(written));
  }
  RandomSpecification specification;
  RandomLayout& layout = specification.layout;
  layout.function_parameters = random.size() + others.size();
  layout.heterogeneity = heterogeneity.size();
  layout.correlated = options.heterogeneity.correlated;
  const auto add = [&](std::string label, double start, std::optional<std::string> rule) {
    specification.labels.push_back(std::move(label));
    specification.start.push_back(start);
    specification.rules.push_back(rule ? ParameterRule{*rule} : ParameterRule{"", start});
  };
  const auto own = [&] { return "P" + std::to_string(specification.labels.size()); };
  for (const Written& written : random) {
    layout.spreads.push_back(written.spread);
    add(written.label, written.start, own());
  }
  for (const Written& written : others) {
    add(written.label, written.start,
        written.kind == Written::Kind::Fixed ? std::nullopt : std::optional(own()));
  }
  const auto index_name = [](std::string_view a, size_t i, std::string_view b, size_t j) {
    return format::Text("(A3,I1,A3,I1)", a.substr(0, 3), i, b.substr(0, 3), j);
  };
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
    add("s" + random[k].label.substr(0, 7), spread == Spread::OneSided ? random[k].start : 0.0,
        rule);
  }
  if (layout.correlated) {
    for (size_t k = 1; k < random.size(); ++k) {
      for (size_t j = 0; j < k; ++j) {
        const bool held =
            random[k].spread == Spread::Constant || random[k].spread == Spread::OneSided;
        add(SqueezeBlanks(index_name(random[k].label, k + 1, random[j].label, j + 1)), 0.0,
            held ? std::nullopt : std::optional(own()));
      }
    }
  }
  if (specification.labels.size() > kMostParameters) Fail(engine, Message::ModelTooLarge);
  return specification;
}

// ---- The simulated likelihood of a group: the mean over the draws of the product over its rows.

struct RandomData {
  EstimationSample sample;
  SeriesList variables;      // that the function reads
  SeriesList heterogeneity;  // at the first row of each group
  // RPNLSQ: the place of sigma, the last parameter; the dependent variable is lhs.
  std::optional<size_t> regression_scale;
};

class RandomParametersUserCriterion : public Criterion {
 public:
  RandomParametersUserCriterion(const UserFunctions& functions, const RandomData& data,
                                const RandomLayout& layout, const Draws& draws, double sign)
      : functions_(functions),
        data_(data),
        layout_(layout),
        draws_(draws),
        points_(draws.points()),
        sign_(sign) {}

  struct GroupValue {
    double log_likelihood = 0;
    Vector score;
  };

  // Of the regression: the sum over the rows of the square of the mean over the draws of y - f.
  double MeanResidualSquares(VectorView theta) const {
    return ParallelSum(
        data_.sample.groups.size(), 0.0,
        [&](Block block, double& sum) {
          Work work(*this);
          for (size_t g = block.begin; g < block.end; ++g) {
            const Block rows = data_.sample.groups[g];
            FillDraws(work, g);
            const Vector mean = MeansOfGroup(theta, rows);
            Vector residuals(rows.size());
            for (size_t r = 0; r < points_; ++r) {
              PlaceDraw(work, theta, mean, r);
              for (size_t i = rows.begin; i < rows.end; ++i) {
                for (size_t v = 0; v < work.row.size(); ++v) work.row[v] = data_.variables[v][i];
                const Outcome f = work.evaluator.EvaluateFunction(
                    work.row, {.observation = i, .row = data_.sample.rows[i]});
                if (!f.ok()) throw NotComputable{Obstacle::Undefined};
                residuals[i - rows.begin] += (data_.sample.y()[i] - f.value) / points_;
              }
            }
            sum += SumOfSquares(residuals);
          }
        },
        16);
  }

  CriterionValue Evaluate(VectorView theta, Curvature wanted) const override {
    struct Total {
      double value = 0;
      Vector gradient;
      SymmetricMatrix products;
      Total& operator+=(const Total& other) {
        value += other.value;
        gradient += other.gradient;
        products += other.products;
        return *this;
      }
    };
    const size_t n = theta.size();
    const bool outer = wanted != Curvature::None;
    const Total total = ParallelSum(
        data_.sample.groups.size(), Total{0, Vector(n), SymmetricMatrix(outer ? n : 0)},
        [&](Block block, Total& sum) {
          Work work(*this);
          for (size_t g = block.begin; g < block.end; ++g) {
            const GroupValue group = Group(work, theta, g);
            sum.value += group.log_likelihood;
            sum.gradient += group.score;
            if (outer) AddOuterProduct(sum.products, 1.0, group.score);
          }
        },
        16);
    CriterionValue at{sign_ * total.value, sign_ * total.gradient};
    if (outer) at.curvature = total.products;
    return at;
  }

 private:
  struct Work {
    explicit Work(const RandomParametersUserCriterion& owner)
        : evaluator(owner.functions_),
          draws(owner.points_, owner.layout_.random()),
          point(owner.layout_.function_parameters),
          gradient(owner.layout_.function_parameters),
          row(owner.data_.variables.size()),
          log_products(owner.points_),
          scores(owner.points_, 0) {}
    FunctionEvaluator evaluator;
    Matrix draws;  // a row for each draw, a column for each random parameter
    Vector point;
    Vector gradient;
    Vector row;
    Vector log_products;
    Matrix scores;
    double scale = 1;
    double scale_score = 0;  // d ln F / d sigma of the last row
  };

  // The value of the function's density at row i: F, or for a regression phi((y - f)/s)/s; and
  // d ln F / d point into `gradient`.
  double RowDensity(Work& work, size_t i) const {
    for (size_t v = 0; v < work.row.size(); ++v) work.row[v] = data_.variables[v][i];
    const ObservationPlace place{.observation = i, .row = data_.sample.rows[i]};
    const auto value_at = [&]() -> double {
      const Outcome outcome = work.evaluator.EvaluateFunction(work.row, place);
      if (!outcome.ok()) throw NotComputable{Obstacle::Other, "User function cannot be computed."};
      return outcome.value;
    };
    const double f = value_at();
    const size_t k0 = layout_.function_parameters;
    if (functions_.differentiable()) {
      work.evaluator.Gradient(work.gradient);
    } else {
      for (size_t p = 0; p < k0; ++p) {
        const double at = work.point[p];
        const double h = std::max(1e-4 * std::abs(at), 1e-6);
        work.point[p] = at + h;
        work.evaluator.SetParameters(work.point);
        const double plus = value_at();
        work.point[p] = at - h;
        work.evaluator.SetParameters(work.point);
        const double minus = value_at();
        work.point[p] = at;
        work.evaluator.SetParameters(work.point);
        work.gradient[p] = (plus - minus) / (2 * h);
      }
    }
    if (data_.regression_scale) {
      const double s = work.scale;
      const double e = (data_.sample.y()[i] - f) / s;
      work.gradient *= e / s;
      work.scale_score = (e * e - 1) / s;
      return StandardNormalDensity(e) / s;
    }
    if (!(f > 0)) {
      throw NotComputable{Obstacle::Other, "User fn. in RPMIN/MAX is nonpositive. Using Log(.)?"};
    }
    if (f >= kLargestValue) {
      throw NotComputable{Obstacle::Other, "Numerical overflow Product of F(i,r,t) is too large.$"};
    }
    work.gradient *= 1 / f;
    return f;
  }

  // The means of the random parameters, shifted by the group's heterogeneity.
  Vector MeansOfGroup(VectorView theta, Block rows) const {
    Vector mean(layout_.random());
    for (size_t k = 0; k < mean.size(); ++k) {
      mean[k] = theta[k];
      for (size_t l = 0; l < layout_.heterogeneity; ++l) {
        mean[k] += theta[layout_.shift(k, l)] * data_.heterogeneity[l][rows.begin];
      }
    }
    return mean;
  }

  // The function's parameters at draw r.
  void PlaceDraw(Work& work, VectorView theta, const Vector& mean, size_t r) const {
    const VectorView v = work.draws.row(r);
    std::copy_n(theta.begin(), layout_.function_parameters, work.point.begin());
    for (size_t k = 0; k < layout_.random(); ++k) {
      double value = mean[k] + theta[layout_.spread(k)] * v[k];
      if (layout_.correlated) {
        for (size_t j = 0; j < k; ++j) value += theta[layout_.correlation(k, j)] * v[j];
      }
      work.point[k] = layout_.spreads[k] == Spread::Lognormal ? std::exp(value) : value;
    }
    work.evaluator.SetParameters(work.point);
  }

  void FillDraws(Work& work, size_t g) const {
    for (size_t j = 0; j < layout_.random(); ++j) {
      const VectorView terms = draws_.terms(g, j);
      for (size_t r = 0; r < points_; ++r) work.draws(r, j) = terms[r];
    }
  }

  GroupValue Group(Work& work, VectorView theta, size_t g) const {
    const Block rows = data_.sample.groups[g];
    const size_t kr = layout_.random();
    const size_t k0 = layout_.function_parameters;
    FillDraws(work, g);
    if (data_.regression_scale) {
      work.scale = theta[*data_.regression_scale];
      RequirePositiveScale(work.scale);
    }
    const Vector mean = MeansOfGroup(theta, rows);
    work.scores = Matrix(points_, theta.size());
    for (size_t r = 0; r < points_; ++r) {
      const VectorView v = work.draws.row(r);
      PlaceDraw(work, theta, mean, r);
      double log_product = 0;
      const std::span<double> score = work.scores.row(r);
      for (size_t i = rows.begin; i < rows.end; ++i) {
        log_product += std::log(RowDensity(work, i));
        for (size_t p = 0; p < k0; ++p) score[p] += work.gradient[p];
        if (data_.regression_scale) score[*data_.regression_scale] += work.scale_score;
      }
      // From the function's parameters to the means, shifts, spreads and correlations.
      for (size_t k = 0; k < kr; ++k) {
        if (layout_.spreads[k] == Spread::Lognormal) score[k] *= work.point[k];
        for (size_t l = 0; l < layout_.heterogeneity; ++l) {
          score[layout_.shift(k, l)] = score[k] * data_.heterogeneity[l][rows.begin];
        }
        score[layout_.spread(k)] = score[k] * v[k];
        if (layout_.correlated) {
          for (size_t j = 0; j < k; ++j) score[layout_.correlation(k, j)] = score[k] * v[j];
        }
      }
      work.log_products[r] = log_product;
    }
    // ln of the mean of the products, and the score as the mean of the draws' scores weighted by
    // their products.
    const double largest = *std::ranges::max_element(work.log_products);
    double sum = 0;
    for (double& term : work.log_products) sum += term = std::exp(term - largest);
    GroupValue value{largest + std::log(sum / static_cast<double>(points_)), Vector(theta.size())};
    for (size_t r = 0; r < points_; ++r) {
      AddScaled(value.score, work.log_products[r] / sum, work.scores.row(r));
    }
    return value;
  }

  const UserFunctions& functions_;
  const RandomData& data_;
  const RandomLayout& layout_;
  const Draws& draws_;
  size_t points_;
  double sign_;
};

// -n/2 (ln(SSR/n) + 1 + ln 2 pi)
double NormalLikelihood(double n, double squares) {
  constexpr double kOnePlusLogTwoPi = 2.837877;
  return -n / 2 * (std::log(squares / n) + kOnePlusLogTwoPi);
}

double TotalSquares(const EstimationSample& sample) {
  const double n = static_cast<double>(sample.size());
  double sum = 0;
  double squares = 0;
  for (const double y : sample.y().values()) {
    sum += y;
    squares += y * y;
  }
  return std::abs(squares - sum * sum / n);
}

// The regression's statistics at the start values and at the estimates.
std::vector<std::string> RegressionNotes(const EstimationSample& sample, double start_squares,
                                         double estimated_squares, double log_likelihood,
                                         size_t parameters, size_t individuals) {
  const double n = static_cast<double>(sample.size());
  const double total = TotalSquares(sample);
  const double degrees = n - static_cast<double>(parameters);
  const auto line = [](std::string_view text, double value) {
    return format::Text("(A23,F16.7)", text, value);
  };
  const auto pair = [](double at_start, double at_estimates) {
    return format::Text("(7X,2F16.7)", at_start, at_estimates);
  };
  return {std::string(39, '-'),
          "Nonlinear Regression Model ------------",
          line("Mean of LHS variable  =", sample.Mean(sample.y().values())),
          line("S.D. of LHS variable  =", std::sqrt(total / (n - 1))),
          line("Sum of squares: Total =", total),
          "         At start value    At estimates",
          pair(start_squares, estimated_squares),
          line("Log Likelihood  At mean", NormalLikelihood(n, total)),
          pair(NormalLikelihood(n, start_squares), log_likelihood),
          "Estimated standard error of  regression",
          pair(std::sqrt(start_squares / degrees), std::sqrt(estimated_squares / degrees)),
          "Rsq  = 1-sum of squares/Total sum of sq",
          pair(1 - start_squares / total, 1 - estimated_squares / total),
          format::Text("(A20,11X,I8)", "Degrees of freedom  ", static_cast<size_t>(degrees)),
          format::Text("(A20,11X,I8)", "Parameters estimated", parameters),
          format::Text("(A20,11X,I8)", "Individuals in panel", individuals)};
}

// The shifts of the random parameters' means, a row for each and a column for each variable, and
// with correlations the correlation matrix of the random parameters, from L L'.
void ShowRandomParameterMatrices(Engine& engine, const RandomSpecification& specification,
                                 VectorView theta, const RandomData& data) {
  const RandomLayout& layout = specification.layout;
  const size_t kr = layout.random();
  if (kr == 0) return;
  const std::vector<std::string> names(
      specification.labels.begin(), specification.labels.begin() + static_cast<std::ptrdiff_t>(kr));
  if (layout.heterogeneity > 0) {
    Matrix shifts(kr, layout.heterogeneity);
    MatrixLabels labels{names, {}};
    for (size_t l = 0; l < layout.heterogeneity; ++l) {
      labels.columns.push_back(ShortName(data.heterogeneity[l].name()));
      for (size_t k = 0; k < kr; ++k) shifts(k, l) = theta[layout.shift(k, l)];
    }
    engine.out().WriteOutputLine("Parameter Matrix for Heterogeneity in Means.");
    DisplayChoiceCrossTabulation(engine, shifts, "Delta_RP", labels);
  }
  if (!layout.correlated) return;
  Matrix lower(kr, kr);
  for (size_t k = 0; k < kr; ++k) {
    lower(k, k) = theta[layout.spread(k)];
    for (size_t j = 0; j < k; ++j) lower(k, j) = theta[layout.correlation(k, j)];
  }
  const Matrix covariance = TimesTranspose(lower, lower);
  Matrix correlation(kr, kr);
  for (size_t j = 0; j < kr; ++j) {
    for (size_t k = 0; k < kr; ++k) {
      const double scale = std::sqrt(covariance(j, j) * covariance(k, k));
      correlation(j, k) = scale > 0 ? covariance(j, k) / scale : 0.0;
    }
  }
  DisplayCorrelationMatrix(engine, correlation, {names, names},
                           "Correlation matrix of the random parameters");
}

std::vector<ParameterBlock> Blocks(const RandomSpecification& specification) {
  const RandomLayout& layout = specification.layout;
  std::vector<ParameterBlock> blocks;
  const auto block = [&](std::string heading, size_t from, size_t to) {
    if (from >= to) return;
    ParameterBlock added{std::move(heading), {}};
    for (size_t p = from; p < to; ++p) {
      added.parameters.push_back({specification.labels[p], specification.labels[p]});
    }
    blocks.push_back(std::move(added));
  };
  const size_t kr = layout.random();
  block("Random parameters in optimized function", 0, kr);
  block("Nonrandom parameters in optimized function", kr, layout.function_parameters);
  block("Heterogeneity in mean, Parameter:Variable", layout.function_parameters, layout.spread(0));
  block(layout.correlated ? "Diagonal values in Cholesky matrix, L."
                          : "Distns. of RPs. Std.Devs or limits of triangular.",
        layout.spread(0), layout.spread(kr));
  block("Below diagonal values in L matrix. V = L*Lt", layout.spread(kr), layout.size());
  return blocks;
}

}  // namespace

void RunRandomParametersUserModel(Engine& engine, const ModelOptions& options) {
  CheckOptions(engine, options);
  const UserModelOptions& user = *options.user_model;
  const bool regression = user.nonlinear_least_squares;
  if (options.panel.periods.given() &&
      CheckPanelGroupCounts(engine.data(), engine.sample(), options.panel.periods).fault) {
    Refuse(engine, Refusal::Panel);
  }
  RandomData data;
  data.sample = GatherSample(engine, options);
  if (data.sample.groups.empty()) data.sample.groups = GroupLayout::Balanced(data.sample.size(), 1);
  data.heterogeneity = GatherSeries(engine, data.sample, options.heterogeneity.second);
  RandomSpecification specification = ReadSpecification(engine, options, data.heterogeneity);
  const RandomLayout& layout = specification.layout;

  UserFunctionSpecification functions_text{
      .labels = {specification.labels.begin(),
                 specification.labels.begin() +
                     static_cast<std::ptrdiff_t>(layout.function_parameters)},
      .functions = CutFunctionText(engine, *user.function, false)};
  functions_text.main_function = functions_text.functions.size() - 1;
  const UserFunctions functions(engine, functions_text);
  data.variables = GatherSeries(engine, data.sample, functions.variables());

  const double sign = user.maximize || regression ? -1.0 : 1.0;
  DrawPlan plan{.method = options.simulation.draw_type == DrawType::Halton
                              ? DrawMethod::Halton
                              : DrawMethod::PseudoRandom,
                .draws = std::max<size_t>(options.settings.draws, 1),
                .seed = engine.table<RandomGenerator>().seed_word()};
  for (const Spread spread : layout.spreads) plan.terms.push_back({.law = DrawLaw(spread)});

  // The regression's scale is that of the residuals at the start values, with the spreads at 0.
  double start_squares = 0;
  if (regression) {
    FunctionEvaluator evaluator(functions);
    Vector point(
        specification.start.begin(),
        specification.start.begin() + static_cast<std::ptrdiff_t>(layout.function_parameters));
    for (size_t k = 0; k < layout.random(); ++k) {
      if (layout.spreads[k] == Spread::Lognormal) point[k] = std::exp(point[k]);
    }
    evaluator.SetParameters(point);
    double squares = 0;
    Vector row(data.variables.size());
    for (size_t i = 0; i < data.sample.size(); ++i) {
      for (size_t v = 0; v < row.size(); ++v) row[v] = data.variables[v][i];
      const Outcome f =
          evaluator.EvaluateFunction(row, {.observation = i, .row = data.sample.rows[i]});
      if (!f.ok()) {
        Fail(engine, 819, "Cannot compute RPNLSQ-RHS at start values",
             ExitStatus::SingularCovariance);
      }
      squares += std::pow(data.sample.y()[i] - f.value, 2);
    }
    // The scale of the disturbances is estimated with the rest; it starts from the standard error
    // of the residuals at the start values.
    const double degrees = static_cast<double>(data.sample.size()) -
                           static_cast<double>(ParameterMap(specification.rules).free_count());
    data.regression_scale = specification.labels.size();
    specification.labels.push_back("Sigma");
    specification.start.push_back(std::sqrt(squares / std::max(degrees, 1.0)));
    start_squares = squares;
    specification.rules.push_back({"Sigma"});
  }

  const ParameterMap map(specification.rules);
  const Draws draws = Draws::Make(plan, data.sample.groups.size());
  const RandomParametersUserCriterion full(functions, data, layout, draws, sign);
  const RestrictedCriterion criterion(full, map);
  PrintTitle(engine, "Nonlinear Function Optimization");
  const Minimum minimum =
      OptimizeModelFunction(engine, criterion, map.ReduceToFreeParameters(specification.start),
                            ChosenMethod(options, SearchMethod::Bfgs), options.settings);
  Vector theta = map.ExpandFreeParameters(minimum.parameters);
  const ExitStatus exit = minimum.exit_status();

  // The covariance is the inverse of the summed outer products of the groups' scores (BHHH).
  SymmetricMatrix covariance(theta.size());
  CriterionValue at;
  try {
    at = criterion.Evaluate(minimum.parameters, Curvature::OuterProduct);
  } catch (const NotComputable&) {
    Fail(engine, Message::FunctionNotComputable, ExitStatus::NotComputable);
  }
  if (exit == ExitStatus::Converged) {
    covariance = map.ExpandCovariance(InvertOrFail(engine, at.curvature));
  }
  // A spread is reported positive; with correlations, its row of the triangle changes sign too.
  for (size_t k = 0; k < layout.random(); ++k) {
    if (theta[layout.spread(k)] >= 0 || layout.spreads[k] == Spread::OneSided) continue;
    std::vector<size_t> row = {layout.spread(k)};
    if (layout.correlated) {
      for (size_t j = 0; j < k; ++j) row.push_back(layout.correlation(k, j));
    }
    for (const size_t p : row) {
      theta[p] = -theta[p];
      for (size_t q = 0; q < theta.size(); ++q) {
        if (std::ranges::find(row, q) == row.end()) covariance(p, q) = -covariance(p, q);
      }
    }
  }

  // With correlations, the standard deviation of each random parameter, sqrt of the sum of its row
  // of L squared, follows, with its variance by the delta method.
  std::vector<ParameterName> deviations;
  if (layout.correlated && layout.random() > 0) {
    const size_t n = theta.size();
    const size_t kr = layout.random();
    Vector extended = theta;
    SymmetricMatrix wider(n + kr);
    for (size_t i = 0; i < n; ++i) {
      for (size_t j = 0; j <= i; ++j) wider(i, j) = covariance(i, j);
    }
    for (size_t k = 0; k < kr; ++k) {
      std::vector<size_t> row = {layout.spread(k)};
      for (size_t j = 0; j < k; ++j) row.push_back(layout.correlation(k, j));
      double squares = 0;
      for (const size_t p : row) squares += theta[p] * theta[p];
      const double deviation = std::sqrt(squares);
      Vector g(n);
      if (deviation > 0) {
        for (const size_t p : row) g[p] = std::abs(theta[p]) / deviation;
      }
      extended.push_back(deviation);
      wider(n + k, n + k) = QuadraticForm(covariance, g);
      const std::string name = "sd" + specification.labels[k].substr(0, 6);
      deviations.push_back({name, name});
    }
    theta = std::move(extended);
    covariance = std::move(wider);
  }

  Fit fit{.estimates = theta,
          .covariance = covariance,
          .free_count = map.free_count(),
          .log_likelihood = sign * at.value,
          .exit = exit,
          .iterations = minimum.iterations};
  std::vector<std::string> notes = {
      format::Text("('Individuals in panel',I8)", data.sample.groups.size())};
  std::optional<RestrictedModel> restricted;
  if (regression) {
    double estimated_squares = 0;
    try {
      estimated_squares = full.MeanResidualSquares(map.ExpandFreeParameters(minimum.parameters));
    } catch (const NotComputable&) {
      Fail(engine, Message::FunctionNotComputable, ExitStatus::NotComputable);
    }
    notes = RegressionNotes(data.sample, start_squares, estimated_squares, fit.log_likelihood,
                            map.free_count(), data.sample.groups.size());
    const double n = static_cast<double>(data.sample.size());
    restricted = RestrictedModel{NormalLikelihood(n, TotalSquares(data.sample)), 1};
  }
  ModelReport report =
      LikelihoodReport(engine, options, data.sample, fit,
                       {.title = regression ? "Random Parameters Nonlinear Regression"
                                            : "User Specified Rndm Parameters Function",
                        .restricted = restricted,
                        .notes = notes});
  // The banner of simulated estimation.
  const std::string stars(50, '*');
  report.below_box.AddText("");
  report.below_box.AddText(stars);
  report.below_box.AddText("* Simulated Maximum Likelihood Estimation        *");
  report.below_box.AddLine("('* Simulation over',I2,' variables,',I4,' draws ',8X,'*')",
                           layout.random(), plan.draws);
  if (plan.method == DrawMethod::Halton)
    report.below_box.AddText("* Draws are generated by Halton sequences.       *");
  report.below_box.AddText(stars);
  report.table.layout.blocks = Blocks(specification);
  if (regression)
    report.table.layout.blocks.push_back(
        {"Standard deviation of the disturbance", {{"Sigma"}}, BlockRole::Scale});
  if (!deviations.empty()) {
    report.table.layout.blocks.push_back(
        {"Standard deviations of parameter distributions", std::move(deviations)});
  }
  report.short_name = "UserMini";
  const Vector gradient =
      full.Evaluate(map.ExpandFreeParameters(minimum.parameters), Curvature::None).gradient;
  report.third_matrix = NamedMatrix{"GRADIENT", Matrix(gradient.size(), 1, gradient)};
  if (exit != ExitStatus::Converged) {
    report.below_box.AddText("Estimation did not converge. The covariance matrix is not computed.");
  }
  ReportAndStore(engine, options, report);
  if (!engine.run().IsReplicatePass())
    ShowRandomParameterMatrices(engine, specification, theta, data);
}

}  // namespace rorode
