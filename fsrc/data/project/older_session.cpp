// The session files of the earlier windowed version: one record with all the tables, then the
// sample, the matrix pool and the rows.
#include <algorithm>

#include "common/scalar_table.h"
#include "data/project/fields.h"
#include "data/project/project_file.h"

namespace rorode {
namespace {

using namespace project_layout;
using format::ByteReader;
using Words = std::vector<std::int32_t>;

constexpr std::size_t kSlots = 100;
constexpr std::size_t kListSlots = 25;
constexpr std::size_t kListsWithMembers = 10;
constexpr std::size_t kMembersPerList = 40;
constexpr std::size_t kCommandSlots = 25;
constexpr std::size_t kVariableSlots = 200;
constexpr std::size_t kTextLength = 8500;
constexpr std::size_t kFlagWordsOfVersion5 = 20'000;

Words ReadWords(ByteReader& record, std::size_t count) {
  return record.ReadArray<std::int32_t>(count);
}

// Offsets, rows and columns stand in three arrays of 100 words, filled or not, and the count comes
// after them.
std::vector<MatrixPlace> ReadMatrixPlaces(ByteReader& record) {
  const Words offsets = ReadWords(record, kSlots);
  const Words rows = ReadWords(record, kSlots);
  const Words columns = ReadWords(record, kSlots);
  const std::size_t count = Checked(record.Read<std::int32_t>(), kSlots);
  // The first four offsets come from constants, not from the file. Which set applies shows in the
  // fifth matrix: an offset of 14152, one past 14151, means the old places. With four matrices or
  // fewer the newer set is taken.
  const bool is_old = count > 4 && offsets[4] == static_cast<std::int32_t>(kOldPoolOffsets[3]) + 1;
  const PoolOffsets& fixed = is_old ? kOldPoolOffsets : kPoolOffsets;
  std::vector<MatrixPlace> places;
  for (std::size_t k = 0; k < count; ++k) {
    const std::int64_t offset = k < fixed.size() ? static_cast<std::int64_t>(fixed[k]) : offsets[k];
    places.push_back(MatrixPlace::Of(offset, rows[k], columns[k]));
  }
  return places;
}

// The first count is the number of lists, and the lengths begin at the third. There is room for 25
// names, but only the first ten lists have members.
void ReadNamelists(ProjectImage& image, ByteReader& record) {
  const Words counts = ReadWords(record, 2 + kListSlots);
  const Words members = ReadWords(record, kListsWithMembers * kMembersPerList);
  const std::vector<std::string> names = ReadNames(record, kListSlots);
  for (std::size_t i = 0; i < Checked(counts[0], kListsWithMembers); ++i) {
    image.namelists.push_back({names[i]});
    for (std::size_t j = 0; j < Checked(counts[2 + i], kMembersPerList); ++j) {
      // Members are stored across the lists, the first member of all ten, then the second. The
      // third member of the second list is word 2 * 10 + 1 = 21.
      image.namelists.back().members.push_back(members[j * kListsWithMembers + i]);
    }
  }
}

// The length of the record shows the precision of its elements.
void ReadPool(ProjectImage& image, ByteReader record, std::span<const MatrixPlace> places) {
  // Needs at least one place, which the caller checks. Offsets count from 1, so with a last matrix
  // of 9 elements at 26651, count is 26660; a record of 106640 bytes holds only 13330 doubles and
  // is therefore taken as single precision.
  const std::size_t count = places.back().offset + places.back().size();
  const bool is_single = record.remaining() / sizeof(double) < count;
  AppendMatrices(image, places,
                 ReadReals(record, count, is_single ? Precision::Single : Precision::Double), 1);
}

}  // namespace

// The first record is read strictly from front to back, so tables with fixed room are read whole
// even when few entries are in use. The sample, the pool and the rows then take a record each, in
// that order.
ProjectImage ReadOlderSession(std::string_view bytes) {
  ByteReader file(bytes);
  ByteReader tables = file.Record();
  ProjectImage image{.is_old_layout = true};
  const Words capacities = ReadWords(tables, 4);
  image.row_capacity = Checked(capacities[0], kMaxRows);
  const std::vector<std::string> scalar_names = ReadNames(tables, kSlots);
  const std::vector<MatrixPlace> places = ReadMatrixPlaces(tables);
  const Vector scalar_values = tables.ReadArray<double>(kSlots);
  // A held equation, which is of no use without the covariance matrix that these files lack.
  tables.Skip(150 * sizeof(double) + 153 * sizeof(std::int32_t));
  ReadNamelists(image, tables);
  Words command_ends = ReadWords(tables, 3 * kCommandSlots);
  // The count stands behind the table of ends. Being at most 25, it only shortens the 75 words
  // read.
  command_ends.resize(Checked(ReadWords(tables, 2)[0], kCommandSlots));
  SetupBlock setup;
  for (std::int32_t& word : setup) word = tables.Read<std::int32_t>();
  ReadPanelAndChoice(image, setup);
  const std::string version = ReadName(tables);
  // All 199 names are read, because the matrix names follow them; the list is cut to the true
  // count once `state` is known.
  image.variables = ReadNames(tables, kVariableSlots - 1);
  const std::vector<std::string> matrix_names = ReadNames(tables, kSlots);
  tables.Skip(8);
  const Words state = ReadWords(tables, 7);
  image.variables.resize(Checked(state[3], kVariableSlots - 1));
  image.current_procedure = SplitCommands(tables.Bytes(kTextLength), command_ends);
  const Words counts = ReadWords(tables, 2);
  for (std::size_t i = 0; i < Checked(counts[0], ScalarTable::kCapacity); ++i) {
    image.scalars.push_back({scalar_names[i], scalar_values[i]});
  }

  const std::size_t rows = Checked(state[0], kMaxRows);
  // The length of the flags depends on the version. Where neither name matches, it follows from
  // the rows: 100 rows take 100 / 30 + 1 = 4 words.
  const std::size_t flag_words = version == "VERSN5.2"   ? kFlagWordsOfVersion5
                                 : version == "VERSN6.0" ? Checked(counts[1], kFlagCapacity)
                                                         : rows / kFlagsPerWord + 1;
  image.sample = FlaggedRows(file.Record().ReadArray<std::int32_t>(flag_words),
                             Checked(state[2], kMaxRows), rows);
  // Without matrices no pool record is read, and the next record counts as the first row.
  if (!places.empty()) ReadPool(image, file.Record(), places);
  for (std::size_t k = 0; k < places.size(); ++k) image.matrices[k].name = matrix_names[k];

  // Gives every variable a column even when the capacity is 0 and no row is appended.
  image.columns.resize(image.variables.size());
  // Rows are read up to the capacity, not just to the filled ones, with one record for each.
  while (image.rows < image.row_capacity) {
    ByteReader row = file.Record();
    AppendRow(image, ReadReals(row, image.variables.size(), Precision::Single));
  }
  // The file holds the number of filled rows plus one: 51 gives 50. A 0 is raised to 1 first, so
  // that the subtraction cannot wrap.
  image.filled_rows = std::max<std::size_t>(Checked(capacities[3], image.rows + 1), 1) - 1;
  return image;
}

}  // namespace rorode
