// libFuzzer's entry to the readers of data and project files. See run.sh.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "data/project/project_file.h"
#include "data/readers/sheet.h"
#include "data/readers/stata_file.h"
#include "format/bytes.h"

namespace rorode {
namespace {

// READ refuses sheets beyond the data area before it makes a table of them.
void Tabulate(Sheet sheet) {
  if (sheet.rows < 1 || sheet.columns < 1 || sheet.rows > 2000 || sheet.columns > 200) return;
  sheet.ToTable({.label_field = 0});
  sheet.TakeNames();
  sheet.ToTable({});
}

void Load(std::string_view bytes) {
  const ProjectForm form = RecognizeProjectFile(bytes);
  if (form == ProjectForm::OlderSession) {
    ReadOlderSession(bytes);
  } else if (form == ProjectForm::DosSave) {
    ReadDosSaveFile(bytes, [&](const std::string&) { return std::string(bytes); });
  } else {
    ReadProjectFile(bytes, form);
  }
}

void Read(std::string_view kind, std::string_view bytes) {
  if (kind == "wks") Tabulate(ReadWksFile(bytes));
  if (kind == "dif") Tabulate(ReadDifFile(bytes));
  if (kind == "xls") Tabulate(ReadXlsFile(bytes));
  if (kind == "dta") StataFile(bytes, 0).ToTable({.label_field = 0});
  if (kind == "vsw") Load(bytes);
}

}  // namespace
}  // namespace rorode

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    rorode::Read(std::getenv("FUZZ_KIND"), {reinterpret_cast<const char*>(data), size});
  } catch (const rorode::ReadFailure&) {
  } catch (const rorode::InvalidProject&) {
  } catch (const rorode::format::DamagedData&) {
  }
  return 0;
}
