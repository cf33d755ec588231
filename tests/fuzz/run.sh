#!/bin/sh
# Fuzzes the file readers under the address and undefined-behaviour sanitizers. Needs clang.
#
#     tests/fuzz/run.sh SECONDS_EACH [wks dif xls dta vsw]
#
# It starts from the files of that extension in tests/data/files and in build/fuzz/KIND, and leaves
# any input that fails in build/fuzz.
set -eu
cd "$(dirname "$0")/../.."
seconds=$1
shift
mkdir -p build/fuzz
clang++ -std=c++20 -O1 -g -D_GLIBCXX_ASSERTIONS -fsanitize=fuzzer,address,undefined \
  -fno-sanitize-recover=all -Ifsrc -Iplatform -o build/fuzz/fuzz_readers \
  tests/fuzz/fuzz_readers.cpp fsrc/common/text.cpp \
  fsrc/data/readers/data_table.cpp fsrc/data/readers/number_text.cpp fsrc/data/readers/sheet.cpp \
  fsrc/data/readers/*_file.cpp fsrc/data/project/fields.cpp fsrc/data/project/project_image.cpp \
  fsrc/data/project/project_reader.cpp fsrc/data/project/older_session.cpp \
  fsrc/data/project/dos_save.cpp platform/format/bytes.cpp platform/format/format.cpp \
  platform/format/layout.cpp platform/format/number_fields.cpp
for kind in ${*:-wks dif xls dta vsw}; do
  mkdir -p "build/fuzz/$kind"
  find tests/data/files -name "*.$kind" -exec cp {} "build/fuzz/$kind" \;
  FUZZ_KIND=$kind build/fuzz/fuzz_readers -max_total_time="$seconds" -timeout=10 \
    -artifact_prefix="build/fuzz/$kind-" "build/fuzz/$kind"
done
