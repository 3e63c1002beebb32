"""Reads a JSON array of YAML texts from the file named by the first argument and
prints, for each, what PyYAML's safe loader reads it to and the same value written
again without anchors or aliases: a JSON array of {"value", "expanded"}."""
import json
import sys

import yaml


class ExpandingDumper(yaml.SafeDumper):
    def ignore_aliases(self, data):
        return True


with open(sys.argv[1], encoding="utf-8") as cases:
    texts = json.load(cases)
results = []
for text in texts:
    value = yaml.safe_load(text)
    results.append({
        "value": value,
        "expanded": yaml.dump(value, Dumper=ExpandingDumper, sort_keys=False, default_flow_style=False),
    })
json.dump(results, sys.stdout)
