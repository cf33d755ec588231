/*
 * Turns small tables of the session into named matrices of a project image, and back. Each Add
 * function leaves its matrix out when there is nothing worth saving, and each reader treats a
 * missing or misshapen matrix as an absent table. Restoring takes the matrices out of the image,
 * so that they do not show up among the user's own. Tags are matched against variables by name, so
 * the data must be in the engine before the tables are restored.
 */
#include "data/project/carriers.h"

#include <algorithm>
#include <set>

#include "common/calendar.h"
#include "common/command.h"
#include "common/engine.h"
#include "common/estimation_settings.h"
#include "common/names.h"
#include "common/output.h"
#include "common/scalar_table.h"
#include "common/text.h"
#include "common/text_tables.h"
#include "data/read_commands.h"

namespace rorode {
namespace {

// These names are what ties a saved matrix to its table: after a change, matrices saved under the
// old name are no longer found.
constexpr std::string_view kDescriptions = "defnmtrx";
constexpr std::string_view kCodebook = "codebook";
constexpr std::string_view kDefaults = "defaults";
constexpr std::string_view kTags = "OBS_TAGS";
constexpr std::string_view kCalendar = "Calendar";
constexpr std::string_view kMissingCode = "MissCode";
constexpr std::string_view kMissingScalar = "DFLTMSNG";

// Two characters share a number, so the two widths together must be even.
constexpr std::size_t kDescriptionColumns =
    (kNameLength + DefinedNameTable::kDescriptionLength) / 2;
// The second character is multiplied by this: "AB" becomes 65 + 1000 * 66 = 66065.
constexpr std::size_t kPairBase = 1000;  // two characters to a number
constexpr std::size_t kMaxTags = 25'000;
constexpr std::size_t kTagsNameLength = 6;

// The keys of DEFAULTS for the elements of its matrix. The seventh is fixed, and the last says
// whether anything was changed.
constexpr std::string_view kDefaultKeys[] = {"TOLB", "TOLF", "TOLG", "C", "U", "M", "",
                                             "H",    "L",    "P",    "O", "I", ""};

// Through unsigned char, as a negative code would spoil the splitting of a pair.
double CodeOf(char c) { return static_cast<unsigned char>(c); }

// Codes that are out of range or below that of a blank become blanks, so no control character gets
// into a restored text.
char CharacterOf(double code) {
  return static_cast<char>(std::max<std::size_t>(CountIn(code, 255).value_or(' '), ' '));
}

// Both parts are padded to fixed widths, which gives each entry the same number of pairs and makes
// it one row.
void AddDescriptions(const DefinedNameTable& table, ProjectImage& image) {
  Vector pairs;
  for (const auto& [name, description] : table.entries()) {
    const std::string entry = LeftJustifyText(name, kNameLength) +
                              LeftJustifyText(description, DefinedNameTable::kDescriptionLength);
    for (std::size_t i = 0; i < entry.size(); i += 2) {
      pairs.push_back(CodeOf(entry[i]) + kPairBase * CodeOf(entry[i + 1]));
    }
  }
  if (pairs.empty()) return;
  image.AddCarrier(kDescriptions, Matrix(table.entries().size(), kDescriptionColumns, pairs));
}

// Undoes the pairs: 66065 gives 65 as the remainder and 66 as the quotient. A matrix of another
// width leaves the table empty, since the loop tests the width as well.
DefinedNameTable ReadDescriptions(const Matrix& carrier) {
  DefinedNameTable table;
  for (std::size_t i = 0; carrier.columns() == kDescriptionColumns && i < carrier.rows(); ++i) {
    std::string entry;
    for (const double pair : carrier.row(i)) {
      entry += CharacterOf(std::fmod(pair, kPairBase));
      entry += CharacterOf(std::floor(pair / kPairBase));
    }
    table.Define(TrimRight(entry.substr(0, kNameLength)), TrimRight(entry.substr(kNameLength)));
  }
  return table;
}

void AddCodebook(const Codebook& codebook, ProjectImage& image) {
  // Starts out full of blanks, so a short line is padded. A line must not be longer than kWidth,
  // because transform does not look at the end of the row.
  Matrix codes(codebook.lines.size(), Codebook::kWidth, ' ');
  for (std::size_t i = 0; i < codes.rows(); ++i) {
    std::ranges::transform(codebook.lines[i], codes.row(i).begin(), CodeOf);
  }
  if (!codes.empty()) image.AddCarrier(kCodebook, std::move(codes));
}

void RestoreCodebook(Engine& engine, const Matrix& carrier) {
  std::vector<std::string>& lines = engine.table<Codebook>().lines;
  // The old lines go even if the matrix is then refused, so no codebook of an earlier session
  // remains.
  lines.clear();
  if (carrier.columns() != Codebook::kWidth || carrier.rows() > Codebook::kMaxLines) return;
  Output& out = engine.out();
  out.Line("('+',78('-'),'+')");
  for (std::size_t i = 0; i < carrier.rows(); ++i) {
    std::string line;
    for (const double code : carrier.row(i)) line += CharacterOf(code);
    out.Line("('|',A78,'|')", line);
    lines.emplace_back(TrimRight(line));
  }
  out.Line("('+',78('-'),'+')");
  out.Blank();
}

// The order of the values must match kDefaultKeys, position by position. The final 1 is the mark
// that RestoreDefaults looks for.
void AddDefaults(const DefaultSettings& defaults, ProjectImage& image) {
  if (!defaults.changed) return;
  const EstimationSettings& s = defaults.values;
  const auto column = [](auto... values) {
    return Matrix::Column(Vector{static_cast<double>(values)...});
  };
  image.AddCarrier(kDefaults, column(s.parameter_tolerance, s.function_tolerance,
                                     s.gradient_tolerance, s.confidence_level, s.maximum_utility,
                                     s.maximum_iterations, 20, s.hermite_points, s.laguerre_points,
                                     s.draws, s.technical_output, s.information_criteria, 1));
}

// Through the command, which knows the range of each setting.
void RestoreDefaults(Engine& engine, VectorView values) {
  // An absent matrix has no values and fails the size test before back() is called.
  if (values.size() != std::size(kDefaultKeys) || values.back() == 0) return;
  std::string command = "DEFAULTS";
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Written so that a NaN is skipped too. The two limits keep the exponent to two digits, as
    // Fortran's E format drops the letter E from a longer one; what is closer to zero becomes 0.
    if (kDefaultKeys[i].empty() || !(std::abs(values[i]) < 1e99)) continue;
    const double value = std::abs(values[i]) < 1e-99 ? 0 : values[i];
    // Builds a text such as DEFAULTS;TOLB=...;TOLF=..., leaving out the settings that were
    // skipped.
    command += SqueezeBlanks(format::Text("(';',A,'=',E26.17)", kDefaultKeys[i], value));
  }
  RunNestedCommand(engine, command);
  RunNestedCommand(engine, "DEFAULTS");
}

// A row for each set: its tags, and last its name without the brackets.
void AddTags(Engine& engine, ProjectImage& image) {
  const auto& names = engine.table<ObservationTagTable>().names;
  std::vector<std::set<double>> sets(names.size());
  std::size_t rows = 0;
  std::size_t width = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::optional<VariableId> variable = FindTagSet(engine, names[i]);
    if (!variable) continue;
    for (const double tag : engine.data().column(*variable).stored()) {
      // The set sorts the tags and drops repeats: 3, 1, 3 is kept as 1, 3. A set that has reached
      // the limit takes no more.
      if (!engine.data().IsMissingValue(tag) && sets[i].size() < kMaxTags) sets[i].insert(tag);
    }
    // Counts up to the last slot with a variable, not the number of such slots, so that a row
    // number is still a slot number after an unused slot.
    rows = i + 1;
    width = std::max(width, sets[i].size());
  }
  // Sets of 2 and 5 tags give 6 columns, with the name in column 5 of both rows and the shorter
  // row padded.
  Matrix tags(rows, width + 1, PackNameToNumber(""));
  for (std::size_t i = 0; i < rows; ++i) {
    std::ranges::copy(sets[i], tags.row(i).begin());
    tags(i, width) = PackNameToNumber(Before(After(names[i], '['), ']'));
  }
  if (rows > 0) image.AddCarrier(kTags, std::move(tags));
}

