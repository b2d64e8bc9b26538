#!/usr/bin/env python3
"""Opens an encrypted workbook in headless LibreOffice with a password and prints the first
sheet's used cells as tab-separated lines (the encrypted-workbook tests' independent reader).

    libreoffice_password.py WORKBOOK PROFILE_FOLDER   (the password on standard input, first line)

Exit status 0 with the cells, 3 when LibreOffice refused the password or the file, 2 when
LibreOffice or its Python bridge is missing."""
import os
import subprocess
import sys
import time
import uuid

try:
    import uno
    from com.sun.star.beans import PropertyValue
except ImportError:
    print("python3-uno is not installed", file=sys.stderr)
    sys.exit(2)


def prop(name, value):
    p = PropertyValue()
    p.Name = name
    p.Value = value
    return p


def main():
    workbook, profile = sys.argv[1], sys.argv[2]
    password = sys.stdin.readline().rstrip("\r\n")
    pipe = "gatherly_" + uuid.uuid4().hex
    office = subprocess.Popen(
        ["soffice", "--headless", "--invisible", "--nologo", "--norestore", "--nodefault",
         "-env:UserInstallation=file://" + os.path.abspath(profile),
         "--accept=pipe,name=%s;urp;StarOffice.ComponentContext" % pipe],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        local = uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
        context = None
        for _ in range(240):
            try:
                context = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
                break
            except Exception:
                time.sleep(0.5)
        if context is None:
            print("LibreOffice did not start", file=sys.stderr)
            return 2
        desktop = context.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", context)
        url = uno.systemPathToFileUrl(os.path.abspath(workbook))
        try:
            document = desktop.loadComponentFromURL(
                url, "_blank", 0, (prop("Hidden", True), prop("Password", password), prop("ReadOnly", True)))
        except Exception as error:
            print("refused: %s" % error, file=sys.stderr)
            return 3
        if document is None:
            print("refused", file=sys.stderr)
            return 3
        sheet = document.Sheets.getByIndex(0)
        cursor = sheet.createCursor()
        cursor.gotoEndOfUsedArea(False)
        rows = cursor.RangeAddress.EndRow + 1
        columns = cursor.RangeAddress.EndColumn + 1
        data = sheet.getCellRangeByPosition(0, 0, columns - 1, rows - 1).getDataArray()
        for row in data:
            print("\t".join(("%g" % v) if isinstance(v, float) else str(v) for v in row))
        document.close(True)
        try:
            desktop.terminate()
        except Exception:
            pass
        return 0
    finally:
        try:
            office.wait(timeout=30)
        except subprocess.TimeoutExpired:
            office.kill()


if __name__ == "__main__":
    sys.exit(main())
