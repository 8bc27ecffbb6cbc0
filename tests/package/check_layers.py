#!/usr/bin/env python3
"""Checks the product's folders form layers: the byte-level core includes nothing outside itself
and no system header but the C++ standard library's, each group of the core includes only itself
and the groups below it, no folder includes another that includes it back, and no two units (a
header with its source) include each other by any road. Above the host seam (host/debugger.h)
nothing knows which debugger it runs in: only the OllyDbg implementation (host/ollydbg/) and the
plug-in's entry points (plugin/) include its headers or name its ordinals, records and their
offsets, and only the x32dbg implementation (host/x32dbg/) and its entry points (plugin_x32dbg/)
name x32dbg's services and records.
   check_layers.py ROOT    exits 1 naming each fault"""
import os
import re
import sys

FOLDERS = ["core", "host", "log", "scan", "ui", "plugin", "plugin_x32dbg"]
# The core's groups, lowest first.
CORE_GROUPS = ["base", "pe", "tables", "walks", "hooks", "memory", "restore", "report"]
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
# Each debugger's implementation, and who may know it.
OLLYDBG = os.path.join("host", "ollydbg")
KNOWS_OLLYDBG = [OLLYDBG, "plugin"]
X32DBG = os.path.join("host", "x32dbg")
KNOWS_X32DBG = [X32DBG, "plugin_x32dbg"]
# What only they may name: the services imported by ordinal and their calls, the ABI's namespace
# (modes, values, record offsets), the disassembly record and the module record.
OLLYDBG_NAMES = re.compile(r"\b(Host(AddToList|Disasm|FindModule|GetStatus|GetValue|ReadMemory|WriteMemory)|"
                           r"Call(AddToList|Disasm|FindModule|GetStatus|GetValue|ReadMemory|WriteMemory)|"
                           r"host_abi|DisasmRecord|HostModule|kDisasm\w+|"
                           r"kModule(Base|Size|Path)Offset|k(Dump|Result|Comment)Offset)\b")
# x32dbg's: the services of x32dbg.dll and x32bridge.dll, the ABI's namespace and its records.
X32DBG_NAMES = re.compile(r"\b(_plugin_\w+|Dbg(MemRead|MemWrite|IsDebugging|IsRunning|GetProcessHandle|"
                          r"GetProcessId|ValFromString|ValToString|DisasmAt)|GuiReference\w+|x32dbg_abi|"
                          r"InstructionRecord|InitRecord|SetupRecord|MenuEntryRecord|kInstruction(?:LengthOffset|RecordSize|TextSize))\b")
HOSTS = [("OllyDbg", OLLYDBG, KNOWS_OLLYDBG, OLLYDBG_NAMES), ("x32dbg", X32DBG, KNOWS_X32DBG, X32DBG_NAMES)]

def includes(root):
    """{unit: set of units}, {unit: [angle includes]}; a unit is 'folder/stem'."""
    quoted, angle = {}, {}
    for folder in FOLDERS:
        for dirpath, _, names in os.walk(os.path.join(root, folder)):
            for name in names:
                if not name.endswith((".h", ".cpp", ".rc")):
                    continue
                path = os.path.join(dirpath, name)
                unit = os.path.splitext(os.path.relpath(path, root))[0]
                text = open(path, encoding="latin-1").read()
                for kind, target in INCLUDE.findall(text):
                    if kind == "<":
                        angle.setdefault(unit, []).append(target)
                        continue
                    beside = os.path.normpath(os.path.join(os.path.relpath(dirpath, root), target))
                    found = beside if os.path.exists(os.path.join(root, beside)) else os.path.normpath(target)
                    if not os.path.exists(os.path.join(root, found)):
                        continue  # generated, or a resource script's own
                    quoted.setdefault(unit, set()).add(os.path.splitext(found)[0])
                quoted.setdefault(unit, set())
    return quoted, angle


def knows(unit, known_by):
    return any(unit == known or unit.startswith(known + os.sep) for known in known_by)


def seam_faults(root, quoted):
    """Units above the seam that include a debugger's implementation or name what is its own."""
    faults = []
    for host, implementation, known_by, names in HOSTS:
        for unit, targets in sorted(quoted.items()):
            if knows(unit, known_by):
                continue
            faults += [f"{unit} includes {t}, behind the host seam" for t in sorted(targets)
                       if t.startswith(implementation + os.sep)]
        for folder in FOLDERS:
            for dirpath, _, files in os.walk(os.path.join(root, folder)):
                for name in sorted(files):
                    path = os.path.join(dirpath, name)
                    relative = os.path.relpath(path, root)
                    if knows(relative, known_by) or not name.endswith((".h", ".cpp", ".def")):
                        continue
                    text = open(path, encoding="latin-1").read()
                    faults += [f"{relative} names {found}, the {host} host's own"
                               for found in sorted({m.group(1) for m in names.finditer(text)})]
    return faults


def top(unit):
    return unit.split(os.sep)[0]


def core_group(unit):
    """The core group of a unit of the core; None for a unit in no group."""
    parts = unit.split(os.sep)
    return parts[1] if len(parts) > 2 else None


def group_faults(unit, targets):
    group = core_group(unit)
    if group not in CORE_GROUPS:
        return [f"{unit} is in no group of the core"]
    rank = CORE_GROUPS.index(group)
    return [f"{unit} includes {t}, of a group above its own" for t in sorted(targets)
            if core_group(t) in CORE_GROUPS and CORE_GROUPS.index(core_group(t)) > rank]


def circles(graph):
    """The strongly connected parts of graph with more than one node, each sorted."""
    index, low, on, stack, found = {}, {}, set(), [], []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on.add(node)
        for nxt in sorted(graph.get(node, ())):
            if nxt not in graph:
                continue
            if nxt not in index:
                visit(nxt)
                low[node] = min(low[node], low[nxt])
            elif nxt in on:
                low[node] = min(low[node], index[nxt])
        if low[node] == index[node]:
            part = []
            while True:
                top_node = stack.pop()
                on.discard(top_node)
                part.append(top_node)
                if top_node == node:
                    break
            if len(part) > 1:
                found.append(sorted(part))

    sys.setrecursionlimit(10000)
    for node in sorted(graph):
        if node not in index:
            visit(node)
    return found


def main():
    root = sys.argv[1]
    quoted, angle = includes(root)
    faults = []
    for unit, targets in sorted(quoted.items()):
        if top(unit) == "core":
            faults += [f"{unit} includes {t}, outside the core" for t in sorted(targets) if top(t) != "core"]
            # The C++ standard headers have no extension; a .h is the system's or another library's.
            faults += [f"{unit} includes <{t}>" for t in angle.get(unit, []) if "." in t]
            faults += group_faults(unit, targets)
    folders = {}
    for unit, targets in quoted.items():
        # Every folder, sub-folders too: scan/runs and scan may no more include each other than scan and ui.
        folders.setdefault(os.path.dirname(unit), set()).update(os.path.dirname(t) for t in targets)
    faults += ["folders include each other: " + ", ".join(part) for part in circles(folders)]
    faults += ["units include each other: " + ", ".join(part) for part in circles(quoted)]
    faults += seam_faults(root, quoted)
    for fault in faults:
        print(fault)
    print(f"layers: {len(quoted)} units, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
