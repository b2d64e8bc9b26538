// Method E: chosen cells and blocks of every listed workbook side by side, one band of rows per
// workbook under a header row: the file name in column A, the entries from column B on, each block
// keeping its shape. The blocks travel through the engine's own clipboard.

#include "runs/last_line.h"
#include "runs/methods.h"
#include "runs/range_checks.h"
#include "runs/run_frame.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace gatherly {

namespace {

const MethodTexts kMethodE{
    QStringLiteral("E00E00 엑셀이 설치되어 있지 않습니다!"),
    {},
    {},
    {},
    QStringLiteral("E00E04 "),
    QStringLiteral("E00E06 시트명이 잘못되었거나 기타 알 수 없는 오류발생! "),
    QStringLiteral("E00E07 오류가 발생하였습니다. 프로젝트를 취소합니다."),
    QStringLiteral("E00E08 "),
    QStringLiteral("취합이 끝났습니다! 저장중입니다. 기다려주세요."),
    {},
    QStringLiteral("E00E09 "),
};

// The result's last column: the file-name column A and 255 after it, the end of the column table.
constexpr int kLastResultColumn = 256;
// The sheet's last row.
constexpr int kLastSheetRow = 1048576;

// One entry of the cell list: a single cell, or a block (it holds ":").
struct CellItem {
    QString text;
    bool block = false;
};

// Width of an entry: 1 for a cell; for a block the column number of its last corner's letters less
// that of its first corner's, plus 1 (0 for a block written right to left over two columns). Nothing
// when a corner's letters name no column of the table.
std::optional<int> widthOf(const CellItem& item)
{
    if (!item.block)
        return 1;
    const auto [first, last] = splitCorners(item.text);
    const std::optional<int> firstColumn = ColumnIndex(fGetchar(first));
    const std::optional<int> lastColumn = ColumnIndex(fGetchar(last));
    if (!firstColumn || !lastColumn)
        return std::nullopt;
    return *lastColumn - *firstColumn + 1;
}

// Columns a pasted entry really covers, whichever way its corners were written.
int extentOf(const CellItem& item)
{
    if (!item.block)
        return 1;
    const auto [first, last] = splitCorners(item.text);
    return std::abs(*ColumnIndex(fGetchar(last)) - *ColumnIndex(fGetchar(first))) + 1;
}

struct CellList {
    std::vector<CellItem> items;
    int rowsPerWorkbook = 1;
    int lastColumn = 1; // the rightmost result column an entry reaches
};

// The cell list split as the save check splits it, and E's own block check: a block whose corner
// gives no row, whose letters name no column of the table, or an entry that would land left of
// column B or past the last column, logs its line; nothing has started then.
std::optional<CellList> checkCellList(RunContext& context)
{
    CellList list;
    for (const QString& text : SplitRangeList(context.settings.dataRange))
        list.items.push_back({text, text.contains(QLatin1Char(':'))});
    const auto refuse = [&context](const CellItem& item) {
        context.log->flogsave(item.text + QStringLiteral("범위 설정이 잘못되었습니다"));
        return std::nullopt;
    };
    int column = 2;
    for (const CellItem& item : list.items) {
        if (item.block) {
            const auto [first, last] = splitCorners(item.text);
            const std::optional<int> firstRow = rowOf(first);
            const std::optional<int> lastRow = rowOf(last);
            if (!firstRow || !lastRow)
                return refuse(item);
            list.rowsPerWorkbook = std::max(list.rowsPerWorkbook, *lastRow - *firstRow + 1);
        } else if (const QString letters = fGetchar(item.text); !letters.isEmpty() && !ColumnIndex(letters)) {
            // A single cell past the column table is refused as a block would be.
            return refuse(item);
        }
        const std::optional<int> width = widthOf(item);
        if (!width || column < 2 || column + extentOf(item) - 1 > kLastResultColumn)
            return refuse(item);
        list.lastColumn = std::max(list.lastColumn, column + extentOf(item) - 1);
        column += *width;
    }
    return list;
}

class MethodE {
public:
    MethodE(RunContext& context, CellList list)
        : m_frame(context, kMethodE), m_list(std::move(list)), m_objects(m_frame.objects()),
          m_files(context.aggregationList), m_existingResultFile(context.settings.existingResultFile.trimmed())
    {
        m_frame.readOnEveryCore();
    }

