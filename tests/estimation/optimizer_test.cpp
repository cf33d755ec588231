#include "criteria/optimizer.h"

#include <gmock/gmock.h>

#include <cmath>
#include <utility>

#include "criteria/parameter_map.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

using testing::DoubleNear;
using testing::Pointwise;

class Formula : public Criterion {
 public:
  explicit Formula(std::function<CriterionValue(VectorView)> at) : at_(std::move(at)) {}
  CriterionValue Evaluate(VectorView b, Curvature) const override { return at_(b); }

 private:
  std::function<CriterionValue(VectorView)> at_;
};

SymmetricMatrix Symmetric(std::initializer_list<std::initializer_list<double>> rows) {
  return SymmetricMatrix::FromLowerTriangle(Matrix::FromRows(rows));
}

const Formula kRosenbrock([](VectorView b) {
  const double x = b[0];
  const double valley = b[1] - x * x;
  return CriterionValue{100 * valley * valley + (1 - x) * (1 - x),
                        {-400 * x * valley - 2 * (1 - x), 200 * valley},
                        Symmetric({{2 - 400 * valley + 800 * x * x, 0}, {-400 * x, 200}})};
});

// x - ln x, whose full Newton step from above 2 leaves its domain.
const Formula kBounded([](VectorView b) {
  RequirePositiveScale(b[0]);
  return CriterionValue{b[0] - std::log(b[0]), {1 - 1 / b[0]}, Symmetric({{1 / (b[0] * b[0])}})};
});

Minimum Search(const Criterion& criterion, Vector start, SearchMethod method, size_t most = 100) {
  SearchObserver nobody;
  return Minimize(criterion, std::move(start), {method, most}, nobody);
}

TEST(Optimizer, EveryMethodFindsTheMinimumAndStaysInTheDomain) {
  using enum SearchMethod;
  for (const SearchMethod method : {Newton, Bhhh, Bfgs, Dfp}) {
    SCOPED_TRACE(static_cast<int>(method));
    const Minimum valley = Search(kRosenbrock, {-1.2, 1}, method);
    EXPECT_EQ(valley.ending, SearchEnding::Converged);
    EXPECT_THAT(valley.parameters, Pointwise(DoubleNear(1e-5), Vector{1, 1}));
  }
  for (const SearchMethod method : {Newton, Bhhh, Bfgs, Dfp, SteepestDescent}) {
    const Minimum bounded = Search(kBounded, {30}, method);
    EXPECT_EQ(bounded.exit_status(), ExitStatus::Converged);
    EXPECT_NEAR(bounded.parameters[0], 1, 1e-5);
  }
}

TEST(Optimizer, AnIndefiniteHessianTurnsNewtonIntoBfgs) {
  const Minimum minimum = Search(kRosenbrock, {0, 1}, SearchMethod::Newton);
  EXPECT_EQ(minimum.method, SearchMethod::Bfgs);
  EXPECT_THAT(minimum.parameters, Pointwise(DoubleNear(1e-5), Vector{1, 1}));
}

TEST(Optimizer, WithoutIterationsGivesTheInverseHessianAtTheStart) {
  const Minimum minimum = Search(kBounded, {3}, SearchMethod::Bfgs, 0);
  EXPECT_EQ(minimum.exit_status(), ExitStatus::IterationLimit);
  EXPECT_EQ(minimum.parameters, Vector{3});
  EXPECT_NEAR(minimum.inverse_curvature(0, 0), 9, 1e-12);
}

// exp(b) - b, whose Newton steps close in on 0 quadratically. Its "outer product" is the point at
// which it was made.
class WithOuterProduct : public Criterion {
 public:
  CriterionValue Evaluate(VectorView b, Curvature) const override {
    const double e = std::exp(b[0]);
    return {e - b[0], {e - 1}, Symmetric({{e}})};
  }
  CriterionValue EvaluateAtLikelyEstimate(VectorView b, Curvature wanted,
                                          SymmetricMatrix* outer_product) const override {
    ++likely_estimates;
    if (outer_product) *outer_product = Symmetric({{b[0]}});
    return Evaluate(b, wanted);
  }
  mutable int likely_estimates = 0;
};

// Once: at the step whose point meets the tolerance, at the last step that is allowed, or at the
// start of a search without iterations.
TEST(Optimizer, MarksTheNewtonStepThatEndsTheSearchAndMakesTheOuterProductThere) {
  for (const size_t most : {100, 2, 0}) {
    const WithOuterProduct criterion;
    SearchObserver nobody;
    const Minimum minimum = Minimize(
        criterion, {1}, {SearchMethod::Newton, most, {.gradient = 1e-6}, true, true}, nobody);
    EXPECT_EQ(criterion.likely_estimates, 1);
    EXPECT_EQ(minimum.outer_product, Symmetric({{minimum.parameters[0]}}));
  }
  const WithOuterProduct criterion;
  EXPECT_TRUE(Search(criterion, {1}, SearchMethod::Newton).outer_product.empty());
  EXPECT_EQ(criterion.likely_estimates, 0);
}

