/*
 * Writes a ProjectImage as a byte stream that ProjectReader can read back, with the sections in
 * the same order. The constructor decides which procedures are too long for their usual place,
 * because the counts and the set-up block, written early, must already agree with what follows the
 * rows. Output gathers in out_ and goes to the caller's function in pieces, so the rows are never
 * all held as bytes. Scalars beyond the fiftieth are split, with their values in an extra matrix
 * and their names in the set-up block.
 */
#include <algorithm>
#include <cstring>

#include "common/text.h"
#include "data/project/layout.h"
#include "data/project/project_file.h"
#include "format/bytes.h"

namespace rorode {
namespace {

using namespace project_layout;
using Commands = std::vector<std::string>;

constexpr std::size_t kRowsPerWrite = 1024;

// The closing command counts too: commands of 2495 characters stay in place, and 2496 go behind
// the rows.
bool IsLong(const Commands& commands) {
  std::size_t length = kClosingCommand.size();
  for (const std::string& command : commands) length += command.size();
  return length > kLongestTextInPlace;
}

// Keeps references to the image and the function, so both must outlive it.
class ProjectWriter {
 public:
  // One long procedure is enough to move the whole library, since its count has a single sign.
  ProjectWriter(const ProjectImage& image, const std::function<void(std::string_view)>& write)
      : image_(image),
        write_(write),
        defers_current_(IsLong(image.current_procedure)),
        defers_library_(std::ranges::any_of(
            image.procedures, [](const auto& named) { return IsLong(named.procedure.commands); })) {
  }

  void Write(std::span<const ColumnView> columns) {
    // Filled rows are written plus one, which the reader takes off again. Cells are held to what a
    // 32-bit word can carry.
    Ints(kVersion, image_.row_capacity, image_.column_capacity,
         std::min<std::size_t>(image_.cells, INT32_MAX), image_.filled_rows + 1);
    WriteScalars();
    WriteMatrices();
    WriteHeldEquation();
    WriteProcedures();
    WriteNamelists();
    out_.WriteArray<std::int32_t>(MakeSetupBlock());
    WriteDataState();
    WriteRows(columns);
    if (has_trailer()) WriteTrailer();
    Flush();
  }

 private:
  template <class... Integers>
  void Ints(Integers... values) {
    (out_.Write<std::int32_t>(static_cast<std::int32_t>(values)), ...);
  }
  void Name(std::string_view name) { out_.Text(name, kNameWidth); }
  void Flush() {
    write_(out_.bytes());
    out_.Clear();
  }
  // Zero has no sign, so an empty table cannot be marked as deferred.
  static std::int32_t NegatedIf(bool negated, std::size_t count) {
    return (negated ? -1 : 1) * static_cast<std::int32_t>(count);
  }
  // Used for the set-up block and for the trailer itself. The two must agree, or the reader would
  // look for a marker that is not there, or miss one that is.
  bool has_trailer() const {
    return defers_current_ || defers_library_ || !image_.labels.labels.empty();
  }

  void WriteScalars() {
    const std::size_t count = std::min(image_.scalars.size(), kScalarsInSection);
    Ints(count);
    out_.Write<double>(image_.carried.number);
    for (std::size_t i = 0; i < count; ++i) {
      Name(image_.scalars[i].name);
      out_.Write<double>(image_.scalars[i].value);
    }
  }

  void WriteMatrices() {
    std::vector<const ProjectImage::NamedMatrix*> matrices;
    for (const ProjectImage::NamedMatrix& matrix : image_.matrices) matrices.push_back(&matrix);
    Vector values;
    for (std::size_t i = kScalarsInSection; i < image_.scalars.size(); ++i) {
      values.push_back(image_.scalars[i].value);
    }
    // Declared at this level because `matrices` keeps a pointer to it until the names are written.
    const ProjectImage::NamedMatrix further{std::string(kFurtherScalars), Matrix::Column(values)};
    if (!values.empty()) matrices.push_back(&further);

    // Always negative, which tells the reader to expect double precision and names ahead of the
    // rows.
    Ints(NegatedIf(true, matrices.size()));
    std::size_t offset = 0;
    for (std::size_t k = 0; k < matrices.size(); ++k) {
      // The first four offsets are fixed, and each later matrix follows the one before: with 9
      // elements in the fourth at 26651, the fifth is at 26660. The first offset is written as -1,
      // by which the reader knows that the stretch from the fourth on is complete.
      if (k < kPoolOffsets.size()) offset = kPoolOffsets[k];
      const Matrix& elements = matrices[k]->elements;
      Ints(NegatedIf(k == 0, offset), elements.rows(), elements.columns());
      offset += elements.size();
    }
    for (const auto* matrix : matrices) out_.WriteArray<double>(matrix->elements.elements());
    // Unused slots up to the hundredth get blank names, because the reader takes at least that
    // many.
    for (std::size_t k = 2; k < std::max(matrices.size(), kMatrixSlots); ++k) {
      Name(k < matrices.size() ? matrices[k]->name : "");
    }
  }

  void WriteHeldEquation() {
    if (!image_.held_equation) return Ints(0);
    const ProjectImage::HeldEquation& held = *image_.held_equation;
    const std::size_t terms = held.regressors.size();
    Ints(held.kind, held.dependent, terms);
    for (std::size_t k = 0; k < terms; ++k) {
      out_.Write<double>(held.coefficients[k]);
      // The negative sign on the last term announces the means and covariance written below.
      Ints(k + 1 == terms ? -held.regressors[k] : held.regressors[k]);
    }
    out_.WriteArray<float>(held.means_and_covariance);
  }

