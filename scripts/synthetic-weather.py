#!/usr/bin/env python3
"""Writes examples/meteo-synthetique.csv: a year of hourly weather from a formula, so that the
example needs no station's data. Run again, it gives the same bytes.

    T(h) = 11 - 9 cos(2 pi (h/24 - 15) / 365) - 4 cos(2 pi (h - 4) / 24)           degC
    G(h) = 750 max(0, sin e)^1.15                                                  Wh/m2
    sin e = sin(45 deg) sin(d) + cos(45 deg) cos(d) cos(15 deg (h mod 24 + 0.5 - 12))
    d = -23.44 deg cos(2 pi (h/24 + 10) / 365)

h is the hour from January 1st, 0 h: the coldest day is January 15th (-2 degC at 4 h), the
warmest mid-July (24 degC at 16 h); G is a clear sky at 45 degrees north, a quarter dimmed.
"""
import math
import os
import sys

HOURS = 8760


def temperature(h):
    return 11 - 9 * math.cos(2 * math.pi * (h / 24 - 15) / 365) - 4 * math.cos(2 * math.pi * (h - 4) / 24)


def global_horizontal(h):
    latitude = math.radians(45)
    declination = math.radians(-23.44) * math.cos(2 * math.pi * (h / 24 + 10) / 365)
    hour_angle = math.radians(15 * (h % 24 + 0.5 - 12))
    sine = math.sin(latitude) * math.sin(declination) + math.cos(latitude) * math.cos(declination) * math.cos(hour_angle)
    return 750 * max(0.0, sine) ** 1.15


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "examples", "meteo-synthetique.csv")
    lines = [
        "# M\u00e9t\u00e9o synth\u00e9tique d'une ann\u00e9e (8760 h), \u00e9crite par scripts/synthetic-weather.py depuis une formule,",
        "# sans donn\u00e9es d'aucune station : T = 11 - 9 cos(2 pi (h/24 - 15)/365) - 4 cos(2 pi (h - 4)/24) \u00b0C ;",
        "# G = 750 max(0, sin e)^1.15 Wh/m\u00b2, e la hauteur du soleil \u00e0 45\u00b0 nord. h : heure depuis le 1er janvier \u00e0 0 h.",
        "hour,exterior_temperature_degC,global_horizontal_Wh_m2",
    ]
    lines += [f"{h},{temperature(h):.2f},{global_horizontal(h):.1f}" for h in range(HOURS)]
    # Written whole, then renamed: a reader never sees half a year.
    temporary = out + ".tmp"
    with open(temporary, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(temporary, out)


if __name__ == "__main__":
    main()
