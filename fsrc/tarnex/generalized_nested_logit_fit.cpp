/*
 * Sets up a generalized nested logit from the multinomial logit's estimates and reports how its
 * alternatives are allocated to the branches of the tree. The constructor turns the tree into the
 * nests of each alternative, lists the parameters and forms the start. The parameter vector runs:
 * the logit's coefficients, one parameter for each nest, the allocation constants, then the
 * coefficients of the characteristic if there is one. Blocks and ReportAfterEstimates find their
 * parameters by position alone, so a change to that order in ParametersOf must be made in both.
 */
#include "tarnex/generalized_nested_logit_fit.h"

#include <algorithm>
#include <cmath>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/matrix_table.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/mixture_options.h"
#include "common/output.h"
#include "estimation/results/test_result.h"
#include "format/format.h"
#include "numerics/factorization.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

// With more nests than this the allocations are stored as a matrix instead of printed.
constexpr size_t kBranchesInTable = 16;
// A printed table is split into blocks of this many columns: 11 nests give columns 0 to 7, then 8
// to 10.
constexpr size_t kBranchesInBlock = 8;

std::string Cut(const std::string& text, size_t length) { return text.substr(0, length); }

// The order of this walk numbers the nests: the labels, nest_names_ and the columns of the table
// rely on it. The pointers point into the tree, so they must not outlive it.
std::vector<const ChoiceTree::Branch*> BranchesOf(const ChoiceTree& tree) {
  std::vector<const ChoiceTree::Branch*> branches;
  for (const auto& trunk : tree.trunks) {
    for (const auto& limb : trunk.limbs) {
      for (const auto& branch : limb.branches) branches.push_back(&branch);
    }
  }
  return branches;
}

// Inverts the tree's lists, from the alternatives of a branch to the nests of an alternative.
// Branches {0, 1} and {1, 2} give nests_of = {0}, {0, 1}, {1}.
GeneralizedNestedLogitData DataOf(const ChoiceTree& tree, const ChoiceSet& choices,
                                  const ChoiceSample& sample, bool characteristic) {
  const std::vector<const ChoiceTree::Branch*> branches = BranchesOf(tree);
  GeneralizedNestedLogitData data{.nest_count = branches.size(), .characteristic = characteristic};
  data.nests_of.resize(choices.size());
  for (size_t b = 0; b < branches.size(); ++b) {
    for (const size_t j : branches[b]->alternatives) {
      // An alternative listed twice in a branch counts once; a repeat would add a second
      // allocation parameter for the same nest. As b only grows, the nests of an alternative stand
      // in ascending order.
      if (std::ranges::find(data.nests_of[j], b) == data.nests_of[j].end()) {
        data.nests_of[j].push_back(b);
      }
    }
  }
  if (characteristic) {
    for (size_t s = 0; s < sample.situation_covariates.rows(); ++s) {
      data.characteristic_values.push_back(sample.situation_covariates(s, 0));
    }
  }
  return data;
}

// The nest parameters, then the allocations: a constant for each alternative and nest of it, the
// last of each alternative fixed at 0, and as many coefficients of the characteristic.
std::vector<TreeParameter> ParametersOf(Engine& engine, const ModelOptions& options,
                                        const ChoiceTree& tree, const ChoiceSet& choices,
                                        const UtilitySpecification& utilities,
                                        const GeneralizedNestedLogitData& data) {
  std::vector<TreeParameter> parameters =
      ParseTreeParameters(engine, options, tree, utilities).parameters;
  const std::vector<const ChoiceTree::Branch*> branches = BranchesOf(tree);
  for (size_t block = 0; block < (data.characteristic ? 2u : 1u); ++block) {
    for (size_t j = 0; j < data.nests_of.size(); ++j) {
      for (size_t m = 0; m < data.nests_of[j].size(); ++m) {
        TreeParameter p{.label = Cut(choices.labels[j], 3) + (block == 0 ? "_" : "x") +
                                 Cut(branches[data.nests_of[j][m]]->name, 4)};
        // Adding a constant to the logits of one alternative leaves its weights unchanged, so one
        // of them must be held. An alternative in a single nest has just this fixed parameter, and
        // its weight is 1.
        if (m + 1 == data.nests_of[j].size()) p.fixed = 0.0;
        parameters.push_back(std::move(p));
      }
    }
  }
  return parameters;
}

// The mean counts each situation once, whatever its number of alternatives, and is 0 without a
// characteristic, which avoids 0 / 0.
double MeanOf(const GeneralizedNestedLogitData& data) {
  double sum = 0;
  for (const double x : data.characteristic_values) sum += x;
  return data.characteristic_values.empty()
             ? 0
             : sum / static_cast<double>(data.characteristic_values.size());
}

}  // namespace

