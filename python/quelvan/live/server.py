"""The live page of `quelvan live --serve`: one self-contained page and its records as server-sent events.

The standard library's ``http.server.ThreadingHTTPServer`` serves it: the page is one document with the
plotting library (uPlot, bundled into the package at build time) inlined, and the records flow one way, from
the command to the viewers, which server-sent events carry over plain HTTP with the browser's own
``EventSource`` (reconnecting by itself after a reload). A handful of local viewers, each held by one thread,
is all it serves, so a further server library would add a dependency and nothing the page needs.

Each viewer gets the records of the last minute on connecting (event ``history``), then every record (event
``record``, a JSON object), and event ``end`` with the reason when the run stops.
"""
from __future__ import annotations

import collections
import http.server
import json
import math
import pathlib
import queue
import socket
import threading
import time
from typing import Any, Deque, Dict, List, Optional, Tuple

__all__ = ["LivePage", "parse_address"]

STATIC = pathlib.Path(__file__).resolve().parent / "static"
#: Seconds of records a viewer gets on connecting.
HISTORY_SECONDS = 60.0
#: Seconds between keep-alive comments on an idle event stream.
KEEP_ALIVE_SECONDS = 10.0
#: Records waiting for a slow viewer before it is dropped.
VIEWER_QUEUE = 2000


def parse_address(text: str) -> Tuple[str, int]:
    """``[HOST:]PORT`` (``[::1]:PORT`` for an IPv6 host) as (host, port); the host defaults to 127.0.0.1.
    Raises ValueError naming what is wrong."""
    host, _, port = text.rpartition(":")
    host = host.strip("[]") or "127.0.0.1"
    if not port.isdigit() or not 0 <= int(port) <= 65535:
        raise ValueError(f"{text!r} is not [HOST:]PORT with a port from 0 to 65535")
    return host, int(port)


def page_document(config: Dict[str, Any]) -> bytes:
    """The page: static/live.html with uPlot's script and style sheet and the run's ``config`` inlined."""
    try:
        script = (STATIC / "uPlot.iife.min.js").read_text(encoding="utf-8")
        style = (STATIC / "uPlot.min.css").read_text(encoding="utf-8")
    except OSError:
        raise FileNotFoundError("the page's plotting library is missing from the package: build it with "
                                "tools/build-web.sh (tools/setup-python.sh runs it)") from None
    template = (STATIC / "live.html").read_text(encoding="utf-8")
    return (template.replace("/*UPLOT_CSS*/", style)
            .replace("/*UPLOT_JS*/", script.replace("</script", "<\\/script"))
            .replace("/*CONFIG*/null", json.dumps(config).replace("</", "<\\/"))
            .encode("utf-8"))


def _finite(value: Any) -> Any:
    """``value`` with every float that is not finite as None (null: JSON has no NaN)."""
    if isinstance(value, float):
        return value if math.isfinite(value) else None
    if isinstance(value, dict):
        return {key: _finite(item) for key, item in value.items()}
    return value


class _Viewer:
    def __init__(self) -> None:
        self.queue: "queue.Queue[Optional[bytes]]" = queue.Queue(VIEWER_QUEUE)


class LivePage:
    """Serves the page at ``http://HOST:PORT/`` and its event stream at ``/events`` from a thread.

    Parameters
    ----------
    host, port
        Where to listen (port 0: a free one; :attr:`url` says which).
    config
        What the page shows besides the records: ``title``, ``sides`` (the quality's sides or
        channels), ``bands``.
    """

    def __init__(self, host: str, port: int, config: Dict[str, Any]) -> None:
        self._document = page_document(config)
        self._viewers: List[_Viewer] = []
        self._history: Deque[Tuple[float, bytes]] = collections.deque()
        self._lock = threading.Lock()
        self._ended: Optional[bytes] = None
        page = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, format: str, *args: Any) -> None:  # no access log on the terminal
                pass

            def do_GET(self) -> None:
                path = self.path.split("?", 1)[0]
                if path in ("/", "/index.html"):
                    self._send(200, "text/html; charset=utf-8", page._document)
                elif path == "/events":
                    page._serve_events(self)
                else:
                    self._send(404, "text/plain; charset=utf-8", b"not found\n")

            def _send(self, status: int, kind: str, body: bytes) -> None:
                self.send_response(status)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(body)

        server_class = http.server.ThreadingHTTPServer
        if ":" in host:
            class Server6(http.server.ThreadingHTTPServer):
                address_family = socket.AF_INET6
            server_class = Server6
        server_class.daemon_threads = True
        self._server = server_class((host, port), Handler)
        address = self._server.server_address
        self.host: str = address[0] if isinstance(address[0], str) else address[0].decode()
        self.port: int = int(address[1])
        self._thread = threading.Thread(target=self._server.serve_forever, name="quelvan-live-page", daemon=True)

    @property
    def url(self) -> str:
        """The page's address."""
        host = f"[{self.host}]" if ":" in self.host else self.host
        return f"http://{host}:{self.port}/"

    def start(self) -> None:
        self._thread.start()

    def publish(self, record: Dict[str, Any]) -> None:
        """Sends one record to every viewer (and keeps it for the next viewers' history)."""
        now = time.monotonic()
        data = json.dumps(_finite(record), allow_nan=False, separators=(",", ":")).encode("utf-8")
        with self._lock:
            self._history.append((now, data))
            while self._history and self._history[0][0] < now - HISTORY_SECONDS:
                self._history.popleft()
            viewers = list(self._viewers)
        message = b"event: record\ndata: " + data + b"\n\n"
        for viewer in viewers:
            try:
                viewer.queue.put_nowait(message)
            except queue.Full:  # a viewer that stopped reading: drop it
                self._drop(viewer)

    def end(self, reason: str) -> None:
        """Tells every viewer (and later ones) that the stream stopped, and why."""
        message = b"event: end\ndata: " + json.dumps({"reason": reason}).encode("utf-8") + b"\n\n"
        with self._lock:
            self._ended = message
            viewers = list(self._viewers)
        for viewer in viewers:
            try:
                viewer.queue.put_nowait(message)
                viewer.queue.put_nowait(None)
            except queue.Full:
                pass

    def close(self, linger: float = 0.0) -> None:
        """Stops serving (after ``linger`` seconds, so that viewers receive the end)."""
        if linger:
            time.sleep(linger)
        self._server.shutdown()
        self._server.server_close()

    def _drop(self, viewer: _Viewer) -> None:
        with self._lock:
            if viewer in self._viewers:
                self._viewers.remove(viewer)

    def _serve_events(self, handler: http.server.BaseHTTPRequestHandler) -> None:
        viewer = _Viewer()
        with self._lock:
            history = [data for _, data in self._history]
            ended = self._ended
            if ended is None:
                self._viewers.append(viewer)
        try:
            handler.send_response(200)
            handler.send_header("Content-Type", "text/event-stream")
            handler.send_header("Cache-Control", "no-store")
            handler.send_header("Connection", "close")
            handler.end_headers()
            handler.close_connection = True
            out = handler.wfile
            out.write(b"retry: 1000\nevent: history\ndata: [" + b",".join(history) + b"]\n\n")
            if ended is not None:
                out.write(ended)
                out.flush()
                return
            out.flush()
            while True:
                try:
                    message = viewer.queue.get(timeout=KEEP_ALIVE_SECONDS)
                except queue.Empty:
                    message = b": keep-alive\n\n"
                if message is None:
                    break
                out.write(message)
                out.flush()
        except (BrokenPipeError, ConnectionResetError, OSError):
            pass
        finally:
            self._drop(viewer)
