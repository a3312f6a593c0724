"""Base and user dictionaries, their lookup by name, pickling and the
per-process cache that makes a worker load a given dictionary once."""

from __future__ import annotations

import hashlib
import os
import tempfile
import threading
from dataclasses import dataclass
from pathlib import Path
from typing import Iterator, Union

from . import _config
from ._errors import DictionaryError, UserDictionaryError
from ._glyph import as_glyph
from ._tarnwick import Base, User, code_to_unicode, unicode_to_code

PathLike = Union[str, os.PathLike]

_LANGUAGES = {0: "JA", 1: "CN_S", 2: "CN_T", 3: "BET", 4: "numeral", 7: "gradient"}


def _is_data_dir(p: Path) -> bool:
    return any((p / f).is_file() for f in ("ascii.dic", "digits.dic", "ambiguity-groups.txt"))


def _data_dir_candidates() -> list[Path]:
    here = Path(__file__).resolve().parent
    beside = [here.parents[3] / "share" / "tarnwick"] if len(here.parents) > 3 else []
    return beside + [Path(_config.BUILD_DATA_DIR), Path(_config.INSTALL_DATA_DIR)]


def data_dir() -> str | None:
    """The folder of the default dictionaries, or None.

    Looked for as the command line looks: beside the installed package
    (``<prefix>/share/tarnwick``), then the source tree of a build, then the
    configured installation folder.
    """
    for p in _data_dir_candidates():
        if _is_data_dir(p):
            return str(p.resolve())
    return None


def _default_dictionaries() -> list[str]:
    """The names of the default dictionaries in :func:`data_dir`, sorted."""
    d = data_dir()
    return sorted(f.stem for f in Path(d).glob("*.dic") if f.is_file()) if d else []


def find_dictionary(name_or_path: PathLike) -> str:
    """The file of a dictionary argument: an existing file as given, otherwise
    a name such as ``"ascii"`` looked up as ``ascii.dic`` in :func:`data_dir`."""
    s = os.fspath(name_or_path)
    if os.path.isfile(s):
        return s
    if s and "/" not in s:
        d = data_dir()
        if d is None:
            looked = ", ".join(str(p.resolve()) for p in _data_dir_candidates())
            raise DictionaryError(f"{s}: no such file, and no data folder with default "
                                  f"dictionaries found (looked in {looked})")
        f = Path(d) / (s if s.endswith(".dic") and len(s) > 4 else s + ".dic")
        if f.is_file():
            return str(f)
        if not os.path.isdir(s):
            names = ", ".join(_default_dictionaries()) or "none"
            raise DictionaryError(f"{s}: no such dictionary file, nor a default dictionary "
                                  f"in {d} ({names})")
    raise DictionaryError(f"{s}: no such dictionary file")


# Objects restored from pickles, by the key of their source: a worker that
# receives the same dictionary with every task loads it once.
_cache: dict = {}
_cache_lock = threading.Lock()


def clear_cache() -> None:
    """Forgets the dictionaries that unpickling has loaded in this process."""
    with _cache_lock:
        _cache.clear()


def _cached(key, load):
    with _cache_lock:
        obj = _cache.get(key)
    if obj is None:
        obj = load()
        with _cache_lock:
            obj = _cache.setdefault(key, obj)
    return obj


def _load_from_temporary_file(data: bytes, load):
    # The engine's memory loader serves only numeral dictionaries and takes no
    # length; the file loader checks every count against the file's size.
    fd, path = tempfile.mkstemp(prefix="tarnwick-", suffix=".dic")
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        return load(path)
    finally:
        os.unlink(path)


def _file_key(path: str):
    st = os.stat(path)
    return (os.path.realpath(path), st.st_mtime_ns, st.st_size)


