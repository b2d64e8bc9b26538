#include "workbooks/value_check.h"
#include "xlsx/archive_entry.h"

#include "runs/range_checks.h"
#include "runs/sum_errors.h"
#include "xlsx/cell_address.h"
#include "project/range_notation.h"
#include "project/text_trim.h"

#include <QFileInfo>

#include <sched.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <algorithm>
#include <cmath>
#include <vector>

namespace gatherly {

namespace {

using xlsx::RangeRef;

// Method B's runs look for the last used row from row 65,536 up, as the form's users know it.
constexpr int kLastLineStartRow = 65536;

const QString kStartLine = QStringLiteral("---값검사 시작----");
const QString kEndLine = QStringLiteral("---값검사 종료----");

// The cells the project's method adds up (A and C: the sum range; A without one: the data block it
// copies) or copies as they are (B: the data rows; E: the listed cells).
struct ValuePlan {
    bool sums = true;
    std::vector<RangeRef> blocks;
    // Method B: its rows run from the block's first row down to each workbook's last used row over
    // the columns 1..lastRowColumns.
    bool openEnded = false;
    int lastRowColumns = 0;
};

RangeRef blockOf(const RangeBounds& bounds)
{
    return RangeRef{bounds.firstRow, bounds.firstColumnIndex, bounds.lastRow, bounds.lastColumnIndex};
}

std::optional<RangeRef> singleCell(const QString& text)
{
    const std::optional<int> row = rowOf(text);
    const std::optional<int> column = ColumnIndex(fGetchar(text).toUpper());
    if (!row || *row < 1 || !column || *column < 1 || *column > 256)
        return std::nullopt;
    return RangeRef{*row, *column, *row, *column};
}

// A single cell or a two-corner block, as the sum range of method C may be typed.
std::optional<RangeRef> cellOrBlock(const QString& raw)
{
    const QString text = trimText(raw);
    if (!text.contains(QLatin1Char(':')))
        return singleCell(text);
    if (const auto bounds = placeableRange(text))
        return blockOf(*bounds);
    return std::nullopt;
}

std::optional<ValuePlan> planOf(const ProjectSettings& settings, QString& refusal)
{
    ValuePlan plan;
    const QString badTitle = QStringLiteral("타이틀 범위 설정이 잘못되었습니다");
    const QString badData = QStringLiteral("Data 범위 설정이 잘못되었습니다");
    const QString badSum = QStringLiteral("수식 적용할 범위 설정이 잘못되었습니다");
    const bool hasSum = !isBlank(settings.sumRange);
    switch (settings.method) {
    case AggregationMethod::A: {
        const auto data = placeableRange(settings.dataRange);
        if (!data)
            return refusal = badData, std::nullopt;
        if (!hasSum) {
            plan.blocks = {blockOf(*data)};
            return plan;
        }
        const auto sum = placeableRange(settings.sumRange);
        if (!sum)
            return refusal = badSum, std::nullopt;
        plan.blocks = {blockOf(*sum)};
        return plan;
    }
    case AggregationMethod::B: {
        const auto title = placeableRange(settings.titleRange);
        if (!title)
            return refusal = badTitle, std::nullopt;
        const auto first = singleCell(splitCorners(settings.dataRange).first);
        if (!first || !settings.dataRange.contains(QLatin1Char(':')))
            return refusal = badData, std::nullopt;
        plan.sums = false;
        plan.openEnded = true;
        plan.lastRowColumns = title->lastColumnIndex;
        plan.blocks = {RangeRef{first->firstRow, first->firstCol, first->firstRow,
                                std::max(first->firstCol, title->lastColumnIndex)}};
        return plan;
    }
    case AggregationMethod::C: {
        if (!hasSum)
            return refusal = QStringLiteral("합산할 범위를 지정하지 않아 검사할 셀이 없습니다"), std::nullopt;
        const auto sum = cellOrBlock(settings.sumRange);
        if (!sum)
            return refusal = badSum, std::nullopt;
        plan.blocks = {*sum};
        return plan;
    }
    case AggregationMethod::E: {
        plan.sums = false;
        for (const QString& item : SplitRangeList(settings.dataRange)) {
            const auto block = cellOrBlock(item);
            if (!block)
                return refusal = badData, std::nullopt;
            plan.blocks.push_back(*block);
        }
        return plan;
    }
    case AggregationMethod::D: break;
    }
    refusal = QStringLiteral("취합방법 D는 수정중입니다.");
    return std::nullopt;
}

enum class Held { Empty, Number, Text, Error, Boolean, FormulaWithoutValue };

struct CellRead {
    Held held = Held::Empty;
    QString text; // the text, the error value or the formula
    bool boolean = false;
};

CellRead readCell(ExcelWorksheet& sheet, int row, int column)
{
    const RangePtr cell = sheet.cells(row, column);
    const QVariant value = cell->value();
    CellRead read;
    if (!value.isValid() || value.isNull()) {
        read.text = cell->formula();
        if (!read.text.isEmpty())
            read.held = Held::FormulaWithoutValue;
        return read;
    }
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Int:
    case QMetaType::LongLong: read.held = Held::Number; return read;
    case QMetaType::Bool:
        read.held = Held::Boolean;
        read.boolean = value.toBool();
        return read;
    default: break;
    }
    read.text = value.toString();
    if (isErrorValue(value))
        read.held = Held::Error;
    else if (!read.text.isEmpty())
        read.held = Held::Text;
    return read;
}

// The rows of a block this sheet holds; method B's end at the sheet's last used row.
RangeRef rowsOf(ExcelWorksheet& sheet, const ValuePlan& plan, RangeRef block)
{
    if (plan.openEnded) {
        int last = 1;
        for (int c = 1; c <= plan.lastRowColumns; ++c)
            last = std::max(last, sheet.cells(kLastLineStartRow, c)->endUpRow());
        block.lastRow = last;
    }
    return block;
}

// Where the first workbook holds numbers: one flag per cell of each block, row by row.
struct NumberMap {
    std::vector<RangeRef> blocks;
    std::vector<std::vector<char>> isNumber;

