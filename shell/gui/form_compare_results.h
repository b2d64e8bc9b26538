#pragma once
// The form comparison's result in the window: one row per workbook that differs from the first (or
// cannot be read), with its place in the list, its name and a short summary; the lines of the
// selected workbook below, as the log has them. Not modal: the user goes on with the list beside it.

#include "workbooks/form_compare.h"

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace gatherly {

class FormCompareResultsDialog : public QDialog {
    Q_OBJECT
public:
    FormCompareResultsDialog(const QString& firstName, const QList<FormCompareEntry>& entries,
                             QWidget* parent = nullptr);

    QTableWidget* table() const { return m_table; }
    QPlainTextEdit* details() const { return m_details; }

private:
    void showDetailsOf(int row);

    QList<FormCompareEntry> m_entries;
    QLabel* m_heading = nullptr;
    QTableWidget* m_table = nullptr;
    QPlainTextEdit* m_details = nullptr;
    QPushButton* m_close = nullptr;
};

} // namespace gatherly
