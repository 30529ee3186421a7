"""Latencies of `quelvan live`: from a sample's arrival to its window's record leaving the engine, and from
there to the page in a browser (headless Chromium, Debian's, driven by Playwright), over a synthetic-board run.

    .venv/bin/python bench/live_latency.py [SECONDS]

The first is measured by the command itself (the board's time stamp of the window's last sample to the
record's hand-out), the second by the page (the record's hand-out time to its arrival in the page's script,
one clock on one machine). Prints the median and the 99th percentile of each.
"""
from __future__ import annotations

import re
import subprocess
import sys

import numpy as np
from playwright.sync_api import sync_playwright


def main() -> None:
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 60.0
    process = subprocess.Popen([sys.executable, "-m", "quelvan.cli", "live", "--board", "synthetic", "--channels",
                                "Oz,PO8", "--duration", str(seconds), "--serve", "127.0.0.1:0"],
                               stderr=subprocess.PIPE, text=True)
    match = re.match(r"live page: (http://\S+)", process.stderr.readline())
    if not match:
        raise SystemExit("the command did not start serving")
    with sync_playwright() as playwright:
        browser = playwright.chromium.launch(executable_path="/usr/bin/chromium", headless=True,
                                             args=["--no-sandbox"])
        page = browser.new_page(viewport={"width": 1280, "height": 900})
        page.goto(match.group(1))
        page.wait_for_function("document.getElementById('status').textContent === 'stream stopped'",
                               timeout=int((seconds + 30) * 1000))
        to_page = np.asarray(page.evaluate("window.quelvanLatencies"), dtype=np.float64)
        browser.close()
    summary = process.stderr.read()
    process.wait()
    print(summary.strip().splitlines()[-1])
    median, p99 = np.percentile(to_page, [50, 99])
    print(f"record to page: median {median:.1f} ms, 99th percentile {p99:.1f} ms over {len(to_page)} records")


if __name__ == "__main__":
    main()
