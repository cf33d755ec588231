// The fixed numbers of the project file. docs/project-files.md lists its sections.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace rorode::project_layout {

inline constexpr std::int32_t kVersion = -61;
inline constexpr std::int32_t kOtherVersion = 900;
inline constexpr std::int32_t kDoublePrecisionRows = 800;

inline constexpr std::size_t kNameWidth = 8;
inline constexpr std::size_t kLabelWidth = 16;
inline constexpr std::size_t kCarriedTextWidth = 2 + 127;
inline constexpr std::size_t kExecutionStateSize = 7 * 8 + 7 * 4;

inline constexpr std::size_t kScalarsInSection = 50;
inline constexpr std::string_view kFurtherScalars = "scalars_";

// Where the four matrices of the system lie in the pool, from 1.
using PoolOffsets = std::array<std::size_t, 4>;
inline constexpr PoolOffsets kPoolOffsets = {1, 151, 22'651, 26'651};
inline constexpr PoolOffsets kOldPoolOffsets = {1, 151, 10'151, 14'151};
// The names section has an entry for the third to the hundredth matrix, and for any carriers
// beyond.
inline constexpr std::size_t kMatrixSlots = 100;

inline constexpr std::size_t kLongestTextInPlace = 2500;  // longer procedures go behind the rows
inline constexpr std::string_view kClosingCommand = "STOP$";
inline constexpr std::int32_t kClosingLineNumber = 9999;

inline constexpr std::size_t kFlagsPerWord = 30;
inline constexpr std::int32_t kFlagCapacity = 135'000;
inline constexpr double kLabelMarker = -98765432.1;

// The set-up block, and the places of its words, from 0.
using SetupBlock = std::array<std::int32_t, 220>;
inline constexpr std::size_t kPanelWord = 0;
inline constexpr std::int32_t kPanelMark = 2252008;
inline constexpr std::size_t kPanelNamesWord = 3;
inline constexpr std::size_t kScalarNamesWord = 20;
inline constexpr std::size_t kScalarCountWord = 120;
inline constexpr std::size_t kChoiceWord = 121;
inline constexpr std::int32_t kChoiceMark = 2252009;
inline constexpr std::size_t kChoiceActiveWord = 126;
// After this mark stand the number of rows and whether labels or procedures follow them, by which a
// file that was cut short between two rows is known.
inline constexpr std::size_t kExtentWord = 217;
inline constexpr std::int32_t kExtentMark = 2252026;

}  // namespace rorode::project_layout
