// The pages of HISTOGRAM.
#pragma once

#include "builder/groups.h"

namespace rorode::builder {

// Picks one variable and the way its bins are formed. The histogram type opens just the fields
// that it needs, and the automatic type opens none.
struct CCB_HISTOGRAM_Page : CCBPage {
  CCB_HISTOGRAM_Page() : CCBPage("Main") { Add(Labelled("Variable:", variable)); }

  NameCombo variable{"variable"};
};

struct CCB_HISTOGRAM_Options_Page : CCBPage {
  // The values are positions in the drop-down's list, so both must keep the same order.
  enum Type : size_t { kAutomatic, kCount, kLimits, kCountInInterval, kWidth, kProportion };

  CCB_HISTOGRAM_Options_Page() : CCBPage("Options") {
    Add(Grid(Labelled("Histogram type:", type), Labelled("Number of bins:", count),
             Labelled("Bin width:", width), Labelled("Bin proportion:", proportion),
             Labelled("Bin limits:", limits)),
        interval);
    interval.set_caption("Interval");
    // The number of bins serves two types; within an interval it is used together with the limits
    // of `interval`.
    count.EnabledWhen(type.Is(kCount) || type.Is(kCountInInterval));
    width.EnabledWhen(type.Is(kWidth));
    proportion.EnabledWhen(type.Is(kProportion));
    limits.EnabledWhen(type.Is(kLimits));
    interval.EnabledWhen(type.Is(kCountInInterval));
  }

  // These are captions only, without option texts as in a Choice, so the selection yields no
  // option by itself.
  ui::DropDown type{{"Automatic", "Fixed number of bins", "Fixed bin limits",
                     "Fixed number of bins within interval", "Fixed width bins",
                     "Fixed proportion in bin"}};
  Integer count;
  Number width;
  Number proportion;
  FreeText limits{"list of bin limits"};
  Limits interval;
};

}  // namespace rorode::builder
