#!/usr/bin/env bash
# Makes a fontconfig configuration that adds font packages to the machine's
# own fonts without installing them: each package is downloaded once and
# unpacked into a folder. Prints the configuration's path;
# FONTCONFIG_FILE=<it> runs a program as if the packages were installed.
#
#   bash tools/extra-fonts.sh FOLDER NAME PACKAGE...
#
# writes FOLDER/NAME.conf.
set -euo pipefail
(($# >= 3)) || { echo "usage: $0 FOLDER NAME PACKAGE..." >&2; exit 2; }
dir=$(realpath -m "$1")
conf="$dir/$2.conf"
shift 2
mkdir -p "$dir/debs"
for p in "$@"; do
  [[ -f "$dir/$p/.unpacked" ]] && continue
  echo "Fetching $p (unpacked into $dir/$p, not installed)" >&2
  rm -f "$dir"/debs/"$p"_*.deb
  if ! (cd "$dir/debs" && apt-get download "$p" >&2); then
    apt-get update >&2
    (cd "$dir/debs" && apt-get download "$p" >&2)
  fi
  rm -rf "${dir:?}/$p"
  dpkg-deb -x "$dir"/debs/"$p"_*.deb "$dir/$p"
  touch "$dir/$p/.unpacked"
done
{
  echo '<?xml version="1.0"?>'
  echo '<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">'
  echo '<fontconfig>'
  echo "  <cachedir>$dir/cache</cachedir>"
  echo '  <include ignore_missing="yes">/etc/fonts/fonts.conf</include>'
  for p in "$@"; do
    root="$dir/$p"
    [[ -d "$root/usr/share/fonts" ]] && echo "  <dir>$root/usr/share/fonts</dir>"
    # The package's own rules (aliases such as Helvetica -> Nimbus Sans,
    # fallback fonts), as an installation enables them.
    for f in "$root"/etc/fonts/conf.d/* "$root"/etc/fonts/conf.avail/*; do
      [[ -e "$f" || -L "$f" ]] || continue
      target=$(readlink "$f" || true)
      if [[ "$target" == /* ]]; then f="$root$target"; fi
      [[ -f "$f" ]] && echo "  <include ignore_missing=\"yes\">$f</include>"
    done
  done
  echo '</fontconfig>'
} > "$conf"
echo "$conf"
