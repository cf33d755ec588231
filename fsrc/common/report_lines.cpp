/*
 * Builds a block of text lines, framed when it was started as a box and plain otherwise. The frame
 * width decides how each line is written, and 0 means no frame; a finished box can be turned into
 * a plain listing afterwards.
 */
#include "common/report_lines.h"

#include <algorithm>

#include "common/text.h"

namespace rorode {

ReportLines ReportLines::StartFramedBox(std::size_t indent, std::size_t width) {
  ReportLines box;
  box.indent_ = indent;
  // The frame takes four columns, "| " and " |", so a smaller width would make the unsigned
  // subtraction in AddText wrap round.
  box.frame_width_ = std::max<std::size_t>(width, 4);
  box.AddBoxRule();
  return box;
}

void ReportLines::AddText(std::string_view text) {
  text = TrimRight(text);
  if (frame_width_ == 0) {
    lines_.emplace_back(text);
    return;
  }
  // A text one longer than the room takes the blank before the right frame. A longer one pushes
  // the frame out; it is never cut.
  if (text.size() + 3 == frame_width_) {
    lines_.push_back(std::string(indent_, ' ') + "| " + std::string(text) + "|");
    return;
  }
  const std::size_t inner = std::max(frame_width_ - 4, text.size());
  lines_.push_back(std::string(indent_, ' ') + "| " + LeftJustifyText(text, inner) + " |");
}

void ReportLines::AddBoxRule() {
  if (frame_width_ == 0) return;
  lines_.push_back(std::string(indent_, ' ') + '+' + std::string(frame_width_ - 2, '-') + '+');
}

void ReportLines::StripBoxFrame() {
  if (lines_.size() < 2 || !Trim(lines_[1]).starts_with('|')) return;
  const std::string& first = lines_[1];
  const auto blank_at = [&](std::size_t i) { return i >= first.size() || first[i] == ' '; };
  const std::size_t margin = 1 + blank_at(1) + blank_at(2);

  // The first and last lines are the box's rules, which are replaced below.
  for (std::size_t i = 1; i + 1 < lines_.size(); ++i) {
    std::string& line = lines_[i];
    if (line.size() > 1 && line.ends_with('|')) line.pop_back();
    line = std::string(TrimRight(line.erase(0, margin)));
  }
  lines_.front() = lines_.back() = std::string(66, '-');
  frame_width_ = 0;
}

}  // namespace rorode
