#include "app/UViewMail.h"

#include "app/UHaupt.h"

namespace glp {

TMsgViewer::TMsgViewer(THaupt& haupt, QWidget* parent) : QWidget(parent), haupt_(haupt) {
    setObjectName(QStringLiteral("MsgViewer"));
    setAttribute(Qt::WA_QuitOnClose, false);
    hide();
}

}  // namespace glp
