"""Prints configurations as PyYAML's safe_dump writes them, in its usual styles,
with the values they hold: a JSON array of {"style", "yaml", "value"}.

Texts are drawn from characters that YAML quotes, escapes or folds, so long values
are folded across lines with escaped line breaks, as PyYAML writes them.

PyYAML writes YAML 1.1, where NEL, U+2028 and U+2029 break lines. It escapes them
unless allow_unicode is set; with it, it puts them into quotes as they are and
folds after them, which YAML 1.2 reads as text followed by the indentation (and
PyYAML itself reads a NEL back as a space). Those styles leave the three out."""
import json
import random
import sys

import yaml

rng = random.Random(2026)
pieces = list("ab x") + [
    "'", '"', "\\", "  ", "\n", "\t", "#", ":", "- ", "é", "本", "\U0001F600",
    "\x85", "\u2028", "\u2029", "\xa0", "%", "&", "*", "?", "!", "{", "}", "[", "]",
    ",", "|", ">", "@", "`",
]
styles = [
    {},
    {"default_style": '"'},
    {"default_style": "'"},
    {"default_flow_style": True},
    {"allow_unicode": True},
    {"width": 12},
    {"width": 12, "allow_unicode": True},
    {"width": 12, "default_style": '"'},
    {"default_style": "|"},
    {"default_style": ">"},
]


yaml11_breaks = {"\x85", "\u2028", "\u2029"}


def text(longest, style):
    usable = [p for p in pieces if not (style.get("allow_unicode") and p in yaml11_breaks)]
    return "".join(rng.choice(usable) for _ in range(rng.randint(0, longest)))


samples = []
for i in range(int(sys.argv[1]) if len(sys.argv) > 1 else 400):
    style = styles[i % len(styles)]
    value = {
        "control": {"host": text(12, style), "port": rng.randint(-5, 70000)},
        "rules": [{
            "name": text(40, style),
            "args": [text(30, style) for _ in range(rng.randint(0, 4))],
            "env": {text(8, style) + "k": text(30, style) for _ in range(rng.randint(0, 3))},
        }],
    }
    samples.append({"style": repr(style), "yaml": yaml.safe_dump(value, **style), "value": value})
json.dump(samples, sys.stdout)
