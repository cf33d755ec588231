#!/bin/sh
# What a shell sees of the console program: its exit status, its streams and its files.
rorode=$1
cd "$(mktemp -d)" && trap 'rm -rf "$PWD"' EXIT || exit 1
status=0

expect() {
  wanted=$1
  shift
  "$@" >out 2>err
  got=$?
  [ "$got" = "$wanted" ] || { echo "$*: exit status $got, not $wanted"; cat out err; status=1; }
}
check() { "$@" || { echo "failed: $*"; status=1; }; }

printf 'DEBUG\nCALC;List;a=1.5$\nROWS\n' >good.vsc
printf 'NOSUCH$\nTYPE;went on$\n' >bad.vsc
cp good.vsc copy.vsc

expect 0 env LC_ALL=de_DE.UTF-8 "$rorode" --trace trace.txt good.vsc </dev/null
check grep -q '1\.5000' out
check grep -q 'RORODE Execution Trace' trace.txt
check test ! -s err
expect 2 "$rorode" --trace good.vsc good.vsc
check cmp good.vsc copy.vsc

expect 1 "$rorode" - <bad.vsc
check grep -q '^went on' out
expect 0 "$rorode" --version
expect 0 "$rorode" --help regr
check grep -q '^# REGRESS' out
for verb in dofor GOTO String reject npreg import export load; do
  expect 0 "$rorode" --help $verb
  check grep -qi "^# .*$verb" out
done
expect 2 "$rorode" --help nosuch
check grep -q 'no page on nosuch' err
for words in absent.vsc . --nosuch '--cells x' 'good.vsc bad.vsc'; do
  expect 2 "$rorode" $words
done
# Past the limit on file sizes SAVE fails, and the old project and the session stay.
printf 'CALC;List;a=1.5$\nSAVE;File="old"$\n' >small.vsc
expect 0 "$rorode" small.vsc
cp old.vsw old.copy
printf 'SAMPLE;1-50000$\nCREATE;x=Rnn(0,1)$\nSAVE;File="old"$\nTYPE;went on$\n' >large.vsc
expect 1 sh -c 'ulimit -f 64 && exec "$0" large.vsc' "$rorode"
check grep -q 'Error *380' out
check grep -q '^went on' out
check cmp old.vsw old.copy
check test ! -e old.vsw.rorode-tmp0
exit $status