// An empty list is accepted and means allocations with constants only. The mixture options must be
// present, as they are read unchecked.
TermList AllocationCharacteristic(Engine& engine, const ModelOptions& options) {
  const TermList& list = options.mixture->class_covariates;
  if (list.size() > 1) {
    Fail(engine, Message::ChoiceOneCharacteristic,
         "Only one characteristic in GNL allocation model.");
  }
  return list;
}

GeneralizedNestedLogitFit::GeneralizedNestedLogitFit(
    Engine& engine, const ModelOptions& options, const ChoiceTree& tree, const ChoiceSet& choices,
    const UtilitySpecification& utilities, const ChoiceSample& sample, const RestrictedStart& start,
    const Vector& logit, Units units)
    : alternative_names_(choices.labels),
      characteristic_name_(options.mixture->class_covariates.empty()
                               ? ""
                               : TermName(engine.data(), options.mixture->class_covariates[0])),
      model_(sample.data,
             DataOf(tree, choices, sample, !options.mixture->class_covariates.empty())),
      likelihood_(sample.data, model_, std::move(units)),
      start_(Vector{}),
      betas_(logit.size()) {
  for (const ChoiceTree::Branch* branch : BranchesOf(tree)) nest_names_.push_back(branch->name);
  const GeneralizedNestedLogitData data =
      DataOf(tree, choices, sample, !characteristic_name_.empty());
  characteristic_mean_ = MeanOf(data);
  nests_of_ = data.nests_of;
  allocation_count_ = data.allocation_count();
  parameters_ = ParametersOf(engine, options, tree, choices, utilities, data);
  // The start needs the finished list of parameters, so start_ holds an empty vector until here.
  start_ = StartAfterLogit(engine, options, utilities, start, logit, parameters_);
}

std::vector<ParameterBlock> GeneralizedNestedLogitFit::Blocks() const {
  std::vector<ParameterBlock> blocks(characteristic_name_.empty() ? 2 : 3);
  blocks[0].heading = "Dissimilarity parameters. These are mu(branch).";
  blocks[1].heading = "Structural MLOGIT Allocation Model: Constants";
  if (blocks.size() == 3) {
    blocks[2].heading =
        format::Text("('Structural MLOGIT Parameters: Coefficient on ',A8)", characteristic_name_);
  }
  const size_t nests = nest_names_.size();
  for (size_t k = 0; k < parameters_.size(); ++k) {
    // With 2 nests and 4 allocations, k = 0 and 1 fall in block 0, k = 2 to 5 in block 1 and k = 6
    // to 9 in block 2.
    const size_t block = k < nests ? 0 : 1 + (k - nests) / allocation_count_;
    blocks[block].parameters.push_back({parameters_[k].label});
  }
  return blocks;
}

