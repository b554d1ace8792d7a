/*
 * Turns a message's chosen body into one page: plain text passes straight through, while an HTML
 * body's safe tree also yields the links, the remote picture count and the pictures stored in the
 * message's own parts.
 */
#include "render/ReadablePage.h"

#include "render/LinkCheck.h"
#include "render/ReadableBody.h"
#include "render/SafeHtml.h"

namespace glp {
namespace {

void CollectPartPictures(const SafeNode& node, const TIdMessage& msg,
                         std::vector<ReadablePagePicture>& pictures) {
    if (node.Element == "img") {
        for (const auto& [name, value] : node.Attributes) {
            if (name != "src" || !value.starts_with("cid:")) continue;
            // Cuts the four characters of "cid:", so "cid:logo" looks up "logo".
            const int index = PartWithContentId(msg, std::string_view(value).substr(4));
            if (index < 0) continue;
            const auto* attachment = dynamic_cast<const TIdAttachment*>(&msg.PartList[index]);
            if (attachment == nullptr) continue;
            pictures.push_back({value, index, attachment->StoragePath});
        }
    }
    // Visiting a node before its children keeps document order; the tree builder's kMaxSafeDepth
    // bounds this recursion.
    for (const SafeNode& child : node.Children) CollectPartPictures(child, msg, pictures);
}

}  // namespace

ReadablePage BuildReadablePage(const TIdMessage& msg, bool preferPlain, ReadablePageForm form) {
    // The default Joined form puts plain text in body.Text, so Lines needs no handling below.
    ReadableBody body = ChooseReadableBody(msg, preferPlain);
    ReadablePage page;
    page.PartIndex = body.PartIndex;
    page.Charset = std::move(body.Charset);
    page.Notices = std::move(body.Notices);
    if (!body.IsHtml) {
        page.Content = std::move(body.Text);
        return page;
    }
    page.RemotePictures = body.Html.RemotePictures;
    page.Links = SafeHtmlLinks(body.Html);
    CollectPartPictures(body.Html.Root, msg, page.PartPictures);
    page.IsMarkup = form == ReadablePageForm::Markup;
    page.Content = page.IsMarkup ? SafeHtmlMarkup(body.Html) : ReadableText(body);
    return page;
}

}  // namespace glp
