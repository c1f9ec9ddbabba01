#pragma once

#include "platform/credentials_prompt.h"

#include <QDialog>

class QLineEdit;
class QLabel;

namespace quillex::ui {

// Asks for the user name and password of a web space that answered 401.
// Enter in an edit moves on to the next control instead of closing.
class CredentialsDialog final : public QDialog {
    Q_OBJECT
public:
    explicit CredentialsDialog(const QString& url, QWidget* parent = nullptr);

    QString userName() const;
    QString password() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* m_userName;
    QLineEdit* m_password;
};

// The prompt behind the connection threads' CredentialsPrompt, run on the UI
// thread (through DispatchedPrompt, which makes the asking thread wait).
class DialogCredentialsPrompt final : public CredentialsPrompt {
public:
    std::optional<Credentials> ask(const std::string& url, std::stop_token cancel) override;
};

} // namespace quillex::ui
