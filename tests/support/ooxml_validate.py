#!/usr/bin/env python3
"""Validates .xlsx packages against the ECMA-376 transitional schemas.

    python3 tests/support/ooxml_validate.py [-v] FILE.xlsx ...
    python3 tests/support/ooxml_validate.py [-v] --folder DIR     (every .xlsx/.xlsm in DIR; 77 if none)

Every XML part is mapped to its schema by its content type, markup compatibility is processed as a
consumer that knows only the transitional namespaces would (mc:AlternateContent resolved, elements
and attributes of ignorable namespaces removed, mc:ProcessContent unwrapped, mc:MustUnderstand
enforced), and what is left is validated. Package checks ride along: every part has a content
type, every internal relationship names a part that exists, and every prefix named in mc:Ignorable,
mc:ProcessContent or Requires is declared.

The schemas are read from $GATHERLY_OOXML_SCHEMAS, else from <repository>/../shared/ooxml-schemas.
Exit status: 0 every part valid, 1 errors (listed on stderr), 2 usage, 77 schemas absent.
"""

import os
import posixpath
import re
import sys
import zipfile

try:
    from lxml import etree
except ImportError:  # a Python of its own (pyenv, venv) without Debian's python3-lxml
    if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != os.path.realpath(
            "/usr/bin/python3") and not os.environ.get("GATHERLY_VALIDATE_REEXEC"):
        os.environ["GATHERLY_VALIDATE_REEXEC"] = "1"
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    sys.stderr.write("ooxml_validate: python3-lxml is not installed\n")
    sys.exit(2)

MC = "http://schemas.openxmlformats.org/markup-compatibility/2006"
XML_NS = "http://www.w3.org/XML/1998/namespace"
XML_SPACE = "{%s}space" % XML_NS
MC_ALTERNATE = "{%s}AlternateContent" % MC
SML = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
DML = "http://schemas.openxmlformats.org/drawingml/2006/main"
XDR = "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing"
CHART = "http://schemas.openxmlformats.org/drawingml/2006/chart"
DGM = "http://schemas.openxmlformats.org/drawingml/2006/diagram"
PKG_RELS = "http://schemas.openxmlformats.org/package/2006/relationships"
PKG_CT = "http://schemas.openxmlformats.org/package/2006/content-types"
CORE = "http://schemas.openxmlformats.org/package/2006/metadata/core-properties"
EXT_PROPS = "http://schemas.openxmlformats.org/officeDocument/2006/extended-properties"
CUSTOM_PROPS = "http://schemas.openxmlformats.org/officeDocument/2006/custom-properties"
CUSTOM_XML = "http://schemas.openxmlformats.org/officeDocument/2006/customXml"

EXTENSION_TAGS = ("{%s}ext" % SML, "{%s}ext" % DML)

# The schema files of the driver, in import order: xml.xsd and the Dublin Core schemas first, so the
# remote schemaLocations in opc-coreProperties.xsd and dc.xsd are never followed.
SCHEMA_FILES = [
    (XML_NS, "xml.xsd"),
    ("http://purl.org/dc/elements/1.1/", "dc.xsd"),
    ("http://purl.org/dc/dcmitype/", "dcmitype.xsd"),
    ("http://purl.org/dc/terms/", "dcterms.xsd"),
    (SML, "sml.xsd"),
    (DML, "dml-main.xsd"),
    (XDR, "dml-spreadsheetDrawing.xsd"),
    (CHART, "dml-chart.xsd"),
    ("http://schemas.openxmlformats.org/drawingml/2006/chartDrawing", "dml-chartDrawing.xsd"),
    (DGM, "dml-diagram.xsd"),
    (PKG_RELS, "opc-relationships.xsd"),
    (PKG_CT, "opc-contentTypes.xsd"),
    (CORE, "opc-coreProperties.xsd"),
    (EXT_PROPS, "shared-documentPropertiesExtended.xsd"),
    (CUSTOM_PROPS, "shared-documentPropertiesCustom.xsd"),
    (CUSTOM_XML, "shared-customXmlDataProperties.xsd"),
]

