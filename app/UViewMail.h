// The message viewer window. Shows the message the main window fetched last.
#pragma once

#include <QWidget>

namespace glp {

class THaupt;

// NOT YET IMPLEMENTED: an empty window for now; it is created hidden at
// start-up and lives until the program ends.
class TMsgViewer : public QWidget {
    Q_OBJECT

public:
    explicit TMsgViewer(THaupt& haupt, QWidget* parent = nullptr);

private:
    THaupt& haupt_;
};

}  // namespace glp
