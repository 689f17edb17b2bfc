#!/usr/bin/env bash
# The Debian package as a user gets it: built by scripts/package (lintian
# included), its paths and control data, its binaries stripped, then unpacked
# into a temporary root whose programs must run from there with nothing of
# the build tree on the library path. Also a plain "cmake --install" into a
# temporary prefix, which must register the .pwv type by itself.
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "check_package: $*" >&2; failures=$((failures + 1)); }

(cd "$work" && "$src/scripts/package") || { echo "check_package: scripts/package failed" >&2; exit 1; }
deb=$(ls "$work"/kavenor_*.deb)

# Every file a user or the desktop looks for, where it looks.
contents=$(dpkg-deb --contents "$deb" | awk '{print $6}')
for path in \
  ./usr/bin/kavenor ./usr/bin/kavenor-cli \
  ./usr/share/applications/kavenor.desktop ./usr/share/mime/packages/kavenor-pwv.xml \
  ./usr/share/icons/hicolor/scalable/apps/kavenor.svg \
  ./usr/share/dbus-1/services/org.quorin.Kavenor.service ./usr/share/dbus-1/interfaces/org.quorin.Kavenor.xml \
  ./usr/lib/udev/rules.d/60-kavenor-sensor.rules \
  ./usr/share/kavenor/Diagnose.ddb ./usr/share/kavenor/Help/Record.rtf ./usr/share/kavenor/Help/Analyze.rtf \
  ./usr/share/kavenor/Help/Diagnose.rtf \
  ./usr/share/man/man1/kavenor.1.gz ./usr/share/man/man1/kavenor-cli.1.gz \
  ./usr/share/doc/kavenor/copyright ./usr/share/doc/kavenor/changelog.Debian.gz; do
  grep -qxF "$path" <<<"$contents" || fail "missing $path"
done
# Nothing of a developer's tree or a local prefix.
if grep -E '/usr/local/|/include/|\.a$|/build/' <<<"$contents"; then fail "files that do not belong"; fi

depends=$(dpkg-deb --field "$deb" Depends)
for needed in libqt6widgets6 libqt6dbus6 libqcustomplot2.1-qt6 liblzo2-2 libhidapi-hidraw0 libedf1 qt6-qpa-plugins; do
  grep -q "$needed" <<<"$depends" || fail "Depends lacks $needed: $depends"
done
if grep -Eq -- '-dev\b|libasan|libubsan|libgtest|libbenchmark' <<<"$depends"; then fail "Depends on build packages: $depends"; fi
control=$work/control
dpkg-deb --control "$deb" "$control"
for script in postinst postrm; do
  [ -x "$control/$script" ] || fail "no executable $script"
  grep -q update-mime-database "$control/$script" || fail "$script does not update the MIME database"
  grep -q update-desktop-database "$control/$script" || fail "$script does not update the desktop database"
done

root=$work/root
dpkg -x "$deb" "$root"
for program in kavenor kavenor-cli; do
  if readelf -S "$root/usr/bin/$program" | grep -q '\.symtab'; then fail "$program is not stripped"; fi
done
grep -q 'ATTRS{manufacturer}=="Quorinex"' "$root/usr/lib/udev/rules.d/60-kavenor-sensor.rules" &&
  grep -q 'ATTRS{product}=="Tessaron"' "$root/usr/lib/udev/rules.d/60-kavenor-sensor.rules" ||
  fail "the udev rule is not narrowed to the unit's strings"
grep -qx 'Exec=/usr/bin/kavenor --automation' "$root/usr/share/dbus-1/services/org.quorin.Kavenor.service" ||
  fail "the D-Bus service does not start the installed program"
grep -qx 'Exec=kavenor %f' "$root/usr/share/applications/kavenor.desktop" || fail "the desktop entry does not pass the record"

# The unpacked programs, on the system's libraries only, without a display.
version=$(env -u LD_LIBRARY_PATH "$root/usr/bin/kavenor-cli" --version) || fail "kavenor-cli --version failed"
grep -q '^Kavenor v1\.' <<<"$version" || fail "kavenor-cli --version printed: $version"
version=$(env -u LD_LIBRARY_PATH -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$root/usr/bin/kavenor" --version) ||
  fail "kavenor --version failed"
grep -q '^Kavenor v1\.' <<<"$version" || fail "kavenor --version printed: $version"
"$root/usr/bin/kavenor-cli" simulate -o "$work/r.pwv" --seconds 10 >/dev/null || fail "kavenor-cli simulate failed"
env -u LD_LIBRARY_PATH "$root/usr/bin/kavenor-cli" info "$work/r.pwv" >/dev/null || fail "kavenor-cli info failed"
# The window starts for a user without privileges (offscreen, no session bus)
# and keeps running until ended; it makes its settings in the user's folder.
if [ "$(id -u)" -eq 0 ] && command -v runuser >/dev/null; then
  home=$work/home
  mkdir -p "$home" && chmod 777 "$work" "$home"
  status=0
  runuser -u nobody -- env -u DBUS_SESSION_BUS_ADDRESS -u LD_LIBRARY_PATH HOME="$home" XDG_DATA_HOME="$home/data" \
    QT_QPA_PLATFORM=offscreen timeout 5 "$root/usr/bin/kavenor" --simulated-sensor >/dev/null 2>&1 || status=$?
  [ $status -eq 124 ] || fail "kavenor did not keep running for a user (status $status)"
  [ -f "$home/data/Quorin.Kavenor/Ini.bin" ] || fail "kavenor made no settings for a user"
fi
zcat "$root/usr/share/man/man1/kavenor.1.gz" | grep -q 'print the version and exit' || fail "the manual page lacks the options"

# cmake --install alone: the .pwv type is registered in the prefix it fills.
if command -v update-mime-database >/dev/null; then
  prefix=$work/prefix
  cmake --install "$src/build/package" --prefix "$prefix" >"$work/install.log" 2>&1 || fail "cmake --install failed"
  [ -f "$prefix/share/mime/mime.cache" ] || fail "cmake --install did not run update-mime-database"
  grep -q 'kavenor-pwv\|application/x-kavenor-pwv' "$prefix/share/mime/globs2" 2>/dev/null ||
    fail "the .pwv glob is not in the prefix's MIME database"
  grep -q 'XDG_DATA_DIRS' "$work/install.log" || fail "cmake --install does not say where the file manager looks"
fi

if [ $failures -ne 0 ]; then
  echo "check_package: $failures problems with $(basename "$deb")" >&2
  exit 1
fi
echo "check_package: $(basename "$deb") is whole, lintian reports no error"
