"""Talks to one instrument through pyvisa-py, as a PyVISA user would: opens
RESOURCE (with LF terminators), then for each further argument writes it
when it starts with "write:", else queries it and prints the reply, one line
each."""
import sys

import pyvisa


def main():
    resource, *steps = sys.argv[1:]
    manager = pyvisa.ResourceManager("@py")
    instrument = manager.open_resource(resource, read_termination="\n",
                                       write_termination="\n", timeout=5000)
    try:
        for step in steps:
            if step.startswith("write:"):
                instrument.write(step[len("write:"):])
            else:
                print(instrument.query(step))
    finally:
        instrument.close()
        manager.close()


if __name__ == "__main__":
    main()
