// Runs every command file in the folders beside this file. Its comments say what must come out:
//   CALC;Peek;chk1=B(1)$  ? expect 0.25 +- 1e-6
//   ? output has: some text
// The figures come from outside the program. An error that no "output has" announces is a failure.
#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>

#include "common/text.h"
#include "support/scratch_folder.h"
#include "support/session.h"

namespace rorode {
namespace {

namespace fs = std::filesystem;

// Turns each .vsc file under tests/cases into one test, which runs the file's commands in a
// session and then reads the same text again for the expectations in its comments. Figures are
// gathered while the commands run; announced texts and errors are checked afterwards against the
// whole output.
std::vector<std::string> CaseFiles() {
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(ProjectPath("tests/cases"))) {
    if (entry.path().extension() != ".vsc") continue;
    files.push_back(entry.path().lexically_relative(ProjectPath("tests/cases")));
  }
  // Directory iteration has no specified order; sorting keeps the order of the tests stable.
  std::ranges::sort(files);
  return files;
}

// Gives nullopt where the mark is absent, but an empty string where nothing follows it.
std::optional<std::string> TextAfter(std::string_view line, std::string_view mark) {
  const size_t place = line.find(mark);
  if (place == line.npos) return std::nullopt;
  return std::string(Trim(line.substr(place + mark.size())));
}

class CommandFile : public testing::TestWithParam<std::string> {};
// Without this, GoogleTest reports a failure when no case file is found.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CommandFile);

TEST_P(CommandFile, GivesTheExpectedResults) {
  const fs::path path = "tests/cases/" + GetParam();
  const ScratchFolder folder;
  folder.CopyFrom(path.parent_path());
  const std::string commands = folder.Read(path.filename());

  Session session;
  std::vector<std::pair<std::string, double>> figures;
  // Must be set before the commands run. Each value is read as its line appears, so a later change
  // to the scalar does not alter the figure kept.
  session.on_line = [&](std::string_view line) {
    if (!line.starts_with("[CALC] CHK")) return;
    const std::string name(Trim(Before(After(line, ' '), '=')));
    figures.emplace_back(name, session.Scalar(name));
  };
  session.Errors(commands);
  const std::string output = Squeezed(session.output());

  std::vector<std::string> announced;
  for (const std::string_view line : Split(commands, '\n')) {
    if (const auto text = TextAfter(line, "? output has:")) {
      announced.push_back(Squeezed(*text));
      EXPECT_THAT(output, testing::HasSubstr(announced.back()));
    } else if (const auto figure = TextAfter(line, "? expect")) {
      const std::string name = UpperCaseText(Before(*TextAfter(line, "Peek;"), '='));
      const auto found = std::ranges::find(figures, name, &std::pair<std::string, double>::first);
      ASSERT_NE(found, figures.end()) << line << '\n' << output;
      // stod stops at the first character that cannot belong to the number: "0.25 +- 1e-6" gives
      // 0.25, and the part after "+-" the tolerance.
      EXPECT_NEAR(found->second, std::stod(*figure), std::stod(*TextAfter(*figure, "+-"))) << line;
    }
  }
  for (const std::string_view line : Split(output, '\n')) {
    const auto announces = [&](const std::string& text) { return Contains(line, text); };
    // "Error " fills positions 0 to 5, so a digit at 6 marks a numbered error.
    const bool is_error = line.starts_with("Error ") && line.size() > 6 && IsDigit(line[6]);
    EXPECT_TRUE(!is_error || std::ranges::any_of(announced, announces)) << line;
  }
}

std::string CaseName(const testing::TestParamInfo<std::string>& info) {
  std::string name(Before(info.param, '.'));
  // Test names may hold only letters, digits and underscores: "a/b-1.vsc" becomes "a_b_1".
  std::ranges::replace_if(
      name, [](char c) { return !IsLetter(c) && !IsDigit(c); }, '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandFile, testing::ValuesIn(CaseFiles()), CaseName);

}  // namespace
}  // namespace rorode
