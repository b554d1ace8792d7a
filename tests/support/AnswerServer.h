// A small HTTP server on 127.0.0.1 for tests of the token requests: it
// answers one connection after another with the given status and body in
// turn, and keeps the bodies of the requests.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace glp::test {

// Answers HTTP requests on 127.0.0.1, one connection each, with the given
// status and body in turn, and keeps the bodies of the requests.
class AnswerServer {
public:
    using Answer = std::pair<std::string, std::string>;  // status, body
    AnswerServer(std::string status, std::string body)
        : AnswerServer(std::vector<Answer>{{std::move(status), std::move(body)}}) {}
    explicit AnswerServer(std::vector<Answer> answers) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 4);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this, answers = std::move(answers)] {
            for (const auto& [status, body] : answers) {
                const int client = ::accept(fd_, nullptr, nullptr);
                if (client < 0) return;
                std::string request;
                char buffer[4096];
                while (request.find("\r\n\r\n") == std::string::npos ||
                       request.size() < request.find("\r\n\r\n") + 4 + ContentLength(request)) {
                    const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                    if (n <= 0) break;
                    request.append(buffer, n);
                }
                bodies_.push_back(request.substr(request.find("\r\n\r\n") + 4));
                const std::string reply = "HTTP/1.1 " + status +
                                          "\r\nContent-Type: application/json\r\nContent-Length: " +
                                          std::to_string(body.size()) +
                                          "\r\nConnection: close\r\n\r\n" + body;
                ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
                ::close(client);
            }
        });
    }
    ~AnswerServer() {
        ::shutdown(fd_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        ::close(fd_);
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/token"; }
    // The forms the client posted (after every answer was given).
    const std::vector<std::string>& Bodies() {
        if (thread_.joinable()) thread_.join();
        return bodies_;
    }
    std::string Body() { return Bodies().empty() ? std::string() : Bodies().back(); }

private:
    static size_t ContentLength(const std::string& request) {
        const size_t at = request.find("Content-Length: ");
        return at == std::string::npos ? 0 : std::stoul(request.substr(at + 16));
    }
    int fd_ = -1;
    uint16_t port_ = 0;
    std::vector<std::string> bodies_;
    std::thread thread_;
};

}  // namespace glp::test
