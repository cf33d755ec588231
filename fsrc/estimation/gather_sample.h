// Between the data set and an estimation sample. A variable of a sample that is a range of rows is
// shared, not copied.
#pragma once

#include "common/term.h"
#include "criteria/estimation_sample.h"

namespace rorode {

class Engine;
struct ModelOptions;

// The command's ;Lhs, ;Rhs and ;Rh2 over the current sample, with its weights, its panel groups
// (;Pds) and its clusters. Call it once: it checks, and may describe, the design.
EstimationSample GatherSample(Engine& engine, const ModelOptions& options);

// Further variables, for the observations of a sample.
Series GatherSeries(Engine& engine, const EstimationSample& sample, const Term& term);
SeriesList GatherSeries(Engine& engine, const EstimationSample& sample, const TermList& terms);
// The same over the current sample, which need not be listed row by row.
SeriesList GatherSeries(Engine& engine, const TermList& terms);

// The observations that have every value of the sample's lists, and of those in `also`. Nothing if
// all of them do.
std::optional<std::vector<size_t>> CompleteObservations(Engine& engine,
                                                        const EstimationSample& sample,
                                                        const SeriesList& also = {});

// Leaves out the others.
EstimationSample WithoutMissing(Engine& engine, const EstimationSample& sample,
                                const SeriesList& also = {});

// The same for a model that does not read every variable of every observation: `read` gives those
// that it reads of observation i.
EstimationSample WithoutMissingIn(Engine& engine, const EstimationSample& sample,
                                  const std::function<const SeriesList&(size_t i)>& read);

// Relative weights made to average 1 over the rows that the model keeps of those it was given, as
// where the rows that miss a value are deleted before the fit.
void AverageWeightsToOne(const ModelOptions& options, EstimationSample& sample);

// Writes a value for each observation into the row that it came from.
void StoreSeries(Engine& engine, const EstimationSample& sample, VariableId variable,
                 VectorView values);
// The same, and the values become the column itself where they fill it. The first
// `moderate_rows` are known to lie within the bounds of data values.
void StoreSeries(Engine& engine, const EstimationSample& sample, VariableId variable,
                 Vector&& values, size_t moderate_rows = 0);
void StoreSeries(Engine& engine, const EstimationSample& sample, VariableId variable,
                 UnsetVector&& values, size_t moderate_rows = 0);

bool HasConstant(const TermList& terms);
TermList WithoutConstant(TermList terms);
TermList Joined(TermList first, const TermList& second);

}  // namespace rorode
