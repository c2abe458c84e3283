// How long the list window's event loop can be kept waiting while it fills with the overview of a local Dovecot of N
// messages: the real window (offscreen) loads while a 1 ms timer records the gaps between its ticks. Prints the
// longest gap, a high percentile, the load's time, the longest time one batch of rows took to go in (model, proxy and
// view), the growth of the resident memory while it ran, the time a filter text takes over every row, and the time
// the same rows take to go in again with the ticks kept (as after a deletion) beside going in under a rule.
// "Where the space goes" groups the rows and redraws its charts while they arrive; "plain" leaves it out (cut from
// the model and hidden), for the list alone beside it.
//
//     build/bench/bench_list_window [N] [sorted] [plain]   (default 100000; "sorted": sorted by subject, Z to A,
//                                                            while it fills, so that every batch is placed into the
//                                                            sorted order)

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/MessageListModel.h"
#include "app/MessageListWindow.h"
#include "app/MessageSortProxy.h"
#include "app/SpaceView.h"
#include "bench/BenchSupport.h"
#include "bench/EventLoopProbe.h"
#include "mail/Selection.h"
#include "platform/gui/Application.h"
#include "tests/fixtures/DovecotServer.h"
#include "tests/fixtures/ResidentPeak.h"
#include "tests/fixtures/TempDir.h"

namespace {

// The rows put back into the model in batches, as a load brings them: milliseconds from `clear` to the last batch,
// and for the load's end (FinishLoad) alone, which is one step of the window's thread.
struct TRefill {
    double Ms = 0;
    double FinishMs = 0;
};

TRefill Refill(TMessageListModel& model, const std::vector<TMailboxMessage>& messages,
               void (*clear)(TMessageListModel&)) {
    constexpr size_t Batch = 1000;
    TRefill refill;
    const auto start = std::chrono::steady_clock::now();
    clear(model);
    for (size_t first = 0; first < messages.size(); first += Batch) {
        const auto end = messages.begin() + static_cast<std::ptrdiff_t>(std::min(first + Batch, messages.size()));
        model.Append(std::vector<TMailboxMessage>(messages.begin() + static_cast<std::ptrdiff_t>(first), end));
    }
    const auto finish = std::chrono::steady_clock::now();
    model.FinishLoad(true, std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now()));
    refill.Ms = Seconds(finish - start) * 1000.0;
    refill.FinishMs = Seconds(std::chrono::steady_clock::now() - finish) * 1000.0;
    return refill;
}

