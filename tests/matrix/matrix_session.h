// Tables of matrix expressions with their values or their errors.
#pragma once

#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/text.h"
#include "support/session.h"

namespace rorode {

// Expressions run as real commands, so the tables also cover parsing and the storing of results.
class MatrixSession : public testing::Test, public Session {
 protected:
  using Session::Run;

  struct Value {
    std::string expression;
    std::string rows;  // "1,2/3,4"
    // Relative for expected values above 1 in size and absolute below: by default 1e40 may be off
    // by 1e31, and 0.2 by 1e-9.
    double tolerance = 1e-9;
  };

  struct Refusal {
    std::string statement;
    std::vector<int> messages;
  };

  void ExpectValues(const std::vector<Value>& table) {
    for (const auto& [expression, rows, tolerance] : table) {
      SCOPED_TRACE(expression);
      // The expression may contain semicolons and further statements; what counts is the value
      // that OUT has at the end.
      Run("MATRIX;out=" + expression + "$");
      const Matrix result = NamedMatrix("OUT");
      const auto expected = Split(rows, '/');
      // A wrong shape leaves the function, so later entries of the table are not run.
      ASSERT_EQ(result.rows(), expected.size());
      for (size_t i = 0; i < result.rows(); ++i) {
        const auto row = Split(expected[i], ',');
        ASSERT_EQ(result.columns(), row.size());
        for (size_t j = 0; j < row.size(); ++j) {
          const double value = std::stod(std::string(row[j]));
          EXPECT_NEAR(result(i, j), value, tolerance * std::max(1.0, std::abs(value)));
        }
      }
    }
  }

  // A statement without "=" is assigned to OUT, which must survive its failure.
  void ExpectRefusals(const std::vector<Refusal>& table) {
    Run("MATRIX;out=[7,8/9,10]$");
    const Matrix before = NamedMatrix("OUT");
    for (const auto& [statement, messages] : table) {
      const std::string target = Contains(statement, "=") ? "" : "out=";
      // The message numbers must agree in full and in order, not merely contain the expected one.
      EXPECT_EQ(Errors("MATRIX;" + target + statement + "$"), messages) << statement;
      EXPECT_EQ(NamedMatrix("OUT"), before) << statement;
    }
  }
};

}  // namespace rorode
