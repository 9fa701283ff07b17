"""Holds a VXI-11 device's lock through pyvisa-py, as a PyVISA user would:
opens RESOURCE, takes its exclusive lock (device_lock), prints "locked",
and keeps it until the file RELEASE exists (at most 60 s); then frees it
and prints "unlocked"."""
import os
import sys
import time

import pyvisa


def main():
    resource, release = sys.argv[1:]
    manager = pyvisa.ResourceManager("@py")
    instrument = manager.open_resource(resource, timeout=5000)
    try:
        instrument.lock_excl()
        print("locked", flush=True)
        deadline = time.monotonic() + 60
        while not os.path.exists(release) and time.monotonic() < deadline:
            time.sleep(0.02)
        instrument.unlock()
        print("unlocked", flush=True)
    finally:
        instrument.close()
        manager.close()


if __name__ == "__main__":
    main()
