// The "취합 암호" button: the collection passwords dialog over the window, its outcome kept for
// the session (and in the secret store with "암호 기억").
#include "shell/gui/main_form.h"
#include "shell/gui/password_dialog.h"
#include "extras/gui/help_window.h"

namespace gatherly {

void Tf_mainform::editCollectionPasswords()
{
    PasswordDialog dialog(m_collectionPasswords->passwords(), m_collectionPasswords->remembered(),
                          m_collectionPasswords->resultPassword(), this);
    dialog.setProperty(kHelpTopicProperty, help_topic::kPasswords);
    if (dialog.exec() != QDialog::Accepted)
        return;
    m_collectionPasswords->set(dialog.passwords(), dialog.remember(), dialog.resultPassword());
    const int count = static_cast<int>(m_collectionPasswords->passwords().size());
    showStatusNotice(count == 0 ? QStringLiteral("취합 암호가 없습니다.")
                                : QStringLiteral("취합 암호 %1개를 이 세션 동안 씁니다.").arg(count));
}

} // namespace gatherly