// b^4, whose Newton steps close in on 0 only linearly: from this start the step that looks like the
// last one meets the tolerance only at the step after it, and the outer product is still the one at
// the point where the search ends.
class Quartic : public WithOuterProduct {
 public:
  CriterionValue Evaluate(VectorView b, Curvature) const override {
    const double x = b[0];
    return {x * x * x * x, {4 * x * x * x}, Symmetric({{12 * x * x}})};
  }
};

TEST(Optimizer, KeepsTheOuterProductAtTheEstimateWhenTheLastStepIsNotTheOneExpected) {
  const Quartic criterion;
  SearchObserver nobody;
  const Minimum minimum = Minimize(
      criterion, {0.01224}, {SearchMethod::Newton, 100, {.gradient = 1e-6}, true, true}, nobody);
  EXPECT_EQ(minimum.ending, SearchEnding::Converged);
  EXPECT_EQ(criterion.likely_estimates, 2);
  EXPECT_EQ(minimum.outer_product, Symmetric({{minimum.parameters[0]}}));
}

TEST(Optimizer, CountsTheIterationsMadeWhenTheyRunOut) {
  for (const SearchMethod method : {SearchMethod::Newton, SearchMethod::Bfgs}) {
    const Minimum minimum = Search(kRosenbrock, {-1.2, 1}, method, 3);
    EXPECT_EQ(minimum.ending, SearchEnding::IterationLimit);
    EXPECT_EQ(minimum.iterations, 3);
  }
  EXPECT_EQ(Search(kRosenbrock, {-1.2, 1}, SearchMethod::SteepestDescent, 3).iterations, 3);
}

TEST(Optimizer, NeverAcceptsAPointThatCannotBeComputed) {
  const Formula only_at_start([](VectorView b) {
    return CriterionValue{b[0] == 1 ? 5.0 : NAN, {1}, Symmetric({{1}})};
  });
  for (const SearchMethod method : {SearchMethod::Newton, SearchMethod::Bhhh, SearchMethod::Bfgs}) {
    const Minimum minimum = Search(only_at_start, {1}, method);
    EXPECT_NE(minimum.exit_status(), ExitStatus::Converged);
    EXPECT_EQ(minimum.parameters, Vector{1});
    EXPECT_EQ(minimum.criterion.value, 5);
  }
  EXPECT_EQ(Search(kBounded, {-1}, SearchMethod::Newton).ending, SearchEnding::StartNotComputable);
}

// A quadratic whose minimum is at 1, 2. The outer product of its scores is `later` times its
// curvature, but the `far`-th time that it is asked for (none if negative), where it is vastly
// larger, as at a point far away. Its Hessian may be reported indefinite.
class FarScores : public Criterion {
 public:
  struct Shape {
    SymmetricMatrix hessian;
    double later = 1;
    bool indefinite = false;
    int far = 0;
  };
  explicit FarScores(Shape shape) : shape_(std::move(shape)) {}
  CriterionValue Evaluate(VectorView b, Curvature wanted) const override {
    const Vector away = b - Vector{1, 2};
    const Vector gradient = shape_.hessian * away;
    SymmetricMatrix curvature = shape_.hessian;
    if (wanted == Curvature::Hessian && shape_.indefinite) curvature(1, 1) = -1;
    if (wanted == Curvature::OuterProduct)
      curvature *= scores_++ == shape_.far ? 1e16 : shape_.later;
    return {0.5 * Dot(away, gradient), gradient, curvature};
  }

 private:
  Shape shape_;
  mutable int scores_ = 0;
};

