#!/usr/bin/env bash
# The Debian package made from the build tree: its control fields, lintian with no error, and,
# unpacked into a throw-away root (never onto this machine), programs whose every library (as
# ldd finds it) comes from the package itself or from what its Depends line pulls in; the
# libraries they link directly are named on that line.
#   PackageE2E.sh <build tree> <version>
set -euo pipefail
build=$(realpath "$1") version=$2

work=$(mktemp -d "${TMPDIR:-/tmp}/capvane-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

cpack --config "$build/CPackConfig.cmake" -B "$work/cpack" >"$work/cpack.log" 2>&1 || {
    cat "$work/cpack.log"
    fail "cpack"
}
debs=("$work"/cpack/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made ${#debs[@]} packages"
deb=${debs[0]}
dpkg-deb --info "$deb"

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = capvane ] || fail "package name $(field Package)"
[ "$(field Version)" = "$version" ] || fail "package version $(field Version), not $version"
[[ "$(field Maintainer)" =~ ^.+\ \<.+@.+\>$ ]] || fail "maintainer '$(field Maintainer)'"
[ "$(basename "$deb")" = "capvane_${version}_$(dpkg --print-architecture).deb" ] ||
    fail "package file name $(basename "$deb")"

# Errors fail; warnings and notes are shown (the README names the ones we keep).
lintian --fail-on error --display-info "$deb" || fail "lintian found errors"

# apt would install it here: every dependency can be met (simulated; nothing is installed).
apt-get install --simulate "$deb" >"$work/apt.log" 2>&1 && grep -q '^Inst capvane ' "$work/apt.log" ||
    fail "apt cannot install the package: $(tail -5 "$work/apt.log")"

root=$work/root
dpkg -x "$deb" "$root"
out=$("$root/usr/bin/Capvane" --version) || fail "the packaged Capvane --version"
[ "$(head -1 <<<"$out")" = "Capvane (Quillo录屏软件) $version" ] ||
    fail "the packaged Capvane is not version $version: $out"

# Package names on the Depends line (every alternative), and everything they depend on in turn
# as installed here.
named=$(field Depends | tr ',|' '\n\n' | sed 's/(.*)//; s/:.*//; s/[[:space:]]//g' | sed '/^$/d' |
    sort -u)
grep -qx ffmpeg <<<"$named" || fail "Depends does not name ffmpeg"
closure=$named
todo=$named
while [ -n "$todo" ]; do
    # One query a round: a call costs far more than its answer. Virtual names are no installed
    # package and end there.
    next=$( (dpkg-query -W -f='${Depends},${Pre-Depends}\n' $todo 2>/dev/null || true) |
        tr ',|' '\n\n' | sed 's/(.*)//; s/:.*//; s/[[:space:]]//g' | sed '/^$/d' | sort -u |
        comm -23 - <(sort -u <<<"$closure"))
    closure=$(printf '%s\n%s\n' "$closure" "$next" | sed '/^$/d' | sort -u)
    todo=$next
done

# What the programs load, as ldd finds it: "<binary> <library name> <path>" lines, paths outside
# the unpacked root only (the package's own libraries are its own business).
binaries=("$root"/usr/bin/* $(find "$root/usr/lib" -name '*.so*' -type f))
for binary in "${binaries[@]}"; do
    ldd "$binary" >"$work/ldd" 2>&1 || fail "ldd $binary: $(cat "$work/ldd")"
    ! grep -q 'not found' "$work/ldd" || fail "$binary: $(grep 'not found' "$work/ldd")"
    # "name => /path (address)"; the vDSO and the loader have no "=>".
    awk -v b="$binary" -v root="$root/" '$2 == "=>" && index($3, root) != 1 { print b, $1, $3 }' \
        "$work/ldd"
done >"$work/loaded.all"
[ -s "$work/loaded.all" ] || fail "ldd found no library"

# The package owning each library file, asked once for all of them (dpkg-query is slow per call);
# a file missing from dpkg's lists under its loaded path is looked up under its other spellings
# (merged /usr, symbolic links).
declare -A owner
owners_of() {
    dpkg-query -S "$@" 2>/dev/null | sed -n 's/^\([^:,]*\)[^ ]*: \(\/.*\)$/\1 \2/p'
}
mapfile -t paths < <(awk '{ print $3 }' "$work/loaded.all" | sort -u)
while read -r pkg path; do owner[$path]=$pkg; done < <(owners_of "${paths[@]}")
for path in "${paths[@]}"; do
    [ -z "${owner[$path]:-}" ] || continue
    for other in "$(realpath "$path")" "${path#/usr}" "/usr$path"; do
        read -r pkg _ < <(owners_of "$other") || continue
        owner[$path]=$pkg
        break
    done
    [ -n "${owner[$path]:-}" ] || fail "no package owns $path"
done

while read -r binary name path; do
    pkg=${owner[$path]}
    grep -qx "$pkg" <<<"$closure" || fail "$binary needs $path of $pkg, which Depends lacks"
done <"$work/loaded.all"
# Directly linked libraries are named on the Depends line itself.
for binary in "${binaries[@]}"; do
    for name in $(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
        path=$(awk -v b="$binary" -v n="$name" '$1 == b && $2 == n { print $3; exit }' \
            "$work/loaded.all")
        [ -n "$path" ] || continue  # one of the package's own libraries
        grep -qx "${owner[$path]}" <<<"$named" ||
            fail "$binary links $name of ${owner[$path]}: not on Depends"
    done
done
echo "Depends: $(field Depends)"
