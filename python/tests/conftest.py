"""Shared helpers: the batch tool of the same build, the example schedules, a small study."""
import json
import os
import subprocess

import pytest

EXAMPLES = os.environ["TEPIDOR_EXAMPLES"]
BATCH = os.environ["TEPIDOR_BATCH"]
STUDY_COMMAND = os.environ["TEPIDOR_STUDY"]
WINTER = os.path.join(EXAMPLES, "hiver-semaine.txt")
NIGHT = os.path.join(EXAMPLES, "nuit-seule.txt")


def run_batch(*args):
    """The batch tool's exit status, JSON summary (or None) and standard error."""
    p = subprocess.run([BATCH, *args, "--json", "--quiet"], capture_output=True, text=True)
    return p.returncode, (json.loads(p.stdout) if p.stdout.startswith("{") else None), p.stderr


@pytest.fixture
def write(tmp_path):
    """write(name, text) -> the path of a file of that text in the test's folder."""

    def make(name, text):
        path = tmp_path / name
        path.write_text(text)
        return str(path)

    return make


def study_cases(bad_schedule):
    """Six cases: two schedules, a soil or a grid changed, a periodic and a capped run; one
    refused by its parameters and one whose schedule cannot be read."""
    return [
        {"schedule": WINTER, "periodic": True},
        {"schedule": NIGHT, "periodic": True, "soil_conductivity": 1.2},
        {"schedule": WINTER, "periodic": True, "domain_columns": 80, "domain_rows": 50,
         "hypocaust_source_points": 8},
        {"schedule": NIGHT, "periodic": False, "max_cycles": 3, "soil.density": 1800.0},
        {"schedule": WINTER, "periodic": True, "run_time_step": 100000.0},
        {"schedule": bad_schedule, "periodic": True},
    ]