# Namespaces this consumer understands: those of the schemas (and what they import).
UNDERSTOOD = {ns for ns, _ in SCHEMA_FILES} | {
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships",
    "http://schemas.openxmlformats.org/officeDocument/2006/sharedTypes",
    "http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes",
    "http://schemas.openxmlformats.org/drawingml/2006/picture",
    "http://schemas.openxmlformats.org/drawingml/2006/lockedCanvas",
    "http://schemas.openxmlformats.org/officeDocument/2006/math",
    "http://schemas.openxmlformats.org/schemaLibrary/2006/main",
    MC,
}

_CT = "application/vnd.openxmlformats-officedocument."
_SML_CT = _CT + "spreadsheetml."
# Content type -> (namespace, local name) of the part's root element.
ROOTS = {
    _SML_CT + "sheet.main+xml": (SML, "workbook"),
    _SML_CT + "template.main+xml": (SML, "workbook"),
    "application/vnd.ms-excel.sheet.macroEnabled.main+xml": (SML, "workbook"),
    "application/vnd.ms-excel.template.macroEnabled.main+xml": (SML, "workbook"),
    "application/vnd.ms-excel.addin.macroEnabled.main+xml": (SML, "workbook"),
    _SML_CT + "worksheet+xml": (SML, "worksheet"),
    _SML_CT + "chartsheet+xml": (SML, "chartsheet"),
    _SML_CT + "dialogsheet+xml": (SML, "dialogsheet"),
    _SML_CT + "styles+xml": (SML, "styleSheet"),
    _SML_CT + "sharedStrings+xml": (SML, "sst"),
    _SML_CT + "calcChain+xml": (SML, "calcChain"),
    _SML_CT + "comments+xml": (SML, "comments"),
    _SML_CT + "table+xml": (SML, "table"),
    _SML_CT + "pivotTable+xml": (SML, "pivotTableDefinition"),
    _SML_CT + "pivotCacheDefinition+xml": (SML, "pivotCacheDefinition"),
    _SML_CT + "pivotCacheRecords+xml": (SML, "pivotCacheRecords"),
    _SML_CT + "externalLink+xml": (SML, "externalLink"),
    _SML_CT + "connections+xml": (SML, "connections"),
    _SML_CT + "queryTable+xml": (SML, "queryTable"),
    _SML_CT + "tableSingleCells+xml": (SML, "singleXmlCells"),
    _SML_CT + "sheetMetadata+xml": (SML, "metadata"),
    _SML_CT + "volatileDependencies+xml": (SML, "volTypes"),
    _SML_CT + "revisionHeaders+xml": (SML, "headers"),
    _SML_CT + "revisionLog+xml": (SML, "revisions"),
    _SML_CT + "userNames+xml": (SML, "users"),
    _CT + "drawing+xml": (XDR, "wsDr"),
    _CT + "drawingml.chart+xml": (CHART, "chartSpace"),
    _CT + "drawingml.chartshapes+xml": (CHART, "userShapes"),
    _CT + "drawingml.diagramData+xml": (DGM, "dataModel"),
    _CT + "drawingml.diagramLayout+xml": (DGM, "layoutDef"),
    _CT + "drawingml.diagramStyle+xml": (DGM, "styleDef"),
    _CT + "drawingml.diagramColors+xml": (DGM, "colorsDef"),
    _CT + "theme+xml": (DML, "theme"),
    _CT + "themeOverride+xml": (DML, "themeOverride"),
    "application/vnd.openxmlformats-package.relationships+xml": (PKG_RELS, "Relationships"),
    "application/vnd.openxmlformats-package.core-properties+xml": (CORE, "coreProperties"),
    _CT + "extended-properties+xml": (EXT_PROPS, "Properties"),
    _CT + "custom-properties+xml": (CUSTOM_PROPS, "Properties"),
    _CT + "customXmlProperties+xml": (CUSTOM_XML, "datastoreItem"),
}


class SchemasAbsent(Exception):
    pass


