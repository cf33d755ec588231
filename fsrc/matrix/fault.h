// How a matrix computation refuses its operands without knowing the engine.
#pragma once

#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/message_table.h"

namespace rorode::matrix {

// The messages that the command reports, from the cause outwards.
class Fault : public std::exception {
 public:
  // One without a message is a plain line that tells more of the message before it.
  struct Diagnostic {
    std::optional<Message> message;
    std::string text;
  };

  Fault() = default;

  explicit Fault(Message message) { Add(message); }
  Fault(Message message, std::string_view text) { Add(message, text); }

  Fault& Add(Message message) { return Add(message, MessageText(message)); }
  Fault& Add(Message message, std::string_view text) {
    diagnostics_.push_back({message, std::string(text)});
    return *this;
  }

  Fault& AddLine(std::string_view text) {
    diagnostics_.push_back({std::nullopt, std::string(text)});
    return *this;
  }

  const std::vector<Diagnostic>& diagnostics() const { return diagnostics_; }
  bool EndsWith(Message message) const { return diagnostics_.back().message == message; }

 private:
  std::vector<Diagnostic> diagnostics_;
};

inline void Require(bool condition, Message message) {
  if (!condition) throw Fault(message);
}

inline void Require(bool condition, Message message, std::string_view text) {
  if (!condition) throw Fault(message, text);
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
