"""Checks the rendered Info.plist and the entitlements of the macOS bundle:
well-formed property lists (plistlib refuses anything else) carrying the keys
the bundle needs with the values it needs, and no placeholder left unrendered.

    check_macos_plists.py VERSION Info.plist wendrel.entitlements
"""
import plistlib
import re
import sys


def expected_info(version):
    return {
        # The executable in wendrel.app/Contents/MacOS is named after the bundle.
        "CFBundleExecutable": "wendrel",
        "CFBundleName": "wendrel",
        "CFBundleIdentifier": "io.github.wendrel.gui",
        "CFBundlePackageType": "APPL",
        "CFBundleShortVersionString": version,
        "CFBundleVersion": version,
        "CFBundleIconFile": "wendrel-gui.icns",
        "LSMinimumSystemVersion": "12.0",
        "NSHighResolutionCapable": True,
        "NSPrincipalClass": "NSApplication",
    }


EXPECTED_ENTITLEMENTS = {
    "com.apple.security.app-sandbox": True,
    # The TCP connection to the daemon's control address.
    "com.apple.security.network.client": True,
    # The configuration lives outside the sandbox's container.
    "com.apple.security.temporary-exception.files.home-relative-path.read-write": ["/.config/wendrel/"],
}


def check(path, expected, exact):
    with open(path, "rb") as f:
        raw = f.read()
    problems = []
    leftover = re.findall(rb"@[A-Za-z_]+@|\$\{[A-Za-z_]+\}", raw)
    if leftover:
        problems.append(f"unrendered placeholders {sorted(set(p.decode() for p in leftover))}")
    try:
        plist = plistlib.loads(raw, fmt=plistlib.FMT_XML)
    except Exception as error:  # plistlib raises several kinds for malformed input
        return [f"{path}: not a property list: {error}"]
    if not isinstance(plist, dict):
        return [f"{path}: the top level is {type(plist).__name__}, not a dictionary"]
    for key, value in expected.items():
        if key not in plist:
            problems.append(f"{key} is missing")
        elif plist[key] != value or type(plist[key]) is not type(value):
            problems.append(f"{key} is {plist[key]!r}, expected {value!r}")
    if exact:
        for key in sorted(set(plist) - set(expected)):
            problems.append(f"{key} is not expected (value {plist[key]!r})")
    return [f"{path}: {p}" for p in problems]


def main():
    version, info, entitlements = sys.argv[1:4]
    # The entitlements are held to exactly this list: each one widens what a
    # sandboxed program may do.
    problems = check(info, expected_info(version), exact=False) + check(entitlements, EXPECTED_ENTITLEMENTS, exact=True)
    for problem in problems:
        print(problem, file=sys.stderr)
    if not problems:
        print(f"Info.plist and entitlements OK ({len(expected_info(version))} + {len(EXPECTED_ENTITLEMENTS)} keys)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
