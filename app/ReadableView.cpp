/*
 * Shows one message body in a text browser and decides itself what that browser may load or open.
 * ShowMessage empties the view, has the page built, stores its links and picture files, and then
 * hands over the markup. The browser asks loadResource for pictures, which answers from the stored
 * files or from the URL itself. A click does not navigate: it arrives in LinkClicked, which
 * compares it with the stored links before OpenUrl is called. Refusals and notices go out through
 * Note.
 */
#include "app/ReadableView.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QFile>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>

#include "app/DisplayText.h"
#include "message/IdMessage.h"
#include "render/LinkCheck.h"
#include "render/ReadablePage.h"
#include "render/SafeHtml.h"

namespace glp {

namespace {

// Lines of text the page keeps at the viewer's minimum size.
constexpr int kMinimumTextLines = 3;

// Decodes a picture carried in its own URL. The size limit applies to the encoded text, before
// anything is decoded. Only the base64 form is accepted: in "data:image/png;base64,AAAA" the part
// before the first comma ends in ";base64"; without that ending the result is a null image.
QImage DataPicture(const QUrl& url) {
    const QByteArray text = url.toEncoded();
    if (text.size() > static_cast<qsizetype>(kMaxDataPictureBytes)) return {};
    const qsizetype comma = text.indexOf(',');
    if (comma < 0 || !text.left(comma).endsWith(";base64")) return {};
    // Percent escapes must be undone first. fromBase64 skips characters it does not know, so of an
    // escaped plus sign, "%2B", it would drop the "%" and read "2B" as data.
    return QImage::fromData(
        QByteArray::fromBase64(QByteArray::fromPercentEncoding(text.mid(comma + 1))));
}

}  // namespace

// The caller owns the box although it has a parent; deleting it first is allowed, as it then
// leaves the parent's list of children.
std::unique_ptr<QMessageBox> NewLinkQuestionBox(QWidget* parent, const QString& question) {
    auto box = std::make_unique<QMessageBox>(QMessageBox::Warning, QStringLiteral("GLP"), question,
                                             QMessageBox::Yes | QMessageBox::No, parent);
    box->setDefaultButton(QMessageBox::No);
    box->setEscapeButton(QMessageBox::No);
    return box;
}

TSafeTextBrowser::TSafeTextBrowser(QWidget* parent) : QTextBrowser(parent) {
    // With this off a click only emits anchorClicked; otherwise the browser would try to load the
    // target as its next page.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setSearchPaths({});
    setUndoRedoEnabled(false);
}

// Answers a request of the document for a resource. An empty result means the resource is not
// there, which is what style sheets and schemes other than data and cid get.
QVariant TSafeTextBrowser::loadResource(int type, const QUrl& name) {
    Asked.push_back(name);
    if (type != QTextDocument::ImageResource) return {};
    if (name.scheme() == QLatin1String("data")) return DataPicture(name);
    if (name.scheme() != QLatin1String("cid")) return {};
    // The lookup is by exact text, so ShowMessage has to build its keys with the same
    // QUrl::toString form.
    const auto part = PartPictures.find(name.toString());
    if (part == PartPictures.end()) return {};
    QFile file(QString::fromStdString(part->second));
    // The size is checked before reading, so a file over the limit never enters memory.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxPartPictureBytes) return {};
    return QImage::fromData(file.readAll());
}

TReadableView::TReadableView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ReadableView"));
    PreferPlain = new QCheckBox(QStringLiteral("Prefer plain text"));
    PreferPlain->setObjectName(QStringLiteral("PreferPlain"));
    PreferPlain->setAccessibleName(QStringLiteral("Prefer plain text"));
    BlockedLine = new QLabel;
    BlockedLine->setObjectName(QStringLiteral("BlockedLine"));
    BlockedLine->setAccessibleName(QStringLiteral("Blocked pictures"));
    BlockedLine->hide();
    Browser = new TSafeTextBrowser;
    Browser->setObjectName(QStringLiteral("ReadableText"));
    Browser->setAccessibleName(QStringLiteral("Readable text"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto* topRow = new QHBoxLayout;
    topRow->addWidget(PreferPlain);
    topRow->addWidget(BlockedLine, 1);
    layout->addLayout(topRow);
    layout->addWidget(Browser, 1);
    // The text may shrink to a few lines: the row above it then fits the
    // viewer's designed minimum height.
    Browser->setMinimumHeight(kMinimumTextLines * Browser->fontMetrics().lineSpacing() +
                              2 * Browser->frameWidth());
    connect(Browser, &QTextBrowser::anchorClicked, this,
            [this](const QUrl& url) { LinkClicked(url); });
    connect(Browser, qOverload<const QUrl&>(&QTextBrowser::highlighted), this,
            [this](const QUrl& url) {
                // The signal also comes with an empty URL when the mouse leaves a link; that is
                // not worth a line.
                if (!url.isEmpty())
                    NoteLine("link: " + url.toString(QUrl::FullyEncoded).toStdString());
            });
    // Ask and OpenUrl get working defaults, since LinkClicked calls them without testing whether
    // they are set. The box lives until exec has returned its answer.
    Ask = [this](const QString& question) {
        return NewLinkQuestionBox(this, question)->exec() == QMessageBox::Yes;
    };
    OpenUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
}

void TReadableView::NoteLine(std::string_view text) const {
    if (Note) Note(text);
}

void TReadableView::Clear() {
    // Without this a cid: name used again in the next message would find the previous message's
    // file.
    Browser->PartPictures.clear();
    // The text edit keeps the format of the place last clicked (a link's,
    // after a click on a link) and paints text it is given later in it; the
    // next body starts from no format at all.
    Browser->setCurrentCharFormat(QTextCharFormat());
    Browser->clear();
    BlockedLine->hide();
    links_.clear();
}

void TReadableView::ShowMessage(const TIdMessage& msg) {
    Clear();
    ReadablePage page = BuildReadablePage(msg, PreferPlain->isChecked(), ReadablePageForm::Markup);
    for (const std::string& notice : page.Notices) NoteLine(notice);
    if (!page.IsMarkup) {
        // Straight into the document, in its default format: never in the
        // format the text edit's cursor holds.
        Browser->document()->setPlainText(QString::fromStdString(page.Content));
        // links_ is still empty from Clear, so LinkClicked opens nothing while plain text is
        // shown.
        return;
    }
    if (page.RemotePictures > 0) {
        BlockedLine->setText(QStringLiteral("%1 remote pictures blocked").arg(page.RemotePictures));
        BlockedLine->show();
    }
    links_ = std::move(page.Links);
    // The map must be filled before setHtml, because laying out the markup may ask for the
    // pictures at once.
    for (const ReadablePagePicture& picture : page.PartPictures)
        Browser->PartPictures[QUrl(QString::fromStdString(picture.Url)).toString()] =
            picture.StoragePath;
    Browser->setHtml(QString::fromStdString(page.Content));
}

void TReadableView::LinkClicked(const QUrl& url) {
    const std::string target = url.toString(QUrl::FullyEncoded).toStdString();
    if (!IsSafeLinkTarget(target)) {
        NoteLine("link not opened: " + target);
        return;
    }
    // Only a link the page shows opens, and only after the question when its
    // text names another host: whatever else reaches here is not opened.
    const auto shown = std::find_if(links_.begin(), links_.end(), [&url](const auto& link) {
        // Compared as URLs, not as text, so spellings that QUrl treats alike, such as a host in
        // capitals, still match.
        return QUrl(QString::fromStdString(link.first)) == url;
    });
    if (shown == links_.end()) {
        NoteLine("link not opened: " + target);
        return;
    }
    // Several links may share a target, and the click does not tell which was meant, so the text
    // of each one is checked. If one reads "Shop" and another names a different host, a click on
    // either asks. One question is enough; after a yes the search stops.
    for (auto link = shown; link != links_.end(); ++link) {
        if (QUrl(QString::fromStdString(link->first)) != url) continue;
        const std::string other = OtherHostNamedBy(link->second, link->first);
        if (other.empty()) continue;
        QString question = QStringLiteral("The link shows %1 but leads to %2.")
                               .arg(DisplayText(other), DisplayText(LinkHost(target)));
        if (DropsHttps(link->second, target))
            question += QStringLiteral(" It also drops https: the page would not be encrypted.");
        question += QStringLiteral(" Open it?");
        if (!Ask(question)) return;
        break;
    }
    OpenUrl(url);
}

}  // namespace glp
