// Whether the data that are read have room where they are to go.
#pragma once

#include <cstddef>

namespace rorode {

class Engine;
struct ReadOptions;

inline constexpr std::size_t kMaxCellsReadIntoMatrix = 50'000;
inline constexpr std::size_t kMaxCellsAppended = 225'000;

// Fails if they have not. A data area without variables is reshaped to fit them.
void MakeRoomForData(Engine& engine, const ReadOptions& options, std::size_t rows,
                     std::size_t variables);

}  // namespace rorode
