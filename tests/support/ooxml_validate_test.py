#!/usr/bin/env python3
"""Checks of ooxml_validate.py on small packages of its own (exit 77 when the schemas are absent)."""

import io
import os
import sys
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ooxml_validate as v  # noqa: E402

CONTENT_TYPES = """<?xml version="1.0" encoding="UTF-8"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>
<Default Extension="xml" ContentType="application/xml"/>
<Override PartName="/xl/workbook.xml"
 ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>
<Override PartName="/xl/worksheets/sheet1.xml"
 ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>
</Types>"""
ROOT_RELS = """<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Target="xl/workbook.xml"
 Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument"/>
</Relationships>"""
WORKBOOK_RELS = """<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Target="%s"
 Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet"/>
</Relationships>"""
WORKBOOK = """<?xml version="1.0" encoding="UTF-8"?>
<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"
 xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">
<sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>"""
SHEET = """<?xml version="1.0" encoding="UTF-8"?>
<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"
 xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006"
 xmlns:x14ac="http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac" %s>%s</worksheet>"""
DATA = '<sheetData><row r="1" x14ac:dyDescent="0.3"><c r="A1"><v>1</v></c></row></sheetData>'
PLAIN_DATA = '<sheetData><row r="1"><c r="A1"><v>1</v></c></row></sheetData>'
X14 = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main"
ALTERNATE = ('<mc:AlternateContent xmlns:x14="%s"><mc:Choice Requires="x14"><x14:anything/></mc:Choice>'
             '<mc:Fallback>%%s</mc:Fallback></mc:AlternateContent>' % X14)


def package(sheet, target="worksheets/sheet1.xml", extra=None):
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w") as z:
        z.writestr("[Content_Types].xml", CONTENT_TYPES)
        z.writestr("_rels/.rels", ROOT_RELS)
        z.writestr("xl/_rels/workbook.xml.rels", WORKBOOK_RELS % target)
        z.writestr("xl/workbook.xml", WORKBOOK)
        z.writestr("xl/worksheets/sheet1.xml", sheet)
        for name, text in (extra or {}).items():
            z.writestr(name, text)
    data.seek(0)
    return data


class ValidateTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.schema = v.load_schema(v.schema_folder())

    def errors(self, *args, **kwargs):
        return v.validate_package(package(*args, **kwargs), self.schema)

    def test_cases(self):
        cases = [
            # name, sheet, extra arguments, a text every error list must hold (None: valid)
            ("plain sheet", SHEET % ("", PLAIN_DATA), {}, None),
            ("ignorable attribute removed", SHEET % ('mc:Ignorable="x14ac"', DATA), {}, None),
            ("attribute of a namespace not ignorable", SHEET % ("", DATA), {}, "dyDescent"),
            ("ignorable prefix not declared", SHEET % ('mc:Ignorable="x14ac xr"', DATA), {},
             "prefix 'xr' named in mc:Ignorable is not declared"),
            ("elements out of schema order",
             SHEET % ("", PLAIN_DATA + '<sheetViews><sheetView workbookViewId="0"/></sheetViews>'), {},
             "sheetViews"),
            ("fallback taken when Requires is unknown", SHEET % ("", ALTERNATE % PLAIN_DATA), {}, None),
            ("fallback content validated", SHEET % ("", ALTERNATE % "<sheetData><bogus/></sheetData>"),
             {}, "bogus"),
            ("extension content left to its own namespace",
             SHEET % ("", PLAIN_DATA + '<extLst><ext uri="{X}"><x14:anything xmlns:x14="%s"/></ext>'
                      '</extLst>' % X14), {}, None),
            ("relationship to a missing part", SHEET % ("", PLAIN_DATA),
             {"target": "worksheets/sheet2.xml"}, "xl/worksheets/sheet2.xml, which is not in the package"),
            ("relationship to a place in the workbook",
             SHEET % ('xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"',
                      PLAIN_DATA + '<hyperlinks><hyperlink ref="A1" r:id="rId1"/></hyperlinks>'),
             {"extra": {"xl/worksheets/_rels/sheet1.xml.rels":
                        '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                        '<Relationship Id="rId1" Target="#Sheet1!A1" Type="http://schemas.openxmlformats.org/'
                        'officeDocument/2006/relationships/hyperlink"/></Relationships>'}}, None),
            ("part without a content type", SHEET % ("", PLAIN_DATA), {"extra": {"xl/notes.txt": "x"}},
             "xl/notes.txt: no content type"),
            ("strict namespace refused",
             SHEET.replace("schemas.openxmlformats.org/spreadsheetml/2006/main",
                           "purl.oclc.org/ooxml/spreadsheetml/main") % ("", PLAIN_DATA), {},
             "root element {http://purl.oclc.org/ooxml/spreadsheetml/main}worksheet"),
        ]
        for name, sheet, extra, expected in cases:
            with self.subTest(name):
                errors = self.errors(sheet, **extra)
                if expected is None:
                    self.assertEqual(errors, [])
                else:
                    self.assertTrue(any(expected in e for e in errors), errors)


if __name__ == "__main__":
    try:
        v.schema_folder()
    except v.SchemasAbsent as e:
        sys.stderr.write("schemas absent (%s): skipped\n" % e)
        sys.exit(77)
    unittest.main()
