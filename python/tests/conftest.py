"""Fixtures of the Python suite: glyphs rendered by the project's own
command line (`tarnwick render`) from a Debian font, and its path."""

import os
import shutil
import subprocess
from pathlib import Path

import numpy as np
import pytest
from PIL import Image

import tarnwick

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"


def render_line(cli, text, path, font=FONT, em=32):
    """Renders one line of text with the command line into the image file `path`."""
    subprocess.run([cli, "render", "--line", text, "--font", font, "--em", str(em), "-o", str(path)],
                   check=True, capture_output=True)
CHARS = "A-Za-z0-9&?%"


def cli_path():
    """The command line beside the package's build folder, or $TARNWICK_CLI."""
    env = os.environ.get("TARNWICK_CLI")
    if env:
        return env
    build = Path(tarnwick.__file__).resolve().parents[2]
    exe = build / "tarnwick"
    return str(exe) if exe.is_file() else shutil.which("tarnwick")


@pytest.fixture(scope="session")
def cli():
    path = cli_path()
    if path is None:
        pytest.skip("the tarnwick command line is not built")
    return path


@pytest.fixture(scope="session")
def rendered(cli, tmp_path_factory):
    """(labels.tsv path, [(glyph array with margin, character)])."""
    if not os.path.exists(FONT):
        pytest.skip(f"font not installed: {FONT}")
    out = tmp_path_factory.mktemp("glyphs")
    subprocess.run([cli, "render", "--font", FONT, "--chars", CHARS, "--em", "24", "48",
                    "-o", str(out)], check=True, capture_output=True)
    labels = out / "labels.tsv"
    samples = []
    for line in labels.read_text(encoding="utf-8").splitlines():
        path, char = line.split("\t")[:2]
        with Image.open(out / path) as im:
            samples.append((np.pad(~np.asarray(im, dtype=bool), 4), char))
    return labels, samples


@pytest.fixture(scope="session")
def ascii_dic():
    return tarnwick.Dictionary("ascii")


@pytest.fixture
def rec(ascii_dic):
    with tarnwick.Recognizer(ascii_dic) as r:
        yield r


def glyph_of(samples, char):
    return next(g for g, c in samples if c == char)
