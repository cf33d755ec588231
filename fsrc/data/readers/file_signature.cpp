/*
 * Recognises, from a file's first bytes, zip archives, Stata files and text in UTF-16.
 * DescribeUnreadableFile tests for them in that order and returns the words for the user, or
 * nothing when no test applies or the Stata release is 113 or 114.
 */
#include "data/readers/file_signature.h"

#include <algorithm>

namespace rorode {
namespace {

constexpr std::string_view kRead = "\nXLS, CSV, TSV and Stata 114 files are read.";

std::optional<std::string> StataRelease(std::string_view start) {
  constexpr std::string_view kTag = "<stata_dta><header><release>";
  if (start.starts_with(kTag)) {
    const std::string_view rest = start.substr(kTag.size());
    return std::string(rest.substr(0, std::min(rest.find('<'), std::string_view::npos)));
  }
  constexpr unsigned char kOldest = 102;
  constexpr unsigned char kNewest = 121;
  const auto release = static_cast<unsigned char>(start.empty() ? 0 : start[0]);
  // A binary header: release, byte order (1 or 2), file type 1.
  if (start.size() >= 3 && release >= kOldest && release <= kNewest &&
      (start[1] == 1 || start[1] == 2) && start[2] == 1) {
    return std::to_string(release);
  }
  return std::nullopt;
}

bool IsUtf16(std::string_view start) {
  if (start.starts_with("\xFF\xFE") || start.starts_with("\xFE\xFF")) return true;
  // Text of the first 128 characters has a zero byte in every second place.
  size_t zeros = 0;
  // Counts the pairs with a zero in either byte, which covers both byte orders.
  for (size_t i = 1; i < start.size(); i += 2) zeros += start[i] == '\0' || start[i - 1] == '\0';
  // All pairs must have one: 64 bytes make 32 pairs, and 31 of them would give 62, less than 63.
  // The size is tested first, as size() - 1 wraps round for an empty text.
  return start.size() >= 8 && zeros * 2 >= start.size() - 1;
}

}  // namespace

std::optional<std::string> DescribeUnreadableFile(std::string_view start) {
  if (start.starts_with("PK\x03\x04")) {
    return "The file is a zip archive, as an .xlsx workbook is, and is not read." +
           std::string(kRead);
  }
  if (const std::optional<std::string> release = StataRelease(start)) {
    if (*release != "113" && *release != "114") {
      return "The file is a Stata file of release " + *release + ", which is not read." +
             std::string(kRead);
    }
    // Returns before IsUtf16(), which could take the zero bytes of a binary header for text.
    return std::nullopt;
  }
  if (IsUtf16(start)) {
    return "The file is text in UTF-16, which is not read.\nSave it as UTF-8 or plain text.";
  }
  return std::nullopt;
}

}  // namespace rorode