    void run()
    {
        m_frame.start();
        if (m_frame.createResultApp() && prepare() && createSourceApp())
            loop();
        m_frame.end([this] { finish(); });
    }

private:
    bool appendsToExisting() const { return !m_existingResultFile.isEmpty(); }

    // The result sheet with its header row, or the existing one with its last used row. False when
    // the run goes to its end (with or without a counted failure).
    bool prepare()
    {
        ExcelObjects& xl = m_objects;
        try {
            if (appendsToExisting())
                return openExisting();
            const ProjectSettings& settings = m_frame.settings();
            xl.ResultBook = xl.ResultApp->addWorkbook();
            xl.ResultSheet = xl.ResultBook->worksheet(1);
            xl.ResultApp->activeWorkbook()->worksheet(1)->setName(
                settings.resultSheetName.trimmed().isEmpty() ? QStringLiteral("Sheet1") : settings.resultSheetName);
            m_frame.setProcessVisibility();
            xl.ResultSheet->range(QStringLiteral("A1"))->setValue(QStringLiteral("파일명"));
            int column = 1;
            for (const CellItem& item : m_list.items) {
                xl.ResultSheet->cells(1, column + 1)->setValue(item.text + QStringLiteral("의 값"));
                const std::optional<int> width = widthOf(item);
                if (!width) {
                    m_frame.context().dialogs->message(
                        item.text + QStringLiteral("E00E01 범위 설정이 잘못되었거나 기타오류가 발생하였습니다."),
                        MessageIcon::Error);
                    return false;
                }
                column += *width;
            }
            m_nextRow = 2;
            m_frame.preview();
            return true;
        } catch (const AutomationError& error) {
            m_frame.fail(QStringLiteral("30E02 ") + error.message());
            m_frame.clearCutCopyMode(xl.ResultApp);
            m_frame.release(xl.ResultApp);
            return false;
        }
    }

    // The bands go below the last used row (over the list's columns) of the named sheet; no second
    // header row.
    bool openExisting()
    {
        ExcelObjects& xl = m_objects;
        try {
            // A source workbook, the project or its log is never the workbook written to.
            if (m_frame.isRunInput(m_existingResultFile))
                return failExisting();
            if (!m_frame.holdExistingResult(m_existingResultFile))
                return false;
            xl.ResultBook = xl.ResultApp->openWorkbook(m_existingResultFile);
            xl.ResultSheet = RunFrame::existingResultSheet(*xl.ResultBook, m_frame.settings().resultSheetName);
            xl.ResultApp->setDisplayAlerts(false);
        } catch (const AutomationError& error) {
            m_frame.fail(m_existingResultFile +
                             QStringLiteral("파일을 여는데 실패하였습니다. 파일이름 또는 시트명을 확인하세요!"),
                         error);
            return false;
        }
        int last = 1;
        for (int c = 1; c <= m_list.lastColumn; ++c)
            last = std::max(last, GetLastLine1(xl, c));
        m_nextRow = last + 1;
        m_frame.setProcessVisibility();
        m_frame.preview();
        return true;
    }

    bool failExisting()
    {
        m_frame.fail(m_existingResultFile +
                     QStringLiteral("파일을 여는데 실패하였습니다. 파일이름 또는 시트명을 확인하세요!"));
        return false;
    }

    // Without a reading instance the run ends here with nothing counted: what was built so far is
    // offered for saving.
    bool createSourceApp()
    {
        try {
            m_objects.SourceApp = m_frame.createSourceApp();
            return true;
        } catch (const AutomationError&) {
            m_objects.SourceApp.reset();
            m_frame.context().dialogs->message(QStringLiteral("E00E03 엑셀이 설치되어 있지 않습니다!"),
                                               MessageIcon::Error);
            return false;
        }
    }

