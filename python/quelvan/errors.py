"""The exceptions of the package: :class:`QuelvanError`, a call the library refused or failed, and
:class:`SettingError`, an engine setting it refuses. Bad arguments caught before the library raise ValueError or
TypeError."""
from __future__ import annotations

from typing import Any

__all__ = ["QuelvanError", "SettingError"]


class QuelvanError(Exception):
    """A call of the library failed: its ``OpStatus`` code and message.

    Parameters
    ----------
    code : int
        The library's error code.
    message : str
        The library's message.

    Attributes
    ----------
    code : int
        1 the call was refused (invalid settings, a non-finite sample, a null or closed handle, a filter export
        that failed; ``message`` says what), 1002 a standard exception inside the library (its text), 1003 any
        other failure.
    message : str
        The library's message, for instance ``"Wrong settings for MathLibSetting!"``. Filter exports report no
        message of their own: theirs names the export and the arguments it refused.
    """

    code: int
    message: str

    def __init__(self, code: int, message: str) -> None:
        super().__init__(code, message)
        self.code = int(code)
        self.message = str(message)

    def __str__(self) -> str:
        return f"{self.message} (code {self.code})"

    def __repr__(self) -> str:
        return f"QuelvanError({self.code!r}, {self.message!r})"


class SettingError(QuelvanError, ValueError):
    """An engine setting the library refuses: the keyword, its value and the range the library allows.

    A ValueError, as scipy and MNE raise for a bad argument, and a :class:`QuelvanError` carrying the library's
    code and message (``"Wrong settings for ArtifactDetectSetting!"``). Its text names the keyword:
    ``amplitude_threshold=1000 is outside 50..120 µV``.

    Parameters
    ----------
    code, message
        As for :class:`QuelvanError`.
    keyword : str
        The :class:`quelvan.Engine` keyword.
    value : object
        The value given (or taken by default) for it.
    allowed : str
        The allowed values in words, from the library's bounds given the other settings.
    inside : bool
        The value is within the field's own range but breaks a rule tying it to the other settings.

    Attributes
    ----------
    keyword, value, allowed
        As given.
    """

    keyword: str
    value: Any
    allowed: str

    def __init__(self, code: int, message: str, keyword: str, value: Any, allowed: str, inside: bool = False
                 ) -> None:
        super().__init__(code, message)
        self.args = (code, message, keyword, value, allowed, inside)  # so that the error survives pickling
        self.keyword = keyword
        self.value = value
        self.allowed = allowed
        self._inside = inside

    def __str__(self) -> str:
        value = repr(self.value) if isinstance(self.value, str) else str(self.value)
        # A value within the field's range broke a rule that ties it to the others: the rule says which.
        verdict = f"is refused: {self.allowed}" if self._inside else f"is outside {self.allowed}"
        return f"{self.keyword}={value} {verdict} ({self.message})"

    def __repr__(self) -> str:
        return f"SettingError{self.args!r}"
