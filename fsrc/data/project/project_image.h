// A session as project files hold it: by names and numbers, with nothing that knows the engine.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/data_tables.h"
#include "common/procedure_library.h"
#include "numerics/matrix.h"

namespace rorode {

// Words of the file that only other versions of the program use. They are written as they were
// read: engine.table<CarriedWords>().
struct CarriedWords {
  double number = 0;
  std::string text;
};

struct ProjectImage {
  struct Scalar {
    std::string name;
    double value;
  };
  struct NamedMatrix {
    std::string name;
    Matrix elements;
  };
  struct NamedProcedure {
    std::string name;
    Procedure procedure;
  };
  struct Namelist {
    std::string name;
    std::vector<std::int32_t> members;  // see TermCodes
  };
  struct HeldEquation {
    std::int32_t kind;
    std::int32_t dependent;
    Vector coefficients;
    std::vector<std::int32_t> regressors;
    std::vector<float> means_and_covariance;  // none in the oldest files
  };

  std::vector<Scalar> scalars;
  // The four of the system, the user's, and those that carry the tables without a section.
  std::vector<NamedMatrix> matrices;
  std::optional<HeldEquation> held_equation;
  std::vector<std::string> current_procedure;
  std::vector<NamedProcedure> procedures;
  std::vector<Namelist> namelists;
  // Variable numbers, with 0 for ONE.
  std::optional<std::array<std::int32_t, 2>> panel;
  std::optional<std::array<std::int32_t, 4>> choice;

  std::size_t cells = 0;
  std::size_t row_capacity = 0;
  std::size_t column_capacity = 0;
  std::size_t filled_rows = 0;
  std::size_t rows = 0;  // in the file
  std::vector<std::string> variables;
  std::vector<Vector> columns;
  std::vector<std::size_t> sample;
  ObservationLabels labels;

  bool is_old_layout = false;  // of the older session files, or of the first project files
  CarriedWords carried;
  std::optional<double> seed;

  void AddCarrier(std::string_view name, Matrix elements);
  // Takes it out of the list of matrices.
  std::optional<Matrix> TakeCarrier(std::string_view name);
};

// A file that is cut short throws format::DamagedData instead.
struct InvalidProject : std::exception {
  bool too_many_variables = false;
};

// A number from a carrier, if it is a whole one from 0 to `most`.
std::optional<std::size_t> CountIn(double element, std::size_t most);

}  // namespace rorode
