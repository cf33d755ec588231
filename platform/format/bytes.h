// Little-endian binary data, as a plain stream or as records with their length before and after.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace rorode::format {

static_assert(std::endian::native == std::endian::little);

// The data end too soon, or a record's two lengths differ.
class DamagedData : public std::runtime_error {
 public:
  DamagedData() : std::runtime_error("The file is damaged or cut short") {}
};

template <class T>
concept BinaryNumber = std::is_arithmetic_v<T> && !std::is_same_v<T, bool>;

// Reads from bytes that it does not own. Whatever would pass their end throws DamagedData, before
// anything is allocated, so a count from the file may be passed as it is.
class ByteReader {
 public:
  explicit ByteReader(std::string_view bytes) : bytes_(bytes) {}

  std::size_t position() const { return position_; }
  std::size_t remaining() const { return bytes_.size() - position_; }
  bool at_end() const { return remaining() == 0; }

  void Seek(std::size_t position);
  void Skip(std::size_t count) { Bytes(count); }
  std::string_view Bytes(std::size_t count);
  // A field of fixed width, without the blanks or NULs that pad it.
  std::string_view Text(std::size_t width);
  // The content of the next record.
  ByteReader Record();

  template <BinaryNumber T>
  T Read() {
    T value;
    std::memcpy(&value, Bytes(sizeof value).data(), sizeof value);
    return value;
  }

  template <BinaryNumber T>
  std::vector<T> ReadArray(std::size_t count) {
    if (count > remaining() / sizeof(T)) throw DamagedData();
    std::vector<T> values(count);
    if (count > 0) std::memcpy(values.data(), Bytes(count * sizeof(T)).data(), count * sizeof(T));
    return values;
  }

 private:
  std::string_view bytes_;
  std::size_t position_ = 0;
};

// The type is always spelled out, since it is the file's layout: Write<std::int32_t>(rows).
class ByteWriter {
 public:
  const std::string& bytes() const { return bytes_; }
  void Clear() { bytes_.clear(); }

  void Bytes(std::string_view bytes) { bytes_ += bytes; }
  // Cut, or padded with blanks, to the width.
  void Text(std::string_view text, std::size_t width);
  // Throws std::length_error for 2 GB or more.
  void Record(std::string_view content);

  template <BinaryNumber T>
  void Write(std::type_identity_t<T> value) {
    WriteArray<T>({&value, 1});
  }

  template <BinaryNumber T>
  void WriteArray(std::span<const std::type_identity_t<T>> values) {
    Bytes({reinterpret_cast<const char*>(values.data()), values.size_bytes()});
  }

 private:
  std::string bytes_;
};

}  // namespace rorode::format