class Dictionary:
    """A base dictionary: the character classes a recognizer ranks.

    ``Dictionary("ascii")`` loads a default dictionary by name (``"ascii"``,
    ``"digits"``, ``"ja"``, ``"zh-hans"``, ...), ``Dictionary("my.dic")`` a
    file. It pickles by name or path; :meth:`embedded` gives a copy that
    pickles by its bytes, for workers that lack the file.
    """

    def __init__(self, name_or_path: PathLike) -> None:
        self._source = os.fspath(name_or_path)
        self._path = find_dictionary(name_or_path)
        self._data: bytes | None = None
        self._base = Base(self._path)
        self._init_codes()

    @classmethod
    def from_bytes(cls, data: bytes) -> "Dictionary":
        """A dictionary from the bytes of a dictionary file (any kind).

        The bytes go through a private temporary file, deleted at once, so
        that every count in them is checked against their length."""
        data = bytes(data)
        self = cls.__new__(cls)
        self._source = None
        self._path = None
        self._data = data
        try:
            self._base = _load_from_temporary_file(data, Base)
        except DictionaryError as e:
            raise DictionaryError("dictionary bytes: not a loadable base dictionary "
                                  "(unknown header, malformed body or out of memory)",
                                  e.status) from None
        self._init_codes()
        return self

    def _init_codes(self) -> None:
        seen: dict[int, None] = {}
        for c in self._base.codes():
            seen.setdefault(c, None)
        self._codes = tuple(seen)
        lang = self._base.code_language
        self._chars = "".join(chr(cp) for cp in (code_to_unicode(c, lang) for c in self._codes)
                              if cp)

    def embedded(self) -> "Dictionary":
        """The same dictionary, pickled by its bytes rather than its path."""
        if self._data is not None:
            return self
        return Dictionary.from_bytes(Path(self._path).read_bytes())

    def to_bytes(self) -> bytes:
        """The bytes of the dictionary file."""
        return self._data if self._data is not None else Path(self._path).read_bytes()

    @property
    def path(self) -> str | None:
        """The file it was loaded from (None for one made from bytes)."""
        return self._path

    @property
    def language(self) -> str:
        """"BET" (Latin and symbols), "JA", "CN_S", "CN_T", "numeral" or "gradient"."""
        return _LANGUAGES.get(self._base.language, "none")

    @property
    def kind(self) -> str:
        """"general", "gradient", "numeral" or "empty"."""
        return self._base.kind

    @property
    def chars(self) -> str:
        """Its characters, each once, in class order (codes without Unicode left out)."""
        return self._chars

    @property
    def codes(self) -> tuple[int, ...]:
        """Its character codes, each once, in class order."""
        return self._codes

    @property
    def class_count(self) -> int:
        """Number of classes (designs); a character may have several."""
        return self._base.class_count

    def code_of(self, char: str) -> int:
        """The dictionary code of a character, 0 when its code set has none."""
        return unicode_to_code(ord(char), self._base.code_language)

    def char_of(self, code: int) -> str:
        """The character of a dictionary code, "" when it has none."""
        cp = code_to_unicode(code, self._base.code_language)
        return chr(cp) if cp else ""

    def __len__(self) -> int:
        return len(self._codes)

    def __contains__(self, char: object) -> bool:
        return isinstance(char, str) and len(char) == 1 and char in self._chars

    def __repr__(self) -> str:
        where = self._path if self._path is not None else f"{len(self._data)} bytes"
        return f"<tarnwick.Dictionary {where!r} {self.language}, {len(self)} characters>"

    def __reduce__(self):
        if self._data is not None:
            return (_restore_dictionary, (None, None, self._data))
        return (_restore_dictionary, (self._source, os.path.abspath(self._path), None))


def _restore_dictionary(source, path, data) -> Dictionary:
    if data is not None:
        return _cached(("dic-bytes", hashlib.sha256(data).digest()),
                       lambda: Dictionary.from_bytes(data))
    # A default dictionary named "ascii" is the worker's own; a file given by
    # path must exist there.
    name = source if source and "/" not in source and not os.path.isfile(source) else None
    target = name if name is not None else path
    try:
        key = ("dic-file",) + _file_key(find_dictionary(target))
    except OSError:
        key = ("dic-name", target)
    return _cached(key, lambda: Dictionary(target))


@dataclass(frozen=True, slots=True)
class UserEntry:
    """One entry of a user dictionary: its index (from 0), character and code."""

    index: int
    char: str
    code: int


