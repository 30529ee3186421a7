"""``python -m quelvan.cli``: the ``quelvan`` command."""
import sys

from quelvan.cli import main

sys.exit(main())
