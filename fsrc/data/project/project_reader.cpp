/*
 * Recognizes the form of a project file and reads byte streams and record files into a
 * ProjectImage. Both forms go through the same ProjectReader, where Section() hides whether a
 * section is a record of its own or simply the next bytes. The sections must be read in file
 * order, since later ones rely on earlier ones: the layout, the signs of the procedure counts and
 * the set-up block decide how the rows end and what stands behind them. Procedures too long for
 * their usual place are read after the rows.
 */
#include <algorithm>
#include <cmath>

#include "common/list_tables.h"
#include "common/scalar_table.h"
#include "data/project/fields.h"
#include "data/project/project_file.h"

namespace rorode {
namespace {

using namespace project_layout;
using format::ByteReader;

constexpr std::size_t kMaxHeldTerms = 150;
constexpr std::size_t kMaxLabels = 65'536;

// Widened to 64 bits, so that negating or taking the absolute value of the smallest 32-bit number
// cannot overflow.
std::int64_t Int(ByteReader& section) { return section.Read<std::int32_t>(); }

// Good for one reading: Read() moves the image out, and the position in the file is not set back.
class ProjectReader {
 public:
  ProjectReader(std::string_view bytes, ProjectForm form)
      : file_(bytes), record_(""), has_records_(form == ProjectForm::Records) {}

  ProjectImage Read() {
    Int(Section());  // the version
    ReadCapacities(Section());
    ReadScalars();
    ReadMatrices();
    ReadHeldEquation();
    // The sign tells where the commands are: 12 means that they follow here, -12 that twelve
    // commands stand behind the rows.
    current_commands_ = Int(Section());
    if (current_commands_ > 0) image_.current_procedure = ReadCommands(current_commands_);
    Section().Skip(kExecutionStateSize);
    library_size_ = Int(Section());
    if (library_size_ > 0) ReadLibrary(library_size_);
    ReadNamelists();
    ReadSetupBlock(Section());
    ReadData();
    // The current procedure comes before the library behind the rows, as ProjectWriter writes
    // them, and both come after the labels that ReadData takes.
    if (current_commands_ < 0) image_.current_procedure = ReadCommands(-current_commands_);
    if (library_size_ < 0) ReadLibrary(-library_size_);
    return std::move(image_);
  }

 private:
  // The next record; in a byte stream the sections simply follow one another.
  ByteReader& Section() { return has_records_ ? record_ = file_.Record() : file_; }

  void ReadCapacities(ByteReader& section) {
    image_.row_capacity = Checked(Int(section), INT32_MAX);
    Int(section);
    image_.cells = Checked(Int(section), INT32_MAX);
    // Stored plus one, as in the older sessions; both 0 and 1 mean no filled rows.
    image_.filled_rows = std::max<std::size_t>(Checked(Int(section), kMaxRows + 1), 1) - 1;
  }

  void ReadScalars() {
    ByteReader& head = Section();
    const std::size_t count = Checked(Int(head), ScalarTable::kCapacity);
    image_.carried.number = head.Read<double>();
    if (count == 0) return;
    // In a record file this call overwrites record_, which `head` also refers to. Whatever is
    // needed from one section must be read before the next is asked for; the other methods here
    // depend on this too.
    ByteReader& section = Section();
    while (image_.scalars.size() < count) {
      image_.scalars.push_back({ReadName(section), section.Read<double>()});
    }
  }

  void ReadMatrices() {
    // A negative count marks the newer layout, with double precision and the names ahead of the
    // rows.
    const std::int64_t signed_count = Int(Section());
    // The old layout has its matrices in single precision, and their names behind the rows.
    image_.is_old_layout = signed_count >= 0;
    const Precision precision = image_.is_old_layout ? Precision::Single : Precision::Double;
    const std::size_t count = Checked(std::abs(signed_count), kMaxMatrices);
    Require(count >= kPoolOffsets.size());
    const std::vector<std::int32_t> words = Section().ReadArray<std::int32_t>(3 * count);
    std::vector<MatrixPlace> places;
    for (std::size_t k = 0; k < count; ++k) {
      // The first word serves as a mark rather than an offset, so the first matrix is placed at 1.
      places.push_back(
          MatrixPlace::Of(k == 0 ? 1 : words[3 * k], words[3 * k + 1], words[3 * k + 2]));
    }
    const std::span<const MatrixPlace> all = places;
    // The first three matrices have a section each, and the fourth and those after it share one.
    // Passing a matrix's own offset as the start of the stretch makes its elements begin at 0.
    for (const MatrixPlace& place : all.first(3)) {
      AppendMatrices(image_, {&place, 1}, ReadReals(Section(), place.size(), precision),
                     place.offset);
    }
    const std::size_t first = places[3].offset;
    // Keeps the unsigned subtraction below from wrapping.
    Require(places.back().offset >= first);
    // With -1 in the first word, the stretch runs from the fourth matrix to the end of the last:
    // from 26651 to a last one of 9 elements at 26701, that is 50 + 9 = 59 reals. Otherwise only
    // as many reals as the last matrix has are read, and elements beyond them stay 0.
    const std::size_t skipped = words[0] == -1 ? places.back().offset - first : 0;
    AppendMatrices(image_, all.subspan(3),
                   ReadReals(Section(), skipped + places.back().size(), precision), first);
    if (!image_.is_old_layout) NameMatrices(2, std::max(count, kMatrixSlots));
  }

