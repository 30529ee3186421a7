"""`quelvan live`: samples from a BrainFlow board (or a replayed recording, or standard input) through the
engine and the band-power analyser as they arrive, to a terminal line, a table, a FIF recording and a local web
page (:mod:`quelvan.live.server`)."""