// However small the gradient looks in the metric that the search has built up, or in scales
// measured far away, the search says that it has converged only where the gradient is small in a
// curvature of this point too: the outer product of the scores, or the Hessian where the two
// differ, or the outer product where the Hessian is not positive definite. Else it goes on, or
// says that it did not get there. In a long narrow valley the gradient is small long before the
// minimum, and most of all in the diagonal metric of steepest descent.
TEST(Optimizer, ClaimsConvergenceOnlyWhereACurvatureThereAgrees) {
  using enum SearchMethod;
  const SymmetricMatrix round = Symmetric({{1, 0}, {0, 1}});
  const SymmetricMatrix narrow = Symmetric({{1, 0}, {0.9999, 1}});
  const SymmetricMatrix valley = Symmetric({{1, 0}, {0.999999, 1}});
  const struct {
    FarScores::Shape shape;
    SearchMethod method;
  } cases[] = {{{round}, Bfgs},
               {{round}, SteepestDescent},
               {{narrow}, Dfp},
               {{narrow}, SteepestDescent},
               {{.hessian = round, .indefinite = true}, Bfgs},
               {{.hessian = round, .indefinite = true}, SteepestDescent},
               {{.hessian = round, .later = 1e-12}, Bfgs},
               {{.hessian = valley, .far = -1}, Bfgs},
               {{.hessian = valley, .far = -1}, SteepestDescent}};
  for (const auto& [shape, method] : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(method) << " later " << shape.later
                                    << " indefinite " << shape.indefinite << " far " << shape.far);
    const Minimum minimum = Search(FarScores(shape), {0, 0}, method);
    if (minimum.exit_status() == ExitStatus::Converged) {
      EXPECT_THAT(minimum.parameters, Pointwise(DoubleNear(1e-5), Vector{1, 2}));
    } else {
      EXPECT_EQ(minimum.ending, SearchEnding::IterationLimit);
    }
  }
  for (const FarScores::Shape& shape :
       {FarScores::Shape{round}, FarScores::Shape{.hessian = round, .indefinite = true},
        FarScores::Shape{.hessian = round, .later = 1e-12}}) {
    EXPECT_EQ(Search(FarScores(shape), {0, 0}, Bfgs).exit_status(), ExitStatus::Converged);
  }
}

// (b - 1)^2 / 2, which cannot be computed beyond 5 and whose scores say that it is all but flat.
class FlatScores : public Criterion {
 public:
  CriterionValue Evaluate(VectorView b, Curvature wanted) const override {
    if (std::abs(b[0]) > 5) throw NotComputable{};
    const double curvature = wanted == Curvature::OuterProduct ? 1e-16 : 1;
    return {0.5 * (b[0] - 1) * (b[0] - 1), {b[0] - 1}, Symmetric({{curvature}})};
  }
};

// The step that those scales make, and its every halving, lie beyond the criterion's range: the
// search tries again from a short step, and does not stop at the start.
TEST(Optimizer, StartsAgainFromAShortStepWhereTheScaledOneCannotBeComputed) {
  for (const SearchMethod method : {SearchMethod::Bfgs, SearchMethod::SteepestDescent}) {
    const Minimum minimum = Search(FlatScores(), {0}, method);
    EXPECT_EQ(minimum.exit_status(), ExitStatus::Converged);
    EXPECT_NEAR(minimum.parameters[0], 1, 1e-5);
  }
}

TEST(ParameterMap, TiesAndFixesParameters) {
  const ParameterMap map(std::vector<ParameterRule>{{"A"}, {"B"}, {"", 0.5}, {"B"}});
  EXPECT_EQ(map.ExpandFreeParameters(Vector{1, 2}), (Vector{1, 2, 0.5, 2}));
  EXPECT_EQ(map.ReduceToFreeParameters(Vector{1, 2, 3, 4}), (Vector{1, 2}));
  const CriterionValue reduced =
      map.ReduceDerivatives({0, {1, 2, 3, 4}, OuterProduct(Vector{1, 2, 3, 4})});
  EXPECT_EQ(reduced.gradient, (Vector{1, 6}));
  EXPECT_EQ(reduced.curvature, OuterProduct(Vector{1, 6}));
  EXPECT_EQ(map.ExpandCovariance(Symmetric({{4, 1}, {1, 9}})),
            Symmetric({{4, 0, 0, 0}, {1, 9, 0, 0}, {0, 0, 0, 0}, {1, 9, 0, 9}}));
}

TEST(ParameterMap, MeetsLinearConstraintsAndKnowsWhatTheyFix) {
  const Matrix r = Matrix::FromRows({{1, 1, 3, 0}, {0, 1, 3, 0}});
  const ParameterMap map = ParameterMap::Linear(r, Vector{1, 0.3}).value();
  EXPECT_THAT(r * map.ExpandFreeParameters(Vector{5, -7}),
              Pointwise(DoubleNear(1e-12), Vector{1, 0.3}));
  EXPECT_EQ(map.ExpandCovariance(SymmetricMatrix::Identity(2))(0, 0), 0);
  EXPECT_FALSE(ParameterMap::Linear(Matrix::FromRows({{1, 2, 0}, {2, 4, 0}}), Vector{1, 2}));
}

}  // namespace
}  // namespace rorode