  void NameMatrices(std::size_t first, std::size_t end) {
    // Names of unused slots are read as well, or a byte stream would go on in the middle of them.
    const std::vector<std::string> names = ReadNames(Section(), end - first);
    for (std::size_t k = first; k < image_.matrices.size(); ++k) {
      image_.matrices[k].name = names[k - first];
    }
  }

  void ReadHeldEquation() {
    const auto kind = Section().Read<std::int32_t>();
    // Without an equation the 0 stands alone, with no further section.
    if (kind == 0) return;
    ByteReader& section = Section();
    ProjectImage::HeldEquation held{kind, section.Read<std::int32_t>()};
    const std::size_t terms = Checked(Int(section), kMaxHeldTerms);
    bool has_moments = false;
    for (std::size_t k = 0; k < terms; ++k) {
      held.coefficients.push_back(section.Read<double>());
      const std::int64_t code = Int(section);
      // Each term overwrites this, so the sign of the last one decides. Codes 3, 5 and -7 give the
      // regressors 3, 5 and 7, with means and covariance to follow.
      has_moments = code < 0;
      held.regressors.push_back(static_cast<std::int32_t>(Checked(std::abs(code), INT32_MAX)));
    }
    if (has_moments) {
      held.means_and_covariance =
          Section().ReadArray<float>(terms + SymmetricMatrix::PackedSize(terms));
    }
    image_.held_equation = std::move(held);
  }

  // The count includes the closing command, so it is at least 1 and ends.back() exists. Each
  // command has three words, of which only the first, its end, is used; the last end is also the
  // length of the text.
  std::vector<std::string> ReadCommands(std::int64_t count) {
    Require(count >= 1);
    const auto table = Section().ReadArray<std::int32_t>(3 * Checked(count, Procedure::kMaxLines));
    std::vector<std::int32_t> ends;
    for (std::size_t i = 0; i < table.size(); i += 3) ends.push_back(table[i]);
    return SplitCommands(Section().Bytes(Checked(ends.back(), Procedure::kMaxCharacters)), ends);
  }

  void ReadLibrary(std::int64_t count) {
    image_.procedures.resize(Checked(count, ProcedureLibrary::kCapacity));
    for (auto& [name, procedure] : image_.procedures) {
      ByteReader& head = Section();
      const std::int64_t commands = Int(head);
      name = ReadName(head);
      procedure.commands = ReadCommands(commands);
      const std::size_t parameters = Checked(Int(Section()), Procedure::kMaxParameters);
      procedure.parameters = ReadNames(Section(), parameters);
    }
  }

  void ReadNamelists() {
    image_.namelists.resize(Checked(Int(Section()), NamelistTable::kCapacity));
    for (auto& [name, members] : image_.namelists) {
      ByteReader& head = Section();
      name = ReadName(head);
      const std::size_t count = Checked(Int(head), NamelistTable::kMaxMembers);
      members = Section().ReadArray<std::int32_t>(count);
    }
  }

  void ReadSetupBlock(ByteReader& section) {
    // A second reader at the start of the block, because part of the same bytes is read again as
    // names after the words are taken.
    ByteReader names = section;
    for (std::int32_t& word : setup_) word = section.Read<std::int32_t>();
    ReadPanelAndChoice(image_, setup_);
    // Scalars beyond the fiftieth have their values in a matrix and their names in the set-up
    // block. With 53 scalars, the matrix must have 3 elements and the count word must say 53. In
    // the old layout the matrices have no names yet, so none is found here.
    const std::optional<Matrix> further = image_.TakeCarrier(kFurtherScalars);
    if (!further) return;
    const std::size_t count = Checked(setup_[kScalarCountWord], ScalarTable::kCapacity);
    Require(image_.scalars.size() == kScalarsInSection &&
            count == kScalarsInSection + further->size());
    names.Skip(kScalarNamesWord * sizeof(std::int32_t));
    for (const double value : further->elements())
      image_.scalars.push_back({ReadName(names), value});
  }

  void ReadData() {
    const std::vector<std::int32_t> state = Section().ReadArray<std::int32_t>(7);
    const std::size_t variables = CheckedVariableCount(state[3]);
    const std::size_t flagged_rows = Checked(state[0], kMaxRows);
    const std::size_t observations = Checked(state[2], kMaxRows);
    image_.column_capacity = Checked(state[4], INT32_MAX);

    ByteReader& formats = Section();
    formats.Skip(2 * sizeof(std::int32_t));
    image_.carried.text = formats.Bytes(kCarriedTextWidth);
    precision_ = Int(formats) == kDoublePrecisionRows ? Precision::Double : Precision::Single;
    Int(formats);
    image_.variables = ReadNames(Section(), variables);
    image_.columns.resize(variables);
    Int(Section());  // the capacity for flags
    const auto flags = Section().ReadArray<std::int32_t>(flagged_rows / kFlagsPerWord + 2);

    const bool states_extent = setup_[kExtentWord] == kExtentMark;
    // The set-up block must have been read by now, as it tells whether the number of rows is
    // stated or has to be found.
    states_extent ? ReadStatedRows() : ReadRowsToTheirEnd();
    // Where the rows were counted by reading, flags beyond the last one read are ignored.
    image_.sample = FlaggedRows(flags, observations,
                                states_extent || image_.rows == 0 ? flagged_rows : image_.rows);
  }

