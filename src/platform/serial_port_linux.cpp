#include "platform/serial_port.h"

#include <QFile>
#include <QRegularExpression>
#include <QSerialPort>
#include <QSerialPortInfo>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>

namespace platform {
namespace {

// A port opened and configured by QSerialPort, then read through its
// descriptor, with no ring buffer of the toolkit's in between. A wait of
// whole tenths of a second is the port's own read timer (VMIN 0, VTIME):
// one read that returns as soon as bytes come, or empty when the timer runs
// out; other waits poll before they read. The handheld's event character
// (CR) has no counterpart and is not needed: a read returns what is
// buffered at once and waits only when nothing is.
class QtSerialLine : public ISerialLine {
public:
    explicit QtSerialLine(const QString& device) : port_(device) {}

    bool Open(std::int32_t baud)
    {
        if (!port_.open(QIODevice::ReadOnly))
            return false;
        // A setting the port refuses (a pseudo-terminal's speed) leaves the
        // port as it was; the handheld ignored such errors as well.
        port_.setBaudRate(baud);
        port_.setDataBits(QSerialPort::Data8);
        port_.setParity(QSerialPort::NoParity);
        port_.setStopBits(QSerialPort::OneStop);
        port_.setFlowControl(QSerialPort::NoFlowControl);
        fd_ = int(port_.handle());
        if (fd_ < 0)
            return false;
        // The read timer needs reads that block; without it every wait polls.
        const int flags = fcntl(fd_, F_GETFL);
        if (flags >= 0 && SetTimer(1) && fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0)
            timer_ = 0;
        return true;
    }

    std::int64_t Read(char* buffer, std::int64_t max, int waitMs) override
    {
        if (fd_ < 0 || max <= 0)
            return -1;
        if (timer_ > 0 && waitMs > 0 && waitMs % 100 == 0 && waitMs <= 25500 && !interrupted_.load() &&
            (waitMs / 100 == timer_ || SetTimer(waitMs / 100))) {
            const ssize_t n = ::read(fd_, buffer, size_t(max));
            if (n > 0)
                return n;
            if (n < 0)
                return errno == EINTR || errno == EAGAIN ? 0 : -1;
            // Nothing: the timer ran out, or the port hung up (a pseudo-
            // terminal's other side closed, a USB adapter pulled).
            pollfd state = {fd_, POLLIN, 0};
            return ::poll(&state, 1, 0) > 0 && (state.revents & (POLLHUP | POLLERR | POLLNVAL)) ? -1 : 0;
        }
        // Polls wait in slices of at most 100 ms, each after a look at the
        // interruption.
        pollfd wait = {fd_, POLLIN, 0};
        int ready = 0;
        for (int left = std::max(waitMs, 0);;) {
            const int slice = interrupted_.load() ? 0 : std::min(left, 100);
            ready = ::poll(&wait, 1, slice);
            left -= slice;
            if (ready != 0 || left <= 0 || interrupted_.load())
                break;
        }
        if (ready == 0)
            return 0;
        if (ready < 0)
            return errno == EINTR ? 0 : -1;
        if (wait.revents & POLLNVAL)
            return -1;
        // A port that hangs up still gives the bytes it received before;
        // after them it fails.
        const bool hungUp = (wait.revents & (POLLHUP | POLLERR)) != 0;
        const ssize_t n = ::read(fd_, buffer, size_t(max));
        if (n > 0)
            return n;
        if (hungUp || (n < 0 && errno != EAGAIN && errno != EINTR))
            return -1;
        return 0;
    }

