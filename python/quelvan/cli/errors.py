"""The command's failures a user can cause: each is printed as one line ``quelvan: <message>`` on standard
error, and the command exits with the error's ``exit_status``."""
from __future__ import annotations

import sys


class CommandError(Exception):
    """A user-facing failure: printed as one line `quelvan: <message>` on stderr."""

    exit_status: int = 1


class UsageError(CommandError):
    """Bad options or arguments (exit status 2)."""

    exit_status = 2


class RunError(CommandError):
    """The run failed: an unreadable file, bad data, an output that cannot be written (exit status 1)."""

    exit_status = 1


def warn(message: str) -> None:
    """Prints a warning as one line ``quelvan: warning: <message>`` on standard error; the run goes on."""
    print(f"quelvan: warning: {message}", file=sys.stderr, flush=True)
