#!/bin/bash
# Our code, tests, tools and documents speak in the system's own terms: no
# source text refers to the design documents it was written from (their
# sections, chapters, examples or rules by name). Prints every offending
# line and fails when there is one.
set -u
root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
self=tests/common/source_words.sh
words='Part [0-9]+\.[0-9]+|piece-[0-9]{2}|\bspec\b|[Ww]orked ?[Ee]xample|Worked|the [P]art\b|[P]art'"'"'s|The[P]arts?(Rmc|Example)|lazy-part'
cd "$root" || exit 2
found=$(grep -rnE "$words" src tests tools bench scripts resources data README.md 2>/dev/null | grep -v "^$self:")
if [ -n "$found" ]; then
  echo "$found"
  echo "These lines speak of design documents instead of saying what they do."
  exit 1
fi
echo "No source line speaks of design documents."
