// A TCP relay on loopback that holds every chunk for a fixed time in each
// direction, so a benchmark can see a distant server on one machine:
//
//   delay_relay TARGET_PORT DELAY_MS
//
// It listens on an ephemeral port of 127.0.0.1, prints "listening on PORT"
// and relays each connection to 127.0.0.1:TARGET_PORT on a thread of its
// own, every chunk DELAY_MS after it arrived (a round trip gains twice
// that). It runs until killed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

struct Chunk {
    Clock::time_point due;
    std::string bytes;
};

// One direction of a relayed connection.
struct Direction {
    int from = -1;
    int to = -1;
    std::deque<Chunk> queue;
    bool ended = false;     // `from` reached its end
    bool shutDown = false;  // the end was passed on to `to`
};

void SendAll(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t k = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (k <= 0) return;
        sent += static_cast<size_t>(k);
    }
}

void Relay(int client, int targetPort, std::chrono::milliseconds delay) {
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(targetPort));
    if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(server);
        ::close(client);
        return;
    }
    const int on = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);

    Direction directions[2];
    directions[0].from = client;
    directions[0].to = server;
    directions[1].from = server;
    directions[1].to = client;
    char buffer[65536];
    while (!(directions[0].shutDown && directions[1].shutDown)) {
        const Clock::time_point now = Clock::now();
        int waitMs = 1000;
        for (Direction& d : directions) {
            while (!d.queue.empty() && d.queue.front().due <= now) {
                SendAll(d.to, d.queue.front().bytes);
                d.queue.pop_front();
            }
            if (d.ended && d.queue.empty() && !d.shutDown) {
                ::shutdown(d.to, SHUT_WR);
                d.shutDown = true;
            }
            if (!d.queue.empty()) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    d.queue.front().due - now);
                waitMs = std::min(waitMs, static_cast<int>(left.count()) + 1);
            }
        }
        pollfd fds[2] = {{client, static_cast<short>(directions[0].ended ? 0 : POLLIN), 0},
                         {server, static_cast<short>(directions[1].ended ? 0 : POLLIN), 0}};
        if (::poll(fds, 2, waitMs) < 0) break;
        for (int i = 0; i < 2; ++i) {
            if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                directions[i].ended = true;
                continue;
            }
            directions[i].queue.push_back(
                {Clock::now() + delay, std::string(buffer, static_cast<size_t>(n))});
        }
    }
    ::close(server);
    ::close(client);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: delay_relay TARGET_PORT DELAY_MS\n");
        return 2;
    }
    const int targetPort = std::atoi(argv[1]);
    const std::chrono::milliseconds delay(std::atoi(argv[2]));

    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 16) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("delay_relay");
        return 1;
    }
    std::printf("listening on %d\n", ntohs(address.sin_port));
    std::fflush(stdout);
    for (;;) {
        const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        std::thread(Relay, client, targetPort, delay).detach();
    }
}
