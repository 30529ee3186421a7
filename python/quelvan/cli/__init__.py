"""The ``quelvan`` command: ``quelvan analyze``, ``bandpower``, ``info``, ``stream``, ``live``, ``filters``
(and ``batch``).

Every failure a user can cause is one line ``quelvan: <what was wrong; how to fix it>`` on standard error,
with exit status 2 for a usage mistake and 1 for a failed run; ``--debug`` (anywhere on the command line)
shows the traceback of an unexpected error.
"""
from __future__ import annotations

import argparse
import importlib
import os
import signal
import sys
import warnings
from typing import Any, Sequence

from quelvan.cli.errors import CommandError, RunError, UsageError, warn
from quelvan.cli.options import CommandParser

__all__ = ["main", "build_parser", "CommandError", "RunError", "UsageError"]

#: The subcommand modules, in the order `quelvan --help` lists them.
SUBCOMMANDS = ("analyze", "bandpower", "info", "stream", "live", "filters", "batch")
#: Subcommands whose module may be missing from a checkout (skipped then).
OPTIONAL_SUBCOMMANDS = ("batch",)


def _version() -> str:
    try:
        import quelvan

        return f"quelvan {quelvan.__version__}"
    except Exception:  # the version is informative only
        return "quelvan (version unknown)"


class _VersionAction(argparse.Action):
    def __init__(self, option_strings: Sequence[str], dest: str = argparse.SUPPRESS, default: Any = argparse.SUPPRESS,
                 help: str | None = None) -> None:
        super().__init__(option_strings, dest=dest, default=default, nargs=0, help=help)

    def __call__(self, parser: argparse.ArgumentParser, namespace: argparse.Namespace, values: Any,
                 option_string: str | None = None) -> None:
        print(_version())
        parser.exit()


def _wanted(arguments: Sequence[str] | None) -> tuple[str, ...]:
    """The subcommands whose modules parsing ``arguments`` needs: the one named, none for ``--version`` or
    no command, all for ``--help`` or an unknown command (to list them). Importing only those keeps the
    command's start quick."""
    if arguments is None:
        return SUBCOMMANDS
    named = next((argument for argument in arguments if not argument.startswith("-")), None)
    if named in SUBCOMMANDS:
        return (named,)
    if named is None and not {"-h", "--help"} & set(arguments):
        return ()
    return SUBCOMMANDS


def build_parser(arguments: Sequence[str] | None = None) -> tuple[argparse.ArgumentParser, dict[str, Any]]:
    """The command's parser and the module that runs each subcommand; given the ``arguments`` to parse,
    only the subcommands they need are registered."""
    parser = CommandParser(
        prog="quelvan", description="EEG analysis with the Quelvan engine.",
        epilog="Run 'quelvan <command> --help' for a command's options. Add --debug anywhere to see the "
               "traceback of an unexpected error.")
    parser.add_argument("--version", action=_VersionAction, help="print the library's version and exit")
    parser.add_argument("--debug", action="store_true", help="show the traceback of an unexpected error")
    subparsers = parser.add_subparsers(dest="command", metavar="COMMAND", parser_class=CommandParser)
    modules: dict[str, Any] = {}
    for name in _wanted(arguments):
        qualified = f"quelvan.cli.{name}"
        try:
            module = importlib.import_module(qualified)
        except ModuleNotFoundError as error:
            if name in OPTIONAL_SUBCOMMANDS and error.name == qualified:
                continue
            raise
        before = set(subparsers.choices)
        module.add_parser(subparsers)
        for added in set(subparsers.choices) - before:
            modules[added] = module
    return parser, modules


def main(argv: list[str] | None = None) -> int:
    """Runs the command with ``argv`` (default: the process's arguments); returns the exit status."""
    arguments = list(sys.argv[1:] if argv is None else argv)
    debug = "--debug" in arguments or os.environ.get("QUELVAN_DEBUG") not in (None, "", "0")
    arguments = [argument for argument in arguments if argument != "--debug"]
    # Warnings (of the readers, of the analysis) as one line each, like the errors.
    warnings.showwarning = lambda message, *_, **__: warn(str(message))
    # A termination request unwinds like Ctrl-C, so that outputs in progress are removed.
    signal.signal(signal.SIGTERM, _terminate)
    try:
        parser, modules = build_parser(arguments)
        args = parser.parse_args(arguments)
        if args.command is None:
            raise UsageError(f"give a command: {', '.join(_available())} (see 'quelvan --help')")
        return int(modules[args.command].run(args) or 0)
    except CommandError as error:
        _say(str(error))
        return error.exit_status
    except SystemExit as exit_request:  # --help and --version
        return exit_request.code if isinstance(exit_request.code, int) else 0
    except KeyboardInterrupt:
        _say("interrupted")
        return 130
    except _Terminated:
        _say("terminated")
        return 128 + signal.SIGTERM
    except BrokenPipeError:
        # The reader of our output went away (`quelvan ... | head`): stop quietly.
        try:
            os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        except (OSError, ValueError):
            pass
        return 0
    except Exception as error:  # an unexpected internal error
        if debug:
            raise
        text = str(error).splitlines()[0] if str(error) else ""
        _say(f"internal error: {type(error).__name__}{': ' + text if text else ''} "
             "(rerun with --debug for the traceback, and please report it)")
        return 1


def _available() -> list[str]:
    """The subcommands this installation has (an optional one's module may be missing)."""
    import importlib.util

    return [name for name in SUBCOMMANDS
            if name not in OPTIONAL_SUBCOMMANDS or importlib.util.find_spec(f"quelvan.cli.{name}") is not None]


class _Terminated(BaseException):
    """SIGTERM arrived: unwinds the run (its outputs in progress are removed) up to :func:`main`."""


def _terminate(number: int, frame: object) -> None:
    raise _Terminated


def _say(message: str) -> None:
    print(f"quelvan: {message}", file=sys.stderr, flush=True)
