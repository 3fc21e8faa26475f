#!/usr/bin/env python3
"""The MSVC-decorated names of every member of the public header.

  msvc_exports.py def CLANG TARGET HEADER DEF
      Lists the members that a host compiled by Microsoft's compiler links against: clang,
      in MSVC mode for TARGET, reads HEADER and then compiles a probe that uses each member
      the way such a host does, and the probe's undefined __imp_ symbols are the decorated
      names. Writes the module-definition file DEF, which exports each name as the
      forwarder zib_msvc_KEY (KEY: the class and the member, or a free function's name,
      as the file shows).

  msvc_exports.py check DEF OBJDUMP DLL IMPORT_DEF
      Fails unless the export table of DLL holds every name that DEF exports, then writes
      IMPORT_DEF, the module-definition file of the import library for MSVC hosts: every
      name the DLL exports.
"""
import json
import re
import subprocess
import sys
import tempfile
from pathlib import Path

MEMBER_KINDS = ("CXXConstructorDecl", "CXXDestructorDecl", "CXXMethodDecl")
OPERATOR_WORDS = {"operator=": "assign", "operator[]": "at", "operator==": "equals",
                  "operator!=": "differs", "operator<": "less", "operator bool": "valid"}


def fail(message):
    sys.exit(f"msvc_exports: {message}")


def run(command):
    result = subprocess.run(command, capture_output=True, text=True)
    if result.returncode != 0:
        fail(f"{' '.join(map(str, command))} failed:\n{result.stderr}")
    return result.stdout


def clang_command(clang, target):
    return [clang, f"--target={target}-pc-windows-msvc", "-x", "c++", "-std=c++20",
            "-fms-extensions", "-fms-compatibility", "-fno-rtti"]


def has_body(decl):
    return any(inner.get("kind") == "CompoundStmt" for inner in decl.get("inner", []))


class Member:
    """One out-of-line member of an exported class, as a host calls it."""

    def __init__(self, record, decl):
        self.record = record
        self.kind = decl["kind"]
        self.name = decl["name"]
        self.const = decl["type"]["qualType"].endswith(" const")
        self.static = decl.get("storageClass") == "static"
        self.params = [p["type"]["qualType"] for p in decl.get("inner", [])
                       if p.get("kind") == "ParmVarDecl"]
        self.word = self.key_word()
        self.key = f"{record}_{self.word}"

    def key_word(self):
        if self.kind == "CXXConstructorDecl":
            copy = self.params in ([f"const zib_api::{self.record} &"],
                                   [f"zib_api::{self.record} &&"])
            return "copy" if copy else "construct"
        if self.kind == "CXXDestructorDecl":
            return "destroy"
        if self.name.startswith("operator"):
            if self.name not in OPERATOR_WORDS:
                fail(f"no key word for zib_api::{self.record}::{self.name}")
            return OPERATOR_WORDS[self.name]
        return self.name

    def last_parameter_word(self):
        words = re.findall(r"[A-Za-z_][A-Za-z0-9_]*", self.params[-1] if self.params else "")
        words = [word for word in words if word not in ("const", "volatile", "zib_api")]
        return words[-1] if words else "void"

    def probe_body(self):
        args = ", ".join(f"fake<{param}>()" for param in self.params)
        cls = f"zib_api::{self.record}"
        if self.kind == "CXXConstructorDecl":
            return f"::new (where) {cls}({args});"
        if self.kind == "CXXDestructorDecl":
            return f"static_cast<{cls}*>(where)->~{self.record}();"
        if self.static:
            return f"{cls}::{self.name}({args});"
        qualifier = "const " if self.const else ""
        return f"fake<{qualifier}{cls}&>().{self.name}({args});"


class Function:
    """One out-of-line free function of the namespace, as a host calls it."""

    def __init__(self, decl):
        self.name = decl["name"]
        self.params = [p["type"]["qualType"] for p in decl.get("inner", [])
                       if p.get("kind") == "ParmVarDecl"]
        self.key = self.name

    def probe_body(self):
        args = ", ".join(f"fake<{param}>()" for param in self.params)
        return f"zib_api::{self.name}({args});"


