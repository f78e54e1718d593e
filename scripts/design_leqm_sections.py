#!/usr/bin/python3
"""Designs the IIR sections of the Leq(M) weighting filter.

The M weighting is the ITU-R BS.468 noise-weighting curve lowered by 5.6 dB
(0 dB at 2 kHz). Each tabled sample rate has a cascade of a fixed length whose
first and last sections and the identity section at index 20 are given; the
sections in between are peaking sections fitted here by least squares to the
analogue BS.468 response, those before index 20 below 2 kHz and those after
it above. Run offline (needs python3-numpy and python3-scipy); it writes
dsp/juce/LeqMFilterSections.h and prints the worst deviation of each cascade
from the curve at the tabulated BS.468 frequencies, with the
coefficients rounded to float as the filter stores them.

    scripts/design_leqm_sections.py [output header]
"""

import math
import sys

import numpy as np
from scipy.optimize import least_squares

# The BS.468 table from 31.5 Hz to 20 kHz, in dB relative to 1 kHz.
TABLE = [
    (31.5, -29.9), (63, -23.9), (100, -19.8), (200, -13.8), (400, -7.8), (800, -1.9),
    (1000, 0.0), (2000, 5.6), (3150, 9.0), (4000, 10.5), (5000, 11.7), (6300, 12.2),
    (7100, 12.0), (8000, 11.4), (9000, 10.1), (10000, 8.1), (12500, 0.0), (14000, -5.3),
    (16000, -11.7), (20000, -22.2),
]
M_OFFSET_DB = -5.6

# Largest allowed deviation of each cascade from the M curve at TABLE.
BOUNDS_DB = {44100: 1.2, 48000: 0.6, 88200: 1.7, 96000: 1.5, 192000: 0.6}

# Section count, first and last section (b0, b1, b2, a1, a2) of each rate.
GIVEN = {
    44100: (31, (0.9850822053, -1.969252476, 0.9841780196, -1.969349016, 0.9693567649),
            (0.01193973082, 0.01613973268, 0.005136597693, -0.08787153943, -0.8789123994)),
    48000: (32, (0.9889161349, -1.977045194, 0.9881356258, -1.977098856, 0.9771054227),
            (0.002635754289, 0.004162814161, 0.001545053237, -0.01223126659, -0.9794251117)),
    88200: (37, (0.9967551807, -1.99321156, 0.9964583397, -1.993216227, 0.9932181874),
            (0.03586034944, 0.05655717013, 0.02112411068, 0.0297713355, -0.9162297052)),
    96000: (38, (0.9990556004, -1.998024121, 0.9989701796, -1.998024515, 0.9980261744),
            (0.39245501, 0.6262424911, 0.2390457372, 0.6071046406, -0.3493614023)),
    192000: (50, (0.9994035914, -1.998746314, 0.9993431376, -1.998746473, 0.9987468879),
             (1.023188883, 1.010001472, 0.02630089016, 1.010896705, 0.04859453971)),
}
IDENTITY_INDEX = 20
SPLIT_HZ = 2000.0


def bs468_db(f):
    """The analogue BS.468 weighting network's response in dB."""
    f = np.asarray(f, dtype=float)
    h1 = (-4.737338981378384e-24 * f**6 + 2.043828333606125e-15 * f**4
          - 1.363894795463638e-7 * f**2 + 1.0)
    h2 = 1.306612257412824e-19 * f**5 - 2.118150887518656e-11 * f**3 + 5.559488023498642e-4 * f
    r = 1.246332637532143e-4 * f / np.sqrt(h1**2 + h2**2)
    return 18.2 + 20.0 * np.log10(r)


def section_db(section, f, fs, single=False):
    """A section's response; single: with the coefficients rounded to float,
    as the filter stores them."""
    if single:
        section = [float(np.float32(v)) for v in section]
    b0, b1, b2, a1, a2 = section
    z = np.exp(-1j * 2.0 * np.pi * np.asarray(f) / fs)
    h = (b0 + b1 * z + b2 * z * z) / (1.0 + a1 * z + a2 * z * z)
    return 20.0 * np.log10(np.abs(h))


def peak_section(fc, gain_db, q, fs):
    """The standard peaking section, normalised to a0 = 1."""
    a = 10.0 ** (gain_db / 40.0)
    w = 2.0 * math.pi * fc / fs
    alpha = math.sin(w) / (2.0 * q)
    a0 = 1.0 + alpha / a
    return ((1.0 + alpha * a) / a0, -2.0 * math.cos(w) / a0, (1.0 - alpha * a) / a0,
            -2.0 * math.cos(w) / a0, (1.0 - alpha / a) / a0)


