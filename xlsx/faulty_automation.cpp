/*
 * Wraps each object the inner automation engine hands out (application, workbooks, worksheets,
 * ranges, page setups) in a decorator that counts every call under an operation name and, on a
 * planted call number, throws AutomationError before forwarding. All wrappers hold one State
 * through a shared_ptr, so counts run across every object and every thread that uses them. failOn
 * and callCount touch that State under the same mutex as the counting. Each object a wrapped call
 * returns is wrapped in turn, so a test that starts from createApplication stays inside the
 * decorator for the whole run.
 */
#include "xlsx/faulty_automation.h"

#include <mutex>
#include <vector>

namespace gatherly {

// Shared by every object of the decorated engine, and so by the checks' reading threads.
struct FaultyAutomation::State {
    // The mutex guards both maps: counts holds the number of calls per operation name so far, and
    // faults holds the (call number, message) pairs planted for each name.
    std::mutex mutex;
    std::map<QString, int> counts;
    std::map<QString, std::vector<std::pair<int, QString>>> faults;

    // The call is counted first, then the new count is compared with the planted faults. The count
    // stays raised even when it throws, so a retry is the next call. Example: failOn("Value", 3,
    // m) lets the first two reads or writes of any range's value pass, and the third throws m.
    void hit(const char* operation)
    {
        const QString op = QString::fromLatin1(operation);
        const std::lock_guard<std::mutex> lock(mutex);
        const int n = ++counts[op];
        auto it = faults.find(op);
        if (it == faults.end())
            return;
        // With two faults planted on the same call number, the one planted first is thrown.
        for (const auto& [nth, message] : it->second)
            if (nth == n)
                throw AutomationError(message);
    }
};

namespace {

using State = FaultyAutomation::State;
using StatePtr = std::shared_ptr<State>;

// Each property counts under its own "PageSetup." name, apart from the "PageSetup" call on the
// sheet that handed out this object.
class FPageSetup : public ExcelPageSetup {
public:
    FPageSetup(PageSetupPtr inner, StatePtr s) : m_in(std::move(inner)), m_s(std::move(s)) {}
    // The comma operator runs hit before the inner call, so a planted fault throws before the real
    // engine is reached.
    int orientation() const override { return (m_s->hit("PageSetup.Orientation"), m_in->orientation()); }
    void setOrientation(int v) override { m_s->hit("PageSetup.Orientation"), m_in->setOrientation(v); }
    double leftMargin() const override { return (m_s->hit("PageSetup.LeftMargin"), m_in->leftMargin()); }
    void setLeftMargin(double v) override { m_s->hit("PageSetup.LeftMargin"), m_in->setLeftMargin(v); }
    double rightMargin() const override { return (m_s->hit("PageSetup.RightMargin"), m_in->rightMargin()); }
    void setRightMargin(double v) override { m_s->hit("PageSetup.RightMargin"), m_in->setRightMargin(v); }
    double footerMargin() const override { return (m_s->hit("PageSetup.FooterMargin"), m_in->footerMargin()); }
    void setFooterMargin(double v) override { m_s->hit("PageSetup.FooterMargin"), m_in->setFooterMargin(v); }
    int zoom() const override { return (m_s->hit("PageSetup.Zoom"), m_in->zoom()); }
    void setZoom(int v) override { m_s->hit("PageSetup.Zoom"), m_in->setZoom(v); }
    int paperSize() const override { return (m_s->hit("PageSetup.PaperSize"), m_in->paperSize()); }
    void setPaperSize(int v) override { m_s->hit("PageSetup.PaperSize"), m_in->setPaperSize(v); }

private:
    PageSetupPtr m_in;
    StatePtr m_s;
};

class FRange : public ExcelRange {
public:
    FRange(RangePtr inner, StatePtr s) : m_in(std::move(inner)), m_s(std::move(s)) {}
    void copy() override { m_s->hit("Range.Copy"), m_in->copy(); }
    void select() override { m_s->hit("Range.Select"), m_in->select(); }
    // endUpRow counts as "End" and numbers as "Numbers"; formula and setFormula share the
    // "Formula" counter.
    int endUpRow() const override { return (m_s->hit("End"), m_in->endUpRow()); }
    double columnWidth() const override { return (m_s->hit("ColumnWidth"), m_in->columnWidth()); }
    void setColumnWidth(double w) override { m_s->hit("ColumnWidth"), m_in->setColumnWidth(w); }
    double rowHeight() const override { return (m_s->hit("RowHeight"), m_in->rowHeight()); }
    void setRowHeight(double h) override { m_s->hit("RowHeight"), m_in->setRowHeight(h); }
    void setFormula(const QString& f) override { m_s->hit("Formula"), m_in->setFormula(f); }
    QVariant value() const override { return (m_s->hit("Value"), m_in->value()); }
    void setValue(const QVariant& v) override { m_s->hit("Value"), m_in->setValue(v); }
    std::vector<double> numbers() const override { return (m_s->hit("Numbers"), m_in->numbers()); }
    QString formula() const override { return (m_s->hit("Formula"), m_in->formula()); }
    void setInteriorColorIndex(int i) override { m_s->hit("Interior.ColorIndex"), m_in->setInteriorColorIndex(i); }
    QString address() const override { return (m_s->hit("Address"), m_in->address()); }

private:
    RangePtr m_in;
    StatePtr m_s;
};

// Declared ahead because a worksheet's workbook() must wrap a workbook before FWorkbook is
// defined.
WorkbookPtr wrapBook(WorkbookPtr inner, const StatePtr& s);

class FWorksheet : public ExcelWorksheet {
public:
    FWorksheet(WorksheetPtr inner, StatePtr s) : m_in(std::move(inner)), m_s(std::move(s)) {}
    ExcelWorksheet& inner() const { return *m_in; }
    QString name() const override { return (m_s->hit("Name"), m_in->name()); }
    void setName(const QString& n) override { m_s->hit("Name"), m_in->setName(n); }
    RangePtr range(const QString& a) override { return (m_s->hit("Range"), wrap(m_in->range(a))); }
    RangePtr cells(int r, int c) override { return (m_s->hit("Cells"), wrap(m_in->cells(r, c))); }
    RangePtr columns(int c) override { return (m_s->hit("Columns"), wrap(m_in->columns(c))); }
    RangePtr rows(int r) override { return (m_s->hit("Rows"), wrap(m_in->rows(r))); }
    RangePtr rows(const QString& span) override { return (m_s->hit("Rows"), wrap(m_in->rows(span))); }
    RangePtr usedRange() override { return (m_s->hit("UsedRange"), wrap(m_in->usedRange())); }
    QStringList mergeAreas() const override { return (m_s->hit("MergeArea"), m_in->mergeAreas()); }
    PageSetupPtr pageSetup() override
    {
        m_s->hit("PageSetup");
        return std::make_shared<FPageSetup>(m_in->pageSetup(), m_s);
    }
    void select() override { m_s->hit("Select"), m_in->select(); }
    void activate() override { m_s->hit("Activate"), m_in->activate(); }
    void paste() override { m_s->hit("Paste"), m_in->paste(); }
    // A sheet this decorator handed out is unwrapped, so the inner engine receives its own sheet
    // object; any other sheet is passed on as it is.
    void copyAfter(ExcelWorksheet& after) override
    {
        m_s->hit("Copy");
        auto* wrapped = dynamic_cast<FWorksheet*>(&after);
        m_in->copyAfter(wrapped ? wrapped->inner() : after);
    }
    void unprotect() override { m_s->hit("Unprotect"), m_in->unprotect(); }
    void deleteSheet() override { m_s->hit("Delete"), m_in->deleteSheet(); }
    void printOut() override { m_s->hit("PrintOut"), m_in->printOut(); }
    WorkbookPtr workbook() const override { return (m_s->hit("Workbook"), wrapBook(m_in->workbook(), m_s)); }

private:
    // Every range a sheet returns is wrapped with the same State, so its calls are counted as
    // well.
    RangePtr wrap(RangePtr r) const { return std::make_shared<FRange>(std::move(r), m_s); }
    WorksheetPtr m_in;
    StatePtr m_s;
};

WorksheetPtr wrapSheet(WorksheetPtr inner, const StatePtr& s)
{
    return std::make_shared<FWorksheet>(std::move(inner), s);
}

class FWorkbook : public ExcelWorkbook {
public:
    FWorkbook(WorkbookPtr inner, StatePtr s) : m_in(std::move(inner)), m_s(std::move(s)) {}
    WorksheetPtr worksheet(int i) override { return (m_s->hit("Worksheets"), wrapSheet(m_in->worksheet(i), m_s)); }
    WorksheetPtr worksheet(const QString& n) override
    {
        return (m_s->hit("Worksheets"), wrapSheet(m_in->worksheet(n), m_s));
    }
    WorksheetPtr sheet(int i) override { return (m_s->hit("Sheets"), wrapSheet(m_in->sheet(i), m_s)); }
    int sheetCount() const override { return (m_s->hit("Sheets.Count"), m_in->sheetCount()); }
    WorksheetPtr activeSheet() override { return (m_s->hit("ActiveSheet"), wrapSheet(m_in->activeSheet(), m_s)); }
    void saveAs(const QString& p) override { m_s->hit("SaveAs"), m_in->saveAs(p); }
    // Forwards without a hit: this call has no count and no fault can be planted on it.
    void setPassword(const QString& p) override { m_in->setPassword(p); }
    void close() override { m_s->hit("Close"), m_in->close(); }
    QString name() const override { return (m_s->hit("Workbook.Name"), m_in->name()); }
    QString fullName() const override { return (m_s->hit("FullName"), m_in->fullName()); }

private:
    WorkbookPtr m_in;
    StatePtr m_s;
};

WorkbookPtr wrapBook(WorkbookPtr inner, const StatePtr& s)
{
    return std::make_shared<FWorkbook>(std::move(inner), s);
}

class FApplication : public ExcelApplication {
public:
    FApplication(ApplicationPtr inner, StatePtr s) : m_in(std::move(inner)), m_s(std::move(s)) {}
    bool displayAlerts() const override { return (m_s->hit("DisplayAlerts"), m_in->displayAlerts()); }
    void setDisplayAlerts(bool on) override { m_s->hit("DisplayAlerts"), m_in->setDisplayAlerts(on); }
    bool visible() const override { return (m_s->hit("Visible"), m_in->visible()); }
    void setVisible(bool on) override { m_s->hit("Visible"), m_in->setVisible(on); }
    void setCutCopyMode(bool on) override { m_s->hit("CutCopyMode"), m_in->setCutCopyMode(on); }
    void quit() override { m_s->hit("Quit"), m_in->quit(); }
    WorkbookPtr addWorkbook() override { return (m_s->hit("Workbooks.Add"), wrapBook(m_in->addWorkbook(), m_s)); }
    WorkbookPtr openWorkbook(const QString& p) override
    {
        return (m_s->hit("Workbooks.Open"), wrapBook(m_in->openWorkbook(p), m_s));
    }
    WorkbookPtr activeWorkbook() override
    {
        return (m_s->hit("ActiveWorkbook"), wrapBook(m_in->activeWorkbook(), m_s));
    }
    WorksheetPtr activeSheet() override { return (m_s->hit("ActiveSheet"), wrapSheet(m_in->activeSheet(), m_s)); }
    int activeWindowZoom() const override { return (m_s->hit("Zoom"), m_in->activeWindowZoom()); }
    void setActiveWindowZoom(int p) override { m_s->hit("Zoom"), m_in->setActiveWindowZoom(p); }
    // Forwarded uncounted, like setPassword.
    void readAhead(const QStringList& paths, ReadAheadCores cores) override { m_in->readAhead(paths, cores); }

private:
    ApplicationPtr m_in;
    StatePtr m_s;
};

} // namespace

// The State is made here and passed to every wrapper, and each wrapper's shared_ptr keeps it alive
// after the decorator itself is gone.
FaultyAutomation::FaultyAutomation(std::unique_ptr<ExcelAutomation> inner)
    : m_inner(std::move(inner)), m_state(std::make_shared<State>())
{
}

FaultyAutomation::~FaultyAutomation() = default;

// Takes the lock that hit takes, so faults can be planted while other threads make calls. nthCall
// is compared with the count after it is raised, so 1 means the first call; a fault planted after
// its call number has passed never fires.
void FaultyAutomation::failOn(const QString& operation, int nthCall, const QString& message)
{
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->faults[operation].emplace_back(nthCall, message);
}

// An operation that was never called, or that no wrapper names, reports 0.
int FaultyAutomation::callCount(const QString& operation) const
{
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    auto it = m_state->counts.find(operation);
    return it == m_state->counts.end() ? 0 : it->second;
}

// "CreateObject" is counted before the inner engine is asked, so a fault on it means no
// application is created.
ApplicationPtr FaultyAutomation::createApplication()
{
    m_state->hit("CreateObject");
    return std::make_shared<FApplication>(m_inner->createApplication(), m_state);
}

// The three setters forward to the inner engine uncounted.
void FaultyAutomation::setWarningSink(std::function<void(const QString&)> sink)
{
    m_inner->setWarningSink(std::move(sink));
}

void FaultyAutomation::setDesktopOpener(std::function<void(const QString&)> opener)
{
    m_inner->setDesktopOpener(std::move(opener));
}

void FaultyAutomation::setPasswords(const QStringList& passwords)
{
    m_inner->setPasswords(passwords);
}

} // namespace gatherly
