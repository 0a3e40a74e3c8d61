"""apply_fixes: ordering, overlaps, entry validation and offset checks.

The splicing tables run twice: through apply_fixes, and straight through the
pure splice that apply_fixes hands its checked entries to."""
import pytest

import _probe
from coppervantage import _core


def fix(start, end, replacement):
    return {"start": start, "end": end, "replacement": replacement}


def splice_directly(source, fixes):
    return _probe.splice(source, [(f["start"], f["end"], f["replacement"]) for f in fixes])


@pytest.fixture(params=[_core.apply_fixes, splice_directly], ids=["apply_fixes", "splice"])
def splice(request):
    return request.param


@pytest.mark.parametrize("source, fixes, expected", [
    pytest.param("hello", [], "hello", id="no-fixes"),
    pytest.param("0123456789", [fix(6, 7, "b"), fix(1, 2, "a")], "0a2345b789", id="any-order"),
    pytest.param("0123456789", [fix(0, 5, "A"), fix(5, 6, "B")], "AB6789", id="touching-both-applied"),
    pytest.param("0123456789", [fix(0, 5, "A"), fix(3, 8, "B")], "A56789", id="overlap-second-skipped"),
    pytest.param("0123456789", [fix(0, 8, "A"), fix(2, 3, "B")], "A89", id="inside-applied-skipped"),
    pytest.param("0123456789", [fix(4, 4, "I"), fix(4, 9, "R")], "0123R9", id="longer-first-on-same-start"),
    pytest.param("0123", [fix(2, 2, "a"), fix(2, 2, "b")], "01ab23", id="insertions-in-list-order"),
    pytest.param("0123", [fix(1, 3, "")], "03", id="empty-replacement-deletes"),
    pytest.param("0123", [fix(4, 4, "!")], "0123!", id="offset-at-length"),
    pytest.param("0123", [fix(0, 2, "x"), fix(1, 99, "y")], "x23", id="skipped-fix-never-checked"),
    pytest.param("0123", [fix(True, 2, "x")], "0x23", id="bool-offset-is-int"),
    pytest.param("0123", [{**fix(0, 1, "x"), "extra": object()}], "x123", id="extra-keys-ignored"),
    pytest.param("é!", [fix(2, 3, "?")], "é?", id="offsets-count-bytes"),
    pytest.param("ab", [fix(1, 1, "é")], "aéb", id="multibyte-replacement"),
])
def test_apply(splice, source, fixes, expected):
    assert splice(source, fixes) == expected


def test_dict_subclass_lookups_bypass_getitem():
    class Sneaky(dict):
        def __getitem__(self, key):
            return 0

        def __missing__(self, key):
            return 0

    assert _core.apply_fixes("abc", [Sneaky(start=1, end=2, replacement="X")]) == "aXc"
    with pytest.raises(ValueError, match=r"^missing 'start' in fix$"):
        _core.apply_fixes("abc", [Sneaky(end=2, replacement="X")])


@pytest.mark.parametrize("fixes, exc, text", [
    pytest.param([fix(0, 1, "x"), 5], TypeError, "'int' object is not an instance of 'dict'", id="not-a-dict"),
    pytest.param([{"end": 1, "replacement": ""}], ValueError, "missing 'start' in fix", id="no-start"),
    pytest.param([{"start": 1, "replacement": ""}], ValueError, "missing 'end' in fix", id="no-end"),
    pytest.param([{"start": 1, "end": 1}], ValueError, "missing 'replacement' in fix", id="no-replacement"),
    pytest.param([{"start": "1", "end": 1, "replacement": ""}], TypeError, None, id="text-offset"),
    pytest.param([{"start": 1.0, "end": 1, "replacement": ""}], TypeError, None, id="float-offset"),
    pytest.param([{"start": 0, "end": 1, "replacement": 3}], TypeError,
                 "'int' object is not an instance of 'str'", id="replacement-not-text"),
    pytest.param([{"start": 0, "end": 1, "replacement": None}], TypeError,
                 "'None' is not an instance of 'str'", id="replacement-none"),
    pytest.param([{"start": 0, "end": 1, "replacement": "\ud800"}], UnicodeEncodeError, None,
                 id="replacement-lone-surrogate"),
    pytest.param([{"start": -1}], OverflowError, None, id="negative-start-before-missing-end"),
    pytest.param([{"start": 2**64, "end": 0, "replacement": ""}], OverflowError, None, id="start-too-large"),
    pytest.param([fix(3, 1, "x")], ValueError, "fix end 1 is before its start 3", id="end-before-start"),
])
def test_bad_entries_refuse_the_whole_call(fixes, exc, text):
    with pytest.raises(exc) as info:
        _core.apply_fixes("0123", [fix(0, 1, "ok")] + fixes)
    assert type(info.value) is exc
    if text is not None:
        assert str(info.value) == text
    assert not str(info.value).startswith("argument")


def test_entry_count_is_reread_when_a_conversion_shrinks_the_list():
    fixes = []

    class Shrinking:
        def __index__(self):
            fixes.clear()
            return 0

    fixes.extend([fix(Shrinking(), 1, "x"), fix(1, 2, "y")])
    assert _core.apply_fixes("abc", fixes) == "xbc"


def internal_failure_text(splice, source, fixes):
    with pytest.raises(BaseException) as info:
        splice(source, fixes)
    assert type(info.value).__name__ == "InternalFailure"
    return info.value.args[0]


def test_offset_beyond_the_text(splice):
    text = internal_failure_text(splice, "abc", [fix(5, 6, "x")])
    assert "end offset 5" in text and "beyond" in text and text.endswith("abc")


def test_resume_offset_beyond_the_text(splice):
    text = internal_failure_text(splice, "abc", [fix(1, 7, "x")])
    assert "start offset 7" in text and "beyond" in text


def test_offset_inside_a_character_names_it(splice):
    text = internal_failure_text(splice, "é = 1", [fix(1, 2, "x")])
    assert "offset 1" in text and "inside" in text and "'é'" in text and "0..2" in text


def test_long_source_is_cut_at_a_character_boundary(splice):
    source = "a" * 255 + "é" + "b" * 100
    text = internal_failure_text(splice, source, [fix(1000, 1000, "")])
    assert text.endswith("a" * 255 + "[...]")
