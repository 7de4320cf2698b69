"""The field with the positions of its cells: the .npz that --field-out writes, read back by
NumPy, and the run's result, which carries the same arrays."""
import os
import resource
import shutil
import signal
import subprocess
import zipfile

import numpy as np

import tepidor
from conftest import BATCH, WINTER, run_batch


def load_npz(path):
    with np.load(path) as members:
        return {name: members[name] for name in members.files}


def test_original_scheme_npz_is_the_field_from_the_surface_down(tmp_path):
    common = [WINTER, "--max-steps", "400", "--log", str(tmp_path / "l.log")]
    assert run_batch(*common, "--field-out", str(tmp_path / "f.npz"))[0] == 1
    assert run_batch(*common, "--field-out", str(tmp_path / "f.npy"))[0] == 1
    assert zipfile.ZipFile(tmp_path / "f.npz").testzip() is None  # every member's CRC
    npz = load_npz(tmp_path / "f.npz")
    assert sorted(npz) == ["depth", "temperature", "x"]
    assert npz["temperature"].shape == (150, 100) and npz["x"].shape == (150,) and npz["depth"].shape == (100,)
    assert all(a.dtype == np.float64 for a in npz.values())
    # Row k of the field is the surface minus k rows: its top row is the surface, at depth 0.
    field = np.load(tmp_path / "f.npy")
    assert npz["temperature"][37, 0] == field[37, 99]
    assert np.array_equal(npz["temperature"], field[:, ::-1].astype(np.float64))
    np.testing.assert_allclose(npz["x"], np.arange(150) * 16.0 / 150, rtol=1e-6)
    np.testing.assert_allclose(npz["depth"], np.arange(100) * 0.1, rtol=1e-6)


def test_conservative_scheme_npz_is_its_own_mesh_and_the_result_carries_it(tmp_path):
    settings = {"run.scheme": "conservative", "mesh.kind": "uniform", "domain.columns": 32, "domain.rows": 20}
    args = [WINTER, "--max-cycles", "1", "--log", str(tmp_path / "l.log"), "--field-out", str(tmp_path / "c.npz")]
    for key, value in settings.items():
        args += ["--set", f"{key}={value}"]
    assert run_batch(*args)[0] == 1
    npz = load_npz(tmp_path / "c.npz")
    assert npz["temperature"].shape == (32, 20)
    # Cell centres of a uniform 16 m x 10 m mesh of 0.5 m cells.
    np.testing.assert_allclose(npz["x"], (np.arange(32) + 0.5) * 0.5, rtol=1e-12)
    np.testing.assert_allclose(npz["depth"], (np.arange(20) + 0.5) * 0.5, rtol=1e-12)
    # A winter day cools the ground at the outdoor surface, not at the bottom.
    ground = tepidor.Parameters().to_dict()["ground_temperature"]
    assert npz["temperature"][0, 0] < ground - 1.0
    assert abs(npz["temperature"][16, -1] - ground) < 0.01

    result = tepidor.run(WINTER, max_cycles=1, log=tmp_path / "m.log",
                         parameters={k.replace(".", "_"): v for k, v in settings.items()})
    for name in ("temperature", "x", "depth"):
        assert np.array_equal(getattr(result, name), npz[name]), name


def test_failed_or_refused_npz_leaves_every_file_as_it_was(tmp_path):
    old = b"the previous field"
    (tmp_path / "f.npz").write_bytes(old)
    # A file-size limit below the field's size: the write fails part way, and the process ends.
    limit = lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (64 * 1024, resource.RLIM_INFINITY))
    p = subprocess.run([BATCH, WINTER, "--max-steps", "400", "--quiet", "--log", str(tmp_path / "l.log"),
                        "--field-out", str(tmp_path / "f.npz")], preexec_fn=limit, capture_output=True)
    assert p.returncode in (-signal.SIGXFSZ, 2)
    assert (tmp_path / "f.npz").read_bytes() == old
    assert sorted(os.listdir(tmp_path)) == ["f.npz", "l.log"]

    schedule = tmp_path / "s.npz"
    shutil.copy(WINTER, schedule)
    status, _, err = run_batch(str(schedule), "--max-steps", "5", "--log", str(tmp_path / "l.log"),
                               "--field-out", str(schedule))
    assert status == 2 and "est aussi le fichier de donn\u00e9es" in err
    assert schedule.read_bytes() == open(WINTER, "rb").read()