    bool at(size_t b, int row, int column) const
    {
        const RangeRef& block = blocks[b];
        if (block.lastRow < block.firstRow)
            return false;
        // Method B: rows past the first workbook's last one are judged by its last row, the
        // form's row of the same columns.
        row = std::min(row, block.lastRow);
        const int width = block.lastCol - block.firstCol + 1;
        return isNumber[b][size_t(row - block.firstRow) * size_t(width) + size_t(column - block.firstCol)] != 0;
    }
};

NumberMap readNumbers(ExcelWorksheet& sheet, const ValuePlan& plan)
{
    NumberMap map;
    for (const RangeRef& planned : plan.blocks) {
        const RangeRef block = rowsOf(sheet, plan, planned);
        std::vector<char> flags;
        for (int r = block.firstRow; r <= block.lastRow; ++r)
            for (int c = block.firstCol; c <= block.lastCol; ++c)
                flags.push_back(readCell(sheet, r, c).held == Held::Number ? 1 : 0);
        map.blocks.push_back(block);
        map.isNumber.push_back(std::move(flags));
    }
    return map;
}

QString shownNumber(double value)
{
    return QString::number(value, 'g', 15);
}

// "숫자 12로", "숫자 3으로": the particle follows how the number's last digit is read (영, 삼, 육,
// and 십, 백, 천, 만 for a last 0, end in a consonant other than ㄹ).
QString asNumber(const QString& shown)
{
    const QChar last = shown.isEmpty() ? QChar() : shown.back();
    const bool consonant = last == QLatin1Char('0') || last == QLatin1Char('3') || last == QLatin1Char('6');
    return QStringLiteral("숫자 ") + shown + (consonant ? QStringLiteral("으로") : QStringLiteral("로"));
}

QString lineOf(const QString& fileName, int row, int column, const CellRead& read, bool sums)
{
    QString what;
    switch (read.held) {
    case Held::Text: {
        what = QStringLiteral("글자 '") + read.text + QLatin1Char('\'');
        if (const auto number = numberReadFrom(read.text))
            what += QStringLiteral(" (") + asNumber(shownNumber(*number)) + QStringLiteral(" 읽힘)");
        break;
    }
    case Held::Error: what = QStringLiteral("오류값 ") + read.text; break;
    case Held::Boolean:
        what = QStringLiteral("논리값 ") + (read.boolean ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
        break;
    case Held::FormulaWithoutValue: what = QStringLiteral("값이 없는 수식 ") + read.text; break;
    case Held::Empty:
    case Held::Number: break;
    }
    QString effect;
    if (read.held == Held::Error)
        effect = sums ? QStringLiteral("합계가 오류가 됩니다") : QStringLiteral("결과에 오류값으로 옮겨집니다");
    else
        effect = sums ? QStringLiteral("합계에서 빠집니다") : QStringLiteral("결과에 숫자로 옮겨지지 않습니다");
    return fileName + QLatin1Char(' ') + QString::fromStdString(xlsx::cellName(row, column)) + QStringLiteral(": ") +
           what + QStringLiteral(": ") + effect;
}

// Every cell of this sheet where the first holds a number and this one holds something else (an
// empty cell is no number and breaks no sum: it is left alone).
QStringList cellLines(ExcelWorksheet& sheet, const ValuePlan& plan, const NumberMap& first, const QString& fileName)
{
    QStringList lines;
    for (size_t b = 0; b < plan.blocks.size(); ++b) {
        const RangeRef block = rowsOf(sheet, plan, plan.blocks[b]);
        for (int r = block.firstRow; r <= block.lastRow; ++r)
            for (int c = block.firstCol; c <= block.lastCol; ++c) {
                if (!first.at(b, r, c))
                    continue;
                const CellRead read = readCell(sheet, r, c);
                if (read.held != Held::Empty && read.held != Held::Number)
                    lines << lineOf(fileName, r, c, read, plan.sums);
            }
    }
    return lines;
}

// Quits the check's own instances however the check ends; their workbooks are read only.
class ApplicationsGuard {
public:
    ApplicationsGuard() = default;
    ApplicationsGuard(const ApplicationsGuard&) = delete;
    ApplicationsGuard& operator=(const ApplicationsGuard&) = delete;
    ~ApplicationsGuard()
    {
        for (const ApplicationPtr& app : apps) {
            try {
                app->setDisplayAlerts(false);
                app->quit();
            } catch (const std::exception&) {
                // Nothing was changed in it; there is nothing to lose.
            }
        }
    }
    std::vector<ApplicationPtr> apps;
};

// Full-width forms (U+FF01..U+FF5E) and the ideographic and no-break spaces, made plain.
QString plainWidth(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u >= 0xFF01 && u <= 0xFF5E)
            out += QChar(char16_t(u - 0xFEE0));
        else if (u == 0x3000 || u == 0x00A0 || u == 0x202F)
            out += QLatin1Char(' ');
        else
            out += ch;
    }
    return out;
}

} // namespace

