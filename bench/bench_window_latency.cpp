// How long the window's event loop can be kept waiting while the Empty Mailbox command empties a local Dovecot of N
// messages: the real main window (offscreen) runs the command while a 1 ms timer records the gaps between its ticks.
// Prints the longest gap, a high percentile and the run's time.
//
// The command connects to port 110, so run it in a private network namespace:
//     bash scripts/in-netns.sh build/bench/bench_window_latency [N]   (default 10000)

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "app/Unit1.h"
#include "bench/BenchSupport.h"
#include "bench/EventLoopProbe.h"
#include "platform/gui/Application.h"
#include "platform/gui/DialogSeam.h"
#include "tests/fixtures/DovecotServer.h"
#include "tests/fixtures/TempDir.h"

namespace {

int Run(size_t n, int argc, char** argv) {
    TTempDir home;
    setenv("XDG_CONFIG_HOME", (home.Path() / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home.Path() / "data").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (home.Path() / "xdg").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);

    TDovecotServer server(110);
    server.FillMailbox(n);

    QApplication app(argc, argv);
    Application.Title = "Purlox";
    TForm1 form;
    Form1 = &form;
    form.show();
    form.LabeledEdit1->setText(QStringLiteral("127.0.0.1"));
    form.LabeledEdit2->setText(QString::fromStdString(server.User()));
    form.LabeledEdit3->setText(QString::fromStdString(server.Password()));
    TDialogSeam::SetNextAnswer(IDYES);  // the confirmation
    TDialogSeam::SetNextAnswer(IDOK);   // the closing message

    TEventLoopProbe probe;
    double runSeconds = 0;
    QTimer::singleShot(0, [&] {
        probe.Start();
        const auto start = std::chrono::steady_clock::now();
        form.BitBtn1Click();
        runSeconds = Seconds(std::chrono::steady_clock::now() - start);
        probe.Stop();
        QApplication::quit();
    });
    QApplication::exec();
    Form1 = nullptr;

    const auto shown = TDialogSeam::Shown();
    const std::string closing = shown.size() >= 2 ? shown[1].Text : std::string("(no closing message)");
    if (!server.WaitForMessageCount(0, 120000)) {
        std::fprintf(stderr, "messages left: %zu (%s)\n", server.MessageCount(), closing.c_str());
        return 1;
    }
    std::printf("messages:                       %zu\n", n);
    std::printf("closing message:                %s\n", closing.c_str());
    std::printf("run (click to closing message): %.3f s\n", runSeconds);
    std::printf("timer ticks during the run:     %zu\n", probe.Ticks());
    std::printf("event loop gap, median:         %.2f ms\n", probe.PercentileMs(0.5));
    std::printf("event loop gap, 99.9th pct:     %.2f ms\n", probe.PercentileMs(0.999));
    std::printf("event loop gap, longest:        %.2f ms\n", probe.LongestMs());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const auto n = CountArgument(argc, argv, 1, 10000, 1000000, "[N]   (N: 1 to 1000000 messages, default 10000)");
    if (!n) {
        return 2;
    }
    return ReportingFailure([&] { return Run(*n, argc, argv); });
}
