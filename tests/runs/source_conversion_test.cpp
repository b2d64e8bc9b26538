// Workbooks of the older Excel format (.xls) and OpenDocument spreadsheets (.ods) in the data folder:
// converted by LibreOffice into the program's cache once, read by the run and the checks from there,
// named as the user's files in every line, and refused with their reason where they cannot be
// converted. The .xls and .ods files are made by LibreOffice from generated forms during the test.

#include "tests/runs/run_harness.h"

#include "runs/source_conversion.h"
#include "workbooks/sheet_check.h"
#include "workbooks/value_check.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace gatherly::testing {
namespace {

const QString kConverted = QStringLiteral(": LibreOffice로 .xlsx로 변환하였습니다");
const QString kRefused = QStringLiteral(": 변환할 수 없어 읽지 않습니다. ");

bool hasOffice()
{
    return !QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty();
}

#define SKIP_WITHOUT_OFFICE()                                                                                          \
    if (!hasOffice())                                                                                                  \
    GTEST_SKIP() << "LibreOffice (soffice) is not installed: install libreoffice-calc-nogui to test .xls and .ods"

// Converts `xlsx` to `format` ("xls" or "ods") with LibreOffice into `target` (the whole path).
void convertWithOffice(const QString& xlsx, const QString& format, const QString& target, const QString& work)
{
    const QString out = work + QStringLiteral("/made-") + format;
    QDir().mkpath(out);
    QProcess office;
    office.start(QStringLiteral("soffice"),
                 {QStringLiteral("--headless"), QStringLiteral("--norestore"),
                  QStringLiteral("-env:UserInstallation=file://") + work + QStringLiteral("/maker-profile"),
                  QStringLiteral("--convert-to"), format, QStringLiteral("--outdir"), out, xlsx});
    ASSERT_TRUE(office.waitForFinished(300000));
    const QString made = out + QLatin1Char('/') + QFileInfo(xlsx).completeBaseName() + QLatin1Char('.') + format;
    ASSERT_TRUE(QFileInfo(made).isFile()) << office.readAllStandardError().toStdString();
    QFile::remove(target);
    ASSERT_TRUE(QFile::rename(made, target));
}

QJsonValue cellValue(const QJsonObject& book, const QString& address)
{
    return book.value(QStringLiteral("cells")).toObject().value(address).toObject().value(QStringLiteral("v"));
}

QStringList linesContaining(const QStringList& lines, const QString& part)
{
    QStringList found;
    for (const QString& line : lines)
        if (line.contains(part))
            found << line;
    return found;
}

// A data folder with one form of each kind, the .xls named with a leading '-', and the cache in the
// test's folder.
struct FourKinds {
    FourKinds()
    {
        h.context.conversion.cacheFolder = h.temp.filePath(QStringLiteral("cache"));
        const QString made = h.temp.mkdir(QStringLiteral("made"));
        for (int i = 1; i <= 4; ++i) {
            fixtures::ReportFormOptions options;
            options.dataRows = 4;
            options.seed = unsigned(i);
            options.institution = QStringLiteral("학교%1").arg(i);
            fixtures::writeReportForm(made + QStringLiteral("/학교%1.xlsx").arg(i), options);
        }
        const QString data = h.dataFolder();
        QFile::copy(made + QStringLiteral("/학교1.xlsx"), data + QStringLiteral("/학교1.xlsx"));
        QFile::copy(made + QStringLiteral("/학교2.xlsx"), data + QStringLiteral("/학교2.xlsm"));
        convertWithOffice(made + QStringLiteral("/학교3.xlsx"), QStringLiteral("xls"), data + QStringLiteral("/-학교3.xls"),
                          h.temp.path());
        convertWithOffice(made + QStringLiteral("/학교4.xlsx"), QStringLiteral("ods"), data + QStringLiteral("/학교4.ods"),
                          h.temp.path());
        h.context.aggregationList = {QStringLiteral("학교1.xlsx"), QStringLiteral("학교2.xlsm"),
                                     QStringLiteral("-학교3.xls"), QStringLiteral("학교4.ods")};
        originals = made;
    }
    RunHarness h;
    QString originals;
};

TEST(SourceConversion, FourKindsGatheredByMethodAAndConvertedOnce)
{
    SKIP_WITHOUT_OFFICE();
    FourKinds world;
    RunHarness& h = world.h;
    h.dialogs.answerYes().answerCancel();
    h.press();

    const QStringList lines = h.lines();
    EXPECT_EQ(linesContaining(lines, QStringLiteral("변환")),
              (QStringList{QStringLiteral("-학교3.xls") + kConverted, QStringLiteral("학교4.ods") + kConverted}));
    // Every line names the data folder's files, never the cache.
    for (const QString& name : h.context.aggregationList)
        EXPECT_TRUE(lines.contains(h.dataFolder() + QLatin1Char('/') + name + QStringLiteral("파일을 수행중입니다")))
            << name.toStdString();
    EXPECT_TRUE(linesContaining(lines, h.context.conversion.cacheFolder).isEmpty());
    ASSERT_FALSE(h.context.savedResultPath.isEmpty());

    // The blocks of the four schools and their sums, as the generated forms hold them.
    const QJsonObject result = readWithOpenpyxl(h.context.savedResultPath);
    std::vector<QJsonObject> sources;
    for (int i = 1; i <= 4; ++i)
        sources.push_back(readWithOpenpyxl(world.originals + QStringLiteral("/학교%1.xlsx").arg(i), QStringLiteral("학교현황")));
    for (int i = 0; i < 4; ++i)
        for (const QString& column : {QStringLiteral("A"), QStringLiteral("C"), QStringLiteral("H"), QStringLiteral("P")})
            for (int r = 0; r < 4; ++r)
                EXPECT_EQ(cellValue(result, column + QString::number(7 + 4 * i + r)),
                          cellValue(sources[size_t(i)], column + QString::number(7 + r)))
                    << "school " << i + 1 << " " << column.toStdString() << 7 + r;
    for (int r = 0; r < 4; ++r) {
        double sum = 0;
        for (const QJsonObject& source : sources)
            sum += cellValue(source, QStringLiteral("D%1").arg(7 + r)).toDouble();
        EXPECT_DOUBLE_EQ(cellValue(result, QStringLiteral("D%1").arg(23 + r)).toDouble(), sum);
    }
    // The sources stay as they were: nothing is written beside them.
    EXPECT_EQ(QDir(h.dataFolder()).entryList(QDir::Files, QDir::Name).size(), 4);

    // A second run finds the copies and converts nothing.
    const qsizetype before = h.lines().size();
    h.dialogs.answerYes().answerCancel();
    h.press();
    const QStringList second = h.lines().mid(before);
    EXPECT_TRUE(linesContaining(second, QStringLiteral("변환")).isEmpty()) << second.join(u'\n').toStdString();
    EXPECT_TRUE(second.contains(h.dataFolder() + QStringLiteral("/학교4.ods파일을 수행중입니다")));

    // A file only touched keeps its copy; a changed file is converted again, and its old copy goes.
    const QString ods = h.dataFolder() + QStringLiteral("/학교4.ods");
    {
        QFile file(ods);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.setFileTime(file.fileTime(QFileDevice::FileModificationTime).addSecs(-60),
                         QFileDevice::FileModificationTime);
    }
    RunLog& log = h.log;
    EXPECT_EQ(prepareSources(h.dataFolder(), {QStringLiteral("학교4.ods")}, log, h.context.conversion).convertedCount(),
              0);
    convertWithOffice(world.originals + QStringLiteral("/학교1.xlsx"), QStringLiteral("ods"), ods, h.temp.path());
    const qsizetype mark = h.lines().size();
    const ConvertedSources again = prepareSources(h.dataFolder(), {QStringLiteral("학교4.ods")}, log, h.context.conversion);
    EXPECT_EQ(h.lines().mid(mark), QStringList{QStringLiteral("학교4.ods") + kConverted});
    EXPECT_EQ(again.convertedCount(), 1);
    int copies = 0;
    QDirIterator it(h.context.conversion.cacheFolder, {QStringLiteral("학교4.ods")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++copies;
    }
    EXPECT_EQ(copies, 1);

    // The value check reads the copies as they are; nothing is converted again.
    {
        const qsizetype from = h.lines().size();
        ValueCheckContext c;
        c.settings = h.context.settings;
        c.aggregationList = h.context.aggregationList;
        c.log = &h.log;
        c.dialogs = &h.dialogs;
        c.automation = &h.automation;
        c.conversion = h.context.conversion;
        const ValueCheckOutcome outcome = checkValues(c);
        EXPECT_TRUE(outcome.checked);
        EXPECT_EQ(outcome.flaggedCount, 0) << h.lines().mid(from).join(u'\n').toStdString();
        EXPECT_TRUE(linesContaining(h.lines().mid(from), QStringLiteral("변환")).isEmpty());
    }

    // A damaged .xls is refused with its reason; the sheet check goes on with the others and counts it.
    {
        const qsizetype from = h.lines().size();
        h.temp.write(QStringLiteral("data/망가진.xls"), "this is no workbook at all");
        SheetCheckContext c;
        c.entries = h.context.aggregationList;
        c.entries.insert(1, QStringLiteral("망가진.xls"));
        c.dataFolder = h.dataFolder();
        c.sheetName = QStringLiteral("학교현황");
        c.removeFailing = false;
        c.log = &h.log;
        c.dialogs = &h.dialogs;
        c.automation = &h.automation;
        c.conversion = h.context.conversion;
        h.dialogs.answerYes();
        const SheetCheckOutcome outcome = SpeedButton17Click(c);
        const QStringList lines = h.lines().mid(from);
        EXPECT_TRUE(outcome.checked);
        EXPECT_EQ(outcome.failing, QList<int>{1}) << lines.join(u'\n').toStdString();
        EXPECT_EQ(linesContaining(lines, QStringLiteral("변환")),
                  QStringList{QStringLiteral("망가진.xls") + kRefused +
                              QStringLiteral("Excel 97-2003 통합문서(.xls)가 아닙니다")});
        EXPECT_TRUE(lines.contains(QStringLiteral("망가진.xls파일에 [학교현황] 이름의 시트가 없습니다!")));
        EXPECT_TRUE(lines.contains(QStringLiteral("1개의 오류가 있습니다. 확인하세요!")));
    }
}

// Files that would pass as their kind, for the checks that need no LibreOffice.
void writeLookalikes(const TempFolder& temp)
{
    temp.write(QStringLiteral("data/옛양식.xls"), QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(504, '\0'));
    temp.write(QStringLiteral("data/오픈.ods"),
               QByteArray("PK\x03\x04", 4) + QByteArray(26, '\0') + "mimetypeapplication/vnd.oasis.opendocument.spreadsheet");
}

TEST(SourceConversion, WithoutLibreOfficeEachFileIsRefusedWithThePackage)
{
    const QString reason = QStringLiteral("LibreOffice가 설치되어 있지 않아 .xlsx로 변환할 수 없습니다. "
                                          "libreoffice-calc-nogui 패키지를 설치하십시오(sudo apt-get install "
                                          "libreoffice-calc-nogui)");
    struct Case {
        const char* what;
        QString office; // the setting
        QString path;   // PATH while preparing
    };
    TempFolder empty;
    const Case cases[] = {{"a setting naming a missing program", QStringLiteral("/nonexistent/soffice"), QString()},
                          {"PATH without it", QString(), empty.path()}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        RunHarness h;
        writeLookalikes(h.temp);
        ConversionOptions options;
        options.cacheFolder = h.temp.filePath(QStringLiteral("cache"));
        options.office = test.office;
        const QByteArray oldPath = qgetenv("PATH");
        const QByteArray oldSetting = qgetenv("GATHERLY_SOFFICE");
        qunsetenv("GATHERLY_SOFFICE");
        if (!test.path.isEmpty())
            qputenv("PATH", test.path.toLocal8Bit());
        const ConvertedSources sources =
            prepareSources(h.dataFolder(), {QStringLiteral("옛양식.xls"), QStringLiteral("학교.xlsx"), QStringLiteral("오픈.ods")},
                           h.log, options);
        qputenv("PATH", oldPath);
        if (!oldSetting.isNull())
            qputenv("GATHERLY_SOFFICE", oldSetting);
        EXPECT_EQ(h.lines(), (QStringList{QStringLiteral("옛양식.xls") + kRefused + reason,
                                          QStringLiteral("오픈.ods") + kRefused + reason}));
        EXPECT_TRUE(sources.refused(QStringLiteral("옛양식.xls")));
        // What the run then reads is the file itself, which the engine refuses by its name.
        EXPECT_EQ(sources.readPath(h.dataFolder(), QStringLiteral("오픈.ods")), h.dataFolder() + QStringLiteral("/오픈.ods"));
    }
}

// The look-alike .xls and .ods files, and options whose LibreOffice stand-in takes its time for ever.
ConversionOptions lookalikesAndAnOfficeThatNeverEnds(RunHarness& h)
{
    writeLookalikes(h.temp);
    const QString office = h.temp.write(QStringLiteral("bin/soffice"), "#!/bin/sh\nexec sleep 60\n");
    QFile::setPermissions(office, QFile::permissions(office) | QFile::ExeOwner);
    ConversionOptions options;
    options.cacheFolder = h.temp.filePath(QStringLiteral("cache"));
    options.office = office;
    return options;
}

// A conversion that does not end is killed when its time is up, and the file refused.
TEST(SourceConversion, StuckConversionKilledAndRefused)
{
    RunHarness h;
    ConversionOptions options = lookalikesAndAnOfficeThatNeverEnds(h);
    options.perFile = std::chrono::milliseconds(300);
    options.startUp = std::chrono::milliseconds(0);
    options.restart = std::chrono::milliseconds(0);
    QStringList told;
    options.progress = [&told](int done, int total, const QString& working) {
        told << QStringLiteral("%1/%2 %3").arg(done).arg(total).arg(working);
    };
    QElapsedTimer timer;
    timer.start();
    prepareSources(h.dataFolder(), {QStringLiteral("옛양식.xls"), QStringLiteral("오픈.ods")}, h.log, options);
    EXPECT_LT(timer.elapsed(), 20000);
    // The progress names each file as LibreOffice takes it up, then the end.
    EXPECT_EQ(told,
              (QStringList{QStringLiteral("0/2 옛양식.xls"), QStringLiteral("1/2 오픈.ods"), QStringLiteral("2/2 ")}));
    const QString reason = QStringLiteral("변환이 1초 안에 끝나지 않아 중지하였습니다");
    EXPECT_EQ(h.lines(), (QStringList{QStringLiteral("옛양식.xls") + kRefused + reason,
                                      QStringLiteral("오픈.ods") + kRefused + reason}));
    // Nothing is left behind in the cache but the cache itself.
    EXPECT_TRUE(QDir(options.cacheFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

// A stop asked for while LibreOffice works ends the conversion at once; nothing converted is refused
// as stopped, and the stop was asked about while LibreOffice worked.
TEST(SourceConversion, StopEndsTheConversionAtOnce)
{
    RunHarness h;
    ConversionOptions options = lookalikesAndAnOfficeThatNeverEnds(h);
    int asked = 0;
    options.stopRequested = [&asked] { return ++asked >= 3; };
    QElapsedTimer timer;
    timer.start();
    const ConvertedSources sources =
        prepareSources(h.dataFolder(), {QStringLiteral("옛양식.xls"), QStringLiteral("오픈.ods")}, h.log, options);
    EXPECT_LT(timer.elapsed(), 20000);
    EXPECT_EQ(asked, 3);
    const QString reason = QStringLiteral("변환을 중지하였습니다");
    EXPECT_EQ(h.lines(), (QStringList{QStringLiteral("옛양식.xls") + kRefused + reason,
                                      QStringLiteral("오픈.ods") + kRefused + reason}));
    EXPECT_TRUE(sources.refused(QStringLiteral("오픈.ods")));
}

// A stand-in for LibreOffice that "converts" each staged file by copying it as it is: the copy
// shows which bytes the conversion saw.
ConversionOptions anOfficeThatCopies(RunHarness& h)
{
    const QString office =
        h.temp.write(QStringLiteral("bin/soffice"),
                     "#!/bin/sh\nout=\nprev=\nfor a in \"$@\"; do [ \"$prev\" = --outdir ] && out=$a; prev=$a; done\n"
                     "for a in \"$@\"; do case $a in *.ods|*.xls) n=$(basename \"$a\"); n=${n%.*};\n"
                     "echo \"convert $a -> $out/$n.xlsx\"; cp \"$a\" \"$out/$n.xlsx\";; esac; done\n");
    QFile::setPermissions(office, QFile::permissions(office) | QFile::ExeOwner);
    ConversionOptions options;
    options.cacheFolder = h.temp.filePath(QStringLiteral("cache"));
    options.office = office;
    return options;
}

// A return restored with its old size and times (a backup put back, a copy that keeps times) but
// other content is converted again: the copy follows the file's bytes, not its times.
TEST(SourceConversion, RestoredFileWithOldTimesIsConvertedAgain)
{
    RunHarness h;
    const ConversionOptions options = anOfficeThatCopies(h);
    const QByteArray head =
        QByteArray("PK\x03\x04", 4) + QByteArray(26, '\0') + "mimetypeapplication/vnd.oasis.opendocument.spreadsheet";
    const QString ods = h.temp.write(QStringLiteral("data/학교4.ods"), head + "first version");
    const QDateTime when = QFileInfo(ods).lastModified().addSecs(-3600);
    auto setTime = [&] {
        QFile file(ods);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
    };
    setTime();
    const ConvertedSources first = prepareSources(h.dataFolder(), {QStringLiteral("학교4.ods")}, h.log, options);
    ASSERT_EQ(first.convertedCount(), 1) << h.lines().join(u'\n').toStdString();
    EXPECT_EQ(TempFolder::read(first.readPath(h.dataFolder(), QStringLiteral("학교4.ods"))), head + "first version");

    h.temp.write(QStringLiteral("data/학교4.ods"), head + "other version");
    setTime();
    const ConvertedSources again = prepareSources(h.dataFolder(), {QStringLiteral("학교4.ods")}, h.log, options);
    EXPECT_EQ(again.convertedCount(), 1);
    EXPECT_EQ(TempFolder::read(again.readPath(h.dataFolder(), QStringLiteral("학교4.ods"))), head + "other version");

    // Unchanged, it is taken from the cache.
    const ConvertedSources third = prepareSources(h.dataFolder(), {QStringLiteral("학교4.ods")}, h.log, options);
    EXPECT_EQ(third.convertedCount(), 0);
}

// Methods C and E name a converted return by its whole name, its real extension stripped:
// "학교12.ods" is "학교12" beside "학교1.xlsx", and "학교3.xls" is "학교3".
TEST(SourceConversion, MethodsCAndENameConvertedReturnsByTheirWholeName)
{
    SKIP_WITHOUT_OFFICE();
    TempFolder made;
    for (int i : {1, 3, 12}) {
        fixtures::ReportFormOptions options;
        options.dataRows = 4;
        options.seed = unsigned(i);
        options.institution = QStringLiteral("학교%1").arg(i);
        fixtures::writeReportForm(made.filePath(QStringLiteral("학교%1.xlsx").arg(i)), options);
    }
    convertWithOffice(made.filePath(QStringLiteral("학교12.xlsx")), QStringLiteral("ods"),
                      made.filePath(QStringLiteral("학교12.ods")), made.path());
    convertWithOffice(made.filePath(QStringLiteral("학교3.xlsx")), QStringLiteral("xls"),
                      made.filePath(QStringLiteral("학교3.xls")), made.path());
    const QStringList names{QStringLiteral("학교1.xlsx"), QStringLiteral("학교12.ods"), QStringLiteral("학교3.xls")};
    const QStringList expected{QStringLiteral("학교1"), QStringLiteral("학교12"), QStringLiteral("학교3")};
    for (const AggregationMethod method : {AggregationMethod::C, AggregationMethod::E}) {
        SCOPED_TRACE(int(method));
        RunHarness h(method);
        h.context.conversion.cacheFolder = h.temp.filePath(QStringLiteral("cache"));
        for (const QString& name : names)
            ASSERT_TRUE(QFile::copy(made.filePath(name), h.dataFolder() + QLatin1Char('/') + name));
        h.context.aggregationList = names;
        if (method == AggregationMethod::E)
            h.context.settings.dataRange = QStringLiteral("A1, C7");
        const QString saved = h.temp.filePath(QStringLiteral("결과.xlsx"));
        h.dialogs.answerYes().answerPath(saved);
        h.press();
        ASSERT_EQ(h.context.savedResultPath, saved) << h.lines().join(u'\n').toStdString();
        const QJsonObject result = readWithOpenpyxl(saved);
        if (method == AggregationMethod::C) {
            QStringList sheets;
            for (const QJsonValue& sheet : result.value(QStringLiteral("sheets")).toArray())
                sheets << sheet.toString();
            for (const QString& name : expected)
                EXPECT_TRUE(sheets.contains(name)) << name.toStdString() << " in " << sheets.join(u',').toStdString();
        } else {
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(cellValue(result, QStringLiteral("A%1").arg(2 + i)).toString(), expected[i]);
        }
        h.collectResults();
    }
}

} // namespace
} // namespace gatherly::testing
