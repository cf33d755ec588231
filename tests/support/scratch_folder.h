// A new, empty folder that is the current one for as long as the object lives.
#pragma once

#include <string>
#include <string_view>

namespace rorode {

class ScratchFolder {
 public:
  ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder();

  void Write(const std::string& name, std::string_view content) const;
  // Throws if there is no such file.
  std::string Read(const std::string& name) const;
  // Copies in the files of a folder of the project, such as "tests/cases/choice".
  void CopyFrom(const std::string& folder) const;

 private:
  std::string path_;
  std::string previous_;
};

// The full path of a file or folder of the project.
std::string ProjectPath(std::string_view relative);

}  // namespace rorode
