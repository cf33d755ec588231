// The CSV file of OPEN;EXPORT, to which commands add their tables: engine.table<ExportFile>().
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace rorode {

namespace format {
class FileWriter;
}

class ExportFile {
 public:
  ExportFile();
  ~ExportFile();

  // False if the file cannot be made.
  bool Open(const std::string& path);
  bool is_open() const { return file_ != nullptr; }

  // Does nothing when no file is open.
  void WriteLine(std::string_view line);

  // These are false if anything could not be written; the file is then closed. The command loop
  // flushes after every command and reports a failure.
  bool Flush();
  bool Close();

 private:
  std::unique_ptr<format::FileWriter> file_;
};

}  // namespace rorode
