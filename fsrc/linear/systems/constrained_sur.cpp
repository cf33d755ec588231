// The multivariate regression Y = XB + E with zeros and equalities in B, by maximum likelihood.
#include <algorithm>
#include <cmath>

#include "common/engine.h"
#include "common/matrix_table.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/names.h"
#include "common/options/system_options.h"
#include "common/output.h"
#include "common/run_control.h"
#include "common/scanning.h"
#include "common/text.h"
#include "common/variable_list.h"
#include "estimation/model_setup.h"
#include "estimation/optimize.h"
#include "estimation/results/matrix_tables.h"
#include "estimation/results/model_report.h"
#include "format/fitted_numbers.h"
#include "linear/plain_sample.h"
#include "linear/systems/sure.h"
#include "numerics/cross_products.h"
#include "numerics/factorization.h"
#include "numerics/probability/normal.h"

namespace rorode {
namespace {

constexpr size_t kMostEquations = 20;
constexpr int kLongestRunOfZeros = 50;
// Equal to the number of A5 fields in the row format of AddPattern; raise both together.
constexpr size_t kLargestShownPattern = 10;
// Messages whose texts are made here.

// An element of B that is not 0.
struct Cell {
  // Both positions count from 0. The label is an index into Pattern::labels and also into the
  // parameter vector b, so cells with the same label share one coefficient.
  size_t regressor;
  size_t equation;
  size_t label;
};

// Elements of B that have no cell are fixed at zero.
struct Pattern {
  std::vector<std::string> labels;
  std::vector<Cell> cells;
};

// The order of the labels is the order of the parameters in b, in the covariance matrix and in the
// printed table.
std::vector<std::string> ReadLabels(Engine& engine, const OptionText& text) {
  std::vector<std::string> labels;
  if (!text) Fail(engine, Message::BadLabels);
  for (const std::string_view word : Split(*text, ',')) {
    const std::string label = ShortName(UpperCaseText(Trim(word)));
    if (label.empty()) Fail(engine, Message::BadLabels);
    // Compared after shortening and change of case, so labels that differ only in what these
    // remove count as repeated.
    if (std::ranges::count(labels, label) > 0) {
      Fail(engine, Message::ConstrainedSurRepeatedLabel,
           format::Text("('label ',A8,' is repeated in labels list')", label));
    }
    labels.push_back(label);
  }
  CheckModelSize(engine, labels.size());
  return labels;
}

// 1 for "0" and k for "k*0"; otherwise 0.
size_t ZerosIn(std::string_view item) {
  if (item == "0") return 1;
  const int count = ParseDigitString(Before(item, '*')).value_or(0);
  // A result of 0 tells ReadPattern to read the item as a name. "3*0" gives 3, but "1*0" and
  // "51*0" give 0, being outside the range from 2 to 50.
  return After(item, '*') == "0" && count >= 2 && count <= kLongestRunOfZeros ? count : 0;
}

void RequireEachUsed(Engine& engine, const Pattern& pattern, size_t k, size_t m) {
  // Finds the first number below count that no cell has in the given field. It counts from 0, and
  // the messages for regressors and equations add 1.
  const auto first_unused = [&](size_t Cell::*field, size_t count) -> std::optional<size_t> {
    for (size_t i = 0; i < count; ++i) {
      if (std::ranges::find(pattern.cells, i, field) == pattern.cells.end()) return i;
    }
    return std::nullopt;
  };
  constexpr std::string_view kAllZeros = "(A3,'.',I3,' of your parameter matrix is all zeros.')";
  if (const auto j = first_unused(&Cell::regressor, k)) {
    Fail(engine, Message::ConstrainedSurRegressorAllZeros, format::Text(kAllZeros, "Col", *j + 1));
  }
  if (const auto i = first_unused(&Cell::equation, m)) {
    Fail(engine, Message::ConstrainedSurEquationAllZeros, format::Text(kAllZeros, "Row", *i + 1));
  }
  // A label without cells would leave a row of zeros in the information matrix, which could not
  // then be factored.
  if (const auto l = first_unused(&Cell::label, pattern.labels.size())) {
    Fail(engine, Message::ConstrainedSurUnusedLabel,
         format::Text("('Label ',A8,' does not appear in pattern matrix.')", pattern.labels[*l]));
  }
}

// For k regressors in each of m equations.
Pattern ReadPattern(Engine& engine, const ModelOptions& options, size_t k, size_t m) {
  if (!options.system->pattern) Fail(engine, Message::SureBadPattern);
  Pattern pattern{ReadLabels(engine, options.output.labels)};
  const std::string items = UpperCaseText(SqueezeBlanks(*options.system->pattern));
  // Counts the elements of B passed so far, one equation after another with k regressors in each.
  // With k = 3 and m = 2, "A,3*0,A,B" puts A at place 0, skips places 1 to 3, and puts A and B at
  // 4 and 5: regressors 1 and 2 of equation 1.
  size_t place = 0;
  for (const std::string_view item : Split(items, ',')) {
    if (const size_t zeros = ZerosIn(item)) {
      place += zeros;
      continue;
    }
    const auto labels = TryExpandNameList(engine, item, pattern.labels);
    if (!labels)
      Fail(engine, Message::ConstrainedSurUnknownLabel,
           "A name in the pattern is not among the labels.");
    // One item can expand to several labels, and each takes a place of its own.
    for (const size_t label : *labels) {
      pattern.cells.push_back({place % k, place / k, label});
      ++place;
    }
  }
  // A list that is too long has by now made cells with equation numbers of m or more. They must be
  // refused here, before At uses them to index B.
  if (place != k * m)
    Fail(engine, Message::ConstrainedSurPatternSize,
         "Your pattern list has the wrong number of specs. in it.");
  RequireEachUsed(engine, pattern, k, m);
  return pattern;
}

// The concentrated likelihood at a point, with the step of the method of scoring.
struct Iterate {
  Vector b;
  Matrix coefficients;
  SymmetricMatrix sigma;
  double log_determinant = 0;
  double log_likelihood = 0;
  SymmetricMatrix inverse_information;  // Of one observation.
  Vector step;
  double criterion = 0;  // g'H^-1 g

