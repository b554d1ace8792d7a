// The Secret Service behind a bus that never answers: every call ends within
// its bound and says the keyring did not answer.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

#include "account/SecretStore.h"
#include "tests/account/AccountTestSupport.h"

namespace glp {
namespace {

// A session bus address whose socket takes connections (the kernel's
// backlog) and never says a word, not even to the first handshake.
class SilentBus {
public:
    SilentBus() {
        path_ = testing::NewTestFolder() + "/bus";
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(fd_, 16) != 0)
            std::abort();
        const char* before = getenv("DBUS_SESSION_BUS_ADDRESS");
        if (before != nullptr) before_ = before;
        hadBefore_ = before != nullptr;
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + path_).c_str(), 1);
    }
    ~SilentBus() {
        if (hadBefore_) {
            setenv("DBUS_SESSION_BUS_ADDRESS", before_.c_str(), 1);
        } else {
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
        }
        close(fd_);
    }

private:
    std::string path_;
    std::string before_;
    bool hadBefore_ = false;
    int fd_ = -1;
};

TEST(SecretService, ABusThatNeverAnswersEndsEachCallWithinItsBound) {
    const SilentBus bus;
    const auto store = MakeSecretService(300);
    const TSecretKey key{"pop.example.org", 995, "alice", TSecretKind::Password};
    struct Call {
        const char* name;
        std::function<void()> run;
    };
    const Call calls[] = {
        {"lookup", [&] { store->Lookup(key); }},
        {"store", [&] { store->Store(key, "s3cret"); }},
        {"delete", [&] { store->Delete(key); }},
    };
    for (const Call& call : calls) {
        SCOPED_TRACE(call.name);
        try {
            call.run();
            ADD_FAILURE() << "the call succeeded";
        } catch (const ESecretServiceError& e) {
            EXPECT_NE(e.Message().find(kKeyringDidNotAnswer), std::string::npos) << e.Message();
            EXPECT_EQ(e.Message().find("s3cret"), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace glp
