#pragma once
// XML helpers: a parse that is always checked and refuses a DOCTYPE (entity expansion is the
// classic way to make a small part huge), and the escaping the writers use.

#include <pugixml.hpp>

#include <string>
#include <string_view>

namespace gatherly::xlsx {

// Parses `text` (kept alive by the caller: the parse is in place) and throws PackageError naming
// `part` when it is not well-formed or carries a DOCTYPE.
// A part in UTF-16 is decoded first. Elements and attributes the readers look up are renamed by
// namespace, not by prefix: SpreadsheetML and package elements carry no prefix afterwards,
// relationship attributes are "r:...", and Strict namespaces read as the transitional ones.
void parseXml(pugi::xml_document& doc, std::string& text, const std::string& part);

// Rewrites the Strict namespaces and relationship types in a kept part's text to their
// transitional twins (the names map one to one), so a Strict workbook is saved transitional
// throughout. Returns whether anything changed.
bool strictToTransitional(std::string& text);

// Whether a parsed part's root is the SpreadsheetML element `name` (in its namespace).
bool isSpreadsheetRoot(const pugi::xml_node& root, std::string_view name);

// Replaces each mc:AlternateContent below `node` by the content of its mc:Fallback (the readers
// know the transitional markup only), for parts the engine reads and writes in its own form.
void resolveAlternateContent(pugi::xml_node node, int depth = 0);

void appendEscaped(std::string& out, std::string_view text, bool attribute);
void appendDouble(std::string& out, double value);
std::string formatDouble(double value);
// The local part of an element name ("x:row" -> "row"): some writers prefix the main namespace.
std::string_view localName(const pugi::xml_node& node);
pugi::xml_node child(const pugi::xml_node& node, std::string_view name);

// An element as it stands, with every namespace prefix it uses declared on itself, so it can be
// written into another part (or another workbook) on its own. Adds those declarations to `node`.
std::string verbatimXml(pugi::xml_node node);

// Nesting deeper than this is no spreadsheet part; walking it would only exhaust the stack.
constexpr int kMaxXmlDepth = 256;
// Elements of one part, counted before parsing.
constexpr size_t kMaxXmlElements = 6000000;

} // namespace gatherly::xlsx
