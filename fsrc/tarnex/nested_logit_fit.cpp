#include "tarnex/nested_logit_fit.h"

#include "common/model_options.h"
#include "common/options/discrete_choice_options.h"

namespace rorode {
namespace {

constexpr int kThirdForm = 3;

NestedLogitData WithValues(NestedLogitData model, const Matrix& values,
                           const std::vector<size_t>& columns) {
  model.values = Matrix(values.rows(), columns.size());
  for (size_t s = 0; s < values.rows(); ++s) {
    for (size_t c = 0; c < columns.size(); ++c) model.values(s, c) = values(s, columns[c]);
  }
  return model;
}

}  // namespace

NestedLogitFit::NestedLogitFit(Engine& engine, const ModelOptions& options, const ChoiceTree& tree,
                               const UtilitySpecification& utilities, const ChoiceSample& sample,
                               const RestrictedStart& start, const Vector& logit, Units units)
    : data_(sample.data),
      parameters_(ParseTreeParameters(engine, options, tree, utilities)),
      model_(sample.data,
             WithValues(parameters_.model, sample.nest_values, parameters_.value_columns)),
      likelihood_(sample.data, model_, std::move(units)),
      start_(StartAfterLogit(start, logit, parameters_.parameters)),
      betas_(logit.size()),
      normalization_(options.discrete_choice->normalization) {}

std::string NestedLogitFit::title() const {
  return parameters_.scale_covariate_count > 0 ? "Covariance Heterogeneity Model"
                                               : "FIML Nested Multinomial Logit Model";
}

std::string NestedLogitFit::short_name() const {
  return parameters_.scale_covariate_count > 0 ? "CovHetro" : "NstdLogt";
}

std::vector<ParameterBlock> NestedLogitFit::Blocks() const {
  static constexpr const char* kLevelHeadings[] = {"Attributes of Branch Choice Equations (alpha)",
                                                   "Attributes of Limb Choice Equations (gamma)",
                                                   "Attributes of Trunk Choice Equations (theta)"};
  const bool heterogeneous = parameters_.scale_covariate_count > 0;
  std::vector<ParameterBlock> blocks;
  size_t at = 0;
  for (size_t level = 0; level < kTreeLevels; ++level) {
    if (parameters_.counts[level] == 0) continue;
    ParameterBlock block{heterogeneous ? "Attributes of Branch Choice Equation"
                                       : kLevelHeadings[level]};
    for (size_t k = 0; k < parameters_.counts[level]; ++k, ++at) {
      block.parameters.push_back({parameters_.parameters[at].label});
    }
    blocks.push_back(std::move(block));
  }
  const char* heading = "IV parameters, tau(b|l,r),sigma(l|r),phi(r)";
  if (normalization_ == 1) heading = "IV parameters, RU1 form = lambda(b|l),gamma(l) ";
  if (normalization_ == 2) heading = "IV parameters, RU2 form = mu(b|l),gamma(l) ";
  if (normalization_ == kThirdForm) heading = "IV parameters, RU3 form, lambda(j|i),theta(i) ";
  if (heterogeneous) heading = "Inclusive Value Parameters";
  const size_t covariates = parameters_.parameters.size() - parameters_.scale_covariate_count;
  ParameterBlock block{heading};
  for (; at < covariates; ++at) block.parameters.push_back({parameters_.parameters[at].label});
  blocks.push_back(std::move(block));
  if (heterogeneous) {
    ParameterBlock scale{"Covariates in Inclusive Value Parameters"};
    for (; at < parameters_.parameters.size(); ++at) {
      scale.parameters.push_back({parameters_.parameters[at].label});
    }
    blocks.push_back(std::move(scale));
  }
  return blocks;
}

std::optional<BranchValuesOfRows> NestedLogitFit::BranchValues(VectorView b) const {
  const Vector utilities = likelihood_.RowUtilities(b);
  const ChoiceLayout& layout = data_.layout;
  BranchValuesOfRows values{Vector(layout.row_count()), Vector(layout.row_count())};
  for (size_t s = 0; s < layout.situation_count(); ++s) {
    const Block rows = layout.situations[s];
    const SituationPoint point{.situation = s,
                               .rows = rows,
                               .utility = VectorView(utilities).subspan(rows.begin, rows.size()),
                               .parameters = b.subspan(betas_)};
    model_.BranchValues(point, std::span(values.conditional).subspan(rows.begin, rows.size()),
                        std::span(values.inclusive).subspan(rows.begin, rows.size()));
  }
  return values;
}

void NestedLogitFit::ShowInItsForm(Fit& fit) const {
  if (normalization_ != kThirdForm) return;
  // b -> 1/b, whose standard error is that of b over b squared.
  Vector factor(fit.estimates.size(), 1.0);
  for (const ChoiceNest& nest : parameters_.model.nests) {
    if (nest.level != TreeLevel::Branch) continue;
    const size_t k = betas_ + nest.scale;
    const double b = fit.estimates[k];
    factor[k] = -1 / (b * b);
    fit.estimates[k] = 1 / b;
  }
  for (size_t i = 0; i < factor.size(); ++i) {
    for (size_t j = 0; j <= i; ++j) fit.covariance(i, j) *= factor[i] * factor[j];
  }
}

}  // namespace rorode
