// Lines that are put together first and then shown as one block: results boxes and tables.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "format/format.h"

namespace rorode {

class ReportLines {
 public:
  // A box of `width` columns that has its top rule. Lines added to it are framed.
  static ReportLines StartFramedBox(std::size_t indent, std::size_t width);

  void AddText(std::string_view text);

  template <class... Items>
  void AddLine(std::string_view layout, const Items&... items) {
    for (const std::string& record : format::Records(layout, items...)) AddText(record);
  }

  // A rule across a framed box: between its sections, and to close it.
  void AddBoxRule();

  // Turns a closed box into a plain listing between two rules.
  void StripBoxFrame();

  const std::vector<std::string>& lines() const { return lines_; }
  bool empty() const { return lines_.empty(); }

 private:
  std::vector<std::string> lines_;
  std::size_t indent_ = 0;
  std::size_t frame_width_ = 0;  // 0: not a framed box
};

}  // namespace rorode
