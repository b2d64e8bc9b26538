#include "engine/xlsx/xml_util.h"

#include "engine/xlsx/package.h"

#include <charconv>
#include <cmath>

namespace gatherly::xlsx {

void parseXml(pugi::xml_document& doc, std::string& text, const std::string& part)
{
    const pugi::xml_parse_result result =
        doc.load_buffer_inplace(text.data(), text.size(), pugi::parse_default | pugi::parse_doctype | pugi::parse_ws_pcdata_single,
                                pugi::encoding_utf8);
    const QString name = QString::fromUtf8(part.c_str());
    if (!result)
        throw PackageError(QStringLiteral("%1 부분의 XML이 손상되었습니다(%2, 위치 %3)")
                               .arg(name, QString::fromUtf8(result.description()))
                               .arg(static_cast<qlonglong>(result.offset)));
    for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling())
        if (n.type() == pugi::node_doctype)
            throw PackageError(QStringLiteral("%1 부분에 허용되지 않는 DOCTYPE 선언이 있습니다").arg(name));
    if (!doc.document_element())
        throw PackageError(QStringLiteral("%1 부분이 비어 있습니다").arg(name));
}

void appendEscaped(std::string& out, std::string_view text, bool attribute)
{
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"':
            if (attribute)
                out += "&quot;";
            else
                out += c;
            break;
        case '\n':
            if (attribute)
                out += "&#10;";
            else
                out += c;
            break;
        case '\r': out += "&#13;"; break;
        case '\t':
            if (attribute)
                out += "&#9;";
            else
                out += c;
            break;
        default:
            // Control characters are not allowed in XML 1.0; they cannot be kept.
            if (static_cast<unsigned char>(c) < 0x20)
                break;
            out += c;
        }
    }
}

void appendDouble(std::string& out, double value)
{
    if (!std::isfinite(value)) {
        out += '0';
        return;
    }
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

std::string formatDouble(double value)
{
    std::string s;
    appendDouble(s, value);
    return s;
}

std::string_view localName(const pugi::xml_node& node)
{
    std::string_view name = node.name();
    const size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

pugi::xml_node child(const pugi::xml_node& node, std::string_view name)
{
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && localName(c) == name)
            return c;
    return {};
}

} // namespace gatherly::xlsx
