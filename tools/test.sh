#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: a normal build in
# build/, the window tests again with extra font packages a desktop often has
# (unpacked into build/extra-fonts and added through a private fontconfig
# configuration, never installed), and a build with AddressSanitizer and
# UBSan in build-asan/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
jobs=$(nproc)

echo "== Configuring build/"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "== Building build/"
cmake --build build -j"$jobs"
echo "== Testing build/"
(cd build && ctest --output-on-failure -j"$jobs")

# The Nimbus Sans, Noto and Droid fonts that ghostscript, imagemagick and
# desktops pull in, with and without Liberation and Cantarell.
fontsets=(
  "desktop fonts-urw-base35 fonts-noto-mono fonts-droid-fallback"
  "all fonts-urw-base35 fonts-noto-core fonts-noto-mono fonts-liberation2 fonts-droid-fallback fonts-cantarell"
)
for set in "${fontsets[@]}"; do
  # shellcheck disable=SC2086
  conf=$(bash tools/extra-fonts.sh build/extra-fonts $set)
  echo "== Testing the windows of build/ with the extra fonts: ${set#* }"
  if ! FONTCONFIG_FILE="$conf" fc-match -f '%{family}\n' Helvetica | grep -q "Nimbus Sans"; then
    echo "The extra fonts of $conf are not seen by fontconfig." >&2
    exit 1
  fi
  (cd build && FONTCONFIG_FILE="$conf" ctest -L ui --output-on-failure -j"$jobs")
done

echo "== Configuring build-asan/"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DKT_SANITIZE=ON
echo "== Building build-asan/"
cmake --build build-asan -j"$jobs"
echo "== Testing build-asan/"
(cd build-asan && ctest --output-on-failure -j"$jobs")
echo "All tests passed (normal build, window tests with extra fonts, sanitizer build)."
