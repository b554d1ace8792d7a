// What a screen reader gets from the windows: it reads them through Qt's
// accessibility interfaces, never through the widgets.
#include <QAccessible>
#include <QAccessibleTableInterface>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ErrorGuard.h"
#include "app/HeadlineItems.h"
#include "app/UHaupt.h"
#include "app/UViewMail.h"
#include "tests/support/ScriptedServer.h"

namespace glp {
namespace {

using test::ScriptedServer;

// Asks Qt's accessibility interfaces for the texts a screen reader would speak, after the main
// window has been driven through a scripted POP3 session or by direct calls to its handlers. Read
// answers with a marker text when an object has no interface, so a comparison fails readably
// instead of following a null pointer. The fixture owns the window and gathers error box texts in
// errors; its destructor detaches both callbacks before these members go.
QString Read(QObject* object, QAccessible::Text what) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(object);
    return face ? face->text(what) : QStringLiteral("<no interface>");
}

class ScreenReader : public ::testing::Test {
protected:
    ScreenReader() {
        // The lambda captures this fixture, so the destructor has to take the display back before
        // errors is destroyed.
        SetErrorDisplay([this](const QString&, const QString& text) { errors << text; });
        window.show();
        QApplication::processEvents();
    }
    ~ScreenReader() override {
        window.IdPOP->OnStatus = nullptr;
        SetErrorDisplay(nullptr);
    }

    // Name and description of a value label, as "name: description".
    static QString Heard(QObject* label) {
        return Read(label, QAccessible::Name) + QStringLiteral(": ") +
               Read(label, QAccessible::Description);
    }
    THaupt window;
    QStringList errors;
};

TEST_F(ScreenReader, HearsTheCountSizeAndTransferValues) {
    ScriptedServer server;
    window.EdServer->setText(QString::fromLatin1(ScriptedServer::Host()));
    window.EdPort->setText(QString::number(server.Port()));
    window.EdUser->setText(QStringLiteral("alice"));
    window.EdPw->setText(QStringLiteral("secret"));
    // The whole dialogue is queued before the click, since Connect runs to its end inside it. The
    // listed sizes add up to 5000 + 5000 + 1264 = 11264 bytes, exactly 11 times 1024, hence "11
    // kb" below.
    server.Send("+OK ready\r\n")
        .Expect("CAPA")
        .Send("-ERR unknown command\r\n")
        .Expect("USER alice")
        .Send("+OK\r\n")
        .Expect("PASS secret")
        .Send("+OK\r\n")
        .Expect("STAT")
        .Send("+OK 3 11264\r\n")
        .Expect("LIST")
        .Send("+OK\r\n1 5000\r\n2 5000\r\n3 1264\r\n.\r\n");
    window.BtnConnect->click();
    ASSERT_TRUE(server.Done());
    ASSERT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();

    EXPECT_EQ(Heard(window.LblMailCount), QStringLiteral("Mail count: 3"));
    EXPECT_EQ(Heard(window.LblSize), QStringLiteral("Mailbox size: 11 kb"));

    // With no expected size the label shows a bare running count followed by dots. IdPOPWork takes
    // the figure, and the pump in ProcessEvents makes sure it is on the label before it is read.
    window.ExpectedBytes = 0;
    window.IdPOPWorkBegin(nullptr, wmRead, 0);
    window.IdPOPWork(nullptr, wmRead, 250);
    window.IdAntiFreeze1->ProcessEvents();
    EXPECT_EQ(Heard(window.LblWork), QStringLiteral("Transfer: 250 ..."));
    window.IdPOPWorkEnd(nullptr, wmRead);
    EXPECT_EQ(Heard(window.LblWork), QStringLiteral("Transfer: "));
}

TEST_F(ScreenReader, HearsWhatTheHeadlinePicturesShow) {
    // The order here is also the row order: the loop below compares row N of the list with entry N
    // of this table.
    const std::pair<int, const char*> pictures[] = {{siFetching, "fetching header"},
                                                    {siHeaderRead, "header read"},
                                                    {siMarkedDeleted, "marked for deletion"},
                                                    {siError, "error"}};
    for (const auto& [picture, meaning] : pictures) {
        auto* line = new QTreeWidgetItem(window.LvList);
        // The constructor has already added the item to the list, so the count includes it and
        // numbering starts at 1.
        line->setText(hcNumber, QString::number(window.LvList->topLevelItemCount()));
        SetLinePicture(*line, picture, window.ImageList1);
    }
    QApplication::processEvents();  // the list lays its lines out
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(window.LvList);
    ASSERT_NE(list, nullptr);
    QAccessibleTableInterface* table = list->tableInterface();
    ASSERT_NE(table, nullptr);
    for (int row = 0; row < 4; ++row) {
        QAccessibleInterface* cell = table->cellAt(row, hcNumber);
        ASSERT_NE(cell, nullptr) << row;
        EXPECT_EQ(cell->text(QAccessible::Description), QString::fromLatin1(pictures[row].second))
            << row;
    }
}

}  // namespace
}  // namespace glp
