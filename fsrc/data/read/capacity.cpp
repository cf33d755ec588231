/*
 * Checks that data about to be read will fit, and shapes the data area for a first read.
 * MakeRoomForData works on a copy and assigns it to the engine only after FindShortage has found
 * nothing, so a refused read changes nothing.
 */
#include "data/read/capacity.h"

#include <optional>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/sample.h"
#include "data/read/read_options.h"

namespace rorode {
namespace {

// Gives the first limit that is broken, so the order of the tests decides the message.
std::optional<Message> FindShortage(const DataAreaState& data, const ReadOptions& options,
                                    std::size_t rows, std::size_t variables) {
  const std::size_t defined = data.variable_count();
  switch (options.destination) {
    case ReadDestination::Matrix:
      if (rows * variables > kMaxCellsReadIntoMatrix) return Message::ReadDataSetTooLarge;
      break;
    case ReadDestination::RowsByName:
      if (!options.is_foreign() && rows * variables > kMaxCellsAppended) {
        return Message::ReadDataSetTooLarge;
      }
      // New rows go below the filled ones: 80 filled and 30 new do not fit in 100.
      if (data.filled_rows() + rows > data.rows()) return Message::ReadTooManyObservations;
      if (variables >= kMaxVariables) return Message::ReadTooManyVariables;
      break;
    case ReadDestination::RowsByPosition:
      if ((data.filled_rows() + rows) * defined > data.cells()) return Message::ReadDataSetTooLarge;
      if (data.filled_rows() + rows > data.rows()) return Message::ReadTooManyObservations;
      break;
    case ReadDestination::NewVariables:
    case ReadDestination::Groups:
      if ((defined + variables) * rows > data.cells()) return Message::ReadDataSetTooLarge;
      if (rows > data.rows()) return Message::ReadTooManyObservations;
      // Both limits hold: 5 defined and 3 new variables fail at a column capacity of 7.
      if (defined + variables > std::min(data.column_capacity(), kMaxVariables - 1)) {
        return Message::ReadTooManyVariables;
      }
  }
  return std::nullopt;
}

}  // namespace

void MakeRoomForData(Engine& engine, const ReadOptions& options, std::size_t rows,
                     std::size_t variables) {
  DataAreaState data = engine.data();
  const bool is_first =
      data.variable_count() == 0 && options.destination == ReadDestination::NewVariables;
  if (is_first) {
    if (rows > kMaxRows) Fail(engine, Message::ReadDataTooBig);
    // An area that is large enough keeps its shape. After a reshape, FindShortage still tests the
    // columns against the new one.
    if (rows > data.rows() || variables > data.column_capacity()) {
      // A CSV file of unstated length gets a row to spare.
      const bool spare = options.kind == DataFileKind::Csv && !options.records && rows < kMaxRows &&
                         (rows + 1) * variables <= data.cells();
      // The flag adds one row, so 100 rows become 101.
      data.Reshape(rows + spare);
    }
    data.set_filled_rows(0);
  }
  if (const auto shortage = FindShortage(data, options, rows, variables)) Fail(engine, *shortage);
  // For other reads the copy was only tested and is dropped.
  if (is_first) {
    engine.data() = std::move(data);
    engine.sample() = Sample::Range(0, engine.data().rows());
  }
}

}  // namespace rorode
