// The yardstick for a request from the command line: a bare Qt Core program
// that starts and ends. Given a port, it first writes one line to that port
// on 127.0.0.1, so a bench can time a desktop's way to a started program.
#include <QCoreApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    if (argc > 1) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[1])));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            return 1;
        const char line[] = "bare\n";
        const bool written = write(fd, line, sizeof line - 1) == sizeof line - 1;
        close(fd);
        return written ? 0 : 1;
    }
    return 0;
}