void RestoreTags(Engine& engine, ProjectImage& image) {
  auto& names = engine.table<ObservationTagTable>().names;
  names = {};
  std::optional<Matrix> carrier = image.TakeCarrier(kTags);
  if (!carrier) return;
  for (std::size_t i = 0; !carrier->empty() && i < std::min(carrier->rows(), names.size()); ++i) {
    const std::string name = UnpackNumberToName(carrier->row(i).back()).substr(0, kTagsNameLength);
    const std::string bracketed = "[" + SqueezeBlanks(name) + "]";
    // A slot is filled only if the data have a variable of that name; otherwise it stays empty.
    if (engine.data().Find(bracketed)) names[i] = bracketed;
  }
  // Unlike the other carriers, this one has a name that a user could have chosen.
  if (names[0].empty() && names[1].empty()) image.AddCarrier(kTags, std::move(*carrier));
}

void AddCalendar(const Calendar& calendar, ProjectImage& image) {
  if (!calendar.dated()) return;
  image.AddCarrier(kCalendar, Matrix::Column(Vector{static_cast<double>(calendar.frequency),
                                                    static_cast<double>(calendar.first_year),
                                                    static_cast<double>(calendar.first_period)}));
}

// Anything that does not fit gives the default calendar. With 4 periods a year, first periods 1 to
// 4 pass while 0 and 5 do not; with 1 period a year, 0 passes as well.
Calendar ReadCalendar(VectorView values) {
  if (values.size() != 3) return {};
  const auto frequency = CountIn(values[0], static_cast<std::size_t>(DataFrequency::Monthly));
  const auto year = CountIn(values[1], 9999);
  const auto period = CountIn(values[2], 12);
  if (!frequency || !year || !period) return {};
  const Calendar calendar{static_cast<DataFrequency>(*frequency), static_cast<int>(*year),
                          static_cast<int>(*period)};
  const int periods = calendar.periods_per_year();
  return calendar.first_period > periods || (periods > 1 && *period == 0) ? Calendar() : calendar;
}

}  // namespace

