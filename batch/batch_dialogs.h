#pragma once
// The answers of the batch mode: message boxes are written to standard error and answered OK,
// questions are answered Yes (and written there too, with the answer), the save dialog returns the
// --out path once when one was given and is cancelled otherwise (so a save that fails is not tried
// again on the same path), every other dialog is cancelled.

#include "core/dialogs.h"

#include <cstdio>

namespace gatherly {

class BatchDialogs final : public Dialogs {
public:
    explicit BatchDialogs(QString savePath, std::FILE* out = stderr) : m_savePath(std::move(savePath)), m_out(out) {}

    void message(const QString& text, MessageIcon icon, const QString& title) override;
    bool askYesNo(const QString& text, const QString& title) override;
    bool askOkCancel(const QString& text, const QString& title) override;
    std::optional<QString> openFile(const FileDialogOptions& options) override;
    std::optional<QString> saveFile(const FileDialogOptions& options) override;
    std::optional<QString> pickFolder(const QString& title, const QString& startFolder) override;
    std::optional<QString> inputText(const QString& title, const QString& prompt, const QString& initial) override;

private:
    void write(const QString& line);

    QString m_savePath;
    bool m_saveAnswered = false;
    std::FILE* m_out;
};

} // namespace gatherly
