// How a matrix computation refuses its operands without knowing the engine.
#pragma once

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "common/message_table.h"

namespace rorode::matrix {

// The messages that the command reports, from the cause outwards.
class Fault : public std::exception {
 public:
  // A number of 0 is a plain line that tells more of the message before it.
  struct Diagnostic {
    int number;
    std::string text;
  };

  explicit Fault(Message message) { Add(message); }
  Fault(int number, std::string_view text) { Add(number, text); }

  Fault& Add(Message message) { return Add(static_cast<int>(message), MessageText(message)); }
  Fault& Add(int number, std::string_view text) {
    diagnostics_.push_back({number, std::string(text)});
    return *this;
  }

  Fault& AddLine(std::string_view text) { return Add(0, text); }

  const std::vector<Diagnostic>& diagnostics() const { return diagnostics_; }
  bool EndsWith(int number) const { return diagnostics_.back().number == number; }
  bool EndsWith(Message message) const { return EndsWith(static_cast<int>(message)); }

 private:
  std::vector<Diagnostic> diagnostics_;
};

inline void Require(bool condition, Message message) {
  if (!condition) throw Fault(message);
}

inline void Require(bool condition, int number, std::string_view text) {
  if (!condition) throw Fault(number, text);
}

// The most elements that a result may have, and the order of the largest square one.
inline constexpr std::size_t kResultCapacity = 50'000;
inline constexpr std::size_t kLargestOrder = 223;

inline bool Fits(std::size_t rows, std::size_t columns) {
  return rows <= kResultCapacity && columns <= kResultCapacity && rows * columns <= kResultCapacity;
}

inline void RequireRoom(std::size_t rows, std::size_t columns) {
  Require(Fits(rows, columns), Message::MatrixResultTooLarge);
}

}  // namespace rorode::matrix
