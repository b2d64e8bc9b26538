// The saved result read back by an independent reader (openpyxl): values, cached formula values,
// fonts, fills, borders, number formats, alignment and merges of the pasted blocks.
#include "engine/xlsx/xlsx_automation.h"
#include "tests/engine/test_util.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace gatherly;
using namespace gatherly::testing;

namespace {

const char* const kScript = R"PY(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.worksheets[0]
values = openpyxl.load_workbook(sys.argv[1], data_only=True).worksheets[0]
print("title", ws["A1"].value)
print("merged", " ".join(sorted(str(r) for r in ws.merged_cells.ranges)))
print("c11", values["C11"].value, ws["C11"].number_format, ws["C11"].border.left.style)
print("o11", ws["O11"].number_format)
print("p11", values["P11"].value, ws["P11"].font.b, ws["P11"].fill.fgColor.rgb, ws["P11"].border.right.style)
print("a1font", ws["A1"].font.sz, ws["A1"].font.b, ws["A1"].alignment.horizontal)
print("c19", ws["C19"].value, values["C19"].value, ws["C19"].fill.fgColor.indexed)
print("width", round(ws.column_dimensions["P"].width, 2), ws.row_dimensions[6].height)
print("page", ws.page_setup.orientation, ws.page_setup.paperSize, ws.page_setup.scale, ws.sheet_view.zoomScale)
)PY";

TEST(IndependentReader, OpenpyxlSeesWhatThePasteCarried)
{
    QTemporaryDir dir;
    const auto files = writeSmallForms(dir.path(), {QStringLiteral("학교1"), QStringLiteral("학교2"), QStringLiteral("학교3")});
    auto automation = createXlsxAutomation();
    auto result = buildMethodA(*automation, files);
    const QString out = dir.filePath(QStringLiteral("결과.xlsx"));
    result->saveAs(out);
    auto check = automation->createApplication()->openWorkbook(out)->worksheet(1);

    const QStringList lines = runPython(QString::fromUtf8(kScript), {out}).split(QLatin1Char('\n'));
    auto line = [&](const QString& key) {
        for (const QString& l : lines)
            if (l.startsWith(key + QLatin1Char(' ')))
                return l.mid(key.size() + 1);
        return QString();
    };
    EXPECT_EQ(line(QStringLiteral("title")), QStringLiteral("2026학년도 학교 현황 보고서"));
    EXPECT_TRUE(line(QStringLiteral("merged")).contains(QStringLiteral("A1:P2")));
    EXPECT_TRUE(line(QStringLiteral("merged")).contains(QStringLiteral("A5:A6")));
    const QString c11 = line(QStringLiteral("c11"));
    EXPECT_EQ(c11, QStringLiteral("%1 #,##0 thin").arg(check->range(QStringLiteral("C11"))->value().toDouble()));
    EXPECT_EQ(line(QStringLiteral("o11")), QStringLiteral("0.0%"));
    EXPECT_EQ(line(QStringLiteral("p11")),
              QStringLiteral("%1 True FFFFF2CC medium").arg(check->range(QStringLiteral("P11"))->value().toDouble()));
    EXPECT_EQ(line(QStringLiteral("a1font")), QStringLiteral("18.0 True center"));
    EXPECT_EQ(line(QStringLiteral("c19")),
              QStringLiteral("=C7+C11+C15 %1 44").arg(check->range(QStringLiteral("C19"))->value().toDouble()));
    EXPECT_TRUE(line(QStringLiteral("width")).endsWith(QStringLiteral(" 30.0")));
    EXPECT_EQ(line(QStringLiteral("page")), QStringLiteral("landscape 9 90 85"));
}

} // namespace
