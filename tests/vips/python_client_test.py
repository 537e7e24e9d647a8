# The operation from Python through GObject introspection (Debian's gir1.2-vips-8.0 and
# python3-gi), a client that knows nothing of it: the operation is found by name, shows its
# ranges, gives the command line's pixels and refuses a cell size out of range.
# python3 python_client_test.py SHARDALLIZE SAMPLE   (VIPSHOME names the lib/ with the module)
import os
import subprocess
import sys
import tempfile

import gi

gi.require_version("Vips", "8.0")
from gi.repository import GObject, Vips  # noqa: E402


def call(name, **arguments):
    """The operation's output image, or None with libvips's error in Vips.error_buffer()."""
    operation = Vips.Operation.new(name)
    for key, value in arguments.items():
        # Vips.Object has a set_property of its own with other arguments.
        GObject.Object.set_property(operation, key, value)
    built = Vips.cache_operation_build(operation)
    return None if built is None else built.props.out


def main():
    program, sample = sys.argv[1:3]
    failures = []
    Vips.init("python_client_test")
    Vips.cache_set_max(0)

    specs = {spec.name: spec for spec in Vips.Operation.new("shardallize").list_properties()}
    for name, low, high, default in [("cell", 3, 300, 10), ("variant", 0, 100000, 0)]:
        spec = specs.get(name)
        shown = spec and (spec.minimum, spec.maximum, spec.default_value)
        if shown != (low, high, default):
            failures.append(f"{name}: range and default {shown}")

    with tempfile.TemporaryDirectory(prefix="shard-python") as scratch:
        cli = os.path.join(scratch, "cli.png")
        subprocess.run([program, "-q", "-c", "20", "--variant", "3", sample, cli], check=True,
                       env=dict(os.environ, XDG_CONFIG_HOME=scratch))
        theirs = call("pngload", filename=cli).write_to_memory()
        ours = call("shardallize", **{"in": call("pngload", filename=sample), "cell": 20,
                                      "variant": 3})
        if ours is None:
            failures.append(f"the call failed: {Vips.error_buffer()}")
        elif ours.write_to_memory() != theirs:
            failures.append("not the command line's pixels")

    Vips.error_clear()
    if call("shardallize", **{"in": call("pngload", filename=sample), "cell": 301}) is not None:
        failures.append("cell 301 was taken")
    elif "the cell size must be a whole number from 3 to 300, not 301" not in Vips.error_buffer():
        failures.append(f"cell 301: {Vips.error_buffer()}")

    for failure in failures:
        print("FAIL:", failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
