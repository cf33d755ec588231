#include "estimation/project_blocks.h"

#include <algorithm>
#include <cmath>

#include "common/data_area.h"
#include "common/engine.h"
#include "data/project/fields.h"
#include "data/project/project_image.h"
#include "data/project/term_codes.h"
#include "estimation/fitted_model.h"
#include "estimation/held_equation.h"
#include "estimation/replication/imputation.h"

namespace rorode {
namespace {

constexpr std::string_view kHeldCarrier = "HeldEqtn";
constexpr std::string_view kModelCarrier = "LastModl";
constexpr std::string_view kModelDetailsCarrier = "LastMod2";
constexpr std::string_view kImputationCarrier = "ImputEqn";

// The largest count or row number that a block holds: a model's rows are rows of the data.
constexpr std::size_t kLargestCount = kMaxRows;

struct FaultyBlock {};

void Require(bool holds) {
  if (!holds) throw FaultyBlock();
}

// Writes fields one after the other into a column of numbers.
class Packer {
 public:
  explicit Packer(TermCodes& codes) : codes_(codes) {}

  void Number(double value) { numbers.push_back(value); }
  template <class Integer>
  void Count(Integer value, std::size_t /*most*/ = kLargestCount) {
    Number(static_cast<double>(value));
  }
  void Variable(const Term& term) { Number(codes_.Encode(term)); }
  static bool has_more() { return true; }

  Vector numbers;

 private:
  TermCodes& codes_;
};

// Reads them back, and throws FaultyBlock at anything out of range.
class Unpacker {
 public:
  Unpacker(VectorView numbers, const TermCodes& codes) : rest_(numbers), codes_(codes) {}

  double Next() {
    Require(!rest_.empty() && std::isfinite(rest_.front()));
    return std::exchange(rest_, rest_.subspan(1)).front();
  }
  std::size_t NextCount(std::size_t most) {
    const std::optional<std::size_t> count = CountIn(Next(), most);
    Require(count.has_value());
    return *count;
  }
  Term NextTerm() {
    const std::optional<Term> term = codes_.Decode(Next());
    Require(term.has_value());
    return *term;
  }

  bool at_end() const { return rest_.empty(); }
  bool has_more() const { return !rest_.empty(); }

  void Number(double& value) { value = Next(); }
  template <class Integer>
  void Count(Integer& value, std::size_t most = kLargestCount) {
    value = static_cast<Integer>(NextCount(most));
  }
  void Variable(Term& term) { term = NextTerm(); }

