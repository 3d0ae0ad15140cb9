"""What one farm client runs under labgrid's pytest plugin: the place that
the environment file's RemotePlace names, burnt through the vantrel
driver. The farm tests (tests/farm/*.sh) name the image, and check the
board's flash themselves."""
import os

import pytest
from labgrid.driver.exception import ExecutionError


def test_burn(target):
    target.get_driver("VantrelDriver").write_image(
        os.environ["FARM_IMAGE"], address=int(os.environ["FARM_ADDRESS"], 0))


def test_refused_load(target):
    with pytest.raises(ExecutionError) as raised:
        target.get_driver("VantrelDriver").write_image(
            os.environ["FARM_IMAGE"], address=int(os.environ["FARM_ADDRESS"], 0))
    assert raised.value.msg == (
        "vantrel exited with status 1: Error: Got error from target:  the flash is write-protected")
