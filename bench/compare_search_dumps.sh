#!/bin/sh
# Checks that a change to the search kept every result: the word search dump
# (bench_searchindex --dump) and the phrase result dump (phrase_results) of
# two builds must be byte-identical on the large and the four-times city, and
# the new build's phrase dump must equal its dump of the walk without cuts
# (phrase_results --plain).
#
#   bench/compare_search_dumps.sh OLD_BENCH_DIR NEW_BENCH_DIR
#
# Each directory holds the bench_searchindex and phrase_results programs of
# one build (for example build/bench/bench of a Release build with
# -DKELO_BENCH=ON, or a copy of it made before the change). The dumps of the
# old build are kept beside its programs and made only once.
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
        if cmp -s "$keep" "$out/new.txt"; then
            echo "same: $tool on the $size city ($(wc -l < "$keep") lines)"
        else
            echo "DIFFERENT: $tool on the $size city"
            diff "$keep" "$out/new.txt" | head -5
            status=1
        fi
        if [ "$tool" = phrases ]; then
            "$new/phrase_results" --size "$size" --plain > "$out/plain.txt"
            if cmp -s "$out/new.txt" "$out/plain.txt"; then
                echo "same: the walk without cuts on the $size city"
            else
                echo "DIFFERENT: the walk without cuts on the $size city"
                diff "$out/new.txt" "$out/plain.txt" | head -5
                status=1
            fi
        fi
    done
done
exit $status
