#!/usr/bin/env bash
# Times IMPORT of three simulated delimited files beside data.table's fread on the same number of
# threads: a tall one (1,000,000 rows of 18 columns, as in the README's speed table), a wide one
# (50,000 rows of 400 columns) and a long one (4,000,000 rows of 3 columns, near the most rows that
# the data area holds). Run it with
# "make bench-import"; it needs R with data.table.
#
# usage: bench/import_against_fread.sh PROGRAM [THREADS...]   (default threads: 1, 4 and all)
set -euo pipefail

program=$(readlink -f "$1")
shift
threads=("$@")
[ ${#threads[@]} -eq 0 ] && threads=(1 4 "$(nproc)")
repeats=3

if ! Rscript -e 'library(data.table)' >/dev/null 2>&1; then
  echo "R with data.table is needed to compare IMPORT with fread" >&2
  exit 1
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

# Six decimals, as a program that writes data with a fixed format leaves them.
Rscript - <<'EOF' >/dev/null
suppressMessages(library(data.table))
set.seed(1)
decimals <- function(n) round(rnorm(n), 6)
n <- 1e6
tall <- as.data.table(setNames(lapply(1:10, function(j) decimals(n)), paste0("x", 1:10)))
tall[, `:=`(id = (seq_len(n) - 1) %/% 10 + 1, y = round(.2 + x1 - x2 + rnorm(n), 6))]
tall[, `:=`(d = as.integer(y > 0), grade = findInterval(y, c(-1, 0, 1)),
            events = rpois(n, exp(.2 + .3 * x3)), spent = pmax(y, 0), ynl = decimals(n))]
fwrite(tall, "tall.csv")
fwrite(as.data.table(setNames(lapply(1:400, function(j) decimals(5e4)), paste0("v", 1:400))),
       "wide.csv")
n <- 4e6
fwrite(data.table(a = decimals(n), b = sample.int(1000, n, TRUE), c = round(runif(n), 6)),
       "long.csv")
EOF

cat >fread.R <<'EOF'
suppressMessages(library(data.table))
arguments <- commandArgs(TRUE)
best <- Inf
for (i in seq_len(as.integer(arguments[3]))) {
  best <- min(best, system.time(frame <- fread(arguments[1], nThread = as.integer(arguments[2])))[["elapsed"]])
  rm(frame)
  invisible(gc())
}
cat(sprintf("%.3f\n", best))
EOF

echo 'CALC ; List ; 1 $' >empty.vsc
# A script that ends in an error has read nothing to time.
check_reads() {
  if "$program" "$1" 2>&1 </dev/null | grep '^Error' >&2; then
    echo "$1 ended in an error" >&2
    exit 1
  fi
}

# The best of the runs of a script, in seconds, on $1 threads.
best_run() {
  local best=
  for _ in $(seq $repeats); do
    local start=$EPOCHREALTIME
    OMP_NUM_THREADS=$1 "$program" "$2" >/dev/null 2>&1 </dev/null
    local seconds
    seconds=$(echo "$EPOCHREALTIME - $start" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$seconds < $best" | bc -l)" = 1 ]; then best=$seconds; fi
  done
  echo "$best"
}

printf "%-10s %7s %9s %9s %7s\n" file threads fread IMPORT ratio
for file in tall wide long; do
  echo "IMPORT ; File = \"$file.csv\" \$" >"$file.vsc"
  check_reads "$file.vsc"
  for k in "${threads[@]}"; do
    peer=$(Rscript fread.R "$file.csv" "$k" $repeats)
    # What the program takes to start and stop is not the import's.
    ours=$(echo "$(best_run "$k" "$file.vsc") - $(best_run "$k" empty.vsc)" | bc -l)
    printf "%-10s %7d %9.3f %9.3f %6.1fx\n" "$file.csv" "$k" "$peer" "$ours" \
      "$(echo "$peer / $ours" | bc -l)"
  done
done
