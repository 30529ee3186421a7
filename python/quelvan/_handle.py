"""What every class holding one of the library's handles shares: close(), closed and the context manager."""
from __future__ import annotations

from typing import Any, TypeVar

_Self = TypeVar("_Self", bound="Handle")


class Handle:
    """A wrapper of one library object (engine, detector, filter or filter list) held by the core in ``_core``.
    The object is freed by :meth:`close`, by leaving a ``with`` block, or when the wrapper is collected."""

    _core: Any

    def close(self) -> None:
        """Frees the library object (twice is harmless). Later calls are refused by the library and raise
        QuelvanError with code 1."""
        self._core.close()

    @property
    def closed(self) -> bool:
        """True once :meth:`close` has run."""
        return bool(self._core.closed)

    def __enter__(self: _Self) -> _Self:
        return self

    def __exit__(self, *exc_info: object) -> None:
        self.close()
