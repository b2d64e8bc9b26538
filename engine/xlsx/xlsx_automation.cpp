#include "engine/xlsx/xlsx_automation.h"

#include "engine/xlsx/file_io.h"
#include "engine/xlsx/formula.h"
#include "engine/xlsx/print_out.h"
#include "engine/xlsx/read_ahead.h"
#include "engine/xlsx/sheet_copy_rules.h"
#include "engine/xlsx/workbook_model.h"
#include "engine/xlsx/xml_util.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <charconv>
#include <unordered_map>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace gatherly {

using namespace gatherly::xlsx;

namespace {

[[noreturn]] void fail(const QString& message)
{
    throw AutomationError(message);
}

QString q(const std::string& s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Runs an engine step so that nothing but an AutomationError leaves it: a standard exception from
// deep inside (memory, a length, a number out of range) becomes a failure that names the step.
template <typename Fn>
void guarded(const QString& step, Fn&& fn)
{
    try {
        fn();
    } catch (const AutomationError&) {
        throw;
    } catch (const std::bad_alloc&) {
        fail(QStringLiteral("%1: 메모리가 부족합니다").arg(step));
    } catch (const std::exception& e) {
        fail(QStringLiteral("%1: %2").arg(step, QString::fromUtf8(e.what())));
    }
}

// A serial number of a date system as the text "yyyy-mm-dd", with " hh:mm" or " hh:mm:ss" when it
// holds a time of day. The 1900 system counts 1900-02-29, a day that never was, as serial 60.
std::string calendarText(double serial, bool date1904)
{
    long long days = static_cast<long long>(std::floor(serial));
    long long seconds = std::llround((serial - static_cast<double>(days)) * 86400);
    if (seconds >= 86400) {
        ++days;
        seconds -= 86400;
    }
    char text[96];
    if (!date1904 && days == 60) {
        std::snprintf(text, sizeof text, "1900-02-29");
    } else {
        // Days since 1970-01-01, then the civil date (Howard Hinnant's algorithm).
        const long long z = days + (date1904 ? 1462 : days < 60 ? 1 : 0) - 25569 + 719468;
        const long long era = (z >= 0 ? z : z - 146096) / 146097;
        const long long doe = z - era * 146097;
        const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
        const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
        const long long mp = (5 * doy + 2) / 153;
        const long long d = doy - (153 * mp + 2) / 5 + 1;
        const long long m = mp < 10 ? mp + 3 : mp - 9;
        const long long y = yoe + era * 400 + (m <= 2);
        std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld", y, m, d);
    }
    std::string out = text;
    if (seconds > 0) {
        if (seconds % 60)
            std::snprintf(text, sizeof text, " %02lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
        else
            std::snprintf(text, sizeof text, " %02lld:%02lld", seconds / 3600, seconds / 60 % 60);
        out += text;
    }
    return out;
}

// The longest formula the format allows.
constexpr size_t kMaxFormulaChars = 8192;

// Files larger than this are no report form; reading them whole would only exhaust memory.
constexpr qint64 kMaxFileBytes = qint64(256) << 20;
// A formula or value written to more cells than this at once is a mistake, not a form.
constexpr long long kMaxBlockCells = 4LL << 20;

struct ClipCell {
    int dr = 0, dc = 0;
    CellType type = CellType::Empty;
    double number = 0;
    uint32_t text = 0;  // index into Clipboard::strings
    uint32_t style = 0; // index into Clipboard::styles
    bool missingValue = false;
};

// A snapshot of copied cells, by value: texts and formats travel as what they are, so the source
// can close before the paste and no index of the source workbook reaches the target.
struct Clipboard {
    int rows = 0, cols = 0;
    std::vector<ClipCell> cells; // sorted by row, then column
    std::vector<std::string> strings;
    std::vector<std::string> runs; // rich-text runs of `strings`, empty for plain texts
    std::vector<ResolvedStyle> styles;
    std::vector<RangeRef> merges;                   // relative to the block, 1-based
    std::vector<std::pair<int, double>> rowHeights; // whole-row copies carry their heights
    QString sourceFile, sourceSheet;
    int sourceRow = 1, sourceCol = 1;
    bool date1904 = false; // the date system of the source workbook
};

using WarningSink = std::function<void(const QString&)>;

// Findings about single cells of one paste or sheet copy: the first few, in address order, get a
// line each and the rest one line that counts them, so a sheet of a million such cells (a writer
// that stores no calculated values) cannot flood the log.
class CellFindings {
public:
    static constexpr long long kShown = 5;
    explicit CellFindings(const WarningSink& warn) : m_warn(warn) {}
    // `line()` is made only for a cell that is shown.
    template <typename Line>
    void add(Line&& line)
    {
        if (m_count++ < kShown && m_warn)
            m_warn(line());
    }
    // `rest(n)` is the line for the n cells not shown.
    template <typename Rest>
    void finish(Rest&& rest) const
    {
        if (m_count > kShown && m_warn)
            m_warn(rest(m_count - kShown));
    }

private:
    const WarningSink& m_warn;
    long long m_count = 0;
};

struct Shared {
    std::shared_ptr<Clipboard> clipboard;
    WarningSink warn;
    std::function<void(const QString&)> opener;
    PrintSink print;
    int bookCounter = 0;
};

class XApplication;
class XWorkbook;

bool validSheetName(const QString& name, QString* why)
{
    if (name.isEmpty() || name.size() > 31) {
        *why = QStringLiteral("시트 이름은 1자에서 31자 사이여야 합니다");
        return false;
    }
    for (QChar c : name)
        if (QStringLiteral(":\\/?*[]").contains(c)) {
            *why = QStringLiteral("시트 이름에 : \\ / ? * [ ] 문자는 쓸 수 없습니다");
            return false;
        }
    if (name.startsWith(QLatin1Char('\'')) || name.endsWith(QLatin1Char('\''))) {
        *why = QStringLiteral("시트 이름은 작은따옴표(')로 시작하거나 끝날 수 없습니다");
        return false;
    }
    if (name.compare(QLatin1String("History"), Qt::CaseInsensitive) == 0) {
        *why = QStringLiteral("History 는 예약된 시트 이름입니다");
        return false;
    }
    return true;
}

class XWorkbook : public ExcelWorkbook, public std::enable_shared_from_this<XWorkbook> {
public:
    XWorkbook(std::weak_ptr<XApplication> app, std::shared_ptr<Shared> shared, std::unique_ptr<WorkbookModel> model,
              QString path, QString name)
        : m_app(std::move(app)), m_shared(std::move(shared)), m_model(std::move(model)), m_path(std::move(path)),
          m_name(std::move(name))
    {
    }

    WorkbookModel& model()
    {
        if (!m_model)
            fail(QStringLiteral("%1 통합 문서는 이미 닫혔습니다").arg(m_name));
        return *m_model;
    }
    bool isOpen() const { return m_model != nullptr; }
    Shared& shared() { return *m_shared; }
    std::shared_ptr<XApplication> app() const { return m_app.lock(); }

    WorksheetPtr worksheet(int index) override;
    WorksheetPtr worksheet(const QString& name) override;
    WorksheetPtr sheet(int index) override { return worksheet(index); }
    int sheetCount() const override { return m_model ? static_cast<int>(m_model->sheets.size()) : 0; }
    WorksheetPtr activeSheet() override;
    void saveAs(const QString& path) override;
    void close() override;
    QString name() const override { return m_name; }
    QString fullName() const override { return m_path; }

    WorksheetPtr handle(const std::shared_ptr<Sheet>& sheet);
    void activate(const Sheet* sheet);
    void releaseModel() { m_model.reset(); }

private:
    std::weak_ptr<XApplication> m_app;
    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<WorkbookModel> m_model;
    QString m_path, m_name;
};

class XApplication : public ExcelApplication, public std::enable_shared_from_this<XApplication> {
public:
    explicit XApplication(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}

    bool displayAlerts() const override { return m_alerts; }
    void setDisplayAlerts(bool on) override
    {
        check();
        m_alerts = on;
    }
    bool visible() const override { return m_visible; }
    void setVisible(bool on) override
    {
        check();
        m_visible = on;
        if (!on)
            return;
        auto book = m_active.lock();
        if (book && book->isOpen() && !book->fullName().isEmpty() && book->fullName() != m_shownPath &&
            m_shared->opener) {
            m_shownPath = book->fullName();
            m_shared->opener(book->fullName());
        }
    }
    void setCutCopyMode(bool on) override
    {
        check();
        if (!on)
            m_shared->clipboard.reset();
    }
    void quit() override
    {
        m_readAhead.reset();
        for (auto& b : m_books)
            b->releaseModel();
        m_books.clear();
        m_active.reset();
        m_quit = true;
    }
    WorkbookPtr addWorkbook() override
    {
        check();
        auto book = std::make_shared<XWorkbook>(weak_from_this(), m_shared, std::make_unique<WorkbookModel>(),
                                                QString(), QStringLiteral("Book%1").arg(++m_shared->bookCounter));
        m_books.push_back(book);
        m_active = book;
        return book;
    }
    WorkbookPtr openWorkbook(const QString& path) override { return open(path, nullptr); }
    WorkbookPtr openWorkbookForValues(const QString& path, const QString& sheetName) override
    {
        const std::function<bool(const std::string&)> wanted = [&](const std::string& name) {
            return q(name).compare(sheetName, Qt::CaseInsensitive) == 0;
        };
        return open(path, &wanted);
    }
    WorkbookPtr open(const QString& path, const std::function<bool(const std::string&)>* valuesOf);
    void readAhead(const QStringList& paths, ReadAheadCores cores) override;
    WorkbookPtr activeWorkbook() override
    {
        check();
        auto book = m_active.lock();
        if (!book || !book->isOpen())
            fail(QStringLiteral("열려 있는 통합 문서가 없습니다"));
        return book;
    }
    WorksheetPtr activeSheet() override { return activeWorkbook()->activeSheet(); }
    int activeWindowZoom() const override
    {
        auto book = m_active.lock();
        if (!book || !book->isOpen())
            fail(QStringLiteral("열려 있는 창이 없습니다"));
        const WorkbookModel& m = book->model();
        return m.sheets[static_cast<size_t>(m.activeTab)]->zoom;
    }
    void setActiveWindowZoom(int percent) override
    {
        check();
        if (percent < 10 || percent > 400)
            fail(QStringLiteral("화면 배율 %1%는 10%에서 400% 사이여야 합니다").arg(percent));
        auto book = std::static_pointer_cast<XWorkbook>(activeWorkbook());
        WorkbookModel& m = book->model();
        m.sheets[static_cast<size_t>(m.activeTab)]->zoom = percent;
    }

    void setActive(const std::shared_ptr<XWorkbook>& book) { m_active = book; }
    // A closed workbook's model: freed by the reader while one reads ahead, otherwise here.
    void dispose(std::unique_ptr<WorkbookModel> model)
    {
        if (m_readAhead)
            m_readAhead->dispose(std::move(model));
    }
    void forget(XWorkbook* book)
    {
        m_books.erase(std::remove_if(m_books.begin(), m_books.end(), [&](const auto& b) { return b.get() == book; }),
                      m_books.end());
        if (m_active.expired() || m_active.lock().get() == book)
            m_active = m_books.empty() ? std::weak_ptr<XWorkbook>() : m_books.back();
    }

private:
    void check() const
    {
        if (m_quit)
            fail(QStringLiteral("엑셀 인스턴스가 이미 종료되었습니다"));
    }

    std::shared_ptr<Shared> m_shared;
    std::vector<std::shared_ptr<XWorkbook>> m_books;
    std::weak_ptr<XWorkbook> m_active;
    bool m_alerts = true, m_visible = false, m_quit = false;
    QString m_shownPath;
    // Declared last: its worker stops before anything else of the application goes.
    std::unique_ptr<ReadAhead> m_readAhead;
};

// Everything that works on one sheet goes through this: it checks that the workbook is open and
// the sheet still belongs to it, and names both in messages.
class SheetRef {
public:
    SheetRef(std::shared_ptr<XWorkbook> book, std::weak_ptr<Sheet> sheet)
        : m_book(std::move(book)), m_sheet(std::move(sheet))
    {
    }
    Sheet& sheet() const
    {
        WorkbookModel& m = m_book->model();
        auto s = m_sheet.lock();
        if (!s || m.sheetIndexOf(s.get()) < 0)
            fail(QStringLiteral("%1 통합 문서의 시트가 이미 삭제되었습니다").arg(m_book->name()));
        return *s;
    }
    WorkbookModel& model() const { return m_book->model(); }
    XWorkbook& book() const { return *m_book; }
    const std::shared_ptr<XWorkbook>& bookPtr() const { return m_book; }
    std::shared_ptr<Sheet> sheetPtr() const
    {
        sheet();
        return m_sheet.lock();
    }
    QString where() const
    {
        auto s = m_sheet.lock();
        return QStringLiteral("%1 [%2]").arg(m_book->name(), s ? q(s->name) : QString());
    }

private:
    std::shared_ptr<XWorkbook> m_book;
    std::weak_ptr<Sheet> m_sheet;
};

class XPageSetup : public ExcelPageSetup {
public:
    explicit XPageSetup(SheetRef ref) : m_ref(std::move(ref)) {}
    int orientation() const override { return m_ref.sheet().pageSetup.orientation; }
    void setOrientation(int value) override
    {
        if (value != 1 && value != 2)
            fail(QStringLiteral("%1 시트: 인쇄 방향 %2 은(는) 1(세로) 또는 2(가로)여야 합니다")
                     .arg(m_ref.where())
                     .arg(value));
        m_ref.sheet().pageSetup.orientation = value;
    }
    double leftMargin() const override { return m_ref.sheet().margins.left * 72; }
    void setLeftMargin(double points) override { m_ref.sheet().margins.left = inches(points, "왼쪽 여백"); }
    double rightMargin() const override { return m_ref.sheet().margins.right * 72; }
    void setRightMargin(double points) override { m_ref.sheet().margins.right = inches(points, "오른쪽 여백"); }
    double footerMargin() const override { return m_ref.sheet().margins.footer * 72; }
    void setFooterMargin(double points) override { m_ref.sheet().margins.footer = inches(points, "바닥글 여백"); }
    int zoom() const override { return m_ref.sheet().pageSetup.scale; }
    void setZoom(int percent) override
    {
        if (percent < 10 || percent > 400)
            fail(QStringLiteral("%1 시트: 인쇄 배율 %2%는 10%에서 400% 사이여야 합니다")
                     .arg(m_ref.where())
                     .arg(percent));
        m_ref.sheet().pageSetup.scale = percent;
    }
    int paperSize() const override { return m_ref.sheet().pageSetup.paperSize; }
    void setPaperSize(int code) override
    {
        // The paper codes of the format run from 1 (Letter) to 118; 9 is A4.
        if (code < 1 || code > 118)
            fail(QStringLiteral("%1 시트: 프린터가 지원하지 않는 용지 크기(%2)입니다").arg(m_ref.where()).arg(code));
        m_ref.sheet().pageSetup.paperSize = code;
    }

private:
    double inches(double points, const char* what) const
    {
        // Beyond 20 inches no printer has paper left to print on.
        if (!std::isfinite(points) || points < 0 || points > 72 * 20)
            fail(QStringLiteral("%1 시트: %2 %3pt 는 프린터가 받을 수 없는 값입니다")
                     .arg(m_ref.where(), QString::fromUtf8(what))
                     .arg(points));
        return points / 72.0;
    }
    SheetRef m_ref;
};

class XRange : public ExcelRange {
public:
    XRange(SheetRef ref, ParsedRange range) : m_ref(std::move(ref)), m_range(range) {}

    void copy() override
    {
        guarded(QStringLiteral("%1 시트의 범위를 복사할 수 없습니다").arg(m_ref.where()), [&] { copyToClipboard(); });
    }
    void copyToClipboard();
    void select() override;
    int endUpRow() const override
    {
        const Sheet& s = m_ref.sheet();
        const int col = m_range.range.firstCol;
        auto it = std::upper_bound(s.rows.begin(), s.rows.end(), m_range.range.firstRow,
                                   [](int v, const Row& r) { return v < r.index; });
        while (it != s.rows.begin()) {
            --it;
            if (const Cell* c = it->find(col); c && (c->type != CellType::Empty || c->formula >= 0))
                return it->index;
        }
        return 1;
    }
    double columnWidth() const override { return m_ref.sheet().columnWidth(m_range.range.firstCol); }
    void setColumnWidth(double width) override
    {
        if (!std::isfinite(width) || width < 0 || width > 255)
            fail(QStringLiteral("%1 시트: 열 너비 %2 은(는) 0에서 255 사이여야 합니다").arg(m_ref.where()).arg(width));
        m_ref.sheet().setColumnWidth(m_range.range.firstCol, m_range.range.lastCol, width);
    }
    double rowHeight() const override { return m_ref.sheet().rowHeight(m_range.range.firstRow); }
    void setRowHeight(double points) override
    {
        if (!std::isfinite(points) || points < 0 || points > 409)
            fail(QStringLiteral("%1 시트: 행 높이 %2 은(는) 0에서 409 사이여야 합니다").arg(m_ref.where()).arg(points));
        Sheet& s = m_ref.sheet();
        if (m_range.kind == RangeKind::Sheet || m_range.kind == RangeKind::Columns) {
            s.defaultRowHeight = points;
            for (Row& r : s.rows)
                r.height = -1;
            return;
        }
        for (int r = m_range.range.firstRow; r <= m_range.range.lastRow; ++r)
            s.row(r).height = points;
    }
    void setFormula(const QString& formula) override
    {
        guarded(QStringLiteral("%1 시트: 수식 %2 을(를) 쓸 수 없습니다").arg(m_ref.where(), formula),
                [&] { writeFormula(formula); });
    }
    void writeFormula(const QString& formula);
    QVariant value() const override
    {
        const Sheet& s = m_ref.sheet();
        const Cell* c = s.findCell(m_range.range.firstRow, m_range.range.firstCol);
        if (!c)
            return {};
        const WorkbookModel& m = m_ref.model();
        switch (c->type) {
        case CellType::Number: return c->number;
        case CellType::Boolean: return c->number != 0;
        case CellType::String:
        case CellType::Error: return q(m.strings.texts[c->text]);
        case CellType::Empty: return {};
        }
        return {};
    }
    void setValue(const QVariant& value) override;
    std::vector<double> numbers() const override
    {
        const Sheet& s = m_ref.sheet();
        const RangeRef& r = m_range.range;
        const int lastRow = std::min(r.lastRow, kMaxRows), lastCol = std::min(r.lastCol, kMaxColumns);
        std::vector<double> out(size_t(lastRow - r.firstRow + 1) * size_t(lastCol - r.firstCol + 1), 0.0);
        for (int row = r.firstRow; row <= lastRow; ++row) {
            const Row* found = s.findRow(row);
            if (!found)
                continue;
            double* line = out.data() + size_t(row - r.firstRow) * size_t(lastCol - r.firstCol + 1);
            auto c = std::lower_bound(found->cells.begin(), found->cells.end(), r.firstCol,
                                      [](const Cell& x, int v) { return x.col < v; });
            for (; c != found->cells.end() && c->col <= lastCol; ++c)
                if (c->type == CellType::Number)
                    line[c->col - r.firstCol] = c->number;
        }
        return out;
    }
    QString formula() const override
    {
        const Sheet& s = m_ref.sheet();
        const Cell* c = s.findCell(m_range.range.firstRow, m_range.range.firstCol);
        // The head of a data table has no formula text; like the table's other cells it reads as
        // its value.
        if (!c || c->formula < 0 || s.headsDataTable(*c))
            return {};
        return QLatin1Char('=') + q(s.formulaText(m_range.range.firstRow, *c));
    }
    void setInteriorColorIndex(int index) override;
    QString address() const override
    {
        const RangeRef& r = m_range.range;
        auto abs = [](int row, int col) { return QStringLiteral("$%1$%2").arg(q(columnName(col))).arg(row); };
        switch (m_range.kind) {
        case RangeKind::Rows: return QStringLiteral("$%1:$%2").arg(r.firstRow).arg(r.lastRow);
        case RangeKind::Columns:
            return QStringLiteral("$%1:$%2").arg(q(columnName(r.firstCol)), q(columnName(r.lastCol)));
        case RangeKind::Sheet: return QStringLiteral("$1:$%1").arg(kMaxRows);
        case RangeKind::Cells: break;
        }
        if (r.firstRow == r.lastRow && r.firstCol == r.lastCol)
            return abs(r.firstRow, r.firstCol);
        return abs(r.firstRow, r.firstCol) + QLatin1Char(':') + abs(r.lastRow, r.lastCol);
    }

private:
    // The block a copy or a fill works on: whole rows and columns stop at the last used cell.
    RangeRef usedBlock() const
    {
        const Sheet& s = m_ref.sheet();
        RangeRef r = m_range.range;
        if (m_range.kind == RangeKind::Rows || m_range.kind == RangeKind::Sheet) {
            int maxCol = 1;
            for (const Row& row : s.rows)
                if (row.index >= r.firstRow && row.index <= r.lastRow && !row.cells.empty())
                    maxCol = std::max(maxCol, row.cells.back().col);
            r.lastCol = maxCol;
        }
        if (m_range.kind == RangeKind::Columns || m_range.kind == RangeKind::Sheet) {
            int maxRow = 1;
            for (const Row& row : s.rows)
                for (const Cell& c : row.cells)
                    if (c.col >= r.firstCol && c.col <= r.lastCol)
                        maxRow = std::max(maxRow, row.index);
            r.lastRow = maxRow;
        }
        return r;
    }
    void checkBlockSize(const RangeRef& r) const
    {
        if (static_cast<long long>(r.rows()) * r.cols() > kMaxBlockCells)
            fail(QStringLiteral("%1 시트: %2 범위는 한 번에 쓰기에 너무 큽니다").arg(m_ref.where(), q(rangeName(r))));
    }

    SheetRef m_ref;
    ParsedRange m_range;
};

class XWorksheet : public ExcelWorksheet {
public:
    explicit XWorksheet(SheetRef ref) : m_ref(std::move(ref)) {}
    const SheetRef& ref() const { return m_ref; }

    QString name() const override { return q(m_ref.sheet().name); }
    void setName(const QString& name) override
    {
        Sheet& s = m_ref.sheet();
        QString why;
        if (!validSheetName(name, &why))
            fail(QStringLiteral("%1 시트 이름을 '%2'(으)로 바꿀 수 없습니다: %3").arg(m_ref.where(), name, why));
        WorkbookModel& m = m_ref.model();
        bool taken = false;
        for (const auto& other : m.sheets)
            taken = taken || (other.get() != &s && q(other->name).compare(name, Qt::CaseInsensitive) == 0);
        for (const OtherSheet& other : m.otherSheets)
            taken = taken || q(other.name).compare(name, Qt::CaseInsensitive) == 0;
        if (taken)
            fail(QStringLiteral("%1 시트 이름을 '%2'(으)로 바꿀 수 없습니다: 같은 이름의 시트가 이미 있습니다")
                     .arg(m_ref.where(), name));
        const std::string oldName = s.name;
        const std::string newName = name.toStdString();
        s.name = newName;
        // Names such as the print area and formulas of every sheet refer to the sheet by name.
        for (DefinedName& n : m.names)
            n.text = renameSheetInFormula(n.text, oldName, newName);
        for (const auto& sheet : m.sheets)
            for (std::string& f : sheet->formulas)
                if (f.find('!') != std::string::npos)
                    f = renameSheetInFormula(f, oldName, newName);
        m.renameSheetInCharts(oldName, newName, nullptr);
    }
    RangePtr range(const QString& address) override
    {
        m_ref.sheet();
        auto parsed = parseRange(address.toStdString());
        if (!parsed)
            fail(QStringLiteral("%1 시트: '%2' 은(는) 올바른 셀 주소가 아닙니다").arg(m_ref.where(), address));
        return std::make_shared<XRange>(m_ref, *parsed);
    }
    RangePtr cells(int row, int column) override
    {
        m_ref.sheet();
        if (row < 1 || row > kMaxRows || column < 1 || column > kMaxColumns)
            fail(QStringLiteral("%1 시트: 셀 (%2, %3) 은(는) 시트 범위를 벗어납니다")
                     .arg(m_ref.where())
                     .arg(row)
                     .arg(column));
        return std::make_shared<XRange>(m_ref, ParsedRange{{row, column, row, column}, RangeKind::Cells});
    }
    RangePtr columns(int column) override
    {
        m_ref.sheet();
        if (column < 1 || column > kMaxColumns)
            fail(QStringLiteral("%1 시트: 열 %2 은(는) 시트 범위를 벗어납니다").arg(m_ref.where()).arg(column));
        return std::make_shared<XRange>(m_ref, ParsedRange{{1, column, kMaxRows, column}, RangeKind::Columns});
    }
    RangePtr rows(int row) override
    {
        m_ref.sheet();
        if (row < 1 || row > kMaxRows)
            fail(QStringLiteral("%1 시트: 행 %2 은(는) 시트 범위를 벗어납니다").arg(m_ref.where()).arg(row));
        return std::make_shared<XRange>(m_ref, ParsedRange{{row, 1, row, kMaxColumns}, RangeKind::Rows});
    }
    RangePtr rows(const QString& span) override
    {
        m_ref.sheet();
        auto parsed = parseRange(span.toStdString());
        if (!parsed)
            fail(QStringLiteral("%1 시트: '%2' 은(는) 올바른 행 범위가 아닙니다").arg(m_ref.where(), span));
        if (parsed->kind == RangeKind::Cells) {
            // Rows("7") and Rows of a cell block: the rows the text names.
            parsed->range.firstCol = 1;
            parsed->range.lastCol = kMaxColumns;
            parsed->kind = RangeKind::Rows;
        }
        return std::make_shared<XRange>(m_ref, *parsed);
    }
    RangePtr usedRange() override
    {
        const Sheet& s = m_ref.sheet();
        RangeRef used{kMaxRows, kMaxColumns, 0, 0};
        for (const Row& row : s.rows) {
            if (row.cells.empty())
                continue;
            used.firstRow = std::min(used.firstRow, row.index);
            used.lastRow = std::max(used.lastRow, row.index);
            used.firstCol = std::min(used.firstCol, row.cells.front().col);
            used.lastCol = std::max(used.lastCol, row.cells.back().col);
        }
        if (used.lastRow == 0)
            used = RangeRef{};
        return std::make_shared<XRange>(m_ref, ParsedRange{used, RangeKind::Cells});
    }
    QStringList mergeAreas() const override
    {
        QStringList out;
        for (const RangeRef& merge : m_ref.sheet().merges)
            out << q(rangeName(merge));
        return out;
    }
    PageSetupPtr pageSetup() override
    {
        m_ref.sheet();
        return std::make_shared<XPageSetup>(m_ref);
    }
    void select() override { activate(); }
    void activate() override
    {
        m_ref.book().activate(&m_ref.sheet());
        if (auto app = m_ref.book().app())
            app->setActive(m_ref.bookPtr());
    }
    void paste() override
    {
        guarded(QStringLiteral("%1 시트에 붙여 넣을 수 없습니다").arg(m_ref.where()), [&] { pasteClipboard(); });
    }
    void pasteClipboard();
    void copyAfter(ExcelWorksheet& after) override
    {
        guarded(QStringLiteral("%1 시트를 복사할 수 없습니다").arg(m_ref.where()), [&] { copySheetAfter(after); });
    }
    void copySheetAfter(ExcelWorksheet& after);
    void detachFormulas(Sheet& copy, const Sheet& src, const WorkbookModel& from,
                        const std::vector<std::string>& droppedNames);
    void detachCell(Sheet& copy, int row, Cell& c, const Sheet& src, CellFindings& findings, bool tooLong);
    void unprotect() override
    {
        Sheet& s = m_ref.sheet();
        if (const std::string* p = s.extra("sheetProtection")) {
            if (p->find("password=") != std::string::npos || p->find("hashValue=") != std::string::npos)
                fail(QStringLiteral("%1 시트는 암호로 보호되어 있어 암호 없이 보호를 해제할 수 없습니다")
                         .arg(m_ref.where()));
            s.removeExtra("sheetProtection");
        }
    }
    void deleteSheet() override
    {
        Sheet& s = m_ref.sheet();
        WorkbookModel& m = m_ref.model();
        int visible = 0;
        for (const auto& other : m.sheets)
            if (other->state.empty())
                ++visible;
        if (m.sheets.size() == 1 || (visible == 1 && s.state.empty()))
            fail(QStringLiteral("%1 시트를 삭제할 수 없습니다: 통합 문서에는 보이는 시트가 적어도 하나 있어야 합니다")
                     .arg(m_ref.where()));
        const int index = m.sheetIndexOf(&s);
        m.names.erase(
            std::remove_if(m.names.begin(), m.names.end(), [&](const DefinedName& n) { return n.scope == &s; }),
            m.names.end());
        m.sheets.erase(m.sheets.begin() + index);
        // Chart and dialog sheets after it keep their places among the worksheets left.
        for (OtherSheet& o : m.otherSheets)
            if (o.before > static_cast<size_t>(index))
                --o.before;
        if (m.activeTab >= static_cast<int>(m.sheets.size()) || m.activeTab > index)
            m.activeTab = std::max(0, m.activeTab - 1);
        for (size_t i = 0; i < m.sheets.size(); ++i)
            m.sheets[i]->tabSelected = static_cast<int>(i) == m.activeTab;
    }
    void printOut() override
    {
        Sheet& s = m_ref.sheet();
        WorkbookModel& m = m_ref.model();
        // Print a workbook holding this sheet alone, with its own page setup.
        std::string bytes = m.save();
        auto reader = openZipPackage(std::move(bytes));
        auto copy = WorkbookModel::load(*reader);
        const int index = m.sheetIndexOf(&s);
        std::shared_ptr<Sheet> keep = copy->sheets[static_cast<size_t>(index)];
        copy->sheets = {keep};
        keep->state.clear();
        copy->activeTab = 0;
        copy->names.erase(std::remove_if(copy->names.begin(), copy->names.end(),
                                         [&](const DefinedName& n) { return n.scope && n.scope != keep.get(); }),
                          copy->names.end());
        const std::string single = copy->save();
        if (const PrintSink& print = m_ref.book().shared().print)
            print(single, m_ref.where());
        else
            xlsx::printWorkbookBytes(single, m_ref.where());
    }
    WorkbookPtr workbook() const override { return m_ref.bookPtr(); }

private:
    SheetRef m_ref;
};

WorksheetPtr XWorkbook::handle(const std::shared_ptr<Sheet>& sheet)
{
    return std::make_shared<XWorksheet>(SheetRef(shared_from_this(), sheet));
}

WorksheetPtr XWorkbook::worksheet(int index)
{
    WorkbookModel& m = model();
    if (index < 1 || index > static_cast<int>(m.sheets.size()))
        fail(QStringLiteral("%1 통합 문서에 %2 번째 시트가 없습니다").arg(m_name).arg(index));
    return handle(m.sheets[static_cast<size_t>(index - 1)]);
}

WorksheetPtr XWorkbook::worksheet(const QString& name)
{
    WorkbookModel& m = model();
    for (const auto& s : m.sheets)
        if (q(s->name).compare(name, Qt::CaseInsensitive) == 0)
            return handle(s);
    fail(QStringLiteral("%1 통합 문서에 [%2] 이름의 시트가 없습니다").arg(m_name, name));
}

WorksheetPtr XWorkbook::activeSheet()
{
    WorkbookModel& m = model();
    return handle(m.sheets[static_cast<size_t>(std::clamp(m.activeTab, 0, static_cast<int>(m.sheets.size()) - 1))]);
}

void XWorkbook::activate(const Sheet* sheet)
{
    WorkbookModel& m = model();
    const int index = m.sheetIndexOf(sheet);
    if (index < 0)
        return;
    m.activeTab = index;
    for (size_t i = 0; i < m.sheets.size(); ++i)
        m.sheets[i]->tabSelected = static_cast<int>(i) == index;
}

void XWorkbook::saveAs(const QString& path)
{
    WorkbookModel& m = model();
    if (m.valuesOnly)
        fail(QStringLiteral("%1 통합 문서를 저장할 수 없습니다: 값을 읽으려고 연 통합 문서입니다").arg(m_name));
    if (path.trimmed().isEmpty())
        fail(QStringLiteral("%1 통합 문서를 저장할 수 없습니다: 파일 이름이 비어 있습니다").arg(m_name));
    const QFileInfo info(path);
    if (info.isDir())
        fail(QStringLiteral("%1 통합 문서를 저장할 수 없습니다: %2 은(는) 폴더입니다").arg(m_name, path));
    std::string bytes;
    try {
        bytes = m.save();
    } catch (const PackageError& e) {
        fail(QStringLiteral("%1 통합 문서를 저장할 수 없습니다: %2").arg(m_name, e.cause()));
    } catch (const std::bad_alloc&) {
        fail(QStringLiteral("%1 통합 문서를 저장할 수 없습니다: 메모리가 부족합니다").arg(m_name));
    } catch (const std::exception& e) {
        fail(QStringLiteral("%1 통합 문서를 저장할 수 없습니다: %2").arg(m_name, QString::fromUtf8(e.what())));
    }
    // A temporary file beside the target, renamed into place: a failed save leaves the old file.
    const QString why = writeFileAtomically(path, bytes);
    if (!why.isEmpty())
        fail(QStringLiteral("%1 파일로 저장할 수 없습니다: %2").arg(path, why));
    m_path = info.absoluteFilePath();
    m_name = info.fileName();
}

void XWorkbook::close()
{
    if (!m_model)
        return;
    std::unique_ptr<WorkbookModel> model = std::move(m_model);
    if (auto app = m_app.lock()) {
        app->forget(this);
        app->dispose(std::move(model));
    }
}

// Reads and parses the workbook at `path`; what goes wrong is the message its opening fails with.
// Touches nothing but the file and the model it builds: a reading-ahead worker runs it too. With
// `valuesOf`, only the sheets it accepts are read, for their values.
LoadedWorkbook loadWorkbook(const QString& path, const std::function<bool(const std::string&)>* valuesOf = nullptr)
{
    LoadedWorkbook loaded;
    loaded.stamp = FileStamp::of(path);
    const QFileInfo info(path);
    const QString fileName = info.fileName();
    if (!info.exists()) {
        loaded.error = QStringLiteral("%1 파일을 열 수 없습니다: 파일이 없습니다").arg(path);
        return loaded;
    }
    if (info.isDir()) {
        loaded.error = QStringLiteral("%1 파일을 열 수 없습니다: 폴더입니다").arg(path);
        return loaded;
    }
    // A named pipe or a device would block the read or never end; only regular files are workbooks.
    if (!info.isFile()) {
        loaded.error =
            QStringLiteral("%1 파일을 열 수 없습니다: 일반 파일이 아닙니다(파이프나 장치 파일)").arg(fileName);
        return loaded;
    }
    // Read once, whole, into memory: the run works from these bytes, whatever happens to the file
    // meanwhile.
    std::string bytes;
    const QString why = readWholeFile(path, kMaxFileBytes, bytes);
    if (!why.isEmpty()) {
        loaded.error = QStringLiteral("%1 파일을 열 수 없습니다: %2").arg(fileName, why);
        return loaded;
    }
    try {
        LoadBudget budget(LoadBudget::forFile(bytes.size()));
        auto package = openZipPackage(std::move(bytes));
        loaded.model = valuesOf ? WorkbookModel::loadValues(*package, *valuesOf) : WorkbookModel::load(*package);
    } catch (const PackageError& e) {
        loaded.error = QStringLiteral("%1 파일을 열 수 없습니다: %2").arg(fileName, e.cause());
    } catch (const std::bad_alloc&) {
        loaded.error = QStringLiteral("%1 파일을 열 수 없습니다: 메모리가 부족합니다").arg(fileName);
    } catch (const std::exception& e) {
        loaded.error = QStringLiteral("%1 파일을 열 수 없습니다: %2").arg(fileName, QString::fromUtf8(e.what()));
    }
    if (!loaded.error.isEmpty())
        loaded.model.reset();
    return loaded;
}

WorkbookPtr XApplication::open(const QString& path, const std::function<bool(const std::string&)>* valuesOf)
{
    check();
    const QFileInfo info(path);
    const QString absolute = info.absoluteFilePath();
    if (!m_books.empty()) {
        const QString canonical = info.canonicalFilePath();
        // A workbook read for its values only is not the whole workbook, nor the other way round.
        for (const auto& b : m_books)
            if (b->isOpen() && !b->fullName().isEmpty() && b->model().valuesOnly == (valuesOf != nullptr) &&
                (b->fullName() == absolute ||
                 (!canonical.isEmpty() && QFileInfo(b->fullName()).canonicalFilePath() == canonical))) {
                m_active = b;
                return b;
            }
    }
    std::optional<LoadedWorkbook> loaded;
    // Only whole workbooks are read ahead.
    if (m_readAhead && !valuesOf)
        loaded = m_readAhead->take(path);
    if (!loaded)
        loaded = loadWorkbook(path, valuesOf);
    if (!loaded->model)
        fail(loaded->error);
    auto book =
        std::make_shared<XWorkbook>(weak_from_this(), m_shared, std::move(loaded->model), absolute, info.fileName());
    m_books.push_back(book);
    m_active = book;
    return book;
}

void XApplication::readAhead(const QStringList& paths, ReadAheadCores cores)
{
    const int workers = cores == ReadAheadCores::All ? ReadAhead::workersForThisMachine() : 1;
    m_readAhead.reset();
    if (!paths.isEmpty() && !m_quit)
        m_readAhead = std::make_unique<ReadAhead>(
            paths, [](const QString& path) { return loadWorkbook(path); }, 3, workers);
}

void XRange::select()
{
    Sheet& s = m_ref.sheet();
    const RangeRef& r = m_range.range;
    s.selection = {r.firstRow, r.firstCol, std::min(r.lastRow, kMaxRows), std::min(r.lastCol, kMaxColumns)};
    s.activeCell = {r.firstRow, r.firstCol};
    m_ref.book().activate(&s);
    if (auto app = m_ref.book().app())
        app->setActive(m_ref.bookPtr());
}

void XRange::copyToClipboard()
{
    const Sheet& s = m_ref.sheet();
    const WorkbookModel& m = m_ref.model();
    const RangeRef block = usedBlock();
    checkBlockSize(block);
    auto clip = std::make_shared<Clipboard>();
    clip->rows = block.rows();
    clip->cols = block.cols();
    clip->sourceFile = m_ref.book().name();
    clip->sourceSheet = q(s.name);
    clip->sourceRow = block.firstRow;
    clip->sourceCol = block.firstCol;
    clip->date1904 = m.date1904;
    std::unordered_map<uint32_t, uint32_t> styleMap, textMap;
    auto styleOf = [&](uint32_t xf) {
        auto it = styleMap.find(xf);
        if (it != styleMap.end())
            return it->second;
        const uint32_t id = static_cast<uint32_t>(clip->styles.size());
        clip->styles.push_back(m.styles.resolve(xf));
        styleMap.emplace(xf, id);
        return id;
    };
    auto textOf = [&](uint32_t t) {
        auto it = textMap.find(t);
        if (it != textMap.end())
            return it->second;
        const uint32_t id = static_cast<uint32_t>(clip->strings.size());
        clip->strings.push_back(m.strings.texts[t]);
        clip->runs.push_back(m.strings.runsOf(t));
        textMap.emplace(t, id);
        return id;
    };
    auto it =
        std::lower_bound(s.rows.begin(), s.rows.end(), block.firstRow, [](const Row& r, int v) { return r.index < v; });
    for (; it != s.rows.end() && it->index <= block.lastRow; ++it) {
        if (m_range.kind == RangeKind::Rows && it->height >= 0)
            clip->rowHeights.emplace_back(it->index - block.firstRow, it->height);
        auto c = std::lower_bound(it->cells.begin(), it->cells.end(), block.firstCol,
                                  [](const Cell& x, int v) { return x.col < v; });
        for (; c != it->cells.end() && c->col <= block.lastCol; ++c) {
            ClipCell cc;
            cc.dr = it->index - block.firstRow;
            cc.dc = c->col - block.firstCol;
            cc.type = c->type;
            cc.number = c->number;
            cc.style = styleOf(c->style);
            if (c->type == CellType::String || c->type == CellType::Error)
                cc.text = textOf(c->text);
            // Values, not formulas, travel; a formula nobody calculated has no value to carry.
            cc.missingValue = c->formula >= 0 && c->type == CellType::Empty && !c->emptyText;
            clip->cells.push_back(cc);
        }
    }
    for (const RangeRef& merge : s.merges)
        if (block.contains(merge))
            clip->merges.push_back({merge.firstRow - block.firstRow + 1, merge.firstCol - block.firstCol + 1,
                                    merge.lastRow - block.firstRow + 1, merge.lastCol - block.firstCol + 1});
    m_ref.book().shared().clipboard = std::move(clip);
}

void XWorksheet::pasteClipboard()
{
    Sheet& s = m_ref.sheet();
    WorkbookModel& m = m_ref.model();
    Shared& shared = m_ref.book().shared();
    auto clip = shared.clipboard;
    if (!clip)
        fail(QStringLiteral("%1 시트에 붙여넣을 수 없습니다: 복사한 내용이 없습니다").arg(m_ref.where()));
    const int r0 = s.selection.firstRow;
    const int c0 = s.selection.firstCol;
    const RangeRef target{r0, c0, r0 + clip->rows - 1, c0 + clip->cols - 1};
    if (target.lastRow > kMaxRows || target.lastCol > kMaxColumns)
        fail(QStringLiteral("%1 시트에 붙여넣을 수 없습니다: %2 에서 시작하면 시트 범위를 벗어납니다")
                 .arg(m_ref.where(), q(cellName(r0, c0))));
    std::vector<uint32_t> styles(clip->styles.size());
    for (size_t i = 0; i < styles.size(); ++i)
        styles[i] = m.styles.findOrAdd(clip->styles[i]);
    // Serial numbers of dates count from 1900 or from 1904 (4 years and a day apart): a date from a
    // workbook of the other system keeps its day.
    double dateShift = 0;
    if (clip->date1904 != m.date1904)
        dateShift = clip->date1904 ? 1462 : -1462;
    std::vector<int64_t> texts(clip->strings.size(), -1);
    CellFindings withoutValue(shared.warn), datesAsText(shared.warn);

    s.clear(target);
    s.merges.erase(std::remove_if(s.merges.begin(), s.merges.end(),
                                  [&](const RangeRef& merge) { return merge.intersects(target); }),
                   s.merges.end());
    Row* row = nullptr;
    for (const ClipCell& cc : clip->cells) {
        const int r = r0 + cc.dr;
        if (!row || row->index != r)
            row = &s.row(r);
        Cell& cell = row->at(c0 + cc.dc);
        cell = Cell{};
        cell.col = c0 + cc.dc;
        cell.style = styles[cc.style];
        cell.type = cc.type;
        cell.number = cc.number;
        // Only days move: a time of day, a duration or a plain number is the same in both systems.
        if (dateShift != 0 && cc.type == CellType::Number && cc.number >= 1 &&
            StyleTable::showsCalendarDate(clip->styles[cc.style])) {
            cell.number = cc.number + dateShift;
            if (cell.number < 0) {
                // A day before the target's first one has no serial there: its text keeps it.
                const std::string text = calendarText(cc.number, clip->date1904);
                cell.type = CellType::String;
                cell.number = 0;
                cell.text = m.strings.add(text);
                datesAsText.add([&] {
                    return QStringLiteral("%1 파일 [%2] 시트 %3 셀: 날짜 %4 은(는) 붙여넣을 통합 문서의 날짜 "
                                          "체계(1904년부터)에 없어 글자로 붙여넣었습니다")
                        .arg(clip->sourceFile, clip->sourceSheet,
                             q(cellName(clip->sourceRow + cc.dr, clip->sourceCol + cc.dc)), q(text));
                });
            }
        }
        if (cc.type == CellType::String || cc.type == CellType::Error) {
            if (texts[cc.text] < 0)
                texts[cc.text] = m.strings.addRich(clip->strings[cc.text], clip->runs[cc.text]);
            cell.text = static_cast<uint32_t>(texts[cc.text]);
        }
        if (cc.missingValue)
            withoutValue.add([&] {
                return QStringLiteral("%1 파일 [%2] 시트 %3 셀: 수식에 계산된 값이 없어 빈 셀로 붙여넣었습니다")
                    .arg(clip->sourceFile, clip->sourceSheet,
                         q(cellName(clip->sourceRow + cc.dr, clip->sourceCol + cc.dc)));
            });
    }
    withoutValue.finish([&](long long n) {
        return QStringLiteral("%1 파일 [%2] 시트: 그 밖에 셀 %3개도 수식에 계산된 값이 없어 빈 셀로 붙여넣었습니다")
            .arg(clip->sourceFile, clip->sourceSheet)
            .arg(n);
    });
    datesAsText.finish([&](long long n) {
        return QStringLiteral("%1 파일 [%2] 시트: 그 밖에 날짜 %3개도 붙여넣을 통합 문서의 날짜 체계(1904년부터)에 "
                              "없어 글자로 붙여넣었습니다")
            .arg(clip->sourceFile, clip->sourceSheet)
            .arg(n);
    });
    for (const RangeRef& merge : clip->merges)
        s.merges.push_back(
            {merge.firstRow + r0 - 1, merge.firstCol + c0 - 1, merge.lastRow + r0 - 1, merge.lastCol + c0 - 1});
    for (const auto& [dr, height] : clip->rowHeights)
        s.row(r0 + dr).height = height;
    s.selection = target;
    s.activeCell = {r0, c0};
}

// Stores a computed value as the cell's cached value.
void storeValue(WorkbookModel& m, Cell& cell, const std::optional<Formula::Value>& v)
{
    cell.type = CellType::Empty;
    cell.number = 0;
    cell.emptyText = false;
    if (!v)
        return;
    switch (v->kind) {
    case Formula::Value::Number:
        cell.type = CellType::Number;
        cell.number = v->number;
        break;
    case Formula::Value::Boolean:
        cell.type = CellType::Boolean;
        cell.number = v->number;
        break;
    case Formula::Value::Text:
        cell.type = CellType::String;
        cell.text = m.strings.add(v->text);
        break;
    case Formula::Value::Error:
        cell.type = CellType::Error;
        cell.text = m.strings.add(v->text);
        break;
    }
}

// The cells of a chain of plain cell references added up ("C7+C37+C67", as the run's sum cells are
// written), in order; nothing when the text is anything else. Such a text is its own canonical form.
std::optional<std::vector<std::pair<int, int>>> plusChainCells(QStringView text)
{
    std::vector<std::pair<int, int>> cells;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        int col = 0, letters = 0;
        while (i < n && text[i] >= QLatin1Char('A') && text[i] <= QLatin1Char('Z') && letters < 3) {
            col = col * 26 + (text[i].unicode() - 'A' + 1);
            ++letters;
            ++i;
        }
        if (letters == 0 || col > kMaxColumns || i >= n || text[i] < QLatin1Char('1') || text[i] > QLatin1Char('9'))
            return std::nullopt;
        int row = 0, digits = 0;
        while (i < n && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9') && digits < 8) {
            row = row * 10 + (text[i].unicode() - '0');
            ++digits;
            ++i;
        }
        if (row > kMaxRows)
            return std::nullopt;
        cells.emplace_back(row, col);
        if (i == n)
            break;
        if (text[i] != QLatin1Char('+') || i + 1 == n)
            return std::nullopt;
        ++i;
    }
    if (cells.empty())
        return std::nullopt;
    return cells;
}

void XRange::writeFormula(const QString& text)
{
    if (!text.startsWith(QLatin1Char('='))) {
        setValue(text);
        return;
    }
    Sheet& s = m_ref.sheet();
    WorkbookModel& m = m_ref.model();
    const RangeRef block = m_range.range;
    checkBlockSize(block);
    // A sum of plain cells over numbers and empty cells (a run's sum cells) needs no parse: its value
    // is added up here in the order a calculation adds it, with the same result to the last bit.
    if (block.rows() == 1 && block.cols() == 1 && size_t(text.size()) - 1 <= kMaxFormulaChars) {
        if (const auto cells = plusChainCells(QStringView(text).mid(1))) {
            double total = 0;
            bool plain = true;
            // The terms mostly go down the sheet a block at a time: each row is looked for from the
            // last one found onwards, in steps that double, rather than over the whole sheet.
            auto from = s.rows.cbegin();
            const auto byIndex = [](const Row& r, int v) { return r.index < v; };
            for (size_t k = 0; k < cells->size() && plain; ++k) {
                const int wanted = (*cells)[k].first;
                if (from == s.rows.cend() || from->index > wanted) {
                    from = std::lower_bound(s.rows.cbegin(), s.rows.cend(), wanted, byIndex);
                } else {
                    auto step = s.rows.cend() - from;
                    std::ptrdiff_t reach = 1;
                    while (reach < step && (from + reach)->index < wanted)
                        reach *= 2;
                    const auto last = reach < step ? from + reach + 1 : s.rows.cend();
                    from = std::lower_bound(from, last, wanted, byIndex);
                }
                const Row* row = from != s.rows.cend() && from->index == wanted ? &*from : nullptr;
                const Cell* c = row ? row->find((*cells)[k].second) : nullptr;
                // An empty cell adds 0; the first term's number is the total so far as it is.
                if (!c || (c->type == CellType::Empty && c->formula < 0))
                    total = k == 0 ? 0.0 : total + 0.0;
                else if (c->type == CellType::Number)
                    total = k == 0 ? c->number : total + c->number;
                else
                    plain = false; // texts, truths, errors and formulas without a value: calculated
            }
            if (plain) {
                Cell& cell = s.cell(block.firstRow, block.firstCol);
                s.setFormulaText(cell, text.mid(1).toStdString());
                storeValue(m, cell, Formula::Value{Formula::Value::Number, total, {}});
                return;
            }
        }
    }
    Formula formula = [&] {
        try {
            return Formula::parse(text.mid(1).toStdString(), &m);
        } catch (const FormulaError& e) {
            fail(QStringLiteral("%1 시트 %2: 수식 %3 을(를) 쓸 수 없습니다: %4")
                     .arg(m_ref.where(), q(rangeName(block)), text, e.cause()));
        }
    }();
    // Work out every cell's text first, so a fill that runs off the sheet changes nothing.
    std::vector<std::string> texts;
    texts.reserve(static_cast<size_t>(block.rows()) * static_cast<size_t>(block.cols()));
    try {
        for (int r = block.firstRow; r <= block.lastRow; ++r)
            for (int c = block.firstCol; c <= block.lastCol; ++c)
                texts.push_back(formula.text(r - block.firstRow, c - block.firstCol));
    } catch (const FormulaError& e) {
        fail(QStringLiteral("%1 시트 %2: 수식 %3 을(를) 채울 수 없습니다: %4")
                 .arg(m_ref.where(), q(rangeName(block)), text, e.cause()));
    }
    size_t i = 0;
    for (int r = block.firstRow; r <= block.lastRow; ++r)
        for (int c = block.firstCol; c <= block.lastCol; ++c) {
            auto value = formula.evaluate(m, s, r - block.firstRow, c - block.firstCol);
            Cell& cell = s.cell(r, c);
            s.setFormulaText(cell, std::move(texts[i++]));
            storeValue(m, cell, value);
        }
}

void XRange::setValue(const QVariant& value)
{
    if (value.typeId() == QMetaType::QString && value.toString().startsWith(QLatin1Char('='))) {
        setFormula(value.toString());
        return;
    }
    Sheet& s = m_ref.sheet();
    WorkbookModel& m = m_ref.model();
    const RangeRef block = m_range.kind == RangeKind::Cells ? m_range.range : usedBlock();
    checkBlockSize(block);
    Cell proto;
    switch (value.typeId()) {
    case QMetaType::UnknownType: break;
    case QMetaType::Bool:
        proto.type = CellType::Boolean;
        proto.number = value.toBool() ? 1 : 0;
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        proto.type = CellType::Number;
        proto.number = value.toDouble();
        break;
    default: {
        const QString t = value.toString();
        if (!t.isEmpty()) {
            proto.type = CellType::String;
            proto.text = m.strings.add(t.toStdString());
        }
    }
    }
    for (int r = block.firstRow; r <= block.lastRow; ++r)
        for (int c = block.firstCol; c <= block.lastCol; ++c) {
            Cell& cell = s.cell(r, c);
            const uint32_t style = cell.style;
            cell = proto;
            cell.col = c;
            cell.style = style;
        }
}

void XRange::setInteriorColorIndex(int index)
{
    Sheet& s = m_ref.sheet();
    WorkbookModel& m = m_ref.model();
    const RangeRef block = m_range.kind == RangeKind::Cells ? m_range.range : usedBlock();
    checkBlockSize(block);
    std::string fill;
    // xlNone and xlAutomatic clear the fill; 1 to 56 are the default palette, stored as indexed
    // colours 8 to 63 (index 37 is RGB 153,204,255).
    if (index == -4142 || index == -4105 || index == 0)
        fill = "<fill><patternFill patternType=\"none\"/></fill>";
    else if (index >= 1 && index <= 56)
        fill = "<fill><patternFill patternType=\"solid\"><fgColor indexed=\"" + std::to_string(index + 7) +
               "\"/><bgColor indexed=\"64\"/></patternFill></fill>";
    else
        fail(QStringLiteral("%1 시트: 색 번호 %2 은(는) 팔레트(1~56)에 없습니다").arg(m_ref.where()).arg(index));
    const uint32_t fillId = m.styles.findOrAddFill(fill);
    std::unordered_map<uint32_t, uint32_t> done;
    for (int r = block.firstRow; r <= block.lastRow; ++r)
        for (int c = block.firstCol; c <= block.lastCol; ++c) {
            Cell& cell = s.cell(r, c);
            auto it = done.find(cell.style);
            if (it == done.end()) {
                CellXf xf = m.styles.xf(cell.style);
                xf.fillId = fillId;
                it = done.emplace(cell.style, m.styles.findOrAddXf(xf)).first;
            }
            cell.style = it->second;
        }
}

// A formula of a sheet copied into another workbook may refer to other sheets of its own
// workbook, which the target does not have (or has under the same name with other numbers). Such
// a cell keeps its cached value as a value and a warning names it, so no number changes silently;
// references to the sheet itself follow it to the copy's name.
void XWorksheet::detachFormulas(Sheet& copy, const Sheet& src, const WorkbookModel& from,
                                const std::vector<std::string>& droppedNames)
{
    // Decided once per formula: the cells of a shared group hold one text between them.
    enum Decision : signed char { Undecided, Keep, Detach, DetachLong };
    std::vector<Decision> decided(copy.formulas.size(), Undecided);
    CellFindings findings(m_ref.book().shared().warn), tooLong(m_ref.book().shared().warn);
    for (Row& row : copy.rows)
        for (Cell& c : row.cells) {
            if (c.formula < 0 || static_cast<size_t>(c.formula) >= decided.size())
                continue;
            Decision& decision = decided[static_cast<size_t>(c.formula)];
            if (decision == Keep)
                continue;
            if (decision == Detach || decision == DetachLong) {
                detachCell(copy, row.index, c, src, decision == Detach ? findings : tooLong, decision == DetachLong);
                continue;
            }
            std::string& text = copy.formulas[static_cast<size_t>(c.formula)];
            // Longer than the format's 8,192 characters: a spreadsheet program refuses the file.
            if (text.size() > kMaxFormulaChars) {
                decision = DetachLong;
                detachCell(copy, row.index, c, src, tooLong, true);
                continue;
            }
            bool external = false;
            bool foreign = false;
            for (const SheetReference& r : sheetReferences(text, &external))
                foreign = foreign || !sameSheetName(r.first, src.name) ||
                          (!r.last.empty() && !sameSheetName(r.last, src.name));
            if (!foreign && !external && !from.names.empty()) {
                // Names of the workbook stay behind; names local to the sheet come with it.
                try {
                    for (const std::string& n : Formula::parse(text, &from).names()) {
                        bool local = false;
                        for (const DefinedName& d : from.names)
                            local = local || (d.scope == &src && sameSheetName(d.name, n) &&
                                              std::none_of(droppedNames.begin(), droppedNames.end(),
                                                           [&](const std::string& x) { return sameSheetName(x, n); }));
                        foreign = foreign || !local;
                    }
                } catch (const FormulaError&) {
                    // Functions this engine does not know: the sheet references decide.
                }
            }
            if (!foreign && !external) {
                if (text.find('!') != std::string::npos)
                    text = renameSheetInFormula(text, src.name, copy.name);
                decision = Keep;
                continue;
            }
            decision = Detach;
            detachCell(copy, row.index, c, src, findings, false);
        }
    tooLong.finish([&](long long n) {
        return QStringLiteral("%1 파일 [%2] 시트: 그 밖에 셀 %3개의 수식도 8192자를 넘으므로 계산된 값으로 바꾸어 "
                              "복사하였습니다")
            .arg(m_ref.book().name(), q(src.name))
            .arg(n);
    });
    findings.finish([&](long long n) {
        return QStringLiteral(
                   "%1 파일 [%2] 시트: 그 밖에 셀 %3개의 수식도 다른 시트나 통합 문서를 참조하므로 계산된 값으로 "
                   "바꾸어(값이 없는 셀은 빈 셀로) 복사하였습니다")
            .arg(m_ref.book().name(), q(src.name))
            .arg(n);
    });
}

void XWorksheet::detachCell(Sheet& copy, int row, Cell& c, const Sheet& src, CellFindings& findings, bool tooLong)
{
    if (tooLong)
        findings.add([&] {
            return QStringLiteral("%1 파일 [%2] 시트 %3 셀: 수식이 8192자를 넘으므로 %4")
                .arg(m_ref.book().name(), q(src.name), q(cellName(row, c.col)),
                     c.type == CellType::Empty ? QStringLiteral("계산된 값이 없어 빈 셀로 복사하였습니다")
                                               : QStringLiteral("계산된 값으로 바꾸어 복사하였습니다"));
        });
    // A cached empty text becomes the empty cell it showed: nothing to say.
    else if (!c.emptyText)
        findings.add([&] {
            return QStringLiteral("%1 파일 [%2] 시트 %3 셀: 수식 =%4 은(는) 다른 시트나 통합 문서를 참조하므로 %5")
                .arg(m_ref.book().name(), q(src.name), q(cellName(row, c.col)), q(copy.formulaText(row, c)),
                     c.type == CellType::Empty ? QStringLiteral("계산된 값이 없어 빈 셀로 복사하였습니다")
                                               : QStringLiteral("계산된 값으로 바꾸어 복사하였습니다"));
        });
    copy.arrayRefs.erase(c.formula);
    c.formula = -1;
}

// Carries a sheet into another workbook (or the same one): texts and formats by value, formats of
// conditional formats too, names local to the sheet with it.
void XWorksheet::copySheetAfter(ExcelWorksheet& after)
{
    auto* target = dynamic_cast<XWorksheet*>(&after);
    if (!target)
        fail(QStringLiteral("%1 시트를 복사할 수 없습니다: 대상 시트가 이 엔진의 것이 아닙니다").arg(m_ref.where()));
    const Sheet& src = m_ref.sheet();
    const WorkbookModel& from = m_ref.model();
    Sheet& anchor = target->m_ref.sheet();
    WorkbookModel& to = target->m_ref.model();
    const bool sameBook = &from == &to;

    auto copy = std::make_shared<Sheet>(src);
    copy->tabSelected = false;
    if (!sameBook) {
        std::unordered_map<uint32_t, uint32_t> styleMap, textMap;
        auto mapStyle = [&](uint32_t xf) {
            auto it = styleMap.find(xf);
            if (it == styleMap.end())
                it = styleMap.emplace(xf, to.styles.findOrAdd(from.styles.resolve(xf))).first;
            return it->second;
        };
        for (Row& row : copy->rows) {
            if (row.style >= 0)
                row.style = static_cast<int>(mapStyle(static_cast<uint32_t>(row.style)));
            for (Cell& c : row.cells) {
                c.style = mapStyle(c.style);
                if (c.type == CellType::String || c.type == CellType::Error) {
                    auto it = textMap.find(c.text);
                    if (it == textMap.end())
                        it = textMap.emplace(c.text, to.strings.addFrom(from.strings, c.text)).first;
                    c.text = it->second;
                }
            }
        }
        for (ColumnInfo& col : copy->columns)
            if (col.style >= 0)
                col.style = static_cast<int>(mapStyle(static_cast<uint32_t>(col.style)));
        // Conditional formats refer to differential formats by index.
        // Read by hand, never by a regular expression: the text comes from the file, and an
        // index of any length must neither exhaust the stack nor throw.
        static constexpr std::string_view key = "dxfId=\"";
        for (auto& [name, xml] : copy->extras) {
            if (name != "conditionalFormatting")
                continue;
            std::string out;
            size_t last = 0;
            for (size_t p = xml.find(key); p != std::string::npos; p = xml.find(key, p)) {
                const size_t digits = p + key.size();
                size_t end = digits;
                while (end < xml.size() && xml[end] >= '0' && xml[end] <= '9')
                    ++end;
                if (end == digits || end >= xml.size() || xml[end] != '"') {
                    p = digits;
                    continue;
                }
                uint64_t id = 0;
                const auto parsed = std::from_chars(xml.data() + digits, xml.data() + end, id);
                if (parsed.ec != std::errc() || id >= from.styles.dxfs().size()) {
                    // A format the source does not have: the rule goes without one rather than
                    // naming a format the target may not have either.
                    out.append(xml, last, p - last - (p > 0 && xml[p - 1] == ' ' ? 1 : 0));
                    last = end + 1;
                    p = last;
                    continue;
                }
                const uint32_t mapped = to.styles.findOrAddDxf(from.styles.dxfs()[static_cast<size_t>(id)]);
                out.append(xml, last, p - last);
                out += "dxfId=\"" + std::to_string(mapped) + "\"";
                last = end + 1;
                p = last;
            }
            out.append(xml, last, std::string::npos);
            xml = std::move(out);
        }
    }
    // The copy's name: the original's, or "name (2)", "name (3)", ... as spreadsheet programs do.
    auto taken = [&](const QString& n) {
        for (const auto& s : to.sheets)
            if (q(s->name).compare(n, Qt::CaseInsensitive) == 0)
                return true;
        for (const OtherSheet& o : to.otherSheets)
            if (q(o.name).compare(n, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    QString name = q(src.name);
    for (int k = 2; taken(name); ++k) {
        const QString suffix = QStringLiteral(" (%1)").arg(k);
        name = q(src.name).left(31 - suffix.size()) + suffix;
    }
    copy->name = name.toStdString();
    // Tables and pivot tables carry workbook-wide names and caches; a second copy of one would make
    // the file invalid, so their cells come as they are and the objects stay behind.
    // Threaded comments hang on the workbook's list of persons and carry ids of their own; the
    // plain comment written beside each of them comes along instead.
    copy->rels.erase(std::remove_if(copy->rels.begin(), copy->rels.end(),
                                    [](const Relationship& r) { return r.type.ends_with("/threadedComment"); }),
                     copy->rels.end());
    const size_t relCount = copy->rels.size();
    copy->rels.erase(std::remove_if(copy->rels.begin(), copy->rels.end(),
                                    [](const Relationship& r) {
                                        return r.type.ends_with("/table") || r.type.ends_with("/pivotTable");
                                    }),
                     copy->rels.end());
    if (copy->rels.size() != relCount) {
        copy->removeExtra("tableParts");
        if (m_ref.book().shared().warn)
            m_ref.book().shared().warn(
                QStringLiteral("%1 파일 [%2] 시트: 표와 피벗 테이블은 시트 복사로 옮기지 않고 셀 내용만 복사하였습니다")
                    .arg(m_ref.book().name(), q(src.name)));
    }
    // Drawings, pictures and comments: copies of their own, under names free in the target.
    to.adoptParts(from, copy->rels);
    // The copy's charts show the copy's cells, as its formulas refer to the copy.
    to.renameSheetInCharts(src.name, copy->name, &copy->rels);
    // Names local to the sheet (print area, print titles) come along, pointing at the copy.
    std::vector<DefinedName> added;
    for (const DefinedName& n : from.names) {
        if (n.scope != &src)
            continue;
        DefinedName d = n;
        d.scope = copy.get();
        added.push_back(std::move(d));
    }
    if (sameBook) {
        const std::string oldRef = quoteSheetName(src.name) + "!";
        const std::string newRef = quoteSheetName(copy->name) + "!";
        for (DefinedName& d : added)
            for (size_t p = d.text.find(oldRef); p != std::string::npos; p = d.text.find(oldRef, p + newRef.size()))
                d.text.replace(p, oldRef.size(), newRef);
    } else {
        // Rules that name sheets left behind are settled; formulas the copy cannot keep become
        // their values. Each kind of change is one line of the log.
        const SettledRules settled = settleSheetsLeftBehind(*copy, src, from, to, added);
        detachFormulas(*copy, src, from, settled.droppedNames);
        if (const WarningSink& warn = m_ref.book().shared().warn)
            for (const QString& change : settled.changes)
                warn(QStringLiteral("%1 파일 [%2] 시트: ").arg(m_ref.book().name(), q(src.name)) + change);
    }
    const int at = to.sheetIndexOf(&anchor) + 1;
    to.sheets.insert(to.sheets.begin() + at, copy);
    // The copy stands right after its anchor, before any chart sheet that followed the anchor.
    for (OtherSheet& o : to.otherSheets)
        if (o.before >= static_cast<size_t>(at))
            ++o.before;
    for (DefinedName& d : added)
        to.names.push_back(std::move(d));
    target->m_ref.book().activate(copy.get());
    if (auto app = target->m_ref.book().app())
        app->setActive(target->m_ref.bookPtr());
}

class XlsxAutomation : public ExcelAutomation {
public:
    explicit XlsxAutomation(PrintSink printSink) : m_shared(std::make_shared<Shared>())
    {
        m_shared->print = std::move(printSink);
    }
    ApplicationPtr createApplication() override { return std::make_shared<XApplication>(m_shared); }
    void setWarningSink(std::function<void(const QString&)> sink) override { m_shared->warn = std::move(sink); }
    void setDesktopOpener(std::function<void(const QString&)> opener) override { m_shared->opener = std::move(opener); }

private:
    std::shared_ptr<Shared> m_shared;
};

} // namespace

namespace {

// Runs, checks and comparisons open and close hundreds of small workbooks in a row. glibc hands the
// freed top of the heap back to the system after each one (a workbook's model and XML are a few
// hundred KB, above its default 128 KB threshold) and takes it again for the next, which costs
// nearly as much as reading the workbook. Freed memory up to 64 MB is kept for reuse instead; the
// process never holds more than that beyond what it uses.
// Setting that threshold also stops glibc from raising its mmap threshold as blocks are freed, so
// every block above 128 KB would be mapped and unmapped each time: zlib's buffers for each zip
// entry are, and a package of thousands of parts paid for two system calls and page faults per
// part. Blocks up to 4 MB come from the heap instead; larger ones are still mapped and go back to
// the system when freed.
void keepFreedMemoryForReuse()
{
#ifdef __GLIBC__
    static const bool once =
        mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024) != 0 && mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024) != 0;
    (void)once;
#endif
}

} // namespace

std::unique_ptr<ExcelAutomation> createXlsxAutomation(PrintSink printSink)
{
    keepFreedMemoryForReuse();
    return std::make_unique<XlsxAutomation>(std::move(printSink));
}

} // namespace gatherly
