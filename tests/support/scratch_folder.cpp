/*
 * Makes a uniquely named folder under the system's temporary one and moves the process into it;
 * destruction moves back and deletes it. The current folder belongs to the whole process, so
 * nested objects must end in reverse order.
 */
#include "support/scratch_folder.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "format/files.h"

namespace rorode {

namespace fs = std::filesystem;

ScratchFolder::ScratchFolder()
    : path_(fs::temp_directory_path() / "rorode-test-XXXXXX"), previous_(fs::current_path()) {
  // mkdtemp overwrites the six X's in place, so path_ then holds the real name.
  if (!mkdtemp(path_.data())) throw std::runtime_error("cannot make " + path_);
  fs::current_path(path_);
}

ScratchFolder::~ScratchFolder() {
  // With an error code these calls report failure without throwing, which a destructor must not
  // do.
  std::error_code ignored;
  fs::current_path(previous_, ignored);
  fs::remove_all(path_, ignored);
}

void ScratchFolder::Write(const std::string& name, std::string_view content) const {
  std::optional<format::FileWriter> file = format::FileWriter::Open(path_ + '/' + name);
  if (!file || !file->Write(content) || !file->Close()) {
    throw std::runtime_error("cannot write " + name);
  }
}

std::string ScratchFolder::Read(const std::string& name) const {
  return format::ReadWholeFile(path_ + '/' + name).value();
}

void ScratchFolder::CopyFrom(const std::string& folder) const {
  fs::copy(ProjectPath(folder), path_, fs::copy_options::recursive);
}

std::string ProjectPath(std::string_view relative) {
  // An absolute argument would replace the project's folder instead of extending it.
  return fs::path(RORODE_SOURCE_DIR) / relative;
}

}  // namespace rorode
