// The bare loops of the fits that large-sample.vsc times: what a plain C++ program, written for
// these models alone, needs on this machine. Each fit is Newton's method from zero (least squares
// its one pass of cross products), over 1,000,000 simulated rows stored by column, as the program
// stores them, with the constant and 10 regressors. Value, gradient and Hessian come from one pass
// over blocks of rows, with the library's erfc, exp and log. Run it with "make bench", which prints
// it beside the program's own times, on all cores and on one.
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <vector>

namespace {

constexpr int kRows = 1'000'000;
constexpr int kColumns = 11;
constexpr int kBlock = 512;
constexpr int kTriangle = kColumns * (kColumns + 1) / 2;

struct Data {
  std::vector<std::vector<double>> x;
  std::vector<double> y;       // a continuous outcome
  std::vector<double> binary;  // y > 0
  std::vector<double> counts;  // Poisson with mean exp(index)
};

Data Simulate() {
  std::mt19937_64 generator(12345);
  std::normal_distribution<double> normal;
  std::uniform_real_distribution<double> uniform;
  Data data{std::vector<std::vector<double>>(kColumns, std::vector<double>(kRows)),
            std::vector<double>(kRows), std::vector<double>(kRows), std::vector<double>(kRows)};
  for (int i = 0; i < kRows; ++i) {
    data.x[0][i] = 1;
    for (int j = 1; j <= 5; ++j) data.x[j][i] = normal(generator);
    for (int j = 6; j <= 9; ++j) data.x[j][i] = uniform(generator);
    data.x[10][i] = uniform(generator) > .5;
    const double index = .2 + .4 * data.x[1][i] - .3 * data.x[2][i] + .2 * data.x[3][i] +
                         .5 * data.x[6][i] - .4 * data.x[7][i] + .3 * data.x[10][i];
    data.y[i] = index + normal(generator);
    data.binary[i] = data.y[i] > 0;
    data.counts[i] = std::poisson_distribution<int>(std::exp(index))(generator);
  }
  return data;
}

struct Sums {
  double value = 0;
  double gradient[kColumns] = {};
  double hessian[kTriangle] = {};  // packed lower triangle
};

// ln f, d ln f / dt and d2 ln f / dt2 of the three models at index t.
struct Term {
  double value, first, second;
};

inline Term Probit(double y, double t) {
  const double q = 2 * y - 1, s = q * t;
  const double cdf = 0.5 * std::erfc(-s / std::sqrt(2.0));
  const double density = std::exp(-0.5 * s * s) / std::sqrt(2 * std::numbers::pi);
  const double mills = density / cdf;
  return {std::log(cdf), q * mills, -mills * (s + mills)};
}

inline Term Logit(double y, double t) {
  const double e = std::exp(-std::abs(t));
  const double p = t >= 0 ? 1 / (1 + e) : e / (1 + e);
  return {y * t - std::max(t, 0.0) - std::log1p(e), y - p, -p * (1 - p)};
}

// The term -ln y! does not depend on the parameters: it is added once, after the fit.
inline Term Poisson(double y, double t) {
  const double mean = std::exp(t);
  return {y * t - mean, y - mean, -mean};
}

// One pass of the value, the gradient and the Hessian at b.
template <class Model>
Sums Pass(const Data& data, const std::vector<double>& outcome, const double* b, Model model) {
  const int blocks = (kRows + kBlock - 1) / kBlock;
  Sums total;
#pragma omp parallel
  {
    Sums sums;
    double t[kBlock], g[kBlock], h[kBlock];
#pragma omp for schedule(dynamic, 8) nowait
    for (int block = 0; block < blocks; ++block) {
      const int begin = block * kBlock, size = std::min(kBlock, kRows - begin);
      for (int i = 0; i < size; ++i) t[i] = 0;
      for (int j = 0; j < kColumns; ++j) {
        const double* x = data.x[j].data() + begin;
        for (int i = 0; i < size; ++i) t[i] += b[j] * x[i];
      }
      const double* y = outcome.data() + begin;
      double value = 0;
#pragma omp simd reduction(+ : value)
      for (int i = 0; i < size; ++i) {
        const Term term = model(y[i], t[i]);
        value += term.value;
        g[i] = term.first;
        h[i] = term.second;
      }
      sums.value += value;
      for (int j = 0, place = 0; j < kColumns; ++j) {
        const double* xj = data.x[j].data() + begin;
        double gradient = 0;
#pragma omp simd reduction(+ : gradient)
        for (int i = 0; i < size; ++i) gradient += g[i] * xj[i];
        sums.gradient[j] += gradient;
        for (int i = 0; i < size; ++i) t[i] = h[i] * xj[i];
        for (int k = 0; k <= j; ++k, ++place) {
          const double* xk = data.x[k].data() + begin;
          double product = 0;
#pragma omp simd reduction(+ : product)
          for (int i = 0; i < size; ++i) product += t[i] * xk[i];
          sums.hessian[place] += product;
        }
      }
    }
#pragma omp critical
    {
      total.value += sums.value;
      for (int j = 0; j < kColumns; ++j) total.gradient[j] += sums.gradient[j];
      for (int j = 0; j < kTriangle; ++j) total.hessian[j] += sums.hessian[j];
    }
  }
  return total;
}

// Solves A x = r for the packed symmetric positive definite A (here minus the Hessian).
void Solve(const double* packed, double* r) {
  double a[kColumns][kColumns];
  for (int j = 0, place = 0; j < kColumns; ++j) {
    for (int k = 0; k <= j; ++k, ++place) a[j][k] = a[k][j] = packed[place];
  }
  for (int j = 0; j < kColumns; ++j) {
    for (int k = 0; k < j; ++k) a[j][j] -= a[j][k] * a[j][k];
    a[j][j] = std::sqrt(a[j][j]);
    for (int i = j + 1; i < kColumns; ++i) {
      for (int k = 0; k < j; ++k) a[i][j] -= a[i][k] * a[j][k];
      a[i][j] /= a[j][j];
    }
  }
  for (int j = 0; j < kColumns; ++j) {
    for (int k = 0; k < j; ++k) r[j] -= a[j][k] * r[k];
    r[j] /= a[j][j];
  }
  for (int j = kColumns - 1; j >= 0; --j) {
    for (int k = j + 1; k < kColumns; ++k) r[j] -= a[k][j] * r[k];
    r[j] /= a[j][j];
  }
}

struct Result {
  double log_likelihood;
  int passes;
};

// Newton's method from b = 0, to a step below 1e-10 in every coefficient.
template <class Model>
Result NewtonFit(const Data& data, const std::vector<double>& outcome, Model model,
                 double constant = 0) {
  double b[kColumns] = {};
  for (int pass = 1;; ++pass) {
    Sums sums = Pass(data, outcome, b, model);
    double step[kColumns], minus[kTriangle];
    std::copy(std::begin(sums.gradient), std::end(sums.gradient), step);
    for (int j = 0; j < kTriangle; ++j) minus[j] = -sums.hessian[j];
    Solve(minus, step);
    double largest = 0;
    for (int j = 0; j < kColumns; ++j)
      b[j] += step[j], largest = std::max(largest, std::abs(step[j]));
    if (largest < 1e-10 || pass == 50) return {sums.value + constant, pass};
  }
}

// Least squares: X'X, X'y and y'y in one pass; the sum of squares from them.
Result LeastSquares(const Data& data) {
  const int blocks = (kRows + kBlock - 1) / kBlock;
  Sums total;
  double yy = 0;
#pragma omp parallel
  {
    Sums sums;
    double local_yy = 0;
#pragma omp for schedule(dynamic, 8) nowait
    for (int block = 0; block < blocks; ++block) {
      const int begin = block * kBlock, size = std::min(kBlock, kRows - begin);
      const double* y = data.y.data() + begin;
#pragma omp simd reduction(+ : local_yy)
      for (int i = 0; i < size; ++i) local_yy += y[i] * y[i];
      for (int j = 0, place = 0; j < kColumns; ++j) {
        const double* xj = data.x[j].data() + begin;
        double xy = 0;
#pragma omp simd reduction(+ : xy)
        for (int i = 0; i < size; ++i) xy += xj[i] * y[i];
        sums.gradient[j] += xy;
        for (int k = 0; k <= j; ++k, ++place) {
          const double* xk = data.x[k].data() + begin;
          double product = 0;
#pragma omp simd reduction(+ : product)
          for (int i = 0; i < size; ++i) product += xj[i] * xk[i];
          sums.hessian[place] += product;
        }
      }
    }
#pragma omp critical
    {
      yy += local_yy;
      for (int j = 0; j < kColumns; ++j) total.gradient[j] += sums.gradient[j];
      for (int j = 0; j < kTriangle; ++j) total.hessian[j] += sums.hessian[j];
    }
  }
  double b[kColumns];
  std::copy(std::begin(total.gradient), std::end(total.gradient), b);
  Solve(total.hessian, b);
  double explained = 0;
  for (int j = 0; j < kColumns; ++j) explained += b[j] * total.gradient[j];
  return {yy - explained, 1};
}

template <class Fit>
void Time(const char* name, Fit fit) {
  constexpr int kRepeats = 7;
  double best = 1e300;
  Result result{};
  for (int repeat = 0; repeat < kRepeats; ++repeat) {
    const auto start = std::chrono::steady_clock::now();
    result = fit();
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    best = std::min(best, seconds.count());
  }
  std::printf("%8.4f s  %-15s %2d passes, %.4f s a pass, %s %.6f\n", best, name, result.passes,
              best / result.passes, result.passes == 1 ? "sum of squares" : "ln L",
              result.log_likelihood);
}

}  // namespace

int main() {
  const Data data = Simulate();
  std::printf("Bare loops on %d threads, %d rows and %d columns\n", omp_get_max_threads(), kRows,
              kColumns);
  Time("least squares", [&] { return LeastSquares(data); });
  Time("probit", [&] {
    return NewtonFit(data, data.binary, [](double y, double t) { return Probit(y, t); });
  });
  Time("logit", [&] {
    return NewtonFit(data, data.binary, [](double y, double t) { return Logit(y, t); });
  });
  Time("poisson", [&] {
    double log_factorials = 0;
#pragma omp parallel for simd reduction(+ : log_factorials)
    for (int i = 0; i < kRows; ++i) log_factorials += std::lgamma(data.counts[i] + 1);
    return NewtonFit(
        data, data.counts, [](double y, double t) { return Poisson(y, t); }, -log_factorials);
  });
}
