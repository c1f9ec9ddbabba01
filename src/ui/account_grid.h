#pragma once

#include "mailclients/mail_program_choices.h"
#include "ui/check_box_grid.h"

namespace quillex::ui {

// The grid in which the settings dialog and the welcome wizard ask, per kind
// of mail program, whether its accounts are to be redirected ("Installieren"),
// given back ("Deinstallieren") or left alone ("Nichts").
class AccountGrid final : public CheckBoxGrid {
    Q_OBJECT
public:
    enum Column { ProgramColumn = 0, InstallColumn = 1, DeinstallColumn = 2, NothingColumn = 3 };
    static constexpr int kProgramRows = 5;

    explicit AccountGrid(QWidget* parent = nullptr);

    // Every program row on "Nichts"; the dialogs call it each time they are shown.
    void resetChoices();
    // Per row: "Installieren" checked, else "Deinstallieren" checked, else nothing.
    MailProgramChoices choices();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
};

} // namespace quillex::ui
