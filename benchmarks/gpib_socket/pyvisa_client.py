"""pyvisa-py's query against a SCPI socket:  pyvisa_client.py RESOURCE QUERIES
prints the queries per second."""
import sys
import time

import pyvisa

resource, queries = sys.argv[1], int(sys.argv[2])
manager = pyvisa.ResourceManager("@py")
instrument = manager.open_resource(resource, read_termination="\n", write_termination="\n")
instrument.query("*IDN?")
start = time.perf_counter()
for _ in range(queries):
    instrument.query("*IDN?")
print(f"{queries / (time.perf_counter() - start):.1f}")
instrument.close()
