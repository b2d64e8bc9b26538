// Workbooks read ahead on one thread or on every core open as they would without it, and the sums a run writes
// as plain chains of cells carry the value a calculation gives them.

#include "xlsx/xlsx_automation.h"
#include "tests/fixtures/fixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

using namespace gatherly;

namespace {

QString formPath(const QTemporaryDir& dir, int i)
{
    return dir.filePath(QStringLiteral("학교%1.xlsx").arg(i));
}

// C7 of the form of seed i.
double firstNumber(unsigned seed)
{
    fixtures::ReportFormOptions o;
    o.seed = seed;
    return fixtures::reportFormNumber(o, 0, 0);
}

double c7(const WorkbookPtr& book)
{
    return book->worksheet(QStringLiteral("학교현황"))->range(QStringLiteral("C7"))->value().toDouble();
}

class ReadingAhead : public ::testing::TestWithParam<ExcelApplication::ReadAheadCores> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        for (int i = 1; i <= 6; ++i) {
            fixtures::ReportFormOptions o;
            o.seed = unsigned(i);
            o.dataRows = 4;
            fixtures::writeReportForm(formPath(dir, i), o);
            paths << formPath(dir, i);
        }
        automation = createXlsxAutomation();
        app = automation->createApplication();
    }
    // Long enough for the reader to have filled its queue.
    static void letTheReaderWork() { std::this_thread::sleep_for(std::chrono::milliseconds(150)); }

    QTemporaryDir dir;
    QStringList paths;
    std::unique_ptr<ExcelAutomation> automation;
    ApplicationPtr app;
};

TEST_P(ReadingAhead, OpensEveryWorkbookOfTheListInTurnAndOutOfIt)
{
    app->readAhead(paths, GetParam());
    letTheReaderWork();
    // In order, with one skipped (4 is passed over and opened afterwards, as one off the list).
    for (int i : {1, 2, 3, 5, 4, 6}) {
        const WorkbookPtr book = app->openWorkbook(formPath(dir, i));
        EXPECT_EQ(book->name(), QStringLiteral("학교%1.xlsx").arg(i));
        EXPECT_DOUBLE_EQ(c7(book), firstNumber(unsigned(i))) << i;
        book->close();
    }
    // A list naming the same workbook twice gives it twice.
    app->readAhead({paths[0], paths[0]}, GetParam());
    for (int round = 0; round < 2; ++round) {
        const WorkbookPtr book = app->openWorkbook(paths[0]);
        EXPECT_DOUBLE_EQ(c7(book), firstNumber(1));
        book->close();
    }
}

TEST_P(ReadingAhead, AFileChangedAfterItWasReadIsReadAgain)
{
    app->readAhead(paths, GetParam());
    letTheReaderWork();
    // 2 is rewritten with other numbers, 3 removed, 4 made a folder: each opens as the file is now.
    fixtures::ReportFormOptions other;
    other.seed = 77;
    other.dataRows = 9;
    ASSERT_TRUE(QFile::remove(paths[1]));
    fixtures::writeReportForm(paths[1], other);
    ASSERT_TRUE(QFile::remove(paths[2]));
    ASSERT_TRUE(QFile::remove(paths[3]));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("학교4.xlsx")));

    app->openWorkbook(paths[0])->close();
    EXPECT_DOUBLE_EQ(c7(app->openWorkbook(paths[1])), firstNumber(77));
    try {
        app->openWorkbook(paths[2]);
        ADD_FAILURE() << "a removed workbook opened";
    } catch (const AutomationError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("%1 파일을 열 수 없습니다: 파일이 없습니다").arg(paths[2]));
    }
    try {
        app->openWorkbook(paths[3]);
        ADD_FAILURE() << "a folder opened";
    } catch (const AutomationError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("%1 파일을 열 수 없습니다: 폴더입니다").arg(paths[3]));
    }
    // A file that appears after the reader found none opens.
    QStringList late{dir.filePath(QStringLiteral("늦게.xlsx"))};
    app->readAhead(late, GetParam());
    letTheReaderWork();
    ASSERT_TRUE(QFile::copy(paths[4], late[0]));
    EXPECT_DOUBLE_EQ(c7(app->openWorkbook(late[0])), firstNumber(5));
}

