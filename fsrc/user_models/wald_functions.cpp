#include "user_models/wald_functions.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/matrix_table.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/names.h"
#include "common/options/user_model_options.h"
#include "common/output.h"
#include "common/report_lines.h"
#include "common/run_control.h"
#include "common/scalar_table.h"
#include "common/text.h"
#include "criteria/delta_method.h"
#include "estimation/gather_sample.h"
#include "estimation/optimize.h"
#include "estimation/results/estimates_table.h"
#include "expressions/user_functions/function_evaluator.h"
#include "format/format.h"
#include "numerics/factorization.h"
#include "numerics/linear_algebra.h"
#include "numerics/probability/distributions.h"
#include "numerics/random/generator.h"
#include "user_models/user_function_setup.h"

namespace rorode {
namespace {

// Wide enough for the box's first line, of 73 characters, between its frame.
constexpr size_t kBoxWidth = 77;
constexpr size_t kDefaultDraws = 1000;
// A statistic of 0 is shown as this.
constexpr double kLeastStatistic = 0.001;

// Where the functions are computed: once at the means of the variables they read, or at every
// observation of the current sample.
struct WaldData {
  bool average = false;
  SeriesList variables;  // one for each of the functions' variables(), for the observations
  Vector means;
  std::optional<EstimationSample> sample;

  size_t passes() const { return average ? sample->size() : 1; }
};

// The weighted mean of each variable over the observations of positive weight at which it is not
// missing; a variable that is missing at all of them stays missing.
Vector WeightedMeans(const DataAreaState& data, const EstimationSample& sample,
                     const SeriesList& variables) {
  Vector means(variables.size(), data.missing().code);
  for (size_t j = 0; j < variables.size(); ++j) {
    double sum = 0;
    double weights = 0;
    for (size_t i = 0; i < sample.size(); ++i) {
      const double w = sample.weight(i);
      const double x = variables[j][i];
      if (w <= 0 || data.IsMissingValue(x)) continue;
      sum += w * x;
      weights += w;
    }
    if (weights > 0) means[j] = sum / weights;
  }
  return means;
}

WaldData GatherWaldData(Engine& engine, const ModelOptions& options,
                        const UserFunctions& functions) {
  WaldData data;
  data.average = options.user_model->average;
  if (functions.variables().empty() && !data.average) return data;
  data.sample = GatherSample(engine, options);
  data.variables = GatherSeries(engine, *data.sample, functions.variables());
  data.means = WeightedMeans(engine.data(), *data.sample, data.variables);
  return data;
}

// Evaluates the J functions at given parameters, at the means or at one observation.
class WaldEvaluator {
 public:
  WaldEvaluator(const UserFunctions& functions, const WaldData& data)
      : evaluator_(functions), data_(data), point_(data.variables.size()) {}

  size_t functions() const { return evaluator_.function_values().size(); }

  // Nothing if a function cannot be computed there, or a datum that it reads is missing.
  std::optional<Vector> AtMeans(VectorView b) { return Evaluate(b, data_.means, {}); }
  std::optional<Vector> AtPass(VectorView b, size_t pass) {
    if (!data_.average) return AtMeans(b);
    for (size_t j = 0; j < point_.size(); ++j) point_[j] = data_.variables[j][pass];
    return Evaluate(b, point_, {.observation = pass, .row = data_.sample->rows[pass]});
  }

 private:
  std::optional<Vector> Evaluate(VectorView b, VectorView values, const ObservationPlace& place) {
    evaluator_.SetParameters(b);
    if (!evaluator_.EvaluateFunction(values, place).ok()) return std::nullopt;
    return ToVector(evaluator_.function_values());
  }

