#!/usr/bin/env bash
# Installs the Debian packages that tarnwick needs, and only those missing, so
# a prepared machine is done at once. Needs root (or sudo) and apt-get.
#   bash scripts/install-deps.sh           everything: building, testing,
#                                          fuzzing, benchmarks, the 64-bit ARM
#                                          and 32-bit x86 builds, fonts
#   bash scripts/install-deps.sh --demo    what the main job needs: building
#                                          the library and the command line
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive

cd "$(dirname "$0")/.."

usage() { echo "usage: bash scripts/install-deps.sh [--demo]" >&2; exit 2; }
demo=false
case "${1:-}" in
  '') ;;
  --demo) demo=true ;;
  *) usage ;;
esac
[ $# -le 1 ] || usage

# The release preset configures the tests and benchmarks too.
packages=(
  cmake ninja-build g++ pkg-config
  libhwy-dev libfreetype-dev libpng-dev libeigen3-dev libcli11-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libleptonica-dev              # image input, binarization and layout of the reading layer
  pybind11-dev python3-dev python3-numpy   # the Python module
)
if ! $demo; then
  packages+=(
    clang
    libclang-rt-14-dev            # libFuzzer and the sanitizer runtimes
    fonts-dejavu-core wamerican
    # The cross builds (presets aarch64 and i386): compilers, the emulator
    # for the ARM tests, and the libraries of the other architectures.
    g++-aarch64-linux-gnu g++-i686-linux-gnu qemu-user
    # The Python package's tests and its Dask helpers.
    python3-pytest python3-pil python3-dask python3-distributed python3-pandas
    # scripts/read-eval: renderer, scorer, the peer engine, texts and the
    # Japanese validation faces; the Japanese faces the line-reading tests render.
    python3-levenshtein tesseract-ocr tesseract-ocr-eng tesseract-ocr-jpn manpages man-db
    tesseract-ocr-jpn-vert  # vertical columns measured against its vertical model (no test needs it)
    # Chinese sets: the peer's models, the prose texts and the validation face AR PL UKai
    # (Noto Serif CJK is in fonts-noto-cjk); no test needs them.
    tesseract-ocr-chi-sim tesseract-ocr-chi-tra manpages-zh fonts-arphic-ukai
    fonts-noto-cjk fonts-motoya-l-maruberi fonts-ipafont-gothic fonts-ipafont-mincho
    # scripts/build-cjk-dictionaries.sh zh-hans zh-hant: training faces and the words
    # of the bigram tables (no test needs them).
    fonts-wqy-zenhei fonts-wqy-microhei fonts-arphic-uming fonts-kouzan-mouhitsu python3-jieba opencc
    # Faces for measuring only (read_eval.py --faces unseen), never for training.
    fonts-urw-base35 fonts-freefont-ttf fonts-lato fonts-crosextra-carlito fonts-roboto-unhinted
    fonts-vlgothic fonts-mplus fonts-sawarabi-mincho
  )
  for arch in arm64 i386; do
    packages+=("libhwy-dev:$arch" "libgtest-dev:$arch" "libgmock-dev:$arch"
      "libfreetype-dev:$arch" "libpng-dev:$arch"
      "liblept5:$arch")  # the development package is for one architecture only
  done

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
fi

# What is installed, as name:architecture (a name alone is ambiguous once a
# package is installed for several architectures).
native=$(dpkg --print-architecture)
declare -A installed=()
while read -r name state; do
  [[ $state == ii* ]] && installed[$name]=1
done < <(dpkg-query -W -f='${Package}:${Architecture} ${db:Status-Abbrev}\n' 2>/dev/null)
missing=()
for p in "${packages[@]}"; do
  case "$p" in
    *:*) [ -n "${installed[$p]:-}" ] || missing+=("$p") ;;
    *) [ -n "${installed[$p:$native]:-}${installed[$p:all]:-}" ] || missing+=("$p") ;;
  esac
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#packages[@]} packages present"
  exit 0
fi

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
# Packages of another architecture need it known to dpkg first.
for p in "${missing[@]}"; do
  case "$p" in
    *:*)
      arch=${p##*:}
      if [ "$arch" != "$(dpkg --print-architecture)" ] &&
        ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
        echo "install-deps: adding the architecture $arch"
        "${sudo[@]}" dpkg --add-architecture "$arch"
      fi
      ;;
  esac
done
echo "install-deps: installing ${missing[*]}"
# Several jobs on one machine may run apt at once: wait for its lock.
apt=("${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600)
"${apt[@]}" update -q
# One architecture at a time: apt's resolver can give up on the packages of
# two foreign architectures at once where each alone installs.
for arch in "" arm64 i386; do
  group=()
  for p in "${missing[@]}"; do
    if [ -z "$arch" ]; then
      [[ $p == *:* ]] || group+=("$p")
    elif [[ $p == *:"$arch" ]]; then
      group+=("$p")
    fi
  done
  [ ${#group[@]} -eq 0 ] || "${apt[@]}" install -y -q --no-install-recommends "${group[@]}" </dev/null
done