TEST_P(ReadingAhead, QuitOrAnEmptyListWhileTheQueueIsFullStopsTheReader)
{
    QStringList many;
    for (int round = 0; round < 20; ++round)
        many << paths;
    app->readAhead(many, GetParam());
    letTheReaderWork();
    app->readAhead({});
    // Without a reader the workbooks still open, at their turn.
    EXPECT_DOUBLE_EQ(c7(app->openWorkbook(paths[2])), firstNumber(3));
    app->readAhead(many, GetParam());
    letTheReaderWork();
    app->quit();
    EXPECT_THROW(app->openWorkbook(paths[0]), AutomationError);
    // An application let go with its reader busy takes the reader with it.
    auto other = automation->createApplication();
    other->readAhead(many, GetParam());
    other.reset();
}

INSTANTIATE_TEST_SUITE_P(Cores, ReadingAhead,
                         ::testing::Values(ExcelApplication::ReadAheadCores::OneBesideCaller,
                                           ExcelApplication::ReadAheadCores::All),
                         [](const auto& info) {
                             return info.param == ExcelApplication::ReadAheadCores::All ? "EveryCore" : "OneThread";
                         });

// A chain of cells added up is written without being calculated by the formula engine: its value
// must be the one the engine calculates, to the last bit, whatever the cells hold.
TEST(PlusChainSums, CarryTheValueACalculationGives)
{
    struct Case {
        const char* name;
        std::vector<QVariant> cells; // A1, A2, ...; an invalid QVariant leaves the cell empty
    };
    const std::vector<Case> cases = {
        {"numbers", {1.5, 2.25, -7.0}},
        {"order of additions", {1e16, 1.0, -1e16}},
        {"tenths", {0.1, 0.2, 0.3}},
        {"empty first, middle and last", {QVariant(), 4.0, QVariant(), 2.0, QVariant()}},
        {"one term", {3.5}},
        {"one empty term", {QVariant()}},
        {"negative zero alone", {-0.0}},
        {"negative zero then empty", {-0.0, QVariant()}},
        {"numeric text", {1.0, QStringLiteral("12")}},
        {"text", {1.0, QStringLiteral("열둘")}},
        {"truth", {true, 2.0}},
        {"error", {1.0, QStringLiteral("=1/0"), 2.0}},
    };
    auto automation = createXlsxAutomation();
    auto app = automation->createApplication();
    auto book = app->addWorkbook();
    auto sheet = book->worksheet(1);
    int column = 1;
    for (const Case& c : cases) {
        QString chain;
        for (size_t r = 0; r < c.cells.size(); ++r) {
            const QString address = QStringLiteral("%1%2").arg(QChar(u'A' + column - 1)).arg(r + 1);
            if (c.cells[r].isValid())
                sheet->range(address)->setValue(c.cells[r]);
            chain += (r ? QStringLiteral("+") : QString()) + address;
        }
        // The same sum in parentheses goes through the formula engine.
        const auto chained = sheet->cells(20, column);
        const auto calculated = sheet->cells(21, column);
        chained->setFormula(QLatin1Char('=') + chain);
        calculated->setFormula(QStringLiteral("=(") + chain + QLatin1Char(')'));
        EXPECT_EQ(chained->formula(), QLatin1Char('=') + chain) << c.name;
        const QVariant a = chained->value(), b = calculated->value();
        EXPECT_EQ(a.typeId(), b.typeId()) << c.name;
        EXPECT_EQ(a.toString(), b.toString()) << c.name;
        if (a.typeId() == QMetaType::Double) {
            EXPECT_EQ(std::signbit(a.toDouble()), std::signbit(b.toDouble())) << c.name;
        }
        ++column;
    }
}

} // namespace
