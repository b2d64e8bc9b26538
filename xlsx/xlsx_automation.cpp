// The engine behind ExcelAutomation: the application, opening a workbook (reading it, or taking it
// from the reading-ahead worker) and keeping it open, saving and closing it.
#include "xlsx/archive_entry.h"
#include "xlsx/automation_objects.h"
#include "xlsx/crypto/encrypted_package.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace gatherly::automation_detail {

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
        if (!m.password.isEmpty())
            bytes = xlsx::crypto::encryptPackage(bytes, m.password);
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

namespace {

// Reads and parses the workbook at `path`; what goes wrong is the message its opening fails with.
// Touches nothing but the file and the model it builds: a reading-ahead worker runs it too. With
// `valuesOf`, only the sheets it accepts are read, for their values.
LoadedWorkbook loadWorkbook(const QString& path, xlsx::crypto::PasswordBook& passwords,
                            const std::function<bool(const std::string&)>* valuesOf = nullptr)
{
    LoadedWorkbook loaded;
    loaded.stamp = FileStamp::of(path);
    const QFileInfo info(path);
    const auto entry = splitArchiveEntryPath(path);
    const bool inArchive = entry && !info.exists();
    // An archive's entry is named with its archive: "보관함.zip › 1지역/가람초.xlsx".
    const QString fileName =
        inArchive ? joinArchiveEntryPath(QFileInfo(entry->archive).fileName(), entry->entry) : info.fileName();
    if (inArchive) {
        // Read below from the archive.
    } else if (!info.exists()) {
        loaded.error = QStringLiteral("%1 파일을 열 수 없습니다: 파일이 없습니다").arg(path);
        return loaded;
    }
    if (!inArchive && info.isDir()) {
        loaded.error = QStringLiteral("%1 파일을 열 수 없습니다: 폴더입니다").arg(path);
        return loaded;
    }
    // A named pipe or a device would block the read or never end; only regular files are workbooks.
    if (!inArchive && !info.isFile()) {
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
        // An encrypted workbook becomes its plain package here, in memory; the rest never knows.
        QString password;
        bytes = passwords.plainPackage(info.absoluteFilePath(), std::move(bytes), &password);
        LoadBudget budget(LoadBudget::forFile(bytes.size()));
        auto package = openZipPackage(std::move(bytes));
        loaded.model = valuesOf ? WorkbookModel::loadValues(*package, *valuesOf) : WorkbookModel::load(*package);
        loaded.model->password = password;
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

} // namespace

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
        loaded = loadWorkbook(path, *m_shared->passwords, valuesOf);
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
            paths, [passwords = m_shared->passwords](const QString& path) { return loadWorkbook(path, *passwords); }, 3,
            workers);
}

} // namespace gatherly::automation_detail

namespace gatherly {

using namespace gatherly::automation_detail;

namespace {

class XlsxAutomation : public ExcelAutomation {
public:
    explicit XlsxAutomation(PrintSink printSink) : m_shared(std::make_shared<Shared>())
    {
        m_shared->print = std::move(printSink);
    }
    ApplicationPtr createApplication() override { return std::make_shared<XApplication>(m_shared); }
    void setWarningSink(std::function<void(const QString&)> sink) override { m_shared->warn = std::move(sink); }
    void setDesktopOpener(std::function<void(const QString&)> opener) override { m_shared->opener = std::move(opener); }
    void setPasswords(const QStringList& passwords) override { m_shared->passwords->setPasswords(passwords); }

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
