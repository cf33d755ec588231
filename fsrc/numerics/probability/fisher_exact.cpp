// The network algorithm of Mehta and Patel (JASA 78, 1983). Given the margins, a table's
// probability is proportional to exp(-cost), where its cost is the sum of ln(count!) over its
// cells. Tables are built a column at a time. A node is the set of row totals still to be placed,
// and bounds on the cost of finishing from a node let all the tables through it be counted, or
// dropped, at once.
#include "numerics/probability/fisher_exact.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <vector>

#include "numerics/linear_algebra.h"
#include "numerics/probability/normal.h"
#include "numerics/probability/special_functions.h"

namespace rorode {
namespace {

constexpr size_t kMostRows = 101;
constexpr double kLargestTotal = 2147483647.0;
constexpr size_t kMostNodes = 500;     // of one stage
constexpr size_t kMostPaths = 15'000;  // of one stage, by distinct cost
constexpr size_t kMostWork = 20'000'000;
constexpr double kEqualCosts = 3.45254e-7;

constexpr ExactTestFailure kTooManyRows{ExactTestObstacle::TooManyRows,
                                        "Internal error. Table is larger than work array"};
constexpr ExactTestFailure kNegativeCell{ExactTestObstacle::NegativeCell,
                                         "All elements of TABLE must be positive."};
constexpr ExactTestFailure kAllZero{ExactTestObstacle::AllZero, "All elements of TABLE are zero!"};
constexpr ExactTestFailure kAllRoundToZero{ExactTestObstacle::AllRoundToZero,
                                           "All elements of TABLE are zero."};
constexpr ExactTestFailure kOneColumn{ExactTestObstacle::OneColumn,
                                      "NCOL must be greater than 1.0."};
constexpr ExactTestFailure kTotalTooLarge{ExactTestObstacle::TotalTooLarge,
                                          "Internal error in FExact.Integer overflow"};
constexpr ExactTestFailure kTooMuchWork{ExactTestObstacle::TooMuchWork,
                                        "Table value too large. Internal overflow."};
constexpr ExactTestFailure kTooManyPaths{ExactTestObstacle::TooManyPaths,
                                         "Step array is full. Internal overflow."};
constexpr ExactTestFailure kTooManyNodes{ExactTestObstacle::TooManyNodes,
                                         "Key array is full. Internal overflow."};

// Margins are whole numbers, in ascending order and without zeros.
Vector AsMargin(Vector totals) {
  std::erase(totals, 0.0);
  std::sort(totals.begin(), totals.end());
  return totals;
}

double CostOf(VectorView counts) {
  double cost = 0.0;
  for (const double count : counts) cost += LogFactorial(count);
  return cost;
}

// ln of the sum of exp(-cost) over all tables with these margins.
double LogMass(VectorView rows, VectorView columns) {
  return LogFactorial(Sum(rows)) - CostOf(rows) - CostOf(columns);
}

// A Lagrangian bound: each column is filled on its own, with the price ln(row total) on each count.
// The best filling is then the mode of a multinomial distribution.
double LeastCostBound(VectorView rows, VectorView columns) {
  const double total = Sum(rows);
  double bound = 0.0;
  for (const double row : rows) bound += row * std::log(row);
  Vector cells(rows.size());
  for (const double column : columns) {
    for (size_t i = 0; i < rows.size(); ++i) cells[i] = std::floor(column * rows[i] / total);
    for (double placed = Sum(cells); placed < column; ++placed) {
      size_t best = 0;
      for (size_t i = 1; i < rows.size(); ++i) {
        if ((cells[i] + 1.0) * rows[best] < (cells[best] + 1.0) * rows[i]) best = i;
      }
      ++cells[best];
    }
    for (size_t i = 0; i < rows.size(); ++i) {
      bound += LogFactorial(cells[i]) - cells[i] * std::log(rows[i]);
    }
  }
  return bound;
}

// No column can cost more than when it is heaped on the largest rows.
double GreatestCostBound(VectorView rows, VectorView columns) {
  double bound = 0.0;
  for (double left : columns) {
    for (size_t i = rows.size(); i-- > 0 && left > 0.0; left -= rows[i]) {
      bound += LogFactorial(std::min(left, rows[i]));
    }
  }
  return bound;
}

bool Permits(const HybridRule& rule, VectorView rows, VectorView columns) {
  if (!(rule.large_expectation > 0.0) || rows.size() < 2 || columns.size() < 2) return false;
  const double total = Sum(rows);
  double large = 0.0;
  for (const double row : rows) {
    for (const double column : columns) large += row * column / total >= rule.large_expectation;
  }
  return rows.front() * columns.front() / total >= rule.least_expectation &&
         100.0 * large >= rule.percent_large * static_cast<double>(rows.size() * columns.size());
}

// The share of tables that cost at least `cost`, by the statistic of Freeman and Halton: -2 ln of a
// table's probability, relative to the peak of its normal limit, is nearly chi-squared.
double ApproximateShare(VectorView rows, VectorView columns, double cost) {
  const double r = static_cast<double>(rows.size());
  const double c = static_cast<double>(columns.size());
  const double df = (r - 1.0) * (c - 1.0);
  double log_peak = 0.5 * (r * c - 1.0) * std::log(Sum(rows)) - df * kLogRootTwoPi;
  for (const double row : rows) log_peak -= 0.5 * (c - 1.0) * std::log(row);
  for (const double column : columns) log_peak -= 0.5 * (r - 1.0) * std::log(column);
  return UpperIncompleteGammaRatio(df / 2.0, log_peak + cost + LogMass(rows, columns));
}

// Calls visit() with `column` set to each way of placing `count` in the rows from `first` on, until
// it returns false.
bool ForEachColumn(VectorView rows, size_t first, double count, Vector& column,
                   const std::function<bool()>& visit) {
  if (first == rows.size()) return visit();
  const double least = std::max(0.0, count - Sum(rows.subspan(first + 1)));
  for (column[first] = least; column[first] <= std::min(count, rows[first]); ++column[first]) {
    if (!ForEachColumn(rows, first + 1, count - column[first], column, visit)) return false;
  }
  return true;
}

class Network {
 public:
  Network(const Vector& rows, const Vector& columns, double observed_cost,
          std::optional<HybridRule> hybrid)
      : columns_(columns),
        hybrid_(hybrid),
        log_mass_(LogMass(rows, columns)),
        least_counted_(observed_cost - kEqualCosts),
        next_{{rows, {{0.0, 1.0}}}} {
    result_.table_probability = std::exp(-observed_cost - log_mass_);
  }

