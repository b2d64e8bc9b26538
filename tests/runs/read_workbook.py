#!/usr/bin/env python3
"""Independent reader for the run tests: prints, as JSON, what openpyxl sees in a workbook.

usage: read_workbook.py FILE [SHEET]
Prints {"sheets": [...], "cells": {"A1": {"v": value, "f": formula, "fill": index-or-rgb}}, "max_row": n,
"max_column": n} for the named sheet (the first one without a name).
"""
import json
import sys

import openpyxl


def fill_of(cell):
    fill = cell.fill
    if fill is None or fill.fill_type is None:
        return None
    color = fill.fgColor
    if color is None:
        return None
    if color.type == "indexed":
        return "indexed:%d" % color.indexed
    if color.type == "rgb":
        return "rgb:%s" % color.rgb
    return color.type


def main():
    path = sys.argv[1]
    values = openpyxl.load_workbook(path, data_only=True)
    formulas = openpyxl.load_workbook(path, data_only=False)
    name = sys.argv[2] if len(sys.argv) > 2 else values.sheetnames[0]
    vs = values[name]
    fs = formulas[name]
    cells = {}
    for row in fs.iter_rows():
        for cell in row:
            value = vs[cell.coordinate].value
            formula = cell.value if isinstance(cell.value, str) and cell.value.startswith("=") else None
            fill = fill_of(cell)
            if value is None and formula is None and fill is None:
                continue
            cells[cell.coordinate] = {"v": value, "f": formula, "fill": fill}
    out = {
        "sheets": values.sheetnames,
        "cells": cells,
        "max_row": fs.max_row,
        "max_column": fs.max_column,
        "merged": sorted(str(r) for r in fs.merged_cells.ranges),
    }
    json.dump(out, sys.stdout, ensure_ascii=False, default=str)


if __name__ == "__main__":
    main()