def schema_folder():
    folder = os.environ.get("GATHERLY_OOXML_SCHEMAS")
    if not folder:
        here = os.path.dirname(os.path.abspath(__file__))
        folder = os.path.join(here, "..", "..", "..", "shared", "ooxml-schemas")
    folder = os.path.abspath(folder)
    missing = [name for _, name in SCHEMA_FILES if not os.path.isfile(os.path.join(folder, name))]
    if missing:
        raise SchemasAbsent("%s (missing: %s)" % (folder, ", ".join(missing)))
    return folder


def load_schema(folder):
    """One driver schema that imports every schema file from the folder."""
    imports = "".join(
        '<xs:import namespace="%s" schemaLocation="%s"/>' % (ns, "file://" + os.path.join(folder, name))
        for ns, name in SCHEMA_FILES)
    driver = ('<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" '
              'targetNamespace="urn:gatherly:ooxml-validate-driver">%s</xs:schema>' % imports)
    parser = etree.XMLParser(no_network=True, resolve_entities=False)
    doc = etree.fromstring(driver.encode(), parser, base_url="file://" + folder + "/driver.xsd")
    return etree.XMLSchema(etree.ElementTree(doc))


# --- markup compatibility ------------------------------------------------------------------------

def _prefixes(element, attribute, errors, where):
    """Namespaces named (by prefix) in an mc attribute of an element; undeclared prefixes are errors."""
    value = element.get("{%s}%s" % (MC, attribute))
    if value is None:
        return set()
    result = set()
    for prefix in value.split():
        ns = element.nsmap.get(prefix)
        if ns is None:
            errors.append("%s: prefix '%s' named in mc:%s is not declared" % (where, prefix, attribute))
        else:
            result.add(ns)
    return result


def _requires(element, errors, where):
    value = element.get("Requires")
    if value is None:
        errors.append("%s: mc:Choice without Requires" % where)
        return None
    result = set()
    for prefix in value.split():
        ns = element.nsmap.get(prefix)
        if ns is None:
            errors.append("%s: prefix '%s' named in Requires is not declared" % (where, prefix))
            return None
        result.add(ns)
    return result


def declared_namespaces(data):
    """Every namespace URI declared anywhere in a part (a superset is harmless)."""
    if data[:2] in (b"\xff\xfe", b"\xfe\xff") or (len(data) > 1 and 0 in data[:2]):
        data = data.decode("utf-16").encode("utf-8")
    return {m.decode("utf-8", "replace")
            for m in re.findall(rb"xmlns(?::[^\s=]+)?\s*=\s*[\"']([^\"']*)[\"']", data)}


