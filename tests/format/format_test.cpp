/*
 * Checks output and input through Fortran-style formats. Output turns a format and values into
 * records, which are compared with a table or with literal texts. Input draws records from a
 * source, on demand, until the wanted numbers or fields are filled, and tells bad data, reported
 * as a status, from a bad format, which throws.
 */
#include "format/format.h"

#include <gmock/gmock.h>

#include <fstream>
#include <sstream>

#include "format/input.h"

namespace rorode::format {
namespace {

using testing::ElementsAre;

// Each row has a format, its values, and the records that gfortran 12 (-fno-sign-zero) writes.
TEST(FormattedOutput, AgreesWithAFortranCompiler) {
  std::ifstream table("format/written_fields.tsv");
  // Without the table the loop would run zero times and the test would pass.
  ASSERT_TRUE(table);
  std::string layout, list, expected;
  while (getline(table, layout, '\t') && getline(table, list, '\t') && getline(table, expected)) {
    std::vector<Value> values;
    std::istringstream words(list);
    for (std::string word; words >> word;) {
      // The decimal point alone decides the kind: "2" becomes an integer and "2." a real number.
      values.push_back(word.find('.') == word.npos ? Value(std::stol(word)) : std::stod(word));
    }
    std::string written;
    for (const std::string& record : WriteRecords(layout, values)) written += record + "|";
    EXPECT_EQ(written, expected) << layout << " " << list;
  }
}

TEST(FormattedOutput, TakesTextsRangesAndNumbersOfEitherKind) {
  // A4 pads on the right, A2 cuts "xyz" to "xy", and A alone takes the length of its text.
  EXPECT_EQ(Text("(A4,A2,A,L2,2X)", "ab", "xyz", '!', true), "ab  xy! T  ");
  EXPECT_EQ(Text("(F4.1,I3)", 2, 3.0), " 2.0  3");
  EXPECT_THAT(Records("(2F4.1)", std::vector{1.0, 2.0, 3.0}), ElementsAre(" 1.0 2.0", " 3.0"));
}

TEST(FormattedOutput, RefusesBadAndHostileFormats) {
  // Formats such as "()" or "(F8.2,('x'))" could be repeated forever without taking the next
  // value. Those with huge repeat counts would expand enormously.
  for (const char* layout : {"",
                             "F8.2",
                             "(F8.2",
                             "(F8)",
                             "(Q3)",
                             "('open)",
                             "(9Hab)",
                             "(0F8.2)",
                             "(T0,F8.2)",
                             "(E9.0)",
                             "(F99999999999.2)",
                             "()",
                             "('no field')",
                             "(F8.2,('x'))",
                             "(A8)",
                             "(I5)",
                             "(9PE12.3)",
                             "(999999(999999(999999())),F8.2)",
                             "(999999/)",
                             "(99(999999X),F8.2)",
                             "(((((((((((((((((((F8.2)))))))))))))))))))"}) {
    EXPECT_THROW(Records(layout, 1.5, 2.5), FormatError) << layout;
  }
}

RecordSource SourceOf(std::vector<std::string> records) {
  // The closure owns the records and its position, so the views it returns last only as long as
  // the source itself.
  return [records, next = std::size_t{0}]() mutable -> std::optional<std::string_view> {
    if (next == records.size()) return std::nullopt;
    return records[next++];
  };
}

TEST(FormattedInput, ReadsNumbers) {
  const struct {
    const char* layout;
    std::vector<std::string> records;
    std::vector<double> numbers;
  } cases[] = {
      {"(3F5.2)", {"12345 1.5  -7"}, {123.45, 1.5, -0.07}},
      {"(4E8.1)", {"  1.5E+2  1.5d-1   1.5+1    15E1"}, {150, 0.15, 15, 15}},
      {"(I2,2X,I3,T1,F1.0,T40,F5.0)", {"12xx-34"}, {12, -34, 1, 0}},
      {"(F4.0,BZ,F4.0)", {"1 2 1 2 "}, {12, 1020}},
      {"(2P,2F6.0)", {"  150. 1.5E0"}, {1.5, 1.5}},
      {"(3F8.0)", {"1,2.5,3"}, {1, 2.5, 3}},
      {"(I1/(2I1))", {"19", "239", "4"}, {1, 2, 3, 4}},
      {"(F9.0/)", {"1e-999"}, {0}},
  };
  for (const auto& [layout, records, expected] : cases) {
    // Starts from -1, so that a number never stored is not mistaken for an expected zero.
    std::vector<double> numbers(expected.size(), -1);
    EXPECT_EQ(InputFormat(layout).ReadNumbers(SourceOf(records), numbers), ReadStatus::kComplete);
    EXPECT_EQ(numbers, expected) << layout;
  }
}

TEST(FormattedInput, ReportsBadFieldsAndTheEndOfTheData) {
  const InputFormat format("(F8.0)");
  std::vector<double> numbers(2);
  for (const char* field : {"abc", "1.2.3", "1e999", "NaN", "1e+x", "--1"}) {
    EXPECT_EQ(format.ReadNumbers(SourceOf({field}), numbers), ReadStatus::kBadField) << field;
  }
  // Two numbers are wanted, but the single record supplies one.
  EXPECT_EQ(format.ReadNumbers(SourceOf({"1"}), numbers), ReadStatus::kEndOfData);
  EXPECT_THROW(InputFormat("(A3)").ReadNumbers(SourceOf({"1"}), numbers), FormatError);
}

TEST(FormattedInput, ReadsTextsBesideNumbers) {
  using Field = InputFormat::Field;
  // In a text field the comma is an ordinary character, though it ends a numeric field early.
  // "125" under F3.1 is 12.5, and "xy" is padded to four.
  EXPECT_THAT(InputFormat("(A3,F3.1,A4)").ReadFields(SourceOf({"a,b125xy"}), 3).values,
              ElementsAre(Field("a,b"), Field(12.5), Field("xy  ")));
}

}  // namespace
}  // namespace rorode::format
