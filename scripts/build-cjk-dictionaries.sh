#!/usr/bin/env bash
# Builds the Japanese and Chinese dictionaries data/ja.dic (JIS X 0208),
# data/zh-hans.dic (GB2312) and data/zh-hant.dic (Big5 symbols and level 1)
# from the Japanese and Chinese fonts of the shared training list, with
# bigram tables counted from the manual pages of manpages-ja and
# manpages-zh and, for Chinese, the words of python3-jieba's dictionary
# (through opencc for the traditional forms). Each font family sits on one
# side only: the families named VALIDATION below are never rendered here and
# serve the accuracy figures.
# Fixed seeds: the same packages give the same bytes.
#   scripts/build-cjk-dictionaries.sh [ja|zh-hans|zh-hant ...]   (default: all three)
# Environment: BUILD (default build/release), OUT (default data), MESH and
# PROJ (mesh size and projected dimension), ZH_DEGRADED (below), JOBS, TOOL
# (a built tarnwick command to use instead of building one).
#
# Fonts (package fonts-*): training faces fit the classes, calibration faces
# set the preselection and scores and are then fitted too.
#   ja       train: IPAGothic, IPAMincho, Noto Sans CJK JP Regular/Bold
#            calibrate: IPAexGothic, IPAexMincho
#            validation: Noto Serif CJK JP, MotoyaLMaru
#   zh-hans  train: WenQuanYi Zen Hei, AR PL UMing CN, Noto Sans CJK SC Regular/Bold,
#                   KouzanBrushFont (the characters it has)
#            calibrate: WenQuanYi Micro Hei
#            validation: Noto Serif CJK SC, AR PL UKai CN
#   zh-hant  train: WenQuanYi Zen Hei, AR PL UMing TW, Noto Sans CJK TC Regular/Bold,
#                   KouzanBrushFont (the characters it has)
#            calibrate: WenQuanYi Micro Hei
#            validation: Noto Serif CJK TC, AR PL UKai TW
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build/release}
out=${OUT:-$root/data}
mesh=${MESH:-7}
proj=${PROJ:-96}
ot=/usr/share/fonts/opentype
tt=/usr/share/fonts/truetype
man=/usr/share/man
jieba=/usr/lib/python3/dist-packages/jieba/dict.txt

need() { [ -e "$1" ] || { echo "build-cjk-dictionaries: $1 not found (install $2)" >&2; exit 1; }; }
# The fonts and manual pages each dictionary needs.
need_for() {
  case $1 in
  ja)
    need "$ot/ipafont-gothic/ipag.ttf" fonts-ipafont-gothic
    need "$ot/ipafont-mincho/ipam.ttf" fonts-ipafont-mincho
    need "$ot/ipaexfont-gothic/ipaexg.ttf" fonts-ipaexfont-gothic
    need "$ot/ipaexfont-mincho/ipaexm.ttf" fonts-ipaexfont-mincho
    need "$ot/noto/NotoSansCJK-Regular.ttc" fonts-noto-cjk
    need "$man/ja" manpages-ja ;;
  zh-hans | zh-hant)
    need "$ot/noto/NotoSansCJK-Regular.ttc" fonts-noto-cjk
    need "$tt/wqy/wqy-zenhei.ttc" fonts-wqy-zenhei
    need "$tt/wqy/wqy-microhei.ttc" fonts-wqy-microhei
    need "$tt/arphic/uming.ttc" fonts-arphic-uming
    need "$tt/kouzan-mouhitsu/kouzan-mouhitsu.ttf" fonts-kouzan-mouhitsu
    need "$jieba" python3-jieba
    need /usr/bin/opencc opencc
    need "$man/zh_CN" manpages-zh ;;
  *) echo "build-cjk-dictionaries: unknown dictionary $1 (ja, zh-hans, zh-hant)" >&2; exit 1 ;;
  esac
}
for name in ${@:-ja zh-hans zh-hant}; do need_for "$name"; done

tool=${TOOL:-}
if [ -z "$tool" ]; then
  . "$root/scripts/dictionary-tool.sh" build-cjk-dictionaries "$build"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Common sample and model settings: four sizes, generation-6 method '"' with