def design(fs):
    count, first, last = GIVEN[fs]
    num_low = IDENTITY_INDEX - 1
    num_high = count - IDENTITY_INDEX - 2
    top = 0.49 * fs

    table_f = np.array([f for f, _ in TABLE])
    table_target = np.array([db for _, db in TABLE]) + M_OFFSET_DB
    grid = np.geomspace(20.0, top, 200)
    grid_target = bs468_db(grid) + M_OFFSET_DB
    # The given sections as the filter runs them, rounded to float: at 192 kHz
    # that alone moves the first one by 1 dB at 31.5 Hz.
    fixed_table = section_db(first, table_f, fs, True) + section_db(last, table_f, fs, True)
    fixed_grid = section_db(first, grid, fs, True) + section_db(last, grid, fs, True)

    def unpack(p):
        return [peak_section(math.exp(p[3 * i]), p[3 * i + 1], math.exp(p[3 * i + 2]), fs)
                for i in range(num_low + num_high)]

    # Rounding to float moves the sections with poles close to z = 1 (low
    # frequencies at high rates); the fit is repeated against a target that
    # is corrected by what the rounding did to the previous result.
    correction_table = np.zeros_like(table_f)
    correction_grid = np.zeros_like(grid)

    def residuals(p):
        sections = unpack(p)
        rt = fixed_table + correction_table
        rg = fixed_grid + correction_grid
        for s in sections:
            rt += section_db(s, table_f, fs)
            rg += section_db(s, grid, fs)
        # Above 20 kHz the response only has to stay under the curve.
        error = rg - grid_target
        error = np.where(grid <= 20000.0, error, np.maximum(error, 0.0))
        return np.concatenate([4.0 * (rt - table_target), error])

    low_hz, low_q = 10.0, 10.0
    p0, lo, hi = [], [], []
    for i, fc in enumerate(np.geomspace(max(25.0, low_hz), 1600.0, num_low)):
        p0 += [math.log(fc), 0.0, math.log(1.0)]
        lo += [math.log(low_hz), -30.0, math.log(0.1)]
        hi += [math.log(SPLIT_HZ), 30.0, math.log(low_q)]
    for i, fc in enumerate(np.geomspace(2400.0, min(0.9 * top, 30000.0), num_high)):
        p0 += [math.log(fc), 0.0, math.log(1.0)]
        lo += [math.log(SPLIT_HZ), -30.0, math.log(0.1)]
        hi += [math.log(0.49 * fs), 30.0, math.log(10.0)]

    x = np.array(p0)
    bound = BOUNDS_DB[fs]
    for attempt in range(4):
        x = least_squares(residuals, x, bounds=(np.array(lo), np.array(hi)), max_nfev=4000 if attempt == 0 else 800).x
        free = unpack(x)
        single_t = fixed_table + sum(section_db(s, table_f, fs, True) for s in free)
        if np.max(np.abs(single_t - table_target)) <= 0.25 * bound:
            break
        exact_t = fixed_table + sum(section_db(s, table_f, fs) for s in free)
        exact_g = fixed_grid + sum(section_db(s, grid, fs) for s in free)
        single_g = fixed_grid + sum(section_db(s, grid, fs, True) for s in free)
        correction_table += single_t - exact_t
        correction_grid += single_g - exact_g
    # What the rounding still leaves is taken out by a seeded random search
    # on the rounded response itself.
    def rounded_cost(p):
        free = unpack(p)
        rt = fixed_table + sum(section_db(s, table_f, fs, True) for s in free)
        rg = fixed_grid + sum(section_db(s, grid, fs, True) for s in free)
        error = rg - grid_target
        error = np.where(grid <= 20000.0, error, np.maximum(error, 0.0))
        return np.max(np.abs(rt - table_target)) + 0.1 * np.sqrt(np.mean(error**2))

    rng = np.random.default_rng(468)
    cost = rounded_cost(x)
    step = 0.02
    for _ in range(6000):
        if cost <= 0.25 * bound:
            break
        trial = np.clip(x + rng.normal(0.0, step, size=x.shape) * (rng.random(x.shape) < 0.1), lo, hi)
        trial_cost = rounded_cost(trial)
        if trial_cost < cost:
            x, cost = trial, trial_cost
    params = [(math.exp(x[3 * i]), x[3 * i + 1]) for i in range(num_low + num_high)]
    free = unpack(x)
    order = sorted(range(len(free)), key=lambda i: params[i][0])
    free = [free[i] for i in order]

    sections = [first] + free[:num_low] + [(1.0, 0.0, 0.0, 0.0, 0.0)] + free[num_low:] + [last]
    assert len(sections) == count

    response = sum(section_db(s, table_f, fs, True) for s in sections)
    worst = float(np.max(np.abs(response - table_target)))
    return sections, worst


def main():
    out_path = sys.argv[1] if len(sys.argv) > 1 else "dsp/juce/LeqMFilterSections.h"
    lines = [
        "#pragma once",
        "",
        "// Generated by scripts/design_leqm_sections.py: the IIR sections of the",
        "// Leq(M) weighting, b0, b1, b2, a1, a2 with a0 = 1, in processing order.",
        "// Do not edit by hand.",
        "",
        "#include <array>",
        "",
        "namespace LeqMFilterSections",
        "{",
        "struct Section",
        "{",
        "    double b0, b1, b2, a1, a2;",
        "};",
        "",
    ]
    failed = False
    for fs in sorted(GIVEN):
        sections, worst = design(fs)
        bound = BOUNDS_DB[fs]
        print(f"{fs} Hz: {len(sections)} sections, worst deviation {worst:.3f} dB (bound {bound} dB)")
        failed |= worst > bound
        lines.append(f"inline constexpr std::array<Section, {len(sections)}> sections{fs} {{ {{")
        for s in sections:
            lines.append("    { " + ", ".join(f"{v:.17g}" for v in s) + " },")
        lines.append("} };")
        lines.append("")
    lines.append("} // namespace LeqMFilterSections")
    with open(out_path, "w") as out:
        out.write("\n".join(lines) + "\n")
    if failed:
        sys.exit("a cascade misses its bound")


if __name__ == "__main__":
    main()
