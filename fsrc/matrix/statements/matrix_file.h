// MPUT and MGET: the whole matrix table in a file.
//
// The file is little-endian. It has a signature of 20 characters, twice; the number of matrices;
// 100 names of 8 characters; 100 offsets into a pool, 100 row counts and 100 column counts, of 4
// bytes each; and then the elements of each matrix, row by row, as doubles.
#pragma once

#include <string>

namespace rorode {
class Engine;
}

namespace rorode::matrix {

void SaveMatrices(Engine& engine, const std::string& path);
// Replaces the whole table, or else changes nothing.
void LoadMatrices(Engine& engine, const std::string& path);

}  // namespace rorode::matrix
