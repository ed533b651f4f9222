#!/bin/sh
# Compares the search results of two builds on the large and the four-times
# city. The word search dump (bench_searchindex --dump) must be
# byte-identical. The phrase result dump (phrase_results) of the new build
# must equal the dump of the plain enumeration of every choice
# (phrase_results --reference); every phrase line that differs from the old
# build's dump is printed with the reference's line, and counted.
#
#   bench/compare_search_dumps.sh OLD_BENCH_DIR NEW_BENCH_DIR
#
# Each directory holds the bench_searchindex and phrase_results programs of
# one build (for example build/release/bench of a Release build with
# -DKELO_BENCH=ON, or a copy of it made before the change). The dumps of the
# old build and the reference's dumps (minutes on the four-times city) are
# kept beside the programs and made only once.
set -eu
old=${1:?old bench directory}
new=${2:?new bench directory}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
status=0
for size in large xlarge; do
    for tool in words phrases; do
        case $tool in
        words) run() { "$1/bench_searchindex" --city "$size" --dump; } ;;
        phrases) run() { "$1/phrase_results" --size "$size"; } ;;
        esac
        keep="$old/dump_${tool}_${size}.txt"
        [ -s "$keep" ] || run "$old" > "$keep"
        run "$new" > "$out/new.txt"
        if [ "$tool" = words ]; then
            if cmp -s "$keep" "$out/new.txt"; then
                echo "same: words on the $size city ($(wc -l < "$keep") lines)"
            else
                echo "DIFFERENT: words on the $size city"
                diff "$keep" "$out/new.txt" | head -5
                status=1
            fi
            continue
        fi
        reference="$new/dump_reference_${size}.txt"
        [ -s "$reference" ] || "$new/phrase_results" --size "$size" --reference > "$reference"
        if cmp -s "$out/new.txt" "$reference"; then
            echo "same: phrases and the reference on the $size city ($(wc -l < "$reference") lines)"
        else
            echo "DIFFERENT: phrases and the reference on the $size city"
            diff "$reference" "$out/new.txt" | head -5
            status=1
        fi
        # Each changed line: the old build's, the new build's, the reference's.
        awk -v size="$size" -v newf="$out/new.txt" -v reff="$reference" '
            {
                getline w < newf
                getline r < reff
                if ($0 != w) {
                    ++changed
                    printf "changed on the %s city:\n  old:       %s\n  new:       %s\n  reference: %s\n", size, $0, w, r
                }
            }
            END { printf "changed: %d of %d phrase lines on the %s city\n", changed, NR, size }' "$keep"
    done
done
exit $status