int Run(size_t n, bool sorted, bool plain, int argc, char** argv) {
    TTempDir home;
    setenv("XDG_CONFIG_HOME", (home.Path() / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home.Path() / "data").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (home.Path() / "xdg").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);

    TDovecotServer server;
    server.FillMailbox(n);

    QApplication app(argc, argv);
    Application.Title = "Purlox";
    TMessageListWindow window;
    window.show();
    if (sorted) {
        window.View->sortByColumn(TMessageListModel::SubjectColumn, Qt::DescendingOrder);
    }
    if (plain) {
        QObject::disconnect(window.Model, nullptr, window.SpaceView, nullptr);
        window.SpaceView->hide();
    }

    TEventLoopProbe probe;
    // The window's own work for one batch: from the model's announcement of
    // the rows to the chosen count being shown, view and proxy included. On a
    // busy machine this separates the window's work from the waits the
    // scheduler adds to the gaps above.
    QElapsedTimer batchClock;
    qint64 longestBatch = 0;
    size_t batches = 0;
    // The same in CPU time of the window's thread: what the window itself
    // spent, without the time other processes held the processor.
    double batchCpuStart = 0;
    double longestBatchCpu = 0;
    QObject::connect(window.Model, &QAbstractItemModel::rowsAboutToBeInserted, [&] {
        batchClock.start();
        batchCpuStart = CpuSeconds(RUSAGE_THREAD);
    });
    QObject::connect(window.Model, &QAbstractItemModel::rowsInserted, [&] {
        longestBatch = std::max(longestBatch, batchClock.nsecsElapsed());
        longestBatchCpu = std::max(longestBatchCpu, CpuSeconds(RUSAGE_THREAD) - batchCpuStart);
        ++batches;
    });
    // A sorted list is sorted again once the load has ended (the proxy's layout change).
    QElapsedTimer sortClock;
    qint64 longestSort = 0;
    QObject::connect(window.Proxy, &QAbstractItemModel::layoutAboutToBeChanged, [&] { sortClock.start(); });
    int sorts = 0;
    QObject::connect(window.Proxy, &QAbstractItemModel::layoutChanged, [&] {
        longestSort = std::max(longestSort, sortClock.nsecsElapsed());
        ++sorts;
    });
    TResidentPeak resident;
    const bool residentKnown = resident.Start();
    double loadSeconds = 0;
    QTimer::singleShot(0, [&] {
        probe.Start();
        const auto start = std::chrono::steady_clock::now();
        window.Load("127.0.0.1:" + std::to_string(server.Port()), server.User(), server.Password());
        // Bounded: a load that never ends is reported, not waited for.
        auto* poll = new QTimer(&window);
        QObject::connect(poll, &QTimer::timeout, [&, start] {
            const bool over = std::chrono::steady_clock::now() - start > std::chrono::minutes(10);
            if (window.Loading() && !over) {
                return;
            }
            loadSeconds = Seconds(std::chrono::steady_clock::now() - start);
            probe.Stop();
            QApplication::quit();
        });
        poll->start(1);
    });
    QApplication::exec();

    const auto rows = static_cast<size_t>(window.Model->rowCount());
    if (rows != n) {
        std::fprintf(stderr, "rows: %zu of %zu (%s)\n", rows, n, window.StatusLabel->text().toStdString().c_str());
        return 1;
    }
    // One key typed into the filter field, once every row is in.
    const auto filterStart = std::chrono::steady_clock::now();
    window.FilterEdit->setText(QStringLiteral("message 1"));
    const double filterMs = Seconds(std::chrono::steady_clock::now() - filterStart) * 1000.0;
    const int shownAfterFilter = window.Proxy->rowCount();
    window.FilterEdit->clear();
    // The list read again: under the rule that chose, and with the ticks it chose kept.
    TSelection rule;
    rule.SubjectContains = "message 1";
    window.Model->Apply(rule, std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now()));
    const std::vector<TMailboxMessage> messages = window.Model->Messages();
    const size_t ticked = window.Model->ChosenCount();
    const TRefill kept = Refill(*window.Model, messages, [](TMessageListModel& m) { m.ClearKeepingChoice(); });
    const size_t keptTicked = window.Model->ChosenCount();
    const TRefill ruled = Refill(*window.Model, messages, [](TMessageListModel& m) {
        const TSelection again = m.Applied();
        m.Clear();
        m.Apply(again, std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now()));
    });
    std::printf("messages:                      %zu%s%s\n", n, sorted ? " (sorted by subject while filling)" : "",
                plain ? " (without the space view)" : " (with the space view)");
    std::printf("load (Load to last row):       %.3f s\n", loadSeconds);
    std::printf("timer ticks during the load:   %zu\n", probe.Ticks());
    std::printf("event loop gap, median:        %.2f ms\n", probe.PercentileMs(0.5));
    std::printf("event loop gap, 99.9th pct:    %.2f ms\n", probe.PercentileMs(0.999));
    std::printf("event loop gap, longest:       %.2f ms\n", probe.LongestMs());
    std::printf("  most CPU time in one gap:    %.2f ms\n", probe.LongestCpuMs());
    std::printf("batches:                       %zu\n", batches);
    std::printf("longest batch insertion:       %.2f ms\n", static_cast<double>(longestBatch) / 1e6);
    std::printf("  in CPU time of the thread:   %.2f ms\n", longestBatchCpu * 1000.0);
    std::printf("filter \"message 1\" (%d shown):  %.2f ms\n", shownAfterFilter, filterMs);
    std::printf("read again, ticks kept (%zu of %zu ticked): rows %.2f ms, end %.2f ms\n", keptTicked, ticked, kept.Ms,
                kept.FinishMs);
    std::printf("read again under the rule:     rows %.2f ms, end %.2f ms\n", ruled.Ms, ruled.FinishMs);
    if (sorted) {
        std::printf("sort once the load ended:      %.2f ms (%d sort%s)\n", static_cast<double>(longestSort) / 1e6,
                    sorts, sorts == 1 ? "" : "s");
    }
    if (!plain) {
        // The space view's own work with every row in: counting the chosen
        // part and drawing the three charts, as after each batch of a load.
        constexpr int Redraws = 20;
        const auto redrawStart = std::chrono::steady_clock::now();
        const double redrawCpu = CpuSeconds(RUSAGE_THREAD);
        for (int i = 0; i < Redraws; ++i) {
            window.SpaceView->Redraw();
        }
        std::printf("space view redraw, each:       %.2f ms (CPU %.2f ms)\n",
                    Seconds(std::chrono::steady_clock::now() - redrawStart) * 1000.0 / Redraws,
                    (CpuSeconds(RUSAGE_THREAD) - redrawCpu) * 1000.0 / Redraws);
    }
    if (residentKnown) {
        std::printf("resident memory growth:        %.1f MB\n", static_cast<double>(resident.GrowthKb()) / 1024.0);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const auto n = CountArgument(argc, argv, 1, 100000, 1000000,
                                 "[N] [sorted] [plain]   (N: 1 to 1000000 messages, default 100000)");
    if (!n) {
        return 2;
    }
    bool sorted = false;
    bool plain = false;
    for (int i = 2; i < argc; ++i) {
        sorted = sorted || std::strcmp(argv[i], "sorted") == 0;
        plain = plain || std::strcmp(argv[i], "plain") == 0;
    }
    return ReportingFailure([&] { return Run(*n, sorted, plain, argc, argv); });
}
