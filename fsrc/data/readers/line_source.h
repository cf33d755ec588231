// The lines of text data, from a file or from the command stream.
#pragma once

#include <optional>
#include <string_view>

#include "format/files.h"

namespace rorode {

class LineSource {
 public:
  virtual ~LineSource() = default;

  // The line without its end, valid until the next call; nothing after the last.
  virtual std::optional<std::string_view> Next() = 0;
  // Makes Next() give the line that it just gave once more.
  virtual void Backspace() = 0;
  // The file behind the lines, if they may be taken from it in bulk.
  virtual format::LineReader* file() { return nullptr; }
};

class FileLines final : public LineSource {
 public:
  explicit FileLines(format::LineReader reader) : reader_(std::move(reader)) {
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (reader_.PeekLines(1).starts_with(kByteOrderMark)) reader_.Skip(kByteOrderMark.size());
  }

  std::optional<std::string_view> Next() override { return reader_.Next(); }
  void Backspace() override { reader_.Backspace(); }
  format::LineReader* file() override { return &reader_; }

 private:
  format::LineReader reader_;
};

}  // namespace rorode
