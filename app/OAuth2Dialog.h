// The small dialog of an account's OAuth2 settings: provider, client id
// and, for a provider of one's own, its addresses and scope. The window
// opens it on Connect when OAuth2 is chosen and a client id is missing.
#pragma once

#include <QDialog>

#include <functional>

#include "account/AccountsFile.h"

class QLineEdit;
class QPushButton;
class QWidget;

namespace glp {

inline constexpr const char* kOAuth2DialogTitle = "OAuth2 sign-in";

// Shows settings for editing; true (and settings changed) on OK.
bool EditOAuth2Settings(QWidget* parent, TOAuthSettings& settings);

// Shown (not modal) while the window waits for the sign-in in the browser:
// the address to copy into a browser by hand, "Open browser again" and
// "Cancel" (also Escape and the title bar's close).
class TOAuth2Waiting : public QDialog {
public:
    explicit TOAuth2Waiting(QWidget* parent);
    QLineEdit* Address = nullptr;
    QPushButton* BtnAgain = nullptr;
    QPushButton* BtnCancel = nullptr;
    std::function<void()> OnAgain;
    std::function<void()> OnCancel;
    // Shows the dialog with the authorization address url.
    void ShowWaiting(const QString& url);
};

}  // namespace glp
