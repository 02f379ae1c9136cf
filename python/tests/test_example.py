"""The VQE example runs and obeys the variational principle."""
import importlib.util
import os

import numpy as np


EXAMPLE = os.path.join(os.path.dirname(__file__), "..", "examples", "vqe_example.py")


def test_vqe_example_short_run(capsys):
    spec = importlib.util.spec_from_file_location("vqe_example", EXAMPLE)
    example = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(example)
    example.STEPS = 40
    example.main()
    lines = capsys.readouterr().out.splitlines()
    energies = [float(line.split()[-1]) for line in lines if line.startswith("step")]
    assert energies[-1] < energies[0]
    reached = float(lines[-3].split()[-1])
    exact = float(lines[-2].split()[-1])
    terms = example.ising_terms(example.QUBITS, example.COUPLING, example.FIELD)
    assert abs(exact - np.linalg.eigvalsh(example.dense_matrix(terms, example.QUBITS))[0]) < 1e-8
    assert exact <= reached + 1e-7