def exported_members(clang, target, header):
    dump = run(clang_command(clang, target) +
               ["-fsyntax-only", "-Xclang", "-ast-dump=json", str(header)])
    members = []
    for namespace in json.loads(dump).get("inner", []):
        if namespace.get("kind") != "NamespaceDecl" or namespace.get("name") != "zib_api":
            continue
        for record in namespace.get("inner", []):
            if record.get("kind") == "FunctionDecl" and not has_body(record):
                members.append(Function(record))
                continue
            if record.get("kind") != "CXXRecordDecl" or not record.get("completeDefinition"):
                continue
            for decl in record.get("inner", []):
                if (decl.get("kind") in MEMBER_KINDS and not decl.get("isImplicit") and
                        not decl.get("explicitlyDeleted") and
                        not decl.get("explicitlyDefaulted") and not has_body(decl)):
                    members.append(Member(record["name"], decl))
    # Overloads are told apart by the type of their last parameter: LevelCacheWriter_construct
    # taking a bool is LevelCacheWriter_construct_bool.
    keys = [member.key for member in members]
    for member in members:
        if keys.count(member.key) > 1:
            member.key += "_" + member.last_parameter_word()
    keys = [member.key for member in members]
    for key in keys:
        if keys.count(key) > 1:
            fail(f"two members share the key {key}: give one of them its own key word")
    if not members:
        fail(f"no exported member found in {header}")
    return members


PROBE_PRELUDE = """\
inline void* operator new(decltype(sizeof 0), void* where) noexcept { return where; }
template <class T> T&& fake();
"""


def decorated_names(clang, target, header, members):
    """Compiles one probe function per member; each references exactly that member."""
    lines = [f'#include "{Path(header).resolve()}"', PROBE_PRELUDE]
    for index, member in enumerate(members):
        lines.append(f'extern "C" void zib_probe_{index}(void* where) {{ {member.probe_body()} }}')
    with tempfile.TemporaryDirectory() as work:
        source = Path(work) / "probe.cpp"
        source.write_text("\n".join(lines) + "\n")
        assembly = run(clang_command(clang, target) +
                       ["-O1", "-S", "-o", "-", str(source)])
    names = {}
    current = None
    for line in assembly.splitlines():
        label = re.match(r'^_?zib_probe_(\d+):', line)
        if label:
            current = int(label.group(1))
            names[current] = set()
            continue
        if current is not None:
            names[current].update(re.findall(r'__imp_(\?[^",\s()]+)', line))
    result = []
    for index, member in enumerate(members):
        found = names.get(index, set())
        if len(found) != 1:
            fail(f"the probe of {member.key} references {sorted(found) or 'no import'}")
        result.append(found.pop())
    return result


def write_def(clang, target, header, def_path):
    members = exported_members(clang, target, header)
    names = decorated_names(clang, target, header, members)
    text = "; Generated from the public header: every member under its MSVC-decorated name.\n"
    text += "EXPORTS\n"
    text += "".join(f'  "{name}"=zib_msvc_{member.key}\n' for member, name in zip(members, names))
    def_path = Path(def_path)
    if not def_path.exists() or def_path.read_text() != text:
        def_path.write_text(text)


def def_names(def_path):
    return re.findall(r'^\s+"([^"]+)"=', Path(def_path).read_text(), re.MULTILINE)


def export_table(objdump, dll):
    """The names of the [Ordinal/Name Pointer] Table that objdump -p prints."""
    names, inside = [], False
    for line in run([objdump, "-p", dll]).splitlines():
        if "[Ordinal/Name Pointer] Table" in line:
            inside = True
        elif inside and re.match(r"^\s+\[\s*\d+\]", line):
            names.append(line.split()[-1])
        elif inside:
            inside = False
    return set(names)


def check(def_path, objdump, dll, import_def):
    exported = export_table(objdump, dll)
    names = def_names(def_path)
    missing = [name for name in names if name not in exported]
    if missing:
        fail(f"{Path(dll).name} lacks MSVC exports:\n  " + "\n  ".join(missing))
    # The C functions serve every compiler, and with the GCC names too the same import library
    # also serves a MinGW link that looks for static libraries only.
    names += sorted(name for name in exported if not name.startswith("?"))
    text = f"LIBRARY {Path(dll).name}\nEXPORTS\n" + "".join(f'  "{name}"\n' for name in names)
    Path(import_def).write_text(text)


def main(argv):
    if len(argv) == 5 and argv[0] == "def":
        write_def(*argv[1:])
    elif len(argv) == 5 and argv[0] == "check":
        check(*argv[1:])
    else:
        fail(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
