/*
 * Computes ln L of a situation by one recursion over the tree, from the alternatives up to the
 * trunks. Each quantity on the way is a Function that carries its own gradient and Hessian, so the
 * scales and log sums apply the chain rule as they go. A Pass holds the state of a single run:
 * every log sum adds its nest's term to ln L and its ln P to the rows below it. LogProbability
 * runs it with derivatives; Probabilities and BranchValues share Values, which runs it without.
 */
#include "likelihoods/situations/nested_logit.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "criteria/criterion.h"
#include "numerics/linear_algebra.h"

namespace rorode {

namespace {

// Both ends are allowed. They bound the parameter tau itself, not its product with the factor of
// the covariates.
constexpr double kSmallestScale = 0.01;
constexpr double kLargestScale = 100;

// A function of the utilities of the rows and of the model's own parameters, with its gradient
// and, when wanted, its Hessian.
struct Function {
  double value = 0;
  Vector gradient;
  SymmetricMatrix hessian;  // of order 0 when it is not wanted
  // Lets sums pass over a Hessian that is still all zero, so every step that fills one must set
  // this.
  bool curved = false;      // the Hessian is not zero
};

// The Hessian of a times the gradient of b plus its transpose, added with a factor.
void AddCrossTerm(SymmetricMatrix& hessian, size_t p, VectorView gradient, double factor) {
  // Only the lower triangle is stored, hence the larger index first. On the diagonal the term and
  // its transpose fall together and count twice: a gradient (3, 5) with p = 1 and factor 1 adds 3
  // at (1, 0) and 10 at (1, 1).
  for (size_t j = 0; j < gradient.size(); ++j) {
    if (gradient[j] == 0) continue;
    const double h = factor * gradient[j];
    if (j == p) {
      hessian(p, p) += 2 * h;
    } else {
      hessian(std::max(j, p), std::min(j, p)) += h;
    }
  }
}

// theta_p F.
void MultiplyByParameter(Function& f, size_t p, double theta) {
  // The order matters in all four operations below: the Hessian needs the old gradient and value,
  // and the gradient the old value. With F = 4 free of theta and theta = 2, the slope in theta
  // becomes 4 and the value 8.
  if (f.hessian.order() > 0) {
    Scale(f.hessian.packed(), theta);
    AddCrossTerm(f.hessian, p, f.gradient, 1);
    f.curved = true;
  }
  if (!f.gradient.empty()) {
    Scale(f.gradient, theta);
    f.gradient[p] += f.value;
  }
  f.value *= theta;
}

// F / theta_p.
void DivideByParameter(Function& f, size_t p, double theta) {
  if (f.hessian.order() > 0) {
    Scale(f.hessian.packed(), 1 / theta);
    AddCrossTerm(f.hessian, p, f.gradient, -1 / (theta * theta));
    // From the second derivative of 1 / theta. With F = 4 free of theta and theta = 2, the value
    // is 2, the slope -1 and this term 1.
    f.hessian(p, p) += 2 * f.value / (theta * theta * theta);
    f.curved = true;
  }
  if (!f.gradient.empty()) {
    Scale(f.gradient, 1 / theta);
    f.gradient[p] -= f.value / (theta * theta);
  }
  f.value /= theta;
}

// g F for a function g.
void MultiplyByFunction(Function& f, const Function& g) {
  if (f.hessian.order() > 0) {
    Scale(f.hessian.packed(), g.value);
    if (g.curved) AddScaled(f.hessian.packed(), f.value, g.hessian.packed());
    AddSymmetricProduct(f.hessian, 1, f.gradient, g.gradient);
    f.curved = true;
  }
  if (!f.gradient.empty()) {
    Scale(f.gradient, g.value);
    AddScaled(f.gradient, f.value, g.gradient);
  }
  f.value *= g.value;
}

// F / g for a function g.
void DivideByFunction(Function& f, const Function& g) {
  // The quotient rule in powers of 1 / g: the slope of 1 / g brings -q^2, and its second
  // derivative the 2 q^3 on the outer product.
  const double q = 1 / g.value;
  if (f.hessian.order() > 0) {
    Scale(f.hessian.packed(), q);
    if (g.curved) AddScaled(f.hessian.packed(), -f.value * q * q, g.hessian.packed());
    AddSymmetricProduct(f.hessian, -q * q, f.gradient, g.gradient);
    AddOuterProduct(f.hessian, 2 * f.value * q * q * q, g.gradient);
    f.curved = true;
  }
  if (!f.gradient.empty()) {
    Scale(f.gradient, q);
    AddScaled(f.gradient, -f.value * q * q, g.gradient);
  }
  f.value *= q;
}

}  // namespace

// Good for one run only, since `below`, the gradient and ln L accumulate. row_of, amounts and
// log_probability must be sized before Run.
struct NestedLogitSituations::Pass {
  const NestedLogitSituations& model;
  const SituationPoint& point;
  bool derivatives = false;
  bool second = false;
  size_t dimension = 0;  // the rows and then the model's own parameters
  std::vector<std::optional<size_t>> row_of;
  Vector amounts;          // of choosers of each row
  Vector log_probability;  // of each row
  // Of each row, when wanted: P(j | its branch) and the inclusive values of its nests.
  NestValuesOfRows values;
  // The rows met so far, in the order of the recursion. Everything below a nest is therefore one
  // contiguous slice, which a start position is enough to describe.
  std::vector<size_t> below;
  double log_likelihood = 0;
  Vector gradient;  // of ln L in the rows and the model's own parameters

