#!/usr/bin/env bash
# Writes the seed corpora of corpus/ from the project's own test fixtures and sample texts.
# Run it again after a fixture changes; libFuzzer grows its working corpus from these.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
corpus=$here/corpus
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

seed() {  # seed TARGET NAME: standard input becomes corpus/TARGET/NAME
    mkdir -p "$corpus/$1"
    cat >"$corpus/$1/$2"
}

for f in "$root"/tests/engine/data/*.txt; do
    seed DeviceListing "$(basename "$f")" <"$f"
done
printf '[dshow] DirectShow audio devices\n "Mikrofon (Ger\xe4t)"\n "\xe9\xba\xa6\xe5\x85\x8b\xe9\xa3\x8e"\n' |
    seed DeviceListing legacy-bytes.txt

printf '%s' '-y -f x11grab -draw_mouse 1 -i :0 -filter_complex "drawtext=text='"'"'a\\:b'"'"'[vout]" "/tmp/a b/c.mp4"' |
    seed CommandLine recorder.txt
printf 'a\\\\\\"b "c""d" e\\\\ "f\\\\"\0tail \\"' | seed CommandLine quoting.txt
printf 'plain\0two words\0\0trailing\\\0"quoted"' | seed CommandLine args.txt

ini() { cat "$root/tests/platform/data/profile.ini"; printf '\0%s\0%s\0%s\0%s\0%s' "$@"; }
ini common SavePath /new/path Shortcut play | seed IniFile existing-key.txt
ini NewSection Key ' "quoted value" ' common ShowMouse | seed IniFile new-section.txt
printf '[a]\r\nk=v\r\n\0A\0K\0x\ny\0a\0k' | seed IniFile crlf.txt

store='capvane-profile 1
key "HKCU\\Software\\Capvane"
sz "" "default"
sz "SavePath" "/home/u/Videos/\xe5\xbd\x95"
num "Count" 42
key "HKCU\\Software\\Capvane\\Sub"
sz "Line" "a\\nb\\tc\\"d\\\\e\\x01"
'
printf "$store"'\0HKCU\\Software\\Capvane\0SavePath\0/other' | seed ProfileStore existing.txt
printf "$store"'\0HKLM\\New\\Key\0Name\0value' | seed ProfileStore new-key.txt

reply() { printf "\\x$(printf %02x "$1")%s" "$2"; }
reply 0 '{"success":true,"result":{"version":"2.2.0.0"},"size":123}' | seed ServerReply version.json
reply 2 '{"success":true,"result":{"domain":"d.example","user_info_url":"http://u","binding_phone":1}}' |
    seed ServerReply config.json
reply 2 '{"success":true,"result":{"domain":5,"user_info_url":{},"binding_phone":"x"}}' |
    seed ServerReply config-types.json
reply 1 '{"success":true,"result":{"nickname":"\u7528\u6237","avatar":"http://a/b.png"}}' |
    seed ServerReply user-info.json
reply 5 '{"success":tr' | seed ServerReply truncated.json
reply 7 '[true]' | seed ServerReply array.json
# An update offer as the update check takes it, and one whose members have the wrong types.
reply 0 '{"success":true,"result":{"version":"2.2.0.0","url":"https://d.example/capvane_2.2.0.0_amd64.deb","size":"4096","sha256":"'"$(printf 'x' | sha256sum | cut -c1-64)"'"}}' |
    seed ServerReply offer.json
reply 0 '{"success":1,"result":{"version":[2,2],"url":"ftp://x","size":-5,"sha256":"zz"}}' |
    seed ServerReply offer-types.json
# A feedback's reply: the byte after the kind chooses how the transfer ended.
reply 8 "$(printf '\x07')"'{"success":true}' | seed ServerReply feedback-ok.json
reply 8 "$(printf '\x05')"'<html>bad gateway</html>' | seed ServerReply feedback-failed.json

printf '{"savepath":"/home/u/Videos/\xe5\xbd\x95","uid":"42","nested":{"a":[1,2.5,null,true]}}\n' |
    seed UserConfig config.json
printf '{"savepath":' | seed UserConfig truncated.json
printf '' | seed UserConfig empty.json

printf 'Capvane' | seed WatermarkText plain.txt
printf '\xe5\xbd\x95\xe5\xb1\x8f 100%%' | seed WatermarkText cjk-percent.txt
printf "a:b'c\\\\d;[e],f=%%{pts}" | seed WatermarkText special.txt

# Small recordings of each container the recording list knows, as the recorder writes them
# (MOV and M4A fragmented, MP4 as older recordings are); the selector is the extension's place in the list's table
# (RecordingFolder::kListedExtensions).
rm -f "$corpus"/MediaInfo/seed-*
media() {  # media EXTENSION SELECTOR FFMPEG-ARGUMENTS...
    local ext=$1 sel=$2
    shift 2
    ffmpeg -loglevel error -y "$@" "$tmp/seed.$ext"
    { printf "\\x$(printf %02x "$sel")"; cat "$tmp/seed.$ext"; } | seed MediaInfo "seed-$ext"
}
video=(-f lavfi -i testsrc=size=32x24:rate=5:duration=0.4 -pix_fmt yuv420p)
sound=(-f lavfi -i sine=frequency=440:sample_rate=8000:duration=0.2 -ac 1)
fragments=(-movflags +frag_keyframe+empty_moov+default_base_moof)
media mp4 0 "${video[@]}" -c:v libx264 -preset ultrafast
media avi 1 "${video[@]}" -c:v mpeg4
media mkv 2 -f lavfi -i testsrc=size=32x24:rate=5:duration=0.4 \
    -f lavfi -i sine=frequency=440:sample_rate=8000:duration=0.2 -pix_fmt yuv420p -ac 1 \
    -c:v libx264 -preset ultrafast -c:a aac -b:a 8k -cluster_time_limit 1000
media flv 3 "${video[@]}" -c:v flv1
media mov 4 "${video[@]}" -c:v libx264 -preset ultrafast "${fragments[@]}"
media wav 5 "${sound[@]}" -c:a pcm_u8
media mp3 6 "${sound[@]}" -c:a libmp3lame -b:a 8k
media aac 7 "${sound[@]}" -c:a aac -b:a 8k
media m4a 8 "${sound[@]}" -c:a aac -b:a 8k "${fragments[@]}"

# Scheduled region texts: one the editor writes, one with blanks, and malformed ones.
printf '290,190,950,570' | seed RegionText editor.txt
printf ' -20 , 0,100 ,60' | seed RegionText blanks.txt
printf '0,0,20,20' | seed RegionText nothing-inside.txt
printf '1,2,3' | seed RegionText three.txt

# schedule.data: one GBK record as an old system wrote it, one with a stray byte after it, and
# two records of which the second has lost its signature.
schedule_record() {  # schedule_record SIGNATURE: one 577-byte record on standard output
    python3 - "$1" <<'PY'
import sys
r = bytearray(577)
def put(offset, data): r[offset:offset + len(data)] = data
put(0, sys.argv[1].encode())
put(21, b"\xb2\xe2\xca\xd4")
put(222, b"2019-05-01"); put(233, b"10"); put(236, b"00"); put(239, b"00")
put(242, b"2019-05-01"); put(253, b"10"); put(256, b"30"); put(259, b"00")
put(262, b"0:30:00"); put(274, b"\xc8\xab\xc6\xc1\xc4\xa3\xca\xbd"); put(475, b"\xc8\xab\xb2\xbf")
put(526, b"100,100,740,580")
sys.stdout.buffer.write(bytes(r))
PY
}
schedule_record x2098ole.dllsyswow64 | seed ScheduleFile one-gbk.data
{ schedule_record x2098ole.dllsyswow64; printf 'x'; } | seed ScheduleFile stray-byte.data
{ schedule_record x2098ole.dllsyswow64; schedule_record x2098ole.dllsyswow6!; } |
    seed ScheduleFile damaged-second.data
