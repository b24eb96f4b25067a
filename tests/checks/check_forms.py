#!/usr/bin/env python3
"""Each storage form of a copy (the plain copy, ".gz", ".gze", ".enc", the
single-file ".zip") is one codec (src/copyengine/FormCodec.h): its suffix,
its choice by the task's options, its writer, verifier, header reader and
decoder. What differs between the forms is asked of the codec, so that a
new form is a new codec, its registration, the task's key and the editor's
control. This check counts the places outside the codecs that still switch
on a form (a form switch): a form's suffix as a string (".gz", "gze", ...),
a form by its value (sfGz, sfGze, sfEnc, sfZip), the copy options and task
settings that choose a form (coCompress, coZipCompress, .Compress,
.ZipCompress), the tests of a name's suffix (IsGzFile, ...), the operations
of one form in a result code (feoGzip, feoUnzip, ...) and the workers of one
form made by their type (a TGZipThread, TGUnZipThread, TUnZipThread or
TDecryptThread made, not a worker derived from one). Comments do not count;
strings do.

The codecs and the files that implement one form (its format, its workers)
are not looked at. Every other file with a switch stands on the list
(tests/checks/form_switches.txt) with its count; the list may only shrink,
as the other counted checks' lists.

Usage: check_forms.py [--report] <list> <source folder>...
"""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from counted_places import Places  # noqa: E402

SWITCHES = [
    re.compile(r'"\.?(?:gz|gze|enc|zip)"', re.IGNORECASE),
    re.compile(r"\bsf(?:Gz|Gze|Enc|Zip)\b"),
    re.compile(r"\bco(?:Compress|ZipCompress)\b"),
    re.compile(r"(?:\.|->)\s*(?:Compress|ZipCompress)\b(?!\s*\()"),
    re.compile(r"\bIs(?:Gz|Gze|Enc|Zip)File\b"),
    re.compile(r"\bfeo(?:Gzip|Gunzip|Zip|Unzip|Encrypt|Decrypt)\b"),
    re.compile(r"(?:\bmake_unique\s*<\s*|\bnew\s+)T(?:GZip|GUnZip|UnZip|Decrypt)Thread\b"),
    re.compile(r"\bT(?:GZip|GUnZip|UnZip|Decrypt)Thread\s+\w+\s*[({]"),
]
# The codecs, and the files of one form each: its format, its workers and
# the operation codes' definitions.
SKIPPED_FILES = tuple(
    f"{stem}.{ext}" for ext in ("cpp", "h") for stem in (
        "FormCodec", "GzipFormat", "GzipThreads", "EncFormat", "SingleZip", "ZipBase",
        "ZipEntryCoder", "ZipFormat", "ZipNames", "ZipRead", "ZipStager", "ZipUtils", "ZipWrite",
        "ZipWriteThreads", "FileConsts"))

CHECK = Places(SWITCHES, (), "form", "form switch(es)", "form switches",
               skipped_files=SKIPPED_FILES, strings=True)

if __name__ == "__main__":
    sys.exit(CHECK.main(sys.argv[1:], __doc__))
