"""Rendering of text lines and pages in the validation faces, clean or
degraded as a scanner degrades them. Sizes are em sizes in pixels (the font
size handed to FreeType), as for `tarnwick render --em`."""

import io
import math
import os
import random

import numpy as np
from PIL import Image, ImageDraw, ImageFilter, ImageFont

# The validation faces: families kept out of every dictionary's training.
# Latin: Comic Neue, DejaVu, Quicksand (all 31 text faces; the DejaVu math
# face is not text). Japanese: Noto Serif CJK JP and MotoyaLMaru. Chinese:
# Noto Serif CJK SC or TC and AR PL UKai CN or TW.
_OT, _TT = "/usr/share/fonts/opentype", "/usr/share/fonts/truetype"
LATIN_FACES = [f"{_OT}/comic-neue/ComicNeue-{s}.otf" for s in
               ("Bold", "BoldItalic", "Italic", "Light", "LightItalic", "Regular")] + \
    [f"{_TT}/dejavu/DejaVu{s}.ttf" for s in
     ("Sans-Bold", "Sans-BoldOblique", "Sans-ExtraLight", "Sans-Oblique", "Sans",
      "SansCondensed-Bold", "SansCondensed-BoldOblique", "SansCondensed-Oblique",
      "SansCondensed", "SansMono-Bold", "SansMono-BoldOblique", "SansMono-Oblique", "SansMono",
      "Serif-Bold", "Serif-BoldItalic", "Serif-Italic", "Serif", "SerifCondensed-Bold",
      "SerifCondensed-BoldItalic", "SerifCondensed-Italic", "SerifCondensed")] + \
    [f"{_TT}/quicksand/Quicksand-{s}.ttf" for s in ("Bold", "Light", "Medium", "Regular")]
JA_FACES = [f"{_OT}/noto/NotoSerifCJK-Regular.ttc:0", f"{_OT}/noto/NotoSerifCJK-Bold.ttc:0",
            f"{_TT}/motoya-l-maruberi/MTLmr3m.ttf"]
ZH_HANS_FACES = [f"{_OT}/noto/NotoSerifCJK-Regular.ttc:2", f"{_OT}/noto/NotoSerifCJK-Bold.ttc:2",
                 f"{_TT}/arphic/ukai.ttc:0"]
ZH_HANT_FACES = [f"{_OT}/noto/NotoSerifCJK-Regular.ttc:3", f"{_OT}/noto/NotoSerifCJK-Bold.ttc:3",
                 f"{_TT}/arphic/ukai.ttc:2"]
FACES = {"latin": LATIN_FACES, "ja": JA_FACES, "zh-hans": ZH_HANS_FACES, "zh-hant": ZH_HANT_FACES}
FACE_PACKAGES = "fonts-comic-neue fonts-dejavu-core fonts-dejavu-extra fonts-quicksand " \
    "fonts-noto-cjk fonts-motoya-l-maruberi fonts-arphic-ukai"

# Faces for measurement only, in neither the training nor the validation
# list: whether rules tuned on the validation faces hold on others. Latin:
# serif, sans and mono look-alikes of the classic printer faces, FreeFont,
# Lato, Carlito, Roboto. Japanese: VL Gothic, M+ and Sawarabi Mincho (not
# Takao, whose glyphs are those of the IPA training faces).
_URW = f"{_OT}/urw-base35"
UNSEEN_LATIN_FACES = [f"{_URW}/{s}.otf" for s in
                      ("NimbusRoman-Regular", "NimbusRoman-Bold", "NimbusRoman-Italic",
                       "NimbusSans-Regular", "NimbusSans-Bold", "NimbusSans-Italic",
                       "NimbusSansNarrow-Regular", "NimbusMonoPS-Regular", "NimbusMonoPS-Bold",
                       "P052-Roman", "P052-Italic", "C059-Roman", "C059-Bold",
                       "URWBookman-Light", "URWBookman-Demi", "URWGothic-Book")] + \
    [f"{_TT}/freefont/Free{s}.ttf" for s in ("Serif", "SerifItalic", "Sans", "SansBold", "Mono")] + \
    [f"{_TT}/lato/Lato-{s}.ttf" for s in ("Regular", "Bold", "Italic", "Light")] + \
    [f"{_TT}/crosextra/Carlito-{s}.ttf" for s in ("Regular", "Bold", "Italic")] + \
    [f"{_TT}/roboto/unhinted/RobotoTTF/Roboto-{s}.ttf" for s in ("Regular", "Bold", "Italic", "Light")] + \
    [f"{_TT}/roboto/unhinted/RobotoCondensed-Regular.ttf"]
