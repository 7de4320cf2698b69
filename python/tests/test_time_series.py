"""The field's time series: the NetCDF file of tepidor-batch --netcdf read back with xarray, and
the same dataset from tepidor.run(..., time_series=...).to_xarray()."""
import subprocess

import numpy as np
import pytest
import xarray

import tepidor
from conftest import BATCH, WINTER, run_batch


def test_file_read_back_holds_the_last_cycle(tmp_path):
    nc, npy = tmp_path / "series.nc", tmp_path / "field.npy"
    status, summary, err = run_batch(
        WINTER, "--periodic", "--log", str(tmp_path / "l.log"), "--netcdf", str(nc), "--every", "6",
        "--field-out", str(npy), "--set", "domain.columns=60", "--set", "domain.rows=40",
        "--set", "hypocaust.source_points=6",
    )
    assert status == 0, err
    with xarray.open_dataset(nc) as ds:
        assert dict(ds.sizes) == {"time": 4, "depth": 40, "x": 60, "nv": 2}
        assert ds.temperature.dims == ("time", "depth", "x")
        assert ds.attrs["Conventions"] == "CF-1.8"
        for name, units, standard in [("depth", "m", "depth"), ("x", "m", "projection_x_coordinate")]:
            assert (ds[name].attrs["units"], ds[name].attrs["standard_name"]) == (units, standard)
        assert ds.time.attrs["standard_name"] == "time" and ds.time.encoding["units"].startswith("hours since")
        assert ds.temperature.attrs["units"] == "degree_Celsius"
        assert ds.floor_heat_flow.attrs["units"] == ds.source_power.attrs["units"] == "W m-1"
        assert ds.attrs["domain_columns"] == 60 and ds.attrs["soil_conductivity"] == np.float32(0.33)
        # Depth from the surface down, x from the left: the model's row 39 is the surface.
        assert ds.depth.values[0] == 0.0 and np.all(np.diff(ds.depth.values) > 0)
        field = np.load(npy)
        last = ds.temperature.isel(time=-1).values
        assert last[0, 7] == field[7, 39] and last[12, 30] == field[30, 27]
        np.testing.assert_array_equal(last, field[:, ::-1].T)
        # The intervals' flows add up to the cycle's energies.
        hours = (ds.time_bnds[:, 1] - ds.time_bnds[:, 0]) / np.timedelta64(1, "h")
        assert float((ds.floor_heat_flow * hours).sum()) / 1000 == pytest.approx(summary["floor_heat_kwh"], rel=1e-6)
        assert float((ds.source_power * hours).sum()) / 1000 == pytest.approx(summary["source_energy_kwh"], rel=1e-6)
        # The schedule's -5 °C, -2.5 °C from 6 h to 18 h, -5 °C again, each taken at the step that reaches it.
        np.testing.assert_allclose(ds.exterior_temperature.values, [-5, -2.5, -2.5, -5], atol=0.05)

        result = tepidor.run(
            WINTER, {"domain_columns": 60, "domain_rows": 40, "hypocaust_source_points": 6}, periodic=True, time_series=6
        )
        xarray.testing.assert_identical(result.to_xarray(), ds.load())


def test_refusals():
    with pytest.raises(tepidor.Error, match="time_series"):
        tepidor.run(WINTER, max_cycles=1).to_xarray()
    for bad in (0, -1, "6", float("nan")):
        with pytest.raises(ValueError, match="time_series"):
            tepidor.run(WINTER, max_cycles=1, time_series=bad)
    with pytest.raises(tepidor.ParameterError, match="au moins un pas de temps"):
        tepidor.run(WINTER, max_cycles=1, time_series=0.01)
    p = subprocess.run([BATCH, WINTER, "--every", "2"], capture_output=True, text=True)
    assert p.returncode == 64 and "sans objet sans --netcdf" in p.stderr


