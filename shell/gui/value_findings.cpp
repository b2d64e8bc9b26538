#include "shell/gui/value_findings.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace gatherly {

ValueFindingsWindow::ValueFindingsWindow(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("valueFindingsWindow"));
    setWindowTitle(QStringLiteral("값검사 결과"));
    setAccessibleName(windowTitle());
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    summary = new QLabel(this);
    summary->setObjectName(QStringLiteral("valueFindingsSummary"));
    summary->setAccessibleName(QStringLiteral("값검사 요약"));
    layout->addWidget(summary);
    table = new QTableWidget(0, 4, this);
    table->setObjectName(QStringLiteral("valueFindingsTable"));
    table->setAccessibleName(QStringLiteral("값검사에서 찾은 셀"));
    table->setHorizontalHeaderLabels(
        {QStringLiteral("파일"), QStringLiteral("셀"), QStringLiteral("값"), QStringLiteral("취합하면")});
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setWordWrap(false);
    table->verticalHeader()->setVisible(false);
    table->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(table, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    QPushButton* close = buttons->button(QDialogButtonBox::Close);
    close->setText(QStringLiteral("닫기"));
    close->setAccessibleName(QStringLiteral("값검사 결과 닫기"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    layout->addWidget(buttons);
    // Within a 1,024 x 768 screen, beside the main window's own frame.
    resize(880, 480);
}

void ValueFindingsWindow::showFindings(const QList<ValueFinding>& findings, int flaggedCount, int cellCount)
{
    summary->setText(QStringLiteral("숫자 자리에 숫자가 아닌 값이 있거나 읽을 수 없는 파일 %1개, 셀 %2개")
                         .arg(flaggedCount)
                         .arg(cellCount));
    table->setRowCount(0);
    table->setRowCount(int(findings.size()));
    for (int row = 0; row < findings.size(); ++row) {
        const ValueFinding& f = findings.at(row);
        const QStringList texts{f.file, f.cell, f.held, f.effect};
        for (int column = 0; column < texts.size(); ++column) {
            auto* item = new QTableWidgetItem(texts.at(column));
            item->setToolTip(texts.at(column));
            table->setItem(row, column, item);
        }
    }
    table->resizeColumnsToContents();
    show();
    raise();
    activateWindow();
}

} // namespace gatherly