UNSEEN_JA_FACES = [f"{_TT}/vlgothic/VL-Gothic-Regular.ttf", f"{_TT}/vlgothic/VL-PGothic-Regular.ttf",
                   f"{_OT}/mplus/Mplus1-Regular.otf", f"{_OT}/mplus/Mplus2-Bold.otf",
                   f"{_OT}/mplus/Mplus1-Light.otf",
                   f"{_TT}/sawarabi-mincho/sawarabi-mincho-medium.ttf"]
UNSEEN_PACKAGES = "fonts-urw-base35 fonts-freefont-ttf fonts-lato fonts-crosextra-carlito " \
    "fonts-roboto-unhinted fonts-vlgothic fonts-mplus fonts-sawarabi-mincho"

# --faces of read_eval.py: (Latin faces, Japanese faces, packages that hold them).
FACE_SETS = {"validation": (FACES, FACE_PACKAGES),
             "unseen": ({"latin": UNSEEN_LATIN_FACES, "ja": UNSEEN_JA_FACES}, UNSEEN_PACKAGES)}


class RenderError(Exception):
    pass


_fonts = {}


def load_font(face, em):
    key = (face, em)
    if key not in _fonts:
        path, _, index = face.partition(":")
        if not os.path.isfile(path):
            packages = next((p for by_script, p in FACE_SETS.values()
                             if any(face in fs for fs in by_script.values())), FACE_PACKAGES)
            raise RenderError(f"{path}: font not found (apt-get install {packages})")
        _fonts[key] = ImageFont.truetype(path, em, index=int(index or 0))
    return _fonts[key]


def face_name(face, em):
    family, style = load_font(face, em).getname()
    return f"{family} {style}"


# ---- drawing ---------------------------------------------------------------

def line_height(em):
    return round(1.45 * em)


def _canvas(size, mono):
    img = Image.new("L", size, 255)
    draw = ImageDraw.Draw(img)
    if mono:
        draw.fontmode = "1"
    return img, draw


