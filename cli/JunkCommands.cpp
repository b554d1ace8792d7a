/*
 * Runs the junk actions of the command line: RunJunkCommand opens the database and hands that one
 * store to the handler of the chosen action, which writes text or, with options.Json, one JSON
 * document to out. Scoring, learning and forgetting single messages go through ForEachMessage,
 * which expands the arguments to files, reads a preview of each and passes it to a TJunkFilter
 * built over the store. Friends, blocks, rules and the record of removals are read and changed on
 * the store directly. Text that came from files, arguments or the database passes through
 * TerminalLine or DisplayText before it is printed.
 */
#include "cli/JunkCommands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "account/ConfigPaths.h"
#include "account/PrivateFile.h"
#include "cli/DisplayText.h"
#include "cli/TextOutput.h"

namespace glp {
namespace {

namespace fs = std::filesystem;

// Four decimals keep the column even: 0.5 prints as "0.5000". snprintf cuts a longer text at 15
// characters and never writes past the buffer.
std::string ScoreText(double score) {
    char text[16];
    std::snprintf(text, sizeof text, "%.4f", score);
    return text;
}

// gmtime_r fills the local struct, not a buffer shared with other callers. Seconds are dropped:
// time 0 gives "1970-01-01 00:00 UTC".
std::string UtcTimeText(time_t when) {
    struct tm parts {};
    gmtime_r(&when, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &parts);
    return text;
}

nlohmann::ordered_json TextArray(const std::vector<std::string>& texts) {
    // Starting from array() makes an empty vector come out as [] and not as null.
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const std::string& text : texts) array.push_back(DisplayText(text));
    return array;
}

// Each readable file of the arguments with its preview; unreadable ones are
// reported to errors and counted.
template <typename Visit>
int ForEachMessage(const CliOptions& options, std::ostream& errors, Visit&& visit) {
    int failed = 0;
    // The whole list is built before the first file is read, so a name that is neither a file nor
    // a folder raises here, outside the try, before any message has been visited.
    for (const std::string& path : JunkMessageFiles(options.JunkArguments)) {
        TJunkPreview preview;
        try {
            preview = ReadJunkPreview(path, options.JunkLines);
        } catch (const Exception& e) {
            errors << "glp: " << TerminalLine(e.Message()) << '\n';
            ++failed;
            continue;
        }
        // The visit stands outside the try on purpose to the count: only a failed read counts as
        // an unreadable file, while an exception from the filter or the store ends the whole
        // command.
        visit(path, preview);
    }
    return failed;
}

int Score(const CliOptions& options, TJunkStore& store, std::ostream& out, std::ostream& errors) {
    TJunkFilter filter(store);
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    const int failed =
        ForEachMessage(options, errors, [&](const std::string& path, const TJunkPreview& preview) {
            const TJunkJudgement judgement = filter.Judge(preview);
            if (options.Json) {
                nlohmann::ordered_json entry{{"file", DisplayText(path)}};
                // update adds the judgement's keys after "file", and ordered_json keeps that order
                // in the output.
                entry.update(JunkJson(judgement));
                list.push_back(std::move(entry));
                return;
            }
            std::string verdict(judgement.Scored ? VerdictName(judgement.Verdict) : "unscored");
            verdict.resize(std::max<size_t>(verdict.size(), 8), ' ');
            out << ScoreText(judgement.Score) << "  " << verdict << TerminalLine(path) << '\n';
        });
    // Text lines go out as each file is judged, but the JSON array is printed once at the end, so
    // it is a valid document even when no file could be read: [].
    if (options.Json) out << list.dump(2) << '\n';
    return failed == 0 ? 0 : 1;
}

int Learn(const CliOptions& options, TJunkStore& store, std::ostream& out, std::ostream& errors) {
    TJunkFilter filter(store);
    int learned = 0, already = 0, changed = 0;
    const int failed =
        ForEachMessage(options, errors, [&](const std::string&, const TJunkPreview& preview) {
            switch (filter.Learn(preview, options.MarkJunk)) {
                case TLearnOutcome::Learned:
                    ++learned;
                    break;
                case TLearnOutcome::AlreadyLearned:
                    ++already;
                    break;
                case TLearnOutcome::Relearned:
                    ++changed;
                    break;
            }
        });
    const char* mark = options.MarkJunk ? "junk" : "good";
    if (options.Json) {
        out << nlohmann::ordered_json{{"mark", mark},
                                      {"learned", learned},
                                      {"already_learned", already},
                                      {"changed", changed},
                                      {"unreadable", failed}}
                   .dump(2)
            << '\n';
    } else {
        // The text counts changed messages as learned too, whereas the JSON keeps the numbers
        // apart. With 3 new, 1 changed and 2 known messages marked junk it reads "learned 4
        // messages as junk (1 changed from good, 2 learned before)", and the JSON has "learned" 3
        // and "changed" 1.
        out << "learned " << learned + changed << " message" << (learned + changed == 1 ? "" : "s")
            << " as " << mark << " (" << changed << " changed from "
            << (options.MarkJunk ? "good" : "junk") << ", " << already << " learned before)\n";
    }
    return failed == 0 ? 0 : 1;
}

int Forget(const CliOptions& options, TJunkStore& store, std::ostream& out, std::ostream& errors) {
    // Forgetting everything returns before the message arguments are looked at, so no file is read
    // and no filter is built.
    if (options.JunkForgetAll) {
        store.ForgetAll();
        if (options.Json) {
            out << nlohmann::ordered_json{{"forgot", "all"}}.dump(2) << '\n';
        } else {
            out << "forgot everything learned (friends, blocks, rules and the record of removals "
                   "stay)\n";
        }
        return 0;
    }
    TJunkFilter filter(store);
    // The visitor below picks one of these two counters by the result of filter.Forget and
    // increments it, so each readable message is counted exactly once. Unreadable files appear in
    // neither and show only on errors and in the exit status.
    int forgotten = 0, unknown = 0;
    const int failed =
        ForEachMessage(options, errors, [&](const std::string&, const TJunkPreview& preview) {
            (filter.Forget(preview) ? forgotten : unknown)++;
        });
    if (options.Json) {
        out << nlohmann::ordered_json{{"forgot", forgotten}, {"not_learned", unknown}}.dump(2)
            << '\n';
    } else {
        out << "forgot " << forgotten << " message" << (forgotten == 1 ? "" : "s") << " ("
            << unknown << " had not been learned)\n";
    }
    return failed == 0 ? 0 : 1;
}

int Lists(const CliOptions& options, TJunkStore& store, std::ostream& out) {
    const TListKind kind =
        options.Junk == JunkAction::Friend ? TListKind::Friend : TListKind::Block;
    const char* name = kind == TListKind::Friend ? "friend" : "block";
    // Without arguments the call only prints the entries of the chosen kind, even when
    // options.JunkRemove is set.
    if (options.JunkArguments.empty()) {
        std::vector<std::string> entries;
        for (const TListEntry& entry : store.ListEntries()) {
            if (entry.Kind == kind) entries.push_back(entry.Entry);
        }
        if (options.Json) {
            out << TextArray(entries).dump(2) << '\n';
        } else {
            for (const std::string& entry : entries) out << TerminalLine(entry) << '\n';
        }
        return 0;
    }
    // All arguments are normalized before the first one is stored or removed, so an exception
    // raised while normalizing leaves the lists as they were.
    std::vector<std::string> normalized;
    for (const std::string& typed : options.JunkArguments) {
        // A removal only trims and lowercases what was typed (" ABC " becomes "abc") and looks
        // that up; NormalizedListEntry applies to entries being added.
        normalized.push_back(options.JunkRemove ? LowerCase(TrimView(typed))
                                                : NormalizedListEntry(typed));
    }
    int missing = 0;
    for (const std::string& entry : normalized) {
        if (options.JunkRemove) {
            if (!store.RemoveListEntry(entry)) {
                ++missing;
                if (!options.Json) out << "not listed: " << TerminalLine(entry) << '\n';
            } else if (!options.Json) {
                out << "removed: " << TerminalLine(entry) << '\n';
            }
        } else {
            store.SetListEntry({kind, entry});
            if (!options.Json) out << name << ": " << TerminalLine(entry) << '\n';
        }
    }
    if (options.Json) {
        out << nlohmann::ordered_json{{options.JunkRemove ? "removed" : name,
                                       TextArray(normalized)}}
                   .dump(2)
            << '\n';
    }
    // An entry that was not listed does not stop the loop: the remaining ones are still removed,
    // and the status 1 tells that at least one was missing.
    return missing == 0 ? 0 : 1;
}

// Gives for example: 3  subject contains "offer" -> junk. Field and pattern are put in raw, so
// callers pass the result through TerminalLine before printing it.
std::string RuleLine(const TJunkRule& rule) {
    return std::to_string(rule.Id) + "  " + rule.Field +
           (rule.Match == TRuleMatch::Matches ? " matches \"" : " contains \"") + rule.Pattern +
           "\" -> " + std::string(VerdictName(rule.Verdict));
}

nlohmann::ordered_json RuleJson(const TJunkRule& rule) {
    // Each inner list is a pair that starts with a string, which makes nlohmann::json build an
    // object here and not an array of arrays.
    return {{"id", rule.Id},
            {"field", DisplayText(rule.Field)},
            {"match", rule.Match == TRuleMatch::Matches ? "matches" : "contains"},
            {"pattern", DisplayText(rule.Pattern)},
            {"verdict", VerdictName(rule.Verdict)}};
}

int Rules(const CliOptions& options, TJunkStore& store, std::ostream& out) {
    if (options.Junk == JunkAction::RulesAdd) {
        // Adding needs four arguments in this order: field, kind of match, pattern, verdict. They
        // are read by position, so their number must be settled before this call.
        const std::vector<std::string>& words = options.JunkArguments;
        TJunkRule rule;
        rule.Field = LowerCase(words[0]);
        // Only the exact word "matches" selects Matches; any other word means Contains. The
        // verdict below works the same way, with Good as its fallback.
        rule.Match = words[1] == "matches" ? TRuleMatch::Matches : TRuleMatch::Contains;
        rule.Pattern = words[2];
        rule.Verdict = words[3] == "junk" ? TJunkVerdict::Junk : TJunkVerdict::Good;
        // The check comes before AddRule, so a rule it rejects by raising is never stored.
        CheckJunkRule(rule);
        // The store assigns the id; it is copied back so that the output shows the number
        // RulesRemove will need.
        rule.Id = store.AddRule(rule);
        if (options.Json) {
            out << RuleJson(rule).dump(2) << '\n';
        } else {
            out << "added rule " << TerminalLine(RuleLine(rule)) << '\n';
        }
        return 0;
    }
    if (options.Junk == JunkAction::RulesRemove) {
        // The argument must begin with a number that fits 64 bits, since std::stoll raises its own
        // standard exceptions otherwise.
        const int64_t id = std::stoll(options.JunkArguments[0]);
        if (!store.RemoveRule(id)) throw Exception("there is no rule " + std::to_string(id));
        if (options.Json) {
            out << nlohmann::ordered_json{{"removed", id}}.dump(2) << '\n';
        } else {
            out << "removed rule " << id << '\n';
        }
        return 0;
    }
    // What remains is the plain Rules action: rules are listed in the order the store returns
    // them.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const TJunkRule& rule : store.Rules()) {
        if (options.Json) {
            list.push_back(RuleJson(rule));
        } else {
            out << TerminalLine(RuleLine(rule)) << '\n';
        }
    }
    if (options.Json) out << list.dump(2) << '\n';
    return 0;
}