  double Own(size_t p) const { return point.parameters[p]; }
  size_t Place(size_t p) const { return point.rows.size() + p; }

  // What is not wanted stays empty, and the operations on a Function test for that instead of
  // taking a flag.
  Function Start(double value) const {
    Function f{.value = value};
    if (derivatives) f.gradient.assign(dimension, 0.0);
    if (second) f.hessian = SymmetricMatrix(dimension);
    return f;
  }

  // The scale of a nest: its parameter tau, times exp(delta'w) with covariates.
  Function ScaleOf(size_t nest) const {
    const size_t p = model.tree_.nests[nest].scale;
    double index = 0;
    for (const size_t a : model.scale_terms_of_[nest]) {
      index += Own(model.tree_.attributes[a].parameter) * model.tree_.values(point.situation, a);
    }
    // With no covariates the index is 0 and the factor 1, so the scale is tau itself.
    const double factor = std::exp(index);
    Function g = Start(Own(p) * factor);
    if (!derivatives) return g;
    g.gradient[Place(p)] = factor;
    for (const size_t a : model.scale_terms_of_[nest]) {
      g.gradient[Place(model.tree_.attributes[a].parameter)] =
          g.value * model.tree_.values(point.situation, a);
    }
    if (second) {
      // d2 g / dtau d delta_i = factor w_i; d2 g / d delta_i d delta_k = g w_i w_k.
      for (const size_t a : model.scale_terms_of_[nest]) {
        const size_t i = Place(model.tree_.attributes[a].parameter);
        const double w = model.tree_.values(point.situation, a);
        g.hessian(std::max(i, Place(p)), std::min(i, Place(p))) += factor * w;
        for (const size_t c : model.scale_terms_of_[nest]) {
          const size_t k = Place(model.tree_.attributes[c].parameter);
          // The two loops meet each pair in both orders; only the one in the lower triangle is
          // kept.
          if (k > i) continue;
          g.hessian(i, k) += g.value * w * model.tree_.values(point.situation, c);
        }
      }
      g.curved = true;
    }
    return g;
  }

  void MultiplyByScale(Function& f, size_t nest) const {
    // A plain tau touches a single parameter, so the product needs no second Function with a full
    // gradient and Hessian.
    if (model.scale_terms_of_[nest].empty()) {
      const size_t p = model.tree_.nests[nest].scale;
      MultiplyByParameter(f, Place(p), Own(p));
    } else {
      MultiplyByFunction(f, ScaleOf(nest));
    }
  }