def draw_line(text, face, em, mono=False, vertical=False):
    """Gray image of one line (255 paper, 0 ink) with a margin of half an em
    around the ink: anti-aliased, or with `mono` FreeType's monochrome
    rasterizer (which keeps strokes thinner than a pixel). `vertical` sets
    it top to bottom with the vertical forms of the face (brackets, long
    vowel mark, punctuation at the top right of its cell)."""
    font = load_font(face, em)
    direction = "ttb" if vertical else None
    left, top, right, bottom = font.getbbox(text, direction=direction)
    pad = max(4, em // 2)
    img, draw = _canvas((right - left + 2 * pad, bottom - top + 2 * pad), mono)
    draw.text((pad - left, pad - top), text, font=font, fill=0, direction=direction)
    return img


def wrap(text, font, width, cjk, vertical=False):
    """Greedy line breaking to `width` pixels (the height of a `vertical`
    column): at spaces for Latin, between any characters for Japanese and Chinese
    (never starting a line with closing punctuation)."""
    lines, cur = [], ""
    tokens = list(text) if cjk else text.split(" ")
    direction = "ttb" if vertical else None
    for t in tokens:
        cand = cur + t if cjk else (f"{cur} {t}" if cur else t)
        if cur and font.getlength(cand, direction=direction) > width and not (cjk and t in "、。」），：；！？"):
            lines.append(cur)
            cur = t
        else:
            cur = cand
    if cur:
        lines.append(cur)
    return lines


def draw_page(paragraphs, face, em, columns, cjk, column_em=30, mono=False):
    """A page of paragraphs in one or two columns, filled column by column.
    Returns the gray image and the reference text: lines in reading order,
    a blank line between paragraphs."""
    font = load_font(face, em)
    col_w, gutter, margin = column_em * em, 2 * em, 2 * em
    step = line_height(em)
    blocks = [wrap(p, font, col_w, cjk) for p in paragraphs]
    rows = []  # (line or None for a paragraph gap)
    for b in blocks:
        if rows:
            rows.append(None)
        rows.extend(b)
    per_col = math.ceil(len(rows) / columns)
    cols, start = [], 0
    for c in range(columns):
        end = min(len(rows), start + per_col)
        # A column does not begin or end on a paragraph gap.
        while end < len(rows) and end > start and rows[end - 1] is None:
            end -= 1
        cols.append([r for r in rows[start:end]])
        start = end
        while start < len(rows) and rows[start] is None:
            start += 1
    cols[-1].extend(rows[start:])
    height = 2 * margin + step * max(len(c) for c in cols)
    width = 2 * margin + columns * col_w + (columns - 1) * gutter
    img, draw = _canvas((width, height), mono)
    ascent = font.getmetrics()[0]
    for c, col in enumerate(cols):
        x = margin + c * (col_w + gutter)
        for i, line in enumerate(col):
            if line is not None:
                draw.text((x, margin + i * step + (step - em) // 2 + em - ascent), line,
                          font=font, fill=0)
    ref = "\n".join("" if r is None else r for c in cols for r in (c + [None]))
    return img, ref.strip("\n")


def draw_vertical_page(paragraphs, face, em, column_em=30, mono=False):
    """A page of Japanese paragraphs in columns set top to bottom, right to
    left, with the face's vertical forms. Returns the gray image and the
    reference text: columns in reading order, a blank line between
    paragraphs."""
    font = load_font(face, em)
    height, margin, step = column_em * em, 2 * em, line_height(em)
    cols = []  # (column or None for a paragraph gap)
    for p in paragraphs:
        if cols:
            cols.append(None)
        cols.extend(wrap(p, font, height, True, vertical=True))
    width = 2 * margin + step * len(cols)
    img, draw = _canvas((width, height + 2 * margin), mono)
    for i, col in enumerate(cols):
        if col is not None:
            x = width - margin - (i + 1) * step + (step - em) // 2
            draw.text((x, margin), col, font=font, fill=0, direction="ttb")
    return img, "\n".join("" if c is None else c for c in cols)


# ---- degradation -----------------------------------------------------------

def clean_bitmap(gray, mono):
    """1-bit image inked where the anti-aliased coverage reaches half or the
    monochrome rendering sets a pixel, so thin strokes of light faces stay
    whole."""
    ink = (np.asarray(gray) < 128) | (np.asarray(mono) < 128)
    return Image.fromarray(np.where(ink, 0, 255).astype(np.uint8)).convert("1")


def _smooth_field(rng, h, w):
    """A smooth field in [-1, 1]: a tilted plane plus a broad bump."""
    y, x = np.mgrid[0:h, 0:w].astype(np.float32)
    x, y = x / max(1, w - 1) - 0.5, y / max(1, h - 1) - 0.5
    a = rng.uniform(0, 2 * math.pi)
    cx, cy, r = rng.uniform(-0.5, 0.5), rng.uniform(-0.5, 0.5), rng.uniform(0.3, 0.8)
    f = math.cos(a) * x + math.sin(a) * y + 0.7 * np.exp(-((x - cx) ** 2 + (y - cy) ** 2) / r ** 2)
    f -= f.min()
    return (2 * f / max(1e-6, f.max()) - 1).astype(np.float32)


def _specks(rng, shape, density, radius):
    """A mask of dark specks: disks at random points, `density` of the area."""
    h, w = shape
    mask = np.zeros(shape, dtype=bool)
    n = int(density * h * w / max(1.0, math.pi * radius * radius))
    for _ in range(n):
        r = rng.uniform(0.5, radius)
        cx, cy = rng.uniform(0, w), rng.uniform(0, h)
        x0, x1 = max(0, int(cx - r)), min(w, int(cx + r) + 1)
        y0, y1 = max(0, int(cy - r)), min(h, int(cy + r) + 1)
        if x0 >= x1 or y0 >= y1:
            continue
        yy, xx = np.mgrid[y0:y1, x0:x1]
        mask[y0:y1, x0:x1] |= (xx + 0.5 - cx) ** 2 + (yy + 0.5 - cy) ** 2 <= r * r
    return mask


def scan(img, em, seed, output, page=False):
    """Degrades a clean gray rendering as a scanner does: slight rotation,
    blur, uneven light, sensor noise, specks; then `output` is "bw" (1-bit,
    thresholded with a jittered, slightly uneven threshold), "gray" or "jpeg".
    Returns the file bytes and a description of the draws."""
    rng = random.Random(seed)
    angle = rng.uniform(-3, 3)
    sigma = em * rng.uniform(0.015, 0.035)
    img = img.rotate(angle, resample=Image.BICUBIC, expand=True, fillcolor=255)
    img = img.filter(ImageFilter.GaussianBlur(sigma))
    ink = 1 - np.asarray(img, dtype=np.float32) / 255
    h, w = ink.shape
    paper, dark = rng.uniform(220, 250), rng.uniform(15, 70)
    light = rng.uniform(0.05, 0.2) if output == "bw" else rng.uniform(0.05, 0.3)
    illum = 1 - light * (0.5 + 0.5 * _smooth_field(rng, h, w))
    value = illum * (paper - (paper - dark) * ink)
    nrng = np.random.default_rng(seed)
    value += nrng.normal(0, rng.uniform(2, 8), value.shape).astype(np.float32)
    density = rng.uniform(0.0003, 0.001) if page else rng.uniform(0.001, 0.003)
    value[_specks(rng, (h, w), density, max(1.0, em / 20))] = dark
    desc = f"angle {angle:+.2f} blur {sigma:.2f} light {light:.2f}"
    if output == "bw":
        mid = (paper * (1 - light / 2) + dark) / 2
        jitter = rng.uniform(-0.15, 0.15) * (paper - dark)
        t = mid + jitter + 0.05 * (paper - dark) * _smooth_field(rng, h, w)
        desc += f" threshold {mid + jitter:.0f}"
        bw = np.where(value >= t, 255, 0).astype(np.uint8)
        return encode(Image.fromarray(bw).convert("1"), "png"), desc
    gray = Image.fromarray(np.clip(value + 0.5, 0, 255).astype(np.uint8))
    if output == "jpeg":
        q = rng.randint(35, 75)
        desc += f" jpeg {q}"
        return encode(gray, "jpeg", q), desc
    return encode(gray, "png"), desc


def scan_with_border(img, em, seed):
    """A page scanned to grey (`scan`), then dark borders on two or three
    sides: the scanner's lid around the paper."""
    data, desc = scan(img, em, seed, "gray", page=True)
    rng = random.Random(seed + 1)
    level = rng.randint(15, 60)
    bordered = add_border(Image.open(io.BytesIO(data)), rng, level)
    return encode(bordered, "png"), f"{desc} border {level}"


def encode(img, kind, quality=None):
    """File bytes of an image: PNG (1-bit or 8-bit gray as given) or JPEG."""
    buf = io.BytesIO()
    if kind == "jpeg":
        img.save(buf, "JPEG", quality=quality)
    else:
        img.save(buf, "PNG")
    return buf.getvalue()


# ---- pages as users have them ----------------------------------------------

def stack(images, gap=0):
    """Images of one width or less stacked top to bottom on white paper."""
    width = max(im.width for im in images)
    img = Image.new("L", (width, sum(im.height for im in images) + gap * (len(images) - 1)), 255)
    y = 0
    for im in images:
        img.paste(im, (0, y))
        y += im.height + gap
    return img


def draw_block(lines, face, em, width, mono, fill=0, paper=255, centre=False):
    """Lines one below the other on a `width` pixel canvas with a margin of
    two ems at the sides and one above and below: ink `fill` on `paper`."""
    font = load_font(face, em)
    step, margin = line_height(em), 2 * em
    img = Image.new("L", (width, step * len(lines) + em), paper)
    draw = ImageDraw.Draw(img)
    if mono:
        draw.fontmode = "1"
    ascent = font.getmetrics()[0]
    for i, line in enumerate(lines):
        x = (width - font.getlength(line)) / 2 if centre else margin
        draw.text((x, em // 2 + i * step + (step - em) // 2 + em - ascent), line, font=font,
                  fill=fill)
    return img


def draw_picture(rng, width, height, halftone):
    """A picture block: a smooth photograph-like field, printed as a dot
    screen (`halftone`) or in grey levels, with a frame of paper around it."""
    field = 0.5 + 0.5 * _smooth_field(rng, height, width)
    y, x = np.mgrid[0:height, 0:width].astype(np.float32)
    field = np.clip(field + 0.25 * np.sin(x / rng.uniform(9, 30)) * np.cos(y / rng.uniform(9, 30)),
                    0, 1)
    if halftone:
        cell = rng.choice((4, 5, 6))
        u, v = (x % cell) / cell - 0.5, (y % cell) / cell - 0.5
        dot = np.sqrt(u * u + v * v) / 0.71  # 0 at a cell's centre, 1 at its corner
        pix = np.where(dot < field, 0, 255)
    else:
        pix = 255 * (1 - field)
    return Image.fromarray(np.clip(pix, 0, 255).astype(np.uint8))


def draw_table(rows, face, em, mono):
    """A table with a rule around every cell; returns the image and the rows
    as reference lines (cells parted by a space)."""
    font = load_font(face, em)
    pad, step = em // 2, line_height(em)
    widths = [max(int(font.getlength(r[c])) for r in rows) + 2 * pad for c in range(len(rows[0]))]
    margin = 2 * em
    width, height = 2 * margin + sum(widths), em + step * len(rows)
    img, draw = _canvas((width, height), mono)
    ascent = font.getmetrics()[0]
    top = em // 2
    rule = max(1, em // 12)
    xs = [margin + sum(widths[:c]) for c in range(len(widths) + 1)]
    for r, row in enumerate(rows):
        y = top + r * step
        for c, cell in enumerate(row):
            draw.text((xs[c] + pad, y + (step - em) // 2 + em - ascent), cell, font=font, fill=0)
    for r in range(len(rows) + 1):
        draw.rectangle((xs[0], top + r * step, xs[-1], top + r * step + rule - 1), fill=0)
    for x in xs:
        draw.rectangle((x, top, x + rule - 1, top + len(rows) * step), fill=0)
    return img, "\n".join(" ".join(r) for r in rows)


def add_border(img, rng, level=0):
    """Scanner borders in the grey `level` on two or three sides, their inner
    edges ragged and not quite straight."""
    w, h = img.size
    a = np.asarray(img).copy()
    sides = rng.sample(("left", "right", "top", "bottom"), rng.choice((2, 3)))
    for side in sides:
        along = h if side in ("left", "right") else w
        depth = (w if side in ("left", "right") else h) * rng.uniform(0.02, 0.06)
        tilt = rng.uniform(-0.01, 0.01)
        t = np.arange(along)
        edge = depth + tilt * (t - along / 2) + np.cumsum(np.random.default_rng(
            rng.randrange(1 << 30)).normal(0, 0.6, along))
        edge = np.clip(edge, 2, None).astype(int)
        for i in range(along):
            d = edge[i]
            if side == "left":
                a[i, :d] = level
            elif side == "right":
                a[i, w - d:] = level
            elif side == "top":
                a[:d, i] = level
            else:
                a[h - d:, i] = level
    return Image.fromarray(a)


ROBUST_VARIANTS = ("border", "border-gray", "picture", "table", "title", "skew", "upside", "sideways", "banner",
                   "banner-gray",
                   "small", "large")


def robust_em(variant, index):
    """The body text's em of an item of a variant: 20 and 32 px in turn,
    12 px small text, 100 px large, 20 px under a title."""
    return {"small": 12, "large": 100, "title": 20}.get(variant, (20, 32)[index % 2])


def robust_page(variant, paragraphs, face, em, seed, index, mono):
    """A page as users hand them in, in one of ROBUST_VARIANTS; the same
    draws for the monochrome and the anti-aliased rendering. Returns the
    gray image and the reference text."""
    rng = random.Random(seed)
    resample = Image.NEAREST if mono else Image.BICUBIC
    if variant == "large":
        p = paragraphs[0]
        p = p[:p.rfind(" ", 0, 90)] if len(p) > 90 else p
        return draw_page([p], face, em, 1, False, 12, mono)
    if variant == "title":
        words = paragraphs[0].split(" ")
        title = ""
        for w in words:
            if len(title) + len(w) > 34:
                break
            title = f"{title} {w}".strip()
        body, body_ref = draw_page(paragraphs[1:], face, em, 2, False, 20, mono)
        head = draw_block([title], face, rng.randint(40, 60), body.width, mono)
        number = str(rng.randint(2, 300))
        foot = draw_block([number], face, em, body.width, mono, centre=True)
        return stack([head, body, foot]), f"{title}\n\n{body_ref}\n\n{number}"
    if variant == "table":
        intro, intro_ref = draw_page(paragraphs[:1], face, em, 1, False, 30, mono)
        words = [w.strip(".,()") for p in paragraphs[1:] for w in p.split(" ")]
        words = [w for w in words if w.isalpha() and 2 < len(w) < 12] or ["none"]
        rows = [[words[(3 * r + c) % len(words)].capitalize() if r == 0 else
                 words[(3 * r + c) % len(words)] for c in range(2)] + [str(rng.randint(1, 9999))]
                for r in range(rng.randint(4, 6))]
        rows[0][2] = "Count"
        table, table_ref = draw_table(rows, face, em, mono)
        return stack([intro, table]), f"{intro_ref}\n\n{table_ref}"
    if variant == "picture":
        top, top_ref = draw_page(paragraphs[:1], face, em, 1, False, 30, mono)
        rest, rest_ref = draw_page(paragraphs[1:3], face, em, 1, False, 30, mono)
        w = int(top.width * rng.uniform(0.5, 0.9)) - 4 * em
        pic = draw_picture(random.Random(seed + 1), w, 8 * line_height(em), rng.random() < 0.5)
        frame = Image.new("L", (top.width, pic.height + em), 255)
        frame.paste(pic, (2 * em, em // 2))
        caption = f"Figure {rng.randint(1, 40)}. " + " ".join(paragraphs[3].split(" ")[:5])
        cap = draw_block([caption], face, max(10, round(0.8 * em)), top.width, mono)
        return stack([top, frame, cap, rest]), f"{top_ref}\n\n{caption}\n\n{rest_ref}"
    if variant in ("banner", "banner-gray"):
        body, body_ref = draw_page(paragraphs[1:], face, em, 1, False, 30, mono)
        words = paragraphs[0].split(" ")[:5]
        title = " ".join(words).rstrip(".,")
        big = round(1.6 * em)
        inner = draw_block([title], face, big, body.width - 2 * em, mono, fill=255,
                           paper=rng.randint(0, 60))
        band = Image.new("L", (body.width, inner.height + em), 255)
        band.paste(inner, (em, em))
        return stack([band, body]), f"{title}\n\n{body_ref}"
    img, ref = draw_page(paragraphs, face, em, 1, False, 30, mono)
    if variant == "border":
        return add_border(img, rng), ref
    if variant == "skew":
        angle = rng.uniform(5, 7) * (1 if index % 2 else -1)
    elif variant == "upside":
        angle = 180
    elif variant == "sideways":
        angle = 90 if index % 2 else 270
    else:
        angle = 0  # small text; border-gray (bordered once scanned)
    if angle:
        img = img.rotate(angle, resample=resample, expand=True, fillcolor=255)
    return img, ref
