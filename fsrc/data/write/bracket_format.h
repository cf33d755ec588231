// A format such as [3X,2F10.3,I5]: fixed columns, in which a missing value is a lone point.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/data_area.h"

namespace rorode {

class BracketFormat {
 public:
  // Reports what is wrong with the text, and then fails.
  BracketFormat(Engine& engine, std::string_view text, std::size_t variables);

  std::string Record(VectorView values, MissingValue missing) const;

 private:
  struct Field {
    std::size_t start;
    std::size_t width;
    std::string layout;
    bool is_integer;
  };

  void AddItem(Engine& engine, std::string_view item);

  std::vector<Field> fields_;
  std::size_t columns_ = 0;
};

}  // namespace rorode