  FunctionEvaluator evaluator_;
  const WaldData& data_;
  Vector point_;
};

// The function values' place in the data: WALDFNCN and WALDFNSE get, at each observation, the value
// of the first function and its standard error.
struct KeptFunction {
  VariableId value;
  VariableId standard_error;
};

struct WaldEstimates {
  Vector f;
  SymmetricMatrix covariance;
  Matrix jacobian;  // J x K
  std::optional<size_t> draws;
};

[[noreturn]] void FailToCompute(Engine& engine) {
  SetExitCode(engine, ExitStatus::NotComputable);
  Fail(engine, Message::FunctionNotComputable, ExitStatus::NotComputable);
}

// The Jacobian at one pass by central differences; nothing if a shifted point cannot be computed.
std::optional<Matrix> JacobianAt(WaldEvaluator& evaluator, Vector b, const SymmetricMatrix& v,
                                 size_t pass) {
  const size_t k = b.size();
  std::optional<Matrix> jacobian;
  for (size_t p = 0; p < k; ++p) {
    const double at = b[p];
    const double h = ParameterDifferenceStep(at, v(p, p));
    b[p] = at + h;
    const std::optional<Vector> plus = evaluator.AtPass(b, pass);
    b[p] = at - h;
    const std::optional<Vector> minus = evaluator.AtPass(b, pass);
    b[p] = at;
    if (!plus || !minus) return std::nullopt;
    if (!jacobian) jacobian.emplace(plus->size(), k);
    for (size_t j = 0; j < plus->size(); ++j)
      (*jacobian)(j, p) = ((*plus)[j] - (*minus)[j]) / (2 * h);
  }
  if (!jacobian) jacobian.emplace(evaluator.functions(), 0);
  return jacobian;
}

// f and its Jacobian at b, averaged over the passes at which f can be computed; with `kept`, the
// first function and its standard error at every observation. A Jacobian that cannot be computed
// ends the command, unless the simulation, which does not need it, asks: it then stays empty.
WaldEstimates AtEstimates(Engine& engine, WaldEvaluator& evaluator, const WaldData& data,
                          VectorView b, const SymmetricMatrix& v,
                          const std::optional<KeptFunction>& kept, bool needs_jacobian = true) {
  WaldEstimates estimates;
  size_t counted = 0;
  bool has_jacobian = true;
  for (size_t pass = 0; pass < data.passes(); ++pass) {
    const std::optional<Vector> f = evaluator.AtPass(b, pass);
    if (!f) continue;
    std::optional<Matrix> g;
    if (has_jacobian) g = JacobianAt(evaluator, ToVector(b), v, pass);
    if (!g && needs_jacobian) FailToCompute(engine);
    if (counted++ == 0) estimates.f = Vector(f->size(), 0.0);
    for (size_t j = 0; j < f->size(); ++j) estimates.f[j] += (*f)[j];
    if (!g) {
      has_jacobian = false;
      continue;
    }
    if (estimates.jacobian.rows() == 0) estimates.jacobian = Matrix(g->rows(), g->columns());
    for (size_t e = 0; e < g->elements().size(); ++e) {
      estimates.jacobian.elements()[e] += g->elements()[e];
    }
    if (kept) {
      const Matrix first(1, g->columns(), ToVector(g->row(0)));
      const double variance = DeltaCovariance(first, v)(0, 0);
      const size_t row = data.sample->rows[pass];
      engine.data().SetDataCell(row, kept->value, (*f)[0]);
      engine.data().SetDataCell(row, kept->standard_error, std::sqrt(std::max(variance, 0.0)));
    }
  }
  if (counted == 0) FailToCompute(engine);
  const double c = static_cast<double>(counted);
  for (double& value : estimates.f) value /= c;
  if (!has_jacobian) {
    estimates.jacobian = Matrix();
    return estimates;
  }
  for (double& value : estimates.jacobian.elements()) value /= c;
  estimates.covariance = DeltaCovariance(estimates.jacobian, v);
  return estimates;
}

// The simulation of Krinsky and Robb: the functions at draws b + C z of the estimates, C C' = V;
// their covariance over the draws, with divisor R. f is the functions at b.
WaldEstimates ByKrinskyRobb(Engine& engine, WaldEvaluator& evaluator, const WaldData& data,
                            VectorView b, const SymmetricMatrix& v, size_t draws) {
  const std::optional<Matrix> factor = FactorSymmetricMatrix(v);
  if (!factor) {
    Fail(engine, Message::SpecificationRefused, "Covariance is singular, Cannot obtain Cholesky");
  }
  // The functions at b, and their Jacobian, which the simulation does not need but JACOBIAN keeps.
  WaldEstimates estimates = AtEstimates(engine, evaluator, data, b, v, std::nullopt, false);
  estimates.draws = draws;
  const size_t k = b.size();
  const size_t j_count = estimates.f.size();
  RandomGenerator& generator = engine.table<RandomGenerator>();
  Vector mean(j_count, 0.0);
  SymmetricMatrix products(j_count);
  Vector z(k);
  Vector shifted(k);
  Vector sum(j_count);
  const double r_count = static_cast<double>(draws);
  for (size_t r = 0; r < draws; ++r) {
    for (double& value : z) value = generator.DrawStandardNormal();
    for (size_t p = 0; p < k; ++p) {
      double value = b[p];
      for (size_t q = 0; q <= p; ++q) value += (*factor)(p, q) * z[q];
      shifted[p] = value;
    }
    std::ranges::fill(sum, 0.0);
    size_t counted = 0;
    for (size_t pass = 0; pass < data.passes(); ++pass) {
      const std::optional<Vector> f = evaluator.AtPass(shifted, pass);
      if (!f) continue;
      ++counted;
      for (size_t j = 0; j < j_count; ++j) sum[j] += (*f)[j];
    }
    if (counted == 0) FailToCompute(engine);
    for (double& value : sum) value /= static_cast<double>(counted);
    for (size_t i = 0; i < j_count; ++i) {
      mean[i] += sum[i] / r_count;
      for (size_t j = 0; j <= i; ++j) products(i, j) += sum[i] * sum[j] / r_count;
    }
  }
  for (size_t i = 0; i < j_count; ++i) {
    for (size_t j = 0; j <= i; ++j) products(i, j) -= mean[i] * mean[j];
  }
  estimates.covariance = std::move(products);
  return estimates;
}

// The estimates and covariance of the parameters: ;Start with ;Covariance=matrix, or B and VARB.
SymmetricMatrix ParameterCovariance(Engine& engine, const ModelOptions& options, size_t k) {
  const OptionText& named = options.user_model->covariance;
  const Matrix* v = named ? engine.matrices().GetNamedMatrix(UpperCaseText(SqueezeBlanks(*named)))
                          : &engine.matrices()[matrix_id::kVarb];
  if (named && !v) Fail(engine, Message::WaldUnknownMatrix);
  if (v->rows() != k || v->columns() != k) Fail(engine, Message::WaldCovarianceWrongSize);
  SymmetricMatrix covariance(k);
  for (size_t i = 0; i < k; ++i) {
    for (size_t j = 0; j <= i; ++j) covariance(i, j) = (*v)(i, j);
  }
  return covariance;
}

// The functions that ;Keep=list picks, in ascending order; all if the list names one outside 1..J.
std::vector<size_t> ChosenFunctions(const std::vector<double>& list, size_t j_count) {
  std::vector<size_t> all(j_count);
  for (size_t j = 0; j < j_count; ++j) all[j] = j;
  if (list.empty() || list.size() > j_count) return all;
  std::vector<size_t> chosen;
  for (const double value : list) {
    if (value < 1 || value > static_cast<double>(j_count) || value != std::floor(value)) return all;
    chosen.push_back(static_cast<size_t>(value) - 1);
  }
  std::ranges::sort(chosen);
  return chosen;
}

WaldEstimates Subset(WaldEstimates all, const std::vector<size_t>& chosen) {
  WaldEstimates picked{.jacobian = Matrix(chosen.size(), all.jacobian.columns()),
                       .draws = all.draws};
  picked.covariance = SymmetricMatrix(chosen.size());
  for (size_t i = 0; i < chosen.size(); ++i) {
    picked.f.push_back(all.f[chosen[i]]);
    for (size_t c = 0; c < all.jacobian.columns(); ++c) {
      picked.jacobian(i, c) = all.jacobian(chosen[i], c);
    }
    for (size_t j = 0; j <= i; ++j) picked.covariance(i, j) = all.covariance(chosen[i], chosen[j]);
  }
  return picked;
}

// "Fncn( 1)", or the name the user gave the function.
std::vector<ParameterName> FunctionLabels(const UserFunctionSpecification& specification,
                                          const std::vector<size_t>& chosen) {
  std::vector<ParameterName> labels;
  for (const size_t j : chosen) {
    const std::string& name = specification.functions[j].alternative_name;
    labels.push_back({.name = name.empty() ? format::Text("('Fncn(',I2,')')", j + 1) : name});
  }
  return labels;
}

// W = f' Vf^-1 f, at least 0.001; nothing if Vf is singular.
std::optional<double> WaldStatistic(const WaldEstimates& estimates) {
  const std::optional<Matrix> inverse = InvertMatrix(estimates.covariance.ToFull());
  if (!inverse) return std::nullopt;
  double w = 0;
  for (size_t i = 0; i < estimates.f.size(); ++i) {
    for (size_t j = 0; j < estimates.f.size(); ++j) {
      w += estimates.f[i] * (*inverse)(i, j) * estimates.f[j];
    }
  }
  return std::max(w, kLeastStatistic);
}

ReportLines WaldBox(const WaldEstimates& estimates, std::optional<double> statistic, bool average,
                    size_t functions) {
  ReportLines box = ReportLines::StartFramedBox(0, kBoxWidth);
  box.AddText("WALD procedure. Estimates and standard errors for nonlinear functions and");
  box.AddText("joint test of nonlinear restrictions.");
  if (statistic) {
    box.AddLine("('Wald Statistic',13X,'=',F13.5)", *statistic);
    box.AddLine("('Prob. from Chi-squared[',I2,'] =',F13.5)", functions,
                ChiSquaredPValue(static_cast<double>(functions), *statistic));
  } else {
    box.AddText("VC matrix for the functions is singular.");
    box.AddText("Standard errors are reported, but the");
    box.AddText("Wald statistic cannot be computed.");
  }
  if (estimates.draws)
    box.AddLine("('Krinsky-Robb method used with',I6,' draws')", *estimates.draws);
  box.AddText(average ? "Functions of data are averaged over the obs."
                      : "Functions are computed at means of variables");
  box.AddBoxRule();
  return box;
}

std::optional<KeptFunction> PrepareKeptFunction(Engine& engine, const ModelOptions& options) {
  if (!options.predictions.fitted || !options.user_model->average ||
      options.predictions.residuals || options.user_model->krinsky_robb) {
    return std::nullopt;
  }
  return KeptFunction{GetOrCreateNamedVariable(engine, "WALDFNCN"),
                      GetOrCreateNamedVariable(engine, "WALDFNSE")};
}

}  // namespace

void RunWaldCommand(Engine& engine, const ModelOptions& options) {
  const UserModelOptions& user = *options.user_model;
  UserFunctionSetup setup = SetUpUserFunctions(engine, options, true);
  const Vector& b = setup.start;
  const SymmetricMatrix v = ParameterCovariance(engine, options, b.size());
  const std::optional<KeptFunction> kept = PrepareKeptFunction(engine, options);
  const UserFunctions functions(engine, setup.specification);
  const WaldData data = GatherWaldData(engine, options, functions);
  WaldEvaluator evaluator(functions, data);

  const size_t draws =
      options.simulation.points.value_or(0) > 0 ? *options.simulation.points : kDefaultDraws;
  WaldEstimates all = user.krinsky_robb ? ByKrinskyRobb(engine, evaluator, data, b, v, draws)
                                        : AtEstimates(engine, evaluator, data, b, v, kept);
  const std::optional<double> statistic = WaldStatistic(all);
  const size_t j_all = all.f.size();
  const std::vector<size_t> chosen = ChosenFunctions(user.kept_values, j_all);
  WaldEstimates estimates = Subset(std::move(all), chosen);

  Output& out = engine.out();
  out.WriteResultsPageHeader();
  out.FlushReportLines(WaldBox(estimates, statistic, data.average, j_all));
  EstimatesTable table{.dependent = "WaldFcns",
                       .estimates = estimates.f,
                       .covariance = estimates.covariance,
                       .kind = EstimatesKind::Functions};
  table.layout.blocks = {{"", FunctionLabels(setup.specification, chosen)}};
  PrintEstimatesTable(engine, options, CombinedOverImputations(engine, options, table));
  SetExitCode(engine, ExitStatus::Converged);
  if (engine.run().IsReplicatePass()) return;

  StoreNamedMatrix(engine, "WALDFNS", Matrix(estimates.f.size(), 1, estimates.f));
  StoreNamedMatrix(engine, "VARWALD", estimates.covariance.ToFull());
  if (estimates.jacobian.columns() > 0) {
    StoreNamedMatrix(engine, "JACOBIAN", std::move(estimates.jacobian));
  }
  ScalarTable& scalars = engine.scalars();
  scalars.Rename(scalar::kTheta, "WALD");
  scalars[scalar::kTheta] = statistic.value_or(0.0);
}

}  // namespace rorode