  Vector ReadRow() { return ReadReals(Section(), image_.variables.size(), precision_); }

  void ReadStatedRows() {
    const std::size_t rows = Checked(setup_[kExtentWord + 1], kMaxRows);
    // Rows without columns would take no bytes, so the file could not bear out their number.
    Require(rows == 0 || !image_.columns.empty());
    // Compares the stated size with what is left before memory is reserved. It counts four bytes
    // an element, the smaller precision, so it is a lower bound.
    if (rows * image_.columns.size() > file_.remaining() / sizeof(float))
      throw format::DamagedData();
    for (Vector& column : image_.columns) column.reserve(rows);
    while (image_.rows < rows) AppendRow(image_, ReadRow());
    if (setup_[kExtentWord + 2] == 0) return;
    ReadRow();  // the marker
    ReadLabels();
  }

  // They end with the file, at the marker of the labels, or at the capacity of the data area.
  void ReadRowsToTheirEnd() {
    // When something else stands behind the rows, the end of the file does not end them, and the
    // row capacity has to. A marker found at the capacity is still read, to reach the labels.
    const bool more_follows = image_.is_old_layout || current_commands_ < 0 || library_size_ < 0;
    while (!file_.at_end() && !image_.variables.empty() &&
           !(more_follows && image_.rows == image_.row_capacity && !at_marker())) {
      // Asked before ReadRow, which moves past the row in question.
      const bool is_marker = at_marker();
      const Vector row = ReadRow();
      if (is_marker) {
        ReadLabels();
        break;
      }
      AppendRow(image_, row);
    }
    image_.filled_rows = std::min(image_.filled_rows, image_.rows);
    if (!image_.is_old_layout) return;
    // Without the names behind the rows, the matrices after the fourth cannot be told apart, so
    // they are dropped.
    if (file_.at_end()) return image_.matrices.resize(kPoolOffsets.size());
    Section().Skip(8);
    if (image_.matrices.size() > kPoolOffsets.size()) {
      NameMatrices(kPoolOffsets.size(), image_.matrices.size());
    }
  }

  // Looks at the next row through a copy of the reader, so the position stays. Rows in single
  // precision never count as a marker.
  bool at_marker() const {
    ByteReader ahead = file_;
    if (has_records_) ahead = ahead.Record();
    return precision_ == Precision::Double && ahead.remaining() >= sizeof(double) &&
           std::abs(ahead.Read<double>() - kLabelMarker) < 0.01;
  }

  void ReadLabels() {
    const std::vector<std::int32_t> state = Section().ReadArray<std::int32_t>(4);
    ByteReader& headings = Section();
    image_.labels.heading = ReadName(headings);
    // Passes the rest of the first heading and the further headings: with two of those, 8 + 2 * 16
    // = 40 bytes.
    headings.Skip(kLabelWidth - kNameWidth + kLabelWidth * Checked(state[3], kMaxLabels));
    image_.labels.labels.resize(Checked(state[0], kMaxLabels));
    for (std::string& label : image_.labels.labels) label = Section().Text(kLabelWidth);
  }

  ByteReader file_;
  // Holds the current record, so that Section() can return a reference that outlasts the call.
  ByteReader record_;
  bool has_records_;
  Precision precision_ = Precision::Double;
  // Negative when they are written behind the rows.
  std::int64_t current_commands_ = 0;
  std::int64_t library_size_ = 0;
  SetupBlock setup_{};
  ProjectImage image_;
};

}  // namespace

// Tries the plainest sign first: a known version number at the very start means a byte stream.
// Otherwise the bytes are read as records, where a positive first word, the row capacity, marks an
// older session. What cannot be read as a record is taken for a DOS save file. The first read
// stands outside the try, so what it throws reaches the caller.
ProjectForm RecognizeProjectFile(std::string_view bytes) {
  const auto first = ByteReader(bytes).Read<std::int32_t>();
  if (first == kVersion || first == kOtherVersion) return ProjectForm::ByteStream;
  try {
    return ByteReader(bytes).Record().Read<std::int32_t>() > 0 ? ProjectForm::OlderSession
                                                               : ProjectForm::Records;
  } catch (const format::DamagedData&) {
    return ProjectForm::DosSave;
  }
}

ProjectImage ReadProjectFile(std::string_view bytes, ProjectForm form) {
  return ProjectReader(bytes, form).Read();
}

}  // namespace rorode
