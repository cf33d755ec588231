// Probabilities and densities of the multivariate normal distribution.
#include "numerics/probability/multivariate_normal.h"

#include <array>
#include <cmath>

#include "common/engine.h"
#include "common/estimation_settings.h"
#include "common/output.h"
#include "common/run_control.h"
#include "expressions/calc.h"
#include "expressions/calc/matrix_arguments.h"
#include "expressions/create/compiler.h"
#include "expressions/functions/registry.h"
#include "numerics/factorization.h"
#include "numerics/linear_algebra.h"
#include "numerics/probability/normal_integral.h"
#include "numerics/random/generator.h"

namespace rorode {
namespace {

using Call = const CalcCall&;

// Stands for infinity in the limits. WriteTestProblem prints a limit of this size or larger as
// infinite.
constexpr double kNoLimit = 1e10;

// A count in MvnReplications takes precedence over the default number of draws. The result may be
// empty, which each caller has to handle: CALC through ComputedOrFail, CREATE with an emitted
// fault.
std::optional<GhkSimulator> MakeSimulator(Engine& engine, const SymmetricMatrix& covariance) {
  const size_t draws =
      engine.table<MvnReplications>().count.value_or(engine.table<DefaultSettings>().values.draws);
  return GhkSimulator::For(covariance, draws, engine.table<RandomGenerator>());
}

template <class T>
T ComputedOrFail(Call call, std::optional<T> result) {
  // Fail must not return here, because the next line dereferences the result.
  if (!result) call.Fail(Message::CalcNotComputable);
  return *std::move(result);
}

// ---- CALC: (vector, covariance matrix[, another vector]).

NormalRectangle ReadRectangle(Call call, double default_lower) {
  // The length of the first vector fixes the order that the matrix and the optional third argument
  // are read with. The first vector becomes the upper limits and the third the lower ones, or
  // default_lower fills them.
  const VectorView upper = VectorArgument(call, 0);
  const size_t n = upper.size();
  return {SymmetricMatrix::FromLowerTriangle(SquareArgument(call, 1, n)),
          call.size() > 2 ? ToVector(VectorArgument(call, 2, n)) : Vector(n, default_lower),
          ToVector(upper)};
}

double SimulatedProbability(Call call) {
  // With two arguments the lower limits are minus infinity, so the answer is the distribution
  // function at the first vector.
  const NormalRectangle box = ReadRectangle(call, -kNoLimit);
  return ComputedOrFail(call, MakeSimulator(call.engine(), box.covariance))
      .Probability(box.lower, box.upper);
}

IntegralEstimate Integrate(Call call, const NormalRectangle& box) {
  const RunControlBlock& run = call.engine().run();
  // The callback throws once the run has been stopped, which lets the integrator be left midway.
  return ComputedOrFail(call, MultivariateNormalIntegral(box, [&] { run.ThrowIfStopped(); }));
}

double IntegratedProbability(Call call) {
  // Passes on the value alone; RunMvndstTest is the one that also prints the error estimate and
  // the accuracy flag.
  return Integrate(call, ReadRectangle(call, -kNoLimit)).value;
}

double Density(Call call) {
  // The members of the rectangle are renamed by position: its lower limits serve as the mean and
  // its upper limits as the point. The default of 0 therefore means a zero mean when the third
  // argument is absent.
  const auto [covariance, mean, x] = ReadRectangle(call, 0.0);
  return ComputedOrFail(call, MultivariateNormalDensity(x - mean, covariance)).density;
}

// That n independent standard normals are all negative.
double OrthantProbability(Call call) {
  constexpr size_t kDraws = 100;
  // Tested before the conversion, since a double too large for size_t has no defined result. The
  // maximum below lifts 0.4, which passes the Positive check, to one dimension, while 2.7 is cut
  // to 2.
  if (call.number(0) > kMostNormalIntegralDimensions) call.FailCheck(0, kTooBigLabel);
  const auto n = static_cast<size_t>(std::max(call.number(0), 1.0));
  // The exact answer is 0.5 to the power n, 0.125 for three dimensions, which the simulation
  // approximates with its fixed number of draws.
  return ComputedOrFail(
      call, ComputeMultivariateNormalProbability(SymmetricMatrix::Identity(n), Vector(n), kDraws,
                                                 call.engine().table<RandomGenerator>()));
}

// ---- The integrator's own test problem, from Genz.

void WriteTestProblem(Output& out, const NormalRectangle& box) {
  out.Line("(/,' I     Limits',/,4X,'Lower  Upper  Lower Left of Correlation Matrix')");
  // Both forms are seven characters wide, to fill the A7 columns of the format below.
  const auto limit = [](double value, std::string_view infinite) {
    return std::abs(value) < kNoLimit ? format::Text("(F7.4)", value) : std::string(infinite);
  };
  for (size_t i = 0; i < box.upper.size(); ++i) {
    out.Line("(I2,2A7,1X,7F7.4)", i + 1, limit(box.lower[i], " -infin"),
             limit(box.upper[i], "  infin"), box.covariance.lower_row(i));
  }
}

double RunMvndstTest(Call call) {
  NormalRectangle box{SymmetricMatrix::Identity(5),
                      {0.0, 0.0, 1.7817, 1.4755, -kNoLimit},
                      {0.0, 1.5198, kNoLimit, kNoLimit, 1.5949}};
  box.covariance(1, 0) = -0.707107;
  // Starts at column 1, so the first variable stays uncorrelated with the last three; its one
  // correlation is the -0.707107 with the second.
  for (size_t i = 2; i < 5; ++i) {
    for (size_t j = 1; j < i; ++j) box.covariance(i, j) = 0.5;
  }
  Output& out = call.out();
  out.Line("('               Test of MVNDST',/,'Requested Accuracy ',F8.5)",
           kNormalIntegralTolerance);
  out.Line("('           Number of Dimensions is ',I2)", box.upper.size());
  // This number is only printed. Integrate is not given it, so a change here would not alter the
  // work done.
  out.Line("('     Maximum # of Function Values is ',I7)", 625'000);
  constexpr std::array<double, 2> kFirstLimits[] = {
      {0.0, kNoLimit}, {-kNoLimit, 0.0}, {-kNoLimit, kNoLimit}};
  // Only the limits of the first variable change: upper half, lower half, whole line. The first
  // two probabilities should add up to the third, within the errors.
  for (const auto [lower, upper] : kFirstLimits) {
    box.lower[0] = lower;
    box.upper[0] = upper;
    WriteTestProblem(out, box);
    const IntegralEstimate estimate = Integrate(call, box);
    // The integer after the value is 0 if the accuracy was reached and 1 if not.
    out.Line("(' Results for:  MVNDST',/,'      Value      :   ',F12.6,I5)", estimate.value,
             estimate.accurate ? 0 : 1);
    out.Line("('  Error Estimate :      (',F8.6,')')", estimate.error);
  }
  return 0.0;
}

// ---- CREATE: (namelist, covariance matrix).

// Calls function(point) with the values of the members in each row.
template <class OfPoint>
Register EmitOfPoint(CreateCompiler& compiler, std::vector<Register> members, OfPoint function) {
  // The registers are fixed when the call is compiled and read again for each row. The closure
  // owns one point and overwrites it each time, so function must not keep the view it receives.
  // Members are copied, not moved, into the closure, so their size is still there when the point
  // is made.
  return compiler.EmitRoutine(
      [members, function = std::move(function), point = Vector(members.size())](
          const Arguments&, Registers registers) mutable -> Outcome {
        for (size_t i = 0; i < point.size(); ++i) point[i] = registers[members[i]];
        return function(point);
      });
}

Register ProbabilityInRow(CreateCompiler& compiler, const Node& call) {
  const std::optional<ListAndSquare> operands = compiler.EmitListAndSquare(call);
  if (!operands) return compiler.EmitFault(Fault::BadParameter);
  // The simulator is built once, while compiling; a row then costs one evaluation.
  const std::optional<GhkSimulator> simulator =
      MakeSimulator(compiler.engine(), SymmetricMatrix::FromLowerTriangle(*operands->matrix));
  if (!simulator) return compiler.EmitFault(Fault::BadValue);
  return EmitOfPoint(compiler, operands->members,
                     [simulator, lower = Vector(operands->members.size(), -kNoLimit)](
                         VectorView upper) { return simulator->Probability(lower, upper); });
}

Register DensityInRow(CreateCompiler& compiler, const Node& call) {
  const std::optional<ListAndSquare> operands = compiler.EmitListAndSquare(call);
  if (!operands) return compiler.EmitFault(Fault::BadParameter);
  const auto covariance = SymmetricMatrix::FromLowerTriangle(*operands->matrix);
  // The density at the centre, which holds the constant factor. A row only multiplies it by the
  // exponential: for one variable of variance 4 the peak is 0.1995, and x = 2 gives 0.1995 *
  // exp(-0.5), about 0.121.
  const auto peak = MultivariateNormalDensity(Vector(covariance.order()), covariance);
  const auto precision = InvertSymmetricMatrix(covariance);
  // A covariance without a density or an inverse is caught here, so the row function can
  // dereference both.
  if (!peak || !precision) return compiler.EmitFault(Fault::BadValue);
  return EmitOfPoint(compiler, operands->members, [peak, precision](VectorView x) {
    return peak->density * std::exp(-0.5 * QuadraticForm(*precision, x));
  });
}

constexpr Function kFunctions[] = {
    {"MVN", kInCalc, SimulatedProbability},
    {"GNP", kInCalc, IntegratedProbability},
    {"MVD", kInCalc, Density},
    {"PBR", kInCalc, OrthantProbability, 1, {Check::Positive}},
    {"GNZ", kInCalc, RunMvndstTest},
    {"MVN", kInCreate, ProbabilityInRow, 2},
    {"MVD", kInCreate, DensityInRow, 2},
};

}  // namespace

std::span<const Function> MultivariateNormalFunctions() { return kFunctions; }

}  // namespace rorode