def process_mc(root, errors, where, declared):
    """Applies markup compatibility in place and returns the root.

    XPath finds the few nodes that need work, so large sheets are not walked node by node in Python.
    """
    if etree.QName(root).namespace == MC:
        errors.append("%s: the root element is in the markup-compatibility namespace" % where)
        return root
    ns_map = {"mc": MC}

    def scope(element, attribute):
        """Namespaces named in an mc attribute on the element or its ancestors."""
        result = set()
        node = element
        while node is not None:
            if node.get("{%s}%s" % (MC, attribute)) is not None:
                result |= _prefixes(node, attribute, errors, where)
            node = node.getparent()
        return result

    def inside_extension(element):
        node = element.getparent()
        while node is not None:
            if node.tag in EXTENSION_TAGS:
                return True
            node = node.getparent()
        return False

    def attached(element):
        node = element
        while node.getparent() is not None:
            node = node.getparent()
        return node is root

    # Declared prefixes of mc attributes, and MustUnderstand.
    for element in root.xpath("//*[@mc:Ignorable or @mc:ProcessContent or @mc:MustUnderstand]",
                              namespaces=ns_map):
        _prefixes(element, "Ignorable", errors, where)
        _prefixes(element, "ProcessContent", errors, where)
        for ns in _prefixes(element, "MustUnderstand", errors, where):
            if ns not in UNDERSTOOD:
                errors.append("%s: mc:MustUnderstand names %s, which no transitional consumer knows"
                              % (where, ns))

    # AlternateContent, outermost first: the chosen branch takes its place.
    while True:
        alternate = next((a for a in root.iter(MC_ALTERNATE) if not inside_extension(a)), None)
        if alternate is None:
            break
        for chosen in choose(alternate, errors, where):
            alternate.addprevious(chosen)
        alternate.getparent().remove(alternate)

    foreign = sorted(ns for ns in declared if ns not in UNDERSTOOD and ns != XML_NS and "'" not in ns)
    in_foreign = " or ".join("namespace-uri() = '%s'" % ns for ns in foreign) or "false()"
    # Elements of namespaces this consumer does not know: removed when ignorable, else left for the
    # schema to refuse.
    for element in root.xpath("//*[%s]" % in_foreign):
        if not attached(element) or inside_extension(element):
            continue
        ns = etree.QName(element).namespace
        if ns not in scope(element, "Ignorable"):
            continue
        parent = element.getparent()
        if ns in scope(element, "ProcessContent"):
            for child in list(element):
                element.addprevious(child)
        parent.remove(element)
    for element in root.xpath("//mc:*", namespaces=ns_map):
        if attached(element) and not inside_extension(element):
            errors.append("%s: %s outside mc:AlternateContent" % (where, element.tag))

    for value in root.xpath("//@*[%s]" % in_foreign):
        element = value.getparent()
        if inside_extension(element):
            continue
        name = value.attrname
        if etree.QName(name).namespace in scope(element, "Ignorable"):
            del element.attrib[name]
    for element in root.xpath("//*[@mc:* or @xml:space]", namespaces=ns_map):
        for name in list(element.attrib):
            # xml:space is reserved by XML itself and written by Excel on every <t>, a simple type.
            if name.startswith("{%s}" % MC) or name == XML_SPACE:
                del element.attrib[name]
    return root


def choose(alternate, errors, where):
    """The content of the first mc:Choice whose Requires are all understood, else of mc:Fallback."""
    for option in alternate:
        if not isinstance(option.tag, str):
            continue
        qname = etree.QName(option)
        if qname.namespace != MC or qname.localname not in ("Choice", "Fallback"):
            errors.append("%s: %s inside mc:AlternateContent" % (where, option.tag))
            continue
        if qname.localname == "Choice":
            required = _requires(option, errors, where)
            if required is None or not required <= UNDERSTOOD:
                continue
        return [c for c in option if isinstance(c.tag, str)]
    return []


# --- package -------------------------------------------------------------------------------------

def _content_types(package, errors):
    try:
        data = package.read("[Content_Types].xml")
    except KeyError:
        errors.append("[Content_Types].xml is missing")
        return {}, {}, None
    doc = etree.fromstring(data, etree.XMLParser(resolve_entities=False, no_network=True))
    defaults, overrides = {}, {}
    for e in doc:
        if not isinstance(e.tag, str):
            continue
        if e.tag == "{%s}Default" % PKG_CT:
            defaults[e.get("Extension", "").lower()] = e.get("ContentType")
        elif e.tag == "{%s}Override" % PKG_CT:
            overrides[e.get("PartName", "").lower()] = e.get("ContentType")
    return defaults, overrides, doc


def _rels_source(rels_name):
    """The part a relationships part belongs to ('' for the package)."""
    folder, name = posixpath.split(rels_name)
    source_folder = posixpath.dirname(folder)
    return posixpath.join(source_folder, name[:-len(".rels")]) if name != ".rels" else ""


