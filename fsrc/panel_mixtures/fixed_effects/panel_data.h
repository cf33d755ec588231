// The data of a fixed-effects panel model: its sample without the constant, its density, and
// which groups take part.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/term.h"
#include "count_survival/limited/limits.h"
#include "criteria/density.h"
#include "criteria/estimation_sample.h"
#include "likelihoods/counts/count_model.h"
#include "likelihoods/limited/limited_outcome.h"
#include "likelihoods/survival/parametric_survival_density.h"
#include "numerics/regression/least_squares.h"
#include "panel_mixtures/fixed_effects/panel_kinds.h"

namespace rorode {

class Engine;
struct ModelOptions;

// The data of the model, its density, and which groups take part.
struct PanelData {
  EstimationSample sample;  // x without the constant
  PanelKind kind;
  std::shared_ptr<const Density> density;
  std::vector<bool> estimable;
  // The weight of each row in the fit with the group constants: that of its group's first row, as
  // the fit weights a group as a whole; the row's own in the half-normal and exponential
  // frontiers, whose likelihood is the pooled one with a dummy variable for each firm. Empty for
  // none.
  Series fit_weights;
  std::vector<bool> runs_up;  // of a group that is not estimable: its constant goes to +infinity
  // The places, in the panel's order, of the groups that have no usable row: they are not in the
  // sample's groups, and are skipped groups of the panel.
  std::vector<size_t> groups_without_rows;
  size_t panel_group_count() const { return sample.groups.size() + groups_without_rows.size(); }
  // Under SKIP, the groups that had a row left out for a missing value, which the box reports.
  size_t groups_missing_data = 0;
  std::vector<std::string> notes;  // what the box says of the data
  // The slopes (zeros when empty) and the constant at which the pooled model starts, and the
  // start of the ancillary parameters.
  Vector start_slopes;
  double start_constant = 0;
  Vector start_ancillaries;
  bool proportions = false;
  // The censored, truncated or grouped outcome of the limit kinds, or the normal one of the linear.
  std::optional<LimitedOutcome> limited;
  Limits limits;  // the censoring or truncation points of the limit kinds, as the command gave them
  Series log_exposure;                    // of a count model, or empty
  size_t outcome_count = 0;               // of an ordered model
  size_t period_effects = 0;              // dummies after the slopes
  SurvivalSpells spells;                  // of a duration model
  std::optional<CountModel> count_model;  // of the general count kinds
  Series trials;                          // of the binomial model
  double sign = 1;                        // of a frontier: 1 for production, -1 for cost
  // Of the truncated frontier: what the mean of u is a function of, without a constant, which the
  // group constants would not let apart from the frontier's.
  SeriesList mean;
  // Of the truncated frontier whose constants are in the mean of u: where ONE is among x.
  std::optional<size_t> frontier_constant;
  // Of the frontier whose constants are in the variance of u: its regressors, ONE among them.
  SeriesList frontier_x;
};

// Gathers and checks the sample, sets up the kind's density and its start, and finds the groups
// whose constants can be estimated. Ends the command with its message where the data do not fit.
PanelData PrepareData(Engine& engine, const ModelOptions& options, const PanelKind& kind);

// The least squares regression of y on x, its constant among them, shown as the start of the
// model.
LeastSquaresFit ShowLeastSquaresStart(Engine& engine, const ModelOptions& options,
                                      const EstimationSample& sample);

// The start that the regression gives: its slopes and constant, over s when `scaled`, and its
// standard error s; 0 and the mean of y, and their standard deviation, when it has none.
struct LeastSquaresStart {
  Vector slopes;
  double constant = 0;
  double s = 1;
};
LeastSquaresStart StartFrom(const LeastSquaresFit& fit, VectorView y, bool scaled);

// The panel of the command over the current sample: ;PDS given, its groups within the sizes that
// the estimator holds, each fault told as the walk over the groups meets it.
void CheckPanel(Engine& engine, const ModelOptions& options);

// The series x of `terms` without the constant, which the group constants take the place of, and
// without `left_out`.
SeriesList Slopes(const TermList& terms, const SeriesList& x, const Term* left_out = nullptr);

// The kind's density over these regressors, with the data of the model.
std::shared_ptr<const Density> MakeDensity(const PanelData& data, const SeriesList& x);

}  // namespace rorode
