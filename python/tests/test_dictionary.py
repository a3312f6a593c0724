import pickle

import pytest

import tarnwick


@pytest.mark.parametrize("name, language, sample", [
    ("ascii", "BET", "A"), ("digits", "BET", "7"), ("ja", "JA", "あ"), ("zh-hans", "CN_S", "中"),
])
def test_default_dictionaries_by_name_show_their_characters(name, language, sample):
    d = tarnwick.Dictionary(name)
    assert d.language == language
    assert sample in d and len(d) == len(d.chars) == len(set(d.chars))
    # Codes are in the dictionary's code set (JIS X 0208 for Japanese), chars Unicode.
    assert d.char_of(d.code_of(sample)) == sample


def test_dictionary_lookup_failures_name_the_argument(tmp_path):
    # An unknown name lists the default dictionaries and where they are.
    for name in ("zh", "no-such-dic.dic"):
        with pytest.raises(tarnwick.DictionaryError) as e:
            tarnwick.Dictionary(name)
        assert str(e.value).startswith(f"{name}: no such dictionary file, nor a default "
                                       f"dictionary in {tarnwick.data_dir()} (ascii, digits, ")
        assert str(e.value).endswith(", ja, zh-hans, zh-hant)")
    with pytest.raises(tarnwick.DictionaryError, match="zh-hans"):
        tarnwick.Reader("zh")


def test_without_a_data_folder_a_name_says_where_it_looked(tmp_path, monkeypatch):
    from tarnwick import _dictionary
    monkeypatch.setattr(_dictionary, "_data_dir_candidates", lambda: [tmp_path / "a", tmp_path / "b"])
    with pytest.raises(tarnwick.DictionaryError) as e:
        tarnwick.Dictionary("ascii")
    assert str(e.value).endswith(f"no data folder with default dictionaries found "
                                 f"(looked in {tmp_path}/a, {tmp_path}/b)")
    bad = tmp_path / "bad.dic"
    bad.write_bytes(b"not a dictionary at all" * 10)
    with pytest.raises(tarnwick.DictionaryError, match="bad.dic"):
        tarnwick.Dictionary(bad)


def test_from_bytes_matches_the_file_and_refuses_damaged_bytes(ascii_dic, rendered):
    data = ascii_dic.to_bytes()
    copy = tarnwick.Dictionary.from_bytes(data)
    assert copy.chars == ascii_dic.chars and copy.path is None
    _, samples = rendered
    g = samples[0][0]
    assert tarnwick.Recognizer(copy).recognize(g) == tarnwick.Recognizer(ascii_dic).recognize(g)
    for damaged in (data[: len(data) // 2], data[:40], b"", b"\0" * 4096):
        with pytest.raises(tarnwick.DictionaryError):
            tarnwick.Dictionary.from_bytes(damaged)


def test_pickles_by_name_or_bytes_and_loads_once_per_process(ascii_dic):
    tarnwick.clear_cache()
    by_name = pickle.dumps(ascii_dic)
    assert len(by_name) < 1000, "a default dictionary travels by name"
    a, b = pickle.loads(by_name), pickle.loads(by_name)
    assert a is b and a.chars == ascii_dic.chars
    embedded = ascii_dic.embedded()
    by_bytes = pickle.dumps(embedded)
    assert len(by_bytes) > len(ascii_dic.to_bytes())
    c, d = pickle.loads(by_bytes), pickle.loads(by_bytes)
    assert c is d and c.path is None and c.chars == ascii_dic.chars


def test_default_data_folder_is_found():
    assert tarnwick.data_dir() is not None
    assert tarnwick.find_dictionary("ascii").endswith("ascii.dic")