    void loop()
    {
        const ProjectSettings& settings = m_frame.settings();
        ExcelObjects& xl = m_objects;
        const int count = int(m_files.size());
        try {
            for (int i = 0; i < count; ++i) {
                if (m_frame.stopRequested())
                    return;
                const QString& file = m_files.at(i);
                const QString path = m_frame.workbookPath(file);
                m_frame.log(path + QStringLiteral("파일을 수행중입니다"));
                try {
                    xl.SourceBook = xl.SourceApp->openWorkbook(m_frame.readPath(file));
                    xl.SourceSheet = xl.SourceBook->worksheet(settings.sheetName);
                } catch (const AutomationError& error) {
                    m_frame.fail(m_frame.sheetMissingLine(kMethodE.openCode, file), error);
                    m_frame.release(xl.SourceApp);
                    return;
                }
                if (!pasteBand(file))
                    return;
                xl.SourceApp->setCutCopyMode(false);
                m_nextRow += m_list.rowsPerWorkbook;
                xl.SourceBook->close();

                m_frame.progress(i, count);
                m_frame.preview();
            }
            // The reading instance stays in its slot, hidden and without a workbook.
        } catch (const AutomationError& error) {
            failPass(error.message());
        }
    }

    // Every entry of one workbook into its band. False when the run goes to its end.
    bool pasteBand(const QString& file)
    {
        ExcelObjects& xl = m_objects;
        const QString name = workbookStem(file);
        // A band that cannot fit below the rows already written fails the pass before anything of
        // it is pasted, saying why.
        if (m_nextRow > kLastSheetRow - m_list.rowsPerWorkbook + 1) {
            failPass(QStringLiteral("%1 파일의 %2행을 결과 시트의 %3행부터 붙이면 시트의 마지막 행(%4)을 넘습니다")
                         .arg(file)
                         .arg(m_list.rowsPerWorkbook)
                         .arg(m_nextRow)
                         .arg(kLastSheetRow));
            return false;
        }
        int nextColumn = 2;
        for (const CellItem& item : m_list.items) {
            // An empty entry (two commas in a row) is no address: the pass fails on it. The engine
            // would read an empty address as the whole sheet.
            if (item.text.trimmed().isEmpty()) {
                failPass();
                return false;
            }
            xl.SourceSheet->select();
            xl.SourceSheet->range(item.text.trimmed())->copy();
            xl.ResultSheet->activate();
            xl.ResultSheet->range(QStringLiteral("A%1").arg(m_nextRow))->setValue(name);
            xl.ResultSheet->range(columnName(nextColumn) + QString::number(m_nextRow))->select();
            xl.ResultSheet->paste();
            const std::optional<int> width = widthOf(item);
            if (!width) {
                m_frame.context().dialogs->message(item.text + QStringLiteral("E00E05 범위 설정이 잘못되었습니다"),
                                                   MessageIcon::Error);
                return false;
            }
            nextColumn += *width;
        }
        return true;
    }

    // The code line, followed by the engine's reason when there is one.
    void failPass(const QString& reason = {})
    {
        m_frame.fail(kMethodE.otherLoop + reason);
        m_frame.release(m_objects.SourceApp);
    }

    void finish()
    {
        m_frame.log(QStringLiteral("취합이 끝났습니다! 저장하십시오."));
        m_frame.preview();
        if (appendsToExisting())
            m_frame.saveToExisting(m_existingResultFile);
        else
            m_frame.saveThroughDialog();
        m_frame.showResult();
    }

    RunFrame m_frame;
    CellList m_list;
    ExcelObjects& m_objects;
    const QStringList& m_files;
    const QString m_existingResultFile;
    int m_nextRow = 1;
};

} // namespace

void combination_e(RunContext& context)
{
    std::optional<CellList> list = checkCellList(context);
    if (!list)
        return;
    MethodE(context, std::move(*list)).run();
}

} // namespace gatherly
