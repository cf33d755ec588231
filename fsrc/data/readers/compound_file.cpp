/*
 * Takes one named stream out of a compound document held in memory. ReadCompoundStream reads the
 * header first, since its sector size cuts the rest of the file into a SectorSpace, then the
 * allocation table, whose links SectorSpace::Chain follows to join scattered sectors into one
 * string. The directory is itself such a chain, and its entries tell where a stream starts and how
 * long it is. A sector number that leads outside its space or table throws format::DamagedData.
 */
#include "data/readers/compound_file.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/text.h"
#include "format/bytes.h"

namespace rorode {
namespace {

using Sector = std::uint32_t;
using Links = std::vector<Sector>;  // the successor of each sector

constexpr Sector kLastOrdinarySector = 0xFFFFFFFA;
constexpr std::size_t kTableSectorsInHeader = 109;
constexpr std::size_t kDirectoryEntrySize = 128;
constexpr std::size_t kMiniSectorSize = 64;
constexpr std::uint8_t kStreamEntry = 2;

// Equal sectors, one after the other. Writers may leave the last one short.
struct SectorSpace {
  std::string_view bytes;
  std::size_t sector_size;

  std::string_view operator[](Sector sector) const {
    // Only the start is tested, so a short last sector passes: with sectors of 512 in 1000 bytes,
    // sector 1 gives 488 bytes and sector 2 throws.
    if (sector * sector_size >= bytes.size()) throw format::DamagedData();
    return bytes.substr(sector * sector_size, sector_size);
  }

  // A chain longer than the space has run in a circle.
  void Append(std::string& content, Sector sector) const {
    // Each append adds at least one byte, so a circle must run into this test, while a chain that
    // visits each sector once fills the space only with its last.
    if (content.size() >= bytes.size()) throw format::DamagedData();
    content += (*this)[sector];
  }

  std::string Chain(Sector sector, const Links& links) const {
    std::string content;
    for (; sector <= kLastOrdinarySector; sector = links[sector]) {
      // Has to come before the step of the loop reads links[sector]. A first sector above the
      // ordinary ones skips the loop and gives an empty string.
      if (sector >= links.size()) throw format::DamagedData();
      Append(content, sector);
    }
    return content;
  }
};

Links AsLinks(std::string_view bytes) {
  return format::ByteReader(bytes).ReadArray<Sector>(bytes.size() / sizeof(Sector));
}

struct Header {
  std::size_t sector_size;
  std::size_t table_sector_count;
  Sector directory;
  std::size_t mini_stream_limit;
  Sector mini_table;
  Sector more_table_sectors;
  Links table_sectors;
};

Header ReadHeader(format::ByteReader file) {
  Header header;
  file.Seek(30);
  const auto shift = file.Read<std::uint16_t>();
  if (shift != 9 && shift != 12) throw format::DamagedData();
  header.sector_size = std::size_t{1} << shift;
  file.Seek(44);
  header.table_sector_count = file.Read<std::uint32_t>();
  header.directory = file.Read<Sector>();
  file.Seek(56);
  header.mini_stream_limit = file.Read<std::uint32_t>();
  header.mini_table = file.Read<Sector>();
  file.Seek(68);
  header.more_table_sectors = file.Read<Sector>();
  file.Seek(76);
  header.table_sectors = file.ReadArray<Sector>(kTableSectorsInHeader);
  return header;
}

// The header lists the first sectors of the table. Further lists each end with a link to the next.
Links ReadAllocationTable(const Header& header, const SectorSpace& space) {
  std::string table;
  Links list = header.table_sectors;
  Sector next_list = header.more_table_sectors;
  // With 512-byte sectors a further list holds 127 sectors and a link, so a count of 300 takes 109
  // from the header, 127 from the first list and 64 from the second.
  for (std::size_t i = 0, at = 0; i < header.table_sector_count; ++i, ++at) {
    if (at == list.size()) {
      list = AsLinks(space[next_list]);
      if (list.size() < 2) throw format::DamagedData();
      next_list = list.back();
      list.pop_back();
      at = 0;
    }
    space.Append(table, list[at]);
  }
  return AsLinks(table);
}

struct DirectoryEntry {
  std::string name;
  bool is_stream;
  Sector first;
  std::size_t size;
};

DirectoryEntry ReadDirectoryEntry(format::ByteReader& directory) {
  // A reader of its own makes the offsets below count from the start of the entry and leaves
  // `directory` at the next one.
  format::ByteReader fields(directory.Bytes(kDirectoryEntrySize));
  DirectoryEntry entry;
  for (const std::uint16_t unit : fields.ReadArray<std::uint16_t>(32)) {
    if (unit == 0) break;
    entry.name += unit < 128 ? static_cast<char>(unit) : '?';
  }
  fields.Seek(66);
  entry.is_stream = fields.Read<std::uint8_t>() == kStreamEntry;
  fields.Seek(116);
  entry.first = fields.Read<Sector>();
  entry.size = fields.Read<std::uint32_t>();
  return entry;
}

}  // namespace

bool IsCompoundFile(std::string_view bytes) {
  return bytes.starts_with("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
}

std::optional<std::string> ReadCompoundStream(std::string_view bytes, std::string_view name) {
  const Header header = ReadHeader(format::ByteReader(bytes));
  // Sector 0 follows the header, which takes up one sector. The minimum keeps substr() from
  // throwing std::out_of_range when the file is shorter than that.
  const SectorSpace space{bytes.substr(std::min(header.sector_size, bytes.size())),
                          header.sector_size};
  const Links links = ReadAllocationTable(header, space);
  const std::string entries = space.Chain(header.directory, links);
  format::ByteReader directory(entries);
  const DirectoryEntry root = ReadDirectoryEntry(directory);
  while (!directory.at_end()) {
    const DirectoryEntry entry = ReadDirectoryEntry(directory);
    if (!entry.is_stream || UpperCaseText(entry.name) != UpperCaseText(name)) continue;
    std::string stream;
    if (entry.size >= header.mini_stream_limit) {
      stream = space.Chain(entry.first, links);
    } else {  // small streams lie, in small sectors, inside the stream of the root
      const std::string small_streams = space.Chain(root.first, links);
      stream = SectorSpace{small_streams, kMiniSectorSize}.Chain(
          entry.first, AsLinks(space.Chain(header.mini_table, links)));
    }
    // Chains come in whole sectors: a stream of 100 bytes arrives as 128 from small sectors and is
    // cut to 100.
    if (stream.size() < entry.size) throw format::DamagedData();
    stream.resize(entry.size);
    return stream;
  }
  return std::nullopt;
}

}  // namespace rorode
