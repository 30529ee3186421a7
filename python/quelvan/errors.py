"""The one exception of the package: a call the library refused or failed."""
from __future__ import annotations

__all__ = ["QuelvanError"]


class QuelvanError(Exception):
    """A call of the library failed: its ``OpStatus`` code and message.

    Attributes:
        code: the library's error code: 1 the call was refused (invalid settings, a non-finite sample, a null or
            closed handle, a filter export that failed; ``message`` says what), 1002 a standard exception inside
            the library (its text), 1003 any other failure.
        message: the library's message, for instance ``"Wrong settings for MathLibSetting!"``. Filter exports
            report no message of their own: theirs names the export and the arguments it refused.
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