int Removed(const CliOptions& options, TJunkStore& store, std::ostream& out) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const TRemovedMessage& removed : store.Removed()) {
        if (options.Json) {
            // The JSON record is the fuller one: it also carries the date, the size and the first
            // lines, and keeps the score as a number. The text form below rounds the score to four
            // decimals and puts each reason on an indented line of its own.
            list.push_back({{"removed_at", UtcTimeText(removed.RemovedAt)},
                            {"account", DisplayText(removed.Account)},
                            {"from", DisplayText(removed.Sender)},
                            {"subject", DisplayText(removed.Subject)},
                            {"date", DisplayText(removed.Date)},
                            {"size", removed.Size},
                            {"score", removed.Score},
                            {"reasons", TextArray(removed.Reasons)},
                            {"first_lines", DisplayText(removed.FirstLines)}});
            continue;
        }
        out << UtcTimeText(removed.RemovedAt) << "  " << ScoreText(removed.Score) << "  "
            << TerminalLine(removed.Account) << "  " << TerminalLine(removed.Sender) << "  "
            << TerminalLine(removed.Subject) << '\n';
        for (const std::string& reason : removed.Reasons) {
            out << "    " << TerminalLine(reason) << '\n';
        }
    }
    if (options.Json) out << list.dump(2) << '\n';
    return 0;
}

}  // namespace