 private:
  VectorView rest_;
  const TermCodes& codes_;
};

// Each Transfer serves both directions, so that what is read is what was written.
template <class Archive>
void Transfer(Archive& archive, double& value) {
  archive.Number(value);
}

template <class Archive>
void Transfer(Archive& archive, Term& term) {
  archive.Variable(term);
}

template <class Archive>
void Transfer(Archive& archive, std::size_t& count) {
  archive.Count(count);
}

template <class Archive>
void Transfer(Archive& archive, bool& flag) {
  archive.Count(flag, 1);
}

template <class Archive>
void Transfer(Archive& archive, Matrix& matrix) {
  std::size_t rows = matrix.rows();
  std::size_t columns = matrix.columns();
  archive.Count(rows);
  archive.Count(columns, 1000);
  if (rows != matrix.rows() || columns != matrix.columns()) matrix = Matrix(rows, columns);
  for (std::size_t i = 0; i < rows; ++i) {
    for (std::size_t j = 0; j < columns; ++j) archive.Number(matrix(i, j));
  }
}

template <class Archive>
void Transfer(Archive& archive, std::vector<bool>& flags) {
  std::size_t size = flags.size();
  archive.Count(size);
  flags.resize(size);
  for (std::size_t i = 0; i < size; ++i) {
    bool flag = flags[i];
    archive.Count(flag, 1);
    flags[i] = flag;
  }
}

template <class Archive>
void Transfer(Archive& archive, SymmetricMatrix& matrix) {
  std::size_t order = matrix.order();
  archive.Count(order, 1000);
  if (order != matrix.order()) matrix = SymmetricMatrix(order);
  for (double& element : matrix.packed()) archive.Number(element);
}

template <class Archive, class Item>
void Transfer(Archive& archive, std::vector<Item>& items) {
  std::size_t size = items.size();
  archive.Count(size);
  items.resize(size);
  for (Item& item : items) Transfer(archive, item);
}

template <class Archive, class Item>
void Transfer(Archive& archive, std::optional<Item>& item) {
  bool present = item.has_value();
  Transfer(archive, present);
  if (present) Transfer(archive, item ? *item : item.emplace());
}

template <class Archive, class... Fields>
void TransferEach(Archive& archive, Fields&... fields) {
  (Transfer(archive, fields), ...);
}

template <class Archive>
void Transfer(Archive& archive, StoredLimit& limit) {
  TransferEach(archive, limit.value, limit.variable);
}

// The bindings stop compiling when a struct gains a field, which must then be carried too.
template <class Archive>
void Transfer(Archive& archive, HeldSelectionEquation& equation) {
  // The rows of the fit follow the held equation's block (`SaveHeldEquation`), not a model's.
  auto& [kind, dependent, regressors, coefficients, covariance, means, variance, second_dependent,
         second_regressors, rows_of_fit, row_moves] = equation;
  archive.Count(kind, static_cast<std::size_t>(HeldSelectionEquation::Kind::Linear));
  TransferEach(archive, dependent, regressors, coefficients, covariance, means, variance,
               second_dependent, second_regressors);
}

template <class Archive>
void Transfer(Archive& archive, StoredChoiceTree& tree) {
  auto& [levels, parents, scales, branches, attribute_nests, attribute_parameters,
         attribute_of_scale, attribute_values, parameter_count, form, nests_only] = tree;
  TransferEach(archive, levels, parents, scales, branches, attribute_nests, attribute_parameters,
               attribute_of_scale, attribute_values, parameter_count, form, nests_only);
}

template <class Archive>
void Transfer(Archive& archive, StoredExtremeValue& model) {
  auto& [nodes, weights, largest_utility, scale_covariates] = model;
  TransferEach(archive, nodes, weights, largest_utility, scale_covariates);
}

template <class Archive>
void Transfer(Archive& archive, StoredGeneralizedNests& model) {
  auto& [nest_count, nests_of, characteristic_values] = model;
  TransferEach(archive, nest_count, nests_of, characteristic_values);
}

template <class Archive>
void Transfer(Archive& archive, StoredProbit& model) {
  auto& [draws, dimensions, panel, effects, autocorrelation] = model;
  TransferEach(archive, draws, dimensions, panel, effects, autocorrelation);
}

template <class Archive>
void Transfer(Archive& archive, StoredBoxCoxTerms& terms) {
  auto& [coefficients, lambdas, alternatives, values] = terms;
  TransferEach(archive, coefficients, lambdas, alternatives, values);
}

template <class Archive>
void Transfer(Archive& archive, StoredUtilityTerms& terms) {
  auto& [coefficient_count, alternatives, coefficients, forms, first, second, first_factors,
         second_factors, box_cox, missing] = terms;
  TransferEach(archive, coefficient_count, alternatives, coefficients, forms, first, second,
               first_factors, second_factors, box_cox, missing);
}

template <class Archive>
void Transfer(Archive& archive, StoredSituationValues& values) {
  auto& [first_rows, forms, first, second, alternatives] = values;
  TransferEach(archive, first_rows, forms, first, second, alternatives);
}

template <class Archive>
void Transfer(Archive& archive, RowRun& run) {
  TransferEach(archive, run.first, run.count);
}

template <class Archive>
void Transfer(Archive& archive, StoredRandomThresholds& model) {
  auto& [link, common_effect, random_coefficients, random_variance] = model;
  TransferEach(archive, link, common_effect, random_coefficients, random_variance);
}

// How the attributes are read from the data comes at the end of the record (TransferDetails).
template <class Archive>
void Transfer(Archive& archive, StoredChoiceSituations& situations) {
  [[maybe_unused]] auto& [rows, sizes, alternatives, alternative_count, attributes, random_regret,
                          tree, extreme_value, generalized, probit, individuals, box_cox, utilities,
                          situation_values, largest_regret] = situations;
  TransferEach(archive, rows, sizes, alternatives, alternative_count, attributes, random_regret,
               tree, extreme_value, generalized, probit, individuals, box_cox);
}

// The kind, the parameters and their covariance have their places in the first matrix. Files
// written before choice models kept their situations end before them, and those written before
// panel models kept their groups end before the groups, their constants and the periods' effects,
// and some of those before the variable of the periods; those written before panel frontiers kept
// their groups end before the mark that their groups are kept; those written before choice models
// read their attributes again from the data end before how they read them, and those before
// simulated models kept their draws end there, and those before choice models read the values of
// their situations again from the data end before how they read them; and those before panel
// models kept the rows of their groups end before them, and those before the regret form kept its
// bound end there.
template <class Archive>
void TransferDetails(Archive& archive, ModelRecord& model) {
  [[maybe_unused]] auto& [kind, index, second_index, third_index, first_variance, second_variance,
                          outcome, second_outcome, highest, second_highest, outcome_values,
                          exposure, trials, lower, upper, is_cost, ancillary, held, situations,
                          group_sizes, group_rows, group_constants, period_effects, period_variable,
                          groups_unknown, draws, random_thresholds] = model;
  TransferEach(archive, index, second_index, third_index, first_variance, second_variance, outcome,
               second_outcome, highest, second_highest, outcome_values, exposure, trials, lower,
               upper, is_cost, ancillary, held);
  if (archive.has_more()) Transfer(archive, situations);
  if (archive.has_more()) TransferEach(archive, group_sizes, group_constants, period_effects);
  if (archive.has_more()) Transfer(archive, period_variable);
  bool groups_kept = !groups_unknown && archive.has_more();
  if (archive.has_more()) Transfer(archive, groups_kept);
  groups_unknown = !groups_kept;
  if (situations && archive.has_more()) Transfer(archive, situations->utilities);
  if (archive.has_more()) TransferEach(archive, draws, random_thresholds);
  if (situations && archive.has_more()) Transfer(archive, situations->situation_values);
  if (archive.has_more()) Transfer(archive, group_rows);
  if (situations && archive.has_more()) Transfer(archive, situations->largest_regret);
}

// The held equation has a section, with room for one index and moments in single precision, and a
// matrix that holds it exactly.
struct HeldKindCode {
  HeldSelectionEquation::Kind kind;
  std::int32_t code;
};
constexpr HeldKindCode kHeldKindCodes[] = {{HeldSelectionEquation::Kind::Probit, 1},
                                           {HeldSelectionEquation::Kind::Logit, 2},
                                           {HeldSelectionEquation::Kind::Poisson, 88},
                                           {HeldSelectionEquation::Kind::Linear, 99}};

// The rows of the fit follow the equation, as runs, if they are still those of the data; an older
// file has none, and its equation takes every row of a second step as its own.
void SaveHeldEquation(const RowList* rows, HeldSelectionEquation held, ProjectImage& image,
                      TermCodes& codes) {
  Packer packer(codes);
  Transfer(packer, held);
  std::vector<RowRun> runs = rows ? RunsOf(*rows) : std::vector<RowRun>();
  Transfer(packer, runs);
  image.AddCarrier(kHeldCarrier, Matrix::Column(packer.numbers));

  const auto kind = std::ranges::find(kHeldKindCodes, held.kind, &HeldKindCode::kind);
  const std::size_t terms = held.regressors.size();
  const std::vector<std::int32_t> regressors = codes.Encode(held.regressors);
  if (kind == std::end(kHeldKindCodes) || terms == 0 || terms != held.coefficients.size() ||
      terms != held.covariance.order() || std::ranges::count(regressors, 0) > 0) {
    return;
  }
  std::vector<float> moments(held.regressor_means.begin(), held.regressor_means.end());
  moments.resize(terms);
  moments.insert(moments.end(), held.covariance.packed().begin(), held.covariance.packed().end());
  image.held_equation = {kind->code, codes.Encode(held.dependent), held.coefficients, regressors,
                         std::move(moments)};
}

HeldSelectionEquation HeldEquationOfSection(const ProjectImage::HeldEquation& section,
                                            const TermCodes& codes) {
  const auto kind = std::ranges::find(kHeldKindCodes, section.kind, &HeldKindCode::code);
  const std::optional<Term> dependent = codes.Decode(section.dependent);
  const std::optional<TermList> regressors = codes.Decode(section.regressors);
  const std::vector<float>& moments = section.means_and_covariance;
  const auto is_finite = [](double value) { return std::isfinite(value); };
  Require(kind != std::end(kHeldKindCodes) && dependent && regressors && !moments.empty() &&
          std::ranges::all_of(moments, is_finite) &&
          std::ranges::all_of(section.coefficients, is_finite));
  const auto covariance = moments.begin() + static_cast<std::ptrdiff_t>(regressors->size());
  HeldSelectionEquation held{kind->kind,
                             *dependent,
                             *regressors,
                             section.coefficients,
                             SymmetricMatrix(regressors->size()),
                             Vector(moments.begin(), covariance)};
  std::copy(covariance, moments.end(), held.covariance.packed().begin());
  return held;
}

void RequireConsistent(const HeldSelectionEquation& held) {
  using Kind = HeldSelectionEquation::Kind;
  const std::size_t terms = held.regressors.size();
  const std::size_t count = held.coefficients.size();
  Require(terms > 0 && count >= terms && held.covariance.order() + terms >= count);
  if (held.kind == Kind::MultinomialLogit) return Require(count % terms == 0);
  const bool is_bivariate = held.kind == Kind::BivariateProbit;
  Require(count == terms + (is_bivariate ? held.second_regressors.size() + 1 : 0) &&
          held.covariance.order() == count);
}

void LoadHeldEquation(Engine& engine, ProjectImage& image, const TermCodes& codes) {
  DropHeldEquation(engine);
  HeldSelectionEquation held;
  if (const std::optional<Matrix> carrier = image.TakeCarrier(kHeldCarrier)) {
    Unpacker unpacker(carrier->elements(), codes);
    Transfer(unpacker, held);
    if (unpacker.has_more()) {
      std::vector<RowRun> runs;
      Transfer(unpacker, runs);
      size_t count = 0;
      for (const RowRun& run : runs) {
        Require(run.count <= engine.data().rows() && run.first <= engine.data().rows() - run.count);
        count += run.count;
        Require(count <= kLargestCount);
      }
      held.rows = RowsOfRuns(runs);
    }
    Require(unpacker.at_end());
  } else if (image.held_equation) {
    held = HeldEquationOfSection(*image.held_equation, codes);
  }
  RequireConsistent(held);
  HoldEquation(engine, std::move(held));
}

// The places in the matrix of the last model, from 0. The covariance follows the parameters, and
// their number closes the column.
namespace place {
constexpr std::size_t kVarianceCounts = 0;
constexpr std::size_t kFirstVariance = 2;
constexpr std::size_t kSecondVariance = 77;
constexpr std::size_t kVarianceListSize = 75;
constexpr std::size_t kVariables = 681;
constexpr std::size_t kIndexSize = 981;
constexpr std::size_t kSecondSize = 982;
constexpr std::size_t kParameterCount = 983;
constexpr std::size_t kAncillary = 984;
constexpr std::size_t kKind = 987;
constexpr std::size_t kParameters = 1593;
}  // namespace place
constexpr std::size_t kMaxStoredParameters = 300;
// What a project file keeps after the model (the held equation, the codes of the terms) takes few
// of the numbers that its matrices may hold.
constexpr std::size_t kRoomAfterTheModel = 100'000;

// The kinds that the first matrix describes in full.
constexpr PredictionKind kSingleIndexKinds[] = {
    PredictionKind::Linear,    PredictionKind::Exponential,         PredictionKind::Probit,
    PredictionKind::Logit,     PredictionKind::ComplementaryLogLog, PredictionKind::Gompertz,
    PredictionKind::Arctangent};

// Earlier files kept the two probits of a regression after double selection only in its held
// equation, whose coefficients its parameters hold too; and of an ordered probit with selection
// only b and the thresholds, which describe the ordered probit of everyone.
void CompleteEarlierRecord(FittedModel& fitted) {
  ModelRecord& model = fitted.record;
  if (model.kind == PredictionKind::BivariateSelection && model.held_equation &&
      model.second_index.empty() && model.third_index.empty()) {
    model.second_index = model.held_equation->regressors;
    model.third_index = model.held_equation->second_regressors;
  }
  if (model.kind == PredictionKind::OrderedProbitWithSelection && model.highest_outcome > 0 &&
      fitted.parameters.size() == model.index.size() + model.highest_outcome - 1) {
    model.kind = PredictionKind::OrderedProbit;
    model.second_index.clear();
  }
}

void SaveModel(const FittedModel& fitted, ProjectImage& image, TermCodes& codes) {
  ModelRecord model = fitted.record;
  const std::size_t n = fitted.parameters.size();
  if (n == 0 || n > kMaxStoredParameters || n != fitted.covariance.order()) return;
  Vector block(place::kParameters);
  const auto put = [&](const TermList& terms, std::size_t first, std::size_t end) {
    for (std::size_t k = 0; k < terms.size() && first + k < end; ++k) {
      block[first + k] = codes.Encode(terms[k]);
    }
    return static_cast<double>(terms.size());
  };
  block[place::kVarianceCounts] =
      put(model.first_variance, place::kFirstVariance, place::kSecondVariance);
  block[place::kVarianceCounts + 1] = put(model.second_variance, place::kSecondVariance,
                                          place::kSecondVariance + place::kVarianceListSize);
  block[place::kIndexSize] = put(model.index, place::kVariables, place::kIndexSize);
  block[place::kSecondSize] =
      put(model.second_index, place::kVariables + model.index.size(), place::kIndexSize);
  block[place::kParameterCount] = static_cast<double>(n);
  std::copy_n(model.ancillary.begin(), std::min<std::size_t>(model.ancillary.size(), 2),
              &block[place::kAncillary]);
  block[place::kKind] = static_cast<double>(model.kind);
  block.insert(block.end(), fitted.parameters.begin(), fitted.parameters.end());
  block.insert(block.end(), fitted.covariance.packed().begin(), fitted.covariance.packed().end());
  block.push_back(static_cast<double>(n));
  image.AddCarrier(kModelCarrier, Matrix::Column(block));

  const auto pack = [&] {
    Packer details(codes);
    TransferDetails(details, model);
    return std::move(details.numbers);
  };
  Vector details = pack();
  // The situations of a choice model and the draws of a simulated one, which may be many, are left
  // out where the file's matrices could not hold them: the model keeps its parameters.
  std::size_t used = 0;
  for (const ProjectImage::NamedMatrix& matrix : image.matrices) used += matrix.elements.size();
  if ((model.situations || !model.draws.empty()) &&
      used + details.size() + kRoomAfterTheModel > project_layout::kMaxPoolElements) {
    model.situations.reset();
    model.draws = Matrix();
    details = pack();
  }
  image.AddCarrier(kModelDetailsCarrier, Matrix::Column(details));
}

void LoadModel(Engine& engine, ProjectImage& image, const TermCodes& codes) {
  engine.table<FittedModelSetup>() = {};
  const Matrix carrier = image.TakeCarrier(kModelCarrier).value_or(Matrix());
  const std::optional<Matrix> details = image.TakeCarrier(kModelDetailsCarrier);
  const VectorView block = carrier.elements();
  Require(block.size() > place::kParameters);
  const auto from = [&](std::size_t place) { return Unpacker(block.subspan(place), codes); };
  const std::size_t n = from(block.size() - 1).NextCount(kMaxStoredParameters);
  Require(n > 0 && block.size() == place::kParameters + n + SymmetricMatrix::PackedSize(n) + 1);

  FittedModel fitted{.parameters = Vector(n), .covariance = SymmetricMatrix(n)};
  ModelRecord& model = fitted.record;
  from(place::kKind)
      .Count(model.kind, static_cast<std::size_t>(PredictionKind::TimeVaryingPanelFrontier));
  Unpacker estimates = from(place::kParameters);
  for (double& parameter : fitted.parameters) parameter = estimates.Next();
  for (double& element : fitted.covariance.packed()) element = estimates.Next();
  if (details) {
    Unpacker unpacker(details->elements(), codes);
    TransferDetails(unpacker, model);
    Require(unpacker.at_end());
  } else {
    Require(std::ranges::count(kSingleIndexKinds, model.kind) > 0);
    model.index.resize(from(place::kIndexSize).NextCount(n));
    Unpacker variables = from(place::kVariables);
    for (Term& term : model.index) term = variables.NextTerm();
  }
  Require(model.kind != PredictionKind() && model.index.size() <= n);
  if (model.held_equation) RequireConsistent(*model.held_equation);
  CompleteEarlierRecord(fitted);
  RebuildPredictions(engine, fitted);
  engine.table<FittedModelSetup>() = {.model = std::move(fitted),
                                      .row_moves = engine.data().row_moves()};
}

// An imputation equation takes the dependent variable, the number of parameters, the model code and
// J, then pairs of a regressor and a coefficient, then the packed factor of the covariance.
using ImputationKind = ImputationEquation::Kind;
constexpr std::size_t kImputationSlots = ImputationEquation::kMaxParameters;
constexpr std::size_t kFirstPair = 4;
constexpr std::size_t kFirstFactor = kFirstPair + 2 * kImputationSlots;
constexpr std::size_t kImputationBlockSize =
    kFirstFactor + SymmetricMatrix::PackedSize(kImputationSlots);
enum ImputationModelCode { kLinearCode = 1, kLogitCode = 7, kOrderedCode = 10, kPoissonCode = 26 };

// The model code and J.
std::pair<double, double> ImputationCodes(const ImputationEquation& equation) {
  const std::size_t terms = equation.regressors.size();
  const std::size_t count = equation.coefficients.size();
  switch (equation.kind) {
    case ImputationKind::Linear:
      return {kLinearCode, 0};
    case ImputationKind::BinaryLogit:
      return {kLogitCode, 0};
    case ImputationKind::FractionalLogit:
      return {kLogitCode, 1};
    case ImputationKind::MultinomialLogit:
      return {kLogitCode, count > terms ? count / terms : 0};
    case ImputationKind::Ordered:
      return {kOrderedCode, count - terms};
    default:
      return {kPoissonCode, 0};
  }
}

Vector ImputationBlock(const ImputationEquation& equation, TermCodes& codes) {
  const std::size_t count = equation.coefficients.size();
  Vector block(kImputationBlockSize);
  block[0] = codes.Encode(equation.dependent);
  block[1] = static_cast<double>(count);
  std::tie(block[2], block[3]) = ImputationCodes(equation);
  for (std::size_t k = 0; k < count; ++k) {
    if (k < equation.regressors.size())
      block[kFirstPair + 2 * k] = codes.Encode(equation.regressors[k]);
    block[kFirstPair + 2 * k + 1] = equation.coefficients[k];
    std::copy_n(equation.covariance_factor.row(k).begin(), k + 1,
                &block[kFirstFactor + SymmetricMatrix::PackedSize(k)]);
  }
  if (equation.kind == ImputationKind::Linear && count < kImputationSlots) {
    block[kFirstPair + 2 * count] = static_cast<double>(equation.degrees_of_freedom);
    block[kFirstPair + 2 * count + 1] = equation.s;
  }
  return block;
}

ImputationEquation ReadImputationBlock(VectorView block, const TermCodes& codes) {
  const auto from = [&](std::size_t place) { return Unpacker(block.subspan(place), codes); };
  const std::size_t count = from(1).NextCount(kImputationSlots);
  const std::size_t code = from(2).NextCount(kPoissonCode);
  const std::size_t j = from(3).NextCount(kImputationSlots);
  ImputationEquation equation{.dependent = from(0).NextTerm().variable,
                              .covariance_factor = Matrix(count, count)};
  std::size_t terms = count;
  if (code == kLinearCode) {
    Require(count < kImputationSlots);
    equation.degrees_of_freedom = from(kFirstPair + 2 * count).NextCount(INT32_MAX);
    equation.s = from(kFirstPair + 2 * count + 1).Next();
    Require(equation.degrees_of_freedom > 0);
  } else if (code == kLogitCode) {
    equation.kind = j == 0   ? ImputationKind::BinaryLogit
                    : j == 1 ? ImputationKind::FractionalLogit
                             : ImputationKind::MultinomialLogit;
    terms = count / std::max<std::size_t>(j, 1);
  } else {
    Require(code == kPoissonCode || (code == kOrderedCode && j < count));
    equation.kind = code == kOrderedCode ? ImputationKind::Ordered : ImputationKind::Poisson;
    if (equation.kind == ImputationKind::Ordered) terms -= j;
  }
  Require(terms > 0 && equation.dependent != VariableId::One);
  Unpacker factor = from(kFirstFactor);
  for (std::size_t k = 0; k < count; ++k) {
    if (k < terms) equation.regressors.push_back(from(kFirstPair + 2 * k).NextTerm().variable);
    equation.coefficients.push_back(from(kFirstPair + 2 * k + 1).Next());
    for (std::size_t m = 0; m <= k; ++m) equation.covariance_factor(k, m) = factor.Next();
  }
  return equation;
}

void SaveImputations(const std::vector<ImputationEquation>& equations, ProjectImage& image,
                     TermCodes& codes) {
  if (equations.empty()) return;
  Vector column{static_cast<double>(equations.size())};
  for (const ImputationEquation& equation : equations) {
    const Vector block = ImputationBlock(equation, codes);
    column.insert(column.end(), block.begin(), block.end());
  }
  image.AddCarrier(kImputationCarrier, Matrix::Column(column));
}

// A faulty block costs only its own table, or its own equation.
template <class Load>
void LoadIfSound(Load load) {
  try {
    load();
  } catch (const FaultyBlock&) {
  }
}

void LoadImputations(Engine& engine, ProjectImage& image, const TermCodes& codes) {
  std::vector<ImputationEquation>& equations = engine.table<ImputationEquationTable>().equations;
  equations.clear();
  const Matrix carrier = image.TakeCarrier(kImputationCarrier).value_or(Matrix());
  const VectorView column = carrier.elements();
  const std::size_t count = Unpacker(column, codes).NextCount(ImputationEquationTable::kCapacity);
  Require(column.size() == 1 + count * kImputationBlockSize);
  for (std::size_t i = 0; i < count; ++i) {
    const VectorView block = column.subspan(1 + i * kImputationBlockSize, kImputationBlockSize);
    LoadIfSound([&] { equations.push_back(ReadImputationBlock(block, codes)); });
  }
}

void SaveBlocks(Engine& engine, ProjectImage& image, TermCodes& codes) {
  SaveImputations(UsableImputationEquations(engine), image, codes);
  if (const auto& model = engine.table<FittedModelSetup>().model) SaveModel(*model, image, codes);
  if (const auto& held = engine.table<HeldEquationSlot>().equation) {
    SaveHeldEquation(RowsOfHeldFit(engine, *held), *held, image, codes);
  }
}

void LoadBlocks(Engine& engine, ProjectImage& image, const TermCodes& codes) {
  for (const auto load : {LoadImputations, LoadModel, LoadHeldEquation}) {
    LoadIfSound([&] { load(engine, image, codes); });
  }
}

}  // namespace

ProjectExtension EstimationProjectBlocks() { return {SaveBlocks, LoadBlocks}; }

}  // namespace rorode
