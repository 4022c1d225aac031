"""The engine's own Windows rows of the browser table, as the build writes
them (generated/engine_rows.txt): one "ID<tab>KIND<tab>KEY" a line, KIND the
manifest's form (chrome or firefox), KEY the key -i and register write for
that browser, below HKCU or HKLM and without the host's name."""


def read(path):
    """[(id, kind, key)] in the table's order; exits when the file is missing
    or empty, since a test that checks no key proves nothing."""
    rows = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            browser, kind, key = line.rstrip("\n").split("\t")
            rows.append((browser, kind, key))
    if not rows:
        raise SystemExit(f"{path}: no rows")
    return rows