std::optional<double> numberReadFrom(const QString& raw)
{
    QString text = plainWidth(raw).trimmed();
    if (text.startsWith(QLatin1Char('\'')))
        text = text.mid(1).trimmed();
    qsizetype i = 0;
    const qsizetype n = text.size();
    QString digits;
    if (i < n && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+')))
        digits += text[i++];
    // The integer part: digits, with commas only between groups of three.
    int groupLength = -1; // digits since the last comma; -1 before any comma
    bool anyDigit = false;
    while (i < n) {
        const QChar ch = text[i];
        if (ch.isDigit() && ch.unicode() < 128) {
            digits += ch;
            anyDigit = true;
            if (groupLength >= 0)
                ++groupLength;
            ++i;
        } else if (ch == QLatin1Char(',') && anyDigit && groupLength != 0) {
            if (groupLength > 0 && groupLength != 3)
                return std::nullopt;
            groupLength = 0;
            ++i;
        } else {
            break;
        }
    }
    if (groupLength >= 0 && groupLength != 3)
        return std::nullopt;
    if (i < n && text[i] == QLatin1Char('.')) {
        digits += text[i++];
        while (i < n && text[i].isDigit() && text[i].unicode() < 128) {
            digits += text[i++];
            anyDigit = true;
        }
    }
    if (!anyDigit)
        return std::nullopt;
    bool ok = false;
    double value = digits.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    const QString rest = text.mid(i).trimmed();
    if (rest == QLatin1String("%"))
        return value / 100;
    // A unit: letters only ("명", "개", "kg", "원"), nothing that could be more of a number.
    for (const QChar ch : rest)
        if (!ch.isLetter() && !ch.isSpace())
            return std::nullopt;
    return value;
}

namespace {

// What one workbook gave: its lines, how many of them are cells, and whether it could be read as
// the reference (the first workbook).
struct WorkbookResult {
    QStringList lines;
    int cells = 0;
    std::optional<NumberMap> numbers;
};

// Opens and reads one workbook in `app`. Failures become the workbook's lines; nothing is thrown.
WorkbookResult examine(ExcelApplication& app, const ValueCheckContext& context, const ConvertedSources& sources,
                       const ValuePlan& plan, const NumberMap* first, const QString& name)
{
    WorkbookResult result;
    const QString path = context.settings.dataFolder + QLatin1Char('/') + name;
    if (!isWorkbookFileOrEntry(path)) {
        result.lines << path + QStringLiteral("파일이 존재하지 않습니다");
        return result;
    }
    const QString sheetName = context.settings.sheetName;
    try {
        WorkbookPtr book;
        try {
            book = app.openWorkbookForValues(sources.readPath(context.settings.dataFolder, name), sheetName);
        } catch (const AutomationError& error) {
            result.lines << name + QStringLiteral("파일을 열 수 없습니다. ") + error.message();
            return result;
        }
        WorksheetPtr sheet;
        try {
            sheet = book->worksheet(sheetName);
        } catch (const AutomationError&) {
            result.lines << name + QStringLiteral("파일에 [") + trimText(sheetName) +
                                QStringLiteral("] 이름의 시트가 없습니다!");
        }
        if (sheet) {
            try {
                if (!first) {
                    result.numbers = readNumbers(*sheet, plan);
                } else {
                    result.lines = cellLines(*sheet, plan, *first, name);
                    result.cells = int(result.lines.size());
                }
            } catch (const AutomationError& error) {
                result.lines = QStringList{name + QStringLiteral("파일의 값을 읽을 수 없습니다. ") + error.message()};
                result.cells = 0;
            }
        }
        try {
            book->close();
        } catch (const AutomationError&) {
            // Opened read only: closing it cannot lose anything.
        }
    } catch (const std::exception& error) {
        // Out of memory and the like: this workbook is reported, the others are still read.
        result.lines =
            QStringList{name + QStringLiteral("파일의 값을 읽을 수 없습니다. ") + QString::fromLocal8Bit(error.what())};
        result.cells = 0;
    }
    return result;
}

// Workbooks after the first are read by a few threads at once, each with an instance of its own
// (the engine's instances share nothing that reading changes); the calling thread logs them in
// list order as they come, so the log reads as if they were read one by one.
class ParallelReader {
public:
    ParallelReader(const ValueCheckContext& context, const ConvertedSources& sources, const ValuePlan& plan,
                   const NumberMap& first, std::vector<ApplicationPtr> apps)
        : m_context(context), m_sources(sources), m_plan(plan), m_first(first), m_apps(std::move(apps)),
          m_results(size_t(context.aggregationList.size()))
    {
        for (ApplicationPtr& app : m_apps)
            m_threads.emplace_back([this, app] { work(*app); });
    }
    ~ParallelReader()
    {
        m_stop = true;
        for (std::thread& t : m_threads)
            t.join();
    }

    // Waits for workbook k (1 or more) and hands over its result.
    WorkbookResult take(int k)
    {
        std::unique_lock lock(m_mutex);
        m_ready.wait(lock, [&] { return m_results[size_t(k)].has_value(); });
        WorkbookResult result = std::move(*m_results[size_t(k)]);
        m_results[size_t(k)].reset();
        return result;
    }

private:
    void work(ExcelApplication& app)
    {
        const int n = int(m_context.aggregationList.size());
        for (int k = m_next++; k < n && !m_stop; k = m_next++) {
            WorkbookResult result =
                examine(app, m_context, m_sources, m_plan, &m_first, m_context.aggregationList.at(k));
            {
                std::lock_guard lock(m_mutex);
                m_results[size_t(k)] = std::move(result);
            }
            m_ready.notify_all();
        }
    }

    const ValueCheckContext& m_context;
    const ConvertedSources& m_sources;
    const ValuePlan& m_plan;
    const NumberMap& m_first;
    std::vector<ApplicationPtr> m_apps;
    std::vector<std::optional<WorkbookResult>> m_results;
    std::atomic<int> m_next{1};
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::vector<std::thread> m_threads;
};

// The cores the scheduler lets this process use (a container or taskset may allow fewer than the
// machine has).
int usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

ApplicationPtr hiddenApplication(ExcelAutomation& automation)
{
    ApplicationPtr app = automation.createApplication();
    app->setVisible(false);
    app->setDisplayAlerts(false);
    return app;
}

} // namespace

ValueCheckOutcome checkValues(const ValueCheckContext& context)
{
    ValueCheckOutcome outcome;
    const QStringList& names = context.aggregationList;
    if (names.isEmpty()) {
        context.dialogs->message(QStringLiteral("검사할 파일을 선택하여 옮겨 놓으십시오!"));
        return outcome;
    }
    QString refusal;
    const std::optional<ValuePlan> plan = planOf(context.settings, refusal);
    if (!plan) {
        context.dialogs->message(refusal, MessageIcon::Error);
        return outcome;
    }
    if (context.progress) {
        context.progress->setGauge(0);
        context.progress->setCounter(QString());
    }

    const int n = int(names.size());
    // One reading thread per core this process may run on (never more than four), each with an
    // instance of its own; the calling thread only logs while they read.
    const int readers = n <= 2 ? 1 : std::clamp(usableCores(), 1, 4);
    ApplicationsGuard instances;
    std::vector<ApplicationPtr>& apps = instances.apps;
    try {
        for (int i = 0; i < readers; ++i)
            apps.push_back(hiddenApplication(*context.automation));
    } catch (const std::exception& error) {
        const auto* automationError = dynamic_cast<const AutomationError*>(&error);
        context.dialogs->message(
            QStringLiteral("값을 검사할 엑셀 엔진을 시작할 수 없습니다. ") +
                (automationError ? automationError->message() : QString::fromStdString(error.what())),
            MessageIcon::Error);
        return outcome;
    }
    outcome.checked = true;
    RunLog& log = *context.log;
    log.flogsave(kStartLine);
    const ConvertedSources sources = prepareSources(context.settings.dataFolder, names, log, context.conversion);

    const auto report = [&](int k, const WorkbookResult& result) {
        const QString& name = names.at(k);
        if (!result.lines.isEmpty()) {
            ++outcome.flaggedCount;
            outcome.flaggedEntries << k;
            outcome.cellCount += result.cells;
            const int shown = std::min(int(result.lines.size()), kMaxValueLinesPerWorkbook);
            for (int i = 0; i < shown; ++i)
                log.flogsave(result.lines.at(i));
            if (result.lines.size() > shown)
                log.flogsave(name +
                             QStringLiteral(": 그 밖에 %1개의 셀이 더 있습니다").arg(result.lines.size() - shown));
        }
        if (context.progress) {
            context.progress->setGauge(int((k + 1) * 100LL / n));
            context.progress->setCounter(QString::number(k + 1) + QLatin1Char('/') + QString::number(n));
        }
    };

    WorkbookResult firstResult = examine(*apps.front(), context, sources, *plan, nullptr, names.first());
    const std::optional<NumberMap> first = std::move(firstResult.numbers);
    if (!first)
        firstResult.lines << QStringLiteral("첫 파일을 읽을 수 없어 값을 검사할 수 없습니다.");
    report(0, firstResult);
    if (first && n > 1) {
        ParallelReader reader(context, sources, *plan, *first, apps);
        for (int k = 1; k < n; ++k)
            report(k, reader.take(k));
    }

    const QString firstName = QStringLiteral("첫 파일(") + names.first() + QStringLiteral(")과 ");
    if (outcome.flaggedCount == 0)
        log.flogsave(firstName + QStringLiteral("같은 자리에 숫자가 아닌 값이 있는 파일이 없습니다"));
    else
        log.flogsave(firstName + QStringLiteral("같은 자리에 숫자가 아닌 값이 있거나 읽을 수 없는 파일이 %1개(셀 %2개) "
                                                "있습니다. 확인하세요!")
                                     .arg(outcome.flaggedCount)
                                     .arg(outcome.cellCount));
    log.flogsave(kEndLine);
    return outcome;
}

} // namespace gatherly
