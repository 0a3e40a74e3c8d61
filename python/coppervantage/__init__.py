"""Static analysis, self-profiling and process inspection for Python programs."""
