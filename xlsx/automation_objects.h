// The objects of the engine's automation interface (application, workbook, sheet, range, page
// setup) and what they share (the engine's own clipboard, the warning sink, per-cell findings).
// Internal to xlsx/: xlsx_automation.cpp opens, caches and saves workbooks, xlsx_range.cpp holds the
// cell and range operations, xlsx_sheet.cpp the operations on whole sheets.
#pragma once

#include "xlsx/xlsx_automation.h"

#include "xlsx/crypto/password_book.h"
#include "xlsx/file_io.h"
#include "xlsx/formula.h"
#include "xlsx/print_out.h"
#include "xlsx/read_ahead.h"
#include "xlsx/sheet_copy_rules.h"
#include "xlsx/workbook_model.h"
#include "xlsx/xml_util.h"

#include <QFileInfo>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace gatherly::automation_detail {

using namespace gatherly::xlsx;

[[noreturn]] inline void fail(const QString& message)
{
    throw AutomationError(message);
}

inline QString q(const std::string& s)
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
    // Shared with the reading-ahead workers, which open encrypted workbooks too.
    std::shared_ptr<xlsx::crypto::PasswordBook> passwords = std::make_shared<xlsx::crypto::PasswordBook>();
};

class XApplication;
class XWorkbook;

inline bool validSheetName(const QString& name, QString* why)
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
    void setPassword(const QString& password) override { model().password = password; }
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
        // A formula whose value is the empty text (="") has a value: that text.
        case CellType::Empty: return c->emptyText ? QVariant(QString(QLatin1String(""))) : QVariant();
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
        // So do the rules of every sheet: validations, conditional formats, links to places.
        for (const auto& sheet : m.sheets)
            renameSheetInRules(*sheet, oldName, newName);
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

} // namespace gatherly::automation_detail