  ExactTestResult Run() {
    for (size_t stage = 0; !next_.empty(); ++stage) {
      path_count_ = 0;
      for (const auto& node : std::exchange(next_, {})) {
        if (!Expand(node.first, node.second, stage)) return result_;
      }
    }
    result_.p_value = std::min(result_.p_value, 1.0);
    return result_;
  }

 private:
  // How many partial tables have reached a node at each cost.
  using Paths = std::map<double, double>;

  // The paths in order of cost, and ln of the sum of exp(-cost) from each of them on.
  struct RankedPaths {
    explicit RankedPaths(const Paths& paths) {
      for (const auto& [cost, count] : paths) {
        costs.push_back(cost);
        counts.push_back(count);
      }
      log_mass_from.resize(costs.size());
      double mass = 0.0;  // in units of exp(-costs[i])
      for (size_t i = costs.size(); i-- > 0;) {
        mass = counts[i] + (i + 1 < costs.size() ? mass * std::exp(costs[i] - costs[i + 1]) : 0.0);
        log_mass_from[i] = std::log(mass) - costs[i];
      }
    }
    size_t FirstAtLeast(double cost) const {
      return static_cast<size_t>(std::lower_bound(costs.begin(), costs.end(), cost) -
                                 costs.begin());
    }

    Vector costs;
    Vector counts;
    Vector log_mass_from;
  };

