"""Reads a file of JSON records, one a line, with Python's json module, and prints each record
again in a form a C++ test reads without a JSON parser of its own: one output line a record,
its fields in order as key=type:value separated by blanks, keys and texts in hexadecimal (each
character a byte, so a character above U+00FF is an error), numbers and booleans as they are.
A record that is not one whole JSON object on one ASCII line prints ERROR and the reason."""
import json
import sys


def hexed(text):
    return text.encode("latin-1").hex()


class Record(list):
    """An object's fields, in order."""


def fields(pairs):
    keys = [key for key, _ in pairs]
    if len(keys) != len(set(keys)):
        raise ValueError("a key appears twice")
    return Record(pairs)


def show(value):
    if isinstance(value, bool):
        return "b:" + ("true" if value else "false")
    if isinstance(value, int):
        return "n:%d" % value
    if isinstance(value, str):
        return "s:" + hexed(value)
    raise ValueError("a value of type %s" % type(value).__name__)


def main(path):
    with open(path, "rb") as file:
        data = file.read()
    lines = data.split(b"\n")
    for index, raw in enumerate(lines):
        last = index == len(lines) - 1
        if last and not raw:
            break
        try:
            if last:
                raise ValueError("no line end")
            record = json.loads(raw.decode("ascii"), object_pairs_hook=fields)
            if not isinstance(record, Record):
                raise ValueError("not an object")
            print(" ".join(hexed(key) + "=" + show(value) for key, value in record))
        except (ValueError, UnicodeError) as problem:
            print("ERROR " + str(problem).replace("\n", " "))


if __name__ == "__main__":
    main(sys.argv[1])
