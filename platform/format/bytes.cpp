/*
 * Reads advance through Bytes(), which checks the count against what remains before moving, while
 * writes append to one growing string.
 */
#include "format/bytes.h"

#include <utility>

namespace rorode::format {

void ByteReader::Seek(std::size_t position) {
  if (position > bytes_.size()) throw DamagedData();
  position_ = position;
}

std::string_view ByteReader::Bytes(std::size_t count) {
  if (count > remaining()) throw DamagedData();
  // The old position is used as the new one is stored: at 4, a count of 8 gives bytes 4 to 11 and
  // leaves 12.
  return bytes_.substr(std::exchange(position_, position_ + count), count);
}

std::string_view ByteReader::Text(std::size_t width) {
  std::string_view text = Bytes(width);
  while (text.ends_with(' ') || text.ends_with('\0')) text.remove_suffix(1);
  return text;
}

ByteReader ByteReader::Record() {
  const auto length = Read<std::uint32_t>();
  const ByteReader content(Bytes(length));
  if (Read<std::uint32_t>() != length) throw DamagedData();
  return content;
}

void ByteWriter::Text(std::string_view text, std::size_t width) {
  // Cutting first keeps the padding count below from wrapping under zero.
  text = text.substr(0, width);
  bytes_.append(text).append(width - text.size(), ' ');
}

void ByteWriter::Record(std::string_view content) {
  // Checked before anything is appended, so a throw leaves the earlier output unchanged.
  if (!std::in_range<std::int32_t>(content.size())) throw std::length_error("Record too long");
  const auto length = static_cast<std::int32_t>(content.size());
  Write<std::int32_t>(length);
  Bytes(content);
  Write<std::int32_t>(length);
}

}  // namespace rorode::format
