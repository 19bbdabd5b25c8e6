#!/bin/bash
# Renders every Markdown file under /usr/share/doc (or the files given) with
# two builds' ombel-md-dump, through both sinks, and lists the files whose
# records differ.
# Usage: bench/editor/markdown_same.sh OLD_DUMP NEW_DUMP [FILE...]
set -eu
old=$1 new=$2
shift 2
files=("$@")
[ ${#files[@]} -gt 0 ] || mapfile -t files < <(find /usr/share/doc -name '*.md' | sort)
tmp=$(mktemp -d /tmp/ombel-md-same.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
cat > "$tmp/each" <<'EOS'
#!/bin/bash
dump=$1 out=$2
shift 2
for f in "$@"; do
  "$dump" "$f" > "$out/$(echo "$f" | md5sum | cut -c1-16).sink" 2>&1 || true
  "$dump" --buffer "$f" > "$out/$(echo "$f" | md5sum | cut -c1-16).buffer" 2>&1 || true
done
EOS
chmod +x "$tmp/each"
mkdir -p "$tmp/old" "$tmp/new"
xvfb-run -a "$tmp/each" "$old" "$tmp/old" "${files[@]}"
xvfb-run -a "$tmp/each" "$new" "$tmp/new" "${files[@]}"
differ=0
for f in "${files[@]}"; do
  key=$(echo "$f" | md5sum | cut -c1-16)
  for kind in sink buffer; do
    cmp -s "$tmp/old/$key.$kind" "$tmp/new/$key.$kind" || { echo "differs ($kind): $f"; differ=$((differ + 1)); }
  done
done
echo "markdown_same: ${#files[@]} files, $differ differing dumps"
[ "$differ" -eq 0 ]