void AddTableCarriers(Engine& engine, ProjectImage& image) {
  AddDescriptions(engine.table<DefinedNameTable>(), image);
  AddCodebook(engine.table<Codebook>(), image);
  AddDefaults(engine.table<DefaultSettings>(), image);
  AddTags(engine, image);
  AddCalendar(engine.table<Calendar>(), image);
  // Saved only if MissingValueOf would not arrive at the same code without it, from the scalar or
  // from the default.
  const double code = engine.data().missing().code;
  if (code != engine.scalars().GetResultScalar(kMissingScalar).value_or(MissingValue().code)) {
    image.AddCarrier(kMissingCode, Matrix(1, 1, code));
  }
}

// The default gives way to the scalar, and the scalar to the carrier. A code that is not finite is
// dropped in favour of the default.
MissingValue MissingValueOf(ProjectImage& image) {
  MissingValue missing;
  for (const ProjectImage::Scalar& scalar : image.scalars) {
    if (scalar.name == kMissingScalar) missing.code = scalar.value;
  }
  const std::optional<Matrix> carrier = image.TakeCarrier(kMissingCode);
  if (carrier && carrier->size() == 1) missing.code = (*carrier)(0, 0);
  return std::isfinite(missing.code) ? missing : MissingValue();
}

void RestoreCarriedTables(Engine& engine, ProjectImage& image) {
  // An absent matrix becomes an empty one, so that the descriptions, the calendar and the codebook
  // are reset and not left over from before.
  const auto take = [&](std::string_view name) {
    return image.TakeCarrier(name).value_or(Matrix());
  };
  engine.table<DefinedNameTable>() = ReadDescriptions(take(kDescriptions));
  // elements() looks into a temporary matrix, which lives just until the end of this statement;
  // the view must not be kept.
  engine.table<Calendar>() = ReadCalendar(take(kCalendar).elements());
  // Gets the image and not a matrix, because it may have to put the matrix back.
  RestoreTags(engine, image);
  RestoreCodebook(engine, take(kCodebook));
  RestoreDefaults(engine, take(kDefaults).elements());
}

}  // namespace rorode
