#!/usr/bin/env bash
# Installs the Debian packages that building, testing, fuzzing, benchmarking
# and the tools need, plus the Latin training fonts that the dictionary
# builder reads. Only missing packages are installed, so a prepared machine
# is done at once. Needs root (or sudo) and apt-get.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive

cd "$(dirname "$0")/.."

packages=(
  cmake ninja-build g++ clang
  libclang-rt-14-dev            # libFuzzer and the sanitizer runtimes
  libgtest-dev libgmock-dev libbenchmark-dev
  libhwy-dev libfreetype-dev libpng-dev libeigen3-dev libcli11-dev
  libleptonica-dev              # image input, binarization and layout of the reading layer
  pkg-config fonts-dejavu-core wamerican
  # The Python package, its tests and its Dask helpers.
  pybind11-dev python3-dev python3-numpy python3-pytest python3-pil
  python3-dask python3-distributed python3-pandas
  # scripts/read-eval: renderer, scorer, the peer engine, texts and the
  # Japanese validation faces
  python3 python3-pil python3-numpy python3-levenshtein python3-pytest
  tesseract-ocr tesseract-ocr-eng tesseract-ocr-jpn manpages man-db
  fonts-noto-cjk fonts-motoya-l-maruberi
)

# The font packages marked latin in the training list.
fonts=../shared/data/train-fonts.txt
if [ -f "$fonts" ]; then
  while read -r name purpose _; do
    case "$name" in '' | '#'*) continue ;; esac
    [ "$purpose" = latin ] && packages+=("$name")
  done <"$fonts"
else
  echo "install-deps: $fonts not found; training fonts not installed" >&2
fi

missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" 2>/dev/null | grep -q '^Status: install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#packages[@]} packages present"
  exit 0
fi

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "install-deps: installing ${missing[*]}"
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
