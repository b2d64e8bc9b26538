#include "shell/gui/form_compare_results.h"

#include "extras/gui/help_window.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace gatherly {

FormCompareResultsDialog::FormCompareResultsDialog(const QString& firstName, const QList<FormCompareEntry>& entries,
                                                   QWidget* parent)
    : QDialog(parent), m_entries(entries)
{
    setObjectName(QStringLiteral("FormCompareResults"));
    setWindowTitle(QStringLiteral("서식비교 결과"));
    setProperty(kHelpTopicProperty, help_topic::kFormCompare);
    setAttribute(Qt::WA_DeleteOnClose);

    m_heading = new QLabel(
        QStringLiteral("첫 파일(%1)과 서식이 다르거나 읽을 수 없는 파일 %2개").arg(firstName).arg(entries.size()),
        this);
    m_heading->setWordWrap(true);
    m_heading->setAccessibleName(QStringLiteral("서식비교 결과 요약"));

    m_table = new QTableWidget(int(entries.size()), 3, this);
    m_table->setObjectName(QStringLiteral("formCompareTable"));
    m_table->setAccessibleName(QStringLiteral("서식이 다른 파일 목록"));
    m_table->setAccessibleDescription(QStringLiteral("파일을 고르면 아래에 차이가 모두 나옵니다"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("순서"), QStringLiteral("파일"), QStringLiteral("요약")});
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setStretchLastSection(true);
    for (int row = 0; row < entries.size(); ++row) {
        const FormCompareEntry& entry = entries.at(row);
        // The place in the aggregation list, counted from 1 as the list shows it.
        auto* place = new QTableWidgetItem(QString::number(entry.index + 1));
        place->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_table->setItem(row, 0, place);
        m_table->setItem(row, 1, new QTableWidgetItem(entry.name));
        auto* summary = new QTableWidgetItem(entry.summary);
        summary->setToolTip(entry.summary);
        m_table->setItem(row, 2, summary);
    }

    auto* detailsLabel = new QLabel(QStringLiteral("선택한 파일의 차이(&D):"), this);
    m_details = new QPlainTextEdit(this);
    m_details->setObjectName(QStringLiteral("formCompareDetails"));
    m_details->setReadOnly(true);
    m_details->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_details->setAccessibleName(QStringLiteral("선택한 파일의 차이"));
    detailsLabel->setBuddy(m_details);

    auto* buttons = new QDialogButtonBox(this);
    m_close = buttons->addButton(QStringLiteral("닫기"), QDialogButtonBox::RejectRole);
    m_close->setAccessibleName(QStringLiteral("서식비교 결과 닫기"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_heading);
    layout->addWidget(m_table, 3);
    layout->addWidget(detailsLabel);
    layout->addWidget(m_details, 2);
    layout->addWidget(buttons);

    connect(m_table, &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) { showDetailsOf(row); });
    if (!entries.isEmpty())
        m_table->selectRow(0);
    showDetailsOf(m_table->currentRow());
    // Within a 1,024 x 768 screen beside the main window's list.
    resize(760, 500);
}

void FormCompareResultsDialog::showDetailsOf(int row)
{
    m_details->setPlainText(row >= 0 && row < m_entries.size() ? m_entries.at(row).lines.join(QLatin1Char('\n'))
                                                               : QString());
}

} // namespace gatherly