# group expansion 'B'. The degraded copies per clean glyph are set for each
# dictionary below.
common=(--em 24,32,48,64 --mesh "$mesh" -P "$proj" --method '"' --expansion B --seed 1)
# Japanese: four degraded copies, half of them scan-like, thickened and
# (separately) thinned with chance 0.5 rather than 0.15, a quarter of the
# calibration faces' copies scan-like too, and masks trimmed by a tenth. The
# scan-like copies fit the class models and calibrate the fine stage but
# stay out of the preselection (masks, thresholds, cut-off), which would
# otherwise widen with them; its survival target is 0.997, since the
# narrower masks just miss 0.999 and would be loosened twofold. Small scans
# raise scanned glyphs at 24 px further (--small-scans 1 --small-scan-em
# 20,24: 1.3 points) but the parts of a character whose thin strokes a scan
# lost then read as characters of their own.
ja_degraded=(--degraded 4 --stroke-prob 0.5 --scan-share 0.5 --calibration-scan-share 0.25 --mask-trim 0.1
  --preselection-without-scans --survive 0.997)
# Chinese: two degraded copies, half of them scan-like, thickened and thinned
# with chance 0.5, calibrated on clean copies, masks trimmed by a tenth; and a
# brush face (Japanese, so without the
# simplified forms: 4402 of the 6763 GB2312 hanzi, 5208 of the 5411 Big5
# level-1 ones) for the brush-drawn kai print no other training face has.
# The brush face and the scans widen the classes: with the preselection
# keeping 99.8 % of the calibration glyphs' classes rather than 99.9 %,
# recognition is as fast as before them (at 99.9 %, up to 19 % slower).
# ZH_DEGRADED replaces the copy options to try others, e.g.
# "--degraded 2 --stroke-prob 0.5 --scan-share 0.25 --calibration-scan-share 0".
if [ -n "${ZH_DEGRADED:-}" ]; then read -r -a zh_degraded <<<"$ZH_DEGRADED"; else zh_degraded=(--degraded 2 --stroke-prob 0.5 --scan-share 0.5 --calibration-scan-share 0 --mask-trim 0.1); fi
zh_degraded+=(--survive 0.998 --font "$tt/kouzan-mouhitsu/kouzan-mouhitsu.ttf")

# The words of the segmenter's dictionary, one a line, as many times as
# the digits of their frequency (一 and 的 6 times, rare words once).
zh_words() { awk '{n = int(log($2) / log(10)) + 1; for (i = 0; i < n; i++) print $1}' "$jieba"; }

build_one() {
  local name=$1 charset=$2 pages=$3
  shift 3
  "$tool" man-text "$man/$pages" -o "$work/$name.txt" >/dev/null
  # Chinese manual pages lack everyday words (春天, 天气): the segmenter's
  # words join them, in traditional form for zh-hant.
  case $name in
  zh-hans) zh_words >>"$work/$name.txt" ;;
  zh-hant) zh_words | opencc -c s2t.json >>"$work/$name.txt" ;;
  esac
  "$tool" train "$@" --chars "$("$tool" charset "$charset")" --tag "$(tag_of "$charset")" \
    --words "$work/$name.txt" "${common[@]}" -o "$out/$name.dic"
  sha256sum "$out/$name.dic"
}

tag_of() { case $1 in jis0208) echo JA ;; gb2312) echo CN_S ;; big5-1) echo CN_T ;; esac; }

for name in "${@:-ja zh-hans zh-hant}"; do
  for n in $name; do
    case $n in
    ja) build_one ja jis0208 ja \
          --font "$ot/ipafont-gothic/ipag.ttf" --font "$ot/ipafont-mincho/ipam.ttf" \
          --font "$ot/noto/NotoSansCJK-Regular.ttc:0" --font "$ot/noto/NotoSansCJK-Bold.ttc:0" \
          --validation-font "$ot/ipaexfont-gothic/ipaexg.ttf" --validation-font "$ot/ipaexfont-mincho/ipaexm.ttf" \
          "${ja_degraded[@]}" ;;
    zh-hans) build_one zh-hans gb2312 zh_CN \
          --font "$tt/wqy/wqy-zenhei.ttc:0" --font "$tt/arphic/uming.ttc:0" \
          --font "$ot/noto/NotoSansCJK-Regular.ttc:2" --font "$ot/noto/NotoSansCJK-Bold.ttc:2" \
          --validation-font "$tt/wqy/wqy-microhei.ttc:0" "${zh_degraded[@]}" ;;
    zh-hant) build_one zh-hant big5-1 zh_TW \
          --font "$tt/wqy/wqy-zenhei.ttc:0" --font "$tt/arphic/uming.ttc:2" \
          --font "$ot/noto/NotoSansCJK-Regular.ttc:3" --font "$ot/noto/NotoSansCJK-Bold.ttc:3" \
          --validation-font "$tt/wqy/wqy-microhei.ttc:0" "${zh_degraded[@]}" ;;
    *) echo "build-cjk-dictionaries: unknown dictionary $n (ja, zh-hans, zh-hant)" >&2; exit 1 ;;
    esac
  done
done