std::unique_ptr<TJunkStore> OpenJunkStore(const CliOptions& options, std::ostream& errors) {
    std::string path = options.JunkDb;
    if (path.empty()) {
        path = JunkDatabasePath();
        // Only the default place gets its folder made; a path from options.JunkDb is handed to the
        // store as it is.
        EnsurePrivateFolder(DataFolder());
    }
    auto store = std::make_unique<TJunkStore>(path);
    // The notice does not stop the command: the store is open and usable, so this goes to errors
    // and the store is still returned.
    if (!store->Notice().empty()) errors << "glp: " << TerminalLine(store->Notice()) << '\n';
    return store;
}

std::unique_ptr<TJunkStore> OpenListingJunkStore(const CliOptions& options, std::ostream& errors) {
    // The default file is looked for first because OpenJunkStore would make the data folder, and a
    // mere listing should not do that. A database named in options.JunkDb skips this test, so
    // trouble with it is reported below.
    if (options.JunkDb.empty()) {
        std::string path;
        try {
            path = JunkDatabasePath();
        } catch (const Exception&) {
            // No data folder (no HOME): no database either.
            return nullptr;
        }
        std::error_code error;
        // The overload with an error code returns false when the path cannot be examined, so that
        // case ends as "no database" and does not raise.
        if (!fs::exists(path, error)) return nullptr;
    }
    try {
        // A database that exists but cannot be opened costs the listing only its scores: the
        // reason goes to errors and the caller gets a null pointer.
        return OpenJunkStore(options, errors);
    } catch (const Exception& e) {
        errors << "glp: no junk scores: " << TerminalLine(e.Message()) << '\n';
        return nullptr;
    }
}

