"""Peak resident-memory growth of a call, from the kernel's high-water mark (Linux)."""

from __future__ import annotations

from collections.abc import Callable


def _status_kib(field: str) -> int:
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise RuntimeError(f"{field} not in /proc/self/status")


def peak_growth_bytes(fn: Callable[[], object]) -> int:
    """Runs fn once and returns how far the peak RSS rose above the RSS before the call."""
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")  # resets VmHWM to the current RSS
    before = _status_kib("VmRSS")
    result = fn()
    peak = _status_kib("VmHWM")
    del result
    return max(0, peak - before) * 1024
