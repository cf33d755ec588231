/*
 * Presents a situation model to the mixture as a function of indexes, taking the rows of one unit
 * at a time. The constructor sets out the indexes and a lookup from row to situation;
 * LogLikelihood then walks the unit's situations, hands each to the model as a SituationPoint and
 * returns the slopes through the batch. RowsOfIndividuals makes the matching sample, whose rows
 * must keep the numbering of the layout because the lookup is by row.
 */
#include "likelihoods/situations/mixed_situations.h"

#include <algorithm>

#include "numerics/linear_algebra.h"

namespace rorode {

ChoiceUnitModel::ChoiceUnitModel(const ChoiceData& data, const SituationModel& model)
    : data_(data), model_(model) {
  const Matrix& x = data.attributes;
  SeriesList columns;
  for (size_t k = 0; k < x.columns(); ++k) {
    Vector column(x.rows());
    for (size_t r = 0; r < x.rows(); ++r) column[r] = x(r, k);
    columns.emplace_back("", std::move(column));
  }
  // Index 0 is the utility and index 1 + a the model's parameter a; LogLikelihood reads the batch
  // by these positions.
  indexes_.emplace_back(std::move(columns));
  indexes_.insert(indexes_.end(), model.parameter_count(), LinearIndex::Scalar());
  situation_of_row_.resize(data.layout.row_count());
  for (size_t s = 0; s < data.layout.situation_count(); ++s) {
    const Block rows = data.layout.situations[s];
    for (size_t r = rows.begin; r < rows.end; ++r) situation_of_row_[r] = s;
  }
}

namespace {

// The room of one thread's situations, kept from point to point.
struct SituationWork : UnitModel::Workspace {
  Vector parameters;
  Vector slopes;        // of the model's parameters, over the unit
  Vector point_slopes;  // and in one situation
  std::vector<double> work;
  std::vector<size_t> order;
};

}  // namespace

std::unique_ptr<UnitModel::Workspace> ChoiceUnitModel::MakeWorkspace() const {
  return std::make_unique<SituationWork>();
}

void ChoiceUnitModel::Check(VectorView b) const {
  // With 3 attributes and 2 parameters of the model, the model gets b[3] and b[4].
  model_.Check(b.subspan(data_.attributes.columns(), model_.parameter_count()));
}

// The model's parameters are the same in every row of a unit; their slopes stand on its first row.
double ChoiceUnitModel::LogLikelihood(IndexBatch& batch, double, Workspace* workspace) const {
  // Used only when the caller brings no workspace. One that is brought must come from
  // MakeWorkspace, as the cast does not check its type.
  SituationWork own_work;
  SituationWork& room = workspace ? static_cast<SituationWork&>(*workspace) : own_work;
  const Block rows = batch.observations();
  Matrix& first = batch.first();
  const VectorView utility = batch.indexes().row(0);
  const std::span<double> gradient = first.row(0);
  const size_t p = model_.parameter_count();
  Vector& parameters = room.parameters;
  parameters.resize(p);
  for (size_t a = 0; a < p; ++a) parameters[a] = batch.indexes().row(1 + a)[0];
  Vector& parameter_slopes = room.slopes;
  parameter_slopes.assign(p, 0.0);
  Vector& point_slopes = room.point_slopes;
  point_slopes.resize(p);
  const bool joint = model_.spans_individual();
  double log_likelihood = 0;
  // The unit must start and end on situation boundaries. Each pass jumps to the end of the block
  // it has handled, so situations of 3 and 2 rows take two passes, or a single one when the model
  // spans the individual.
  for (size_t r = rows.begin; r < rows.end;) {
    const size_t s = situation_of_row_[r];
    const Block situations{s, joint ? situation_of_row_[rows.end - 1] + 1 : s + 1};
    const Block own{data_.layout.situations[situations.begin].begin,
                    data_.layout.situations[situations.end - 1].end};
    const size_t at = own.begin - rows.begin;
    const std::span<double> slope = gradient.subspan(at, own.size());
    // Cleared for each block because the models add their slopes to what they are given.
    std::ranges::fill(slope, 0.0);
    std::ranges::fill(point_slopes, 0.0);
    SituationPoint point{.situation = s,
                         .rows = own,
                         .situations = situations,
                         .utility = utility.subspan(at, own.size()),
                         .gradient = slope,
                         .parameters = parameters,
                         .parameter_gradient = point_slopes,
                         .work = &room.work,
                         .order = &room.order};
    log_likelihood += model_.LogProbability(point);
    AddScaled(parameter_slopes, 1.0, point_slopes);
    r = own.end;
  }
  for (size_t a = 0; a < p; ++a) {
    // The total stands once and the other rows hold zero, so a sum over the rows counts it once.
    const std::span<double> slopes = first.row(1 + a);
    std::ranges::fill(slopes, 0.0);
    slopes[0] = parameter_slopes[a];
  }
  return log_likelihood;
}

EstimationSample RowsOfIndividuals(const ChoiceData& data, const Vector& situation_weights) {
  const ChoiceLayout& layout = data.layout;
  EstimationSample sample;
  sample.rows.resize(layout.row_count());
  for (size_t r = 0; r < sample.rows.size(); ++r) sample.rows[r] = r;
  std::vector<size_t> sizes;
  Vector weights;
  for (size_t i = 0; i < layout.individuals.size(); ++i) {
    const Block situations = layout.individuals[i];
    // An individual needs at least one situation, and its rows must be contiguous.
    const size_t first = layout.situations[situations.begin].begin;
    const size_t end = layout.situations[situations.end - 1].end;
    sizes.push_back(end - first);
    // Growing to `end` fills only the new entries: if the first individual ends at row 4 and the
    // second at row 6, rows 4 and 5 get the second one's weight. This needs the individuals in row
    // order.
    if (!situation_weights.empty()) weights.resize(end, situation_weights[situations.begin]);
  }
  sample.groups = GroupLayout::OfSizes(sizes);
  if (!weights.empty()) sample.weights = Series("", std::move(weights));
  return sample;
}

}  // namespace rorode
