// The save files of the DOS version, whose records have framing bytes of their own.
#include <algorithm>

#include "common/list_tables.h"
#include "common/scalar_table.h"
#include "data/project/fields.h"
#include "data/project/project_file.h"

namespace rorode {
namespace {

using namespace project_layout;

// The sixteenth bit of each half word holds no flag.
constexpr std::size_t kFlagsPerHalfWord = 15;
constexpr std::size_t kDataFileNameWidth = 64;
constexpr std::size_t kSetupWords = 220;

// Reads the file front to back in a single pass. Each step starts where the one before it stopped
// and uses counts found earlier, so the order in Read is the layout of the file. A reader is good
// for one Read, which moves the image out, and must not outlive the finder it refers to.
class DosReader {
 public:
  DosReader(std::string_view bytes, const DosDataFinder& find_data)
      : file_(bytes), find_data_(find_data) {}

  ProjectImage Read() {
    ReadHeader();
    ReadData();
    Long([&] { image_.variables = ReadNames(file_, variables_); });
    Long([&] { ReadSample(); });
    ReadMatrices();
    Short([&] { image_.seed = file_.Read<double>(); });
    const std::size_t scalars = ReadCount(ScalarTable::kCapacity);
    Long([&] {
      while (image_.scalars.size() < scalars) {
        // The braces guarantee that the name is read before the value.
        image_.scalars.push_back({ReadName(file_), file_.Read<double>()});
      }
    });
    ReadNamelists();
    // The set-up block, whose words are too short to hold the mark of a panel.
    Framed(2, 2, [&] { file_.Skip(kSetupWords * sizeof(std::int16_t)); });
    return std::move(image_);
  }

 private:
  std::int16_t Half() { return file_.Read<std::int16_t>(); }
  std::int32_t Word() { return file_.Read<std::int32_t>(); }

  // The framing bytes are skipped without being compared with anything.
  template <class Payload>
  void Framed(std::size_t before, std::size_t after, Payload read) {
    file_.Skip(before);
    read();
    file_.Skip(after);
  }

  template <class Payload>
  void Short(Payload read) {
    Framed(1, 1, read);
  }

  // The trailer has as many bytes as the opening word, plus 16, needs.
  template <class Payload>
  void Long(Payload read) {
    // An opening word of 239 gives 255 and a trailer of 1 byte; 240 gives 256 and 2 bytes. The sum
    // is taken in 64 bits, since it could overflow 32.
    const std::int64_t v = std::int64_t{Word()} + 16;
    Framed(0, v >= 1 << 24 ? 4 : (v & 0xFF0000) ? 3 : (v & 0xFF00) ? 2 : 1, read);
  }

  std::size_t ReadCount(std::size_t most) {
    std::size_t count = 0;
    Short([&] { count = Checked(Half(), most); });
    return count;
  }

  void ReadHeader() {
    // The values that are read and dropped here and below still have to be read, to keep the place
    // in the file.
    Framed(2, 4, [&] {
      data_rows_ = Checked(Word(), kMaxRows);
      Half();
      observations_ = Checked(Word(), kMaxRows);
      variables_ = CheckedVariableCount(Half());
      Half();
      has_data_file_ = Half() != 0;
      file_.Skip(4 * sizeof(std::int16_t));
    });
    Short([&] {
      image_.row_capacity = Checked(Word(), INT32_MAX);
      // Stored one too high: 101 means 100 rows. The maximum keeps a stored 0 from wrapping around
      // in the subtraction.
      image_.filled_rows = std::max<std::size_t>(Checked(Word(), kMaxRows + 1), 1) - 1;
      Half();
      image_.cells = Checked(Word(), INT32_MAX);
      record_values_ = Checked(Half(), INT16_MAX);
    });
    image_.columns.resize(variables_);
  }

  void ReadData() {
    if (has_data_file_) return ReadDataFile();
    std::size_t rows = 0;
    Short([&] { rows = Checked(Word(), INT32_MAX); });
    // A count beyond the cells or the row capacity is not used; the number of rows from the header
    // takes its place.
    if (std::min(image_.cells, image_.row_capacity) < rows) rows = data_rows_;
    while (image_.rows < rows) {
      Long([&] { AppendRow(image_, ReadReals(file_, variables_, Precision::Single)); });
    }
  }

