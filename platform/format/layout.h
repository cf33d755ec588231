// A parsed format string, and the walk through its edit descriptors that reading and writing share.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rorode::format {

// Users write formats, so whatever a format can make large is limited.
inline constexpr int kMaxFieldWidth = 10'000;
inline constexpr int kMaxRepeatCount = 1'000'000;
inline constexpr int kMaxScaleFactor = 99;
inline constexpr std::size_t kMaxGroupDepth = 16;
inline constexpr std::size_t kMaxRecordLength = 1 << 22;
inline constexpr int kMaxStepsBetweenValues = 10'000;

enum class Edit : std::uint8_t {
  // These take a value.
  kText,        // Aw
  kInteger,     // Iw, Iw.m
  kLogical,     // Lw
  kFixed,       // Fw.d
  kExponent,    // Ew.d, Ew.dEe
  kDouble,      // Dw.d
  kScientific,  // ESw.d
  kGeneral,     // Gw.d
  // These do not.
  kLiteral,        // 'text', "text", nHtext
  kRight,          // nX, TRn
  kLeft,           // TLn
  kColumn,         // Tn
  kNewRecord,      // "/"
  kColon,          // ":" ends the format when no values remain
  kScale,          // kP
  kPlusShown,      // SP
  kPlusHidden,     // SS, S
  kBlanksZero,     // BZ
  kBlanksIgnored,  // BN
  kGroupStart,
  kGroupEnd,
};

struct Descriptor {
  static constexpr int kAbsent = -1;

  Edit edit;
  int repeat = 1;
  int width = kAbsent;   // also the n of X, T, TL and TR, the k of P, and a literal's length
  int digits = kAbsent;  // d, or the m of Iw.m
  int exponent_digits = kAbsent;
  std::size_t literal_start = 0;

  bool takes_value() const { return edit <= Edit::kGeneral; }
};

class Layout {
 public:
  // Throws FormatError. Whatever follows the closing parenthesis is ignored.
  explicit Layout(std::string_view text);

  const std::vector<Descriptor>& descriptors() const { return descriptors_; }
  std::string_view literal(const Descriptor& descriptor) const;
  // Where the walk resumes when values remain at the end: the last outermost group, or the start.
  std::size_t reversion_point() const { return reversion_point_; }

 private:
  class Parser;

  std::vector<Descriptor> descriptors_;
  std::string literals_;
  std::size_t reversion_point_ = 0;
};

// What the descriptors passed so far have switched on.
struct EditModes {
  int scale = 0;
  bool plus_shown = false;
  bool blanks_zero = false;
};

// One pass of a list of values through a layout. It unrolls repeats and reversion, and keeps the
// column and the modes; the caller sees only values, literals and changes of record.
class LayoutWalk {
 public:
  explicit LayoutWalk(const Layout& layout) : layout_(layout) {}

  // The next descriptor that the caller must act on, or null when the pass is over.
  const Descriptor* Next(bool values_remain);
  // Moves past a field and returns the column, from 0, at which it starts.
  std::size_t TakeColumns(std::size_t width);

  std::size_t column() const { return column_; }
  const EditModes& modes() const { return modes_; }

 private:
  struct OpenGroup {
    std::size_t first;
    int passes_left;
  };

  const Descriptor* Step();
  const Descriptor* Revert();
  void Apply(const Descriptor& control);

  const Layout& layout_;
  std::size_t position_ = 0;
  int repeats_done_ = 0;
  std::array<OpenGroup, kMaxGroupDepth> groups_;
  std::size_t depth_ = 0;
  int steps_since_value_ = 0;
  bool value_since_reversion_ = false;
  std::size_t column_ = 0;
  EditModes modes_;
};

}  // namespace rorode::format
