// SAVE and LOAD.
#pragma once

namespace rorode {

class Engine;
class TermCodes;
struct Command;
struct ProjectImage;

// The tables of the rooms above this one, which travel as further matrices of the image.
struct ProjectExtension {
  void (*save)(Engine& engine, ProjectImage& image, TermCodes& codes);
  // Replaces the tables, and takes their matrices out of the image. It does not fail: a table that
  // cannot be read is left empty.
  void (*load)(Engine& engine, ProjectImage& image, const TermCodes& codes);
};

// Changes nothing in the session, and an older file only when the new one is complete.
void RunSaveCommand(Engine& engine, const Command& command, const ProjectExtension& extension);

// Changes the session only when the whole file has been read and found sound.
void RunLoadCommand(Engine& engine, const Command& command, const ProjectExtension& extension);

}  // namespace rorode