  // Writes an end, a start from 1 and a line number for each command, then the text without
  // separators. Commands of 5 and 7 characters give 5, 1, 10, then 12, 6, 20, and 17, 13, 9999 for
  // the closing one.
  void WriteCommands(const Commands& commands) {
    std::size_t end = 0;
    for (std::size_t i = 0; i < commands.size(); ++i) {
      Ints(end + commands[i].size(), end + 1, 10 * (i + 1));
      end += commands[i].size();
    }
    Ints(end + kClosingCommand.size(), end + 1, kClosingLineNumber);
    for (const std::string& command : commands) out_.Bytes(command);
    out_.Bytes(kClosingCommand);
  }

  void WriteLibrary() {
    for (const auto& [name, procedure] : image_.procedures) {
      Ints(procedure.commands.size() + 1);
      Name(name);
      WriteCommands(procedure.commands);
      Ints(procedure.parameters.size());
      for (const std::string& parameter : procedure.parameters) Name(parameter);
    }
  }

  void WriteProcedures() {
    const Commands& current = image_.current_procedure;
    // The count includes the closing command, but an empty procedure is written as 0, with neither
    // table nor text.
    Ints(NegatedIf(defers_current_, current.empty() ? 0 : current.size() + 1));
    if (!current.empty() && !defers_current_) WriteCommands(current);
    // Zeros hold the place of the execution state, which the reader skips by its size.
    out_.Bytes(std::string(kExecutionStateSize, '\0'));
    Ints(NegatedIf(defers_library_, image_.procedures.size()));
    if (!defers_library_) WriteLibrary();
  }

  void WriteNamelists() {
    Ints(image_.namelists.size());
    for (const auto& [name, members] : image_.namelists) {
      Name(name);
      Ints(members.size());
      out_.WriteArray<std::int32_t>(members);
    }
  }

  SetupBlock MakeSetupBlock() const {
    SetupBlock block{};
    if (image_.panel) {
      block[kPanelWord] = kPanelMark;
      std::ranges::copy(*image_.panel, &block[kPanelWord + 1]);
      std::string names;
      for (const std::int32_t number : *image_.panel) {
        // Variables are numbered from 1, and 0 stands for ONE, which has no entry in the list.
        names += LeftJustifyText(number == 0 ? "ONE" : image_.variables[number - 1], kNameWidth);
      }
      std::ranges::copy(names, &block[kPanelNamesWord]);
    }
    if (image_.choice) {
      block[kChoiceWord] = kChoiceMark;
      std::ranges::copy(*image_.choice, &block[kChoiceWord + 1]);
      block[kChoiceActiveWord] = 1;
    }
    for (std::size_t i = kScalarsInSection; i < image_.scalars.size(); ++i) {
      // A name fills two words: the 51st scalar has words 20 and 21, the 52nd 22 and 23. The
      // hundredth ends at word 119, just before the count.
      std::memcpy(&block.at(kScalarNamesWord + 2 * (i - kScalarsInSection)),
                  LeftJustifyText(image_.scalars[i].name, kNameWidth).data(), kNameWidth);
      block[kScalarCountWord] = static_cast<std::int32_t>(i + 1);
    }
    block[kExtentWord] = kExtentMark;
    // With the number of rows stated, the reader can tell a file that ends too early from one that
    // is complete.
    block[kExtentWord + 1] = static_cast<std::int32_t>(image_.rows);
    block[kExtentWord + 2] = has_trailer();
    return block;
  }

  void WriteDataState() {
    const std::size_t variables = image_.variables.size();
    Ints(image_.row_capacity, variables, image_.sample.size(), variables, image_.column_capacity, 0,
         0);
    Ints(image_.column_capacity, 0);
    out_.Text(image_.carried.text, kCarriedTextWidth);
    Ints(kDoublePrecisionRows, 0);
    for (const std::string& name : image_.variables) Name(name);

    // Sized by the row capacity, which is also written as the first word of this section; the
    // reader works out the number of flag words from it by the same formula.
    std::vector<std::int32_t> flags(image_.row_capacity / kFlagsPerWord + 2);
    for (const std::size_t row : image_.sample)
      flags.at(row / kFlagsPerWord) |= 1 << row % kFlagsPerWord;
    Ints(kFlagCapacity);
    out_.WriteArray<std::int32_t>(flags);
  }

  void WriteRows(std::span<const ColumnView> columns) {
    Vector values(columns.size());
    for (std::size_t row = 0; row < image_.rows; ++row) {
      // Also true for row 0, so the sections before the rows go out first, and then at most 1024
      // rows at a time.
      if (row % kRowsPerWrite == 0) Flush();
      for (std::size_t j = 0; j < columns.size(); ++j) values[j] = columns[j][row];
      out_.WriteArray<double>(values);
    }
  }

  void WriteTrailer() {
    const std::vector<std::string>& labels = image_.labels.labels;
    // As wide as a data row, so that the reader can take it as one. The block of labels follows
    // even when there are none, since ReadLabels expects it before deferred procedures.
    out_.WriteArray<double>(Vector(image_.variables.size(), kLabelMarker));
    Ints(labels.size(), !labels.empty(), !labels.empty(), 0);
    out_.Text(image_.labels.heading, kLabelWidth);
    for (const std::string& label : labels) out_.Text(label, kLabelWidth);
    if (defers_current_) WriteCommands(image_.current_procedure);
    if (defers_library_) WriteLibrary();
  }

  const ProjectImage& image_;
  const std::function<void(std::string_view)>& write_;
  bool defers_current_;
  bool defers_library_;
  format::ByteWriter out_;
};

}  // namespace

void WriteProjectFile(const ProjectImage& image, std::span<const ColumnView> columns,
                      const std::function<void(std::string_view)>& write) {
  ProjectWriter(image, write).Write(columns);
}

}  // namespace rorode
