/*
 * Saves the engine's matrix table to a file and brings it back. Saving encodes the table into one
 * string of bytes and writes that. Loading goes the other way in three steps: Decode checks the
 * bytes and turns them into entries, Restored merges these into a copy of the table, and the copy
 * is assigned to the engine last. A failure in any step therefore leaves the engine's table alone.
 * Encode and Decode must agree on the order and width of the fields, and both use RoomTaken to
 * account for the pool.
 */
#include "matrix/statements/matrix_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "common/engine.h"
#include "common/matrix_table.h"
#include "common/names.h"
#include "format/bytes.h"
#include "format/files.h"
#include "matrix/fault.h"
#include "numerics/linear_algebra.h"

namespace rorode::matrix {
namespace {

constexpr std::string_view kSignature = "1234567890ABCDEFGHIJ1234567890ABCDEFGHIJ";
constexpr size_t kEntries = MatrixTable::kCapacity;
// B, VARB and the third result have this room in the pool, whatever their sizes.
constexpr std::array<size_t, 3> kFixedRoom = {kMaxParameters, kMaxParameters* kMaxParameters, 4000};

constexpr std::string_view kCannotOpen = "Error occurred attempting to open file for MGET/MPUT";
constexpr std::string_view kCannotTransfer = "Error occurred in READ/WRITE during MGET or MPUT";

// Places from the fourth on take just their own size, so a 2 by 3 matrix there takes 6 elements.
size_t RoomTaken(size_t place, const Matrix& value) {
  return place < kFixedRoom.size() ? kFixedRoom[place] : value.size();
}

struct Entry {
  std::string name;
  Matrix value;
};

std::string Encode(const MatrixTable& table) {
  const std::span<const MatrixId> ids = table.ids();
  std::array<std::int32_t, kEntries> offsets{}, rows{}, columns{};
  // Offsets count from 1. The first matrix is at 1 and the second at 1 + kMaxParameters, however
  // small the first is.
  size_t offset = 1;
  for (size_t k = 0; k < ids.size(); ++k) {
    // The checked access throws if the table has more than kEntries matrices, before the unchecked
    // writes below could pass the end of their arrays.
    offsets.at(k) = static_cast<std::int32_t>(offset);
    rows[k] = static_cast<std::int32_t>(table[ids[k]].rows());
    columns[k] = static_cast<std::int32_t>(table[ids[k]].columns());
    offset += RoomTaken(k, table[ids[k]]);
  }
  format::ByteWriter file;
  file.Bytes(kSignature);
  file.Write<std::int32_t>(static_cast<std::int32_t>(ids.size()));
  for (size_t k = 0; k < kEntries; ++k) {
    // Unused places get an empty name, and zeros in the three arrays below, so the part before the
    // elements has the same length in every file.
    file.Text(k < ids.size() ? table.name(ids[k]) : "", kNameLength);
  }
  for (const auto& field : {offsets, rows, columns}) file.WriteArray<std::int32_t>(field);
  // The elements are packed one matrix after another. The room held for the first three shows in
  // the offsets and not as gaps in the file.
  for (const MatrixId id : ids) file.WriteArray<double>(table[id].elements());
  return file.bytes();
}

void RequireSound(bool sound) {
  if (!sound) throw format::DamagedData();
}

// Any name that the table can hold, those that the program gives its results included.
bool IsStorableName(std::string_view name) {
  // Refuses blanks, control characters and bytes above the ASCII range. The last fail whether char
  // is signed or not: as negative numbers they are below the blank, otherwise they are above the
  // upper bound.
  return !name.empty() && std::ranges::all_of(name, [](char c) { return c > ' ' && c < '\x7f'; });
}

std::vector<Entry> Decode(format::ByteReader file) {
  // Reading as unsigned turns a negative count into a huge one, which the next check refuses.
  const size_t count = file.Read<std::uint32_t>();
  RequireSound(count >= MatrixTable::kReserved && count <= kEntries);
  std::vector<Entry> entries(kEntries);
  for (Entry& entry : entries) entry.name = file.Text(kNameLength);
  // The names of unused places had to be read to move past them, and are dropped here.
  entries.resize(count);
  const auto offsets = file.ReadArray<std::uint32_t>(kEntries);
  const auto rows = file.ReadArray<std::uint32_t>(kEntries);
  const auto columns = file.ReadArray<std::uint32_t>(kEntries);

  size_t pool_used = 0;
  for (size_t k = 0; k < count; ++k) {
    // The shape is checked before it is used to size a read. The product below is then formed in
    // size_t.
    RequireSound(Fits(rows[k], columns[k]));
    Matrix& value = entries[k].value;
    value = Matrix(rows[k], columns[k], file.ReadArray<double>(size_t{rows[k]} * columns[k]));
    pool_used += RoomTaken(k, value);
    // The first test can fail only in the first three places, where the room is fixed. The last
    // allows for offsets that count from 1: a matrix that ends on the pool's last element gives
    // exactly kPoolElements + 1. Elements are read in sequence, so the offset is not used to find
    // them.
    RequireSound(value.size() <= RoomTaken(k, value) && pool_used <= MatrixTable::kPoolElements &&
                 offsets[k] + value.size() <= MatrixTable::kPoolElements + 1);
    RequireSound(AllFinite(value.elements()));
    // Reserved places may be empty. Any other matrix needs elements and a usable name.
    RequireSound(k < MatrixTable::kReserved || (!value.empty() && IsStorableName(entries[k].name)));
  }
  RequireSound(entries[0].name == "B" && entries[1].name == "VARB");
  return entries;
}

// The file's matrices take their places in order. A name may stand twice (a model's result beside
// the user's matrix of that name), so each becomes a matrix of its own; but a LOCAL matrix, which
// is spared, takes the value saved under its name.
MatrixTable Restored(MatrixTable table, std::vector<Entry> entries) {
  table.RemoveDeletable();
  // Whatever is left after the reserved places was spared by RemoveDeletable. The ids are copied
  // because the list shrinks as its members are matched.
  std::vector<MatrixId> locals(table.ids().begin() + MatrixTable::kReserved, table.ids().end());
  const auto local_named = [&](std::string_view name) {
    return std::ranges::find_if(locals, [&](MatrixId id) { return table.name(id) == name; });
  };
  for (size_t k = 0; k < entries.size(); ++k) {
    Entry& entry = entries[k];
    if (k < MatrixTable::kReserved) {
      table.Rename(table.ids()[k], entry.name);
      table.Replace(table.ids()[k], std::move(entry.value));
    } else if (const auto local = local_named(entry.name); local != locals.end()) {
      table.Replace(*local, std::move(entry.value));
      // A matched matrix leaves the list, so a second entry with the same name is added as a new
      // matrix and does not overwrite the first.
      locals.erase(local);
    } else {
      table.Add(entry.name, std::move(entry.value));
    }
  }
  // Spared matrices that the file does not name stay beside those it brings. With 100 in the file
  // and one such matrix the total is 101, which is refused.
  Require(table.size() <= kEntries, Message::MatrixTableFull);
  return table;
}

// Names the file as it was given, and the system's reason.
[[noreturn]] void FailToOpen(const std::string& path) {
  // Must come first, as building the strings below may change errno.
  const int reason = errno;
  std::string line = "File: " + path;
  if (reason != 0) line += " (" + std::string(std::strerror(reason)) + ")";
  throw Fault(Message::MatrixFileCannotOpen, kCannotOpen).AddLine(line);
}

}  // namespace

void SaveMatrices(Engine& engine, const std::string& path) {
  std::optional<format::ReplacingFile> file = format::ReplacingFile::Open(path);
  if (!file) FailToOpen(path);
  // Both the write and the commit must succeed, and either failure gives the same message.
  Require(file->Write(Encode(engine.matrices())) && file->Commit(),
          Message::MatrixFileCannotTransfer, kCannotTransfer);
}

void LoadMatrices(Engine& engine, const std::string& path) {
  const std::optional<std::string> bytes = format::ReadWholeFile(path);
  if (!bytes) FailToOpen(path);
  // Tested apart from Decode, so that a file of another kind gets a clearer message than a damaged
  // one.
  Require(bytes->starts_with(kSignature), Message::MatrixNotASaveFile, "Not a matrix save file!");
  std::vector<Entry> entries;
  try {
    entries = Decode(format::ByteReader(std::string_view(*bytes).substr(kSignature.size())));
  } catch (const format::DamagedData&) {
    throw Fault(Message::MatrixFileCannotTransfer, kCannotTransfer);
  }

  engine.matrices() = Restored(engine.matrices(), std::move(entries));
}

}  // namespace rorode::matrix
