import pickle

import numpy as np
import pytest

import tarnwick
from conftest import glyph_of


def star(size=40):
    """A glyph unlike any character: a filled square with a hole and a tail."""
    g = np.zeros((size + 10, size + 10), dtype=bool)
    g[5:size, 5:size] = True
    g[15:size - 10, 15:size - 10] = False
    g[size:size + 8, 5:9] = True
    return g


def test_create_add_save_reopen_and_recognize(tmp_path, ascii_dic, rendered):
    _, samples = rendered
    path = tmp_path / "mine.usr"
    user = tarnwick.UserDictionary.create(path, ascii_dic, capacity=8)
    assert len(user) == 0 and user.writable and user.language == "BET"
    user.add(star(), "@")
    user.add(np.kron(star(), np.ones((8, 8), bool)), "@")  # large samples are scaled too
    user.add(glyph_of(samples, "A"), ord("A"))
    assert [(e.index, e.char) for e in user] == [(0, "@"), (1, "@"), (2, "A")]
    user.remove(-1)
    assert [e.char for e in user] == ["@", "@"]
    user.save()

    again = tarnwick.UserDictionary(path, writable=False)
    assert len(again) == 2 and not again.writable
    with tarnwick.Recognizer(ascii_dic, user=again) as rec:
        assert rec.recognize(star())[0].char == "@"
    with tarnwick.Recognizer(ascii_dic) as plain:
        assert plain.recognize(star())[0].char != "@"


def test_user_dictionary_failures(tmp_path, ascii_dic):
    path = tmp_path / "u.usr"
    user = tarnwick.UserDictionary.create(path, ascii_dic, capacity=1)
    with pytest.raises(tarnwick.UserDictionaryError) as e:
        user.add(np.zeros((9, 9), bool), "a")
    assert e.value.status == 41604
    with pytest.raises(tarnwick.UserDictionaryError, match="code set"):
        user.add(star(), "\U0001F600")  # outside the 16-bit codes
    user.add(star(), "a")
    with pytest.raises(tarnwick.UserDictionaryError) as e:
        user.add(star(), "b")  # full
    assert e.value.status == 41600
    with pytest.raises(IndexError):
        user.remove(5)
    # Attached to a recognizer, an editable dictionary cannot change.
    with tarnwick.Recognizer(ascii_dic, user=user):
        with pytest.raises(tarnwick.UserDictionaryError) as e:
            user.remove(0)
        assert e.value.status == 41703
    user.remove(0)
    with pytest.raises(tarnwick.UserDictionaryError, match="save"):
        pickle.dumps(user)  # unsaved changes stay where they are
    with pytest.raises(tarnwick.UserDictionaryError, match="capacity"):
        tarnwick.UserDictionary.create(tmp_path / "x.usr", ascii_dic, capacity=0)
    with pytest.raises(tarnwick.UserDictionaryError, match="generation-6"):
        tarnwick.UserDictionary.create(tmp_path / "y.usr", "hw-digits", capacity=5)
    with pytest.raises(tarnwick.UserDictionaryError, match="base dictionary"):
        tarnwick.UserDictionary(path).add(star(), "a")
    with pytest.raises(tarnwick.UserDictionaryError):
        tarnwick.UserDictionary(tmp_path / "missing.usr")
    data = path.read_bytes()
    for damaged in (data[: len(data) // 2], b"", b"\xff" * 64):
        with pytest.raises(tarnwick.UserDictionaryError):
            tarnwick.UserDictionary.from_bytes(damaged)


def test_user_dictionary_pickles_read_only_by_path_or_bytes(tmp_path, ascii_dic):
    path = tmp_path / "p.usr"
    user = tarnwick.UserDictionary.create(path, ascii_dic, capacity=4)
    user.add(star(), "@")
    user.save()
    for source in (user, user.embedded()):
        copy = pickle.loads(pickle.dumps(source))
        assert not copy.writable and [e.char for e in copy] == ["@"]
        # Read-only: any number of recognizers share it, so batches use every thread.
        rec = tarnwick.Recognizer(pickle.loads(pickle.dumps(ascii_dic)), user=copy)
        assert rec.threads_for(100, 4) == 4
        assert rec.recognize_batch([star()] * 3, threads=3)[2][0].char == "@"
    with tarnwick.Recognizer(ascii_dic, user=user) as rec:
        assert rec.threads_for(100, 4) == 1  # editable: one recognizer
        assert pickle.loads(pickle.dumps(rec)).recognize(star())[0].char == "@"
