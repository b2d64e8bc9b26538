// The collection passwords dialog: a masked list with add and remove, "암호 기억", and the result
// password given twice, refused in the dialog itself when the two differ.
#include "shell/gui/password_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace gatherly {

namespace {

QLineEdit* secretField(QWidget* parent, const QString& name)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setEchoMode(QLineEdit::Password);
    field->setAccessibleName(name);
    return field;
}

} // namespace

PasswordDialog::PasswordDialog(const QStringList& passwords, bool remember, const QString& resultPassword,
                               QWidget* parent)
    : QDialog(parent), m_passwords(passwords)
{
    setObjectName(QStringLiteral("PasswordDialog"));
    setWindowTitle(QStringLiteral("취합 암호"));
    auto* column = new QVBoxLayout(this);
    auto* intro = new QLabel(QStringLiteral("암호로 보호된 통합 문서를 열 암호입니다. 통합 문서마다 목록의 암호를 "
                                            "차례로 대어 보고, 연 암호를 먼저 씁니다."),
                             this);
    intro->setWordWrap(true);
    column->addWidget(intro);

    auto* entryRow = new QHBoxLayout;
    m_entry = secretField(this, QStringLiteral("암호 입력"));
    auto* add = new QPushButton(QStringLiteral("추가"), this);
    add->setObjectName(QStringLiteral("addPassword"));
    add->setAccessibleName(QStringLiteral("암호 추가"));
    entryRow->addWidget(m_entry, 1);
    entryRow->addWidget(add);
    column->addLayout(entryRow);

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("passwordList"));
    m_list->setAccessibleName(QStringLiteral("암호 목록"));
    m_list->setMaximumHeight(120);
    auto* remove = new QPushButton(QStringLiteral("삭제"), this);
    remove->setObjectName(QStringLiteral("removePassword"));
    remove->setAccessibleName(QStringLiteral("선택한 암호 삭제"));
    auto* listRow = new QHBoxLayout;
    listRow->addWidget(m_list, 1);
    listRow->addWidget(remove, 0, Qt::AlignTop);
    column->addLayout(listRow);

    m_remember = new QCheckBox(QStringLiteral("암호 기억"), this);
    m_remember->setObjectName(QStringLiteral("rememberPasswords"));
    m_remember->setAccessibleName(QStringLiteral("암호 기억"));
    m_remember->setToolTip(QStringLiteral("이 프로젝트의 암호를 데스크톱의 비밀번호 저장소에 보관합니다."));
    m_remember->setChecked(remember);
    column->addWidget(m_remember);

    m_encryptResult = new QCheckBox(QStringLiteral("결과 파일 암호"), this);
    m_encryptResult->setObjectName(QStringLiteral("encryptResult"));
    m_encryptResult->setAccessibleName(QStringLiteral("결과 파일 암호"));
    m_encryptResult->setChecked(!resultPassword.isEmpty());
    column->addWidget(m_encryptResult);
    auto* form = new QFormLayout;
    m_result = secretField(this, QStringLiteral("결과 파일 암호 입력"));
    m_resultAgain = secretField(this, QStringLiteral("결과 파일 암호 확인"));
    m_result->setText(resultPassword);
    m_resultAgain->setText(resultPassword);
    form->addRow(QStringLiteral("암호"), m_result);
    form->addRow(QStringLiteral("암호 확인"), m_resultAgain);
    column->addLayout(form);

    m_problem = new QLabel(this);
    m_problem->setObjectName(QStringLiteral("passwordProblem"));
    m_problem->setAccessibleName(QStringLiteral("암호 입력 오류"));
    m_problem->setStyleSheet(QStringLiteral("color: #b00020"));
    column->addWidget(m_problem);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setAccessibleName(QStringLiteral("확인"));
    buttons->button(QDialogButtonBox::Cancel)->setAccessibleName(QStringLiteral("취소"));
    column->addWidget(buttons);

    auto enableResult = [this] {
        m_result->setEnabled(m_encryptResult->isChecked());
        m_resultAgain->setEnabled(m_encryptResult->isChecked());
    };
    enableResult();
    connect(m_encryptResult, &QCheckBox::toggled, this, enableResult);
    connect(add, &QPushButton::clicked, this, &PasswordDialog::addEntered);
    connect(m_entry, &QLineEdit::returnPressed, this, &PasswordDialog::addEntered);
    connect(remove, &QPushButton::clicked, this, &PasswordDialog::removeSelected);
    connect(buttons, &QDialogButtonBox::accepted, this, &PasswordDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &PasswordDialog::reject);
    showList();
}

void PasswordDialog::showList()
{
    m_list->clear();
    for (int i = 0; i < m_passwords.size(); ++i)
        m_list->addItem(QStringLiteral("암호 %1 (%2자)").arg(i + 1).arg(m_passwords[i].size()));
}

void PasswordDialog::addEntered()
{
    const QString entered = m_entry->text();
    m_entry->clear();
    if (entered.isEmpty()) {
        m_problem->setText(QStringLiteral("추가할 암호를 입력하십시오."));
        return;
    }
    if (m_passwords.contains(entered)) {
        m_problem->setText(QStringLiteral("이미 목록에 있는 암호입니다."));
        return;
    }
    m_problem->clear();
    m_passwords << entered;
    showList();
}

void PasswordDialog::removeSelected()
{
    const int row = m_list->currentRow();
    if (row < 0 || row >= m_passwords.size()) {
        m_problem->setText(QStringLiteral("삭제할 암호를 목록에서 고르십시오."));
        return;
    }
    m_problem->clear();
    m_passwords.removeAt(row);
    showList();
}

bool PasswordDialog::remember() const
{
    return m_remember->isChecked();
}

QString PasswordDialog::resultPassword() const
{
    return m_encryptResult->isChecked() ? m_result->text() : QString();
}

void PasswordDialog::accept()
{
    // A password typed but not added is what the user meant to add.
    if (!m_entry->text().isEmpty())
        addEntered();
    if (m_encryptResult->isChecked()) {
        if (m_result->text().isEmpty()) {
            m_problem->setText(QStringLiteral("결과 파일 암호를 입력하십시오."));
            return;
        }
        if (m_result->text() != m_resultAgain->text()) {
            m_problem->setText(QStringLiteral("결과 파일 암호가 서로 다릅니다. 같은 암호를 두 번 입력하십시오."));
            m_resultAgain->clear();
            return;
        }
    }
    QDialog::accept();
}

} // namespace gatherly
