"""Renamed keywords: the old name keeps working for one minor release, with a DeprecationWarning."""
from __future__ import annotations

import functools
import warnings
from typing import Any, Callable, TypeVar

__all__ = ["renamed_keywords", "warn_deprecated"]

_F = TypeVar("_F", bound=Callable[..., Any])


def warn_deprecated(message: str, stacklevel: int = 3) -> None:
    """Warns of a deprecated use (DeprecationWarning), naming the caller's line.

    Parameters
    ----------
    message : str
        What is deprecated and what to use instead.
    stacklevel : int
        As for :func:`warnings.warn`: 3 names the caller of the function that warns.
    """
    warnings.warn(message, DeprecationWarning, stacklevel=stacklevel)


def renamed_keywords(**renamed: str) -> Callable[[_F], _F]:
    """Lets a function take old keyword names (``old="new"``) with a DeprecationWarning.

    Parameters
    ----------
    **renamed : str
        Each old keyword and the keyword that replaces it.

    Returns
    -------
    callable
        A decorator; the function it wraps keeps its signature. Giving both the old and the new name raises
        TypeError, as Python does for a keyword given twice.
    """

    def decorate(function: _F) -> _F:
        name = function.__qualname__.replace(".__init__", "")

        @functools.wraps(function)
        def wrapper(*args: Any, **keywords: Any) -> Any:
            for old, new in renamed.items():
                if old in keywords:
                    if new in keywords:
                        raise TypeError(f"{name}() got both {new}= and its deprecated name {old}=")
                    warn_deprecated(f"{name}(): the keyword {old}= is deprecated, use {new}=")
                    keywords[new] = keywords.pop(old)
            return function(*args, **keywords)

        return wrapper  # type: ignore[return-value]

    return decorate
