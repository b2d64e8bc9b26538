#!/usr/bin/env python3
"""Independent reader for the run tests: prints, as JSON, what openpyxl sees in a workbook.

usage: read_workbook.py FILE [SHEET]
Prints {"sheets": [...], "cells": {"A1": {"v": value, "f": formula, "fill": index-or-rgb, "style": ...}},
"max_row": n, "max_column": n, "merged": [...], "layout": {...}} for the named sheet (the first one
without a name). "layout" is what printing and looking at the sheet depend on beside its cells: frozen
panes, print titles and area, page setup and margins, header and footer, column widths, row heights,
hidden rows and columns, conditional formats, data validations, pictures and comments.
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


def style_of(cell):
    font = cell.font
    border = cell.border
    return {
        "number_format": cell.number_format,
        "font": [font.name, font.sz, bool(font.b), bool(font.i), str(font.color.rgb) if font.color is not None else None],
        "border": [border.left.style, border.right.style, border.top.style, border.bottom.style],
        "align": [cell.alignment.horizontal, cell.alignment.vertical, bool(cell.alignment.wrap_text)],
    }


def layout_of(ws):
    setup = ws.page_setup
    margins = ws.page_margins
    rules = []
    for cf in ws.conditional_formatting:
        for rule in cf.rules:
            font = rule.dxf.font if rule.dxf is not None else None
            rules.append([str(cf.sqref), rule.type, rule.operator, list(rule.formula or []),
                          bool(font.b) if font is not None else None])
    validations = [[str(dv.sqref), dv.type, dv.operator, dv.formula1, dv.formula2]
                   for dv in ws.data_validations.dataValidation]
    comments = {}
    for row in ws.iter_rows():
        for cell in row:
            if cell.comment is not None:
                comments[cell.coordinate] = cell.comment.text
    return {
        "freeze_panes": ws.freeze_panes,
        "print_title_rows": ws.print_title_rows,
        "print_title_cols": ws.print_title_cols,
        "print_area": ws.print_area,
        "orientation": setup.orientation,
        "paper_size": setup.paperSize,
        "scale": setup.scale,
        "margins": [margins.left, margins.right, margins.top, margins.bottom, margins.header, margins.footer],
        "header": [ws.oddHeader.left.text, ws.oddHeader.center.text, ws.oddHeader.right.text],
        "footer": [ws.oddFooter.left.text, ws.oddFooter.center.text, ws.oddFooter.right.text],
        "widths": {key: dim.width for key, dim in ws.column_dimensions.items() if dim.customWidth},
        "hidden_columns": sorted(key for key, dim in ws.column_dimensions.items() if dim.hidden),
        "heights": {str(key): dim.height for key, dim in ws.row_dimensions.items() if dim.height is not None},
        "hidden_rows": sorted(key for key, dim in ws.row_dimensions.items() if dim.hidden),
        "conditional_formats": rules,
        "validations": validations,
        "images": len(ws._images),
        "comments": comments,
        "zoom": ws.sheet_view.zoomScale,
    }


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
            cells[cell.coordinate] = {"v": value, "f": formula, "fill": fill, "style": style_of(cell)}
    out = {
        "sheets": values.sheetnames,
        "cells": cells,
        "max_row": fs.max_row,
        "max_column": fs.max_column,
        "merged": sorted(str(r) for r in fs.merged_cells.ranges),
        "layout": layout_of(fs),
    }
    json.dump(out, sys.stdout, ensure_ascii=False, default=str)


if __name__ == "__main__":
    main()
