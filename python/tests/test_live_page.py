"""The live page in a real browser: headless Chromium (Debian's, driven by Playwright) opens the page during a
synthetic run, sees its values update, survives a reload, shows the end, and leaves a screenshot in out/
(kept by CI) with the record-to-page delays the page measured."""
from __future__ import annotations

import json
import pathlib
import re
import shutil
import subprocess
import sys

import pytest

CHROMIUM = shutil.which("chromium") or "/usr/bin/chromium"
OUT = pathlib.Path(__file__).resolve().parents[2] / "out"

pytestmark = [
    pytest.mark.skipif(not pathlib.Path(CHROMIUM).exists(), reason="chromium is missing "
                       "(tools/install-dependencies.sh installs it)"),
]


def test_page_updates_every_window_survives_a_reload_and_shows_the_end():
    pytest.importorskip("brainflow")
    sync_api = pytest.importorskip("playwright.sync_api")
    process = subprocess.Popen([sys.executable, "-m", "quelvan.cli", "live", "--board", "synthetic", "--channels",
                                "Oz,PO8", "--duration", "20", "--serve", "127.0.0.1:0"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    try:
        match = re.match(r"live page: (http://\S+)", process.stderr.readline())
        assert match
        url = match.group(1)
        with sync_api.sync_playwright() as playwright:
            browser = playwright.chromium.launch(executable_path=CHROMIUM, headless=True,
                                                 args=["--no-sandbox"])
            try:
                page = browser.new_page(viewport={"width": 1280, "height": 900})
                second = browser.new_page()  # a second viewer at the same time
                page.goto(url)
                second.goto(url)
                page.wait_for_function("Number(document.getElementById('windows').textContent) >= 40",
                                       timeout=30000)
                first = int(page.text_content("#windows"))
                page.wait_for_function(f"Number(document.getElementById('windows').textContent) > {first + 10}",
                                       timeout=10000)
                assert page.text_content("#status") == "live"
                for selector in ("#relaxation", "#attention", "#quality-left", "#quality-right"):
                    assert 0 <= float(page.text_content(selector)) <= 100
                assert page.text_content("#state") in ("analysed", "held", "empty")
                clock = float(page.text_content("#clock").split()[0])
                assert clock > 2
                # A reload gets the last minute back, then goes on.
                page.reload()
                page.wait_for_function(f"Number(document.getElementById('windows').textContent) > {first + 10}",
                                       timeout=10000)
                assert float(page.text_content("#clock").split()[0]) >= clock
                assert int(second.text_content("#windows")) > first
                # The end of the run.
                page.wait_for_function("document.getElementById('status').textContent === 'stream stopped'",
                                       timeout=40000)
                assert "20 s recorded" in page.text_content("#reason")
                latencies = page.evaluate("window.quelvanLatencies")
                OUT.mkdir(exist_ok=True)
                page.screenshot(path=str(OUT / "live-page.png"), full_page=True)
                (OUT / "live-page-latency.json").write_text(json.dumps(latencies))
            finally:
                browser.close()
        assert process.wait(timeout=30) == 0
        assert len(latencies) > 100
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