  void ReadDataFile() {
    std::string name;
    Framed(2, 2, [&] { name = file_.Text(kDataFileNameWidth); });
    const std::optional<std::string> bytes = find_data_(name);
    // Each record must hold at least one value for each variable, and the finder must have found
    // the file.
    Require(bytes && record_values_ >= variables_ && record_values_ > 0);
    format::ByteReader records(*bytes);
    while (image_.rows < image_.filled_rows) {
      // Records have a fixed length that may exceed the variables, so each row is sought from the
      // start: with 10 values to a record, row 2 begins at byte 2 * 10 * 4 = 80.
      records.Seek(image_.rows * record_values_ * sizeof(float));
      AppendRow(image_, ReadReals(records, variables_, Precision::Single));
    }
  }

  void ReadSample() {
    // Joins two half words into one word of 30 flags. For 40 rows there are 40 / 15 + 1 = 3
    // halves; halves 0 and 1 fill bits 0 to 14 and 15 to 29 of word 0, and half 2 starts word 1.
    // Reading them unsigned avoids sign extension.
    const auto halves = file_.ReadArray<std::uint16_t>(data_rows_ / kFlagsPerHalfWord + 1);
    std::vector<std::int32_t> words(halves.size() / 2 + 1);
    for (std::size_t h = 0; h < halves.size(); ++h) {
      words[h / 2] |= (halves[h] & 0x7FFF) << (h % 2 * kFlagsPerHalfWord);
    }
    image_.sample = FlaggedRows(words, observations_, data_rows_);
  }

  // The first three matrices have a record each, and the others share one, in which their offsets
  // tell them apart.
  void ReadMatrices() {
    const std::size_t count = ReadCount(kMatrixSlots);
    Require(count >= 3);
    std::vector<std::string> names;
    std::vector<MatrixPlace> places;
    Long([&] {
      while (places.size() < count) {
        names.push_back(ReadName(file_));
        // Read into variables first, because the order in which arguments are evaluated is not
        // fixed.
        const std::int32_t offset = Word();
        const std::int16_t rows = Half();
        places.push_back(MatrixPlace::Of(offset, rows, Half()));
      }
    });
    for (std::size_t k = 0; k < 3; ++k)
      ReadElements(std::span(places).subspan(k, 1), places[k].size());
    if (count > 3) {
      // The test for 4 comes first, as there is no places[4] then.
      if (count == 4 || places[4].offset >= kPoolOffsets[3]) places[3].offset = kPoolOffsets[3];
      // Keeps the length computed next from going below zero. With the fourth matrix at 300 and
      // the last at 500 with 20 elements, 500 + 20 - 300 + 1 = 221 values are read.
      Require(places.back().offset >= places[3].offset);
      ReadElements(std::span(places).subspan(3),
                   places.back().offset + places.back().size() - places[3].offset + 1);
    }
    // The names wait until here because the matrices are appended from their places alone.
    for (std::size_t k = 0; k < count; ++k) image_.matrices[k].name = names[k];
  }

  // The offset of the first place is passed along as the one at which the values of this record
  // begin.
  void ReadElements(std::span<const MatrixPlace> places, std::size_t count) {
    Long([&] {
      AppendMatrices(image_, places, ReadReals(file_, count, Precision::Single), places[0].offset);
    });
  }

  // The name and length of a list come in one record and its member codes in the next, so the
  // members are sized before they are read.
  void ReadNamelists() {
    image_.namelists.resize(ReadCount(NamelistTable::kCapacity));
    for (ProjectImage::Namelist& list : image_.namelists) {
      Short([&] {
        list.name = ReadName(file_);
        list.members.resize(Checked(Half(), NamelistTable::kMaxMembers));
      });
      Long([&] { std::ranges::generate(list.members, [&] { return Half(); }); });
    }
  }

  format::ByteReader file_;
  const DosDataFinder& find_data_;
  std::size_t data_rows_ = 0;
  std::size_t observations_ = 0;
  std::size_t variables_ = 0;
  std::size_t record_values_ = 0;  // of the data file
  bool has_data_file_ = false;
  ProjectImage image_;
};

}  // namespace

// The finder is called only if the header says that the data are in a file of their own.
ProjectImage ReadDosSaveFile(std::string_view bytes, const DosDataFinder& find_data) {
  return DosReader(bytes, find_data).Read();
}

}  // namespace rorode
