# The Bjøntegaard rate difference of two rate curves, as the AVIF benchmarks print it: each curve a
# sorted list of (PSNR, log bytes); the mean difference of log bytes at equal PSNR over the range
# both cover (interpolated along each curve), as a percentage of b's bytes (negative: a smaller).
import math


def at(c, x):
    for (x0, y0), (x1, y1) in zip(c, c[1:]):
        if x0 <= x <= x1:
            return y0 + (y1 - y0) * (x - x0) / (x1 - x0)


def bd(a, b):
    lo, hi = max(a[0][0], b[0][0]), min(a[-1][0], b[-1][0])
    n = 200
    d = sum(at(a, lo + (hi - lo) * (i + 0.5) / n) - at(b, lo + (hi - lo) * (i + 0.5) / n) for i in range(n)) / n
    return 100 * (math.exp(d) - 1)
