// The checks of a fixed-effects panel before its fit: the groups that ;PDS gives and the outcomes
// that the model's kind can describe.
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/panel_groups.h"
#include "common/sample.h"
#include "format/format.h"
#include "panel_mixtures/fixed_effects/panel_data.h"
#include "panel_mixtures/fixed_effects/panel_data_steps.h"

namespace rorode {
namespace {

// Stops a panel command whose groups or outcomes the estimator cannot take. CheckPanel looks at
// group sizes alone, by arithmetic when they are equal and by a walk over the groups when a
// variable gives them; PrepareData calls CheckOutcomes later, once the sample is gathered.
// RequireOrderedOutcome both checks an ordered outcome and counts its cells. Every fault goes
// through Fail, which does not return, so the first one met is the only one told and later lines
// may rely on the checks before them.
[[noreturn]] void FailTooManyGroups(Engine& engine) {
  Fail(engine, Message::PanelTooManyGroups,
       format::Text("('Fixed effects model allows at most',I7,' groups.')", kLargestGroupCount));
}

}  // namespace

// An empty sample gets the same message as a missing ;PDS. After that, the equal-size branch
// returns on its own, so the size variable is dereferenced only where there is one.
void CheckPanel(Engine& engine, const ModelOptions& options) {
  const Grouping& periods = options.panel.periods;
  const Sample& sample = engine.sample();
  const size_t n = sample.size();
  if (!periods.given() || n == 0) {
    Fail(engine, Message::PanelNeedsGroups, "Fixed effects model requires ;PDS=spec.");
  }
  // The warning of every panel whose groups are long comes first; the faults are this estimator's.
  if (!periods.variable) {
    const size_t t = periods.size;
    WarnOfLargeGroup(engine, t);
    // Once this passes, the division below gives the exact number of groups: N = 12 with T = 4
    // makes 3, while N = 10 leaves 2 rows over and fails.
    if (n % t != 0) {
      Fail(engine, Message::PanelBadGroups,
           format::Text("('Error: N not a multiple of T. N=',I8,'. T=',I8,7X)", n, t));
    }
    if (t > kLargestGroup) {
      Fail(engine, Message::PanelBadGroups,
           format::Text("('Group size for panel is',I6,' This is too large.')", t));
    }
    if (n / t > kLargestGroupCount) FailTooManyGroups(engine);
    return;
  }
  // Each group's size is in its first row, checked there in the order of the groups; a last group
  // that runs past the sample is the walk's fault.
  const ColumnView counts = engine.data().column(*periods.variable);
  // Raised at the start of each call of the lambda, so the messages number the groups from 1.
  size_t group = 0;
  bool warned = false;
  const PanelGroups groups = CutAtGroupSizes(n, [&](size_t first) {
    if (++group > kLargestGroupCount) FailTooManyGroups(engine);
    // `first` is a position in the sample, which sample[first] turns into a row of the data area.
    // A size of 3.7 counts as 3, and 0.5 becomes 0 and fails below.
    const double size = std::trunc(counts[sample[first]]);
    // The bounds come before the cast because converting a negative, NaN or huge double to size_t
    // is undefined.
    if (!warned && size > 0 && size < 1e9) {
      warned = WarnOfLargeGroup(engine, static_cast<size_t>(size));
    }
    // Negated so that a NaN size fails too. The floor of -99999 keeps a large negative size within
    // the six columns of I6.
    if (!(size > 0)) {
      Fail(engine, Message::PanelNonpositiveGroupSize,
           format::Text("('counter <=0:',I6,'. Row=',I6,', group=',I6)",
                        std::llround(std::max(size, -99999.0)), first + 1, group));
    }
    // Compared as doubles, so an infinite size fails here without being cast; 999999 is the widest
    // number that I6 can print.
    if (size > static_cast<double>(kLargestGroup)) {
      Fail(engine, Message::PanelBadGroups,
           format::Text("('group size for indiv.',I6,'=',I6,' is too large.')", group,
                        std::llround(std::min(size, 999999.0))));
    }
    return size;
  });
  // Nonpositive and oversized groups have already failed inside the walk, which leaves sizes that
  // do not add up to the sample.
  if (groups.fault) Fail(engine, Message::GroupSizesDoNotSum);
}

namespace panel_steps {

// Rows are numbered from 1 within the series passed in, and the scan stops at the first bad one.
// Each family brings its own bounds, and a family that no test names passes through.
void CheckOutcomes(Engine& engine, const PanelKind& kind, const Series& y) {
  for (size_t i = 0; i < y.size(); ++i) {
    const size_t row = i + 1;
    if (kind.family == PanelFamily::Binary && (y[i] < 0 || y[i] > 1)) {
      Fail(engine, Message::PanelBadOutcome,
           format::Text("('Obs.',I5,'=',F8.3,' FEM/probit mdl needs 0/1 or proportion')", row,
                        y[i]));
    }
    // The normal regression with the mean exp(x'b) takes any y.
    if (kind.size_family == SizeFamily::ExponentialMean) continue;
    // These two kinds admit a zero outcome: y = 0 passes for them and fails for the other
    // loglinear kinds, while y = -1 fails for both.
    const bool counts =
        kind.size_family == SizeFamily::Geometric || kind.size_family == SizeFamily::Binomial;
    if (kind.family == PanelFamily::Loglinear && !counts && y[i] <= 0) {
      Fail(engine, Message::PanelBadOutcome,
           format::Text("('Obs.',I6,' is <= 0. Cannot fit loglinear model')", row));
    }
    if (kind.family == PanelFamily::Loglinear && counts && y[i] < 0) {
      Fail(engine, Message::PanelBadOutcome,
           format::Text("('Obs.',I6,' is < 0. Cannot fit loglinear model')", row));
    }
    // With the test for y <= 0 above, this leaves the range from just over 0 up to 1: y = 1 passes
    // and 1.2 fails.
    if (kind.size_family == SizeFamily::Power && kind.family == PanelFamily::Loglinear &&
        y[i] > 1) {
      Fail(engine, Message::PanelBadOutcome,
           format::Text("('Obs.',I6,' is > 1. Cannot fit power fn model.')", row));
    }
    if (kind.family == PanelFamily::Count && y[i] < 0) {
      Fail(engine, Message::PanelBadOutcome,
           format::Text("('Obs.',I6,' is < 0. Cannot fit Pois/NegBin.')", row));
    }
  }
}

// The number of cells comes from the largest value, not from counting distinct ones: 0, 2, 2 gives
// 3, with cell 1 included though no row is in it.
size_t RequireOrderedOutcome(Engine& engine, const Series& y) {
  double largest = 0;
  for (size_t i = 0; i < y.size(); ++i) {
    if (y[i] < 0 || y[i] != std::trunc(y[i])) {
      Fail(engine, Message::PanelBadOutcome,
           format::Text("('Obs.',I6,'=',F8.3,' Ordered outcome must be 0,1,...')", i + 1, y[i]));
    }
    largest = std::max(largest, y[i]);
  }
  // The loop has let through only whole numbers from 0 up, so a largest value below 1 means that
  // every outcome is 0 or that there are no rows.
  if (largest < 1) Fail(engine, Message::DependentHasNoVariation);
  return static_cast<size_t>(largest) + 1;
}

}  // namespace panel_steps
}  // namespace rorode
