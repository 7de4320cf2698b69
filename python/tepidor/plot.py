"""Plots of a study's table with matplotlib.

    python3 -m tepidor.plot results.csv floor-heat.png

draws the periodic floor heat per cycle against the soil's conductivity, one line per schedule.
"""

import io
import os
import sys

import tepidor


def floor_heat_by_conductivity(table, path):
    """Draws the table's floor heat (kWh per cycle) against soil_conductivity, one line per
    schedule, and writes the PNG whole or not at all. `table`: a DataFrame or a CSV's path."""
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    import pandas

    inputs = []
    if not isinstance(table, pandas.DataFrame):
        inputs.append(os.fspath(table))
        # The table is an input: refused as the output before anything is drawn.
        tepidor._core.check_output(os.fspath(path), "l'image", inputs)
        table = pandas.read_csv(table)
    ok = table[table["status"] == "ok"]
    if "soil_conductivity" not in ok:
        ok = ok.assign(soil_conductivity=tepidor.Parameters().soil_conductivity)
    figure, axes = plt.subplots(figsize=(7, 4.5), dpi=120)
    for schedule, rows in ok.groupby("schedule", sort=False):
        rows = rows.sort_values("soil_conductivity")
        axes.plot(rows["soil_conductivity"], rows["floor_heat_kwh"], marker="o", label=schedule)
    axes.set_xlabel("Conductivité thermique du sol (W/m/K)")
    axes.set_ylabel("Chaleur plancher par cycle (kWh par mètre de bâtiment)")
    kinds = set(ok["mode"])
    axes.set_title("Régime périodique" if kinds == {"periodic"} else "Chaleur plancher par cycle")
    axes.grid(True, alpha=0.3)
    axes.legend(title="Programme de chauffe")
    figure.tight_layout()
    png = io.BytesIO()
    figure.savefig(png, format="png")
    plt.close(figure)
    tepidor._core.write_replacing(os.fspath(path), png.getvalue(), "l'image", inputs)


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    if len(argv) != 2:
        print("usage : python3 -m tepidor.plot RESULTS.csv FIGURE.png", file=sys.stderr)
        return 64
    try:
        floor_heat_by_conductivity(argv[0], argv[1])
    except (OSError, tepidor.Error, KeyError, ValueError) as e:
        print(f"tepidor.plot : {e}", file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
