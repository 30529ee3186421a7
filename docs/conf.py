"""Sphinx configuration of Quelvan's documentation site (tools/build-docs.sh builds it into out/docs/html).

The API reference comes from the docstrings of the installed package (numpydoc, autosummary), the guides are
the Markdown pages of docs/ (MyST), and the gallery runs the scripts of examples/gallery on the bundled
recordings (sphinx-gallery), so its figures are those of this build.
"""
from __future__ import annotations

import quelvan

project = "Quelvan"
author = "The Quelvan developers"
copyright = "the Quelvan developers, MIT licence"
version = release = quelvan.__version__

extensions = [
    "sphinx.ext.autodoc",
    "sphinx.ext.autosummary",
    "numpydoc",
    "myst_parser",
    "sphinx_gallery.gen_gallery",
]
source_suffix = {".rst": "restructuredtext", ".md": "markdown"}
root_doc = "index"
exclude_patterns = ["figures/*.py", "auto_examples/*.ipynb", "auto_examples/*.py", "auto_examples/*.zip"]

# The API reference: one page per public name, written from the installed package's docstrings.
autosummary_generate = True
templates_path = ["_templates"]  # a class page documents its methods and properties on the page
autodoc_typehints = "none"  # the numpydoc sections state the types, with their units
numpydoc_show_class_members = False
numpydoc_class_members_toctree = False

# Every reference must resolve (nitpicky), except these, to modules and names the docstrings mention that are
# internal to the package, so not in the reference, and to the record dtypes (numpy dtype objects, whose own
# docstring is numpy's: their fields are described where they are returned).
nitpicky = True
nitpick_ignore = [
    ("py:data", "WINDOW_DTYPE"),
    ("py:data", "CHANNEL_STATE_DTYPE"),
    ("py:mod", "quelvan.threshold"),
    ("py:data", "quelvan.threshold.WARMUP_SECONDS"),
    ("py:func", "quelvan.io.match_channel"),
    ("py:data", "DESCRIPTIONS"),
]

# The Markdown pages link to each other's sections by their titles.
myst_heading_anchors = 3

sphinx_gallery_conf = {
    "examples_dirs": "../examples/gallery",
    "gallery_dirs": "auto_examples",
    "filename_pattern": r"/plot_",
    "download_all_examples": False,
    "image_scrapers": ("matplotlib",),
    "matplotlib_animations": False,
    "write_computation_times": False,
}

html_theme = "pydata_sphinx_theme"
html_title = f"Quelvan {release}"
html_theme_options = {"navigation_with_keys": False, "show_toc_level": 2, "header_links_before_dropdown": 3}
html_show_sourcelink = False
