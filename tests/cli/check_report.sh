#!/bin/sh
# kavenor-cli report end to end: check_report.sh CLI RECORD DATABASE WORKDIR
set -eu
cli=$1 record=$2 db=$3 dir=$4/report
rm -rf "$dir" && mkdir -p "$dir"
before=$(sha256sum "$record" | cut -d' ' -f1)
points="100.34:-0.469,100.51:0.599,100.67:-0.019,100.74:0.035,101.16:-0.467"

out=$("$cli" report "$record" --db "$db" --points "$points" -o "$dir/page.png" 2>"$dir/err")
[ "$out" = "{\"output\":\"$dir/page.png\",\"format\":\"png\"}" ] || { echo "stdout: $out"; exit 1; }
[ ! -s "$dir/err" ] || { echo "stderr:"; cat "$dir/err"; exit 1; }
# The PNG header's width and height.
size=$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print(d[:8]==b"\x89PNG\r\n\x1a\n", *struct.unpack(">II", d[16:24]))' "$dir/page.png")
[ "$size" = "True 1200 1700" ] || { echo "png: $size"; exit 1; }

"$cli" report "$record" --db "$db" --from 60 --to 300 --points "$points" -o "$dir/page.pdf" >/dev/null
pdftotext -enc UTF-8 "$dir/page.pdf" "$dir/page.txt"
for text in "Пульсовая волна" "Индексы ПВ" "Ритмограмма" "Показатели ВСР" "Результаты автоматической диагностики" \
            "ИЖ, м/с" "RMSSD, мс" "Отчет сгенерирован с помощью ПО Kavenor"; do
  grep -qF "$text" "$dir/page.txt" || { echo "missing in the PDF: $text"; exit 1; }
done

"$cli" report "$record" --no-diagnosis -o "$dir/plain.pdf" >/dev/null
pdftotext -enc UTF-8 "$dir/plain.pdf" "$dir/plain.txt"
if grep -qF "Результаты автоматической диагностики" "$dir/plain.txt"; then echo "diagnosis not left out"; exit 1; fi
grep -qF "Показатели ВСР" "$dir/plain.txt"

[ "$(sha256sum "$record" | cut -d' ' -f1)" = "$before" ] || { echo "the record was changed"; exit 1; }
