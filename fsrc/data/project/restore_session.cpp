/*
 * Puts a project image into the engine's live tables. FitDataArea comes first and picks a row
 * count that the cells can carry, which RestoreSession then takes. RestoreSession builds the data
 * area, scalars and namelists as separate copies, checks them, and only then assigns them to the
 * engine. The other tables are filled in place, largely with contents moved out of the image, so
 * an image serves for one restore.
 */
#include <algorithm>

#include "common/engine.h"
#include "common/list_tables.h"
#include "common/matrix_table.h"
#include "common/names.h"
#include "common/sample.h"
#include "common/scalar_table.h"
#include "common/text.h"
#include "data/panel.h"
#include "data/project/carriers.h"
#include "data/project/fields.h"
#include "data/project/session.h"
#include "data/project/term_codes.h"
#include "numerics/random/generator.h"

namespace rorode {
namespace {

using project_layout::Require;

// The columns that a widened area has at least beside the variables.
constexpr std::size_t kWorkColumns = 10;

// Entries are removed and added, never replaced with their table, so that no handle from before
// the load comes to name another object.
template <class Table>
void RemoveAllBut(Table& table, std::size_t kept) {
  while (table.size() > kept) table.Remove(table.ids().back());
}

// The area comes in by value, so a failure further on leaves the engine's own as it was. ONE stays
// as the first entry, and the variables follow in the image's order, by which the numbers in the
// file count.
DataAreaState MakeDataArea(DataAreaState data, ProjectImage& image, std::size_t rows,
                           MissingValue missing) {
  RemoveAllBut(data, 1);
  data.Reshape(rows);
  data.set_missing_code(missing.code);
  for (std::size_t j = 0; j < image.variables.size(); ++j) {
    data.SetColumn(data.Add(image.variables[j]), std::move(image.columns[j]));
  }
  // With 120 rows saved as filled and 150 from RowsToLastValue, 150 count as filled. The saved
  // count is cut to the rows there are.
  data.set_filled_rows(std::max(data.RowsToLastValue(), std::min(image.filled_rows, rows)));
  return data;
}

double FiniteOrZero(double value) { return std::isfinite(value) ? value : 0; }

// For files from before F_STAT was kept.
double FStatisticOf(const ScalarTable& scalars) {
  // With R-squared 0.5, k = 3 and n = 23 this gives (0.5 / 2) / (0.5 / 20) = 10. The test keeps
  // out the cases where a divisor would be zero or negative.
  const double r_squared = scalars[scalar::kRsqrd];
  const double k = scalars[scalar::kKreg];
  const double n = scalars[scalar::kNreg];
  if (r_squared <= 0 || r_squared >= 1 || k < 2 || k >= n) return 0;
  return FiniteOrZero((r_squared / (k - 1)) / ((1 - r_squared) / (n - k)));
}

ScalarTable MakeScalars(ScalarTable scalars, const ProjectImage& image) {
  RemoveAllBut(scalars, ScalarTable::kReserved);
  // A result that the file lacks must not keep its value from the session before.
  for (const ScalarId id : scalars.ids()) scalars[id] = 0;
  bool has_f_statistic = false;
  for (std::size_t i = 0; i < image.scalars.size(); ++i) {
    const auto& [name, value] = image.scalars[i];
    if (name.empty()) continue;
    const auto place = static_cast<ScalarId>(i);
    // These two go by position, since their names in the file may differ from those in the table.
    if (place == scalar::kLmda || place == scalar::kTheta) {  // estimators rename these
      scalars.Rename(place, name);
      scalars[place] = FiniteOrZero(value);
    } else {
      Require(scalars.SetResultScalar(name, FiniteOrZero(value)).has_value());
    }
    has_f_statistic |= name == scalars.name(scalar::kFStat);
  }
  // Has to follow the loop, as it is computed from the restored scalars.
  if (!has_f_statistic) scalars[scalar::kFStat] = FStatisticOf(scalars);
  return scalars;
}

// The codes must come from the new data area, whose variables the decoded terms hold. One member
// that cannot be decoded rejects the project.
NamelistTable MakeNamelists(NamelistTable lists, const ProjectImage& image,
                            const TermCodes& codes) {
  RemoveAllBut(lists, 0);
  for (const auto& [name, members] : image.namelists) {
    if (name.empty()) continue;
    std::optional<TermList> terms = codes.Decode(members);
    Require(terms.has_value());
    lists.Set(name, std::move(*terms));
  }
  return lists;
}

// Carriers, whose names have small letters, come on top of what the user's table can hold.
void RequireMatricesFit(const ProjectImage& image) {
  // Checked ahead, because RestoreMatrices skips further matrices silently once the table is full.
  std::size_t count = 0;
  std::size_t elements = 0;
  for (const auto& [name, matrix] : image.matrices) {
    if (name != UpperCaseText(name) || name == "OBS_TAGS") continue;
    ++count;
    elements += matrix.size();
  }
  Require(count <= MatrixTable::kCapacity && elements <= MatrixTable::kPoolElements);
}

void RestoreMatrices(MatrixTable& matrices, ProjectImage& image) {
  RemoveAllBut(matrices, MatrixTable::kReserved);
  // Gives each reserved place an entry, so that a short list still overwrites what the session had
  // there.
  image.matrices.resize(std::max(image.matrices.size(), MatrixTable::kReserved));
  for (std::size_t k = 0; k < image.matrices.size(); ++k) {
    auto& [name, matrix] = image.matrices[k];
    if (matrix.empty()) matrix = Matrix(1, 1);
    std::ranges::transform(matrix.elements(), matrix.elements().begin(), FiniteOrZero);
    if (k < MatrixTable::kReserved) {
      matrices.Replace(static_cast<MatrixId>(k), std::move(matrix));
    } else if (!name.empty() && !matrices.is_full()) {
      matrices.Set(name, std::move(matrix));
    }
  }
  const std::string& third = image.matrices[2].name;
  matrices.Rename(matrix_id::kThirdResult, third.empty() ? "SIGMA" : third);
}

void RestoreProcedures(ProcedureLibrary& library, ProjectImage& image) {
  RemoveAllBut(library, 0);
  for (auto& [name, procedure] : image.procedures) library.Set(name, std::move(procedure));
  library.current.reset();
  if (!image.current_procedure.empty()) library.current = std::move(image.current_procedure);
}

// A set-up that names no variable is dropped.
template <class Variables, std::size_t N>
std::optional<Variables> SetupOf(const std::optional<std::array<std::int32_t, N>>& numbers,
                                 const DataAreaState& data) {
  // Numbers count from 0 for ONE. With four entries, 0 to 3 pass, and a single 4 or -1 drops the
  // whole set-up.
  const auto exists = [&](std::int32_t v) {
    return v >= 0 && static_cast<std::size_t>(v) < data.size();
  };
  if (!numbers || !std::ranges::all_of(*numbers, exists)) return std::nullopt;
  return std::apply([&](auto... v) { return Variables{data.ids()[v]...}; }, *numbers);
}

// Of rows 2, 5 and 900 in an area of 300, 2 and 5 remain. If none remain, the sample is the filled
// rows, or the whole area when nothing is filled.
Sample MakeSample(std::vector<std::size_t> rows, const DataAreaState& data) {
  std::erase_if(rows, [&](std::size_t row) { return row >= data.rows(); });
  if (!rows.empty()) return Sample::OfRows(std::move(rows));
  return Sample::Range(0, data.filled_rows() > 0 ? data.filled_rows() : data.rows());
}

}  // namespace

// With 1000 cells, 50 rows and 4 variables, 20 columns fit and 14 are wanted, so a saved capacity
// of 12 is widened to 20. With 500 cells only 10 fit, so a saved capacity of 6 stays and gives 83
// rows.
std::optional<DataAreaShape> FitDataArea(const ProjectImage& image, std::size_t cells) {
  const std::size_t variables = std::max<std::size_t>(image.variables.size(), 1);
  const auto columns_beside = [&](std::size_t rows) {
    return std::min(cells / std::max<std::size_t>(rows, 1), kMaxVariables);
  };
  if (columns_beside(image.rows) < variables) return std::nullopt;
  // Empty rows of the sample are kept too, if that leaves room to work.
  std::size_t needed = std::max(image.rows, image.sample.empty() ? 0 : image.sample.back() + 1);
  const std::size_t wanted = std::min(variables + kWorkColumns, kMaxVariables);
  if (columns_beside(needed) < wanted) needed = image.rows;

  // Not below variables on either path here, which std::clamp needs of its bounds.
  const std::size_t widest = columns_beside(needed);
  const bool widened = image.column_capacity < widest && widest >= wanted;
  const std::size_t columns =
      widened ? widest : std::clamp(image.column_capacity, variables, widest);
  return DataAreaShape{std::min(cells / columns, kMaxRows), widened && image.column_capacity > 0};
}

void RestoreSession(Engine& engine, ProjectImage& image, std::size_t rows,
                    const ProjectExtension& extension) {
  const MissingValue missing = MissingValueOf(image);
  DataAreaState data = MakeDataArea(engine.data(), image, rows, missing);
  const TermCodes codes(data, image);
  ScalarTable scalars = MakeScalars(engine.scalars(), image);
  NamelistTable namelists = MakeNamelists(engine.namelists(), image, codes);
  RequireMatricesFit(image);

  // These variables get written to, so they cannot be ONE.
  if (image.panel && image.panel->back() == 0) image.panel.reset();
  if (image.choice && (*image.choice)[2] == 0) image.choice.reset();

  // Compared while the engine still holds the old area.
  if (missing.code != engine.data().missing().code) {
    ReportMissingValueChange(engine, missing.code, MissingValueChange::ByCalc);
  }
  engine.data() = std::move(data);
  engine.scalars() = std::move(scalars);
  engine.namelists() = std::move(namelists);
  // This and the set-ups below read engine.data(), so the new area has to be in place.
  engine.sample() = MakeSample(std::move(image.sample), engine.data());
  engine.table<InteractionTable>().in_namelists = codes.interactions();
  engine.table<ObservationLabels>() = std::move(image.labels);
  engine.table<PanelSetup>().variables = SetupOf<PanelSetup::Variables>(image.panel, engine.data());
  engine.table<ChoiceSetup>().variables =
      SetupOf<ChoiceSetup::Variables>(image.choice, engine.data());
  engine.table<CarriedWords>() = image.carried;
  if (image.seed) engine.table<RandomGenerator>().SetRandomSeed(FiniteOrZero(*image.seed));
  RestoreProcedures(engine.table<ProcedureLibrary>(), image);
  extension.load(engine, image, codes);
  RestoreCarriedTables(engine, image);
  // Comes last, since extension.load first takes its own matrices out of the image.
  RestoreMatrices(engine.matrices(), image);
}

}  // namespace rorode