def test_weather_rows_and_the_original_schemes_refusal(write):
    weather = write("an.csv", "hour,exterior_temperature_degC\n" + "".join(f"{h},{h % 7}\n" for h in range(48)))
    rows = tepidor.read_weather(weather, WINTER, heating_from="01-02", heating_to="12-31")
    assert rows.weather and rows.rows[-1].tolist() == (48.0, 999.0, 999.0)
    # Out of season on January 1st; the schedule's 2000 W from 18 h on January 2nd.
    assert set(rows.rows[rows.rows["hour"] < 24]["power"]) == {0.0}
    assert rows.rows[rows.rows["hour"] == 42]["power"].tolist() == [2000.0]
    with pytest.raises(tepidor.ParameterError, match="sch\u00e9ma conservatif"):
        tepidor.run(rows)
    with pytest.raises(tepidor.ScheduleError, match="ligne 3 : heure hors d'ordre"):
        tepidor.read_weather(write("bad.csv", "hour,exterior_temperature_degC\n0,1\n2,1\n"), WINTER)
    with pytest.raises(tepidor.ParameterError, match="MM-JJ"):
        tepidor.read_weather(weather, WINTER, heating_from="31/10", heating_to="04-15")


def test_monthly_plot_of_two_series(tmp_path):
    import tepidor.plot

    series = []
    for name, conductivity in (("sec.nc", 0.33), ("humide.nc", 1.2)):
        series.append(tmp_path / name)
        status, _, err = run_batch(
            WINTER, "--periodic", "--log", str(tmp_path / "l.log"), "--netcdf", str(series[-1]), "--every", "12",
            "--set", f"soil.conductivity={conductivity}", "--set", "domain.columns=40", "--set", "domain.rows=30",
            "--set", "hypocaust.source_points=4",
        )
        assert status == 0, err
    figure = tmp_path / "mois.png"
    assert tepidor.plot.main(["--monthly", *map(str, series), str(figure)]) == 0
    assert figure.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    kept = series[0].read_bytes()
    assert tepidor.plot.main(["--monthly", str(series[0]), str(series[0])]) == 2 and series[0].read_bytes() == kept
    assert tepidor.plot.main(["--monthly", str(figure)]) == 64


def test_weather_sun_reaches_the_run_as_in_the_batch_tool(write, tmp_path):
    text = "hour,exterior_temperature_degC,global_horizontal_Wh_m2\n"
    text += "".join(f"{h},2,{300 if 8 <= h % 24 < 16 else 0}\n" for h in range(48))
    weather = write("soleil.csv", text)
    rows = tepidor.read_weather(weather, WINTER)
    assert rows.irradiance.dtype == np.float32 and len(rows.irradiance) == len(rows)
    assert rows.irradiance[rows.rows["hour"] == 8].tolist() == [300.0]
    # The rows pickle with their sun, as a study sends them to its workers.
    import pickle

    rows = pickle.loads(pickle.dumps(rows))
    values = {"run_scheme": "conservative", "run_time_step": 3600, "ground_surface_h": 10,
              "ground_solar_absorptance": 0.5, "ground_bottom": "flux", "ground_bottom_flux": 0.05}
    result = tepidor.run(rows, values, max_cycles=1)
    # 300 W/m² for 16 h, half absorbed, on the 10 m outside the walls; 0.05 W/m² under 16 m for 48 h.
    assert result.energy_balance["solar_kwh"] == pytest.approx(24.0, rel=1e-9)
    assert result.energy_balance["geothermal_kwh"] == pytest.approx(float(np.float32(0.05)) * 16 * 48 / 1000, rel=1e-9)
    args = [WINTER, "--weather", weather, "--max-cycles", "1", "--log", str(tmp_path / "b.log")]
    for key, value in values.items():
        args += ["--set", f"{key.replace('_', '.', 1)}={value}"]
    status, summary, err = run_batch(*args)
    assert status == 1, err
    assert summary["energy_balance"] == result.energy_balance
    with pytest.raises(tepidor.ScheduleError, match="\u00e9clairement"):
        tepidor.Schedule("x", rows.rows, weather=True, irradiance=np.full(len(rows), -1.0))
