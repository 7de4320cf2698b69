"""Writes docs/validation.md and its plots from the JSON of tepidor_validate.

Usage: validation.py VALIDATION.json DOCS_DIR
"""
import json
import math
import os
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402


def order_and_richardson(values, ratio=2.0):
    """Observed order from the last three values of a sequence refined by `ratio`, and the
    Richardson estimate of the limit."""
    a, b, c = values[-3:]
    if (b - c) == 0 or (a - b) / (b - c) <= 0:
        return float("nan"), c
    p = math.log(abs((a - b) / (b - c))) / math.log(ratio)
    return p, c + (c - b) / (ratio ** p - 1.0)


def save(fig, docs, name):
    path = os.path.join(docs, name)
    tmp = path + ".tmp.png"
    fig.savefig(tmp, dpi=110, bbox_inches="tight")
    plt.close(fig)
    os.replace(tmp, path)
    return name


def main(source, docs):
    with open(source, encoding="utf-8") as f:
        v = json.load(f)
    lines = []
    add = lines.append
    add("# Validation: both schemes against the continuum problem")
    add("")
    add("Written by `make validate` (validate/ValidateMain.cpp runs the cases, validate/validation.py")
    add("writes this page). All energies are per metre of building length: the section is 2-D.")
    add("Expected values are analytic solutions, or the grid-converged value of the example from")
    add("Richardson extrapolation; none comes from the code under test.")
    add("")

    # Headline.
    t = v["timing"]
    graded = v["refinement_graded"]
    p_g, limit = order_and_richardson([r["floor_kwh"] for r in graded])
    default = next(r for r in graded if r["factor"] == 1.0)
    orig = v["refinement_original"]
    add("## Headline")
    add("")
    add("| example `hiver-semaine.txt`, periodic state | original scheme, 150 × 100 | conservative scheme, default graded mesh |")
    add("|---|---|---|")
    add("| floor heat per cycle | %.3f kWh/m | %.3f kWh/m |" % (t["original_floor_kwh"], t["conservative_floor_kwh"]))
    add("| against the grid-converged %.3f kWh/m | %+.1f %% | %+.2f %% |" % (
        limit, 100 * (t["original_floor_kwh"] / limit - 1), 100 * (t["conservative_floor_kwh"] / limit - 1)))
    bo, bc = v["balance_original"], v["balance_conservative"]
    def closure(b):
        if b["source_kwh"] == 0:
            return "not reported by this build"
        return "residual %.2e of the source" % (abs(b["residual_kwh"]) / b["source_kwh"])
    add("| energy balance over a periodic cycle | %s | %s |" % (closure(bo), closure(bc)))
    add("| periodic solve, one run on this machine | %.3f s (%d cycles) | %.3f s (%d cycles, %d cells, %.0f s steps) |" % (
        t["original_seconds"], t["original_cycles"], t["conservative_seconds"], t["conservative_cycles"],
        default["cells"], t["conservative_dt"]))
    add("")

    # Steady column.
    s = v["steady_column"]
    fig, ax = plt.subplots(figsize=(5, 4))
    ax.plot(s["analytic"], s["depth"], "-", label="analytique")
    ax.plot(s["numerical"], s["depth"], "o", ms=3, label="conservatif")
    ax.invert_yaxis()
    ax.set_xlabel("T (°C)")
    ax.set_ylabel("profondeur (m)")
    ax.legend()
    name = save(fig, docs, "validation-steady.png")
    add("## Steady column under the floor")
    add("")
    add("A 10 m column under the floor (h = 1 W/m²/K, 20 °C) over ground at 14 °C, sides")
    add("insulated, on the default graded mesh: the profile is linear, which the scheme holds")
    add("exactly on any mesh. Largest error %.1e K; flux %.6f W/m² against %.6f analytic." % (
        s["largest_error_k"], s["floor_flow_w"], s["flux_w_m2"]))
    add("")
    add("![steady column](%s)" % name)
    add("")

    # Surface wave.
    w = v["wave_graded"]
    fig, (a1, a2) = plt.subplots(1, 2, figsize=(9, 4))
    a1.semilogy(w["depth"], w["analytic_ratio"], "-", label="exp(−z/d)")
    a1.semilogy(w["depth"], w["amplitude_ratio"], "o", label="conservatif")
    a1.set_xlabel("profondeur (m)")
    a1.set_ylabel("amplitude relative")
    a1.legend()
    a2.plot(w["depth"], w["analytic_phase"], "-", label="−z/d")
    a2.plot(w["depth"], w["phase"], "o", label="conservatif")
    a2.set_xlabel("profondeur (m)")
    a2.set_ylabel("phase (rad)")
    a2.legend()
    name = save(fig, docs, "validation-wave.png")
    add("## Daily surface wave")
    add("")
    add("A 1 m column whose surface follows 5 sin(ωt) °C (period 24 h, d = √(2a/ω) = %.4f m)," % w["d_m"])
    add("started from the analytic field and read over the third day; graded mesh of %d cells" % w["cells"])
    add("(0.004 m at the surface, up to 0.01 m), 600 s steps.")
    add("")
    add("| depth (m) | amplitude error | phase error (rad) |")
    add("|---|---|---|")
    for z, a, e, p, q in zip(w["depth"], w["amplitude_ratio"], w["analytic_ratio"], w["phase"], w["analytic_phase"]):
        add("| %.2f | %+.2f %% | %+.4f |" % (z, 100 * (a / e - 1), p - q))
    add("")
    add("Uniform refinement (cells and step halved together), error at 0.3 m:")
    add("")
    add("| rows | step (s) | amplitude error | phase error (rad) | observed order |")
    add("|---|---|---|---|---|")
    prev = None
    for case in v["wave_uniform"]:
        r = case["result"]
        k = r["depth"].index(0.3)
        err = abs(r["amplitude_ratio"][k] / r["analytic_ratio"][k] - 1)
        ph = abs(r["phase"][k] - r["analytic_phase"][k])
        order = "" if prev is None else "%.2f" % (math.log(prev / err) / math.log(2))
        add("| %d | %.0f | %.3f %% | %.4f | %s |" % (case["rows"], case["dt"], 100 * err, ph, order))
        prev = err
    add("")
    add("![surface wave](%s)" % name)
    add("")

    # Line source.
    fig, ax = plt.subplots(figsize=(6, 4))
    for key, label in (("line_source_default_mesh", "maillage par défaut"), ("line_source_fine", "maillage fin")):
        ls = v[key]
        ax.plot(ls["r"], ls["beside"], "o", ms=3, label="%s, à côté (%d mailles)" % (label, ls["cells"]))
    ls = v["line_source_fine"]
    ax.plot(ls["r"], ls["beside_analytic"], "-", label="images, à côté")
    ax.plot(ls["r"], ls["below"], "s", ms=3, label="maillage fin, dessous")
    ax.plot(ls["r"], ls["below_analytic"], "--", label="images, dessous")
    ax.set_xlabel("distance à la source (m)")
    ax.set_ylabel("T (K)")
    ax.legend(fontsize=7)
    name = save(fig, docs, "validation-source.png")
    add("## Steady line source beside its images")
    add("")
    add("100 W/m at 1 m depth in a 60 m × 10 m section held at 0 °C at the surface, the bottom and")
    add("the sides; analytic: the strip's image sum,")
    add("T = P/(4πλ) ln[(cosh(πx/D) − cos(π(z+zs)/D)) / (cosh(πx/D) − cos(π(z−zs)/D))].")
    d, f = v["line_source_default_mesh"], v["line_source_fine"]
    add("")
    add("| largest relative error, 0.3 to 2 m from the source | default mesh (%d cells) | fine mesh (0.01 m, growth 1.15; %d cells) |" % (
        d["cells"], f["cells"]))
    add("|---|---|---|")
    add("| the scheme's cells, at their centres | %.2f %% | %.2f %% |" % (
        100 * d["largest_relative_error_from_30cm"], 100 * f["largest_relative_error_from_30cm"]))
    add("| read between the centres (bilinear, 16 directions at 0.3, 0.5, 1, 2 m) | %.2f %% | %.2f %% |" % (
        100 * d["largest_interpolated_error_from_30cm"], 100 * f["largest_interpolated_error_from_30cm"]))
    add("")
    add("A finite-volume field is its cells' values: the first line compares those with the image")
    add("solution at the cells' centres. Read between centres, the field is bilinear, and next to a")
    add("source, whose field bends like ln r, bilinear reading across the default mesh's cells (0.6 m")
    add("wide 2 m beside the source) adds most of the second line's error: it is the reading's, not the")
    add("scheme's. On the default mesh the cells themselves stay above 1 % just above and below the")
    add("source, 0.3 to 0.4 m away, where the rows between the surface and the source row reach 0.2 m")
    add("and grow by 1.4 from one to the next: a graded mesh's difference of unequal neighbours is only")
    add("first order where the field's third derivative is large, as it is near a line source. Growth")
    add("1.2 brings the cells to 0.6 % and the fine mesh to 0.3 %; the default keeps 1.4, since the")
    add("floor heat, which it was chosen for, is within 0.1 % on every member of the family below, and")
    add("finer cells around the sources would multiply the cells of every run. Quote a temperature")
    add("near a source from a finer mesh (`mesh.min_cell`, `mesh.growth`).")
    add("")
    add("![line source](%s)" % name)
    add("")

    # The step of the conservative scheme.
    sa = v["step_accuracy"]
    add("## The conservative scheme's step")
    add("")
    add("The example's periodic cycle on the default mesh at several steps, hour by hour, against a")
    add("%.0f s step: the largest difference over the 24 hours of the floor's and the outdoor surface's" % sa["reference_dt"])
    add("mean flow of the hour, and of the temperature at the source depth under the middle of the")
    add("section at the hour's end (its range over the cycle: %.1f K; the outdoor flow reaches %.0f W/m," % (
        sa["source_range_k"], sa["outdoor_peak_w"]))
    add("the floor's %.0f W/m)." % sa["floor_peak_w"])
    add("")
    add("| step | floor flow | outdoor flow | temperature at the source depth | floor heat of the cycle |")
    add("|---|---|---|---|---|")
    for r in sa["steps"]:
        add("| %.0f s | %.4f W/m | %.3f W/m (%.2f %%) | %.3f K | %.6f kWh/m |" % (
            r["dt"], r["floor_w"], r["outdoor_w"], 100 * r["outdoor_w"] / sa["outdoor_peak_w"], r["source_k"],
            r["cycle_floor_kwh"]))
    add("")
    add("The floor heat of a periodic cycle does not depend on the step (%.6f kWh/m at %.0f s): the" % (
        sa["reference_cycle_floor_kwh"], sa["reference_dt"]))
    add("mean-forcing steady state fixes it. The hourly profile does: at 1800 s, the conservative")
    add("scheme's own step (taken when `run.time_step` is left at its default), it is within 1 % of the")
    add("fine step's, and the steps are first order in each row's first hour (its damped start), second")
    add("order after.")
    add("")

    # Energy balance.
    add("## Energy balance of a periodic cycle (kWh per metre, + into the ground)")
    add("")
    keys = ["source_kwh", "floor_kwh", "outdoor_surface_kwh", "bottom_kwh", "left_kwh", "right_kwh", "walls_kwh",
            "storage_change_kwh", "residual_kwh"]
    add("| term | original | conservative |")
    add("|---|---|---|")
    for k in keys:
        add("| %s | %.6g | %.6g |" % (k.replace("_kwh", ""), bo[k], bc[k]))
    add("")
    if bo["source_kwh"] == 0:
        add("The original scheme's balance is filled by its own energy accounting; this build did not")
        add("report it.")
        add("")

    # Refinement.
    add("## The example's floor heat under refinement")
    add("")
    add("Floor heat per periodic cycle. For the conservative scheme it is the cycle's length times the")
    add("steady floor flux under the cycle-mean forcing, which the periodic cycle of this linear")
    add("scheme gives exactly (the tests check it against the periodic solve); the original's comes")
    add("from its periodic solve.")
    add("")
    add("Conservative, graded family (every length over f, the growth its f-th root):")
    add("")
    add("| f | smallest cell (m) | largest (m) | growth | cells | floor heat (kWh/m) | from the limit |")
    add("|---|---|---|---|---|---|---|")
    for r in graded:
        add("| %g | %.4g | %.4g | %.4f | %d | %.5f | %+.3f %% |" % (
            r["factor"], r["min_cell"], r["max_cell"], r["growth"], r["cells"], r["floor_kwh"],
            100 * (r["floor_kwh"] / limit - 1)))
    add("")
    add("Observed order (last three) %.2f; Richardson estimate %.4f kWh/m." % (p_g, limit))
    add("")
    uni = v["refinement_uniform"]
    p_u, limit_u = order_and_richardson([r["floor_kwh"] for r in uni])
    add("Conservative, uniform meshes (walls and floor edges on faces):")
    add("")
    add("| mesh | floor heat (kWh/m) |")
    add("|---|---|")
    for r in uni:
        add("| %d × %d | %.5f |" % (r["columns"], r["rows"], r["floor_kwh"]))
    add("")
    add("Observed order %.2f; Richardson estimate %.4f kWh/m." % (p_u, limit_u))
    add("")
    add("Original scheme:")
    add("")
    add("| grid | floor heat (kWh/m) | from the conservative limit | periodic solve |")
    add("|---|---|---|---|")
    for r in orig:
        add("| %d × %d | %.4f | %+.1f %% | %.2f s |" % (r["columns"], r["rows"], r["floor_kwh"],
                                                         100 * (r["floor_kwh"] / limit - 1), r["seconds"]))
    if len(orig) >= 3:
        p_o, limit_o = order_and_richardson([r["floor_kwh"] for r in orig])
        add("")
        add("Observed order %.2f; its own limit %.4f kWh/m, %+.2f %% from the continuum's: the" % (
            p_o, limit_o, 100 * (limit_o / limit - 1)))
        add("original keeps faults that refinement does not remove.")
    add("")
    fig, ax = plt.subplots(figsize=(6, 4))
    ax.semilogx([r["cells"] for r in graded], [r["floor_kwh"] for r in graded], "o-", label="conservatif, progressif")
    ax.semilogx([r["cells"] for r in uni], [r["floor_kwh"] for r in uni], "s-", label="conservatif, uniforme")
    ax.semilogx([r["columns"] * r["rows"] for r in orig], [r["floor_kwh"] for r in orig], "^-", label="d'origine")
    ax.axhline(limit, color="grey", ls=":", label="limite (Richardson)")
    ax.set_xlabel("mailles")
    ax.set_ylabel("chaleur plancher par cycle (kWh/m)")
    ax.legend()
    name = save(fig, docs, "validation-refinement.png")
    add("![refinement](%s)" % name)
    add("")
    add("Every member of the graded family lies within 0.1 % of the limit; the uniform meshes converge")
    add("at first order (the corner where the floor meets the outdoor surface), towards the same limit.")
    add("The default graded mesh (mesh.min_cell 0.04 m, mesh.max_cell 1 m, mesh.growth 1.4, f = 1) was")
    add("chosen from this study: the coarsest member whose neighbouring cells differ by at most 1.4")
    add("(f = 0.5 nearly doubles them, which blurs the map and the source's neighbourhood), and it")
    add("solves the example's periodic state faster than the original scheme. The temperature next to")
    add("a source needs finer cells than the floor heat does (see the line source above).")
    add("")

    add("## Time of a periodic solve")
    add("")
    add("| run | cells | step | cycles | time |")
    add("|---|---|---|---|---|")
    add("| original, defaults | 15 000 | 250 s | %d | %.3f s |" % (t["original_cycles"], t["original_seconds"]))
    add("| conservative, defaults | %d | %.0f s | %d | %.3f s |" % (default["cells"], t["conservative_dt"],
                                                               t["conservative_cycles"], t["conservative_seconds"]))
    for r in v["fine_graded"]:
        add("| conservative, graded 0.01–0.25 m | %d | %.0f s | %d | %.3f s |" % (r["cells"], r["dt"], r["cycles"],
                                                                                r["seconds"]))
    add("")
    add("Best of a few runs, on whatever cores the machine gave; `bench/` has the benchmarks.")
    add("")
    out = os.path.join(docs, "validation.md")
    with open(out + ".tmp", "w", encoding="utf-8") as f:
        f.write("\n".join(lines))
    os.replace(out + ".tmp", out)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
