/*
 * Keeps one process-wide list of part factories and gives part decoders their shared line reading
 * and header lookup. Each list operation first makes sure the standard factories are in, then
 * works on the same vector. A body line goes through the factories in list order until one returns
 * a decoder, which later pulls its own lines through LineSource.
 */
#include "decode/IdMessageCoder.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "base/SysUtils.h"
#include "decode/IdMessageCoderMIME.h"
#include "decode/IdMessageCoderUUE.h"

namespace glp {

namespace {

struct RegisteredFactory {
    std::string name;
    std::unique_ptr<TIdMessageDecoderInfo> factory;
};

std::vector<RegisteredFactory>& Factories() {
    static std::vector<RegisteredFactory> factories;
    return factories;
}

std::once_flag standardRegistration;

// The standard factories (defined with the part decoders themselves).
void AppendStandardFactories();

void EnsureStandardFactories() {
    std::call_once(standardRegistration, AppendStandardFactories);
}

}  // namespace

// The split is at the first "=", so "Content-Type=text/plain; name=a" yields "text/plain; name=a".
// An absent header and an empty value both give "".
std::string TIdMessageDecoder::PartHeaderValue(std::string_view name) const {
    for (const std::string& entry : PartHeaders) {
        const size_t eq = entry.find('=');
        if (eq == std::string::npos) continue;
        if (SameText(std::string_view(entry).substr(0, eq), name)) return entry.substr(eq + 1);
    }
    return {};
}

std::string TIdMessageDecoder::ReadSourceLine() {
    std::string line;
    ReadSourceLine(line);
    return line;
}

void TIdMessageDecoder::ReadSourceLine(std::string& line) {
    if (!LineSource) throw std::logic_error("part decoder read before its LineSource was set");
    LineSource->Connection().ReceiveLongLine(line, MaxLineBytes, kTextLimitName);
}

void TIdMessageDecoderList::RegisterPartDecoder(std::string name,
                                                std::unique_ptr<TIdMessageDecoderInfo> factory) {
    // Must come before the append, or a custom factory would be asked ahead of the standard ones.
    EnsureStandardFactories();
    Factories().push_back({std::move(name), std::move(factory)});
}

std::unique_ptr<TIdMessageDecoder> TIdMessageDecoderList::FindPartDecoder(TIdMessage& message,
                                                                          const std::string& line) {
    EnsureStandardFactories();
    for (const auto& entry : Factories()) {
        // A null answer can still have changed message: the MIME factory pops a finished nested
        // boundary before declining the line.
        if (auto decoder = entry.factory->RecognizePartStart(message, line)) return decoder;
    }
    return nullptr;
}

int TIdMessageDecoderList::UnregisterPartDecoder(std::string_view name) {
    // The once flag never resets, so a standard factory removed here stays gone for the process.
    EnsureStandardFactories();
    auto& f = Factories();
    const auto removed =
        std::erase_if(f, [&](const RegisteredFactory& r) { return r.name == name; });
    return static_cast<int>(removed);
}

std::vector<std::string> TIdMessageDecoderList::FactoryNames() {
    EnsureStandardFactories();
    std::vector<std::string> names;
    for (const auto& entry : Factories()) names.push_back(entry.name);
    return names;
}

void RegisterStandardPartDecoders() {
    EnsureStandardFactories();
}

namespace {

// Appends directly because RegisterPartDecoder would re-enter the running call_once and deadlock.
void AppendStandardFactories() {
    // MIME first: it must see a delimiter line before anything else does.
    Factories().push_back({"MIME", std::make_unique<TIdMessageDecoderInfoMIME>()});
    Factories().push_back({"UUE", std::make_unique<TIdMessageDecoderInfoUUE>()});
}

}  // namespace

}  // namespace glp