std::string JunkMark(const TJunkJudgement& judgement) {
    if (!judgement.Scored) return "unscored";
    char score[16];
    // Two decimals, fewer than ScoreText, keep the listing's column narrow; rounding can reach the
    // end of the scale, so 0.996 shows as 1.00.
    std::snprintf(score, sizeof score, "%.2f", judgement.Score);
    return std::string(VerdictName(judgement.Verdict)) + " " + score;
}

std::vector<std::string> JunkMessageFiles(const std::vector<std::string>& names) {
    std::vector<std::string> files;
    for (const std::string& name : names) {
        std::error_code error;
        // With the error code a missing name does not raise here: its status is neither file nor
        // directory, and it falls through to the Exception below. Links are followed, so a link to
        // a message file counts as a file.
        const fs::file_status status = fs::status(name, error);
        if (fs::is_regular_file(status)) {
            files.push_back(name);
            continue;
        }
        if (!fs::is_directory(status)) {
            throw Exception("not a message file or folder: " + DisplayText(name));
        }
        std::vector<fs::path> folders{name};
        // Both subfolders must exist for the folder to be taken as a Maildir. Then only these two
        // are read and files directly in the folder are left out; with just one of them it is
        // treated as an ordinary folder.
        if (fs::is_directory(fs::path(name) / "cur") && fs::is_directory(fs::path(name) / "new")) {
            folders = {fs::path(name) / "cur", fs::path(name) / "new"};
        }
        for (const fs::path& folder : folders) {
            std::vector<std::string> inFolder;
            // If the folder cannot be opened, the iterator starts at its end, the loop does
            // nothing and the error is raised after it.
            for (const auto& entry : fs::directory_iterator(folder, error)) {
                if (entry.path().filename().string().starts_with(".")) continue;
                if (entry.is_regular_file(error)) inFolder.push_back(entry.path().string());
            }
            if (error) {
                throw Exception("cannot read the folder " + DisplayText(folder.string()) + ": " +
                                error.message());
            }
            // Directory iteration has no defined order. Sorting is done per folder, so cur/b still
            // comes before new/a, and the arguments keep the order in which they were given.
            std::sort(inFolder.begin(), inFolder.end());
            files.insert(files.end(), inFolder.begin(), inFolder.end());
        }
    }
    return files;
}

