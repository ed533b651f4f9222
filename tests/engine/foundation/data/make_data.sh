#!/bin/sh
# Makes the engine foundation's test files with the real tools:
#   iconv: one XML document in six encodings;
#   zip and gzip: archives with stored and deflated entries and folders.
# Run from this folder; the results are committed beside this script.
set -e
cd "$(dirname "$0")"
export TZ=UTC

# --- the XML document (UTF-8 source; the text holds Cyrillic letters) ---
cat > doc.src.xml <<'XML'
<?xml version="1.0"?>
<city name="Город" id='42'>
	<street title="Тверская &amp; Co" length="1.5e3"/>
	<note>Привет &lt;мир&gt;</note>
	<!-- комментарий -->
	<![CDATA[a<b]]>
</city>
XML
cp doc.src.xml doc.ascii.xml                                   # 8-bit, no mark
printf '\357\273\277' > doc.utf8.xml; cat doc.src.xml >> doc.utf8.xml
for enc in UTF-16LE UTF-16BE UTF-32LE UTF-32BE; do
    lower=$(echo "$enc" | tr 'A-Z' 'a-z' | tr -d '-')
    # The mark U+FEFF is encoded with the text.
    { printf '\357\273\277'; cat doc.src.xml; } | iconv -f UTF-8 -t "$enc" > "doc.$lower.xml"
done
rm doc.src.xml

# --- zip archives ---
rm -rf ziptree && mkdir -p ziptree/dir
printf 'bbbb-content\n' > ziptree/b.txt
printf 'a-content\n' > ziptree/a.txt
printf 'inner file\n' > ziptree/dir/inner.txt
i=0; while [ $i -lt 200 ]; do echo "line $i of a text that deflates well"; i=$((i+1)); done > ziptree/big.txt
touch -d '2020-01-02 03:04:05' ziptree/* ziptree/dir ziptree/dir/*
rm -f stored.zip mixed.zip streamed.zip
# b.txt before a.txt, stored (-0).
(cd ziptree && zip -q -X -0 ../stored.zip b.txt a.txt)
# Stored files, a folder entry and a deflated entry.
(cd ziptree && zip -q -X -0 ../mixed.zip b.txt dir/ dir/inner.txt && zip -q -X -9 ../mixed.zip big.txt)
# Written to a pipe: the local headers carry zeros and the sizes follow the
# (deflated) data in descriptors.
(cd ziptree && zip -q -X -fz- - a.txt b.txt big.txt | cat) > streamed.zip

# --- gzip files ---
printf 'gzip member payload\n' > ziptree/data.bin
touch -d '2020-01-02 03:04:05' ziptree/data.bin
gzip -c -n ziptree/data.bin > x.tgz
cp x.tgz x.gz
(cd ziptree && gzip -c data.bin) > named.gz
rm -rf ziptree
