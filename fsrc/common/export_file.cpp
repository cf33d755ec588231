/*
 * Wraps a writer that may be absent: without one, writing does nothing, and flushing and closing
 * report success.
 */
#include "common/export_file.h"

#include "format/files.h"

namespace rorode {

ExportFile::ExportFile() = default;
ExportFile::~ExportFile() = default;

bool ExportFile::Open(const std::string& path) {
  file_.reset();
  std::optional<format::FileWriter> writer = format::FileWriter::Open(path);
  if (writer) file_ = std::make_unique<format::FileWriter>(std::move(*writer));
  return is_open();
}

void ExportFile::WriteLine(std::string_view line) {
  if (file_) file_->WriteLine(line);
}

bool ExportFile::Flush() {
  if (!file_ || file_->Flush()) return true;
  // A failed flush drops the writer, so later lines are ignored and a later Close reports success.
  file_.reset();
  return false;
}

bool ExportFile::Close() {
  const bool sound = !file_ || file_->Close();
  file_.reset();
  return sound;
}

}  // namespace rorode
