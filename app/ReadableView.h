// The viewer's readable page: one body as a mail program shows it, built
// from the safe tree of render/. Nothing is loaded from the network or the
// disk: "cid:" pictures come from the message's own parts, "data:" pictures
// within a size limit, everything else stays empty. Links open only on a
// click, only for http, https and mailto.
#pragma once

#include <QTextBrowser>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QCheckBox;
class QLabel;
class QMessageBox;

namespace glp {

class TIdMessage;

// A cid: picture larger than this is not shown (bounds memory per picture).
inline constexpr qint64 kMaxPartPictureBytes = 16 * 1024 * 1024;

// The question before opening a link whose text names another host: a
// warning titled "GLP" like the program's other boxes, with "No" as its
// default and its answer to Escape, so neither Enter nor Escape opens it.
std::unique_ptr<QMessageBox> NewLinkQuestionBox(QWidget* parent, const QString& question);

// A text browser that loads nothing by itself.
class TSafeTextBrowser : public QTextBrowser {
public:
    explicit TSafeTextBrowser(QWidget* parent = nullptr);
    // Storage files of the cid: pictures, by their URL as the markup has it.
    std::map<QString, std::string> PartPictures;
    // Every resource asked for, in order (what a test checks).
    QList<QUrl> Asked;
    QVariant loadResource(int type, const QUrl& name) override;
};

class TReadableView : public QWidget {
    Q_OBJECT

public:
    explicit TReadableView(QWidget* parent = nullptr);

    // "Prefer plain text": of multipart/alternative, plain text over HTML.
    QCheckBox* PreferPlain = nullptr;
    QLabel* BlockedLine = nullptr;
    TSafeTextBrowser* Browser = nullptr;

    // Receives a line for the status memo.
    std::function<void(std::string_view)> Note;
    // Asks a yes/no question; returns the answer. A message box by default;
    // tests replace it.
    std::function<bool(const QString& question)> Ask;
    // Opens a link in the desktop's browser (QDesktopServices by default).
    std::function<void(const QUrl& url)> OpenUrl;

    // Shows msg's readable body (HTML preferred, or plain text when
    // PreferPlain is checked). Reads the parts now: the page keeps no
    // reference to msg.
    void ShowMessage(const TIdMessage& msg);
    void Clear();
    // Opens url as a click on a link does: only a link the page shows, only
    // for http, https and mailto, after the question when the link's text
    // names another host. Anything else is noted and not opened.
    void LinkClicked(const QUrl& url);

private:
    void NoteLine(std::string_view text) const;

    // (target, visible text) of every link shown.
    std::vector<std::pair<std::string, std::string>> links_;
};

}  // namespace glp
