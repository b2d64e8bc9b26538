#include "workbooks/value_check.h"
#include "xlsx/archive_entry.h"

#include "workbooks/checked_ranges.h"

#include "runs/range_checks.h"
#include "runs/sum_errors.h"
#include "xlsx/cell_address.h"
#include "xlsx/text_number.h"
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
    // What the run does with the cells: a "+" chain per sum cell over the pasted blocks (A), SUM over
    // the copied sheets (C), or the cells pasted as values (A without sums, B, E).
    enum class Use { PlusChain, SumFunction, Copy } use = Use::PlusChain;
    std::vector<RangeRef> blocks;
    // Method B: its rows run from the block's first row down to each workbook's last used row over
    // the columns 1..lastRowColumns.
    bool openEnded = false;
    int lastRowColumns = 0;
};

std::optional<ValuePlan> planOf(const ProjectSettings& settings, QString& refusal)
{
    ValuePlan plan;
    const QString badData = QStringLiteral("Data 범위 설정이 잘못되었습니다");
    const QString badSum = QStringLiteral("수식 적용할 범위 설정이 잘못되었습니다");
    const bool hasSum = !isBlank(settings.sumRange);
    switch (settings.method) {
    case AggregationMethod::A: {
        const auto data = checkedBlock(settings.dataRange);
        const auto sum = hasSum ? checkedBlock(settings.sumRange) : data;
        if (!data || !sum)
            return refusal = !data ? badData : badSum, std::nullopt;
        if (!hasSum)
            plan.use = ValuePlan::Use::Copy;
        plan.blocks = {*sum};
        return plan;
    }
    case AggregationMethod::B: {
        const auto ranges = openEndedRanges(settings, refusal);
        if (!ranges)
            return std::nullopt;
        plan.use = ValuePlan::Use::Copy;
        plan.openEnded = true;
        plan.lastRowColumns = ranges->title.lastCol;
        plan.blocks = {ranges->firstRow};
        return plan;
    }
    case AggregationMethod::C: {
        if (!hasSum)
            return refusal = QStringLiteral("합산할 범위를 지정하지 않아 검사할 셀이 없습니다"), std::nullopt;
        const auto sum = checkedCellOrBlock(settings.sumRange);
        if (!sum)
            return refusal = badSum, std::nullopt;
        plan.use = ValuePlan::Use::SumFunction;
        plan.blocks = {*sum};
        return plan;
    }
    case AggregationMethod::E: {
        plan.use = ValuePlan::Use::Copy;
        for (const QString& item : SplitRangeList(settings.dataRange)) {
            const auto block = checkedCellOrBlock(item);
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

enum class Held { Empty, Number, Text, EmptyText, Error, Boolean, FormulaWithoutValue };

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
    // A formula's empty text (="") shows an empty cell and is pasted as one; an empty text typed or
    // written as a value is a text in the cell.
    else if (cell->formula().isEmpty())
        read.held = Held::EmptyText;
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

// How the workbooks fill one place of a block: with numbers, with texts that arithmetic takes as
// numbers, or with other texts and logical values. Empty cells, empty texts, error values and
// formulas without values tell nothing about what the place is for.
struct Tally {
    int numbers = 0;
    int textNumbers = 0;
    int others = 0;
};

// The places of each block: a cell of a fixed block; a column of method B's open rows, whose rows
// are all records of one kind.
struct Places {
    std::vector<RangeRef> blocks;
    bool byColumn = false;

    explicit Places(const ValuePlan& plan) : blocks(plan.blocks), byColumn(plan.openEnded) {}
    size_t count(size_t b) const
    {
        const RangeRef& k = blocks[b];
        const size_t width = size_t(k.lastCol - k.firstCol + 1);
        return byColumn ? width : width * size_t(k.lastRow - k.firstRow + 1);
    }
    size_t at(size_t b, int row, int column) const
    {
        const RangeRef& k = blocks[b];
        const size_t c = size_t(column - k.firstCol);
        return byColumn ? c : size_t(row - k.firstRow) * size_t(k.lastCol - k.firstCol + 1) + c;
    }
};

using Tallies = std::vector<std::vector<Tally>>; // per block, per place

// A cell holding something other than a number or nothing, where a number may belong.
struct Candidate {
    size_t block = 0;
    int row = 0;
    int column = 0;
    CellRead read;
};

// Whether a place holds numbers: most workbooks that fill it hold numbers there (a text that reads
// as a number does not count for it: a column of codes typed as text is no number column). With two
// workbooks, one number against one other value is enough.
bool numberPlace(const Tally& t, int workbooks)
{
    const int against = t.textNumbers + t.others;
    if (t.numbers != against)
        return t.numbers > against;
    return workbooks <= 2 && t.numbers > 0;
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

// What the run does with the cell, as the method's result and its cached sums show it.
QString effectOf(const CellRead& read, ValuePlan::Use use)
{
    switch (use) {
    case ValuePlan::Use::PlusChain: // each sum cell adds the pasted cells with "+"
        switch (read.held) {
        case Held::Text: {
            const xlsx::TextAsNumber number = xlsx::textAsNumber(read.text);
            if (number.kind == xlsx::TextAsNumber::Number)
                return QStringLiteral("합계에 ") + asNumber(shownNumber(number.value)) + QStringLiteral(" 더해집니다");
            if (number.kind == xlsx::TextAsNumber::Unknown)
                return QStringLiteral("합계 셀에 계산된 값이 저장되지 않습니다");
            return QStringLiteral("합계가 #VALUE! 오류가 됩니다");
        }
        case Held::EmptyText:
            return QStringLiteral("합계에 ") + asNumber(QStringLiteral("0")) + QStringLiteral(" 더해집니다");
        case Held::Error: return QStringLiteral("합계가 오류가 됩니다");
        case Held::Boolean:
            return QStringLiteral("합계에 ") + asNumber(read.boolean ? QStringLiteral("1") : QStringLiteral("0")) +
                   QStringLiteral(" 더해집니다");
        case Held::FormulaWithoutValue: return QStringLiteral("빈 셀로 붙여넣어져 합계에서 빠집니다");
        case Held::Empty:
        case Held::Number: break;
        }
        break;
    case ValuePlan::Use::SumFunction: // SUM over the copied sheets skips texts and logical values
        switch (read.held) {
        case Held::Error: return QStringLiteral("합계가 오류가 됩니다");
        case Held::FormulaWithoutValue: return QStringLiteral("합계 셀에 계산된 값이 저장되지 않습니다");
        default: return QStringLiteral("합계에서 빠집니다");
        }
    case ValuePlan::Use::Copy:
        switch (read.held) {
        case Held::Text: return QStringLiteral("결과에 글자로 옮겨집니다");
        case Held::EmptyText: return QStringLiteral("결과에 빈 글자로 옮겨집니다");
        case Held::Error: return QStringLiteral("결과에 오류값으로 옮겨집니다");
        case Held::Boolean: return QStringLiteral("결과에 논리값으로 옮겨집니다");
        case Held::FormulaWithoutValue: return QStringLiteral("결과에 빈 셀로 옮겨집니다");
        case Held::Empty:
        case Held::Number: break;
        }
        break;
    }
    return {};
}

QString heldText(const CellRead& read)
{
    switch (read.held) {
    case Held::Text: {
        QString what = QStringLiteral("글자 '") + read.text + QLatin1Char('\'');
        if (const auto number = numberReadFrom(read.text))
            what += QStringLiteral(" (") + asNumber(shownNumber(*number)) + QStringLiteral(" 읽힘)");
        return what;
    }
    case Held::EmptyText: return QStringLiteral("빈 글자");
    case Held::Error: return QStringLiteral("오류값 ") + read.text;
    case Held::Boolean:
        return QStringLiteral("논리값 ") + (read.boolean ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
    case Held::FormulaWithoutValue: return QStringLiteral("값이 없는 수식 ") + read.text;
    case Held::Empty:
    case Held::Number: break;
    }
    return {};
}

// Findings are listed by what they do to the sum: texts and words first, then error values,
// logical values, empty texts, and formulas without values last.
int rankOf(Held held)
{
    switch (held) {
    case Held::Text: return 0;
    case Held::Error: return 1;
    case Held::Boolean: return 2;
    case Held::EmptyText: return 3;
    case Held::FormulaWithoutValue: return 4;
    case Held::Empty:
    case Held::Number: break;
    }
    return 5;
}

// Reads one sheet's cells over the plan: its tallies and the cells where a number may belong.
void readCells(ExcelWorksheet& sheet, const ValuePlan& plan, const Places& places, Tallies& tallies,
               std::vector<Candidate>& candidates)
{
    tallies.assign(plan.blocks.size(), {});
    for (size_t b = 0; b < plan.blocks.size(); ++b) {
        tallies[b].assign(places.count(b), Tally{});
        const RangeRef block = rowsOf(sheet, plan, plan.blocks[b]);
        for (int r = block.firstRow; r <= block.lastRow; ++r)
            for (int c = block.firstCol; c <= block.lastCol; ++c) {
                CellRead read = readCell(sheet, r, c);
                if (read.held == Held::Empty)
                    continue;
                Tally& tally = tallies[b][places.at(b, r, c)];
                if (read.held == Held::Number) {
                    ++tally.numbers;
                    continue;
                }
                if (read.held == Held::Text && xlsx::textAsNumber(read.text).kind == xlsx::TextAsNumber::Number)
                    ++tally.textNumbers;
                else if (read.held == Held::Text || read.held == Held::Boolean)
                    ++tally.others;
                candidates.push_back(Candidate{b, r, c, std::move(read)});
            }
    }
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

// What one workbook gave: the reasons it could not be read, or its tallies and the cells where a
// number may belong.
struct WorkbookResult {
    QStringList problems;
    Tallies tallies;
    std::vector<Candidate> candidates;
};

// Opens and reads one workbook in `app`. Failures become the workbook's problems; nothing is thrown.
WorkbookResult examine(ExcelApplication& app, const ValueCheckContext& context, const ConvertedSources& sources,
                       const ValuePlan& plan, const Places& places, const QString& name)
{
    WorkbookResult result;
    const QString path = context.settings.dataFolder + QLatin1Char('/') + name;
    if (!isWorkbookFileOrEntry(path)) {
        result.problems << path + QStringLiteral("파일이 존재하지 않습니다");
        return result;
    }
    const QString sheetName = context.settings.sheetName;
    const auto unreadable = [&](const QString& why) {
        result.problems = QStringList{name + QStringLiteral("파일의 값을 읽을 수 없습니다. ") + why};
        result.tallies.clear();
        result.candidates.clear();
    };
    try {
        WorkbookPtr book;
        try {
            book = app.openWorkbookForValues(sources.readPath(context.settings.dataFolder, name), sheetName);
        } catch (const AutomationError& error) {
            result.problems << name + QStringLiteral("파일을 열 수 없습니다. ") + error.message();
            return result;
        }
        WorksheetPtr sheet;
        try {
            sheet = book->worksheet(sheetName);
        } catch (const AutomationError&) {
            result.problems << name + QStringLiteral("파일에 [") + trimText(sheetName) +
                                   QStringLiteral("] 이름의 시트가 없습니다!");
        }
        if (sheet) {
            try {
                readCells(*sheet, plan, places, result.tallies, result.candidates);
            } catch (const AutomationError& error) {
                unreadable(error.message());
            }
        }
        try {
            book->close();
        } catch (const AutomationError&) {
            // Opened read only: closing it cannot lose anything.
        }
    } catch (const std::exception& error) {
        // Out of memory and the like: this workbook is reported, the others are still read.
        unreadable(QString::fromLocal8Bit(error.what()));
    }
    return result;
}

// The workbooks are read by a few threads at once, each with an instance of its own (the engine's
// instances share nothing that reading changes); the calling thread takes them in list order.
class ParallelReader {
public:
    ParallelReader(const ValueCheckContext& context, const ConvertedSources& sources, const ValuePlan& plan,
                   const Places& places, std::vector<ApplicationPtr> apps)
        : m_context(context), m_sources(sources), m_plan(plan), m_places(places), m_apps(std::move(apps)),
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

    // Waits for workbook k and hands over its result.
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
                examine(app, m_context, m_sources, m_plan, m_places, m_context.aggregationList.at(k));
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
    const Places& m_places;
    std::vector<ApplicationPtr> m_apps;
    std::vector<std::optional<WorkbookResult>> m_results;
    std::atomic<int> m_next{0};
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
    // instance of its own; the calling thread adds up what they read.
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

    // Every workbook is read before any is judged: what a place is for is known from them all.
    const Places places(*plan);
    Tallies tallies(plan->blocks.size());
    for (size_t b = 0; b < plan->blocks.size(); ++b)
        tallies[b].assign(places.count(b), Tally{});
    std::vector<WorkbookResult> results(static_cast<size_t>(n));
    int readCount = 0; // workbooks whose cells were read
    {
        ParallelReader reader(context, sources, *plan, places, apps);
        for (int k = 0; k < n; ++k) {
            WorkbookResult& result = results[size_t(k)] = reader.take(k);
            for (size_t b = 0; b < result.tallies.size(); ++b)
                for (size_t i = 0; i < result.tallies[b].size(); ++i) {
                    tallies[b][i].numbers += result.tallies[b][i].numbers;
                    tallies[b][i].textNumbers += result.tallies[b][i].textNumbers;
                    tallies[b][i].others += result.tallies[b][i].others;
                }
            readCount += result.problems.isEmpty() ? 1 : 0;
            result.tallies.clear();
            if (context.progress) {
                context.progress->setGauge(int((k + 1) * 100LL / n));
                context.progress->setCounter(QString::number(k + 1) + QLatin1Char('/') + QString::number(n));
            }
        }
    }

    for (int k = 0; k < n; ++k) {
        const QString& name = names.at(k);
        WorkbookResult& result = results[size_t(k)];
        std::vector<Candidate> found;
        for (Candidate& candidate : result.candidates)
            if (numberPlace(tallies[candidate.block][places.at(candidate.block, candidate.row, candidate.column)],
                            readCount))
                found.push_back(std::move(candidate));
        std::stable_sort(found.begin(), found.end(), [](const Candidate& x, const Candidate& y) {
            return rankOf(x.read.held) < rankOf(y.read.held);
        });
        if (result.problems.isEmpty() && found.empty())
            continue;
        ++outcome.flaggedCount;
        outcome.flaggedEntries << k;
        outcome.cellCount += int(found.size());
        for (const QString& problem : result.problems) {
            outcome.findings.append(ValueFinding{k, name, QString(), problem, QString()});
            log.flogsave(problem);
        }
        int shown = 0;
        for (const Candidate& candidate : found) {
            ValueFinding finding{k, name, QString::fromStdString(xlsx::cellName(candidate.row, candidate.column)),
                                 heldText(candidate.read), effectOf(candidate.read, plan->use)};
            if (shown++ < kMaxValueLinesPerWorkbook)
                log.flogsave(finding.line());
            outcome.findings.append(std::move(finding));
        }
        if (shown > kMaxValueLinesPerWorkbook)
            log.flogsave(name +
                         QStringLiteral(": 그 밖에 %1개의 셀이 더 있습니다").arg(shown - kMaxValueLinesPerWorkbook));
    }

    if (outcome.flaggedCount == 0)
        log.flogsave(
            QStringLiteral("숫자 자리(대부분의 파일에 숫자가 있는 셀)에 숫자가 아닌 값이 있는 파일이 없습니다"));
    else
        log.flogsave(QStringLiteral("숫자 자리(대부분의 파일에 숫자가 있는 셀)에 숫자가 아닌 값이 있거나 읽을 수 없는 "
                                    "파일이 %1개(셀 %2개) 있습니다. 확인하세요!")
                         .arg(outcome.flaggedCount)
                         .arg(outcome.cellCount));
    log.flogsave(kEndLine);
    return outcome;
}

} // namespace gatherly