  bool Expand(const Vector& rows, const Paths& paths, size_t stage) {
    const RankedPaths ranked(paths);
    Vector column(rows.size());
    return ForEachColumn(rows, 0, columns_[stage], column, [&] {
      Follow(ranked, CostOf(column), AsMargin(rows - column),
             VectorView(columns_).subspan(stage + 1));
      if (work_ > kMostWork) result_.failure = kTooMuchWork;
      if (path_count_ > kMostPaths) result_.failure = kTooManyPaths;
      if (next_.size() > kMostNodes) result_.failure = kTooManyNodes;
      return !result_.failure;
    });
  }

  // Takes the paths through one more column, to the node that has these margins left.
  void Follow(const RankedPaths& paths, double step, const Vector& rows, VectorView columns) {
    double least = CostOf(rows);
    double greatest = least;
    if (columns.size() > 1) {
      least = std::max(LeastCostBound(rows, columns), LeastCostBound(columns, rows));
      greatest = std::min(GreatestCostBound(rows, columns), GreatestCostBound(columns, rows));
    }
    const double needed = least_counted_ - step;
    const size_t first_open = paths.FirstAtLeast(needed - greatest);
    const size_t first_certain = paths.FirstAtLeast(needed - least);
    const double log_share = LogMass(rows, columns) - step - log_mass_;
    if (first_certain < paths.costs.size()) {
      result_.p_value += std::exp(paths.log_mass_from[first_certain] + log_share);
    }

    work_ += rows.size() * columns.size();
    const bool approximate = hybrid_ && Permits(*hybrid_, rows, columns);
    for (size_t i = first_open; i < first_certain; ++i, ++work_) {
      if (approximate) {
        result_.p_value += paths.counts[i] * std::exp(log_share - paths.costs[i]) *
                           ApproximateShare(rows, columns, needed - paths.costs[i]);
      } else {
        Keep(next_[rows], paths.costs[i] + step, paths.counts[i]);
      }
    }
  }

  void Keep(Paths& paths, double cost, double count) {
    constexpr double kSameCost = 1e-9;
    const auto near = paths.lower_bound(cost - kSameCost);
    if (near != paths.end() && near->first <= cost + kSameCost) {
      near->second += count;
    } else {
      paths.emplace_hint(near, cost, count);
      ++path_count_;
    }
  }

  Vector columns_;
  std::optional<HybridRule> hybrid_;
  double log_mass_;
  double least_counted_;  // the cost from which a table is as extreme as the one observed
  std::map<Vector, Paths> next_;
  size_t path_count_ = 0;
  size_t work_ = 0;
  ExactTestResult result_;
};

std::optional<ExactTestFailure> Check(const Matrix& counts, const Matrix& rounded) {
  const VectorView cells = counts.elements();
  if (counts.rows() > kMostRows) return kTooManyRows;
  if (std::any_of(cells.begin(), cells.end(), [](double n) { return n < 0.0; }))
    return kNegativeCell;
  if (Sum(cells) == 0.0) return kAllZero;
  if (Sum(rounded.elements()) == 0.0) return kAllRoundToZero;
  if (counts.columns() < 2) return kOneColumn;
  if (!(Sum(rounded.elements()) <= kLargestTotal)) return kTotalTooLarge;
  return std::nullopt;
}

}  // namespace

ExactTestResult RunExactTableTest(const Matrix& counts, std::optional<HybridRule> hybrid) {
  Matrix table = counts;
  for (double& cell : table.elements()) cell = std::round(cell);
  if (const std::optional<ExactTestFailure> failure = Check(counts, table))
    return {.failure = failure};

  Vector rows = AsMargin(table * Vector(table.columns(), 1.0));
  Vector columns = AsMargin(TransposeTimes(table, Vector(table.rows(), 1.0)));
  if (rows.size() > columns.size()) std::swap(rows, columns);  // fewer rows make fewer nodes
  if (rows.size() == 1) return {1.0, 1.0};
  return Network(rows, columns, CostOf(table.elements()), hybrid).Run();
}

}  // namespace rorode