class UserDictionary:
    """A user dictionary: samples of the user's own glyphs, trained on top of
    a base dictionary and ranked with its classes.

    ``UserDictionary.create(path, base, capacity)`` writes an empty one and
    opens it; ``UserDictionary(path, base=None, writable=True)`` opens a file.
    :meth:`add` needs the base dictionary (given here or to :meth:`create`).
    A writable dictionary attaches to one recognizer at a time and cannot be
    changed while it is attached; a read-only one (``writable=False``, or one
    restored from a pickle) attaches to any number.
    """

    def __init__(self, path: PathLike, base: Dictionary | str | None = None,
                 writable: bool = True) -> None:
        self._path = os.fspath(path)
        self._data: bytes | None = None
        self._user = User(self._path, bool(writable))
        self._base = Dictionary(base) if isinstance(base, (str, os.PathLike)) else base
        self._dirty = False

    @classmethod
    def create(cls, path: PathLike, base: Dictionary | str, capacity: int = 1000
               ) -> "UserDictionary":
        """Writes an empty user dictionary of ``capacity`` entries for ``base``
        to ``path`` and opens it for editing."""
        base = Dictionary(base) if isinstance(base, (str, os.PathLike)) else base
        User.write_empty(base._base, os.fspath(path), int(capacity))
        return cls(path, base, writable=True)

    @classmethod
    def from_bytes(cls, data: bytes) -> "UserDictionary":
        """A read-only user dictionary from the bytes of its file."""
        data = bytes(data)
        self = cls.__new__(cls)
        self._path = None
        self._data = data
        self._base = None
        self._dirty = False
        try:
            self._user = _load_from_temporary_file(data, lambda p: User(p, False))
        except UserDictionaryError as e:
            raise UserDictionaryError("user dictionary bytes: not a loadable user dictionary",
                                      e.status) from None
        return self

    @property
    def path(self) -> str | None:
        return self._path

    @property
    def writable(self) -> bool:
        return self._user.writable

    @property
    def language(self) -> str:
        return _LANGUAGES.get(self._user.language, "none")

    def _char(self, code: int) -> str:
        cp = code_to_unicode(code, self._user.language)
        return chr(cp) if cp else ""

    def add(self, glyph, char: str | int) -> None:
        """Trains one sample: the ink of ``glyph`` (array or PIL image, any
        size) stored under ``char`` (a character, or a dictionary code)."""
        if self._base is None:
            raise UserDictionaryError(
                f"{self._path}: adding needs the base dictionary: "
                "UserDictionary(path, base=...) or UserDictionary.create(path, base, ...)")
        if isinstance(char, str):
            if len(char) != 1:
                raise UserDictionaryError(f"add: one character, not {char!r}")
            code = unicode_to_code(ord(char), self._user.language)
            if code == 0:
                raise UserDictionaryError(
                    f"add: {char!r} has no code in the {self.language} code set")
        else:
            code = int(char)
            if not 0 < code < 0xFFFF:
                raise UserDictionaryError(f"add: code {code} outside 1..0xFFFE")
        self._user.add(self._base._base, as_glyph(glyph), code)
        self._dirty = True

    def remove(self, index: int) -> None:
        """Removes entry ``index`` (from 0); later entries move up by one."""
        if index < 0:
            index += len(self)
        self._user.remove(index)
        self._dirty = True

    def save(self, path: PathLike | None = None) -> None:
        """Writes the dictionary to ``path`` (default: the file it came from);
        the old file is replaced only once the new one is complete."""
        target = os.fspath(path) if path is not None else self._path
        if target is None:
            raise UserDictionaryError("save: give a path (this dictionary came from bytes)")
        self._user.save(target)
        if path is None or os.path.abspath(target) == os.path.abspath(self._path or ""):
            self._dirty = False

    def __len__(self) -> int:
        return len(self._user)

    def __getitem__(self, index: int) -> UserEntry:
        if index < 0:
            index += len(self)
        code = self._user.code(index)
        return UserEntry(index, self._char(code), code)

    def __iter__(self) -> Iterator[UserEntry]:
        for i in range(len(self)):
            yield self[i]

    def __repr__(self) -> str:
        mode = "writable" if self.writable else "read-only"
        return f"<tarnwick.UserDictionary {self._path!r} {mode}, {len(self)} entries>"

    def embedded(self) -> "UserDictionary":
        """A read-only copy that pickles by its bytes."""
        if self._data is not None:
            return self
        self._check_saved()
        return UserDictionary.from_bytes(Path(self._path).read_bytes())

    def _check_saved(self) -> None:
        if self._dirty:
            raise UserDictionaryError(
                f"{self._path}: save the user dictionary before sending it elsewhere "
                "(it has unsaved changes)")

    def __reduce__(self):
        # Workers get it read-only: any number of recognizers may share it.
        if self._data is not None:
            return (_restore_user, (None, self._data))
        self._check_saved()
        return (_restore_user, (os.path.abspath(self._path), None))


def _restore_user(path, data) -> UserDictionary:
    if data is not None:
        return _cached(("user-bytes", hashlib.sha256(data).digest()),
                       lambda: UserDictionary.from_bytes(data))
    try:
        key = ("user-file",) + _file_key(path)
    except OSError:
        key = ("user-name", path)
    return _cached(key, lambda: UserDictionary(path, writable=False))