TJunkPreview ReadJunkPreview(const std::string& path, int lines) {
    // The message is built from errno, so nothing that may change errno may run between the failed
    // call and fail().
    const auto fail = [&path] {
        throw Exception("cannot read " + DisplayText(path) + ": " + std::strerror(errno));
    };
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail();
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        // close can overwrite errno, so the cause is saved and put back before fail() reads it;
        // the read loop does the same.
        const int error = errno;
        ::close(fd);
        errno = error;
        fail();
    }
    // The buffer gets the size reported by fstat, with a negative size taken as 0 and
    // kMaxJunkFileBytes as the ceiling. Bytes appended to the file after this point are not read.
    std::string bytes(
        std::min<size_t>(static_cast<size_t>(std::max<off_t>(info.st_size, 0)), kMaxJunkFileBytes),
        '\0');
    size_t done = 0;
    // read may deliver fewer bytes than asked for, so the loop goes on until the buffer is full or
    // the file ends. A call interrupted by a signal is simply repeated.
    while (done < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            const int error = errno;
            ::close(fd);
            errno = error;
            fail();
        }
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    ::close(fd);
    // When the file ended early, this cuts off the unfilled zero bytes so that they do not become
    // part of the message.
    bytes.resize(done);
    return PreviewOfMessage(bytes, lines);
}

nlohmann::ordered_json JunkJson(const TJunkJudgement& judgement) {
    nlohmann::ordered_json json;
    // An unscored message gets null, since a number such as 0 would read as a real score.
    json["score"] = judgement.Scored ? nlohmann::ordered_json(judgement.Score) : nullptr;
    json["verdict"] = judgement.Scored ? VerdictName(judgement.Verdict) : "unscored";
    json["reasons"] = TextArray(judgement.Reasons);
    json["decided_by"] = DeciderName(judgement.DecidedBy);
    return json;
}

int RunJunkCommand(const CliOptions& options, std::ostream& out, std::ostream& errors) {
    // The store is opened for every action, before the switch, and stays owned here until the
    // handler has returned; handlers only borrow it.
    const std::unique_ptr<TJunkStore> store = OpenJunkStore(options, errors);
    switch (options.Junk) {
        case JunkAction::Learn:
            return Learn(options, *store, out, errors);
        case JunkAction::Score:
            return Score(options, *store, out, errors);
        case JunkAction::Forget:
            return Forget(options, *store, out, errors);
        case JunkAction::Friend:
        case JunkAction::Block:
            // Lists reads options.Junk again to tell friends from blocks, and Rules does so to
            // tell its three actions apart.
            return Lists(options, *store, out);
        case JunkAction::Rules:
        case JunkAction::RulesAdd:
        case JunkAction::RulesRemove:
            return Rules(options, *store, out);
        case JunkAction::Removed:
            return Removed(options, *store, out);
    }
    return 0;
}

}  // namespace glp
