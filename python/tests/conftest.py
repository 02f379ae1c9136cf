import os
import sys

import numpy as np
import pytest

sys.path.insert(0, os.path.dirname(__file__))

import rirovovo3  # noqa: E402,F401  (imports the siblings before ansatzkit)


def compose_doc(name, overloads):
    """The __doc__ the binding library composes from (signature, docstring) pairs."""
    if len(overloads) == 1:
        sig, doc = overloads[0]
        return f"{name}{sig}\n" + (f"\n{doc}\n" if doc else "")
    parts = []
    for i, (sig, doc) in enumerate(overloads, 1):
        parts.append(f"{i}. {name}{sig}\n" + (f"\n{doc}\n" if doc else ""))
    return f"{name}(*args, **kwargs)\nOverloaded function.\n\n" + "\n".join(parts)


@pytest.fixture
def rng():
    return np.random.default_rng(20261212)