  void DivideByScale(Function& f, size_t nest) const {
    if (model.scale_terms_of_[nest].empty()) {
      const size_t p = model.tree_.nests[nest].scale;
      DivideByParameter(f, Place(p), Own(p));
    } else {
      DivideByFunction(f, ScaleOf(nest));
    }
  }

  // Linear in the parameters, so the Hessian and `curved` stay as they are.
  void AddAttributes(Function& f, size_t nest) const {
    for (const size_t a : model.attributes_of_[nest]) {
      const NestAttribute& attribute = model.tree_.attributes[a];
      const double z = model.tree_.values(point.situation, a);
      f.value += Own(attribute.parameter) * z;
      if (derivatives) f.gradient[Place(attribute.parameter)] += z;
    }
  }

  // I = ln sum exp(W) over the members, each with its amount of choosers; adds the nest's term
  // sum A_m W_m - A I of ln L with its derivatives, and ln P(m | nest) to the rows below each
  // member, whose rows are the slices `from` of `below`.
  Function LogSum(std::vector<Function>& members, Vector member_amounts,
                  const std::vector<size_t>& from, bool adds_term = true) {
    // A lone member has probability 1: its ln P is 0, its term of ln L vanishes and the log sum is
    // its own utility, so it passes through with its derivatives intact.
    if (members.size() == 1) return std::move(members.front());
    // Zero amounts remove the nest's term from ln L and its derivatives, while ln P still reaches
    // the rows.
    if (!adds_term) std::ranges::fill(member_amounts, 0.0);
    double largest = -HUGE_VAL;
    for (const Function& m : members) largest = std::max(largest, m.value);
    Vector p(members.size());
    double sum = 0;
    for (size_t i = 0; i < members.size(); ++i) sum += p[i] = std::exp(members[i].value - largest);
    Function logsum = Start(largest + std::log(sum));
    double amount = 0;
    for (size_t i = 0; i < members.size(); ++i) {
      p[i] /= sum;
      amount += member_amounts[i];
      const double ln_p = members[i].value - logsum.value;
      log_likelihood += member_amounts[i] * ln_p;
      // The last member's slice runs to the end of `below`, so this must be called before any
      // other nest adds rows. Each level adds its ln P: 0.5 within the branch and 0.4 for the
      // branch leave ln 0.2 on the row.
      const size_t end = i + 1 < from.size() ? from[i + 1] : below.size();
      for (size_t k = from[i]; k < end; ++k) log_probability[below[k]] += ln_p;
    }
    if (!derivatives) return logsum;
    for (size_t i = 0; i < members.size(); ++i) {
      AddScaled(logsum.gradient, p[i], members[i].gradient);
      AddScaled(gradient, member_amounts[i], members[i].gradient);
    }
    // Together with the loop above this is the gradient of sum A_m W_m - A I.
    AddScaled(gradient, -amount, logsum.gradient);
    if (!second) return logsum;
    // The Hessian of I: sum P_m (H_m + d_m d_m'), d_m = grad W_m - grad I.
    Vector deviation(dimension);
    for (size_t i = 0; i < members.size(); ++i) {
      if (members[i].curved) {
        AddScaled(logsum.hessian.packed(), p[i], members[i].hessian.packed());
        AddScaled(point.hessian->packed(), member_amounts[i], members[i].hessian.packed());
      }
      for (size_t j = 0; j < dimension; ++j) {
        deviation[j] = members[i].gradient[j] - logsum.gradient[j];
      }
      AddOuterProduct(logsum.hessian, p[i], deviation);
    }
    logsum.curved = true;
    AddScaled(point.hessian->packed(), -amount, logsum.hessian.packed());
    return logsum;
  }

