// The limits that a command gives: the two points of censoring or truncation, or those of cells.
#pragma once

#include <string>
#include <vector>

#include "common/options/general_options.h"
#include "criteria/estimation_sample.h"
#include "likelihoods/limited/limited_outcome.h"

namespace rorode {

class Engine;
struct ModelOptions;

// In ascending order, with infinite values for open ends.
using Limits = std::vector<Limit>;

// The lower and the upper limit, from ;Limits and ;Upper.
Limits CensoringLimits(const ModelOptions& options);
// The limits of ;Limits between two infinite ones, so that cell c lies from limit c - 1 to limit c.
Limits CellLimits(const ModelOptions& options);

// The variables among the limits, and the limits' values given the values of those.
TermList LimitVariables(const Limits& limits);
Vector LimitValues(const Limits& limits, VectorView variables);
Vector MeanLimits(Engine& engine, const EstimationSample& sample, const Limits& limits);
// As matrices and stored models hold it, with 1e10 for infinity.
double StorableLimit(double value);
// The other way: a written value of 1e10 or more is no limit.
double LimitFromStored(double value);

// The sample's y between two limits. Ends the command unless the lower is below the upper.
LimitedOutcome GatherLimitedOutcome(Engine& engine, const EstimationSample& sample, LimitForm form,
                                    const Limits& limits);

// Each observation's cell, whose number from 1 is the whole part of `numbers`, with a typical value
// of the cell as y. Ends the command if a number is that of no cell or the limits are out of order.
LimitedOutcome GatherCells(Engine& engine, const EstimationSample& sample, const Series& numbers,
                           const Limits& limits);

// The lines of a results box.
std::vector<std::string> ThresholdLines(Engine& engine, const Limits& limits);

struct CellTableLayout {
  int width = 7;
  int decimals = 2;
  int second_number_width = 3;
  size_t most_rows = 25;
};

// Two cells to a line, each with its number and its limits.
std::vector<std::string> CellLines(VectorView limits, const CellTableLayout& layout);

}  // namespace rorode
