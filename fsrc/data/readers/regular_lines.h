// The fast road through a delimited file: lines that each hold one whole record, on all cores.
#pragma once

#include "data/readers/records.h"

namespace rorode {

// Stops before the first line that is anything else (blank, ENDDATA, an open quote), which the
// general reader then takes up. The file passes through a window, and is never held whole.
DataTable ReadRegularLines(format::LineReader& file, Dialect dialect, const RecordRequest& request);

}  // namespace rorode
