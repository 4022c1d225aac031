# The Windows build's own suites, run through wine (cmake/windows/wine-run).
