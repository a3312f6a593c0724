# Sourced by the dictionary build scripts: sets root, build, fonts and tool
# (the tarnwick command of the build folder, built first) and checks that the
# shared font list is there. The caller passes its own name for messages and
# the optional build folder argument:
#   . "$(dirname "$0")/dictionary-tool.sh" build-hw-digits "${1:-}"
script_name=$1
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${2:-$root/build/release}
fonts=${FONT_LIST:-$root/../shared/data/train-fonts.txt}

[ -f "$fonts" ] || { echo "$script_name: font list $fonts not found" >&2; exit 1; }
# One configure and build at a time per build folder, so that dictionary
# scripts started side by side do not build over each other.
mkdir -p "$build"
(
  flock 9
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
  fi
  cmake --build "$build" -j "${JOBS:-4}" --target tarnwick_cli
) 9>"$build/.dictionary-tool.lock"
tool=$build/tarnwick
