// Where the lines of a run come from.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "format/files.h"

namespace rorode {

class CommandSource {
 public:
  // For a source that prompts.
  enum class Expecting { Command, Continuation, Data };

  virtual ~CommandSource() = default;

  // The next line, without its end; nothing when the input is over.
  virtual std::optional<std::string> NextLine(Expecting expecting) = 0;
  // Whether the input stopped at a read error.
  virtual bool failed() const { return false; }
  // Someone is typing the lines, and needs no echo of them.
  virtual bool is_interactive() const { return false; }
};

class TextSource : public CommandSource {
 public:
  explicit TextSource(std::string text) : text_(std::move(text)) {}
  std::optional<std::string> NextLine(Expecting expecting) override;

 private:
  std::string text_;
  std::size_t next_ = 0;
};

class FileSource : public CommandSource {
 public:
  explicit FileSource(format::LineReader reader) : reader_(std::move(reader)) {}
  std::optional<std::string> NextLine(Expecting expecting) override;
  bool failed() const override { return reader_.failed(); }

 private:
  format::LineReader reader_;
};

}  // namespace rorode