def validate_package(path, schema, verbose=False):
    errors = []
    try:
        package = zipfile.ZipFile(path)
    except (zipfile.BadZipFile, OSError) as e:
        return ["%s: not a zip package (%s)" % (path, e)]
    with package:
        names = [n for n in package.namelist() if not n.endswith("/")]
        present = {n.lower().replace("\\", "/") for n in names}
        defaults, overrides, ct_doc = _content_types(package, errors)
        if ct_doc is not None and not schema.validate(ct_doc):
            errors.extend("[Content_Types].xml:%d: %s" % (e.line, e.message) for e in schema.error_log)
        for name in names:
            if name == "[Content_Types].xml":
                continue
            where = name
            content_type = overrides.get("/" + name.lower().replace("\\", "/"))
            if content_type is None:
                base = posixpath.basename(name)
                content_type = defaults.get(base.rsplit(".", 1)[1].lower() if "." in base else "")
            if content_type is None:
                errors.append("%s: no content type" % where)
                continue
            expected = ROOTS.get(content_type)
            if expected is None:
                if content_type.endswith("+xml") or content_type.endswith("/xml"):
                    # A part this consumer has no schema for must still be well-formed.
                    try:
                        etree.fromstring(package.read(name), etree.XMLParser(resolve_entities=False,
                                                                             no_network=True))
                    except etree.XMLSyntaxError as e:
                        errors.append("%s: not well-formed XML (%s)" % (where, e))
                    except (zipfile.BadZipFile, OSError, EOFError, NotImplementedError, RuntimeError) as e:
                        errors.append("%s: the entry cannot be read (%s)" % (where, e))
                    if verbose:
                        sys.stderr.write("%s: %s: %s has no schema here, checked well-formed\n"
                                         % (path, where, content_type))
                continue
            try:
                root = etree.fromstring(package.read(name), etree.XMLParser(
                    resolve_entities=False, no_network=True, huge_tree=True))
            except etree.XMLSyntaxError as e:
                errors.append("%s: not well-formed XML (%s)" % (where, e))
                continue
            except (zipfile.BadZipFile, zipfile.LargeZipFile, OSError, EOFError, NotImplementedError,
                    RuntimeError) as e:
                errors.append("%s: the entry cannot be read (%s)" % (where, e))
                continue
            root = process_mc(root, errors, where, declared_namespaces(package.read(name)))
            if (etree.QName(root).namespace, etree.QName(root).localname) != expected:
                errors.append("%s: root element %s, but content type %s needs {%s}%s"
                              % (where, root.tag, content_type, expected[0], expected[1]))
                continue
            if not schema.validate(etree.ElementTree(root)):
                errors.extend("%s:%d: %s" % (where, e.line, e.message) for e in schema.error_log)
            if name.endswith(".rels"):
                source = _rels_source(name)
                for rel in root:
                    if rel.get("TargetMode") == "External":
                        continue
                    target = rel.get("Target", "")
                    if target.startswith("#"):
                        continue  # a place in the workbook (a hyperlink to a cell), not a part
                    if target.startswith("/"):
                        resolved = posixpath.normpath(target[1:])
                    else:
                        resolved = posixpath.normpath(posixpath.join(posixpath.dirname(source), target))
                    if resolved.lower() not in present:
                        errors.append("%s: relationship %s names %s, which is not in the package"
                                      % (where, rel.get("Id"), resolved))
    return ["%s: %s" % (path, e) for e in errors]


def main(argv):
    verbose = False
    files = []
    folders = []
    args = iter(argv)
    for arg in args:
        if arg == "-v":
            verbose = True
        elif arg == "--folder":
            folders.append(next(args, ""))
        else:
            files.append(arg)
    for folder in folders:
        found = sorted(os.path.join(folder, n) for n in os.listdir(folder)
                       if n.lower().endswith((".xlsx", ".xlsm"))) if os.path.isdir(folder) else []
        if not found:
            sys.stderr.write("ooxml_validate: no workbooks in %s. Skipped.\n" % folder)
            return 77
        files.extend(found)
    if not files:
        sys.stderr.write("usage: ooxml_validate.py [-v] FILE.xlsx ... | --folder DIR\n")
        return 2
    try:
        folder = schema_folder()
    except SchemasAbsent as e:
        sys.stderr.write("ooxml_validate: the ECMA-376 transitional schemas are absent: %s; set "
                         "GATHERLY_OOXML_SCHEMAS to their folder. Skipped.\n" % e)
        return 77
    schema = load_schema(folder)
    failed = 0
    for path in files:
        errors = validate_package(path, schema, verbose)
        if errors:
            failed += 1
            for e in errors:
                sys.stderr.write(e + "\n")
        elif verbose:
            sys.stderr.write("%s: valid\n" % path)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