  Function Leaf(size_t row, size_t branch) {
    Function f = Start(point.utility[row]);
    if (derivatives) f.gradient[row] = 1;
    // In this form the utility is multiplied by the branch's scale before the log sum, and Nest
    // divides by the same scale after it.
    if (model.tree_.form == TreeForm::RandomUtility2) {
      MultiplyByScale(f, branch);
    }
    return f;
  }

  // The utility of a nest, or none when no alternative below it is present; adds its amount.
  std::optional<Function> Nest(size_t nest, double& amount) {
    std::vector<Function> members;
    Vector member_amounts;
    std::vector<size_t> from;
    const ChoiceNest& node = model.tree_.nests[nest];
    if (node.level == TreeLevel::Branch) {
      for (const size_t j : model.alternatives_[nest]) {
        if (!row_of[j]) continue;
        from.push_back(below.size());
        below.push_back(*row_of[j]);
        members.push_back(Leaf(*row_of[j], nest));
        member_amounts.push_back(amounts[*row_of[j]]);
      }
    } else {
      for (const size_t child : model.child_nests_[nest]) {
        double a = 0;
        // Noted before the recursion, which appends the child's rows. A child with nothing present
        // appends none and is left out, so the slices stay aligned with the members.
        const size_t start = below.size();
        std::optional<Function> w = Nest(child, a);
        if (!w) continue;
        from.push_back(start);
        members.push_back(std::move(*w));
        member_amounts.push_back(a);
      }
    }
    if (members.empty()) return std::nullopt;
    // The choosers of the whole nest, which the level above uses as this member's amount.
    for (const double a : member_amounts) amount += a;
    Vector leaves;
    if (!values.conditional.empty() && node.level == TreeLevel::Branch) {
      for (const Function& m : members) leaves.push_back(m.value);
    }
    const bool adds_term = node.level != TreeLevel::Branch || !model.tree_.nests_only;
    const size_t first_below = from.front();
    Function f = LogSum(members, member_amounts, from, adds_term);
    for (size_t i = 0; i < leaves.size(); ++i) {
      // ln P of an alternative within its branch is its member utility less the log sum; a lone
      // alternative gets exp(0) = 1.
      values.conditional[below[from[i]]] = std::exp(leaves[i] - f.value);
    }
    std::span<double> inclusive = node.level == TreeLevel::Branch ? values.branch
                                  : node.level == TreeLevel::Limb ? values.limb
                                                                  : values.trunk;
    if (!inclusive.empty()) {
      // Each row below the nest gets the inclusive value, taken before the scale and the
      // attributes are applied.
      for (size_t k = first_below; k < below.size(); ++k) inclusive[below[k]] = f.value;
    }
    // Trunks use the default form whatever the tree's. For a log sum of 2, a scale of 0.5 and
    // attributes adding 1, the three forms give 0.5 * 2 + 1 = 2, 0.5 * (2 + 1) = 1.5 and 2 / 0.5 +
    // 1 = 5.
    const TreeForm form = node.level == TreeLevel::Trunk ? TreeForm::Default : model.tree_.form;
    switch (form) {
      case TreeForm::Default:
        MultiplyByScale(f, nest);
        AddAttributes(f, nest);
        break;
      case TreeForm::RandomUtility1:
        AddAttributes(f, nest);
        MultiplyByScale(f, nest);
        break;
      case TreeForm::RandomUtility2:
        DivideByScale(f, nest);
        AddAttributes(f, nest);
        // The parent's scale multiplies each branch before the parent's log sum, and the parent
        // divides by it afterwards, as a branch does with its alternatives.
        if (node.level == TreeLevel::Branch && node.parent) MultiplyByScale(f, *node.parent);
        break;
    }
    return f;
  }