void GeneralizedNestedLogitFit::ReportAfterEstimates(Engine& engine, const Fit& fit) const {
  Output& out = engine.out();
  const size_t nests = nest_names_.size();
  const size_t block = allocation_count_;
  const VectorView own = VectorView(fit.estimates).subspan(betas_);
  // With a characteristic the weights differ between situations; the table shows those at its
  // mean.
  const std::vector<Vector> weights = model_.Weights(own, characteristic_mean_);

  // The standard error of a weight by the delta method: d w_m / d theta_r = (K(r,m) - w_r) w_m,
  // times the characteristic's mean in its block.
  const auto standard_error = [&](size_t j, size_t m) {
    // Skips to the constants of alternative j. With 3 coefficients, 2 nests and alternatives in 1,
    // 2 and 1 nests, those of j = 1 begin at 3 + 2 + 1 = 6, and its coefficients of the
    // characteristic 4 further on, at 10.
    size_t offset = betas_ + nests;
    for (size_t k = 0; k < j; ++k) offset += weights[k].size();
    std::vector<std::pair<size_t, double>> gradient;
    for (size_t r = 0; r < weights[j].size(); ++r) {
      // For weights 0.7 and 0.3 and m = 0, g is 0.3 * 0.7 = 0.21 for r = 0 and -0.3 * 0.7 = -0.21
      // for r = 1. If only the first constant is free, with variance 0.04, the standard error is
      // 0.21 * 0.2 = 0.042.
      const double g = ((r == m) - weights[j][r]) * weights[j][m];
      gradient.emplace_back(offset + r, g);
      if (!characteristic_name_.empty()) {
        gradient.emplace_back(offset + block + r, g * characteristic_mean_);
      }
    }
    double variance = 0;
    for (const auto& [a, ga] : gradient) {
      for (const auto& [c, gc] : gradient) variance += ga * gc * fit.covariance(a, c);
    }
    // Rounding can leave a variance near 0 slightly negative, whose root would be NaN.
    return std::sqrt(std::max(variance, 0.0));
  };

  out.WriteOutputLine("Generalized Nested Logit");
  out.WriteOutputLine("Estimated Allocations of Choices to Branches");
  out.WriteOutputLine("Estimated standard errors in parentheses for");
  out.WriteOutputLine("allocation values not fixed at 1.0 or 0.0.");
  if (!characteristic_name_.empty()) {
    // Homogeneity: the coefficients of the characteristic are all zero; a Wald statistic over
    // those that are free.
    std::vector<size_t> free;
    for (size_t p = 0; p < block; ++p) {
      const size_t k = betas_ + nests + block + p;
      // A zero variance marks a parameter that was not estimated; its row of zeros would make v
      // singular.
      if (fit.covariance(k, k) > 0) free.push_back(k);
    }
    SymmetricMatrix v(free.size());
    Vector a(free.size());
    for (size_t r = 0; r < free.size(); ++r) {
      a[r] = fit.estimates[free[r]];
      for (size_t c = 0; c <= r; ++c) v(r, c) = fit.covariance(free[r], free[c]);
    }
    // With no free coefficient, or a matrix that yields no inverse, the lines of the test are left
    // out and the report goes on to the table.
    const std::optional<SymmetricMatrix> inverse =
        free.empty() ? std::nullopt : InvertSymmetricMatrix(v);
    if (inverse) {
      const ChiSquaredTest test{QuadraticForm(*inverse, a), free.size()};
      out.WriteOutputLine("Allocations are heterogeneous mlogit functions");
      out.Line("('of ',A8,'.  Wald test for homogeneity,')", characteristic_name_);
      out.Line("('Chi-sq = ',F9.4,' Deg.Fr.=',I3,', P =',F7.4,'.')", test.statistic, test.degrees,
               test.p_value());
    }
  }
  // The weight of each alternative in each nest, 0 outside its nests.
  Matrix table(weights.size(), nests);
  for (size_t j = 0; j < weights.size(); ++j) {
    for (size_t m = 0; m < weights[j].size(); ++m) table(j, nests_of_[j][m]) = weights[j][m];
  }
  // This path returns before the standard errors and the closing note, so neither is written.
  if (nests > kBranchesInTable) {
    engine.matrices().Set("ALTALLOC", std::move(table));
    return;
  }
  for (size_t first = 0; first < nests; first += kBranchesInBlock) {
    const size_t last = std::min(nests, first + kBranchesInBlock);
    std::string rule = "--------+--------";
    std::string names = format::Text("(A6,'  |')", first == 0 ? "CHOICE" : "      ");
    std::string under = "--------";
    for (size_t b = first; b < last; ++b) {
      if (b > first) rule += "---------";
      names += format::Text(b > first ? "(1X,A8)" : "(A8)", nest_names_[b]);
      under += "+--------";
    }
    if (first == 0) out.WriteOutputLine("        |Branch");
    out.WriteOutputLine(rule);
    out.WriteOutputLine(names);
    out.WriteOutputLine(under);
    for (size_t j = 0; j < weights.size(); ++j) {
      std::string row = format::Text("(A8)", alternative_names_[j]);
      // Seven blanks, one fewer than the width of the name, put the opening bracket under the
      // first column of the F7.4 field, so the digits of the error stand beneath those of the
      // weight.
      std::string errors(7, ' ');
      for (size_t b = first; b < last; ++b) {
        row += format::Text("(F7.4,2X)", table(j, b));
        const auto m = std::ranges::find(nests_of_[j], b);
        // Weights that are 1 or 0 by construction, of an alternative with one nest or outside its
        // nests, get no standard error.
        if (weights[j].size() > 1 && m != nests_of_[j].end()) {
          // standard_error takes the position among the alternative's own nests, not the nest's
          // number: for nests {1, 3}, b = 3 gives 1.
          const auto at = static_cast<size_t>(m - nests_of_[j].begin());
          errors += format::Text("(1X,A1,F6.4,A1)", "(", standard_error(j, at), ")");
        } else {
          // As wide as a bracketed error, to keep later columns aligned.
          errors += std::string(9, ' ');
        }
      }
      out.WriteOutputLine(row);
      if (errors.find_first_not_of(' ') != std::string::npos) out.WriteOutputLine(errors);
    }
  }
  out.WriteOutputLine("Note: Allocations are multinomial logit");
  out.WriteOutputLine("probabilities. Underlying parameters are not");
  out.WriteOutputLine("shown in the output:");
}

}  // namespace rorode
