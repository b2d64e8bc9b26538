#pragma once
// The dialog of the collection's passwords ("취합 암호"): the short list tried on encrypted
// workbooks, "암호 기억", and "결과 파일 암호" typed twice. Entries are never shown in clear.

#include <QDialog>
#include <QStringList>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;

namespace gatherly {

class PasswordDialog : public QDialog {
    Q_OBJECT

public:
    PasswordDialog(const QStringList& passwords, bool remember, const QString& resultPassword,
                   QWidget* parent = nullptr);

    QStringList passwords() const { return m_passwords; }
    bool remember() const;
    // Empty when the result is to stay plain.
    QString resultPassword() const;

    void accept() override;

private:
    void addEntered();
    void removeSelected();
    void showList();

    QStringList m_passwords;
    QLineEdit* m_entry;
    QListWidget* m_list;
    QCheckBox* m_remember;
    QCheckBox* m_encryptResult;
    QLineEdit* m_result;
    QLineEdit* m_resultAgain;
    QLabel* m_problem;
};

} // namespace gatherly
