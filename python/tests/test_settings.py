"""The one table of the engine's settings: its ranges come from the library, and the Engine docstring, the
command's options and docs/settings.md are made from it."""
from __future__ import annotations

import importlib.util
import pickle
import pathlib
import re
import subprocess
import sys
from types import ModuleType

import numpy as np
import pandas as pd
import pytest

import quelvan
from quelvan import _core, _params

REPOSITORY = pathlib.Path(__file__).resolve().parents[2]
EYES_CLOSED_CSV = REPOSITORY / "examples" / "data" / "S001R02_repaired60s.csv"
GENERATOR = REPOSITORY / "tools" / "generate_settings_doc.py"


def load_generator() -> ModuleType:
    found = importlib.util.spec_from_file_location("generate_settings_doc", GENERATOR)
    assert found is not None and found.loader is not None
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def test_every_keyword_field_is_a_row_of_the_librarys_table() -> None:
    rows = _params.setting_bounds()
    assert len(rows) == len(_core.setting_bounds())  # no two rows share a (record, field)
    for parameter in _params.PARAMETERS:
        if parameter.field is not None:
            assert parameter.field in rows, parameter.keyword
    assert set(p.keyword for p in _params.PARAMETERS) >= set(quelvan.engine_defaults(250))


def test_the_settings_document_is_what_the_generator_writes() -> None:
    written = (REPOSITORY / "docs" / "settings.md").read_text(encoding="utf-8")
    assert load_generator().render() == written, "run tools/generate_settings_doc.py and commit docs/settings.md"


def test_a_range_changed_in_the_library_changes_the_document(monkeypatch) -> None:
    generator = load_generator()
    before = generator.render()
    rows = dict(_params.setting_bounds())
    key = ("ArtifactDetectSetting", "amplitudeThreshold")
    rows[key] = rows[key]._replace(lowest=40.0)
    monkeypatch.setattr(_params, "setting_bounds", lambda: rows)
    after = generator.render()
    assert before != after and "40..120 µV" in after


def test_the_engine_docstring_states_each_librarys_range() -> None:
    doc = quelvan.Engine.__doc__
    assert doc is not None and "%(" not in doc
    bounds = _params.setting_bounds()
    for parameter in _params.PARAMETERS:
        assert re.search(rf"^    {parameter.keyword} : ", doc, re.MULTILINE), parameter.keyword
    flat = " ".join(doc.split())
    low, high = bounds[("ArtifactDetectSetting", "amplitudeThreshold")][3:5]
    assert f"Allowed: {low:g}..{high:g} µV" in flat
    assert "above it is a bad sample" in flat and "at or above it is a bad" not in flat


def quelvan_command(*arguments: object) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, "-m", "quelvan.cli", *map(str, arguments)], capture_output=True,
                          text=True, timeout=300)


@pytest.mark.parametrize("command", ["analyze", "stream", "batch"])
def test_every_boolean_option_has_both_forms(command) -> None:
    result = quelvan_command(command, "--help")
    if command == "batch" and result.returncode != 0:
        pytest.skip("quelvan batch is not available here")
    assert result.returncode == 0, result.stderr
    for parameter in _params.PARAMETERS:
        if parameter.option and parameter.type == "bool":
            assert f"{parameter.option_name}, --no-{parameter.option_name[2:]}" in result.stdout


@pytest.mark.parametrize("keyword", ["detect_by_total_power", "rate_matched_filters"])
def test_the_no_form_of_a_boolean_option_turns_it_off(tmp_path, keyword) -> None:
    samples = pd.read_csv(EYES_CLOSED_CSV, usecols=["O1", "O2"])[["O1", "O2"]].to_numpy()[: 20 * 160].T
    tables = {}
    for form in ("", "--no-"):
        out = tmp_path / f"{form or 'default'}.csv"
        option = form + keyword.replace("_", "-") if form else "--" + keyword.replace("_", "-")
        result = quelvan_command("analyze", EYES_CLOSED_CSV, "--bipolar", "O1", "O2", "--stop", 20, option,
                                 "--out", out, "--quiet")
        assert result.returncode == 0, result.stderr
        tables[form] = pd.read_csv(out, float_precision="round_trip")
    default = quelvan.analyze(samples, 160)
    off = quelvan.analyze(samples, 160, **{keyword: False})
    columns = ["state", "flags", "alpha", "beta"]
    for form, expected in (("", default), ("--no-", off)):
        for column in columns:
            np.testing.assert_array_equal(tables[form][column].to_numpy(), expected[column].to_numpy(), column)
    # The option changes the table: the band fractions (filters) or the quality figure (judging).
    changed = ["alpha", "beta", "quality_left", "quality_right"]
    assert not all(np.array_equal(tables[""][c], tables["--no-"][c]) for c in changed)


# A refused setting names its keyword, its value and the range the library allows among the other settings.
SETTING_ERRORS = [
    (dict(amplitude_threshold=1000), "amplitude_threshold=1000 is outside 50..120 µV"),
    (dict(bad_samples_percent=19), "bad_samples_percent=19 is outside 20..70%"),
    (dict(band_power_threshold=1), "band_power_threshold=1 is outside 600000 or more µV²"),
    (dict(skip_seconds=7), "skip_seconds=7 is outside 4..6 s"),
    (dict(windows_per_second=26), "windows_per_second=26 is outside 5..25 per second"),
    (dict(window_seconds=0.5), "window_seconds=0.5 is outside 1..8 s at 250 Hz (250..2000 samples, this one 125)"),
    (dict(bipolar=False, channel_count=4, analysis_channel=4), "analysis_channel=4 is outside 0..3"),
    (dict(mental_average_seconds=5), "mental_average_seconds=5 is outside 1..4 s"),
]


@pytest.mark.parametrize("keywords, text", SETTING_ERRORS, ids=[t.split(" ")[0] for _, t in SETTING_ERRORS])
def test_a_refused_setting_names_its_keyword_value_and_range(keywords, text) -> None:
    with pytest.raises(ValueError) as refused:
        quelvan.Engine(250, **keywords)
    error = refused.value
    assert isinstance(error, quelvan.SettingError) and isinstance(error, quelvan.QuelvanError)
    assert str(error).startswith(text + " (Wrong settings for ")
    assert error.code == 1 and error.message.startswith("Wrong settings for ")
    keyword = text.split("=")[0]
    assert (error.keyword, error.value) == (keyword, keywords[keyword])
    copy = pickle.loads(pickle.dumps(error))  # errors cross processes in `quelvan batch`
    assert (type(copy), str(copy), copy.code) == (type(error), str(error), error.code)


def test_the_command_names_the_refused_setting(tmp_path) -> None:
    result = quelvan_command("analyze", EYES_CLOSED_CSV, "--bipolar", "O1", "O2", "--amplitude-threshold", 1000,
                             "--out", tmp_path / "table.csv", "--quiet")
    assert result.returncode == 2
    assert "amplitude_threshold=1000 is outside 50..120 µV" in result.stderr
    assert len(result.stderr.strip().splitlines()) == 1 and not (tmp_path / "table.csv").exists()
