"""Takes the README's picture of `quelvan live`'s page: the bundled eyes-closed recording replayed (O1/O2, twice
its rate) and shown in headless Chromium (Debian's, driven by Playwright) once 50 s of it have been analysed.

    .venv/bin/python tools/live_screenshot.py [docs/figures/live-page.png]
"""
from __future__ import annotations

import pathlib
import re
import subprocess
import sys

from playwright.sync_api import sync_playwright

ROOT = pathlib.Path(__file__).resolve().parents[1]
RECORDING = ROOT / "examples" / "data" / "S001R02_repaired60s.edf"


def main() -> None:
    output = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT / "docs" / "figures" / "live-page.png"
    process = subprocess.Popen([sys.executable, "-m", "quelvan.cli", "live", "--board", "playback", str(RECORDING),
                                "--bipolar", "O1", "O2", "--speed", "2", "--serve", "127.0.0.1:0"],
                               stderr=subprocess.PIPE, text=True)
    try:
        match = re.match(r"live page: (http://\S+)", process.stderr.readline())
        if not match:
            raise SystemExit("the command did not start serving")
        url = match.group(1)
        with sync_playwright() as playwright:
            browser = playwright.chromium.launch(executable_path="/usr/bin/chromium", headless=True,
                                                 args=["--no-sandbox"])
            page = browser.new_page(viewport={"width": 1280, "height": 760})
            page.goto(url)
            page.wait_for_function("parseFloat(document.getElementById('clock').textContent) >= 50", timeout=60000)
            output.parent.mkdir(parents=True, exist_ok=True)
            page.screenshot(path=str(output))
            browser.close()
    finally:
        process.terminate()
        process.wait()
    print(output)


if __name__ == "__main__":
    main()
