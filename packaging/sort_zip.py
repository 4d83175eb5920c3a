"""Writes the entries of the zip named again, in the order of their names."""

import sys
import zipfile

path = sys.argv[1]
with zipfile.ZipFile(path) as old:
    entries = [(info, old.read(info)) for info in old.infolist()]
with zipfile.ZipFile(path, "w") as new:
    for info, data in sorted(entries, key=lambda entry: entry[0].filename):
        new.writestr(info, data)