  std::string Line(std::string_view which, size_t iteration) const {
    return format::Text("(A5,' iter.',A,' F=',A,' log|W|=',F9.4,' g<H>g=',A)", which,
                        format::FormatCount(iteration, 3),
                        format::FormatToFit(log_likelihood, 10, 4), log_determinant,
                        format::FormatToFit(criterion, 8, 4));
  }
};

// Works from the cross products alone, so the cost of an iteration does not grow with the number
// of observations. It keeps references to the engine and the pattern, which must outlive it.
class ConcentratedLikelihood {
 public:
  ConcentratedLikelihood(Engine& engine, const EstimationSample& sample, const Pattern& pattern)
      : engine_(engine),
        pattern_(pattern),
        n_(sample.SumOfWeights()),
        xx_(CrossProducts(ViewsOf(sample.x), sample.weights) / n_),
        yy_(CrossProducts(ViewsOf(sample.lhs), sample.weights) / n_),
        xy_(CrossProducts(ViewsOf(sample.x), ViewsOf(sample.lhs), sample.weights) / n_) {}

  // Evaluates everything at b, including the step that leads on from it. The caller moves by
  // adding that step to b and calling again; nothing is kept here between calls.
  Iterate At(Vector b) const {
    engine_.run().ThrowIfStopped();
    Iterate at{std::move(b), Matrix(xy_.rows(), xy_.columns())};
    // Elements without a cell stay at zero, and one entry of b may fill several.
    for (const Cell& cell : pattern_.cells) {
      at.coefficients(cell.regressor, cell.equation) = at.b[cell.label];
    }
    // X'E / n, the cross products of the regressors with the residuals. It gives both sigma and
    // the score.
    const Matrix xe = xy_ - xx_ * at.coefficients;
    // E'E / n without forming residuals. B'(xy + xe) is 2B'X'Y/n - B'X'XB/n, and its symmetric
    // part takes in the cross term and its transpose.
    at.sigma = yy_ - SymmetricPart(TransposeTimes(at.coefficients, xy_ + xe));
    // This fails when the residual covariance is singular. A left-hand variable entered twice
    // fails already at b = 0, where sigma is yy_.
    const Cholesky sigma = Factor(at.sigma, Message::RegressorsCollinear);
    at.log_determinant = sigma.log_determinant();
    // With sigma at its maximizing value the quadratic form sums to n * m, which gives the 1
    // beside ln 2 pi for each equation.
    at.log_likelihood = -0.5 * n_ * (yy_.order() * (1 + 2 * kLogRootTwoPi) + at.log_determinant);

    const SymmetricMatrix precision = sigma.Inverse();
    const Matrix cell_scores = xe * precision;
    Vector score(at.b.size());
    SymmetricMatrix information(at.b.size());
    for (const Cell& r : pattern_.cells) {
      score[r.label] += cell_scores(r.regressor, r.equation);
      for (const Cell& s : pattern_.cells) {
        // Fills one triangle only. For two cells of the same label both orders are added, as the
        // diagonal element needs; for different labels, only the order with the larger label
        // first.
        if (s.label > r.label) continue;
        information(r.label, s.label) +=
            precision(r.equation, s.equation) * xx_(r.regressor, s.regressor);
      }
    }
    // Singular if the data cannot tell the labelled coefficients apart, as when collinear
    // regressors carry different labels in the same equation.
    at.inverse_information = Factor(information, Message::SingularHessian).Inverse();
    at.step = at.inverse_information * score;
    at.criterion = Dot(score, at.step);
    return at;
  }

 private:
  // The caller chooses the message, but the exit status is the same for both matrices.
  Cholesky Factor(const SymmetricMatrix& matrix, Message failure) const {
    if (auto factor = Cholesky::Of(matrix, kSingularTolerance)) return std::move(*factor);
    Fail(engine_, failure, ExitStatus::SingularCovariance);
  }

