// What a fitted choice model predicts of the rows of its situations, by the model of one situation
// that its likelihood sums, and what a project file keeps to make them again.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "estimation/fitted_model.h"
#include "likelihoods/situations/situation_model.h"
#include "tarnex/choice_sample.h"

namespace rorode {

// Of each situation, on each of its rows: the number of the alternative of largest probability,
// the first of those that tie.
Vector PredictedAlternatives(const ChoiceLayout& layout, const Vector& probabilities);

// The logit of each situation of the sample at the coefficients of its individual, a row of
// `coefficients` for each individual of the layout: "P(j)", "U(j)", "Choice" and "IV(branch)" of
// each row. The utilities are x'b, or those of the situations of `form` (its regrets).
SituationPredictions LogitAtIndividualCoefficients(const ChoiceSample& sample,
                                                   const Matrix& coefficients,
                                                   const SituationLikelihood* form = nullptr);

// "P(j)", "U(j)" and "Choice" of every model; of a tree "P(j|branch)" and the inclusive values of
// each row's branch, limb and trunk (1 for a level with one nest); of the multinomial logit (its
// random regret and entropy forms too) "IV(branch)", ln sum exp(U) over the situation, which the
// heteroscedastic, probit and generalised nested models do not have. `rows` are the data rows
// of the likelihood's rows, and `owner` keeps the likelihood with its data and model for as long as
// the predictions live (it may be empty for predictions used at once).
SituationPredictions PredictSituations(std::shared_ptr<const void> owner,
                                       const SituationLikelihood& likelihood,
                                       std::vector<size_t> rows);

// What a project file keeps of the situations of a model, of the terms of its utilities that enter
// by their Box-Cox transform and of its model of one situation: how its attributes and the values
// of each situation that its model reads are read from the data, if `reading` is given (the
// record's index is then its inputs), or else the attributes and values. A tree's attributes of its
// nests are the columns `nest_columns` of the reading's terms of the nests.
std::optional<StoredChoiceSituations> StoreSituations(const SituationLikelihood& likelihood,
                                                      const std::vector<size_t>& rows,
                                                      const ChoiceReading* reading,
                                                      std::span<const size_t> nest_columns = {});

// The recipe of PredictionKind::ChoiceAmongAlternatives: the predictions of the situations that
// the record keeps, with their attributes and the values of each situation read again from
// `inputs`, the series of the record's index at each row of the situations and then, where it reads
// values of situations, at the first data row of each; or with the attributes and values that a
// record of an older file keeps.
Predictions ChoiceSituationPredictions(const ModelRecord& record, const SeriesList& inputs);

}  // namespace rorode
