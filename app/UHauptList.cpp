// The headline list commands of the main window: Get Headlines, View
// selected, Delete selected, the list's keys and its sorting.
//
// NOT YET IMPLEMENTED: these handlers are placeholders, wired to their
// buttons and list events in UHaupt.cpp; they are filled in with the
// headline list. Commands that use the connection hold a
// THaupt::TConnectionCommand while they run and check ConnectionBusy() first
// (LogBusyRefusal for a refusal).
#include <QTreeWidget>

#include "app/UHaupt.h"

namespace glp {

void THaupt::BtnGetHeadlinesClick() {}

void THaupt::BtnViewClick() {}

void THaupt::BtnDelClick() {}

void THaupt::LvListKeyPress(char) {}

void THaupt::LvListColumnClick(int column) {
    SortColumn = column;
}

int THaupt::LvListCompare(const QTreeWidgetItem&, const QTreeWidgetItem&) const {
    return 0;
}

}  // namespace glp
