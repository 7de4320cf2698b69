"""Plots of a study's table with matplotlib.

    python3 -m tepidor.plot results.csv floor-heat.png
    python3 -m tepidor.plot --monthly bare.nc insulated.nc monthly.png

draws the periodic floor heat per cycle against the soil's conductivity, one line per schedule;
with --monthly, the floor heat of each month from the field series (--netcdf) of some runs, one
bar per run and month.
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


def monthly_floor_heat(series, path):
    """Draws, for each NetCDF file of `series` (tepidor-batch --netcdf), the floor heat of each
    month of its cycle in kWh per metre of building (negative: heat to the room), and writes the
    PNG whole or not at all. The legend names each file."""
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    import numpy as np
    import xarray

    inputs = [os.fspath(s) for s in series]
    tepidor._core.check_output(os.fspath(path), "l'image", inputs)
    figure, axes = plt.subplots(figsize=(8, 4.5), dpi=120)
    width = 0.8 / max(1, len(inputs))
    for n, name in enumerate(inputs):
        with xarray.open_dataset(name) as ds:
            hours = (ds.time_bnds.values[:, 1] - ds.time_bnds.values[:, 0]) / np.timedelta64(1, "h")
            # Each interval in the month it starts in.
            months = ds.time_bnds[:, 0].dt.month.values
            kwh = np.bincount(months, weights=ds.floor_heat_flow.values * hours / 1000, minlength=13)[1:]
        axes.bar(np.arange(1, 13) + (n - (len(inputs) - 1) / 2) * width, kwh, width, label=os.path.basename(name))
    axes.axhline(0, color="black", linewidth=0.8)
    axes.set_xticks(range(1, 13), ["janv.", "févr.", "mars", "avr.", "mai", "juin", "juil.", "août", "sept.",
                                   "oct.", "nov.", "déc."])
    axes.set_ylabel("Chaleur plancher du mois (kWh par mètre de bâtiment)")
    axes.set_title("Chaleur plancher, mois par mois (négative : vers la pièce)")
    axes.grid(True, axis="y", alpha=0.3)
    axes.legend()
    figure.tight_layout()
    png = io.BytesIO()
    figure.savefig(png, format="png")
    plt.close(figure)
    tepidor._core.write_replacing(os.fspath(path), png.getvalue(), "l'image", inputs)


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    monthly = bool(argv) and argv[0] == "--monthly"
    if (monthly and len(argv) < 3) or (not monthly and len(argv) != 2):
        print(
            "usage : python3 -m tepidor.plot RESULTS.csv FIGURE.png\n"
            "        python3 -m tepidor.plot --monthly SERIES.nc... FIGURE.png",
            file=sys.stderr,
        )
        return 64
    try:
        if monthly:
            monthly_floor_heat(argv[1:-1], argv[-1])
        else:
            floor_heat_by_conductivity(argv[0], argv[1])
    except (OSError, tepidor.Error, KeyError, ValueError) as e:
        print(f"tepidor.plot : {e}", file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