    void Interrupt() override
    {
        interrupted_.store(true);
        if (fd_ < 0)
            return;
        // A read that waits on the timer sees the port non-blocking once the
        // terminal's settings are applied again (which wakes it).
        const int flags = fcntl(fd_, F_GETFL);
        if (flags >= 0)
            fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
        termios settings;
        if (tcgetattr(fd_, &settings) == 0)
            tcsetattr(fd_, TCSANOW, &settings);
    }

private:
    // The read timer in tenths of a second; false (and no timer) when the
    // port refuses it.
    bool SetTimer(int tenths)
    {
        termios settings;
        if (tcgetattr(fd_, &settings) != 0)
            return false;
        settings.c_cc[VMIN] = 0;
        settings.c_cc[VTIME] = cc_t(tenths);
        if (tcsetattr(fd_, TCSANOW, &settings) != 0) {
            timer_ = 0;
            return false;
        }
        timer_ = tenths;
        return true;
    }

    QSerialPort port_;
    int fd_ = -1;
    int timer_ = 0; // tenths of a second; 0: none, reads poll
    std::atomic<bool> interrupted_{false};
};

// The terminal a process's status line in /proc names as its controlling
// one (the kernel's tty_nr: minor in bits 0-7 and 20-31, major in 8-19);
// 0 when it has none or the line cannot be read.
dev_t ControllingTerminal(const char* pid)
{
    char path[sizeof "/proc/" + NAME_MAX + sizeof "/stat"];
    std::snprintf(path, sizeof path, "/proc/%s/stat", pid);
    FILE* file = std::fopen(path, "re");
    if (file == nullptr)
        return 0;
    char line[1024];
    const size_t size = std::fread(line, 1, sizeof line - 1, file);
    std::fclose(file);
    line[size] = '\0';
    // The command's name (in parentheses) may hold spaces and parentheses:
    // the fields are counted from the last ')'. After it: state, parent,
    // group, session, terminal.
    const char* rest = std::strrchr(line, ')');
    if (rest == nullptr)
        return 0;
    char state = 0;
    long parent = 0, group = 0, session = 0;
    unsigned long terminal = 0;
    if (std::sscanf(rest + 1, " %c %ld %ld %ld %lu", &state, &parent, &group, &session, &terminal) != 5 || terminal == 0)
        return 0;
    return makedev((terminal >> 8) & 0xfff, (terminal & 0xff) | ((terminal >> 12) & 0xfff00));
}

// Whether some process of the machine has the terminal as its controlling
// one. A /proc that cannot be read counts as yes.
bool IsSomebodysTerminal(dev_t terminal)
{
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return true;
    bool found = false;
    while (const dirent* entry = readdir(proc)) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
            continue;
        if (ControllingTerminal(entry->d_name) == terminal) {
            found = true;
            break;
        }
    }
    closedir(proc);
    return found;
}

class QtSerialPorts : public ISerialPorts {
public:
    QStringList DevicePaths() override
    {
        QStringList paths;
        for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
            paths.append(info.systemLocation());
        return paths;
    }

    std::unique_ptr<ISerialLine> Open(const QString& devicePath, std::int32_t baud) override
    {
        std::unique_ptr<QtSerialLine> line(new QtSerialLine(devicePath));
        if (!line->Open(baud))
            return nullptr;
        return line;
    }

    bool IsFreePseudoTerminal(const QString& devicePath) override
    {
        // Never destroyed: the GPS detection job may still ask while the
        // process ends.
        static const QRegularExpression& pattern = *new QRegularExpression(QStringLiteral("^/dev/pts/[0-9]+$"));
        if (!pattern.match(devicePath).hasMatch())
            return false;
        struct stat status;
        if (stat(QFile::encodeName(devicePath).constData(), &status) != 0 || !S_ISCHR(status.st_mode))
            return false;
        // The pseudo-terminal slaves' device numbers (136-143), of a
        // terminal this user's programs opened (numbers are reused: an old
        // entry may name another user's terminal now).
        const unsigned int kind = major(status.st_rdev);
        if (kind < 136 || kind > 143 || status.st_uid != geteuid())
            return false;
        return !IsSomebodysTerminal(status.st_rdev);
    }
};

} // namespace

std::shared_ptr<ISerialPorts> MakeSystemSerialPorts()
{
    return std::make_shared<QtSerialPorts>();
}

} // namespace platform