  Engine& engine_;
  const Pattern& pattern_;
  // Must be declared before the three matrices: members are initialized in order of declaration,
  // and each matrix is divided by it.
  double n_;
  SymmetricMatrix xx_;  // These three are averages.
  SymmetricMatrix yy_;
  Matrix xy_;
};

void AddPattern(ReportLines& box, const EstimationSample& sample, const Pattern& pattern) {
  constexpr std::string_view kRow = "(A8,1X,10(1X,A5))";
  const size_t k = sample.x.size();
  if (std::max(k, sample.lhs.size()) > kLargestShownPattern) {
    return box.AddText("Model specification is given in run log");
  }
  box.AddLine(kRow, "Model:", NamesOf(sample.x));
  box.AddLine(kRow, "--------", std::vector<std::string>(k, "-----"));
  for (size_t e = 0; e < sample.lhs.size(); ++e) {
    // One row for each equation, the transpose of how B is stored. A blank caption marks an
    // element fixed at zero.
    std::vector<std::string> captions(k);
    for (const Cell& cell : pattern.cells) {
      if (cell.equation == e) captions[cell.regressor] = pattern.labels[cell.label];
    }
    box.AddLine(kRow, sample.lhs[e].name(), captions);
  }
}

ModelReport Describe(const EstimationSample& sample, const Pattern& pattern, const Iterate& last,
                     std::span<const std::string> progress) {
  ReportLines box = ReportLines::StartFramedBox(0, 75);
  box.AddText("Constrained MLE for Multivariate Regression Model");
  for (const std::string& line : progress) box.AddText(line);
  box.AddText("Number of observations used in estimation =" +
              format::FormatCount(sample.size(), 6));
  AddPattern(box, sample, pattern);
  box.AddBoxRule();
  ParameterBlock parameters;
  for (const std::string& label : pattern.labels) parameters.parameters.push_back({label});
  return {.box = std::move(box),
          .table = {.dependent = "SUR_MLE",
                    .layout = {parameters},
                    .estimates = last.b,
                    .covariance = last.inverse_information / sample.SumOfWeights()},
          .scalars = {.kreg = last.b.size(),
                      .nreg = sample.size(),
                      .logl = last.log_likelihood,
                      .lmda = NamedValue{"TRACEOFS", Trace(last.sigma)}},
          .third_matrix = NamedMatrix{"SIGMA", last.sigma.ToFull()},
          .matrices = {{"B_SUR_ML", last.coefficients}},
          .short_name = "SUR-MLE",
          .statistics = {{"Log-L", last.log_likelihood}}};
}

}  // namespace

void EstimateConstrainedSur(Engine& engine, const ModelOptions& options) {
  const size_t k = options.variables.rhs.size();
  const size_t m = options.variables.lhs.size();
  if (k > kMaxParameters || m > kMostEquations) Fail(engine, Message::SureModelTooBig);
  const Pattern pattern = ReadPattern(engine, options, k, m);
  const EstimationSample sample = GatherPlainSample(engine, options, Weighting::Used);
  const ConcentratedLikelihood likelihood(engine, sample, pattern);

  const EstimationSettings& settings = options.settings;
  // Starts from B = 0, where sigma is the matrix of mean products of the left-hand variables.
  Iterate at = likelihood.At(Vector(pattern.labels.size()));
  // Made now because the loop overwrites the iterate.
  const std::string first_line = at.Line("First", 0);
  bool converged = at.criterion <= settings.gradient_tolerance;
  size_t iteration = 0;
  // If the start already meets the gradient tolerance, no step is taken and both progress lines
  // describe the same point.
  while (!converged && ++iteration <= settings.maximum_iterations) {
    const double previous = at.log_likelihood;
    // Takes the full scoring step, with no search along it. The new point is evaluated before the
    // tests, so the results reported belong to the point that passed them.
    at = likelihood.At(at.b + at.step);
    converged = at.criterion <= settings.gradient_tolerance ||
                std::abs(at.log_likelihood / previous - 1) <= settings.parameter_tolerance;
  }
  // The last iterate is still reported and stored, with an exit code that marks the limit.
  if (!converged) ReportNumberedMessage(engine, Message::NewtonMaxIterations);

  ModelReport report = Describe(sample, pattern, at, {{first_line, at.Line("Last", iteration)}});
  if (!converged) report.scalars.exitcode = ExitStatus::IterationLimit;
  ReportAndStore(engine, options, report);
  // Results have been stored by now; a replicate pass skips only the display of sigma.
  if (engine.run().IsReplicatePass()) return;
  for (const char* line : {"", "                         Residual Covariance Matrix SIGMA", ""}) {
    engine.out().WriteLineToOutputFile(line);
  }
  DisplayCovarianceMatrix(engine, at.sigma, NamesOf(sample.lhs));
}

}  // namespace rorode