  // ln L of the situation: the top's inclusive value over the trunks present.
  void Run() {
    std::vector<Function> members;
    Vector member_amounts;
    std::vector<size_t> from;
    for (const size_t trunk : model.child_nests_.back()) {
      double a = 0;
      const size_t start = below.size();
      std::optional<Function> w = Nest(trunk, a);
      if (!w) continue;
      from.push_back(start);
      members.push_back(std::move(*w));
      member_amounts.push_back(a);
    }
    if (!members.empty()) LogSum(members, member_amounts, from);
  }
};

NestedLogitSituations::NestedLogitSituations(const ChoiceData& data, NestedLogitData tree)
    : data_(data), tree_(std::move(tree)) {
  const size_t nests = tree_.nests.size();
  // The extra last entry collects the nests without a parent; Run starts from it.
  child_nests_.resize(nests + 1);
  alternatives_.resize(nests);
  attributes_of_.resize(nests);
  for (size_t n = 0; n < nests; ++n) {
    child_nests_[tree_.nests[n].parent.value_or(nests)].push_back(n);
  }
  for (size_t j = 0; j < tree_.branch.size(); ++j) alternatives_[tree_.branch[j]].push_back(j);
  scale_terms_of_.resize(nests);
  for (size_t a = 0; a < tree_.attributes.size(); ++a) {
    const NestAttribute& attribute = tree_.attributes[a];
    (attribute.of_scale ? scale_terms_of_ : attributes_of_)[attribute.nest].push_back(a);
  }
}

void NestedLogitSituations::Check(VectorView parameters) const {
  for (const ChoiceNest& nest : tree_.nests) {
    const double scale = parameters[nest.scale];
    // The negated test also turns away NaN.
    if (!(scale >= kSmallestScale && scale <= kLargestScale)) throw NotComputable{};
  }
}

double NestedLogitSituations::LogProbability(SituationPoint& point) const {
  const size_t n = point.rows.size();
  Pass pass{.model = *this,
            .point = point,
            .derivatives = true,
            .second = point.hessian != nullptr,
            .dimension = n + tree_.parameter_count};
  pass.row_of.assign(tree_.branch.size(), std::nullopt);
  pass.amounts.assign(n, 0.0);
  pass.log_probability.assign(n, 0.0);
  const std::span<const double> amounts = AmountsOf(data_.responses);
  for (size_t i = 0; i < n; ++i) {
    const size_t alternative = data_.layout.alternative[point.rows.begin + i];
    // Alternatives with no row here keep an empty entry, by which Nest leaves them out.
    pass.row_of[alternative] = i;
    pass.amounts[i] = amounts[point.rows.begin + i];
    if (!data_.alternative_weights.empty()) {
      pass.amounts[i] *= data_.alternative_weights[alternative];
    }
  }
  pass.gradient.assign(pass.dimension, 0.0);
  pass.Run();
  for (size_t i = 0; i < n; ++i) point.gradient[i] += pass.gradient[i];
  for (size_t p = 0; p < tree_.parameter_count; ++p) {
    point.parameter_gradient[p] += pass.gradient[n + p];
  }
  return pass.log_likelihood;
}

void NestedLogitSituations::Probabilities(const SituationPoint& point,
                                          std::span<double> probabilities) const {
  Values(point, probabilities, {});
}

void NestedLogitSituations::BranchValues(const SituationPoint& point,
                                         const NestValuesOfRows& values) const {
  Values(point, {}, values);
}

void NestedLogitSituations::Values(const SituationPoint& point, std::span<double> probabilities,
                                   const NestValuesOfRows& values) const {
  const size_t n = point.rows.size();
  Pass pass{
      .model = *this, .point = point, .dimension = n + tree_.parameter_count, .values = values};
  pass.row_of.assign(tree_.branch.size(), std::nullopt);
  // Without choosers ln L is 0, but the ln P of the rows do not depend on the amounts.
  pass.amounts.assign(n, 0.0);
  pass.log_probability.assign(n, 0.0);
  for (size_t i = 0; i < n; ++i) pass.row_of[data_.layout.alternative[point.rows.begin + i]] = i;
  pass.Run();
  // Runs over the span given, so it does nothing when BranchValues passes an empty one.
  for (size_t i = 0; i < probabilities.size(); ++i) {
    probabilities[i] = std::exp(pass.log_probability[i]);
  }
}

}  // namespace rorode
